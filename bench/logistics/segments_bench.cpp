// Belt segments at scale: the network's per-frame segment systems (source push, sink pull, motion, motion
// flags) over a world holding only segments, so the figure is the cost per segment without the buildings around
// them (network_bench.cpp measures those). Each segment has 12 belts, 13 straight curve pieces and 10 items;
// resting segments hold their items packed at the tail, moving ones spaced 1.2 apart well short of it.
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "core_game/item_logistics/logistics_networks/network_systems.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;

constexpr std::size_t kItemsPerSegment = 10;
constexpr int kTicksBetweenResets = 64;  // the moving lead item stays short of the tail for this many frames

BeltItems moving_items(std::uint64_t& id) {
  BeltItems items;
  for (std::size_t i = 0; i < kItemsPerSegment; ++i)
    items.push_back({id++, ItemType::IronOre, 11.0f - 1.2f * static_cast<float>(i), 64.0f / 60.0f});
  return items;
}

BeltItems resting_items(std::uint64_t& id) {
  BeltItems items;
  for (std::size_t i = 0; i < kItemsPerSegment; ++i)
    items.push_back({id++, ItemType::IronOre, 12.5f - static_cast<float>(i), 64.0f / 60.0f});
  return items;
}

struct SegmentWorld {
  tw::app::App app;
  std::vector<Entity> moving;

  SegmentWorld(std::size_t segments, std::size_t resting_percent) {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.init_resource<NextBeltItemId>()
        .init_resource<SegmentWalk>()
        .init_resource<SegmentChangeFeed>()
        .init_resource<BeltNetworkRevision>();
    app.add_systems(tw::app::Update, tw::app::systems(handle_source_push_transfers, handle_sink_pull_transfers,
                                                      move_items_through_segments, update_segment_motion_flags)
                                         .chain());
    auto& w = app.world();
    const SplinePiece piece{{straight_hermite_curve({0, 0, 0}, {0, 0, 1})}, 1.0f};
    std::uint64_t id = 0;
    for (std::size_t s = 0; s < segments; ++s) {
      RawSegmentTopology topology{std::vector<Entity>(12, Entity::PLACEHOLDER), std::vector<glm::vec3>(12),
                                  kSegmentSpeedPerMinute};
      // Resting and moving segments interleave, as they would in a factory (percent in steps of ten).
      const bool rests = s % 10 < resting_percent / 10;
      const Entity e = w.spawn(std::move(topology), SegmentTraffic{rests ? resting_items(id) : moving_items(id)},
                               SegmentSplines(std::vector<SplinePiece>(13, piece)), SegmentMotionRest{})
                           .id();
      if (!rests) moving.push_back(e);
    }
    w.resource_mut<NextBeltItemId>().value = id;
    tick();
  }

  void tick() { app.update(std::chrono::microseconds(16'667)); }

  void reset_moving() {
    std::uint64_t id = app.world().resource<NextBeltItemId>().value;
    for (Entity e : moving) app.world().get_mut<SegmentTraffic>(e)->items = moving_items(id);
  }

  std::size_t items() {
    std::size_t n = 0;
    for (const SegmentTraffic& t : app.world().query<const SegmentTraffic&>()) n += t.items.size();
    return n;
  }
};

// Arguments: segments, percent of them resting.
void BM_SegmentFrame(benchmark::State& state) {
  SegmentWorld w(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  int ticks = 0;
  for (auto _ : state) {
    w.tick();
    if (++ticks % kTicksBetweenResets == 0) {
      state.PauseTiming();
      w.reset_moving();
      w.tick();  // the frame after a reset settles the sort; not counted
      state.ResumeTiming();
    }
  }
  state.counters["segments"] = static_cast<double>(state.range(0));
  state.counters["moving"] = static_cast<double>(w.moving.size());
  state.counters["items"] = static_cast<double>(w.items());
  state.counters["awake"] = static_cast<double>(w.app.world().resource<SegmentWalk>().awake);
}
// Each target case beside the same case at a tenth of the size, the 10,000 moving segments alone, and the
// large world with every segment resting (the cost of the walk itself).
BENCHMARK(BM_SegmentFrame)
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({10'000, 90})
    ->Args({100'000, 90})
    ->Args({100'000, 100})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarn
