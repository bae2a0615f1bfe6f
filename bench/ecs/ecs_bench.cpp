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

// Built inside each benchmark (not shared), so its memory is local to the thread that measures it.
std::unique_ptr<World> populated_world() {
  auto world = std::make_unique<World>();
  for (int i = 0; i < kEntities; ++i) world->spawn(Position{}, Velocity{float(i % 7), 0, 0});
  return world;
}

// Query<Position&, const Velocity&> over 1,000,000 entities, updating Position.
void BM_Iterate2Components(benchmark::State& state) {
  auto world = populated_world();
  World& w = *world;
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

// The same update over two plain arrays plus a per-entity tick store: the memory-bound floor of the loop
// above on this machine, measured in the same run.
void BM_RawArraysBaseline(benchmark::State& state) {
  std::vector<Position> p(kEntities);
  std::vector<Velocity> v(kEntities);
  std::vector<Tick> t(kEntities);
  Tick now = 0;
  for (auto _ : state) {
    ++now;
    for (int i = 0; i < kEntities; ++i) {
      t[i] = now;
      p[i].x += v[i].x * 0.016f;
      p[i].y += v[i].y * 0.016f;
      p[i].z += v[i].z * 0.016f;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
  state.counters["ns_per_entity"] =
      benchmark::Counter(double(kEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RawArraysBaseline)->Unit(benchmark::kMillisecond);

// Spawn 1,000,000 entities with two components, then despawn them all (in spawn order). Steady state: one
// warm-up round first, so storage growth and first-touch page faults are not counted.
void BM_SpawnDespawn(benchmark::State& state) {
  World w;
  std::vector<Entity> es;
  es.reserve(kEntities);
  auto round = [&] {
    es.clear();
    for (int i = 0; i < kEntities; ++i) es.push_back(w.spawn(Position{}, Velocity{}).id());
    for (Entity e : es) w.despawn(e);
    w.clear_trackers();
    w.clear_trackers();
  };
  round();
  for (auto _ : state) round();
  state.SetItemsProcessed(state.iterations() * kEntities);
  state.counters["ns_per_entity"] =
      benchmark::Counter(double(kEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpawnDespawn)->Unit(benchmark::kMillisecond);

// Changed<Position> over 1,000,000 entities of which 1 % (argument: percent) changed since the reader last ran.
void BM_ChangedQuery(benchmark::State& state) {
  const int every = 100 / int(state.range(0));
  auto world = populated_world();
  World& w = *world;
  auto reader = make_system([](Query<const Position&, Changed<Position>> q) {
    float sum = 0;
    for (const Position& p : q) sum += p.x;
    benchmark::DoNotOptimize(sum);
  });
  auto writer = make_system([every](Query<Mut<Position>> q) {
    int i = 0;
    for (auto p : q)
      if (i++ % every == 0) p.set_changed();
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
BENCHMARK(BM_ChangedQuery)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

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
