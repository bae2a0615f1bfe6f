#pragma once
// Physics components. A body (RigidBody) and its colliders are plain components; the Bullet world follows them.
// Lengths in metres, +Y up.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "asset/mesh_data.hpp"
#include "ecs/entity.hpp"

namespace tw::physics {

// How a body moves. Static bodies never move by simulation (moving their Transform relocates them); dynamic
// bodies are simulated; kinematic bodies move by their velocity components and push dynamic ones.
struct RigidBody {
  enum class Kind : std::uint8_t { Static, Dynamic, Kinematic };
  Kind kind = Kind::Static;

  static RigidBody fixed() { return {Kind::Static}; }
  static RigidBody dynamic() { return {Kind::Dynamic}; }
  static RigidBody kinematic() { return {Kind::Kinematic}; }
  bool is_static() const { return kind == Kind::Static; }
  friend bool operator==(const RigidBody&, const RigidBody&) = default;
};

struct BoxShape {
  glm::vec3 half_extents{0.5f};
};
struct SphereShape {
  float radius = 0.5f;
};
// Capsule and cylinder stand along local +Y; `half_height` is half the length of the straight part (capsule) or of
// the whole cylinder.
struct CapsuleShape {
  float radius = 0.5f;
  float half_height = 0.5f;
};
struct CylinderShape {
  float radius = 0.5f;
  float half_height = 0.5f;
};
// Point, vertex and height data are immutable and shared: copies of a collider (a tile's clone of its library
// entry, every spawn of one model) share them, and the world builds one Bullet shape per data and scale.
struct ConvexHullShape {
  std::shared_ptr<const std::vector<glm::vec3>> points;
};
struct TriangleMeshShape {
  std::shared_ptr<const std::vector<glm::vec3>> vertices;
  std::shared_ptr<const std::vector<std::uint32_t>> indices;  // three per triangle
};
// n x n samples, row-major by z then x (`heights[z * n + x]`). The field spans `scale.x` by `scale.z` metres,
// centred on the entity's origin; sample values are multiplied by `scale.y`.
struct HeightFieldShape {
  std::uint32_t n = 0;
  std::shared_ptr<const std::vector<float>> heights;
  glm::vec3 scale{1.0f};
};

using ColliderShape = std::variant<BoxShape, SphereShape, CapsuleShape, CylinderShape, ConvexHullShape,
                                   TriangleMeshShape, HeightFieldShape>;

// A collision shape placed at its entity. On an entity without a body of its own it belongs to the nearest
// ancestor's body; with no body above it, it is a static collider.
struct Collider {
  ColliderShape shape;

  static Collider box(glm::vec3 half_extents) { return {BoxShape{half_extents}}; }
  static Collider cuboid(float x, float y, float z) { return {BoxShape{{x * 0.5f, y * 0.5f, z * 0.5f}}}; }
  static Collider sphere(float radius) { return {SphereShape{radius}}; }
  static Collider capsule(float radius, float half_height) { return {CapsuleShape{radius, half_height}}; }
  static Collider cylinder(float radius, float half_height) { return {CylinderShape{radius, half_height}}; }
  static Collider convex_hull(std::vector<glm::vec3> points) {
    return {ConvexHullShape{std::make_shared<const std::vector<glm::vec3>>(std::move(points))}};
  }
  static Collider trimesh(std::vector<glm::vec3> v, std::vector<std::uint32_t> i) {
    return {TriangleMeshShape{std::make_shared<const std::vector<glm::vec3>>(std::move(v)),
                              std::make_shared<const std::vector<std::uint32_t>>(std::move(i))}};
  }
  static Collider heightfield(std::uint32_t n, std::vector<float> heights, glm::vec3 scale) {
    return {HeightFieldShape{n, std::make_shared<const std::vector<float>>(std::move(heights)), scale}};
  }
};

inline constexpr std::uint32_t kAllLayers = 0xFFFFFFFFu;

// Two objects collide when each one's memberships meet the other's filters.
struct CollisionLayers {
  std::uint32_t memberships = 1;
  std::uint32_t filters = kAllLayers;
  friend bool operator==(const CollisionLayers&, const CollisionLayers&) = default;
};

struct LockedAxes {
  enum : std::uint8_t {
    TranslationX = 1,
    TranslationY = 2,
    TranslationZ = 4,
    RotationX = 8,
    RotationY = 16,
    RotationZ = 32,
    AllRotation = RotationX | RotationY | RotationZ,
  };
  std::uint8_t bits = 0;
  static LockedAxes rotation_locked() { return {AllRotation}; }
  bool locked(std::uint8_t axis) const { return (bits & axis) != 0; }
};

struct GravityScale {
  float value = 1.0f;
};
struct LinearDamping {
  float value = 0.0f;
};
struct AngularDamping {
  float value = 0.0f;
};
struct LinearVelocity {
  glm::vec3 value{0.0f};
};
struct AngularVelocity {
  glm::vec3 value{0.0f};
};  // radians per second about each world axis
struct Mass {
  float value = 1.0f;
};  // dynamic bodies; default 1 kg
struct Friction {
  float value = 0.5f;
};
struct Restitution {
  float value = 0.0f;
};

// Turns off rendering interpolation for a moving body (its Transform then shows the last fixed step).
struct NoTransformInterpolation {};

// Triangle data of a mesh entity (the scene spawner provides it for every mesh of a spawned model).
using MeshData = asset::MeshData;
using MeshGeometry = asset::MeshGeometry;

// Builds colliders for every mesh of the entity's hierarchy (entities with MeshData at or below it), then removes
// itself. The colliders share the mesh's geometry. Meshes not yet present are not waited for: insert it once the
// hierarchy exists (on its scene's ready event).
struct ColliderConstructorHierarchy {
  enum class Kind : std::uint8_t { ConvexHull, TriangleMesh };
  Kind kind = Kind::ConvexHull;
  // Layers given to every built collider; none leaves them to the body.
  bool set_layers = false;
  CollisionLayers layers{};
};

}  // namespace tw::physics
