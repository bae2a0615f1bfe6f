#include "transform/transform.hpp"

#include <optional>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

namespace tw::transform {

Transform Transform::from_matrix(const glm::mat4& m) {
  Transform t;
  glm::vec3 skew;
  glm::vec4 perspective;
  glm::decompose(m, t.scale, t.rotation, t.translation, skew, perspective);
  t.rotation = glm::normalize(t.rotation);
  return t;
}

Transform& Transform::look_at(glm::vec3 target, glm::vec3 up_hint) {
  glm::vec3 dir = target - translation;
  if (glm::dot(dir, dir) < 1e-12f) return *this;
  dir = glm::normalize(dir);
  glm::vec3 up_v = up_hint;
  // Looking straight along the hint: pick another up so the basis stays defined.
  if (std::abs(glm::dot(dir, glm::normalize(up_hint))) > 0.9999f) up_v = glm::vec3(0, 0, 1);
  rotation = glm::quatLookAtRH(dir, up_v);
  return *this;
}

glm::mat4 Transform::compute_matrix() const {
  glm::mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(translation, 1.0f);
  return m;
}

Transform Transform::mul_transform(const Transform& child) const {
  Transform out;
  out.translation = transform_point(child.translation);
  out.rotation = glm::normalize(rotation * child.rotation);
  out.scale = scale * child.scale;
  return out;
}

namespace {

// The pools, looked up once per frame rather than once per entity and component.
struct Pools {
  ecs::Pool<Transform>* local;
  ecs::Pool<GlobalTransform>* global;
  ecs::Pool<ecs::Children>* children;
  ecs::Pool<ecs::ChildOf>* parents;
  static Pools of(ecs::World& world) {
    return {world.pool<Transform>(), world.pool<GlobalTransform>(), world.pool<ecs::Children>(),
            world.pool<ecs::ChildOf>()};
  }
};

struct SubtreeStart {
  glm::mat4 parent;
  int depth;
};

// What the previous propagation covered, so the next one visits only the subtrees that changed since.
struct PropagationState {
  ecs::Tick seen = 0;              // changes up to this tick are propagated
  ecs::Tick written = 0;           // the tick of propagation's own GlobalTransform writes, not a change to follow
  ecs::MessageCursor lost_parent;  // ChildOf removed: the entity became a root
  ecs::MessageCursor lost_global;  // GlobalTransform removed by someone else: it comes back
  // Scratch kept between frames: entities whose subtrees are recomputed, marked by entity index.
  std::vector<ecs::Entity> dirty;
  std::vector<std::uint8_t> marked;
  std::vector<ecs::Entity> chain;
  ecs::Entity last_parent;  // the parent `last_start` was worked out for, within one run
  std::optional<SubtreeStart> last_start;

  bool is_marked(ecs::Entity e) const { return e.index() < marked.size() && marked[e.index()] != 0; }
  void mark(ecs::Entity e) {
    if (e.index() >= marked.size()) marked.resize(std::size_t(e.index()) + 1, 0);
    if (marked[e.index()] != 0) return;
    marked[e.index()] = 1;
    dirty.push_back(e);
  }
};

// A node deeper than this below its root is left alone (ChildOf cannot form a cycle; this bounds the walks).
constexpr std::size_t kMaxDepth = 1025;

template <class T>
T* value_of(ecs::Pool<T>* p, ecs::Entity e) noexcept {
  if (p == nullptr) return nullptr;
  const std::uint32_t d = p->find(e.index());
  return d != ecs::PoolBase::npos && p->entities()[d] == e ? &p->at(d) : nullptr;
}

template <class T, class F>
void for_each_changed(const ecs::Pool<T>* p, ecs::Tick seen, ecs::Tick now, F&& f) {
  if (p) ecs::for_each_changed(*p, seen, now, f);
}

// Every live entity with a Transform whose own placement may differ from its GlobalTransform: its Transform or
// parent link changed, it lost its parent, or its GlobalTransform was written or removed by someone else.
void collect_dirty(ecs::World& world, const Pools& pools, PropagationState& s, ecs::Tick now) {
  auto with_transform = [&](ecs::Entity e) {
    if (value_of(pools.local, e) != nullptr) s.mark(e);
  };
  for_each_changed(pools.local, s.seen, now, [&](ecs::Entity e, ecs::Tick) { s.mark(e); });
  for_each_changed(pools.parents, s.seen, now, [&](ecs::Entity e, ecs::Tick) { with_transform(e); });
  for_each_changed(pools.global, s.seen, now, [&](ecs::Entity e, ecs::Tick t) {
    if (t != s.written) with_transform(e);
  });
  for (ecs::Entity e : ecs::read_messages(world.pool_or_create<ecs::ChildOf>().removed, s.lost_parent))
    with_transform(e);
  for (ecs::Entity e : ecs::read_messages(world.pool_or_create<GlobalTransform>().removed, s.lost_global))
    with_transform(e);
}

// The world matrix of `parent`, multiplied in the same order as a walk down from its root does, and the depth of
// its children; none when `parent`'s own subtree is recomputed anyway or when no root reaches it (an ancestor
// without Transform, or too deep).
std::optional<SubtreeStart> below(const Pools& pools, PropagationState& s, ecs::Entity parent) {
  s.chain.clear();
  for (ecs::Entity at = parent;;) {
    if (s.is_marked(at) || value_of(pools.local, at) == nullptr || s.chain.size() == kMaxDepth) return std::nullopt;
    s.chain.push_back(at);
    const ecs::ChildOf* up = value_of(pools.parents, at);
    if (up == nullptr) break;
    at = up->parent;
  }
  glm::mat4 m(1.0f);
  for (auto it = s.chain.rbegin(); it != s.chain.rend(); ++it) m = m * value_of(pools.local, *it)->compute_matrix();
  return SubtreeStart{m, int(s.chain.size())};
}

// Where `e`'s subtree starts being recomputed. Siblings come one after another in the pools, so the answer for
// the last parent is kept.
std::optional<SubtreeStart> subtree_start(const Pools& pools, PropagationState& s, ecs::Entity e) {
  const ecs::ChildOf* up = value_of(pools.parents, e);
  if (up == nullptr) return SubtreeStart{glm::mat4(1.0f), 0};
  if (up->parent != s.last_parent) {
    s.last_parent = up->parent;
    s.last_start = below(pools, s, up->parent);
  }
  return s.last_start;
}

void write_global(ecs::World& world, Pools& pools, ecs::Entity e, const glm::mat4& m) {
  ecs::Pool<GlobalTransform>* p = pools.global;
  const std::uint32_t d = p ? p->find(e.index()) : ecs::PoolBase::npos;
  if (d == ecs::PoolBase::npos || p->entities()[d] != e) {
    world.insert(e, GlobalTransform{m});
    pools = Pools::of(world);  // the insert may have created pools (its hooks and observers run)
  } else if (p->at(d).matrix != m) {
    p->at(d).matrix = m;  // marks changed only when the value moved
    p->mark_changed(d, world.change_tick());
  }
}

void propagate_down(ecs::World& world, Pools& pools, ecs::Entity e, const glm::mat4& parent, int depth) {
  const Transform* t = value_of(pools.local, e);
  if (t == nullptr) return;  // a child without Transform ends the chain
  const glm::mat4 mine = parent * t->compute_matrix();
  write_global(world, pools, e, mine);
  if (depth >= int(kMaxDepth)) return;
  if (const auto* children = value_of(pools.children, e)) {
    const std::vector<ecs::Entity> kids = children->list();
    for (ecs::Entity c : kids) propagate_down(world, pools, c, mine, depth + 1);
  }
}

PropagationState start_tracking(ecs::World& world) {
  // Removals are recorded only while someone reads them; the first run recomputes everything anyway.
  PropagationState s;
  auto& parents = world.pool_or_create<ecs::ChildOf>();
  ++parents.removed_readers;
  s.lost_parent.next = parents.removed.next_id();
  auto& globals = world.pool_or_create<GlobalTransform>();
  ++globals.removed_readers;
  s.lost_global.next = globals.removed.next_id();
  return s;
}

void propagate_changes(ecs::World& world, PropagationState& s) {
  const ecs::Tick now = world.change_tick();
  Pools pools = Pools::of(world);
  collect_dirty(world, pools, s, now);
  s.last_parent = ecs::Entity{};  // never alive: nothing worked out yet in this run
  // Own writes get a tick of their own, so that the next run can tell them from anyone else's.
  s.written = world.increment_change_tick();
  for (ecs::Entity e : s.dirty)
    if (auto start = subtree_start(pools, s, e)) propagate_down(world, pools, e, start->parent, start->depth);
  for (ecs::Entity e : s.dirty) s.marked[e.index()] = 0;
  s.dirty.clear();
  s.seen = now;
  // Whatever the caller changes after this call is newer than both ticks above.
  world.increment_change_tick();
}

}  // namespace

// Untouched subtrees cost a scan of change ticks and nothing more. A GlobalTransform written or removed by anyone
// else is put right too. Callers may run it again inside a frame (to read positions of entities spawned in it).
void propagate_transforms(ecs::World& world) {
  if (!world.contains_resource<PropagationState>()) world.insert_resource(start_tracking(world));
  world.resource_scope<PropagationState>([](ecs::World& w, PropagationState& s) { propagate_changes(w, s); });
}

void propagate_entities(ecs::World& world, std::span<const ecs::Entity> entities) {
  PropagationState scratch;  // nothing marked: every chain is worked out from the Transforms
  Pools pools = Pools::of(world);
  for (ecs::Entity e : entities) {
    if (auto own = below(pools, scratch, e)) write_global(world, pools, e, own->parent);
  }
}

void TransformPlugin::build(app::App& app) {
  app.add_observer([](ecs::On<ecs::Add, Transform> ev, ecs::Commands cmd) {
    cmd.entity(ev.entity()).insert_if_new(GlobalTransform{});
  });
  app.add_systems(app::PostStartup, app::systems(propagate_transforms).in_set(TransformSystems::Propagate));
  app.add_systems(app::PostUpdate, app::systems(propagate_transforms).in_set(TransformSystems::Propagate));
}

}  // namespace tw::transform
