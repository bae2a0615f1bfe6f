#pragma once
// Local and global transforms of entities, and their propagation down the ChildOf hierarchy.
// Conventions: right-handed, +Y up, -Z forward, lengths in metres.
#include <span>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "app/app.hpp"

namespace tw::transform {

struct GlobalTransform;

// Position, rotation and scale relative to the parent (or the world for roots).
struct Transform {
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};

  static Transform from_xyz(float x, float y, float z) { return from_translation({x, y, z}); }
  static Transform from_translation(glm::vec3 t) { return Transform{t, {1, 0, 0, 0}, {1, 1, 1}}; }
  static Transform from_rotation(glm::quat r) { return Transform{{0, 0, 0}, r, {1, 1, 1}}; }
  static Transform from_scale(glm::vec3 s) { return Transform{{0, 0, 0}, {1, 0, 0, 0}, s}; }
  static Transform from_matrix(const glm::mat4& m);

  Transform& with_rotation(glm::quat r) {
    rotation = r;
    return *this;
  }
  Transform& with_scale(glm::vec3 s) {
    scale = s;
    return *this;
  }
  Transform& with_translation(glm::vec3 t) {
    translation = t;
    return *this;
  }
  // Turns so that forward (-Z) points at `target`, with `up` as close to +Y of the result as possible.
  Transform& look_at(glm::vec3 target, glm::vec3 up = {0, 1, 0});

  glm::vec3 forward() const { return rotation * glm::vec3(0, 0, -1); }
  glm::vec3 back() const { return -forward(); }
  glm::vec3 right() const { return rotation * glm::vec3(1, 0, 0); }
  glm::vec3 left() const { return -right(); }
  glm::vec3 up() const { return rotation * glm::vec3(0, 1, 0); }
  glm::vec3 down() const { return -up(); }

  void rotate(glm::quat r) { rotation = glm::normalize(r * rotation); }
  void rotate_x(float radians) { rotate(glm::angleAxis(radians, glm::vec3(1, 0, 0))); }
  void rotate_y(float radians) { rotate(glm::angleAxis(radians, glm::vec3(0, 1, 0))); }
  void rotate_z(float radians) { rotate(glm::angleAxis(radians, glm::vec3(0, 0, 1))); }
  void rotate_local(glm::quat r) { rotation = glm::normalize(rotation * r); }

  glm::mat4 compute_matrix() const;
  glm::vec3 transform_point(glm::vec3 p) const { return rotation * (p * scale) + translation; }
  // This transform applied after `child` (parent * child).
  Transform mul_transform(const Transform& child) const;

  friend bool operator==(const Transform&, const Transform&) = default;
};

// World-space transform, written by propagation in PostUpdate. Inserted automatically with Transform.
struct GlobalTransform {
  glm::mat4 matrix{1.0f};

  static GlobalTransform from(const Transform& t) { return GlobalTransform{t.compute_matrix()}; }
  glm::vec3 translation() const { return glm::vec3(matrix[3]); }
  // Decomposes into translation, rotation and scale (no shear expected).
  Transform compute_transform() const { return Transform::from_matrix(matrix); }
  glm::quat rotation() const { return compute_transform().rotation; }
  glm::vec3 forward() const { return glm::normalize(glm::vec3(matrix * glm::vec4(0, 0, -1, 0))); }
  glm::vec3 right() const { return glm::normalize(glm::vec3(matrix * glm::vec4(1, 0, 0, 0))); }
  glm::vec3 up() const { return glm::normalize(glm::vec3(matrix * glm::vec4(0, 1, 0, 0))); }
  glm::vec3 transform_point(glm::vec3 p) const { return glm::vec3(matrix * glm::vec4(p, 1.0f)); }
  GlobalTransform mul_transform(const Transform& child) const {
    return GlobalTransform{matrix * child.compute_matrix()};
  }
  // The local transform that places an entity with this global transform under `parent`.
  Transform reparented_to(const GlobalTransform& parent) const {
    return Transform::from_matrix(glm::inverse(parent.matrix) * matrix);
  }

  friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

enum class TransformSystems { Propagate };

// Recomputes GlobalTransform of every entity whose own or any ancestor's Transform changed, or whose parent
// changed, since the last run. Entities with Transform but no ChildOf are roots.
void propagate_transforms(ecs::World& world);

// Brings the GlobalTransform of each of `entities` up to date from its own and its ancestors' Transforms, exactly
// as propagation would, without looking at the rest of the world: for a caller inside a frame that reads the
// places of a few entities spawned or moved in it. Anything below them is left to the next propagation, which
// also still visits them. An entity that no root reaches (an ancestor without Transform) is left alone.
void propagate_entities(ecs::World& world, std::span<const ecs::Entity> entities);

// Adds GlobalTransform alongside every Transform, and propagation in PostUpdate (and after Startup).
struct TransformPlugin {
  void build(app::App& app);
};

}  // namespace tw::transform
