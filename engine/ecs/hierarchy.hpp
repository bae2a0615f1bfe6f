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

// ---- operations on the world
void add_child(World& w, Entity parent, Entity child);
// Places the children at `index` of parent's list (clamped), in the given order; moves existing children.
void insert_children(World& w, Entity parent, std::size_t index, std::span<const Entity> children);
void remove_children(World& w, Entity parent, std::span<const Entity> children);
void detach_all_children(World& w, Entity parent);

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
