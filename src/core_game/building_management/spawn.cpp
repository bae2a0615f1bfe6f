/*
 * Turns a spawn request into a building entity with its scene, components, grid cells and support
 * platforms. spawn_building looks up the definition, works out the turned footprint, tests the
 * area and probes the ground; the entity is created only after these steps, so a returned error
 * leaves no half-built one behind. The rest happens later through observers: when a scene is
 * ready, StillLoading is removed, and a building without a rigid body gets NeedsBuildingPhysics.
 * add_building_physics_deferred then swaps that marker for a fixed body and hull colliders.
 */
#include "core_game/building_management/spawn.hpp"

#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "asset/gltf.hpp"
#include "asset/server.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/camera_bounds.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "physics/physics.hpp"
#include "replication/registry.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

// A quaternion takes half the angle, hence pi / 4 for each quarter turn about Y. Index 1 gives
// about (0.707, 0, 0.707, 0), which turns +X to -Z, the same direction in which footprint_box
// turns offsets.
glm::quat rotation_quat(BuildingRotation r) {
  const float half = static_cast<float>(rotation_index(r)) * static_cast<float>(M_PI) / 4.0f;
  return glm::quat(std::cos(half), 0.0f, std::sin(half), 0.0f);  // (w, x, y, z)
}

std::string BuildingSpawnError::message() const {
  switch (kind) {
    case Kind::DefinitionNotFound:
      return fmt::format("Building definition not found: {}", building_id);
    case Kind::ModelHandleNotFound:
      return fmt::format("Model handle not found for building: {}", building_id);
    case Kind::AreaOccupied:
      return "Area is occupied by another building";
    case Kind::MissingTerrain:
      return fmt::format("{}: missing terrain collider under tile ({}, {}, {}) for support platform", building_id,
                         cell.x, cell.y, cell.z);
  }
  return {};
}

// The first offset among the definition's components wins; without one the offset is zero.
PositionOffset first_position_offset(const BuildingDefinition& def) {
  for (const auto& c : def.components)
    if (const auto* o = c.get_if<PositionOffset>()) return *o;
  return {};
}

// Cell coordinates count as cell centres, hence the minus one: an extent of 3 from anchor x 10
// covers 10, 11 and 12 and gives 11, an extent of 2 gives 10.5. Height stays at the anchor, and
// the definition's position offset is not applied.
glm::vec3 footprint_centre(const BuildingDefinition& def, glm::ivec3 anchor, BuildingRotation r) {
  const bool odd = rotation_index(r) % 2 == 1;
  const float ex = static_cast<float>(odd ? def.dimensions.depth : def.dimensions.width);
  const float ez = static_cast<float>(odd ? def.dimensions.width : def.dimensions.depth);
  return {static_cast<float>(anchor.x) + (ex - 1.0f) / 2.0f, static_cast<float>(anchor.y),
          static_cast<float>(anchor.z) + (ez - 1.0f) / 2.0f};
}

CameraBoundsFootprint camera_bounds_footprint_from_rect(float a, float b, float c, float d, float e) {
  return grid_cells_under_rect(a, b, c, d, e);
}

// Inserts the value held by the variant under its own component type, not the wrapping record.
void insert_building_component_data(tw::ecs::EntityWorldMut& e, const BuildingComponentData& record) {
  std::visit([&](const auto& value) { e.insert(value); }, record.value);
}

void on_scene_ready_clear_loading(tw::ecs::On<tw::scene::SceneInstanceReady> ev, tw::ecs::Commands cmd) {
  cmd.entity(ev.entity()).remove<StillLoading>();
}

void on_building_physics_ready(
    tw::ecs::On<tw::scene::SceneInstanceReady> ev,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<Building>, tw::ecs::Without<tw::physics::RigidBody>> buildings,
    tw::ecs::Commands cmd) {
  // The query leaves out entities that are no building or already have a rigid body, so a repeated
  // ready event does not ask for physics a second time.
  if (buildings.contains(ev.entity())) cmd.entity(ev.entity()).insert(NeedsBuildingPhysics{});
}

void add_building_physics_deferred(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<NeedsBuildingPhysics>> pending,
                                   tw::ecs::Commands cmd) {
  const tw::physics::CollisionLayers layers{kBuildingColliderMembership, kBuildingColliderFilters};
  for (Entity e : pending) {
    // Removing the marker takes the entity out of this query, so the colliders are requested once
    // per marker.
    cmd.entity(e).remove<NeedsBuildingPhysics>().insert(
        tw::physics::RigidBody::fixed(),
        tw::physics::ColliderConstructorHierarchy{tw::physics::ColliderConstructorHierarchy::Kind::ConvexHull, true,
                                                  layers},
        layers);
  }
}

BuildingSpawnResult spawn_building(World& world, const BuildingSpawnRequest& req) {
  const auto& registry = world.resource<BuildingRegistry>();
  const BuildingDefinition* def = registry.definition(req.kind);
  const std::string id(building_type_id(req.kind));
  if (!def) return BuildingSpawnError{BuildingSpawnError::Kind::DefinitionNotFound, id, {}};

  const BuildingRotation rot = rotation_from_index(req.rotation);
  const PositionOffset offset = first_position_offset(*def);
  const FootprintBox box =
      footprint_box(def->dimensions.width, def->dimensions.height, def->dimensions.depth, req.anchor, rot, offset);
  auto& grid = world.resource_mut<SpatialGrid>();
  // Only a player's placement is refused on occupied cells. Other requests go on, and
  // spatial_grid_insert later takes those cells over from their holders.
  if (req.player_placed && !all_grid_cells_free(grid, box))
    return BuildingSpawnError{BuildingSpawnError::Kind::AreaOccupied, id, {}};

  const BuildingAssetHandle* scene = registry.scene(req.kind);
  if (!scene) return BuildingSpawnError{BuildingSpawnError::Kind::ModelHandleNotFound, id, {}};

  const glm::quat q = rotation_quat(rot);
  // With a vertical offset the probed cells start at the anchor itself, so the sideways part of
  // the offset does not move them.
  const glm::ivec2 support_origin =
      offset.y == 0 ? glm::ivec2(box.origin.x, box.origin.z) : glm::ivec2(req.anchor.x, req.anchor.z);

  // Support platforms: depth of the ground under each visited cell (extractors: the rim only).
  std::vector<glm::vec3> platform_points;
  bool make_platforms = false;
  if (req.cast_support_platforms) {
    // A SupportRayCast resource with a function set takes precedence over the physics world; one
    // of the two must exist, but only when platforms were requested.
    const auto* rays = world.get_resource<SupportRayCast>();
    const auto* physics = world.get_resource<tw::physics::PhysicsWorld>();
    if ((!rays || !rays->cast) && !physics)
      panic("No physics world to cast support-platform rays; add the physics plug-in before spawning buildings");
    auto cast = [&](glm::vec3 origin) -> std::optional<float> {
      if (rays && rays->cast) return rays->cast(origin, {0.0f, -1.0f, 0.0f}, kSupportRayLength, kSupportRayMask);
      auto hit = physics->cast_ray(origin, {0.0f, -1.0f, 0.0f}, kSupportRayLength, true,
                                   tw::physics::QueryFilter::from_mask(kSupportRayMask));
      if (!hit) return std::nullopt;
      return hit->distance;
    };
    const bool rim_only = def->category == BuildingCategory::Extraction;
    float deepest = 0.0f;
    bool visited = false;
    const glm::quat inverse = glm::inverse(q);
    for (std::int32_t i = 0; i < box.extent.x; ++i) {
      for (std::int32_t k = 0; k < box.extent.z; ++k) {
        // Skips inner cells for extractors: a 5 by 5 footprint probes 16 of its 25 cells, and
        // missing ground below the other 9 does not stop the building.
        if (rim_only && i != 0 && i != box.extent.x - 1 && k != 0 && k != box.extent.z - 1) continue;
        const float x = static_cast<float>(support_origin.x + i), z = static_cast<float>(support_origin.y + k);
        const float y = static_cast<float>(req.anchor.y);
        auto hit = cast({x, y + kSupportRayHeight, z});
        // One probed cell without ground rejects the whole building, and the error names that
        // cell.
        if (!hit)
          return BuildingSpawnError{
              BuildingSpawnError::Kind::MissingTerrain, id, {support_origin.x + i, req.anchor.y, support_origin.y + k}};
        visited = true;
        // The ray starts kSupportRayHeight above the anchor level, so that height is taken off the
        // distance. Ground above the anchor level would come out negative and counts as depth 0.
        deepest = std::max(deepest, std::max(*hit - kSupportRayHeight, 0.0f));
        // Platforms become children of the building, so the world position is turned back into its
        // local space; the parent's transform then puts it over the probed cell again.
        platform_points.push_back(inverse * (glm::vec3(x, y, z) - req.world_position));
      }
    }
    // One deep cell is enough to support all of them: depths of 0, 0 and 0.5 give three platforms,
    // while a deepest value of 0.01 or less gives none.
    make_platforms = visited && deepest > 0.01f;
    if (make_platforms && !registry.support_platform_scene)
      panic(
          "Support platform scene missing in BuildingRegistry; populate canonical GLTF handles before spawning "
          "buildings");
  }

  // Buildings without a cycle time get both components too, with a default cycle and a one-shot
  // timer of zero length.
  BuildingCycle cycle;
  tw::app::Timer timer(tw::app::Duration::zero(), tw::app::TimerMode::Once);
  if (def->behavior.cycle_time) {
    const float t = *def->behavior.cycle_time;
    cycle = BuildingCycle{0.0f, t, true, def->behavior.auto_start};
    timer = tw::app::Timer::from_seconds(t, tw::app::TimerMode::Repeating);
  }

  tw::transform::Transform transform = tw::transform::Transform::from_translation(req.world_position);
  transform.rotation = q;
  auto e = world.spawn(tw::app::DespawnOnExit{GameState::Game}, StillLoading{}, tw::replication::Replicated{},
                       Building{req.kind, def->dimensions.width, def->dimensions.height, def->dimensions.depth},
                       GridAnchor{req.anchor}, rot, cycle, BuildingCycleTimer{timer}, BuildingScene{*scene}, transform,
                       MachineAudio{});
  const Entity entity = e.id();
  // The model: spawned below the building once its file has loaded (headless worlds without assets have none).
  if (const auto* handle = registry.assets.scene(req.kind))
    world.entity_mut(entity).insert(tw::scene::SceneRoot{*handle});
  else if (const auto* assets = world.get_resource<tw::asset::AssetServer>())
    world.entity_mut(entity).insert(tw::scene::SceneRoot{assets->load<tw::asset::GltfScene>(*scene)});
  // The scene was inserted through a separate handle, so this one is fetched again before further
  // use.
  e = world.entity_mut(entity);
  e.insert(camera_bounds_footprint_from_rect(static_cast<float>(box.origin.x), static_cast<float>(box.origin.z),
                                             static_cast<float>(box.origin.x + box.extent.x),
                                             static_cast<float>(box.origin.z + box.extent.z),
                                             def->global_camera_allowance));
  for (const auto& record : def->components) {
    auto em = world.entity_mut(entity);
    insert_building_component_data(em, record);
  }
  // In the grid before it joins the belt network: segment formation finds its neighbours, and itself, there.
  spatial_grid_insert(world.resource_mut<SpatialGrid>(), entity, box);
  for (const auto& record : def->components) {
    // A connection record with neither inputs nor outputs does not count. The loop ends at the
    // first one that does, so the building is announced to the belts once.
    if (const auto* bc = record.get_if<BeltConnections>(); bc && (!bc->inputs.empty() || !bc->outputs.empty())) {
      world.entity_mut(entity).insert(BeltConnectableThingAdded{req.anchor});
      break;
    }
  }
  if (make_platforms) {
    for (const glm::vec3& p : platform_points) {
      world.entity_mut(entity).with_children([&](tw::ecs::ChildSpawner& s) {
        auto platform = s.spawn(SupportPlatform{*registry.support_platform_scene},
                                tw::transform::Transform::from_translation(p), StillLoading{});
        // A handle already held by the registry is preferred, then loading through the asset
        // server; with neither, the platform keeps its collider but has no model.
        if (registry.assets.support_platform_scene)
          platform.insert(tw::scene::SceneRoot{*registry.assets.support_platform_scene});
        else if (const auto* assets = world.get_resource<tw::asset::AssetServer>())
          platform.insert(tw::scene::SceneRoot{assets->load<tw::asset::GltfScene>(*registry.support_platform_scene)});
        // Each platform loads its own scene, so it clears its own StillLoading, apart from the
        // building's.
        platform.observe(on_scene_ready_clear_loading);
        const SupportPlatformCollider platform_box;
        // The collider sits on a child of the platform so that it can be lowered by 0.5 without
        // moving the model.
        platform.with_child(platform_box, tw::physics::Collider::box(platform_box.half_extents),
                            tw::physics::CollisionLayers{platform_box.membership, platform_box.filters},
                            tw::transform::Transform::from_xyz(0.0f, -0.5f, 0.0f));
      });
    }
  }

  // The building's scene-ready event serves two observers: one ends the loading state, the other
  // requests physics. Platforms get only the first, since their collider is already in place.
  world.entity_mut(entity).observe(on_scene_ready_clear_loading).observe(on_building_physics_ready);

  // Sent last, when grid cells, components and platforms are in place; buildings not placed by a
  // player send no message.
  if (req.player_placed) world.write_message(BuildingBuilt{entity, req.kind});
  return entity;
}

}  // namespace tarn
