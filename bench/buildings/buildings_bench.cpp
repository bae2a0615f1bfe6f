// Placing buildings through the server's handlers in the game without its window (support/headless_game.hpp),
// every plug-in that observes buildings running: 10,000 belts into a new world, and one belt placed and
// deleted beside a loaded factory. Then one simulation frame of 10,000 running machines, in an app of the
// building plug-in alone (the production chain's own cost).
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "game_state.hpp"

#include "../support/factory_save.hpp"
#include "../support/headless_game.hpp"
#include "../support/shipped_definitions.hpp"
#include "app/app.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/permissions.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/save_and_load/load_game.hpp"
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

// A game in play whose every building kind is unlocked, with a mekframe of the server's own that carries the
// stacks `walk` places from.
struct PlacingGame {
  bench::HeadlessGame game;
  tw::ecs::Entity mek;

  PlacingGame() {
    auto& w = game.world();
    w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    game.frames_until([&] { return game.in_play(); });
    for (auto& p : w.query<BuildPermissions&>())
      for (const auto& [kind, def] : w.resource<BuildingRegistry>().index.definitions) p.kinds.insert(kind);
    mek =
        w.spawn(MekframeInventory{full_inventory()}, ControlledBy{kServerClientBits}, tw::transform::Transform{}).id();
  }
  // Half the slots full of the belts' cost, half free for what a deletion gives back.
  static Inventory full_inventory() {
    Inventory inv;
    inv.slots.assign(100, ItemStack{ItemType::StructuralIron, 64});
    inv.slots.resize(200);
    return inv;
  }
  // The server's handler for a placement by the mekframe standing on the cell.
  void place(glm::ivec3 cell, BuildingType kind) {
    auto& w = game.world();
    w.get_mut<tw::transform::Transform>(mek)->translation = glm::vec3(cell);
    w.trigger(
        tw::replication::FromClient<PlaceBuildingMessage>{tw::replication::ClientId::server(), {mek, cell, kind, {}}});
  }
  void remove(tw::ecs::Entity building) {
    game.world().trigger(
        tw::replication::FromClient<DeleteBuildingMessage>{tw::replication::ClientId::server(), {mek, building}});
  }
};

// 10,000 one-cell belts sent as placement requests by a mekframe that walks along with them, in the game with
// every plug-in that observes buildings.
void BM_Place10000Buildings(benchmark::State& state) {
  std::size_t placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<PlacingGame>();
    auto& w = g->game.world();
    const std::size_t before = w.resource<SpatialGrid>().cells.size();
    state.ResumeTiming();
    for (int i = 0; i < kCount; ++i) {
      if (i % 64 == 0) w.get_mut<MekframeInventory>(g->mek)->inner = PlacingGame::full_inventory();
      g->place(glm::ivec3(i % 100, 2, 400 + i / 100), BuildingType::BeltStraightLevel0);
    }
    state.PauseTiming();
    placed = w.resource<SpatialGrid>().cells.size() - before;
    g.reset();
    state.ResumeTiming();
  }
  if (placed != std::size_t(kCount)) state.SkipWithError("not every belt was placed");
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Place10000Buildings)->Unit(benchmark::kMillisecond)->Iterations(1);

// One belt placed beside a loaded factory of 1,000 buildings and deleted again (two changes per
// iteration), through the server's handlers, with every plug-in that observes buildings.
void BM_PlaceAndDeleteInFactory(benchmark::State& state) {
  PlacingGame g;
  auto& w = g.game.world();
  w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  g.game.frame();
  g.game.ask_to_load(bench::save_file(int(state.range(0))));
  g.game.frames_until([&] { return g.game.in_play(); });
  for (auto& p : w.query<BuildPermissions&>())
    for (const auto& [kind, def] : w.resource<BuildingRegistry>().index.definitions) p.kinds.insert(kind);
  g.mek = w.spawn(MekframeInventory{PlacingGame::full_inventory()}, ControlledBy{kServerClientBits},
                  tw::transform::Transform{})
              .id();
  const glm::ivec3 cell(313, 2, 30);  // between the furnaces and the belts
  const std::size_t buildings = w.query<const Building&>().count();
  std::size_t changes = 0;
  for (auto _ : state) {
    g.place(cell, BuildingType::BeltStraightLevel0);
    const auto built = w.resource<SpatialGrid>().at(cell);
    if (!built) {
      state.SkipWithError("the belt was not placed");
      break;
    }
    g.remove(*built);
    if (w.resource<SpatialGrid>().at(cell)) {
      state.SkipWithError("the belt was not deleted");
      break;
    }
    changes += 2;
    state.PauseTiming();
    w.get_mut<MekframeInventory>(g.mek)->inner = PlacingGame::full_inventory();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(changes));
  state.counters["buildings"] = double(buildings);
}
// Not at 10,000: tearing that game down takes minutes (the physics world removes its bodies one by one, each
// removal scanning every overlapping pair).
BENCHMARK(BM_PlaceAndDeleteInFactory)->ArgName("buildings")->Arg(1000)->Unit(benchmark::kMicrosecond);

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
