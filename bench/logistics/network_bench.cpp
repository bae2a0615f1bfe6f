// The belt network as the game runs it: buildings placed through the spawn path from the shipped definitions,
// segments formed by the placement observer, one frame of the network's systems per iteration.
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "../support/shipped_definitions.hpp"
#include "app/app.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/lifters.hpp"
#include "core_game/item_logistics/logistics_networks/logistics_networks_plugin.hpp"
#include "core_game/item_logistics/logistics_networks/network_systems.hpp"
#include "core_game/production/recipe_definitions.hpp"
#include "serial/ron.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;

std::unique_ptr<tw::app::App> network_app() {
  const auto& d = bench::ShippedDefinitions::get();
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{}, LogisticsNetworks{}, LifterLevel1Plugin{}, LowererLevel1Plugin{});
  auto& w = app->world();
  w.init_resource<SpatialGrid>();
  BuildingRegistry buildings;
  populate_building_registry(buildings, d.building_files());
  w.insert_resource(std::move(buildings));
  w.insert_resource(test::uniform_registry(32));
  w.insert_resource(RecipeRegistry(d.recipes));
  return app;
}

Entity place(tw::ecs::World& w, B kind, glm::ivec3 anchor, std::uint8_t rot = 0) {
  const BuildingDefinition* def = w.resource<BuildingRegistry>().definition(kind);
  const auto r =
      spawn_building(w, {anchor, footprint_centre(*def, anchor, rotation_from_index(rot)), kind, rot, false, false});
  return std::get<Entity>(r);
}
// A straight line of belts flowing +z.
void line(tw::ecs::World& w, int x, int y, int z0, int n) {
  for (int z = z0; z < z0 + n; ++z) place(w, B::BeltStraightLevel0, {x, y, z}, 3);
}
void smelter(tw::ecs::World& w, glm::ivec3 anchor) {
  const Entity f = place(w, B::Fabricator, anchor);
  w.insert(f, MachineProduction{GivenRecipe::SmeltIronIngot});
}

// 10,000 segments of 12 belts in groups four cells wide: 2,000 lines from a machine to a machine; 1,000
// mergers joining two lines into one that ends at a machine; 1,000 splitters dealing one line onto two; 1,000
// lifters carrying a machine's line up to a line ending at a machine.
struct Factory {
  static constexpr float kSpacing = 1.2f;
  std::unique_ptr<tw::app::App> app = network_app();
  Factory() {
    auto& w = app->world();
    int g = 0;
    for (int i = 0; i < 2000; ++i, ++g) {
      const int x = 4 * g;
      place(w, B::Fabricator, {x, 0, -1});
      line(w, x + 1, 0, 0, 12);
      smelter(w, {x, 0, 12});
    }
    for (int i = 0; i < 1000; ++i, ++g) {
      const int x = 4 * g;
      line(w, x, 0, 0, 12);
      line(w, x + 1, 0, 0, 12);
      place(w, B::Merger, {x, 0, 12});
      line(w, x + 1, 0, 13, 12);
      smelter(w, {x, 0, 25});
    }
    for (int i = 0; i < 1000; ++i, ++g) {
      const int x = 4 * g;
      line(w, x, 0, 0, 12);
      place(w, B::Splitter, {x, 0, 12}, 2);
      line(w, x, 0, 13, 12);
      line(w, x + 1, 0, 13, 12);
    }
    for (int i = 0; i < 1000; ++i, ++g) {
      const int x = 4 * g;
      place(w, B::Fabricator, {x, 0, -1});
      line(w, x + 1, 0, 0, 12);
      place(w, B::LifterLevel1, {x + 1, 0, 12}, 3);
      line(w, x + 1, 1, 13, 12);
      smelter(w, {x, 1, 25});
    }
    tick(0.0f);  // curves
  }

  void tick(float dt) { app->update(tw::app::duration_from_secs(dt)); }

  // k items per segment spaced 1.2 apart (moving), or every segment full and resting with every sink, device
  // and source unable to move anything (idle). Moving, each segment's lead item stands a share of the spacing
  // short of the end, the shares spread evenly over the segments: in every frame some segments hand an item
  // over, as in play, instead of all of them in the same frame.
  void reset(std::size_t k, bool idle) {
    auto& w = app->world();
    std::uint64_t id = 0;
    std::size_t segment = 0;
    for (auto [topology, traffic, splines] :
         w.query<const RawSegmentTopology&, SegmentTraffic&, const SegmentSplines&>()) {
      traffic.items.clear();
      const float length = splines.length();
      const float lead = length - 0.5f - kSpacing * std::fmod(0.618034f * static_cast<float>(segment++), 1.0f);
      const std::size_t n = idle ? topology.path.size() : std::min(k, topology.path.size());
      for (std::size_t i = 0; i < n; ++i) {
        const float p = idle ? length - 0.5f - static_cast<float>(i) : lead - kSpacing * static_cast<float>(i);
        traffic.items.push_back(
            {id++, idle ? ItemType::CopperOre : ItemType::IronOre, std::max(p, 0.0f), 64.0f / 60.0f});
      }
    }
    for (BeltOutputBuffer& b : w.query<BeltOutputBuffer&>()) b = BeltOutputBuffer{};
    for (BeltInputBuffer& b : w.query<BeltInputBuffer&>()) b = BeltInputBuffer{};
    const auto& reg = w.resource<ItemRegistry>();
    auto fill = [&](LogisticsBuffer& buf) {
      buf = LogisticsBuffer{Inventory{std::vector<std::optional<ItemStack>>(16)}, {}};
      if (idle)
        for (int s = 0; s < 16 * 32; ++s) logistics_buffer_push(buf, ItemType::Screws, reg);
    };
    for (Merger& m : w.query<Merger&>()) fill(m.buffer);
    for (Splitter& s : w.query<Splitter&>()) fill(s.buffer);
    for (LifterLevel1& l : w.query<LifterLevel1&>()) static_cast<LifterState&>(l) = LifterState{};
    w.resource_mut<NextBeltItemId>().value = id;
  }

  std::size_t items() {
    std::size_t n = 0;
    for (auto t : app->world().query<const SegmentTraffic&>()) n += t.items.size();
    return n;
  }
  std::size_t segments() {
    std::size_t n = 0;
    for (auto t : app->world().query<const RawSegmentTopology&>()) n += t.path.empty() ? 0 : 1;
    return n;
  }
};

Factory& factory() {
  static Factory f;
  return f;
}

// 10,000 segments; the argument is the number of items per segment (10 gives 100,000 items). Frames step as the
// game's do; every two seconds of play the items are laid out again, untimed, so that the belts stay about as
// full as they started while items hand over at the rate of play.
void BM_NetworkFrameMoving(benchmark::State& state) {
  constexpr int kFramesPerLayout = 120;
  const auto per_segment = static_cast<std::size_t>(state.range(0));
  Factory& f = factory();
  f.reset(per_segment, false);
  int frames = 0;
  for (auto _ : state) {
    if (frames++ == kFramesPerLayout) {
      state.PauseTiming();
      f.reset(per_segment, false);
      frames = 1;
      state.ResumeTiming();
    }
    f.tick(1.0f / 60.0f);
  }
  state.counters["segments"] = static_cast<double>(f.segments());
  state.counters["items"] = static_cast<double>(f.items());
}
BENCHMARK(BM_NetworkFrameMoving)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

// Every segment full and resting: 120,000 items that cannot move.
void BM_NetworkFrameIdle(benchmark::State& state) {
  Factory& f = factory();
  f.reset(0, true);
  for (int i = 0; i < 120; ++i) f.tick(1.0f / 60.0f);  // lifters finish their one stroke, queues come to rest
  for (auto _ : state) f.tick(1.0f / 60.0f);
  state.counters["items"] = static_cast<double>(f.items());
}
BENCHMARK(BM_NetworkFrameIdle)->Unit(benchmark::kMicrosecond);

// A drag of n belts placed in one frame through the spawn path, each joining the segment the previous formed.
void BM_DragInOneFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto app = network_app();
    state.ResumeTiming();
    line(app->world(), 0, 0, 0, n);
    state.PauseTiming();
    if (app->world()
            .get<RawSegmentTopology>(
                app->world().get<BelongToSegment>(*app->world().resource<SpatialGrid>().at({0, 0, 0}))->target)
            ->path.size() != static_cast<std::size_t>(n))
      state.SkipWithError("the drag did not form one segment");
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DragInOneFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn
