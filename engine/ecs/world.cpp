/*
 * Carries the non-template half of the ECS world: entity lifetime, type-erased component access,
 * observer dispatch and tick upkeep. Each live entity points at an interned component list that
 * must match what its pools hold, so code that adds or erases a value also moves that pointer.
 * Lifecycle events go through fire, which calls the pool's hook and then hands observers to
 * trigger_dynamic. Since hooks and observers can change the world at will, the code around those
 * calls copies lists and looks slots up again. Removed observer systems wait in a graveyard until
 * a flush finds no trigger in progress.
 */
#include "ecs/world.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "ecs/commands.hpp"
#include "ecs/hierarchy.hpp"
#include "ecs/observer.hpp"
#include "ecs/system.hpp"
#include "log/log.hpp"

namespace tw::ecs {

namespace detail {
void throw_missing_entity(const char* op, Entity e) {
  throw std::out_of_range(fmt::format("{}: entity {} does not exist", op, e));
}
void throw_missing_resource(std::string_view op, std::string_view type) {
  throw std::runtime_error(fmt::format("{}: resource {} does not exist", op, type));
}
void throw_system_error(const SystemMeta& meta, std::string_view what, std::string_view type) {
  throw std::runtime_error(fmt::format("system {}: {} {}", meta.display_name(), what, type));
}
// The core's own log target, so the log filter's level for "ecs" applies to it.
void warn(std::string_view msg) { tw::log::target("ecs")->warn("{}", msg); }
void warn_missing_entity(const char* op, Entity e) { warn(fmt::format("{}: entity {} does not exist", op, e)); }
std::string symbol_name(const void* fn);
// Falls back to the address when no symbol is found, so a system still gets a distinguishable
// name.
std::string function_pointer_name(const void* fn) {
  std::string n = symbol_name(fn);
  return n.empty() ? fmt::format("system@{}", fn) : n;
}

// Owns the interned lists, keyed by their id sequence. Hash and key equality both depend on order,
// so {1,2} and {2,1} are two lists, which is what lets a list record insertion order.
struct CompLists::Table {
  struct Hash {
    std::size_t operator()(const std::vector<TypeId>& ids) const noexcept {
      std::size_t h = ids.size();
      for (TypeId t : ids) h = h * 0x9E3779B97F4A7C15ull + t;
      return h;
    }
  };
  std::unordered_map<std::vector<TypeId>, std::unique_ptr<CompList>, Hash> lists;
};

// The empty list is interned like the others, so removing an entity's last component leads back to
// the very pointer empty() returns.
CompLists::CompLists() : table_(std::make_unique<Table>()) { empty_ = intern({}); }
CompLists::~CompLists() = default;

const CompList* CompLists::intern(std::vector<TypeId> ids) {
  // The key is a copy of ids, which leaves ids free to be moved into the new list below. Each list
  // sits behind a unique_ptr, so its address survives rehashing while entities and cached edges
  // point at it.
  auto [it, fresh] = table_->lists.try_emplace(ids);
  if (fresh) {
    it->second = std::make_unique<CompList>();
    it->second->ids_ = std::move(ids);
  }
  return it->second.get();
}

namespace {
using Edges = std::vector<std::pair<TypeId, const CompList*>>;
// Binary search, valid because add_edge keeps the vector sorted by id. Null means the transition
// has not been taken yet.
const CompList* edge(const Edges& edges, TypeId t) {
  auto it = std::lower_bound(edges.begin(), edges.end(), t, [](const auto& e, TypeId id) { return e.first < id; });
  return it != edges.end() && it->first == t ? it->second : nullptr;
}
// Callers add an edge only after edge() found none, so an id appears at most once.
void add_edge(Edges& edges, TypeId t, const CompList* to) {
  auto it = std::lower_bound(edges.begin(), edges.end(), t, [](const auto& e, TypeId id) { return e.first < id; });
  edges.insert(it, {t, to});
}
}  // namespace

// Three stages: cached edge, then a newly built id vector, then intern, which may find a list
// reached by another route. When l already holds t the edge leads back to l, so ids never repeat
// within a list.
const CompList* CompLists::with_slow(const CompList* l, TypeId t) {
  if (const CompList* to = edge(l->with_, t)) {
    l->last_with_ = {t, to};
    return to;
  }
  const CompList* to = l;
  if (!l->contains(t)) {
    std::vector<TypeId> ids = l->ids_;
    ids.push_back(t);
    to = intern(std::move(ids));
  }
  add_edge(l->with_, t, to);
  l->last_with_ = {t, to};
  return to;
}

// Order makes the round trip visible: {1,2,3} without 2 gives {1,3}, and adding 2 again gives
// {1,3,2}, a different list from the first.
const CompList* CompLists::without_slow(const CompList* l, TypeId t) {
  if (const CompList* to = edge(l->without_, t)) {
    l->last_without_ = {t, to};
    return to;
  }
  const CompList* to = l;
  if (l->contains(t)) {
    std::vector<TypeId> ids = l->ids_;
    ids.erase(std::find(ids.begin(), ids.end(), t));
    to = intern(std::move(ids));
  }
  add_edge(l->without_, t, to);
  l->last_without_ = {t, to};
  return to;
}
}  // namespace detail

namespace {
// Ids are assigned at run time, so they cannot be switch labels; lifecycle_kind compares them one
// by one.
const TypeId kAdd = type_id<Add>();
const TypeId kInsert = type_id<Insert>();
const TypeId kReplace = type_id<Replace>();
const TypeId kRemove = type_id<Remove>();

// Index into PoolBase::event_observers, or -1 for an event that is not a lifecycle event.
int lifecycle_kind(TypeId event) {
  if (event == kAdd) return PoolBase::kOnAdd;
  if (event == kInsert) return PoolBase::kOnInsert;
  if (event == kReplace) return PoolBase::kOnReplace;
  if (event == kRemove) return PoolBase::kOnRemove;
  return -1;
}

// observer_count covers every observer tied to the pool, event_observers only the four lifecycle
// events. An Add observer raises both, one for a custom event only the first. Decrements stop at
// zero instead of wrapping.
void count_observer(PoolBase& pool, TypeId event, int delta) {
  const int kind = lifecycle_kind(event);
  if (delta < 0) {
    if (pool.observer_count) --pool.observer_count;
    if (kind >= 0 && pool.event_observers[kind]) --pool.event_observers[kind];
    return;
  }
  ++pool.observer_count;
  if (kind >= 0) ++pool.event_observers[kind];
}
}  // namespace

struct ObserverEntry {
  TypeId event = kInvalidTypeId;
  TypeId component = kInvalidTypeId;
  // Not owned; null when the observer names no component. Unregistering uses it to take the
  // observer back out of the pool's counts.
  PoolBase* pool = nullptr;
  Entity watched = Entity::PLACEHOLDER;
  bool has_watch = false;
  std::unique_ptr<SystemBase> system;
};

// An observer is stored in by_self and listed in exactly one of global or by_entity, depending on
// whether it watches an entity.
struct ObserverRegistry {
  std::unordered_map<std::uint64_t, ObserverEntry> by_self;
  std::unordered_map<std::uint64_t, std::vector<Entity>> global;     // (event, component) -> observers
  std::unordered_map<std::uint64_t, std::vector<Entity>> by_entity;  // watched entity -> observers
  std::vector<std::unique_ptr<SystemBase>> graveyard;                // removed while possibly running
  // Number of trigger_dynamic calls on the stack. The graveyard may be emptied only at zero, since
  // a system in it may still be executing.
  int depth = 0;

  // Event in the high half, component in the low half: key(2, 5) is 0x0000000200000005. Observers
  // without a component use kInvalidTypeId as the low half.
  static std::uint64_t key(TypeId event, TypeId component) {
    return (std::uint64_t(event) << 32) | std::uint64_t(component);
  }
  // An unknown entity is ignored, so a repeated call does no harm.
  void unregister(Entity self) {
    auto it = by_self.find(self.to_bits());
    if (it == by_self.end()) return;
    ObserverEntry& o = it->second;
    auto drop = [&](std::vector<Entity>& v) { v.erase(std::remove(v.begin(), v.end(), self), v.end()); };
    if (o.has_watch) {
      auto w = by_entity.find(o.watched.to_bits());
      if (w != by_entity.end()) {
        drop(w->second);
        if (w->second.empty()) by_entity.erase(w);
      }
    } else {
      auto g = global.find(key(o.event, o.component));
      if (g != global.end()) drop(g->second);
    }
    if (o.pool) count_observer(*o.pool, o.event, -1);
    // The system moves out before the entry is erased; an observer that removes itself would
    // otherwise destroy the code it is running.
    graveyard.push_back(std::move(o.system));
    by_self.erase(it);
  }
};

void ObserverMarker::on_remove(World& w, Entity e) {
  // Reached through the pool hook; the registry is private to world.cpp.
  w.register_observer_dynamic(e, kInvalidTypeId, kInvalidTypeId, nullptr, Entity::PLACEHOLDER, nullptr);
}

World::World() : observers_(std::make_unique<ObserverRegistry>()) {}

World::~World() {
  // Drop queued commands before the storage they refer to.
  queue_ = CommandQueue{};
}

void World::flush_pending() {
  // Reserved entities come alive before the queue is applied, because queued commands may target
  // them.
  if (!entities_.pending().empty()) {
    for (Entity e : entities_.pending()) {
      entities_.make_alive(e);
      hold_components_of(e);
    }
    entities_.clear_pending();
  }
  if (!queue_.empty()) queue_.apply(*this);
  if (observers_->depth == 0 && !observers_->graveyard.empty()) observers_->graveyard.clear();
  // Keeps the inline check in flush() true while systems still wait, so a later flush outside all
  // triggers clears them.
  graveyard_pending_ = !observers_->graveyard.empty();
}

EntityWorldMut World::spawn_empty() {
  flush();
  Entity e = entities_.allocate();
  hold_components_of(e);
  return EntityWorldMut(this, e);
}

EntityWorldMut World::entity_mut(Entity e) {
  flush();
  require_alive("entity_mut", e);
  return EntityWorldMut(this, e);
}

// Flushing first means a reserved entity already counts as alive here.
std::optional<EntityWorldMut> World::get_entity_mut(Entity e) {
  flush();
  if (!contains(e)) return std::nullopt;
  return EntityWorldMut(this, e);
}

// The span views an interned list, so it stays readable until the World dies, but it does not
// follow later changes to e.
std::span<const TypeId> World::components_of(Entity e) const {
  if (!contains(e)) return {};
  const detail::CompList& l = *entity_components_[e.index()];
  return {l.begin(), l.size()};
}

bool World::swap_dense_slots(Entity a, Entity b) {
  if (!contains(a) || !contains(b)) return false;
  const detail::CompList& la = *entity_components_[a.index()];
  const detail::CompList& lb = *entity_components_[b.index()];
  // Different pointers can still mean the same set in another order, such as {1,2} and {2,1}.
  // Equal sizes plus one-way containment prove it, because lists hold no duplicates.
  if (&la != &lb) {
    if (la.size() != lb.size()) return false;
    for (TypeId t : la)
      if (!lb.contains(t)) return false;
  }
  if (a == b) return true;
  for (TypeId t : la) {
    PoolBase* p = pools_[t].get();
    p->swap_dense(p->find(a.index()), p->find(b.index()));
  }
  return true;
}

std::vector<std::string_view> World::resource_type_names() const {
  std::vector<std::string_view> out;
  // Slots are indexed by type id, so gaps are normal; a resource currently lent out by
  // resource_scope is skipped too.
  for (const ResourceSlot& s : resources_)
    if (s.box) out.push_back(s.box->type_name());
  return out;
}

// Runs once the values are placed, with all Add events before the first Insert. For a new A and a
// replaced B the order is Add A, Insert A, Insert B. contains is asked each time because an
// earlier hook or observer may have removed the value.
void World::after_insert(Entity e, const Placed* placed, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    PoolBase& p = *placed[i].pool;
    if (placed[i].fresh && p.adds_run() && p.contains(e)) fire(kAdd, p, e);
  }
  for (std::size_t i = 0; i < n; ++i) {
    PoolBase& p = *placed[i].pool;
    if (p.inserts_run() && p.contains(e)) fire(kInsert, p, e);
  }
}

void World::remove_by_id(Entity e, TypeId id) {
  PoolBase* p = pool_by_id(id);
  if (!p) return;
  std::uint32_t d = p->find(e.index());
  // find goes by index alone, so the entity stored in the slot is compared as well; a handle that
  // is not the holder removes nothing.
  if (d == PoolBase::npos || p->entities()[d] != e) return;
  if (p->replaces_run() || p->removes_run()) {  // they may move or remove the value themselves
    if (p->replaces_run()) fire(kReplace, *p, e);
    if (p->removes_run()) {
      if (!p->contains(e)) return;
      fire(kRemove, *p, e);
    }
    if (!p->contains(e)) return;
    // The hooks and observers may have shifted the pool's dense order, so the earlier slot number
    // cannot be reused.
    d = p->find(e.index());
  }
  p->erase(d);
  p->note_removed(e);
  note_removed(e, id);
}

bool World::has_by_id(Entity e, TypeId component) const noexcept {
  const PoolBase* p = pool_by_id(component);
  return p && p->contains(e);
}

const void* World::get_by_id(Entity e, TypeId component) const noexcept {
  PoolBase* p = const_cast<World*>(this)->pool_by_id(component);
  if (!p || !p->contains(e)) return nullptr;
  return p->get_ptr(p->find(e.index()));
}

// Marks the value changed on access, whether or not the caller writes; get_by_id reads without
// marking.
void* World::get_mut_by_id(Entity e, TypeId component) noexcept {
  PoolBase* p = pool_by_id(component);
  if (!p || !p->contains(e)) return nullptr;
  std::uint32_t d = p->find(e.index());
  p->mark_changed(d, change_tick_);
  return p->get_ptr(d);
}

std::optional<ResourceTicks> World::component_ticks_by_id(Entity e, TypeId component) const noexcept {
  const PoolBase* p = pool_by_id(component);
  if (!p || !p->contains(e)) return std::nullopt;
  std::uint32_t d = p->find(e.index());
  return ResourceTicks{p->tick_at(p->added_ticks()[d]), p->tick_at(p->changed_ticks()[d])};
}

bool World::despawn(Entity e) {
  flush();
  // A hook or observer that despawns e again during its own despawn gets false here instead of
  // recursing.
  if (!contains(e) || despawning(e)) return false;
  static const TypeId children_id = type_id<Children>();
  // Lists are immutable, so this one stays valid whatever the observers below do to the entity.
  const detail::CompList& comps = *entity_components_[e.index()];
  // When nothing can run for it (no Children to follow, no replace or remove hooks or observers, nobody watching
  // the entity), the values leave their pools at once.
  bool quiet = observers_->by_entity.empty() || !observers_->by_entity.count(e.to_bits());
  for (TypeId id : comps) {
    const PoolBase* p = pools_[id].get();
    quiet = quiet && id != children_id && !p->replaces_run() && !p->removes_run();
  }
  if (quiet) {
    for (TypeId id : comps) {
      PoolBase* p = pools_[id].get();
      p->erase(p->find(e.index()));
      p->note_removed(e);
    }
    // hold_components_of leaves an existing entry untouched, so the list must be reset here or a
    // later entity at this index would inherit it.
    entity_components_[e.index()] = comp_lists_.empty();
    entities_.free(e);
    return true;
  }
  despawning_.push_back(e);
  // Copied now because the Children value is gone by the time the children are despawned.
  std::vector<Entity> kids;
  if (comps.contains(children_id))
    if (const Children* ch = get<Children>(e)) kids = ch->list();

  bool observed = false;
  for (TypeId id : comps) {
    const PoolBase* p = pools_[id].get();
    if (p->replaces_run() || p->removes_run()) observed = true;
  }
  // Every Replace event precedes the first Remove event, and values stay in their pools through
  // both passes. The contains checks cover components that an earlier callback took away.
  if (observed) {
    for (TypeId id : comps) {
      PoolBase* p = pools_[id].get();
      if (p->replaces_run() && p->contains(e)) fire(kReplace, *p, e);
    }
    for (TypeId id : comps) {
      PoolBase* p = pools_[id].get();
      if (p->removes_run() && p->contains(e)) fire(kRemove, *p, e);
    }
  }
  // Observers watching this entity go with it.
  if (!observers_->by_entity.empty()) {
    auto w = observers_->by_entity.find(e.to_bits());
    if (w != observers_->by_entity.end()) {
      // Copied because despawning a watcher unregisters it, which edits or erases this very
      // vector.
      std::vector<Entity> watchers = w->second;
      for (Entity o : watchers) despawn(o);
    }
  }
  // Reads the entity's current list rather than comps, so components added or removed by callbacks
  // are accounted for.
  for (TypeId id : *entity_components_[e.index()]) {
    PoolBase* p = pools_[id].get();
    std::uint32_t d = p->find(e.index());
    if (d != PoolBase::npos) {
      p->erase(d);
      p->note_removed(e);
    }
  }
  entity_components_[e.index()] = comp_lists_.empty();
  entities_.free(e);
  despawning_.erase(std::find(despawning_.begin(), despawning_.end(), e));
  // Children go after the parent is freed; a callback may already have despawned some, hence the
  // check.
  for (Entity k : kids)
    if (contains(k)) despawn(k);
  return true;
}

void World::fire(TypeId event, PoolBase& pool, Entity e) {
  ComponentHook hook = nullptr;
  const int kind = lifecycle_kind(event);
  if (kind == PoolBase::kOnAdd)
    hook = pool.hooks.on_add;
  else if (kind == PoolBase::kOnInsert)
    hook = pool.hooks.on_insert;
  else if (kind == PoolBase::kOnReplace)
    hook = pool.hooks.on_replace;
  else if (kind == PoolBase::kOnRemove)
    hook = pool.hooks.on_remove;
  if (hook) hook(*this, e);
  // Skips the whole dispatch, including its flush, when nobody observes. A lifecycle event checks
  // its own counter, any other event the pool's total.
  if (kind < 0 ? !pool.observer_count : !pool.event_observers[kind]) return;
  TriggerContext ctx;
  ctx.event = event;
  ctx.target = e;
  ctx.original = e;
  ctx.component = pool.id();
  ctx.has_target = true;
  trigger_dynamic(ctx);
}

void World::run_observer_list(const std::vector<Entity>& list, TriggerContext& ctx, Entity target_filter,
                              bool entity_list) {
  (void)target_filter;
  std::vector<Entity> ids = list;  // observers may add or remove observers
  for (Entity id : ids) {
    auto it = observers_->by_self.find(id.to_bits());
    // Looked up afresh for each id: an observer removed by an earlier one in this run is skipped.
    if (it == observers_->by_self.end() || !it->second.system) continue;
    ObserverEntry& o = it->second;
    // Global lists are already keyed by event and component. An entity's list mixes all its
    // watchers, so it is filtered here; a watcher without a component accepts any.
    if (entity_list) {
      if (o.event != ctx.event) continue;
      if (o.component != kInvalidTypeId && o.component != ctx.component) continue;
    }
    SystemBase* sys = o.system.get();
    sys->run(*this, &ctx);
  }
}

// At each target the order is: observers of the event alone, watchers of the target, then
// observers of the event with this component. With propagate set, the walk repeats on the parent
// until there is no live one, while ctx.original keeps the first target.
void World::trigger_dynamic(TriggerContext& ctx) {
  // Comes before depth is raised, so an outermost trigger can still clear the graveyard.
  flush();
  ++observers_->depth;
  struct Depth {
    ObserverRegistry* r;
    ~Depth() { --r->depth; }
  } depth_guard{observers_.get()};
  // The bound ends the walk even if parent links form a cycle.
  for (std::size_t hops = 0; hops < 100000; ++hops) {
    auto g = observers_->global.find(ObserverRegistry::key(ctx.event, kInvalidTypeId));
    if (g != observers_->global.end() && !g->second.empty()) run_observer_list(g->second, ctx, ctx.target, false);
    if (!ctx.has_target) return;
    auto w = observers_->by_entity.find(ctx.target.to_bits());
    if (w != observers_->by_entity.end()) run_observer_list(w->second, ctx, ctx.target, true);
    if (ctx.component != kInvalidTypeId) {
      auto c = observers_->global.find(ObserverRegistry::key(ctx.event, ctx.component));
      if (c != observers_->global.end() && !c->second.empty()) run_observer_list(c->second, ctx, ctx.target, false);
    }
    // Read after the observers ran, so clearing the flag in the shared context stops the walk at
    // this target.
    if (!ctx.propagate) return;
    const ChildOf* up = get<ChildOf>(ctx.target);
    if (!up || !contains(up->parent)) return;
    ctx.target = up->parent;
  }
}

void World::register_observer_dynamic(Entity self, TypeId event, TypeId component, PoolBase* pool, Entity watched,
                                      std::unique_ptr<SystemBase> system) {
  if (!system) {  // removal, from ObserverMarker's hook
    observers_->unregister(self);
    graveyard_pending_ = !observers_->graveyard.empty();
    return;
  }
  ObserverEntry o;
  o.event = event;
  o.component = component;
  o.pool = pool;
  o.watched = watched;
  o.has_watch = watched != Entity::PLACEHOLDER;
  o.system = std::move(system);
  if (pool) count_observer(*pool, event, +1);
  if (o.has_watch)
    observers_->by_entity[watched.to_bits()].push_back(self);
  else
    observers_->global[ObserverRegistry::key(event, component)].push_back(self);
  observers_->by_self.emplace(self.to_bits(), std::move(o));
}

void World::update_messages() {
  // Each updater looks up its own Messages resource and does nothing if that has been removed.
  for (auto& [id, fn] : message_updaters_) fn(*this);
}

void World::clear_trackers() {
  for (auto& p : pools_)
    if (p) p->removed.update();
  last_change_tick_ = change_tick_;
}

void World::advance_change_tick(Tick n) noexcept {
  change_tick_ += n;
  // One check is enough for any n, since rebasing derives the base from the clock's new value.
  if (change_tick_ - tick_base_ >= kTickSpan) rebase_ticks();
}

// With base 0 and the clock at 3221225472 (kTickSpan), the base becomes 1073741824, leaving
// kTickHistory ticks behind the clock. Every pool must move together with tick_base_, as stored
// ticks are offsets from it; pools created later start from the current base.
void World::rebase_ticks() noexcept {
  tick_base_ = change_tick_ - kTickHistory;
  for (auto& p : pools_)
    if (p) p->rebase_ticks(tick_base_);
}

// Records into the world's own queue, so the work takes effect at the next flush().
Commands World::commands() { return Commands(this, &queue_); }

}  // namespace tw::ecs
