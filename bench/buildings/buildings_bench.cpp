// Placing 10,000 buildings through the server handler, and one simulation frame of 10,000 running machines.
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "game_state.hpp"

#include "../support/shipped_definitions.hpp"
#include "app/app.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/permissions.hpp"
#include "serial/ron.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"
#include "transform/transform.hpp"

namespace tarn {
namespace {

struct Data {
  ItemRegistry items;
  static const Data& get() {
    static const Data d = [] {
      Data x;
      const auto raw = bench::load_shipped<ItemsData>(kRawResourceItemsPath);
      const auto tier1 = bench::load_shipped<ItemsData>(kTier1ItemsPath);
      populate_item_registry(x.items, &raw, &tier1, test::placeholder_item_assets());
      return x;
    }();
    return d;
  }
};

std::unique_ptr<tw::app::App> make_app() {
  const Data& d = Data::get();
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{});
  app->init_state<GameState>();
  app->add_sub_state<GameMode>(GameState::Game);
  app->add_plugins(BuildingManagement{});
  auto& w = app->world();
  const auto& shipped = bench::ShippedDefinitions::get();
  populate_building_registry(w.resource_mut<BuildingRegistry>(), shipped.building_files());
  w.insert_resource(ItemRegistry(d.items));
  w.insert_resource(RecipeRegistry(shipped.recipes));
  w.insert_resource(ExtractionLocations{});
  w.insert_resource(SupportRayCast{[](glm::vec3 o, glm::vec3, float, std::uint32_t) -> std::optional<float> {
    return o.y;  // flat ground at height 0
  }});
  w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  app->update(std::chrono::milliseconds(0));
  w.resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
  app->update(std::chrono::milliseconds(0));
  // A game whose story has unlocked every building (the server refuses locked kinds).
  for (auto& p : w.query<BuildPermissions&>())
    for (const auto& [kind, def] : w.resource<BuildingRegistry>().index.definitions) p.kinds.insert(kind);
  return app;
}

constexpr int kCount = 10000;

// 10,000 one-cell belts sent as placement requests by a mekframe that walks along with them.
void BM_Place10000Buildings(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto app = make_app();
    auto& w = app->world();
    Inventory inv;
    inv.slots.assign(16, ItemStack{ItemType::StructuralIron, 64});
    inv.slots.resize(200, ItemStack{ItemType::StructuralIron, 64});
    const auto mek = w.spawn(MekframeInventory{inv}, ControlledBy{kServerClientBits}, tw::transform::Transform{}).id();
    state.ResumeTiming();
    for (int i = 0; i < kCount; ++i) {
      const glm::ivec3 cell(i % 100, 0, i / 100);
      w.get_mut<tw::transform::Transform>(mek)->translation = glm::vec3(cell);
      if (i % 64 == 0)
        w.get_mut<MekframeInventory>(mek)->inner.slots.assign(200, ItemStack{ItemType::StructuralIron, 64});
      w.trigger(tw::replication::FromClient<PlaceBuildingMessage>{tw::replication::ClientId::server(),
                                                                  {mek, cell, BuildingType::BeltStraightLevel0, {}}});
    }
    if (w.resource<SpatialGrid>().cells.size() != kCount) {
      state.SkipWithError("not every belt was placed");
      break;  // timing calls are errors after a skip
    }
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Place10000Buildings)->Unit(benchmark::kMillisecond);

// One frame of the cycle chain with 10,000 powered furnaces smelting; every 30th frame completes a cycle.
void BM_ProductionFrame10000Machines(benchmark::State& state) {
  auto app = make_app();
  auto& w = app->world();
  for (int i = 0; i < kCount; ++i) {
    const glm::ivec3 anchor((i % 100) * 4, 0, (i / 100) * 5);
    auto r = spawn_building(w, {anchor, glm::vec3(anchor), BuildingType::Furnace, 0, false, false});
    const auto e = std::get<tw::ecs::Entity>(r);
    w.get_mut<MachineProduction>(e)->selected_recipe_id = GivenRecipe::SmeltIronIngot;
    w.get_mut<PowerConsumer>(e)->powered = true;
    *w.get_mut<BeltInputBuffer>(e) = {ItemType::IronOre, 64};
  }
  int frames = 0;
  for (auto _ : state) {
    app->update(std::chrono::milliseconds(100));
    // Keep them running: empty the outputs before they fill.
    if (++frames % 600 == 0) {
      for (auto [in, out] : w.query<BeltInputBuffer&, BeltOutputBuffer&>()) {
        in = {ItemType::IronOre, 64};
        out = {};
      }
    }
  }
  std::uint64_t made = 0;
  for (const auto& out : w.query<const BeltOutputBuffer&>()) made += out.quantity;
  if (frames > 31 && frames < 600 && made == 0) state.SkipWithError("no machine completed a cycle");
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ProductionFrame10000Machines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
