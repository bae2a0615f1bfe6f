// Ray casts against a field of static bodies, a fixed step of falling bodies, and a terrain tile: its first
// physics frame after spawning and the frame after its body is touched.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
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

// A terrain tile as the game spawns it: a static body with a 513 x 513 height field cloned from its library
// entry, 13,603 grass tufts as static bodies without colliders and 81 rocks of five kinds whose meshes get convex
// hulls from a collider hierarchy.
struct Tile {
  app::App app;
  Collider library_field;
  std::vector<std::shared_ptr<const MeshGeometry>> rock_kinds;
  ecs::Entity tile;

  Tile() {
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, PhysicsPlugin{});
    app.update(std::chrono::microseconds(15625));
    const std::uint32_t n = 513;
    std::vector<float> h(std::size_t(n) * n);
    for (std::uint32_t z = 0; z < n; ++z)
      for (std::uint32_t x = 0; x < n; ++x)
        h[z * n + x] = 2.0f + 16.0f * (1.0f + std::sin(x * 0.02f) * std::cos(z * 0.03f));
    library_field = Collider::heightfield(n, std::move(h), {512.0f, 1.0f, 512.0f});
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (int k = 0; k < 5; ++k) {
      auto geo = std::make_shared<MeshGeometry>();
      for (int i = 0; i < 2000; ++i) {
        const glm::vec3 d = glm::normalize(glm::vec3(g(rng), g(rng), g(rng)));
        geo->positions.push_back(d * glm::vec3(1.5f + k * 0.3f, 1.0f, 1.2f));
      }
      rock_kinds.push_back(std::move(geo));
    }
  }

  void spawn() {
    ecs::World& w = app.world();
    tile = w.spawn(Transform::from_xyz(256, 0, 256), RigidBody::fixed(), library_field, CollisionLayers{1, 0x1F}).id();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xz(-255.0f, 255.0f), yaw(0.0f, 6.28f);
    for (int i = 0; i < 13603; ++i)
      w.spawn(Transform::from_xyz(xz(rng), 10, xz(rng)), RigidBody::fixed(), ecs::ChildOf{tile});
    for (int i = 0; i < 81; ++i) {
      const ecs::Entity rock =
          w.spawn(Transform::from_xyz(xz(rng), 10, xz(rng)).with_rotation(glm::angleAxis(yaw(rng), glm::vec3(0, 1, 0))),
                  RigidBody::fixed(), ecs::ChildOf{tile}, CollisionLayers{1, 0x1F},
                  ColliderConstructorHierarchy{ColliderConstructorHierarchy::Kind::ConvexHull, true,
                                               CollisionLayers{1, kAllLayers}})
              .id();
      w.spawn(Transform{}, ecs::ChildOf{rock}, MeshData{rock_kinds[std::size_t(i) % rock_kinds.size()]});
    }
  }
};

void BM_TileSpawnFirstPhysicsFrame(benchmark::State& state) {
  Tile t;
  for (auto _ : state) {
    state.PauseTiming();
    t.spawn();
    state.ResumeTiming();
    t.app.update(std::chrono::microseconds(15625));  // builds the tile's physics
    state.PauseTiming();
    t.app.world().despawn(t.tile);
    t.app.update(std::chrono::microseconds(15625));
    state.ResumeTiming();
  }
  state.counters["objects"] = double(t.app.world().resource<PhysicsWorld>().object_count());
}
BENCHMARK(BM_TileSpawnFirstPhysicsFrame)->Unit(benchmark::kMillisecond);

void BM_TileBodyTouched(benchmark::State& state) {
  Tile t;
  t.spawn();
  t.app.update(std::chrono::microseconds(15625));
  for (auto _ : state) {
    t.app.world().get_mut<RigidBody>(t.tile);  // a change tick on the tile's body, as a system writing it leaves
    t.app.update(std::chrono::microseconds(15625));
  }
  state.counters["objects"] = double(t.app.world().resource<PhysicsWorld>().object_count());
}
BENCHMARK(BM_TileBodyTouched)->Unit(benchmark::kMillisecond);

}  // namespace
