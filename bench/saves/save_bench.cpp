// Taking a save of a large factory: collecting the world into the record and encoding the MessagePack body
// (10,000 buildings, 100,000 items on belts), and the level-22 compression of that body.
#include <benchmark/benchmark.h>

#include "core_game/building_management/model.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/cameras.hpp"
#include "core_game/emotional_core/trigger_runtime.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/save_and_load/raw_save_io.hpp"
#include "core_game/save_and_load/save_game.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"
#include "transform/transform.hpp"

namespace {

using namespace tarn;
using tw::ecs::Entity;
using tw::ecs::World;

// Together with the belts these make the 10,000 buildings; spawn_machine's rows hold 100 each, so
// this count fills 50 rows.
constexpr int kMachines = 5000;
constexpr int kSegments = 500;
constexpr int kBeltsPerSegment = 10;   // 5,000 belts: 10,000 buildings in all
constexpr int kItemsPerSegment = 200;  // 100,000 items

// Entities that exist once per world: a value and the marker component that singles it out, or for
// the camera its transform and controller. Called a single time from factory(), since a second
// call would leave two of each.
void spawn_singletons(World& w) {
  w.spawn(Mood{}, MoodSingleton{});
  w.spawn(Memories{}, MemoriesSingleton{});
  w.spawn(TieredTriggerRuntime{}, TieredTriggerRuntimeSingleton{});
  w.spawn(BuildPermissions{{BuildingType::Furnace, BuildingType::Fabricator}}, BuildPermissionsSingleton{});
  w.spawn(RecipePermissions{{GivenRecipe::SmeltIronIngot}}, RecipePermissionsSingleton{});
  w.spawn(NextMekframeId{2}, NextMekframeIdSingleton{});
  w.spawn(GlobalCamera{}, tw::transform::Transform{}, GlobalCameraController{});
}

// Machine `i` stands on a 3 m lattice, 100 to a row. Machine 250 gets column 50 and row 2, so x =
// 150 and z = 6. The last row lies at z = 147, well short of the belts, which start at z = 400.
void spawn_machine(World& w, int i) {
  // The division by 100 has to stay in integers, before the cast, or each machine would drift off
  // its row.
  const glm::vec3 at{float(i % 100) * 3.0f, 2.0f, float(i / 100) * 3.0f};
  w.spawn(Building{BuildingType::Furnace, 2, 2, 2}, tw::transform::Transform::from_translation(at),
          BuildingRotation::Degrees90, PlayerDeletable{}, BeltInputBuffer{ItemType::IronOre, 4},
          BeltOutputBuffer{ItemType::IronIngot, 1}, MachineProduction{GivenRecipe::SmeltIronIngot},
          BuildingCycle{0, 0, true, true},
          BuildingCycleTimer{tw::app::Timer::from_seconds(4.0, tw::app::TimerMode::Repeating)},
          ProductionTelemetry{60.0f, 12.0f, ItemType::IronIngot, 100.0}, PowerConsumer{5.0f, true, true},
          BeltConnections{{{{0, 0, -1}, BeltDirection::Back}}, {{{0, 0, 2}, BeltDirection::Front}}});
}

// Segment `s` is a line of ten belts along x at z = 400 + s, so segment 3 covers x 0 to 9 at z =
// 403 and no two segments share a cell.
void spawn_segment(World& w, int s) {
  std::vector<Entity> belts;
  for (int b = 0; b < kBeltsPerSegment; ++b) {
    const glm::ivec3 cell{b, 2, 400 + s};
    // The ids are gathered in order of x, so the topology below lists the belts from one end of
    // the line to the other.
    belts.push_back(w.spawn(Building{BuildingType::BeltStraightLevel0, 1, 1, 1},
                            tw::transform::Transform::from_translation(glm::vec3(cell)), BuildingRotation::Degrees0,
                            StraightBelt{}, PlayerDeletable{}, BeltConnectableThingAdded{cell})
                        .id());
  }
  SegmentTraffic traffic;
  // Item ids run on across segments and never repeat: item 5 of segment 2 is 405. The third value
  // falls in steps of 0.05 from 10.0 for the first item to 0.05 for the last.
  for (int i = 0; i < kItemsPerSegment; ++i)
    traffic.items.push_back(
        {std::uint64_t(s * kItemsPerSegment + i), ItemType::IronOre, float(kItemsPerSegment - i) * 0.05f, 1.0f});
  w.spawn(RawSegmentTopology{std::move(belts), {}}, std::move(traffic));
}

// Built on the first call and shared by all the benches here, so the library's repeated calls of a
// bench function don't spawn it again. Never deleted, so no teardown runs at exit. A bench must
// leave it as it found it, or the next one measures another factory.
World& factory() {
  static World* w = [] {
    auto* world = new World;
    spawn_singletons(*world);
    for (int i = 0; i < kMachines; ++i) spawn_machine(*world, i);
    for (int s = 0; s < kSegments; ++s) spawn_segment(*world, s);
    return world;
  }();
  return *w;
}

void BM_CollectAndEncode(benchmark::State& state) {
  World& w = factory();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The payload, the record and the encoded body are all made and freed within the pass, so
    // their allocations count in the time.
    const std::vector<std::uint8_t> body = encode_save_body(current_save(collect_save_payload(w)));
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["body_bytes"] = double(bytes);
}
BENCHMARK(BM_CollectAndEncode)->Unit(benchmark::kMillisecond);

// The collecting step alone; set against BM_CollectAndEncode, it shows roughly what wrapping and
// encoding the record add.
void BM_CollectOnly(benchmark::State& state) {
  World& w = factory();
  for (auto _ : state) {
    SavePayload p = collect_save_payload(w);
    benchmark::DoNotOptimize(p.buildings.data());
  }
}
BENCHMARK(BM_CollectOnly)->Unit(benchmark::kMillisecond);

void BM_CompressLevel22(benchmark::State& state) {
  // Encoded once ahead of the loop, so the timing holds compression only.
  const std::vector<std::uint8_t> body = encode_save_body(current_save(collect_save_payload(factory())));
  std::size_t packed = 0;
  for (auto _ : state) {
    const CompressResult r = compress_save_body(body);
    packed = r.bytes.size();
    benchmark::DoNotOptimize(r.bytes.data());
  }
  state.counters["body_bytes"] = double(body.size());
  state.counters["file_bytes"] = double(packed);
  // The rate counts bytes going in, not the packed bytes coming out, so a better ratio doesn't
  // lower it.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
}
// Exactly three passes, instead of letting the library choose a count.
BENCHMARK(BM_CompressLevel22)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
