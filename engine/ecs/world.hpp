#pragma once
// The World: entities, component pools, resources, change ticks, observers and the world command queue.
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/command_queue.hpp"
#include "ecs/entity.hpp"
#include "ecs/messages.hpp"
#include "ecs/storage.hpp"
#include "ecs/type_id.hpp"

namespace tw::ecs {

// Lifecycle events observed with On<Add, T>, On<Insert, T>, On<Replace, T>, On<Remove, T>.
// Add: T was not there before. Insert: every insertion, replacement included. Replace: an existing value is
// about to be overwritten or removed (old value still readable). Remove: T is being removed or its entity
// despawned (value still readable).
struct Add {};
struct Insert {};
struct Replace {};
struct Remove {};

// What an observer sees of the trigger that runs it.
struct TriggerContext {
  TypeId event = kInvalidTypeId;
  void* event_ptr = nullptr;
  Entity target = Entity::PLACEHOLDER;    // PLACEHOLDER for global triggers
  Entity original = Entity::PLACEHOLDER;  // first target when the event propagates
  TypeId component = kInvalidTypeId;
  bool propagate = false;
  bool has_target = false;
};

class World;
class EntityWorldMut;
class Commands;
class SystemBase;
struct ObserverRegistry;
template <class... Ts>
class Query;

namespace detail {
template <class T>
struct is_tuple : std::false_type {};
template <class... Ts>
struct is_tuple<std::tuple<Ts...>> : std::true_type {};

template <class T>
concept has_on_add = requires(World& w, Entity e) {
  T::on_add(w, e);
};
template <class T>
concept has_on_insert = requires(World& w, Entity e) {
  T::on_insert(w, e);
};
template <class T>
concept has_on_replace = requires(World& w, Entity e) {
  T::on_replace(w, e);
};
template <class T>
concept has_on_remove = requires(World& w, Entity e) {
  T::on_remove(w, e);
};

// A bundle of distinct plain components (no nested bundles), or one component, as a tuple of its types.
template <class... Ts>
constexpr bool distinct_types() {
  if constexpr (sizeof...(Ts) < 2) {
    return true;
  } else {
    return []<class T, class... Rest>(std::type_identity<T>, std::type_identity<Rest>...) {
      return (!std::is_same_v<T, Rest> && ...) && distinct_types<Rest...>();
    }(std::type_identity<Ts>{}...);
  }
}
template <class B>
struct flat_bundle : std::true_type {
  using types = std::tuple<B>;
};
template <class... Cs>
struct flat_bundle<std::tuple<Cs...>>
    : std::bool_constant<(... && (!is_tuple<Cs>::value && std::is_same_v<Cs, std::remove_cvref_t<Cs>>)) &&
                         distinct_types<Cs...>()> {
  using types = std::tuple<Cs...>;
};

// Tag type naming a spawn bundle, for its cached component list.
template <class... Cs>
struct BundleKey {};

template <class E>
constexpr bool event_propagates() {
  if constexpr (requires { E::auto_propagate; })
    return E::auto_propagate;
  else
    return false;
}

[[noreturn]] void throw_missing_entity(const char* op, Entity e);
[[noreturn]] void throw_missing_resource(std::string_view op, std::string_view type);
void warn(std::string_view msg);

// The component ids of an entity in insertion order. Lists are interned and immutable: entities holding the
// same components share one, so an entity costs one pointer however many components it has, and spawning a
// bundle into many entities computes its list once. Lists live as long as their World.
class CompList {
 public:
  const TypeId* begin() const noexcept { return ids_.data(); }
  const TypeId* end() const noexcept { return ids_.data() + ids_.size(); }
  std::uint32_t size() const noexcept { return std::uint32_t(ids_.size()); }
  bool empty() const noexcept { return ids_.empty(); }
  bool contains(TypeId t) const noexcept {
    for (TypeId x : ids_)
      if (x == t) return true;
    return false;
  }

 private:
  friend class CompLists;
  std::vector<TypeId> ids_;
  // Cached transitions by component id, sorted by id; filled in as they are first taken.
  mutable std::vector<std::pair<TypeId, const CompList*>> with_, without_;
  // The transitions taken last, tried first: entities that gain and lose the same component take the same two.
  mutable std::pair<TypeId, const CompList*> last_with_{kInvalidTypeId, nullptr},
      last_without_{kInvalidTypeId, nullptr};
};

class CompLists {
 public:
  CompLists();
  ~CompLists();
  CompLists(const CompLists&) = delete;
  CompLists& operator=(const CompLists&) = delete;
  const CompList* empty() const noexcept { return empty_; }
  // `l` with `t` appended (`l` itself when it holds t already). Inline: the transition taken last answers most
  // calls.
  const CompList* with(const CompList* l, TypeId t) {
    return l->last_with_.first == t ? l->last_with_.second : with_slow(l, t);
  }
  // `l` without `t` (`l` itself when it does not hold t).
  const CompList* without(const CompList* l, TypeId t) {
    return l->last_without_.first == t ? l->last_without_.second : without_slow(l, t);
  }

 private:
  const CompList* with_slow(const CompList* l, TypeId t);
  const CompList* without_slow(const CompList* l, TypeId t);
  const CompList* intern(std::vector<TypeId> ids);
  struct Table;
  std::unique_ptr<Table> table_;
  const CompList* empty_ = nullptr;
};

struct ResourceBoxBase {
  virtual ~ResourceBoxBase() = default;
  virtual std::string_view type_name() const noexcept = 0;
};
template <class R>
struct ResourceBox final : ResourceBoxBase {
  template <class... A>
  explicit ResourceBox(A&&... a) : value(std::forward<A>(a)...) {}
  std::string_view type_name() const noexcept override { return ecs::type_name<R>(); }
  R value;
};
}  // namespace detail

struct ResourceTicks {
  Tick added = 0;
  Tick changed = 0;
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- entities
  template <class... Cs>
  EntityWorldMut spawn(Cs&&... components);
  // Spawns n entities, the i-th with what make(i) returns (a component or a tuple bundle). The ids are taken
  // in one go and each pool of the bundle grows once; hooks and observers run as for spawn. Ids in order.
  template <class F>
  std::vector<Entity> spawn_batch(std::size_t n, F&& make);
  EntityWorldMut spawn_empty();
  // A fresh id that becomes a live, empty entity at the next flush(); spawning "into" it later is an
  // insert on that entity.
  Entity reserve_entity() { return entities_.reserve(); }
  // Fills a reserved (or live) entity with components; throws std::out_of_range for a dead id.
  template <class... Cs>
  EntityWorldMut spawn_at(Entity reserved, Cs&&... components);
  // Makes reserved entities alive and applies the world's own command queue. Inline: every spawn starts here.
  [[gnu::always_inline]] void flush() {
    if (!entities_.pending().empty() || !queue_.empty() || graveyard_pending_) flush_pending();
  }
  bool contains(Entity e) const noexcept { return entities_.is_alive(e); }
  bool is_reserved(Entity e) const noexcept { return entities_.is_reserved(e); }
  // Despawns e and, recursively, its children. Remove observers see the values. False when e is not alive.
  bool despawn(Entity e);
  EntityWorldMut entity_mut(Entity e);  // throws std::out_of_range when e is not alive
  std::optional<EntityWorldMut> get_entity_mut(Entity e);
  std::uint32_t entity_count() const noexcept { return entities_.alive_count(); }
  const EntityAllocator& entities() const noexcept { return entities_; }
  // Component type ids of e in insertion order.
  std::span<const TypeId> components_of(Entity e) const;
  // Exchanges the dense slots of a and b in every pool, for keeping a chosen range of entities at the front
  // of their pools. Only for two live entities holding the same components (false, and nothing done,
  // otherwise): then any two pools that lined up before still line up, so queries keep their fast walks.
  // Values keep their change ticks; no hook or observer runs.
  bool swap_dense_slots(Entity a, Entity b);

  // ---- components
  template <class T>
  bool has(Entity e) const noexcept;
  template <class T>
  const T* get(Entity e) const noexcept;
  // Mutable access marks the value changed.
  template <class T>
  T* get_mut(Entity e) noexcept;
  // Access without marking changed.
  template <class T>
  T* get_mut_untracked(Entity e) noexcept;
  template <class T>
  std::optional<ResourceTicks> component_ticks(Entity e) const noexcept;
  // Inserts (or replaces) components; std::tuple arguments are flattened as bundles.
  template <class... Cs>
  void insert(Entity e, Cs&&... components);
  template <class T>
  std::optional<T> take(Entity e);
  template <class... Ts>
  void remove(Entity e);
  void remove_by_id(Entity e, TypeId component);
  // Type-erased access for registries (reflection, serialization, replication); nullptr when absent.
  bool has_by_id(Entity e, TypeId component) const noexcept;
  const void* get_by_id(Entity e, TypeId component) const noexcept;
  void* get_mut_by_id(Entity e, TypeId component) noexcept;  // marks changed
  std::optional<ResourceTicks> component_ticks_by_id(Entity e, TypeId component) const noexcept;

  template <class T>
  Pool<T>* pool() noexcept {
    TypeId id = type_id<T>();
    return id < pools_.size() ? static_cast<Pool<T>*>(pools_[id].get()) : nullptr;
  }
  template <class T>
  const Pool<T>* pool() const noexcept {
    TypeId id = type_id<T>();
    return id < pools_.size() ? static_cast<const Pool<T>*>(pools_[id].get()) : nullptr;
  }
  template <class T>
  [[gnu::always_inline]] inline Pool<T>& pool_or_create();
  PoolBase* pool_by_id(TypeId id) noexcept { return id < pools_.size() ? pools_[id].get() : nullptr; }
  const PoolBase* pool_by_id(TypeId id) const noexcept { return id < pools_.size() ? pools_[id].get() : nullptr; }

  // ---- resources
  template <class R>
  R& insert_resource(R value);
  template <class R, class... A>
  R& emplace_resource(A&&... args);
  // Inserts R{} unless present.
  template <class R>
  R& init_resource();
  template <class R>
  std::optional<R> remove_resource();
  template <class R>
  bool contains_resource() const noexcept;
  // Throws std::runtime_error when missing.
  template <class R>
  const R& resource() const;
  template <class R>
  R& resource_mut();  // marks changed
  template <class R>
  const R* get_resource() const noexcept;
  template <class R>
  R* get_resource_mut() noexcept;  // marks changed
  template <class R>
  R* get_resource_untracked(bool* exists = nullptr) noexcept;
  template <class R>
  ResourceTicks* resource_ticks() noexcept;
  // Takes R out of the world, calls f(World&, R&), puts R back (marked changed).
  template <class R, class F>
  decltype(auto) resource_scope(F&& f);
  // Type names of the resources present, in type-id order (inspection tools).
  std::vector<std::string_view> resource_type_names() const;

  // ---- messages
  // Registers Messages<M> (a resource) and its per-frame buffer swap in update_messages().
  template <class M>
  Messages<M>& register_message();
  template <class M>
  void write_message(M m);
  void update_messages();

  // ---- change ticks
  // Pools store ticks in 32 bits from a base (StoredTick): once the clock runs kTickSpan ahead of the base, the
  // base moves up to kTickHistory behind the clock. A change older than that reads as made at the base: a
  // reader that last looked before the base sees it as new, one that looked since sees it as old.
  static constexpr Tick kTickSpan = Tick(3) << 30;
  static constexpr Tick kTickHistory = Tick(1) << 31;
  Tick change_tick() const noexcept { return change_tick_; }
  Tick increment_change_tick() noexcept {
    if (++change_tick_ - tick_base_ >= kTickSpan) [[unlikely]]
      rebase_ticks();
    return change_tick_;
  }
  // The clock moved on by n ticks at once, as n increments would move it.
  void advance_change_tick(Tick n) noexcept;
  Tick tick_base() const noexcept { return tick_base_; }
  Tick last_change_tick() const noexcept { return last_change_tick_; }
  // End of frame: swaps RemovedComponents buffers.
  void clear_trackers();

  // ---- observers and events
  template <class E>
  void trigger(E event);
  template <class E>
  void trigger_targets(E event, Entity target);
  template <class E>
  void trigger_targets(E event, std::span<const Entity> targets);
  // Observer whose first parameter is On<E> or On<E, Component>; returns the observer's entity (despawn it to
  // remove the observer).
  template <class F>
  Entity add_observer(F&& f);
  // Observer that only sees triggers targeting `target`; removed with the target.
  template <class F>
  Entity observe_entity(Entity target, F&& f);

  // ---- deferred work and systems
  Commands commands();
  CommandQueue& command_queue() noexcept { return queue_; }
  template <class... Ts>
  Query<Ts...> query();
  // Builds a system from f, runs it once (commands applied) and returns its result.
  template <class F>
  decltype(auto) run_system_once(F&& f);

  // ---- used by the framework internals
  void register_observer_dynamic(Entity self, TypeId event, TypeId component, PoolBase* pool, Entity watched,
                                 std::unique_ptr<SystemBase> system);
  void trigger_dynamic(TriggerContext& ctx);
  void fire(TypeId event, PoolBase& pool, Entity e);
  bool despawning(Entity e) const noexcept {
    for (Entity d : despawning_)
      if (d == e) return true;
    return false;
  }

 private:
  void rebase_ticks() noexcept;
  friend class EntityWorldMut;
  struct Placed {
    PoolBase* pool;
    bool fresh;
  };
  static constexpr std::size_t kMaxPlaced = 32;
  template <class T>
  void place(Entity e, T&& value, Placed* placed, std::size_t& n);
  template <class B>
  void reserve_bundle(std::size_t n);
  // spawn_batch's path for fresh entities when no pool of the bundle has add or insert hooks or observers:
  // values are appended to the pools directly. False (nothing done) otherwise.
  template <class F, class... Cs>
  bool append_fresh(const std::vector<Entity>& fresh, F& make, std::tuple<Cs...>*);
  // spawn's path for a bundle of distinct plain components: a brand-new entity holds nothing, so unless a pool
  // of the bundle runs add or insert hooks or observers, the values go straight to the back of their pools with
  // the current tick and the entity takes the bundle's interned list, as the general insert would leave it.
  // False (nothing done) otherwise.
  template <class... Cs>
  [[gnu::always_inline]] inline bool spawn_quiet(Entity e, Cs&&... components);
  template <class T>
  [[gnu::noinline]] Pool<T>& create_pool();
  static bool quiet_blocker(const PoolBase& p) noexcept { return p.adds_run() || p.inserts_run(); }
  // The list of a fresh entity given the bundle Cs..., computed once per world.
  template <class... Cs>
  [[gnu::always_inline]] inline const detail::CompList* bundle_list();
  [[gnu::always_inline]] void hold_components_of(Entity e) {
    if (entity_components_.size() == e.index())
      entity_components_.push_back(comp_lists_.empty());
    else if (entity_components_.size() < e.index())
      entity_components_.resize(e.index() + 1, comp_lists_.empty());
  }
  void flush_pending();
  void require_alive(const char* op, Entity e) const {
    if (!entities_.is_alive(e)) detail::throw_missing_entity(op, e);
  }
  void after_insert(Entity e, const Placed* placed, std::size_t n);
  // Keep e's interned component list in step with its pools.
  void note_added(Entity e, TypeId id) {
    const detail::CompList*& l = entity_components_[e.index()];
    l = comp_lists_.with(l, id);
  }
  void note_removed(Entity e, TypeId id) {
    const detail::CompList*& l = entity_components_[e.index()];
    l = comp_lists_.without(l, id);
  }
  void run_observer_list(const std::vector<Entity>& ids, TriggerContext& ctx, Entity target_filter,
                         bool match_component);

  struct ResourceSlot {
    std::unique_ptr<detail::ResourceBoxBase> box;
    ResourceTicks ticks;
  };
  template <class R>
  ResourceSlot* slot() noexcept {
    TypeId id = type_id<R>();
    return id < resources_.size() && resources_[id].box ? &resources_[id] : nullptr;
  }
  template <class R>
  const ResourceSlot* slot() const noexcept {
    TypeId id = type_id<R>();
    return id < resources_.size() && resources_[id].box ? &resources_[id] : nullptr;
  }

  EntityAllocator entities_;
  detail::CompLists comp_lists_;
  DenseVector<const detail::CompList*> entity_components_;  // by entity index
  std::vector<std::unique_ptr<PoolBase>> pools_;            // by component type id
  std::vector<const detail::CompList*> bundle_lists_;       // by type id of detail::BundleKey<Cs...>
  bool graveyard_pending_ = false;                          // removed observers wait for the next flush
  std::vector<ResourceSlot> resources_;                     // by resource type id
  std::vector<std::pair<TypeId, void (*)(World&)>> message_updaters_;
  Tick change_tick_ = 1;
  Tick last_change_tick_ = 0;
  Tick tick_base_ = 0;
  CommandQueue queue_;
  std::unique_ptr<ObserverRegistry> observers_;
  std::vector<Entity> despawning_;  // stack of despawns in progress
};

// Mutable handle to one live entity.
class EntityWorldMut {
 public:
  EntityWorldMut(World* w, Entity e) : world_(w), entity_(e) {}
  Entity id() const noexcept { return entity_; }
  World& world() const noexcept { return *world_; }

  template <class... Cs>
  EntityWorldMut& insert(Cs&&... components) {
    world_->insert(entity_, std::forward<Cs>(components)...);
    return *this;
  }
  template <class... Ts>
  EntityWorldMut& remove() {
    world_->template remove<Ts...>(entity_);
    return *this;
  }
  template <class T>
  std::optional<T> take() {
    return world_->template take<T>(entity_);
  }
  template <class T>
  bool has() const noexcept {
    return world_->template has<T>(entity_);
  }
  template <class T>
  bool contains() const noexcept {
    return world_->template has<T>(entity_);
  }
  template <class T>
  const T* get() const noexcept {
    return world_->template get<T>(entity_);
  }
  template <class T>
  T* get_mut() noexcept {
    return world_->template get_mut<T>(entity_);
  }
  void despawn() { world_->despawn(entity_); }
  template <class F>
  EntityWorldMut& observe(F&& f) {
    world_->observe_entity(entity_, std::forward<F>(f));
    return *this;
  }
  // Hierarchy (see hierarchy.hpp).
  EntityWorldMut& add_child(Entity child);
  EntityWorldMut& add_children(std::span<const Entity> children);
  EntityWorldMut& insert_children(std::size_t index, std::span<const Entity> children);
  EntityWorldMut& remove_children(std::span<const Entity> children);
  EntityWorldMut& detach_all_children();
  EntityWorldMut& despawn_children();
  template <class F>
  EntityWorldMut& with_children(F&& f);
  template <class... Cs>
  EntityWorldMut& with_child(Cs&&... components);

 private:
  World* world_;
  Entity entity_;
};

// ---------------------------------------------------------------------------------------------------------
// Template definitions

template <class T>
Pool<T>& World::pool_or_create() {
  static_assert(!std::is_reference_v<T> && !std::is_const_v<T>, "component types are plain value types");
  TypeId id = type_id<T>();
  if (id < pools_.size() && pools_[id]) [[likely]]
    return *static_cast<Pool<T>*>(pools_[id].get());
  return create_pool<T>();
}

template <class T>
Pool<T>& World::create_pool() {
  TypeId id = type_id<T>();
  if (id >= pools_.size()) pools_.resize(id + 1);
  if (!pools_[id]) {
    auto p = std::make_unique<Pool<T>>();
    p->rebase_ticks(tick_base_);
    if constexpr (detail::has_on_add<T>) p->hooks.on_add = &T::on_add;
    if constexpr (detail::has_on_insert<T>) p->hooks.on_insert = &T::on_insert;
    if constexpr (detail::has_on_replace<T>) p->hooks.on_replace = &T::on_replace;
    if constexpr (detail::has_on_remove<T>) p->hooks.on_remove = &T::on_remove;
    pools_[id] = std::move(p);
  }
  return *static_cast<Pool<T>*>(pools_[id].get());
}

template <class... Cs>
EntityWorldMut World::spawn(Cs&&... components) {
  flush();
  Entity e = entities_.allocate();
  hold_components_of(e);
  if constexpr (sizeof...(Cs) > 0) {
    if constexpr (detail::flat_bundle<std::tuple<std::remove_cvref_t<Cs>...>>::value &&
                  (... && !detail::is_tuple<std::remove_cvref_t<Cs>>::value)) {
      if (spawn_quiet(e, std::forward<Cs>(components)...)) return EntityWorldMut(this, e);
    }
    insert(e, std::forward<Cs>(components)...);
  }
  return EntityWorldMut(this, e);
}

template <class... Cs>
bool World::spawn_quiet(Entity e, Cs&&... components) {
  const std::tuple<Pool<std::remove_cvref_t<Cs>>*...> pools{&pool_or_create<std::remove_cvref_t<Cs>>()...};
  if ((... || quiet_blocker(*std::get<Pool<std::remove_cvref_t<Cs>>*>(pools)))) return false;
  const detail::CompList* list = bundle_list<std::remove_cvref_t<Cs>...>();
  const Tick tick = change_tick_;
  (std::get<Pool<std::remove_cvref_t<Cs>>*>(pools)->emplace(e, std::forward<Cs>(components), tick), ...);
  entity_components_[e.index()] = list;
  return true;
}

template <class... Cs>
const detail::CompList* World::bundle_list() {
  const TypeId key = type_id<detail::BundleKey<Cs...>>();
  if (key < bundle_lists_.size() && bundle_lists_[key]) return bundle_lists_[key];
  const detail::CompList* list = comp_lists_.empty();
  ((list = comp_lists_.with(list, type_id<Cs>())), ...);
  if (key >= bundle_lists_.size()) bundle_lists_.resize(key + 1, nullptr);
  bundle_lists_[key] = list;
  return list;
}

template <class B>
void World::reserve_bundle(std::size_t n) {
  using C = std::remove_cvref_t<B>;
  if constexpr (detail::is_tuple<C>::value) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (reserve_bundle<std::tuple_element_t<I, C>>(n), ...); }
    (std::make_index_sequence<std::tuple_size_v<C>>{});
  } else {
    pool_or_create<C>().reserve_more(n);
  }
}

template <class F>
std::vector<Entity> World::spawn_batch(std::size_t n, F&& make) {
  flush();
  std::vector<Entity> out;
  entities_.allocate_many(n, out);
  std::uint32_t top = 0;
  for (Entity e : out) top = e.index() >= top ? e.index() + 1 : top;
  if (entity_components_.size() < top) entity_components_.resize(top, comp_lists_.empty());
  using B = std::remove_cvref_t<decltype(make(std::size_t{0}))>;
  reserve_bundle<B>(n);
  if constexpr (detail::flat_bundle<B>::value) {
    if (append_fresh(out, make, static_cast<typename detail::flat_bundle<B>::types*>(nullptr))) return out;
  }
  for (std::size_t i = 0; i < n; ++i) insert(out[i], make(i));
  return out;
}

template <class F, class... Cs>
bool World::append_fresh(const std::vector<Entity>& fresh, F& make, std::tuple<Cs...>*) {
  const std::tuple<Pool<Cs>*...> pools{&pool_or_create<Cs>()...};
  if ((... || quiet_blocker(*std::get<Pool<Cs>*>(pools)))) return false;
  const detail::CompList* list = bundle_list<Cs...>();
  const Tick tick = change_tick_;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const Entity e = fresh[i];
    std::apply([&](auto&&... values) { (std::get<Pool<Cs>*>(pools)->emplace(e, std::move(values), tick), ...); },
               std::tuple<Cs...>(make(i)));
    entity_components_[e.index()] = list;
  }
  return true;
}

template <class... Cs>
EntityWorldMut World::spawn_at(Entity reserved, Cs&&... components) {
  flush();
  require_alive("spawn_at", reserved);
  if constexpr (sizeof...(Cs) > 0) insert(reserved, std::forward<Cs>(components)...);
  return EntityWorldMut(this, reserved);
}

template <class T>
bool World::has(Entity e) const noexcept {
  const Pool<T>* p = pool<T>();
  return p && p->contains(e);
}

template <class T>
const T* World::get(Entity e) const noexcept {
  const Pool<T>* p = pool<T>();
  if (!p || !p->contains(e)) return nullptr;
  return &const_cast<Pool<T>*>(p)->at(p->find(e.index()));
}

template <class T>
T* World::get_mut(Entity e) noexcept {
  Pool<T>* p = pool<T>();
  if (!p || !p->contains(e)) return nullptr;
  std::uint32_t d = p->find(e.index());
  p->mark_changed(d, change_tick_);
  return &p->at(d);
}

template <class T>
T* World::get_mut_untracked(Entity e) noexcept {
  Pool<T>* p = pool<T>();
  if (!p || !p->contains(e)) return nullptr;
  return &p->at(p->find(e.index()));
}

template <class T>
std::optional<ResourceTicks> World::component_ticks(Entity e) const noexcept {
  const Pool<T>* p = pool<T>();
  if (!p || !p->contains(e)) return std::nullopt;
  std::uint32_t d = p->find(e.index());
  return ResourceTicks{p->tick_at(p->added_ticks()[d]), p->tick_at(p->changed_ticks()[d])};
}

template <class T>
void World::place(Entity e, T&& value, Placed* placed, std::size_t& n) {
  using C = std::remove_cvref_t<T>;
  if constexpr (detail::is_tuple<C>::value) {
    std::apply([&](auto&&... parts) { (place(e, std::forward<decltype(parts)>(parts), placed, n), ...); },
               std::forward<T>(value));
  } else {
    Pool<C>& p = pool_or_create<C>();
    std::uint32_t d = p.find(e.index());
    bool fresh = d == PoolBase::npos;
    if (fresh) {
      p.emplace(e, std::forward<T>(value), change_tick_);
      note_added(e, p.id());
    } else {
      if (p.replaces_run()) {
        fire(type_id<Replace>(), p, e);
        d = p.find(e.index());
        if (d == PoolBase::npos) {  // an observer removed it meanwhile
          p.emplace(e, std::forward<T>(value), change_tick_);
          note_added(e, p.id());
          fresh = true;
        }
      }
      if (!fresh) {
        p.at(d) = std::forward<T>(value);
        p.mark_changed(d, change_tick_);
      }
    }
    if (n < kMaxPlaced) {
      placed[n++] = {&p, fresh};
    } else {
      Placed one{&p, fresh};
      after_insert(e, &one, 1);
    }
  }
}

template <class... Cs>
void World::insert(Entity e, Cs&&... components) {
  require_alive("insert", e);
  Placed placed[kMaxPlaced];
  std::size_t n = 0;
  (place(e, std::forward<Cs>(components), placed, n), ...);
  bool runs = false;  // the add and insert calls only where something hooks or observes them
  for (std::size_t i = 0; i < n; ++i) runs = runs || placed[i].pool->adds_run() || placed[i].pool->inserts_run();
  if (runs) after_insert(e, placed, n);
}

template <class T>
std::optional<T> World::take(Entity e) {
  Pool<T>* p = pool<T>();
  if (!p || !p->contains(e)) return std::nullopt;
  fire(type_id<Replace>(), *p, e);
  fire(type_id<Remove>(), *p, e);
  std::uint32_t d = p->find(e.index());
  if (d == PoolBase::npos || !p->contains(e)) return std::nullopt;
  std::optional<T> out(p->take(d));
  p->erase(d);
  p->note_removed(e);
  note_removed(e, p->id());
  return out;
}

template <class... Ts>
void World::remove(Entity e) {
  if (!entities_.is_alive(e)) return;
  (remove_by_id(e, type_id<Ts>()), ...);
}

template <class R>
R& World::insert_resource(R value) {
  return emplace_resource<R>(std::move(value));
}

template <class R, class... A>
R& World::emplace_resource(A&&... args) {
  TypeId id = type_id<R>();
  if (id >= resources_.size()) resources_.resize(id + 1);
  ResourceSlot& s = resources_[id];
  if (s.box) {
    static_cast<detail::ResourceBox<R>*>(s.box.get())->value = R(std::forward<A>(args)...);
    s.ticks.changed = change_tick_;
  } else {
    s.box = std::make_unique<detail::ResourceBox<R>>(std::forward<A>(args)...);
    s.ticks = {change_tick_, change_tick_};
  }
  return static_cast<detail::ResourceBox<R>*>(s.box.get())->value;
}

template <class R>
R& World::init_resource() {
  if (R* r = get_resource_untracked<R>()) return *r;
  return emplace_resource<R>();
}

template <class R>
std::optional<R> World::remove_resource() {
  ResourceSlot* s = slot<R>();
  if (!s) return std::nullopt;
  std::unique_ptr<detail::ResourceBoxBase> box = std::move(s->box);
  return std::optional<R>(std::move(static_cast<detail::ResourceBox<R>*>(box.get())->value));
}

template <class R>
bool World::contains_resource() const noexcept {
  return slot<R>() != nullptr;
}

template <class R>
const R& World::resource() const {
  const ResourceSlot* s = slot<R>();
  if (!s) detail::throw_missing_resource("World::resource", type_name<R>());
  return static_cast<const detail::ResourceBox<R>*>(s->box.get())->value;
}

template <class R>
R& World::resource_mut() {
  ResourceSlot* s = slot<R>();
  if (!s) detail::throw_missing_resource("World::resource_mut", type_name<R>());
  s->ticks.changed = change_tick_;
  return static_cast<detail::ResourceBox<R>*>(s->box.get())->value;
}

template <class R>
const R* World::get_resource() const noexcept {
  const ResourceSlot* s = slot<R>();
  return s ? &static_cast<const detail::ResourceBox<R>*>(s->box.get())->value : nullptr;
}

template <class R>
R* World::get_resource_mut() noexcept {
  ResourceSlot* s = slot<R>();
  if (!s) return nullptr;
  s->ticks.changed = change_tick_;
  return &static_cast<detail::ResourceBox<R>*>(s->box.get())->value;
}

template <class R>
R* World::get_resource_untracked(bool* exists) noexcept {
  ResourceSlot* s = slot<R>();
  if (exists) *exists = s != nullptr;
  return s ? &static_cast<detail::ResourceBox<R>*>(s->box.get())->value : nullptr;
}

template <class R>
ResourceTicks* World::resource_ticks() noexcept {
  ResourceSlot* s = slot<R>();
  return s ? &s->ticks : nullptr;
}

template <class R, class F>
decltype(auto) World::resource_scope(F&& f) {
  ResourceSlot* s = slot<R>();
  if (!s) detail::throw_missing_resource("World::resource_scope", type_name<R>());
  std::unique_ptr<detail::ResourceBoxBase> box = std::move(s->box);
  ResourceTicks ticks = s->ticks;
  struct PutBack {
    World* w;
    std::unique_ptr<detail::ResourceBoxBase>* box;
    ResourceTicks ticks;
    ~PutBack() {
      TypeId id = type_id<R>();
      if (w->resources_[id].box) detail::warn("resource_scope: resource was inserted during the scope; replaced");
      w->resources_[id].box = std::move(*box);
      w->resources_[id].ticks = {ticks.added, w->change_tick_};
    }
  } put_back{this, &box, ticks};
  return std::forward<F>(f)(*this, static_cast<detail::ResourceBox<R>*>(box.get())->value);
}

template <class M>
Messages<M>& World::register_message() {
  if (auto* m = get_resource_untracked<Messages<M>>()) return *m;
  message_updaters_.push_back({type_id<M>(), [](World& w) {
                                 if (auto* m = w.get_resource_untracked<Messages<M>>()) m->update();
                               }});
  return emplace_resource<Messages<M>>();
}

template <class M>
void World::write_message(M m) {
  auto* q = get_resource_mut<Messages<M>>();
  if (!q) detail::throw_missing_resource("World::write_message (message not registered)", type_name<M>());
  q->write(std::move(m));
}

template <class E>
void World::trigger(E event) {
  TriggerContext ctx;
  ctx.event = type_id<E>();
  ctx.event_ptr = &event;
  trigger_dynamic(ctx);
}

template <class E>
void World::trigger_targets(E event, Entity target) {
  TriggerContext ctx;
  ctx.event = type_id<E>();
  ctx.event_ptr = &event;
  ctx.target = target;
  ctx.original = target;
  ctx.has_target = true;
  ctx.propagate = detail::event_propagates<E>();
  trigger_dynamic(ctx);
}

template <class E>
void World::trigger_targets(E event, std::span<const Entity> targets) {
  for (Entity t : targets) trigger_targets(event, t);
}

}  // namespace tw::ecs
