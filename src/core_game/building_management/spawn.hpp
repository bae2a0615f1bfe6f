#pragma once
// Making a building entity from its definition: standard components, the definition's records, the
// overview camera's footprint, support platforms over lower ground, and its cells in the spatial grid.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <glm/vec3.hpp>

#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "ecs/ecs.hpp"
#include "physics/components.hpp"
#include "scene/scene.hpp"

namespace tarn {

struct BuildingSpawnRequest {
  glm::ivec3 anchor{0};
  glm::vec3 world_position{0.0f};  // footprint centre on x and z, anchor y
  BuildingType kind{};
  std::uint8_t rotation = 0;
  bool cast_support_platforms = false;
  bool player_placed = false;
};

struct BuildingSpawnError {
  enum class Kind { DefinitionNotFound, ModelHandleNotFound, AreaOccupied, MissingTerrain };
  Kind kind{};
  std::string building_id;
  glm::ivec3 cell{0};  // MissingTerrain: the cell without ground (x, anchor y, z)
  std::string message() const;
  friend bool operator==(const BuildingSpawnError&, const BuildingSpawnError&) = default;
};

// A downward ray against the ground and building colliders: hit distance, or none within max_distance.
// Without it the physics world's own ray cast is used; tests install flat ground or gaps.
struct SupportRayCast {
  std::function<std::optional<float>(glm::vec3 origin, glm::vec3 direction, float max_distance,
                                     std::uint32_t layer_mask)>
      cast;
};

inline constexpr std::uint32_t kSupportRayMask = 11;  // buildings, platforms and terrain
inline constexpr std::uint32_t kBuildingColliderMembership = 2;
inline constexpr std::uint32_t kBuildingColliderFilters = 27;
inline constexpr float kSupportRayHeight = 10.0f;
inline constexpr float kSupportRayLength = 150.0f;

// A support platform under one cell of a building (child of the building), and the box collider under it
// (which also carries the physics collider and its layers).
struct SupportPlatform {
  BuildingAssetHandle scene;
};
struct SupportPlatformCollider {
  glm::vec3 half_extents{0.25f};
  std::uint32_t membership = kBuildingColliderMembership;
  std::uint32_t filters = kBuildingColliderFilters;
};

// The scene of a building's kind, as the renderer will instance it.
struct BuildingScene {
  BuildingAssetHandle handle;
};

using BuildingSpawnResult = std::variant<tw::ecs::Entity, BuildingSpawnError>;

// Scene ready on a building or support platform: its StillLoading goes.
void on_scene_ready_clear_loading(tw::ecs::On<tw::scene::SceneInstanceReady> ev, tw::ecs::Commands cmd);
// Scene ready on a building without a rigid body yet: NeedsBuildingPhysics.
void on_building_physics_ready(
    tw::ecs::On<tw::scene::SceneInstanceReady> ev,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<Building>, tw::ecs::Without<tw::physics::RigidBody>> buildings,
    tw::ecs::Commands cmd);
// One frame after the scene is ready: a static body, colliders built from every mesh below it, building layers.
void add_building_physics_deferred(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<NeedsBuildingPhysics>> pending,
                                   tw::ecs::Commands cmd);

// The world position of a footprint's centre: anchor + (extent - 1) / 2 on x and z (rotated extents), anchor y.
glm::vec3 footprint_centre(const BuildingDefinition& def, glm::ivec3 anchor, BuildingRotation r);
// The definition's first PositionOffset record (zero without one): the only one placement and spawning read.
PositionOffset first_position_offset(const BuildingDefinition& def);

CameraBoundsFootprint camera_bounds_footprint_from_rect(float min_x, float min_z, float max_x, float max_z,
                                                        float margin);

// Inserts the component a definition record names (a later record of a kind replaces an earlier one).
void insert_building_component_data(tw::ecs::EntityWorldMut& e, const BuildingComponentData& record);

// Spawns at once into the world; cells are registered and BuildingBuilt is written (player placements only)
// before it returns. A missing ground under the footprint is an error, nothing spawned: a placement came from a
// peer, a loaded building from a save that may have been edited.
BuildingSpawnResult spawn_building(tw::ecs::World& world, const BuildingSpawnRequest& request);

}  // namespace tarn
