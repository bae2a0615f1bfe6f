// Core ECS costs: iteration, spawn/despawn, Changed queries, command application, and the engine's loops beside a
// plain dense sparse-set store doing the same work (see "The reference store" below).
//
// Sections: the reference store; iteration; spawn, despawn and memory; component insert and remove; sparse joins;
// Changed queries; commands.
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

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

// ---- The reference store
// What a dense sparse-set ECS keeps and does, without change ticks, hooks or observers: an id is a 20-bit index and
// a 12-bit version in 32 bits, recycled through a free list; each component type has a paged sparse array of dense
// positions, a packed array of ids and a packed array of values; removal swaps the last value into the hole;
// destroying an entity asks every store to drop it. The cases named ...Reference run it beside the engine.
namespace reference {
using Id = std::uint32_t;
constexpr Id kIndexMask = (Id(1) << 20) - 1;
constexpr Id kNull = ~Id(0);
inline std::uint32_t index_of(Id id) { return id & kIndexMask; }

class StoreBase {
 public:
  virtual ~StoreBase() = default;
  bool contains(Id id) const {
    const std::uint32_t i = index_of(id), page = i >> kPageBits;
    if (page >= sparse_.size() || !sparse_[page]) return false;
    const std::uint32_t d = sparse_[page][i & (kPageSize - 1)];
    return d != kNull && packed_[d] == id;
  }
  // Drops id's value when it has one.
  void remove(Id id) {
    if (!contains(id)) return;
    const std::uint32_t d = slot(index_of(id));
    const Id last = packed_.back();
    packed_[d] = last;
    slot(index_of(last)) = d;
    slot(index_of(id)) = kNull;
    packed_.pop_back();
    pop_value(d);
  }
  std::size_t size() const { return packed_.size(); }

 protected:
  static constexpr std::uint32_t kPageBits = 12, kPageSize = 1u << kPageBits;
  std::uint32_t& slot(std::uint32_t i) {
    const std::uint32_t page = i >> kPageBits;
    if (page >= sparse_.size()) sparse_.resize(page + 1);
    if (!sparse_[page]) {
      sparse_[page] = std::make_unique<std::uint32_t[]>(kPageSize);
      std::fill_n(sparse_[page].get(), kPageSize, kNull);
    }
    return sparse_[page][i & (kPageSize - 1)];
  }
  void push(Id id) {
    slot(index_of(id)) = std::uint32_t(packed_.size());
    packed_.push_back(id);
  }
  virtual void pop_value(std::uint32_t d) = 0;
  std::vector<std::unique_ptr<std::uint32_t[]>> sparse_;
  std::vector<Id> packed_;
};

template <class T>
class Store final : public StoreBase {
 public:
  void emplace(Id id, T v) {
    push(id);
    values_.push_back(v);
  }
  std::vector<T>& values() { return values_; }

 private:
  void pop_value(std::uint32_t d) override {
    values_[d] = values_.back();
    values_.pop_back();
  }
  std::vector<T> values_;
};

class Registry {
 public:
  Id create() {
    if (!free_.empty()) {
      const std::uint32_t i = free_.back();
      free_.pop_back();
      return ids_[i];
    }
    ids_.push_back(Id(ids_.size()));
    return ids_.back();
  }
  void destroy(Id id) {
    for (StoreBase* s : stores_) s->remove(id);
    const std::uint32_t i = index_of(id);
    ids_[i] = i | ((id & ~kIndexMask) + (kIndexMask + 1));
    free_.push_back(i);
  }
  template <class T>
  Store<T>& store() {
    auto& s = std::get<std::unique_ptr<Store<T>>>(owned_);
    if (!s) {
      s = std::make_unique<Store<T>>();
      stores_.push_back(s.get());
    }
    return *s;
  }

 private:
  std::vector<Id> ids_;
  std::vector<std::uint32_t> free_;
  std::tuple<std::unique_ptr<Store<Position>>, std::unique_ptr<Store<Velocity>>, std::unique_ptr<Store<Health>>> owned_;
  std::vector<StoreBase*> stores_;
};
}  // namespace reference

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

// Built inside each benchmark (not shared), so its memory is local to the thread that measures it.
std::unique_ptr<World> populated_world() {
  auto world = std::make_unique<World>();
  for (int i = 0; i < kEntities; ++i) world->spawn(Position{}, Velocity{float(i % 7), 0, 0});
  return world;
}

// ---- Iteration
// One component over 1,000,000 entities that hold only it: a read that counts (an integer sum, so the loop's own
// cost is not hidden behind a chain of float additions) and a write of every value.
constexpr float kReadLimit = 2.5f;
Position nth_position(int i) { return Position{float(i % 7), 0, 0}; }

// Whether a value counts in the read cases.
inline int counts(const Position& p) { return p.x > kReadLimit; }

// Runs `system` (a read of every Position) over 1,000,000 entities that hold only a Position.
template <class F>
void read_rounds(benchmark::State& state, F&& system) {
  World w;
  for (int i = 0; i < kEntities; ++i) w.spawn(nth_position(i));
  auto sys = make_system(std::forward<F>(system));
  for (auto _ : state) sys->run(w);
  per_entity_counters(state, kEntities);
}

void BM_ReadOneComponent(benchmark::State& state) {
  read_rounds(state, [](Query<const Position&> q) {
    int n = 0;
    for (const Position& p : q) n += counts(p);
    benchmark::DoNotOptimize(n);
  });
}
BENCHMARK(BM_ReadOneComponent)->Unit(benchmark::kMillisecond);

// The same read through Query::for_each, whose walk over an aligned run is a counted loop.
void BM_ReadOneComponentEach(benchmark::State& state) {
  read_rounds(state, [](Query<const Position&> q) {
    int n = 0;
    q.for_each([&](const Position& p) { n += counts(p); });
    benchmark::DoNotOptimize(n);
  });
}
BENCHMARK(BM_ReadOneComponentEach)->Unit(benchmark::kMillisecond);

void BM_ReadOneComponentReference(benchmark::State& state) {
  reference::Registry r;
  reference::Store<Position>& ps = r.store<Position>();
  for (int i = 0; i < kEntities; ++i) ps.emplace(r.create(), nth_position(i));
  for (auto _ : state) {
    int n = 0;
    for (const Position& p : ps.values()) n += counts(p);
    benchmark::DoNotOptimize(n);
  }
  per_entity_counters(state, kEntities);
}
BENCHMARK(BM_ReadOneComponentReference)->Unit(benchmark::kMillisecond);

// The update every write case makes to each value.
inline void step(Position& p) {
  p.x += 0.016f;
  p.y += 0.016f;
  p.z += 0.016f;
}

// Runs `system` (a write of every Position) over 1,000,000 entities that hold only a Position.
template <class F>
void write_rounds(benchmark::State& state, F&& system) {
  World w;
  for (int i = 0; i < kEntities; ++i) w.spawn(nth_position(i));
  auto sys = make_system(std::forward<F>(system));
  for (auto _ : state) {
    sys->run(w);
    benchmark::ClobberMemory();
  }
  per_entity_counters(state, kEntities);
}

// The engine's write also stamps each value's change tick (the reference has none to stamp).
void BM_WriteOneComponent(benchmark::State& state) {
  write_rounds(state, [](Query<Position&> q) {
    for (Position& p : q) step(p);
  });
}
BENCHMARK(BM_WriteOneComponent)->Unit(benchmark::kMillisecond);

void BM_WriteOneComponentEach(benchmark::State& state) {
  write_rounds(state, [](Query<Position&> q) { q.for_each([](Position& p) { step(p); }); });
}
BENCHMARK(BM_WriteOneComponentEach)->Unit(benchmark::kMillisecond);

void BM_WriteOneComponentReference(benchmark::State& state) {
  reference::Registry r;
  reference::Store<Position>& ps = r.store<Position>();
  for (int i = 0; i < kEntities; ++i) ps.emplace(r.create(), nth_position(i));
  for (auto _ : state) {
    for (Position& p : ps.values()) step(p);
    benchmark::ClobberMemory();
  }
  per_entity_counters(state, kEntities);
}
BENCHMARK(BM_WriteOneComponentReference)->Unit(benchmark::kMillisecond);

// The reference's write with a change tick stamped per value beside it, as the engine keeps them: the floor of the
// engine's write with its change detection.
void BM_WriteOneComponentTickedReference(benchmark::State& state) {
  reference::Registry r;
  reference::Store<Position>& ps = r.store<Position>();
  for (int i = 0; i < kEntities; ++i) ps.emplace(r.create(), nth_position(i));
  std::vector<StoredTick> changed(ps.size(), 0);
  StoredTick now = 0;
  for (auto _ : state) {
    ++now;
    std::vector<Position>& values = ps.values();
    for (std::size_t d = 0; d < values.size(); ++d) {
      changed[d] = now;
      step(values[d]);
    }
    benchmark::ClobberMemory();
  }
  per_entity_counters(state, kEntities);
}
BENCHMARK(BM_WriteOneComponentTickedReference)->Unit(benchmark::kMillisecond);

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
  std::vector<StoredTick> t(kEntities);
  StoredTick now = 0;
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

// ---- Spawn, despawn and memory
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

// Destroy 1,000,000 entities with two components, in spawn order; refilling between rounds is not timed. Nobody
// observes the components.
template <class Fill, class Empty>
void destroy_rounds(benchmark::State& state, Fill&& fill, Empty&& empty) {
  fill();
  for (auto _ : state) {
    empty();
    state.PauseTiming();
    fill();
    state.ResumeTiming();
  }
  per_entity_counters(state, kEntities);
}

void BM_Destroy(benchmark::State& state) {
  World w;
  std::vector<Entity> es;
  es.reserve(kEntities);
  destroy_rounds(
      state,
      [&] {
        w.clear_trackers();
        w.clear_trackers();
        es.clear();
        for (int i = 0; i < kEntities; ++i) es.push_back(w.spawn(Position{}, Velocity{}).id());
      },
      [&] {
        for (Entity e : es) w.despawn(e);
      });
}
BENCHMARK(BM_Destroy)->Unit(benchmark::kMillisecond);

void BM_DestroyReference(benchmark::State& state) {
  reference::Registry r;
  std::vector<reference::Id> es;
  es.reserve(kEntities);
  destroy_rounds(
      state,
      [&] {
        es.clear();
        for (int i = 0; i < kEntities; ++i) {
          const reference::Id e = r.create();
          r.store<Position>().emplace(e, Position{});
          r.store<Velocity>().emplace(e, Velocity{});
          es.push_back(e);
        }
      },
      [&] {
        for (reference::Id e : es) r.destroy(e);
      });
}
BENCHMARK(BM_DestroyReference)->Unit(benchmark::kMillisecond);

// Fills a fresh world per iteration; building and tearing it down are outside the timing, its first-touch page
// faults are part of what is measured. Reports the resident memory the filled world holds per entity.
template <class W = World, class F>
void spawn_into_fresh_worlds(benchmark::State& state, F&& fill) {
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = resident_bytes();
    auto w = std::make_unique<W>();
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

// The same into a fresh reference store; its bytes_per_entity is the reference for the engine's above.
void BM_SpawnFreshReference(benchmark::State& state) {
  spawn_into_fresh_worlds<reference::Registry>(state, [](reference::Registry& r) {
    reference::Store<Position>& ps = r.store<Position>();
    reference::Store<Velocity>& vs = r.store<Velocity>();
    for (int i = 0; i < kEntities; ++i) {
      const reference::Id e = r.create();
      ps.emplace(e, Position{});
      vs.emplace(e, Velocity{float(i), 0, 0});
    }
  });
}
BENCHMARK(BM_SpawnFreshReference)->Unit(benchmark::kMillisecond);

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
    auto ticks = std::make_unique<std::vector<StoredTick>>();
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

// ---- Component insert and remove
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

// Adding a third component to 100,000 entities that hold two and removing it again, both timed.
constexpr int kAddRemoveEntities = 100'000;

void BM_AddRemoveComponent(benchmark::State& state) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < kAddRemoveEntities; ++i) es.push_back(w.spawn(Position{}, Velocity{}).id());
  for (auto _ : state) {
    for (int i = 0; i < kAddRemoveEntities; ++i) w.insert(es[std::size_t(i)], Health{i});
    for (Entity e : es) w.remove<Health>(e);
  }
  per_entity_counters(state, kAddRemoveEntities);
}
BENCHMARK(BM_AddRemoveComponent)->Unit(benchmark::kMicrosecond);

void BM_AddRemoveComponentReference(benchmark::State& state) {
  reference::Registry r;
  std::vector<reference::Id> es;
  for (int i = 0; i < kAddRemoveEntities; ++i) {
    es.push_back(r.create());
    r.store<Position>().emplace(es.back(), Position{});
    r.store<Velocity>().emplace(es.back(), Velocity{});
  }
  reference::Store<Health>& hs = r.store<Health>();
  for (auto _ : state) {
    for (int i = 0; i < kAddRemoveEntities; ++i) hs.emplace(es[std::size_t(i)], Health{i});
    for (reference::Id e : es) hs.remove(e);
  }
  per_entity_counters(state, kAddRemoveEntities);
}
BENCHMARK(BM_AddRemoveComponentReference)->Unit(benchmark::kMicrosecond);

// ---- Sparse joins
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

// ---- Changed queries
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

// ---- Commands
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
