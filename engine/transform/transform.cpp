#include "transform/transform.hpp"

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
  static Pools of(ecs::World& world) {
    return {world.pool<Transform>(), world.pool<GlobalTransform>(), world.pool<ecs::Children>()};
  }
};

template <class T>
T* value_of(ecs::Pool<T>* p, ecs::Entity e) noexcept {
  if (p == nullptr) return nullptr;
  const std::uint32_t d = p->find(e.index());
  return d != ecs::PoolBase::npos && p->entities()[d] == e ? &p->at(d) : nullptr;
}

void write_global(ecs::World& world, Pools& pools, ecs::Entity e, const glm::mat4& m) {
  ecs::Pool<GlobalTransform>* p = pools.global;
  const std::uint32_t d = p ? p->find(e.index()) : ecs::PoolBase::npos;
  if (d == ecs::PoolBase::npos || p->entities()[d] != e) {
    world.insert(e, GlobalTransform{m});
    pools = Pools::of(world);  // the insert may have created pools (its hooks and observers run)
  } else if (p->at(d).matrix != m) {
    p->at(d).matrix = m;  // marks changed only when the value moved
    p->changed_ticks()[d] = world.change_tick();
  }
}

void propagate_down(ecs::World& world, Pools& pools, ecs::Entity e, const glm::mat4& parent, int depth) {
  const Transform* t = value_of(pools.local, e);
  if (t == nullptr) return;  // a child without Transform ends the chain
  const glm::mat4 mine = parent * t->compute_matrix();
  write_global(world, pools, e, mine);
  if (depth > 1024) return;  // a cycle cannot form through ChildOf, but never recurse without bound
  if (const auto* children = value_of(pools.children, e)) {
    const std::vector<ecs::Entity> kids = children->list();
    for (ecs::Entity c : kids) propagate_down(world, pools, c, mine, depth + 1);
  }
}

}  // namespace

void propagate_transforms(ecs::World& world) {
  // Recomputing every frame keeps the rule simple (no stale children after a re-parent); writes mark
  // GlobalTransform changed only where it really moved, which is what renderers and audio watch.
  std::vector<ecs::Entity> roots;
  for (auto e : world.query<ecs::Entity, ecs::With<Transform>, ecs::Without<ecs::ChildOf>>()) roots.push_back(e);
  Pools pools = Pools::of(world);
  for (ecs::Entity r : roots) propagate_down(world, pools, r, glm::mat4(1.0f), 0);
}

void TransformPlugin::build(app::App& app) {
  app.add_observer([](ecs::On<ecs::Add, Transform> ev, ecs::Commands cmd) {
    cmd.entity(ev.entity()).insert_if_new(GlobalTransform{});
  });
  app.add_systems(app::PostStartup, app::systems(propagate_transforms).in_set(TransformSystems::Propagate));
  app.add_systems(app::PostUpdate, app::systems(propagate_transforms).in_set(TransformSystems::Propagate));
}

}  // namespace tw::transform
