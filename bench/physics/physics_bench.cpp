// Ray casts against a field of static bodies, a fixed step of falling bodies, a terrain tile (its first physics
// frame after spawning and the frame after its body is touched), and removing a factory's fixed bodies beside a
// plain Bullet world that pairs them as ours once did.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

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

// A factory's fixed bodies: `n` boxes on a 3 m lattice, each overlapping its neighbours, over one ground box.
std::vector<glm::vec3> factory_lattice(int n) {
  std::vector<glm::vec3> out;
  const int side = int(std::ceil(std::sqrt(double(n))));
  for (int i = 0; i < n; ++i) out.push_back({float(i % side) * 3.0f, 1.5f, float(i / side) * 3.0f});
  return out;
}
constexpr glm::vec3 kBuildingHalf{1.6f};

// Removing every fixed body of the lattice in one frame, and tearing down a world that still holds them all.
void BM_RemoveFixedBodies(benchmark::State& state) {
  const auto spots = factory_lattice(int(state.range(0)));
  double teardown = 0, pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<app::App>();
    app->add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, PhysicsPlugin{});
    app->update(std::chrono::microseconds(15625));
    ecs::World& w = app->world();
    w.spawn(Transform::from_xyz(0, -1, 0), RigidBody::fixed(), Collider::box(glm::vec3(1000.0f, 1.0f, 1000.0f)));
    std::vector<ecs::Entity> bodies;
    for (glm::vec3 p : spots)
      bodies.push_back(w.spawn(Transform::from_translation(p), RigidBody::fixed(), Collider::box(kBuildingHalf)).id());
    app->update(std::chrono::microseconds(15625));
    pairs = double(w.resource<PhysicsWorld>().pair_count());
    for (ecs::Entity e : bodies) w.despawn(e);
    state.ResumeTiming();
    app->update(std::chrono::microseconds(15625));
    state.PauseTiming();
    for (glm::vec3 p : spots) w.spawn(Transform::from_translation(p), RigidBody::fixed(), Collider::box(kBuildingHalf));
    app->update(std::chrono::microseconds(15625));
    const auto t0 = std::chrono::steady_clock::now();
    app.reset();
    teardown += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.ResumeTiming();
  }
  state.counters["pairs"] = pairs;
  state.counters["s_teardown"] = teardown / double(state.iterations());
}
BENCHMARK(BM_RemoveFixedBodies)->ArgName("bodies")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The baseline: the same lattice in a plain Bullet world whose broadphase pairs fixed bodies with each other (as
// ours did), removed one by one, and torn down by removing what is left one by one.
void BM_RemoveFixedBodiesPairedBaseline(benchmark::State& state) {
  const auto spots = factory_lattice(int(state.range(0)));
  btBoxShape ground(btVector3(1000, 1, 1000)), box(btVector3(kBuildingHalf.x, kBuildingHalf.y, kBuildingHalf.z));
  double teardown = 0, pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    auto body = [](btCollisionShape* shape, btVector3 at) {
      btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
      info.m_startWorldTransform.setOrigin(at);
      return std::make_unique<btRigidBody>(info);
    };
    std::vector<std::unique_ptr<btRigidBody>> fixed;
    fixed.push_back(body(&ground, btVector3(0, -1, 0)));
    for (glm::vec3 p : spots) fixed.push_back(body(&box, btVector3(p.x, p.y, p.z)));
    for (auto& b : fixed) world.addRigidBody(b.get(), 1, -1);
    world.stepSimulation(1.0f / 64.0f, 0, 1.0f / 64.0f);
    pairs = double(broadphase.getOverlappingPairCache()->getNumOverlappingPairs());
    state.ResumeTiming();
    for (std::size_t i = 1; i < fixed.size(); ++i) world.removeRigidBody(fixed[i].get());
    state.PauseTiming();
    for (std::size_t i = 1; i < fixed.size(); ++i) world.addRigidBody(fixed[i].get(), 1, -1);
    world.stepSimulation(1.0f / 64.0f, 0, 1.0f / 64.0f);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto& b : fixed) world.removeRigidBody(b.get());
    teardown += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.ResumeTiming();
  }
  state.counters["pairs"] = pairs;
  state.counters["s_teardown"] = teardown / double(state.iterations());
}
BENCHMARK(BM_RemoveFixedBodiesPairedBaseline)->ArgName("bodies")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
