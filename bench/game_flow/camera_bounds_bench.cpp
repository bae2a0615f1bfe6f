// The camera bounds' work for one building placed or removed in a factory: footprints of 2 x 2 m buildings on
// a 3 m lattice with the game's 20 m allowance, so every chunk lists several hundred of them, inserted and
// removed as components so that the plug-in's observers do the work as in the game. Each iteration takes one
// building's footprint away and puts it back (two changes), cycling through the factory in a shuffled order;
// the figure that matters is the time per change against the factory's size.
#include <algorithm>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "core_game/camera_bounds.hpp"

namespace tarn {
namespace {

constexpr float kSpacing = 3.0f;
constexpr float kAllowance = 20.0f;

std::vector<CameraBoundsFootprint> lattice(int buildings) {
  int side = 1;
  while (side * side < buildings) ++side;
  std::vector<CameraBoundsFootprint> out;
  for (int i = 0; i < buildings; ++i) {
    const float x = float(i % side) * kSpacing, z = float(i / side) * kSpacing;
    out.push_back(grid_cells_under_rect(x, z, x + 2.0f, z + 2.0f, kAllowance));
  }
  return out;
}

void BM_CameraBoundsChange(benchmark::State& state) {
  const auto footprints = lattice(int(state.range(0)));
  tw::app::App app;
  app.add_plugins(CameraBoundsPlugin{});
  auto& w = app.world();
  std::vector<tw::ecs::Entity> buildings;
  for (const auto& fp : footprints) buildings.push_back(w.spawn(fp).id());
  std::vector<std::size_t> order(buildings.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t i = order[next++ % order.size()];
    w.entity_mut(buildings[i]).remove<CameraBoundsFootprint>();
    w.entity_mut(buildings[i]).insert(footprints[i]);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["chunks"] = double(w.resource<CameraBoundsGrid>().chunks.size());
}
BENCHMARK(BM_CameraBoundsChange)->ArgName("buildings")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The bounds of a factory built from nothing, as a load or a join builds them.
void BM_CameraBoundsBuildUp(benchmark::State& state) {
  const auto footprints = lattice(int(state.range(0)));
  for (auto _ : state) {
    tw::app::App app;
    app.add_plugins(CameraBoundsPlugin{});
    for (const auto& fp : footprints) app.world().spawn(fp);
    benchmark::DoNotOptimize(app.world().resource<CameraBoundsGrid>().chunks.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CameraBoundsBuildUp)->ArgName("buildings")->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
