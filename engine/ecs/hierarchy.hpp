#pragma once
// Parent/child relation: ChildOf on the child is the source of truth; Children on the parent is kept in
// sync by ChildOf's hooks and lists the children in order. Despawning a parent despawns its descendants.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "ecs/commands.hpp"
#include "ecs/world.hpp"

namespace tw::ecs {

struct ChildOf {
  Entity parent;
  Entity get() const noexcept { return parent; }
  friend bool operator==(const ChildOf&, const ChildOf&) = default;

  static void on_insert(World& w, Entity child);
  static void on_replace(World& w, Entity child);
};

// Ordered children of an entity. Maintained by the framework; change it through the hierarchy operations.
class Children {
 public:
  Children() = default;
  const std::vector<Entity>& list() const noexcept { return list_; }
  auto begin() const noexcept { return list_.begin(); }
  auto end() const noexcept { return list_.end(); }
  std::size_t size() const noexcept { return list_.size(); }
  bool empty() const noexcept { return list_.empty(); }
  Entity operator[](std::size_t i) const noexcept { return list_[i]; }
  bool contains(Entity e) const noexcept;

 private:
  friend struct ChildOf;
  friend struct HierarchyAccess;
  std::vector<Entity> list_;
};

// A readable label for an entity (logs, editor, tests).
struct Name {
  std::string value;
  Name() = default;
  Name(std::string v) : value(std::move(v)) {}
  Name(const char* v) : value(v) {}
  const std::string& as_str() const noexcept { return value; }
  friend bool operator==(const Name&, const Name&) = default;
};

// ---- generic one-to-many relations, kept like ChildOf/Children
// RelationOf<Tag>{target} on each source; RelationTargets<Tag> on the target lists the sources in insertion
// order and is removed when empty. When the target goes away (despawn or removal of its list) the sources lose
// their RelationOf<Tag>, or are despawned when Tag declares `static constexpr bool despawn_with_target = true;`.
//   struct BeltItems {};  using OnBelt = RelationOf<BeltItems>;  using BeltContents = RelationTargets<BeltItems>;
template <class Tag>
struct RelationOf {
  Entity target;
  Entity get() const noexcept { return target; }
  friend bool operator==(const RelationOf&, const RelationOf&) = default;
  static void on_insert(World& w, Entity source);
  static void on_replace(World& w, Entity source);
};

template <class Tag>
class RelationTargets {
 public:
  const std::vector<Entity>& list() const noexcept { return list_; }
  auto begin() const noexcept { return list_.begin(); }
  auto end() const noexcept { return list_.end(); }
  std::size_t size() const noexcept { return list_.size(); }
  bool empty() const noexcept { return list_.empty(); }
  Entity operator[](std::size_t i) const noexcept { return list_[i]; }
  static void on_remove(World& w, Entity target);

 private:
  friend struct RelationOf<Tag>;
  std::vector<Entity> list_;
  bool dying_ = false;
};

namespace detail {
void warn_relation(std::string_view what, Entity source, Entity target);
template <class Tag>
constexpr bool despawn_with_target() {
  if constexpr (requires { Tag::despawn_with_target; })
    return Tag::despawn_with_target;
  else
    return false;
}
}  // namespace detail

template <class Tag>
void RelationOf<Tag>::on_insert(World& w, Entity source) {
  Entity target = w.get<RelationOf>(source)->target;
  if (!w.contains(target) || target == source) {
    detail::warn_relation(target == source ? "an entity cannot relate to itself" : "target does not exist", source,
                          target);
    w.get_mut_untracked<RelationOf>(source)->target = source;  // on_replace ignores it
    w.command_queue().push([source](World& later) {
      if (const RelationOf* r = later.get<RelationOf>(source); r && r->target == source)
        later.remove<RelationOf>(source);
    });
    return;
  }
  if (auto* t = w.get_mut<RelationTargets<Tag>>(target)) {
    t->list_.push_back(source);
  } else {
    RelationTargets<Tag> fresh;
    fresh.list_.push_back(source);
    w.insert(target, std::move(fresh));
  }
}

template <class Tag>
void RelationOf<Tag>::on_replace(World& w, Entity source) {
  Entity target = w.get<RelationOf>(source)->target;
  if (target == source || !w.contains(target) || w.despawning(target)) return;
  auto* t = w.get_mut<RelationTargets<Tag>>(target);
  if (!t || t->dying_) return;
  auto& l = t->list_;
  for (auto it = l.begin(); it != l.end(); ++it)
    if (*it == source) {
      l.erase(it);
      break;
    }
  if (l.empty()) w.remove<RelationTargets<Tag>>(target);
}

template <class Tag>
void RelationTargets<Tag>::on_remove(World& w, Entity target) {
  auto* t = w.get_mut_untracked<RelationTargets>(target);
  t->dying_ = true;
  std::vector<Entity> sources = t->list_;
  for (Entity s : sources) {
    const RelationOf<Tag>* r = w.get<RelationOf<Tag>>(s);
    if (!r || r->target != target) continue;
    if constexpr (detail::despawn_with_target<Tag>())
      w.despawn(s);
    else
      w.remove<RelationOf<Tag>>(s);
  }
}

// ---- operations on the world
void add_child(World& w, Entity parent, Entity child);
// Places the children at `index` of parent's list (clamped), in the given order; moves existing children.
void insert_children(World& w, Entity parent, std::size_t index, std::span<const Entity> children);
void remove_children(World& w, Entity parent, std::span<const Entity> children);
void detach_all_children(World& w, Entity parent);
// Despawns every child (recursively) and keeps the parent.
void despawn_children(World& w, Entity parent);

// ---- walking
// Parent, grandparent, ... up to the root.
std::vector<Entity> ancestors(const World& w, Entity e);
Entity root_ancestor(const World& w, Entity e);
// Depth-first, pre-order, children in order; e itself excluded.
std::vector<Entity> descendants(const World& w, Entity e);

// Same walks through queries, for use inside systems: Query<const ChildOf&> and Query<const Children&>.
template <class Q>
std::vector<Entity> ancestors(const Q& parents, Entity e) {
  std::vector<Entity> out;
  for (std::size_t guard = 0; guard < 1000000; ++guard) {
    auto p = parents.get(e);
    if (!p) break;
    const ChildOf& c = *p;
    e = c.parent;
    out.push_back(e);
  }
  return out;
}
template <class Q>
std::vector<Entity> descendants(const Q& children, Entity e) {
  std::vector<Entity> out, stack{e};
  while (!stack.empty() && out.size() < 10000000) {
    Entity cur = stack.back();
    stack.pop_back();
    if (cur != e) out.push_back(cur);
    if (auto c = children.get(cur)) {
      const Children& ch = *c;
      for (auto it = ch.list().rbegin(); it != ch.list().rend(); ++it) stack.push_back(*it);
    }
  }
  return out;
}

// ---- spawning children
class ChildSpawner {
 public:
  ChildSpawner(World* w, Entity parent) : w_(w), parent_(parent) {}
  template <class... Cs>
  EntityWorldMut spawn(Cs&&... components) {
    return w_->spawn(std::forward<Cs>(components)..., ChildOf{parent_});
  }
  Entity target_entity() const noexcept { return parent_; }
  World& world() const noexcept { return *w_; }

 private:
  World* w_;
  Entity parent_;
};

template <class F>
EntityWorldMut& EntityWorldMut::with_children(F&& f) {
  ChildSpawner s(world_, entity_);
  f(s);
  return *this;
}
template <class... Cs>
EntityWorldMut& EntityWorldMut::with_child(Cs&&... components) {
  world_->spawn(std::forward<Cs>(components)..., ChildOf{entity_});
  return *this;
}

template <class... Cs>
EntityCommands ChildSpawnerCommands::spawn(Cs&&... components) {
  return cmd_.spawn(std::forward<Cs>(components)..., ChildOf{parent_});
}
template <class F>
EntityCommands& EntityCommands::with_children(F&& f) {
  ChildSpawnerCommands s(cmd_, e_);
  f(s);
  return *this;
}
template <class... Cs>
EntityCommands& EntityCommands::with_child(Cs&&... components) {
  cmd_.spawn(std::forward<Cs>(components)..., ChildOf{e_});
  return *this;
}

}  // namespace tw::ecs
