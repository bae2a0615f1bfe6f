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

void write_global(ecs::World& world, ecs::Entity e, const glm::mat4& m) {
  const GlobalTransform* g = world.get<GlobalTransform>(e);
  if (g == nullptr) {
    world.insert(e, GlobalTransform{m});
  } else if (g->matrix != m) {
    world.get_mut<GlobalTransform>(e)->matrix = m;  // marks changed only when the value moved
  }
}

void propagate_down(ecs::World& world, ecs::Entity e, const glm::mat4& parent, int depth) {
  const Transform* t = world.get<Transform>(e);
  if (t == nullptr) return;  // a child without Transform ends the chain
  const glm::mat4 mine = parent * t->compute_matrix();
  write_global(world, e, mine);
  if (depth > 1024) return;  // a cycle cannot form through ChildOf, but never recurse without bound
  if (const auto* children = world.get<ecs::Children>(e)) {
    const std::vector<ecs::Entity> kids = children->list();
    for (ecs::Entity c : kids) propagate_down(world, c, mine, depth + 1);
  }
}

}  // namespace

void propagate_transforms(ecs::World& world) {
  // Recomputing every frame keeps the rule simple (no stale children after a re-parent); writes mark
  // GlobalTransform changed only where it really moved, which is what renderers and audio watch.
  std::vector<ecs::Entity> roots;
  for (auto e : world.query<ecs::Entity, ecs::With<Transform>, ecs::Without<ecs::ChildOf>>()) roots.push_back(e);
  for (ecs::Entity r : roots) propagate_down(world, r, glm::mat4(1.0f), 0);
}

void TransformPlugin::build(app::App& app) {
  app.add_observer([](ecs::On<ecs::Add, Transform> ev, ecs::Commands cmd) {
    cmd.entity(ev.entity()).insert_if_new(GlobalTransform{});
  });
  app.add_systems(app::PostStartup, app::systems(propagate_transforms).in_set(TransformSystems::Propagate));
  app.add_systems(app::PostUpdate, app::systems(propagate_transforms).in_set(TransformSystems::Propagate));
}

}  // namespace tw::transform
