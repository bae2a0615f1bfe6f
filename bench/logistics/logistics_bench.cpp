// One simulation tick of a large belt factory, and ordering a long belt drag into a chain.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/chain.hpp"
#include "core_game/item_logistics/logistics_networks/devices.hpp"
#include "core_game/item_logistics/logistics_networks/network_operations.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"
#include "core_game/item_logistics/mergers.hpp"

namespace tarn {
namespace {

// Gives each item type a definition, so the device and sink steps can look up whatever item they
// meet. The ordinal is dereferenced unchecked, which holds because the loop stays below
// kItemTypeCount.
ItemRegistry registry() {
  ItemRegistry reg;
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    const ItemType t = *item_type_from_ordinal(i);
    reg.item_definitions[t] =
        ItemDefinition{std::string(item_type_id(t)), ItemCategory::RawResource, {32, 1.0f, false}};
  }
  return reg;
}

struct Segment {
  RawSegmentTopology topology;
  SegmentTraffic traffic;
  SegmentSplines splines;
  std::optional<SegmentProgressSum> sum;
  SegmentFullAndStopped flag;
  // Hands out pointers into this Segment and copies nothing, so a ref is good only while the
  // Segment stays where it is. Factory::tick builds its refs anew each time, and segs must not
  // grow while one is in use.
  SegmentRef ref() { return {&topology, &traffic, &splines}; }
};

// Segments of 12 belts fed by a machine (13 pieces) ending at a machine, plus mergers, splitters and lifters
// joining every tenth group of segments.
struct Factory {
  // Lays items from the front backwards, the lead item first in the list, on 13 pieces of length
  // 1. Sources start with ten iron ore each, sinks and device buffers empty.
  Factory(std::size_t segments, std::size_t items_per_segment, bool settled) : segs(segments) {
    const SplinePiece piece{{straight_hermite_curve({0, 0, 0}, {0, 0, 1})}, 1.0f};
    for (auto& s : segs) {
      s.topology.path.assign(12, tw::ecs::Entity::PLACEHOLDER);
      s.splines.set_pieces(std::vector<SplinePiece>(13, piece));
      for (std::size_t i = 0; i < items_per_segment; ++i) {
        // Settled items stand exactly 1 apart with the lead half a piece short of the end: twelve
        // of them run from 12.5 down to 1.5. Moving ones stand 1.2 apart, so ten run from 12.0
        // down to 1.2.
        const float p = settled ? 12.5f - static_cast<float>(i) : 12.0f - 1.2f * static_cast<float>(i);
        // The clamp matters for longer moving queues: a twelfth item would come out at 12.0 - 13.2
        // = -1.2 and is put at 0 instead.
        s.traffic.items.push_back({ids.take(), ItemType::IronOre, std::max(p, 0.0f), 64.0f / 60.0f});
      }
    }
    sources.assign(segments, BeltOutputBuffer{ItemType::IronOre, 10});
    sinks.assign(segments, BeltInputBuffer{});
    // One merger, splitter and lifter per ten segments, rounded down, so a factory of fewer than
    // ten segments has none.
    const std::size_t devices = segments / 10;
    for (std::size_t i = 0; i < devices; ++i) {
      mergers.push_back(Merger{0, {Inventory{std::vector<std::optional<ItemStack>>(16)}, {}}});
      splitters.push_back(Splitter{0, {Inventory{std::vector<std::optional<ItemStack>>(16)}, {}}});
      lifters.emplace_back();
    }
  }

  void tick(float dt) {
    const std::size_t n = segs.size();
    const std::size_t devices = mergers.size();
    // Device i works on its own block of ten segments. For i = 3 the merger joins 30 and 31 into
    // 32, the splitter deals 33 onto 34 and 35, and the lifter takes from 36; 37 to 39 touch no
    // device. Each device takes before it gives, so the giving step sees this tick's intake.
    for (std::size_t i = 0; i < devices; ++i) {
      const std::optional<SegmentRef> in[] = {segs[(i * 10) % n].ref(), segs[(i * 10 + 1) % n].ref()};
      const std::optional<SegmentRef> out[] = {segs[(i * 10 + 2) % n].ref()};
      take_merger_input(mergers[i], in, reg, "merger");
      const std::optional<SegmentRef> sin[] = {segs[(i * 10 + 3) % n].ref()};
      const std::optional<SegmentRef> souts[] = {segs[(i * 10 + 4) % n].ref(), segs[(i * 10 + 5) % n].ref()};
      take_splitter_input(splitters[i], sin, reg, "splitter");
      give_merger_output(mergers[i], out, ids, "merger");
      give_splitter_output(splitters[i], souts, ids, "splitter");
      take_lifter_input(lifters[i].state, lifters[i].speed, &lifters[i].out, segs[(i * 10 + 6) % n].ref());
      advance_lifter_stroke(lifters[i].state, lifters[i].speed, lifters[i].out, dt, reg, "lifter");
    }
    for (std::size_t i = 0; i < n; ++i)
      push_from_source(sources[i], segs[i].topology, segs[i].splines, segs[i].traffic, ids, false, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
      // Emptying a sink that has reached 32 lets it go on accepting items through a long run.
      if (sinks[i].quantity >= 32) sinks[i] = BeltInputBuffer{};
      pull_into_sink("sink", ItemType::IronOre, sinks[i], segs[i].topology, segs[i].splines, segs[i].traffic, true,
                     reg);
    }
    // Movement follows all hand-overs, so an item pushed onto a segment in this tick is also
    // advanced in it. The motion flags come last because they must describe the segments as the
    // tick leaves them.
    for (auto& s : segs) move_segment_items("segment", s.traffic, s.splines, dt);
    for (auto& s : segs) update_motion_flag(s.topology, s.traffic, s.sum, s.flag);
  }

  struct Lifter {
    LifterState state;
    LifterSpeed speed;
    BeltOutputBuffer out;
  };
  ItemRegistry reg = registry();
  // One counter numbers the starting items and those that sources, mergers and splitters put on
  // belts, which keeps ids distinct across the whole factory.
  NextBeltItemId ids;
  std::vector<Segment> segs;
  std::vector<BeltOutputBuffer> sources;
  std::vector<BeltInputBuffer> sinks;
  std::vector<Merger> mergers;
  std::vector<Splitter> splitters;
  std::vector<Lifter> lifters;
};

// Counts items on segments only; those held in sinks, mergers, splitters and lifters are left out.
std::size_t total_items(const Factory& f) {
  std::size_t n = 0;
  for (const auto& s : f.segs) n += s.traffic.items.size();
  return n;
}

// 10,000 segments; the argument is the number of items per segment (10 gives 100,000 items).
void BM_TickMoving(benchmark::State& state) {
  Factory f(10000, static_cast<std::size_t>(state.range(0)), false);
  // Sources hold nothing, so the item count stays what the argument says.
  for (auto& b : f.sources) b = BeltOutputBuffer{};
  for (auto _ : state) f.tick(1.0f / 600.0f);  // slow steps keep the items moving for the whole run
  // Read after the loop, so it reports the items still on belts at the end of the run.
  state.counters["items"] = static_cast<double>(total_items(f));
}
BENCHMARK(BM_TickMoving)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

// Full, stopped segments: sinks full, sources unable to push.
void BM_TickFullAndStopped(benchmark::State& state) {
  Factory f(10000, 12, true);
  // The sinks hold copper while tick pulls iron ore into them, and a quantity of 1 stays below the
  // 32 at which tick would empty them.
  for (auto& s : f.sinks) s = BeltInputBuffer{ItemType::CopperOre, 1};
  // These ticks are untimed, which keeps the first changes after set-up out of the figure.
  for (int i = 0; i < 3; ++i) f.tick(1.0f / 60.0f);
  for (auto _ : state) f.tick(1.0f / 60.0f);
  state.counters["items"] = static_cast<double>(total_items(f));
}
BENCHMARK(BM_TickFullAndStopped)->Unit(benchmark::kMicrosecond);

// A 1,000-belt drag in random order, ordered into one chain, with a full segment's items carried across.
void BM_FormDrag(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // All belts share this one object by pointer, so it has to outlive geo.
  BeltConnections straight{{{{0, 0, 0}, BeltDirection::Back}}, {{{0, 0, 0}, BeltDirection::Front}}};
  std::vector<BeltGeometry> geo;
  std::vector<tw::ecs::Entity> belts;
  std::map<int, tw::ecs::Entity> by_z;
  for (int i = 0; i < n; ++i) {
    geo.push_back({{{0, 0, i}, 0, 1, 1, std::nullopt}, &straight});
    // The entity index equals the belt's z, which is what lets the look-up below use it directly
    // as an index into geo.
    belts.emplace_back(static_cast<std::uint32_t>(i), 0u);
    by_z[i] = belts.back();
  }
  std::vector<tw::ecs::Entity> shuffled = belts;
  // The fixed seed gives the same shuffled order on each run, so timings can be compared.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  BeltItems items;
  for (int i = 0; i < n; ++i) items.push_back({static_cast<std::uint64_t>(i), ItemType::IronOre, i + 0.5f, 1.0f});
  for (auto _ : state) {
    auto order = order_belt_chain(
        shuffled, [&](tw::ecs::Entity e) { return &geo[e.index()]; },
        [&](glm::ivec3 c) -> std::optional<tw::ecs::Entity> {
          // Cells off the line hold no belt, which ends the chain: with n = 100, z = -1 and z =
          // 100 both find nothing.
          if (c.x != 0 || c.y != 0 || c.z < 0 || c.z >= n) return std::nullopt;
          return by_z[c.z];
        });
    auto moved = partition_segment_traffic(items, belts, order, 0.0f);
    benchmark::DoNotOptimize(moved);
  }
}
BENCHMARK(BM_FormDrag)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same drag formed belt by belt, as placement does: each new belt extends the segment, which orders the
// grown path again and carries its items across.
void BM_DragBeltByBelt(benchmark::State& state) {
  // Step i orders i + 1 belts, so a drag of 1,000 passes 500,500 belts through the ordering in
  // all.
  const int n = static_cast<int>(state.range(0));
  BeltConnections straight{{{{0, 0, 0}, BeltDirection::Back}}, {{{0, 0, 0}, BeltDirection::Front}}};
  std::vector<BeltGeometry> geo;
  for (int i = 0; i < n; ++i) geo.push_back({{{0, 0, i}, 0, 1, 1, std::nullopt}, &straight});
  for (auto _ : state) {
    std::vector<tw::ecs::Entity> path;
    BeltItems items;
    for (int i = 0; i < n; ++i) {
      auto grown = path;
      grown.emplace_back(static_cast<std::uint32_t>(i), 0u);
      // geo already describes the whole drag, so both look-ups hide belts not yet placed. At i = 4
      // the cell z = 5 reads as empty although geo[5] exists.
      auto order = order_belt_chain(
          grown,
          [&](tw::ecs::Entity e) { return e.index() <= static_cast<std::uint32_t>(i) ? &geo[e.index()] : nullptr; },
          [&](glm::ivec3 c) -> std::optional<tw::ecs::Entity> {
            if (c.x != 0 || c.y != 0 || c.z < 0 || c.z > i) return std::nullopt;
            return tw::ecs::Entity(static_cast<std::uint32_t>(c.z), 0u);
          });
      // Needs the old path beside the new order, so it must run before order is moved into path.
      items = partition_segment_traffic(items, path, order, 0.0f).moved;
      path = std::move(order);
    }
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_DragBeltByBelt)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
