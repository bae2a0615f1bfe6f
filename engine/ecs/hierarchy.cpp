/*
 * Keeps each parent's ordered child list in step with the ChildOf component on its children, and
 * builds the hierarchy edits and walks on top of that. Edits go through inserting, removing or
 * despawning; the ChildOf hooks then update Children, so the free functions touch the list
 * themselves only to reorder it. The EntityWorldMut methods forward to those functions at once,
 * while the EntityCommands methods queue closures that call them when the commands are applied.
 * Replacing a relation relies on on_replace seeing the old parent before on_insert sees the new
 * one.
 */
#include "ecs/hierarchy.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tw::ecs {

// Children exposes its list read-only; this friend gives the code here the mutable vector.
struct HierarchyAccess {
  static std::vector<Entity>& list(Children& c) { return c.list_; }
};

bool Children::contains(Entity e) const noexcept { return std::find(list_.begin(), list_.end(), e) != list_.end(); }

namespace {
// Climbs from e through ChildOf links until it meets candidate or a root. A chain without a cycle
// cannot be longer than the number of entities, so running out of steps means a loop, and
// answering true makes on_insert refuse the link.
bool is_ancestor_or_self(const World& w, Entity candidate, Entity e) {
  for (std::size_t guard = 0; guard <= w.entity_count(); ++guard) {
    if (e == candidate) return true;
    const ChildOf* c = w.get<ChildOf>(e);
    if (!c) return false;
    e = c->parent;
  }
  return true;  // already cyclic
}
}  // namespace

namespace detail {
void warn_relation(std::string_view what, Entity source, Entity target) {
  warn(fmt::format("relation from {} to {}: {}; relation dropped", source, target, what));
}
}  // namespace detail

void ChildOf::on_insert(World& w, Entity child) {
  Entity parent = w.get<ChildOf>(child)->parent;
  if (!w.contains(parent)) {
    detail::warn(fmt::format("ChildOf: parent {} of {} does not exist; relation dropped", parent, child));
    // At once, so that no query sees the relation; on_replace leaves a missing parent alone.
    w.remove<ChildOf>(child);
    return;
  }
  // The walk starts at the new parent, so it meets child before following the link just stored.
  // With A over B over C, giving A the parent C visits C, B, A and is refused; an entity made its
  // own parent matches on the first step.
  if (is_ancestor_or_self(w, child, parent)) {
    detail::warn(
        fmt::format("ChildOf: {} cannot be a child of its own descendant {}; relation dropped", child, parent));
    // Removing the component runs on_replace, which must not touch the parent's list: mark it with itself.
    w.get_mut_untracked<ChildOf>(child)->parent = child;
    w.remove<ChildOf>(child);
    return;
  }
  if (Children* ch = w.get_mut<Children>(parent)) {
    // on_replace took the child out of its old parent's list, except while that parent is being despawned:
    // only then can it still be listed, and a linear search per child would make large families quadratic.
    auto& l = HierarchyAccess::list(*ch);
    if (!w.despawning(parent) || std::find(l.begin(), l.end(), child) == l.end()) l.push_back(child);
  } else {
    Children c;
    c.list_.push_back(child);
    w.insert(parent, std::move(c));
  }
}

// Runs while the old value is still stored, so this parent is the one being left. A parent in the
// middle of despawning keeps its list untouched.
void ChildOf::on_replace(World& w, Entity child) {
  Entity parent = w.get<ChildOf>(child)->parent;
  if (parent == child || !w.contains(parent) || w.despawning(parent)) return;
  Children* ch = w.get_mut<Children>(parent);
  if (!ch) return;
  // A child is listed once; searching from the back makes removing the youngest children first cheap.
  auto& l = HierarchyAccess::list(*ch);
  const auto it = std::find(l.rbegin(), l.rend(), child);
  // A reverse iterator's base() is one past its element, hence the step: for C in [A, B, C],
  // it.base() is the end and std::next(it).base() is C.
  if (it != l.rend()) l.erase(std::next(it).base());
  if (l.empty()) w.remove<Children>(parent);
}

void add_child(World& w, Entity parent, Entity child) {
  if (!w.contains(child)) return detail::warn_missing_entity("add_child", child);
  // An existing child keeps its place in the list and no hook runs.
  if (const ChildOf* c = w.get<ChildOf>(child); c && c->parent == parent) return;
  w.insert(child, ChildOf{parent});
}

void insert_children(World& w, Entity parent, std::size_t index, std::span<const Entity> children) {
  if (!w.contains(parent)) return detail::warn_missing_entity("insert_children", parent);
  std::vector<Entity> placed;
  for (Entity c : children) {
    if (!w.contains(c)) {
      detail::warn_missing_entity("insert_children", c);
      continue;
    }
    add_child(w, parent, c);
    // on_insert may have refused the link, for example for an ancestor of parent, so only children
    // that really took it are positioned.
    if (const ChildOf* co = w.get<ChildOf>(c); co && co->parent == parent) placed.push_back(c);
  }
  // Fetched after the loop, because add_child may have created the component.
  Children* ch = w.get_mut<Children>(parent);
  if (!ch || placed.empty()) return;
  auto& l = HierarchyAccess::list(*ch);
  l.erase(std::remove_if(l.begin(), l.end(),
                         [&](Entity e) { return std::find(placed.begin(), placed.end(), e) != placed.end(); }),
          l.end());
  // The index counts positions after the moved children are taken out: moving A to 2 in [A, B, C,
  // D] leaves [B, C, D] and gives [B, C, A, D].
  std::size_t at = std::min(index, l.size());
  l.insert(l.begin() + std::ptrdiff_t(at), placed.begin(), placed.end());
}

void remove_children(World& w, Entity parent, std::span<const Entity> children) {
  for (Entity c : children) {
    const ChildOf* co = w.get<ChildOf>(c);
    if (co && co->parent == parent) w.remove<ChildOf>(c);
  }
}

void detach_all_children(World& w, Entity parent) {
  const Children* ch = w.get<Children>(parent);
  if (!ch) return;
  // A copy, since each removal edits the live list and the last one removes Children itself.
  std::vector<Entity> kids = ch->list();
  remove_children(w, parent, kids);
}

void despawn_children(World& w, Entity parent) {
  const Children* ch = w.get<Children>(parent);
  if (!ch) return;
  std::vector<Entity> kids = ch->list();
  for (Entity k : kids) w.despawn(k);
}

std::vector<Entity> ancestors(const World& w, Entity e) {
  std::vector<Entity> out;
  for (std::size_t guard = 0; guard <= w.entity_count(); ++guard) {
    const ChildOf* c = w.get<ChildOf>(e);
    // A link to itself is the mark on_insert leaves on a refused relation, so it counts as no
    // parent.
    if (!c || c->parent == e) break;
    e = c->parent;
    out.push_back(e);
  }
  return out;
}

Entity root_ancestor(const World& w, Entity e) {
  auto a = ancestors(w, e);
  return a.empty() ? e : a.back();
}

std::vector<Entity> descendants(const World& w, Entity e) {
  std::vector<Entity> out, stack{e};
  while (!stack.empty() && out.size() <= w.entity_count()) {
    Entity cur = stack.back();
    stack.pop_back();
    if (cur != e) out.push_back(cur);
    // Pushed in reverse so the first child is popped first: for children [A, B] where A has C, the
    // result is A, C, B.
    if (const Children* c = w.get<Children>(cur))
      for (auto it = c->list().rbegin(); it != c->list().rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// ---- EntityWorldMut / EntityCommands hierarchy operations

EntityWorldMut& EntityWorldMut::add_child(Entity child) {
  tw::ecs::add_child(*world_, entity_, child);
  return *this;
}
EntityWorldMut& EntityWorldMut::add_children(std::span<const Entity> children) {
  for (Entity c : children) tw::ecs::add_child(*world_, entity_, c);
  return *this;
}
EntityWorldMut& EntityWorldMut::insert_children(std::size_t index, std::span<const Entity> children) {
  tw::ecs::insert_children(*world_, entity_, index, children);
  return *this;
}
EntityWorldMut& EntityWorldMut::remove_children(std::span<const Entity> children) {
  tw::ecs::remove_children(*world_, entity_, children);
  return *this;
}
EntityWorldMut& EntityWorldMut::detach_all_children() {
  tw::ecs::detach_all_children(*world_, entity_);
  return *this;
}
EntityWorldMut& EntityWorldMut::despawn_children() {
  tw::ecs::despawn_children(*world_, entity_);
  return *this;
}

EntityCommands& EntityCommands::add_child(Entity child) {
  Entity p = e_;
  cmd_.push([p, child](World& w) {
    // Checked when the command runs, as p may have been despawned since it was queued. Stopping
    // here also leaves the child with its present parent, which the insert would have detached
    // first.
    if (!w.contains(p)) return detail::warn_missing_entity("add_child", p);
    tw::ecs::add_child(w, p, child);
  });
  return *this;
}
EntityCommands& EntityCommands::add_children(std::vector<Entity> children) {
  Entity p = e_;
  cmd_.push([p, c = std::move(children)](World& w) {
    if (!w.contains(p)) return detail::warn_missing_entity("add_children", p);
    for (Entity k : c) tw::ecs::add_child(w, p, k);
  });
  return *this;
}
EntityCommands& EntityCommands::insert_children(std::size_t index, std::vector<Entity> children) {
  Entity p = e_;
  // The closure owns the vector, so the span made from it stays valid during the call.
  cmd_.push([p, index, c = std::move(children)](World& w) { tw::ecs::insert_children(w, p, index, c); });
  return *this;
}
EntityCommands& EntityCommands::remove_children(std::vector<Entity> children) {
  Entity p = e_;
  cmd_.push([p, c = std::move(children)](World& w) { tw::ecs::remove_children(w, p, c); });
  return *this;
}
EntityCommands& EntityCommands::detach_all_children() {
  Entity p = e_;
  cmd_.push([p](World& w) { tw::ecs::detach_all_children(w, p); });
  return *this;
}
EntityCommands& EntityCommands::despawn_children() {
  Entity p = e_;
  cmd_.push([p](World& w) { tw::ecs::despawn_children(w, p); });
  return *this;
}
EntityCommands& EntityCommands::set_parent(Entity parent) {
  Entity c = e_;
  cmd_.push([c, parent](World& w) {
    if (!w.contains(c)) return detail::warn_missing_entity("set_parent", c);
    tw::ecs::add_child(w, parent, c);
  });
  return *this;
}
// Dropping the component is enough: on_replace takes the child off its parent's list.
EntityCommands& EntityCommands::remove_parent() { return remove<ChildOf>(); }

}  // namespace tw::ecs
