#pragma once
// Waking for the belt network's building systems (sources, sinks, mergers, splitters): a building whose last
// visit moved nothing does the same again until something it reads changes, so a system visits only the
// buildings that may act: those its own last run woke, those whose own records changed since, and the readers
// of segments whose items, curves or path changed since. Woken buildings are visited in the order a full walk
// would visit them, so shared counters (item ids) and shared segments come out as in a full walk.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "ecs/query.hpp"
#include "ecs/query_slots.hpp"
#include "ecs/query_walk.hpp"

namespace tarn {

// Present on the authoritative copy: the building systems visit only woken buildings. Without it every
// building is visited every frame. Run-time only.
struct BuildingWaking {};

// One system's waking state. `next`: the buildings its own last run woke (those that moved an item and the
// readers of the segments it changed: a system does not see its own changes in the change ticks). Unprimed, or
// with the network changed since, the system visits every building.
struct WakeList {
  bool primed = false;
  bool recording = false;  // this run notes what it wakes
  std::uint64_t revision = 0;
  std::vector<tw::ecs::Entity> next;
  // Where each building's records were last found, a row per position in the walked pool (visit_buildings).
  std::vector<std::uint32_t> slots;
};

// Segments whose T changed since the system last ran, found by a scan of T's change ticks.
template <class T>
using ChangedSegments = tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<SegmentTraffic>, tw::ecs::Changed<T>>;

// The segments whose items, curves or path changed this frame: found by a scan of their change ticks at the
// start of the network's frame, then added to by each building system as it changes one. Run-time only.
struct SegmentChangeFeed {
  std::vector<tw::ecs::Entity> changed;
  std::size_t segments = 0;  // in the network
  // So many segments changed that looking up the readers of each costs more than a full walk.
  bool busy() const { return changed.size() > segments / 4; }
  // Appends the readers (`readers(segment, f)` calls f for each) of every changed segment to `out`.
  template <class Readers>
  void readers_of_changed(Readers&& readers, std::vector<tw::ecs::Entity>& out) const {
    auto add = [&](tw::ecs::Entity r) { out.push_back(r); };
    for (tw::ecs::Entity s : changed) readers(s, add);
  }
};

// Whether this run visits every building; readies `wake` for the run either way. Busy (most segments changed):
// the run notes nothing and the next one visits every building too, which costs less than the noting.
inline bool visit_all(WakeList& wake, bool waking, std::uint64_t revision, bool forced, bool busy) {
  const bool all = !waking || !wake.primed || wake.revision != revision || forced || busy;
  wake.primed = waking && !busy;
  wake.recording = waking && !busy;
  wake.revision = revision;
  if (all) wake.next.clear();
  return all;
}

// Calls f(entity, tick) for each entity of T's pool whose value changed in (last, now] (tw::ecs::for_each_changed).
template <class T, class F>
void for_each_changed(const tw::ecs::World& world, tw::ecs::Tick last, tw::ecs::Tick now, F&& f) {
  if (const tw::ecs::PoolBase* pool = world.pool<T>()) tw::ecs::for_each_changed(*pool, last, now, f);
}

// Whether no value of T's pool was added or marked changed since the query last ran: its Changed<T> scan
// finds nothing and can be passed over whole.
template <class T, class Query>
bool quiet_since_last_run(const Query& query) {
  const tw::ecs::PoolBase* pool = query.world().template pool<T>();
  return !pool || pool->newest_write() <= query.last_run();
}

// The entities whose T changed since the scan last ran, appended to `out` by a pass over T's ticks.
template <class T>
void append_found(const tw::ecs::Query<tw::ecs::Entity, tw::ecs::Changed<T>>& scan, std::vector<tw::ecs::Entity>& out) {
  for_each_changed<T>(scan.world(), scan.last_run(), scan.this_run(),
                      [&](tw::ecs::Entity e, tw::ecs::Tick) { out.push_back(e); });
}

// Runs `step(item, entity, changed, slots)` over every match of `buildings` (all) or over `woken` (any order,
// repeats allowed) in the order of the full walk. `step` returns whether the building moved an item and calls
// `changed(segment)` for each segment it changed; `readers(segment, f)` calls f for each building of this
// system that reads the segment. `slots` are `Extra` remembered positions for the step's own look-ups
// (tw::ecs::SlotLookup), kept per building with those of the building's own terms. The buildings to visit next
// run are left in `wake.next`.
template <std::size_t Extra = 0, class Query, class Readers, class Step>
void visit_buildings(const Query& buildings, bool all, std::vector<tw::ecs::Entity> woken, WakeList& wake,
                     SegmentChangeFeed& feed, Readers&& readers, Step&& step) {
  using tw::ecs::Entity;
  using tw::ecs::PoolBase;
  std::vector<Entity>& next = wake.next;
  const PoolBase* pool = tw::ecs::walk_pool(buildings);
  if (!pool) return;
  tw::ecs::SlotLookup look(buildings);
  constexpr std::size_t kRow = decltype(look)::kTerms + Extra;
  const Entity* entities = pool->entities();
  const std::size_t n = pool->size();
  if (wake.slots.size() < n * kRow) wake.slots.resize(n * kRow, PoolBase::npos);
  // The building at walk position `at`, through the positions its records were last found at.
  auto visit = [&](std::uint32_t at, auto&& changed) {
    std::uint32_t* row = wake.slots.data() + std::size_t{at} * kRow;
    const Entity e = entities[at];
    auto item = look.get(e, row);
    return item && step(*item, e, changed, row + decltype(look)::kTerms);
  };
  if (all && !wake.recording) {
    for (std::uint32_t at = 0; at < n; ++at) visit(at, [](Entity) {});
    return;
  }
  if (all) {
    auto record = [&](Entity segment) {
      feed.changed.push_back(segment);
      readers(segment, [&](Entity r) { next.push_back(r); });
    };
    for (std::uint32_t at = 0; at < n; ++at)
      if (visit(at, record)) next.push_back(entities[at]);
    return;
  }
  auto position = [&](Entity e) {
    const std::uint32_t at = pool->find(e.index());
    return at != PoolBase::npos && entities[at] == e ? at : PoolBase::npos;
  };
  using Entry = std::pair<std::uint32_t, Entity>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ahead;
  for (Entity e : woken)
    if (const std::uint32_t at = position(e); at != PoolBase::npos) ahead.push({at, e});
  std::uint32_t current = 0;
  bool started = false;
  // A reader still ahead of the walk sees the change this run, as it would in a full walk.
  auto changed = [&](Entity segment) {
    feed.changed.push_back(segment);
    readers(segment, [&](Entity r) {
      next.push_back(r);
      if (const std::uint32_t at = position(r); at != PoolBase::npos && at > current) ahead.push({at, r});
    });
  };
  while (!ahead.empty()) {
    const auto [at, e] = ahead.top();
    ahead.pop();
    if (started && at <= current) continue;
    started = true;
    current = at;
    if (visit(at, changed)) next.push_back(e);
  }
}

}  // namespace tarn
