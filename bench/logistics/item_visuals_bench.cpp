// One frame of the belt item models: keeping a model per item in step with the traffic of every segment.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core_game/item_logistics/logistics_networks/belt_item_visuals.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"
#include "ecs/ecs.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

constexpr std::size_t kBelts = 12;  // per segment, fed, so 13 pieces

// `segments` segments of 12 belts, `items` items each, every model already spawned.
struct VisualWorld {
  tw::ecs::World world;
  std::unique_ptr<tw::ecs::SystemBase> sync = tw::ecs::make_system(sync_belt_item_visuals_from_traffic);
  std::vector<tw::ecs::Entity> segments;
  std::uint64_t next_id = 0;

  VisualWorld(std::size_t segment_count, std::size_t items) {
    ItemRegistry reg;
    const ItemModelsAndIcons handles = test::placeholder_item_assets();
    for (std::size_t i = 0; i < kItemTypeCount; ++i)
      reg.scene_handles[*item_type_from_ordinal(i)] = {handles.scenes[0].front(), handles.scenes[1].front()};
    world.insert_resource(std::move(reg));
    world.insert_resource(BeltItemVisualIndex{});
    for (std::size_t s = 0; s < segment_count; ++s) {
      const float x = static_cast<float>(s % 100) * 2.0f, z = static_cast<float>(s / 100) * 14.0f;
      std::vector<SplinePiece> pieces;
      RawSegmentTopology topo;
      for (std::size_t p = 0; p <= kBelts; ++p) {
        const float a = z + static_cast<float>(p) - 1.5f;
        pieces.push_back({{straight_hermite_curve({x, 0, a}, {x, 0, a + 1.0f})}, 1.0f});
        if (p > 0) {
          topo.path.push_back(tw::ecs::Entity::PLACEHOLDER);
          topo.visual_path.push_back({x, 0, a + 0.5f});
        }
      }
      SegmentTraffic traffic;
      for (std::size_t i = 0; i < items; ++i)
        traffic.items.push_back({next_id++, ItemType::IronOre, 12.0f - 1.2f * static_cast<float>(i), 64.0f / 60.0f});
      segments.push_back(world.spawn(std::move(topo), std::move(traffic), SegmentSplines{std::move(pieces)}).id());
    }
    sync->run(world);  // spawns every model
    sync->run(world);
  }

  // What motion does between two frames: every item a little further on.
  void advance(float by) {
    for (tw::ecs::Entity s : segments)
      for (BeltItem& it : world.get_mut<SegmentTraffic>(s)->items) it.progress += by;
  }
  // Takes the lead item off every `every`-th segment and pushes a new one at its head.
  void churn(std::size_t every) {
    for (std::size_t i = 0; i < segments.size(); i += every) {
      auto& items = world.get_mut<SegmentTraffic>(segments[i])->items;
      if (items.empty()) continue;
      items.erase(items.begin());
      items.push_back({next_id++, ItemType::IronOre, 0.0f, 64.0f / 60.0f});
    }
  }
};

// Every item moved since the last frame (a running factory): one model write per item.
void BM_ItemVisualsMoving(benchmark::State& state) {
  VisualWorld w(static_cast<std::size_t>(state.range(0)) / 10, 10);
  float dir = 0.01f;
  for (auto _ : state) {
    state.PauseTiming();
    w.advance(dir);
    dir = -dir;
    state.ResumeTiming();
    w.sync->run(w.world);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["items"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ItemVisualsMoving)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Nothing moved (full and stopped belts): the look-ups remain, the model writes do not.
void BM_ItemVisualsStopped(benchmark::State& state) {
  VisualWorld w(static_cast<std::size_t>(state.range(0)) / 10, 10);
  for (auto _ : state) w.sync->run(w.world);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ItemVisualsStopped)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Moving, with one item in a hundred leaving at a tail and a new one entering each frame: model spawns and
// despawns on top of the moves.
void BM_ItemVisualsChurn(benchmark::State& state) {
  VisualWorld w(static_cast<std::size_t>(state.range(0)) / 10, 10);
  float dir = 0.01f;
  for (auto _ : state) {
    state.PauseTiming();
    w.advance(dir);
    dir = -dir;
    w.churn(10);
    state.ResumeTiming();
    w.sync->run(w.world);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ItemVisualsChurn)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn
