// Core ECS costs: iteration, spawn/despawn, Changed queries, command application.
#include <benchmark/benchmark.h>

#include "app/app.hpp"

using namespace tw::ecs;

namespace {
struct Position {
  float x = 0, y = 0, z = 0;
};
struct Velocity {
  float x = 1, y = 0, z = 0;
};
struct Health {
  int hp = 100;
};

constexpr int kEntities = 1'000'000;

World& populated_world() {
  static World* w = [] {
    auto* world = new World;
    for (int i = 0; i < kEntities; ++i) world->spawn(Position{}, Velocity{float(i % 7), 0, 0});
    return world;
  }();
  return *w;
}

// Query<Position&, const Velocity&> over 1,000,000 entities, updating Position.
void BM_Iterate2Components(benchmark::State& state) {
  World& w = populated_world();
  auto sys = make_system([](Query<Position&, const Velocity&> q) {
    for (auto [p, v] : q) {
      p.x += v.x * 0.016f;
      p.y += v.y * 0.016f;
      p.z += v.z * 0.016f;
    }
  });
  for (auto _ : state) {
    sys->run(w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
  state.counters["ns_per_entity"] =
      benchmark::Counter(double(kEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Iterate2Components)->Unit(benchmark::kMillisecond);

// Spawn 1,000,000 entities with two components, then despawn them all.
void BM_SpawnDespawn(benchmark::State& state) {
  World w;
  std::vector<Entity> es;
  es.reserve(kEntities);
  for (auto _ : state) {
    es.clear();
    for (int i = 0; i < kEntities; ++i) es.push_back(w.spawn(Position{}, Velocity{}).id());
    for (Entity e : es) w.despawn(e);
    w.clear_trackers();
    w.clear_trackers();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
  state.counters["ns_per_entity"] =
      benchmark::Counter(double(kEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpawnDespawn)->Unit(benchmark::kMillisecond);

// Changed<Position> over 1,000,000 entities of which 1 % changed since the reader last ran.
void BM_ChangedQuery1Percent(benchmark::State& state) {
  World& w = populated_world();
  auto reader = make_system([](Query<const Position&, Changed<Position>> q) {
    float sum = 0;
    for (const Position& p : q) sum += p.x;
    benchmark::DoNotOptimize(sum);
  });
  auto writer = make_system([](Query<Mut<Position>> q) {
    int i = 0;
    for (auto p : q)
      if (i++ % 100 == 0) p.set_changed();
  });
  reader->run(w);
  for (auto _ : state) {
    state.PauseTiming();
    writer->run(w);
    state.ResumeTiming();
    reader->run(w);
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_ChangedQuery1Percent)->Unit(benchmark::kMicrosecond);

// Queue and apply 100,000 insert commands plus 100,000 spawns of one component.
void BM_CommandApply(benchmark::State& state) {
  constexpr int n = 100'000;
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < n; ++i) es.push_back(w.spawn(Position{}).id());
  auto sys = make_system([&](Commands cmd) {
    for (int i = 0; i < n; ++i) {
      cmd.entity(es[i]).insert(Health{i});
      cmd.spawn(Velocity{});
    }
  });
  std::vector<Entity> spawned;
  for (auto _ : state) {
    sys->run(w);
    state.PauseTiming();
    spawned.clear();
    for (Entity e : w.query<Entity, With<Velocity>>()) spawned.push_back(e);
    for (Entity e : spawned) w.despawn(e);
    w.clear_trackers();
    w.clear_trackers();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
  state.counters["ns_per_command"] = benchmark::Counter(double(2 * n), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommandApply)->Unit(benchmark::kMillisecond);

}  // namespace
