#pragma once
// Commands: deferred world mutations queued by systems and applied after the system (in queue order).
#include <span>
#include <utility>
#include <vector>

#include "ecs/world.hpp"

namespace tw::ecs {

class EntityCommands;
class ChildSpawnerCommands;

namespace detail {
void warn_missing_entity(const char* op, Entity e);
}

class Commands {
 public:
  Commands(World* w, CommandQueue* q) : world_(w), queue_(q) {}

  // Spawns an entity with the given components (tuples are flattened as bundles).
  template <class... Cs>
  EntityCommands spawn(Cs&&... components);
  EntityCommands spawn_empty();
  // Commands for an existing entity; operations on an entity that is gone by then log a warning.
  EntityCommands entity(Entity e);
  // Like entity(), but empty when e is not alive now.
  std::optional<EntityCommands> get_entity(Entity e);

  template <class R>
  void insert_resource(R value) {
    push([v = std::move(value)](World& w) mutable { w.insert_resource<R>(std::move(v)); });
  }
  template <class R>
  void init_resource() {
    push([](World& w) { w.init_resource<R>(); });
  }
  template <class R>
  void remove_resource() {
    push([](World& w) { w.remove_resource<R>(); });
  }
  template <class E>
  void trigger(E event) {
    push([ev = std::move(event)](World& w) mutable { w.trigger(std::move(ev)); });
  }
  template <class E>
  void trigger_targets(E event, Entity target) {
    push([ev = std::move(event), target](World& w) mutable { w.trigger_targets(std::move(ev), target); });
  }
  template <class E>
  void trigger_targets(E event, std::vector<Entity> targets) {
    push([ev = std::move(event), t = std::move(targets)](World& w) mutable {
      w.trigger_targets(ev, std::span<const Entity>(t));
    });
  }
  template <class M>
  void write_message(M m) {
    push([m = std::move(m)](World& w) mutable { w.write_message(std::move(m)); });
  }
  template <class F>
  void add_observer(F f) {
    push([f = std::move(f)](World& w) mutable { w.add_observer(std::move(f)); });
  }
  // Any closure f(World&), run in queue order.
  template <class F>
  void queue(F&& f) {
    push(std::forward<F>(f));
  }
  World& world() const noexcept { return *world_; }

 private:
  friend class EntityCommands;
  template <class F>
  void push(F&& f) {
    queue_->push(std::forward<F>(f));
  }
  World* world_;
  CommandQueue* queue_;
};

class EntityCommands {
 public:
  EntityCommands(Commands c, Entity e) : cmd_(c), e_(e) {}
  Entity id() const noexcept { return e_; }
  Commands& commands() noexcept { return cmd_; }

  template <class... Cs>
  EntityCommands& insert(Cs&&... components) {
    Entity e = e_;
    cmd_.push([e, t = std::tuple<std::decay_t<Cs>...>(std::forward<Cs>(components)...)](World& w) mutable {
      if (!w.contains(e)) return detail::warn_missing_entity("insert", e);
      w.insert(e, std::move(t));
    });
    return *this;
  }
  // Inserts only components the entity does not have yet.
  template <class... Cs>
  EntityCommands& insert_if_new(Cs&&... components) {
    Entity e = e_;
    cmd_.push([e, t = std::tuple<std::decay_t<Cs>...>(std::forward<Cs>(components)...)](World& w) mutable {
      if (!w.contains(e)) return detail::warn_missing_entity("insert_if_new", e);
      std::apply(
          [&](auto&... c) {
            ((w.template has<std::decay_t<decltype(c)>>(e) ? void() : w.insert(e, std::move(c))), ...);
          },
          t);
    });
    return *this;
  }
  template <class... Ts>
  EntityCommands& remove() {
    Entity e = e_;
    cmd_.push([e](World& w) { w.template remove<Ts...>(e); });
    return *this;
  }
  // Despawns the entity and its descendants.
  void despawn() {
    Entity e = e_;
    cmd_.push([e](World& w) {
      if (!w.despawn(e) && !w.despawning(e)) detail::warn_missing_entity("despawn", e);
    });
  }
  // Despawns when alive, silently otherwise.
  void try_despawn() {
    Entity e = e_;
    cmd_.push([e](World& w) { w.despawn(e); });
  }
  template <class E>
  EntityCommands& trigger(E event) {
    cmd_.trigger_targets(std::move(event), e_);
    return *this;
  }
  // Observer that only sees triggers on this entity.
  template <class F>
  EntityCommands& observe(F f) {
    Entity e = e_;
    cmd_.push([e, f = std::move(f)](World& w) mutable {
      if (!w.contains(e)) return detail::warn_missing_entity("observe", e);
      w.observe_entity(e, std::move(f));
    });
    return *this;
  }
  // Runs f(EntityWorldMut) when applied (skipped with a warning when the entity is gone).
  template <class F>
  EntityCommands& queue(F f) {
    Entity e = e_;
    cmd_.push([e, f = std::move(f)](World& w) mutable {
      if (!w.contains(e)) return detail::warn_missing_entity("queue", e);
      EntityWorldMut em(&w, e);
      f(em);
    });
    return *this;
  }

  // Hierarchy.
  EntityCommands& add_child(Entity child);
  EntityCommands& add_children(std::vector<Entity> children);
  EntityCommands& insert_children(std::size_t index, std::vector<Entity> children);
  EntityCommands& remove_children(std::vector<Entity> children);
  EntityCommands& detach_all_children();
  // Despawns all descendants, keeps this entity.
  EntityCommands& despawn_children();
  EntityCommands& set_parent(Entity parent);
  EntityCommands& remove_parent();
  // f(ChildSpawnerCommands&) spawns children of this entity, in order.
  template <class F>
  EntityCommands& with_children(F&& f);
  template <class... Cs>
  EntityCommands& with_child(Cs&&... components);

 private:
  Commands cmd_;
  Entity e_;
};

// Spawner handed to with_children: every spawn becomes a child of the parent.
class ChildSpawnerCommands {
 public:
  ChildSpawnerCommands(Commands c, Entity parent) : cmd_(c), parent_(parent) {}
  template <class... Cs>
  EntityCommands spawn(Cs&&... components);
  Entity target_entity() const noexcept { return parent_; }
  Commands& commands() noexcept { return cmd_; }

 private:
  Commands cmd_;
  Entity parent_;
};

template <class... Cs>
EntityCommands Commands::spawn(Cs&&... components) {
  Entity e = world_->reserve_entity();
  EntityCommands ec(*this, e);
  if constexpr (sizeof...(Cs) > 0) ec.insert(std::forward<Cs>(components)...);
  return ec;
}

inline EntityCommands Commands::spawn_empty() { return EntityCommands(*this, world_->reserve_entity()); }
inline EntityCommands Commands::entity(Entity e) { return EntityCommands(*this, e); }
inline std::optional<EntityCommands> Commands::get_entity(Entity e) {
  if (!world_->contains(e) && !world_->is_reserved(e)) return std::nullopt;
  return EntityCommands(*this, e);
}

}  // namespace tw::ecs
