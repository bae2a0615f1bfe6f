// Ray casts against a field of static bodies, and a fixed step of falling bodies.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "physics/physics.hpp"

using namespace tw;
using namespace tw::physics;
using transform::Transform;

namespace {

struct Field {
  app::App app;
  std::vector<glm::vec3> origins, dirs;
  explicit Field(int bodies) {
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, PhysicsPlugin{});
    app.update(std::chrono::microseconds(15625));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xz(-100.0f, 100.0f), y(0.0f, 10.0f), size(0.25f, 2.0f);
    for (int i = 0; i < bodies; ++i) {
      const float s = size(rng);
      Collider c = i % 3 == 0 ? Collider::sphere(s) : Collider::box(glm::vec3(s, s * 0.5f, s));
      app.world().spawn(Transform::from_xyz(xz(rng), y(rng), xz(rng)), RigidBody::fixed(), std::move(c),
                        CollisionLayers{1u << (i % 4), kAllLayers});
    }
    app.update(std::chrono::microseconds(15625));
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int i = 0; i < 10000; ++i) {
      origins.push_back({xz(rng), 20.0f, xz(rng)});
      dirs.push_back(glm::normalize(glm::vec3(d(rng), -1.0f, d(rng))));
    }
  }
};

void BM_RayCasts10kAgainst1kStatic(benchmark::State& state) {
  Field f(1000);
  const PhysicsWorld& pw = f.app.world().resource<PhysicsWorld>();
  const QueryFilter filter = QueryFilter::from_mask(state.range(0) ? 0x3u : kAllLayers);
  const bool solid = state.range(1) != 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < f.origins.size(); ++i) {
      if (pw.cast_ray(f.origins[i], f.dirs[i], 100.0f, solid, filter)) ++hits;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(f.origins.size()));
  state.counters["hit_ratio"] = double(hits) / double(state.iterations() * f.origins.size());
}
BENCHMARK(BM_RayCasts10kAgainst1kStatic)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"masked", "solid"})
    ->Unit(benchmark::kMillisecond);

void BM_FixedStep200Dynamic(benchmark::State& state) {
  Field f(1000);
  for (int i = 0; i < 200; ++i) {
    f.app.world().spawn(Transform::from_xyz(float(i % 20) * 3 - 30, 30.0f + float(i / 20), 0), RigidBody::dynamic(),
                        Collider::sphere(0.5f));
  }
  for (auto _ : state) f.app.update(std::chrono::microseconds(15625));
}
BENCHMARK(BM_FixedStep200Dynamic)->Unit(benchmark::kMillisecond);

}  // namespace
