// Build mode per frame: a 200-cell belt drag path built and rated as one placement (every piece against the
// grid, the summed cost against the inventory), as the ghost and the status panel do each frame.
#include <benchmark/benchmark.h>

#include "core_game/mekframes/building_placement/belt_drag.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

BeltDragState drag_to(glm::ivec3 to) {
  BeltDragState d;
  d.active = true;
  d.current = to;
  d.rotation = BuildingRotation::Degrees0;
  d.building = BuildingType::BeltStraightLevel0;
  d.axis = decide_drag_axis(d);
  return d;
}

void BM_DragPath200(benchmark::State& state) {
  const BeltDragState d = drag_to({120, 0, 79});  // 120 + 79 + 1 = 200 pieces
  for (auto _ : state) benchmark::DoNotOptimize(belt_drag_path(d, BuildingType::BeltStraightLevel0));
}
BENCHMARK(BM_DragPath200);

void BM_EvaluateDragPath200(benchmark::State& state) {
  auto app = test::make_building_app(std::make_shared<test::Ground>());
  auto& world = app->world();
  // A grid with other buildings in it, so the look-ups are not into an empty map.
  for (int i = 0; i < 2000; ++i)
    spatial_grid_insert(world.resource_mut<SpatialGrid>(), world.spawn().id(),
                        FootprintBox{{i % 100, 0, 200 + i / 100}, {1, 1, 1}});
  Inventory inv;
  inv.slots.resize(16);
  inv.slots[0] = ItemStack{ItemType::StructuralIron, 64};
  const std::vector<DragPiece> path = belt_drag_path(drag_to({120, 0, 79}), BuildingType::BeltStraightLevel0);
  for (auto _ : state) benchmark::DoNotOptimize(PlacementView::of(world).drag_path(path, inv, std::nullopt));
  state.counters["pieces"] = static_cast<double>(path.size());
}
BENCHMARK(BM_EvaluateDragPath200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarn
