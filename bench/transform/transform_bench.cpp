// Transform propagation over a forest the size of a full terrain window: 25 roots with 13,684 children each
// (342,100 transforms). A frame in which nothing moved, one in which one root moved, one in which every leaf did.
#include <benchmark/benchmark.h>

#include "transform/transform.hpp"

namespace {

using tw::ecs::Entity;
using tw::transform::GlobalTransform;
using tw::transform::Transform;

constexpr int kRoots = 25;
constexpr int kChildrenPerRoot = 13684;

struct Forest {
  tw::ecs::World world;
  std::vector<Entity> roots;
  Forest() {
    for (int r = 0; r < kRoots; ++r) {
      const Entity root = world.spawn(Transform::from_xyz(float(r) * 512.0f, 0, 0), GlobalTransform{}).id();
      roots.push_back(root);
      world.spawn_batch(kChildrenPerRoot, [&](std::size_t i) {
        return std::tuple{Transform::from_xyz(float(i % 512), 1.0f, float(i / 512)), GlobalTransform{},
                          tw::ecs::ChildOf{root}};
      });
    }
    tw::transform::propagate_transforms(world);
  }
};

void BM_PropagateQuietForest(benchmark::State& state) {
  Forest f;
  for (auto _ : state) tw::transform::propagate_transforms(f.world);
}
BENCHMARK(BM_PropagateQuietForest)->Unit(benchmark::kMillisecond);

void BM_PropagateOneRootMoved(benchmark::State& state) {
  Forest f;
  float x = 0;
  for (auto _ : state) {
    f.world.get_mut<Transform>(f.roots[3])->translation.y = (x += 1.0f);
    tw::transform::propagate_transforms(f.world);
  }
}
BENCHMARK(BM_PropagateOneRootMoved)->Unit(benchmark::kMillisecond);

void BM_PropagateEveryLeafMoved(benchmark::State& state) {
  Forest f;
  float y = 0;
  for (auto _ : state) {
    state.PauseTiming();
    y += 1.0f;
    for (Transform& t : f.world.query<Transform&, tw::ecs::With<tw::ecs::ChildOf>>()) t.translation.y = y;
    state.ResumeTiming();
    tw::transform::propagate_transforms(f.world);
  }
}
BENCHMARK(BM_PropagateEveryLeafMoved)->Unit(benchmark::kMillisecond);

}  // namespace
