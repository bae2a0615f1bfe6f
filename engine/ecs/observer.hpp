#pragma once
// Observers: systems run immediately when an event is triggered. Their first parameter is On<E> (global
// or entity-targeted events) or On<E, Component> (lifecycle events Add/Insert/Replace/Remove of Component).
#include <type_traits>

#include "ecs/system.hpp"

namespace tw::ecs {

template <class E, class C = void>
class On {
 public:
  using event_type = E;
  using component_type = C;
  explicit On(TriggerContext* ctx) : ctx_(ctx) {}
  // The target entity (the entity whose component changed, or the entity an event was triggered on).
  Entity entity() const noexcept { return ctx_->target; }
  // The first target of a propagating event.
  Entity original_entity() const noexcept { return ctx_->original; }
  bool has_target() const noexcept { return ctx_->has_target; }
  E& event() const noexcept {
    if constexpr (std::is_empty_v<E>) {
      static E empty{};
      return ctx_->event_ptr ? *static_cast<E*>(ctx_->event_ptr) : empty;
    } else {
      return *static_cast<E*>(ctx_->event_ptr);
    }
  }
  E& operator*() const noexcept { return event(); }
  E* operator->() const noexcept { return &event(); }
  // For propagating events: whether the trigger continues to the parent (ChildOf) after this entity.
  void propagate(bool on) noexcept { ctx_->propagate = on; }

 private:
  TriggerContext* ctx_;
};

namespace detail {
template <class T>
struct is_on : std::false_type {};
template <class E, class C>
struct is_on<On<E, C>> : std::true_type {};
}  // namespace detail

template <class E, class C>
struct Param<On<E, C>> {
  struct State {};
  using Item = On<E, C>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World&, SystemMeta& m) {
    if (!m.trigger) detail::throw_system_error(m, "On<> parameter outside an observer", type_name<E>());
    return true;
  }
  static Item get(State&, World&, SystemMeta& m) { return On<E, C>(m.trigger); }
  static void apply(State&, World&) {}
};

// Marks an observer's own entity; despawning that entity removes the observer.
struct ObserverMarker {
  static void on_remove(World& w, Entity e);
};

namespace detail {
template <class F>
using observer_on_t = param_t<std::tuple_element_t<0, typename fn_traits<std::decay_t<F>>::args>>;
}

template <class F>
Entity World::add_observer(F&& f) {
  using OnT = detail::observer_on_t<F>;
  static_assert(detail::is_on<OnT>::value, "an observer's first parameter is On<Event> or On<Event, Component>");
  using C = typename OnT::component_type;
  PoolBase* pool = nullptr;
  TypeId comp = kInvalidTypeId;
  if constexpr (!std::is_void_v<C>) {
    pool = &pool_or_create<C>();
    comp = pool->id();
  }
  Entity self = spawn(ObserverMarker{}).id();
  register_observer_dynamic(self, type_id<typename OnT::event_type>(), comp, pool, Entity::PLACEHOLDER,
                            make_system(std::forward<F>(f)));
  return self;
}

template <class F>
Entity World::observe_entity(Entity target, F&& f) {
  require_alive("observe", target);
  using OnT = detail::observer_on_t<F>;
  static_assert(detail::is_on<OnT>::value, "an observer's first parameter is On<Event> or On<Event, Component>");
  using C = typename OnT::component_type;
  PoolBase* pool = nullptr;
  TypeId comp = kInvalidTypeId;
  if constexpr (!std::is_void_v<C>) {
    pool = &pool_or_create<C>();
    comp = pool->id();
  }
  Entity self = spawn(ObserverMarker{}).id();
  register_observer_dynamic(self, type_id<typename OnT::event_type>(), comp, pool, target,
                            make_system(std::forward<F>(f)));
  return self;
}

}  // namespace tw::ecs
