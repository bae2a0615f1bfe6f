#pragma once
// Cables between linked power buildings, lying on the ground below the straight line between the anchors.
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/power/components.hpp"
#include "core_game/power/mesh_data.hpp"
#include "ecs/entity.hpp"

namespace tw::physics {
class PhysicsWorld;
}

namespace tarn {

inline constexpr float kWireRayStartAbove = 100.0f;
inline constexpr float kWireRayLength = 200.0f;
inline constexpr float kWireLift = 0.05f;
inline constexpr float kWireHalfWidth = 0.075f;
inline constexpr float kWireHalfHeight = 0.05f;
inline constexpr float kWireSideThreshold = 0.001f;

// What a synchronisation pass does with the wires: which existing wire entities to despawn (their pair is no
// longer recorded) and which records need a new wire (their pair had no wire before the pass). A wire is
// identified by (from, to); is_attachment is not part of the identity.
struct ExistingWire {
  tw::ecs::Entity entity;
  tw::ecs::Entity from;
  tw::ecs::Entity to;
};
struct WireSyncPlan {
  std::vector<tw::ecs::Entity> despawn;
  std::vector<std::size_t> build;  // indices into the connections, in list order
};
WireSyncPlan plan_wire_sync(std::span<const ExistingWire> existing, std::span<const WireConnection> connections);

// Distance to the first solid surface straight down from origin within max_distance, if any.
using GroundProbe = std::function<std::optional<float>(glm::vec3 origin, float max_distance)>;

// A probe over the physics world that ignores the given entities (the buildings and their descendants).
GroundProbe physics_ground_probe(const tw::physics::PhysicsWorld& physics, std::span<const tw::ecs::Entity> excluded);

// The cable mesh from anchor a to anchor b: about one sample per metre of horizontal length (at least two), each
// dropped onto the ground; a box cross-section 0.15 m wide and 0.1 m high, open at both ends.
TriangleMeshData build_power_wire_mesh(glm::vec3 a, glm::vec3 b, const GroundProbe& probe);

}  // namespace tarn
