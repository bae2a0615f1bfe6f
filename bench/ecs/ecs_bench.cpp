// Core ECS costs: iteration, spawn/despawn, Changed queries, command application.
#include <unistd.h>

#include <fstream>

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
  state.counters["ns_per_entity"] = benchmark::Counter(
      double(kEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
  state.counters["ns_per_entity"] = benchmark::Counter(
      double(kEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
  state.counters["ns_per_entity"] = benchmark::Counter(
      double(kEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpawnDespawn)->Unit(benchmark::kMillisecond);

void per_entity_counters(benchmark::State& state, int n) {
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_entity"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Resident memory of the process in bytes.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  statm >> size >> resident;
  return resident * double(sysconf(_SC_PAGESIZE));
}

// Fills a fresh world per iteration; building and tearing it down are outside the timing, its first-touch page
// faults are part of what is measured. Reports the resident memory the filled world holds per entity.
template <class F>
void spawn_into_fresh_worlds(benchmark::State& state, F&& fill) {
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = resident_bytes();
    auto w = std::make_unique<World>();
    state.ResumeTiming();
    fill(*w);
    benchmark::DoNotOptimize(w.get());
    state.PauseTiming();
    bytes = resident_bytes() - before;
    w.reset();
    state.ResumeTiming();
  }
  per_entity_counters(state, kEntities);
  state.counters["bytes_per_entity"] = bytes / kEntities;
}

// Spawn 1,000,000 entities with two components into a fresh world, one spawn call per entity.
void BM_SpawnFreshWorld(benchmark::State& state) {
  spawn_into_fresh_worlds(state, [](World& w) {
    for (int i = 0; i < kEntities; ++i) w.spawn(Position{}, Velocity{float(i), 0, 0});
  });
}
BENCHMARK(BM_SpawnFreshWorld)->Unit(benchmark::kMillisecond);

// Spawn 1,000,000 entities with two components, one spawn call each, into the ids and storage of as many
// despawned ones (the despawns are not timed).
void BM_SpawnRecycled(benchmark::State& state) {
  World w;
  std::vector<Entity> es;
  es.reserve(kEntities);
  auto fill = [&] {
    for (int i = 0; i < kEntities; ++i) es.push_back(w.spawn(Position{}, Velocity{float(i), 0, 0}).id());
  };
  auto empty = [&] {
    for (Entity e : es) w.despawn(e);
    es.clear();
    w.clear_trackers();
    w.clear_trackers();
  };
  fill();
  for (auto _ : state) {
    state.PauseTiming();
    empty();
    state.ResumeTiming();
    fill();
  }
  per_entity_counters(state, kEntities);
}
BENCHMARK(BM_SpawnRecycled)->Unit(benchmark::kMillisecond);

// The same through spawn_batch: the ids are reserved and every pool grows once.
void BM_SpawnBatchFreshWorld(benchmark::State& state) {
  spawn_into_fresh_worlds(state, [](World& w) {
    w.spawn_batch(kEntities, [](std::size_t i) { return std::tuple{Position{}, Velocity{float(i), 0, 0}}; });
  });
}
BENCHMARK(BM_SpawnBatchFreshWorld)->Unit(benchmark::kMillisecond);

// The floor for the two spawn cases, measured in the same run: fresh plain arrays sized once and filled with what
// dense storage must hold per entity (its id, both values, an added and a changed tick per value, a slot index
// per value).
void BM_SpawnFreshBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto ids = std::make_unique<std::vector<Entity>>();
    auto pos = std::make_unique<std::vector<Position>>();
    auto vel = std::make_unique<std::vector<Velocity>>();
    auto ticks = std::make_unique<std::vector<Tick>>();
    auto slots = std::make_unique<std::vector<std::uint32_t>>();
    ids->reserve(kEntities);
    pos->reserve(kEntities);
    vel->reserve(kEntities);
    ticks->reserve(4 * std::size_t(kEntities));
    slots->reserve(2 * std::size_t(kEntities));
    for (int i = 0; i < kEntities; ++i) {
      ids->push_back(Entity(std::uint32_t(i), 0));
      pos->push_back(Position{});
      vel->push_back(Velocity{float(i), 0, 0});
      for (int t = 0; t < 4; ++t) ticks->push_back(1);
      slots->push_back(std::uint32_t(i));
      slots->push_back(std::uint32_t(i));
    }
    benchmark::DoNotOptimize(ids->data());
    benchmark::DoNotOptimize(pos->data());
    benchmark::DoNotOptimize(vel->data());
    benchmark::DoNotOptimize(ticks->data());
    benchmark::DoNotOptimize(slots->data());
    state.PauseTiming();
    ids.reset();
    pos.reset();
    vel.reset();
    ticks.reset();
    slots.reset();
    state.ResumeTiming();
  }
  per_entity_counters(state, kEntities);
}
BENCHMARK(BM_SpawnFreshBaseline)->Unit(benchmark::kMillisecond);

// Inserting a third component into 100,000 entities that hold two, against removing it again (argument 0:
// insert timed, 1: remove timed). Nobody observes the component.
void BM_InsertRemoveComponent(benchmark::State& state) {
  constexpr int n = 100'000;
  const bool time_remove = state.range(0) == 1;
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < n; ++i) es.push_back(w.spawn(Position{}, Velocity{}).id());
  auto insert_all = [&] {
    for (int i = 0; i < n; ++i) w.insert(es[std::size_t(i)], Health{i});
  };
  auto remove_all = [&] {
    for (Entity e : es) w.remove<Health>(e);
  };
  insert_all();
  remove_all();
  for (auto _ : state) {
    if (time_remove) state.PauseTiming();
    insert_all();
    if (time_remove) {
      state.ResumeTiming();
    } else {
      state.PauseTiming();
    }
    remove_all();
    if (!time_remove) state.ResumeTiming();
  }
  state.SetLabel(time_remove ? "remove" : "insert");
  per_entity_counters(state, n);
}
BENCHMARK(BM_InsertRemoveComponent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Sparse joins: 1,000,000 entities hold Position; the argument picks how the other two pools cover them.
// 0: Velocity on 50 %, Health on 20 %, all three on 10 %. 1: Velocity on all, Health on 10 %.
struct JoinWorld {
  World w;
  explicit JoinWorld(int layout) {
    std::vector<Entity> es;
    es.reserve(kEntities);
    for (int i = 0; i < kEntities; ++i) es.push_back(w.spawn(Position{float(i), 0, 0}).id());
    for (int i = 0; i < kEntities; ++i) {
      const bool velocity = layout == 0 ? i % 2 == 0 : true;
      const bool health = layout == 0 ? i % 10 < 2 : i % 10 == 0;
      if (velocity) w.insert(es[std::size_t(i)], Velocity{1, 0, 0});
      if (health) w.insert(es[std::size_t(i)], Health{i % 100});
    }
  }
};

void join_counters(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "all/50%/20%" : "all/all/10%");
  state.SetItemsProcessed(state.iterations() * kEntities / 10);
  state.counters["ns_per_match"] = benchmark::Counter(
      double(kEntities / 10), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SparseJoinQuery(benchmark::State& state) {
  JoinWorld j(int(state.range(0)));
  auto sys = make_system([](Query<const Position&, const Velocity&, const Health&> q) {
    float sum = 0;
    for (auto [p, v, h] : q) sum += p.x * v.x + float(h.hp);
    benchmark::DoNotOptimize(sum);
  });
  for (auto _ : state) sys->run(j.w);
  join_counters(state);
}
BENCHMARK(BM_SparseJoinQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The hand-written form of the query above: walk the smallest pool, look each entity up in the other two.
void BM_SparseJoinBaseline(benchmark::State& state) {
  JoinWorld j(int(state.range(0)));
  for (auto _ : state) {
    Pool<Position>& ps = *j.w.pool<Position>();
    Pool<Velocity>& vs = *j.w.pool<Velocity>();
    Pool<Health>& hs = *j.w.pool<Health>();
    const Entity* ents = hs.entities();
    float sum = 0;
    for (std::uint32_t d = 0; d < hs.size(); ++d) {
      const Entity e = ents[d];
      const std::uint32_t pd = ps.find(e.index());
      if (pd == PoolBase::npos || ps.entities()[pd] != e) continue;
      const std::uint32_t vd = vs.find(e.index());
      if (vd == PoolBase::npos || vs.entities()[vd] != e) continue;
      sum += ps.at(pd).x * vs.at(vd).x + float(hs.at(d).hp);
    }
    benchmark::DoNotOptimize(sum);
  }
  join_counters(state);
}
BENCHMARK(BM_SparseJoinBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
  state.counters["ns_per_command"] =
      benchmark::Counter(double(2 * n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommandApply)->Unit(benchmark::kMillisecond);

}  // namespace
