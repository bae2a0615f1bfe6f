#pragma once
// Rigid-body physics on Bullet. The world follows the physics components (see components.hpp): bodies and
// colliders are built, rebuilt and removed as components are inserted, changed, removed or despawned. The
// simulation steps once per fixed step (FixedPostUpdate); moving bodies' transforms are interpolated between the
// last two steps for rendering (PostUpdate, before transform propagation).
#include <memory>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "physics/components.hpp"
#include "transform/transform.hpp"

namespace tw::physics {

struct QueryFilter {
  std::uint32_t mask = kAllLayers;    // only colliders whose memberships meet this mask
  std::vector<ecs::Entity> excluded;  // neither these entities' colliders nor the bodies they name

  static QueryFilter from_mask(std::uint32_t m) { return QueryFilter{m, {}}; }
  QueryFilter& exclude(ecs::Entity e) {
    excluded.push_back(e);
    return *this;
  }
};

struct RayHit {
  ecs::Entity entity;     // the collider's entity
  ecs::Entity body;       // the body it belongs to (== entity for a collider without a body)
  float distance = 0.0f;  // along the normalised direction
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};
};

struct ShapeHit {
  ecs::Entity entity;
  ecs::Entity body;
  float distance = 0.0f;   // how far the shape travelled before touching
  glm::vec3 point{0.0f};   // the contact point on the other collider
  glm::vec3 normal{0.0f};  // the other collider's surface normal there
};

enum class PhysicsSystems { Prepare, Step, Interpolate };

// The Bullet world and spatial queries (resource). Queries see the state after the last step (and after the
// last body rebuild).
class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(PhysicsWorld&&) noexcept;
  PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

  void set_gravity(glm::vec3 g);
  glm::vec3 gravity() const;

  // First hit along the ray within max_distance. With `solid`, an origin inside a collider hits it at distance 0.
  // A zero or non-finite direction or a negative distance finds nothing.
  std::optional<RayHit> cast_ray(glm::vec3 origin, glm::vec3 direction, float max_distance, bool solid,
                                 const QueryFilter& filter = {}) const;
  // All hits along the ray, nearest first.
  std::vector<RayHit> cast_ray_all(glm::vec3 origin, glm::vec3 direction, float max_distance,
                                   const QueryFilter& filter = {}) const;
  // Sweeps a convex shape (box, sphere, capsule, cylinder, convex hull) from origin along direction. A shape
  // already touching at the start hits at distance 0.
  std::optional<ShapeHit> cast_shape(const ColliderShape& shape, glm::vec3 origin, glm::quat rotation,
                                     glm::vec3 direction, float max_distance, const QueryFilter& filter = {}) const;

  // Number of Bullet objects (bodies and static colliders) now in the world.
  std::size_t object_count() const;
  // Number of object pairs whose bounds overlap and that may touch: never two fixed ones.
  std::size_t pair_count() const;
  // Number of static objects the last step placed again: those at or below an entity whose Transform or parent
  // changed. The others stay where they were built.
  std::size_t statics_placed() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Builds and rebuilds Bullet objects for changed entities, pushes poses and velocities, steps by the fixed
// timestep and writes poses and velocities back. The pieces run in FixedPostUpdate; exposed for tests.
void physics_fixed_step(ecs::World& world);
// Puts moving bodies' Transforms back on the last step's pose (FixedFirst), so fixed-step systems never see the
// interpolated pose.
void restore_step_transforms(ecs::World& world);
// Sets moving bodies' Transforms between the last two steps by the fixed overstep.
void interpolate_transforms(ecs::World& world);
// Replaces every ColliderConstructorHierarchy by colliders on the meshes below it.
void construct_hierarchy_colliders(ecs::World& world);

struct PhysicsPlugin {
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};
  void build(app::App& app);
};

}  // namespace tw::physics
