/*
 * Spawns one fixed marker entity per extraction site and reports completion through
 * StageTwoActivities. ExtractionLocations must already be inserted, so
 * prepare_extraction_locations runs first. The colliders follow later, when each marker's scene
 * reports that it is ready.
 */
#include "core_game/extraction_sites/systems.hpp"

#include <fmt/format.h>

#include "core_game/game_modes.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "physics/components.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"
#include "transform/transform.hpp"

namespace tarn {

namespace {

// Colliders wait for the marker's model: one convex hull per mesh once the scene stands.
void add_marker_collider(tw::ecs::On<tw::scene::SceneInstanceReady> ev, tw::ecs::Commands cmd) {
  // The hulls get the same layers as the marker body itself.
  const tw::physics::CollisionLayers layers{kExtractionMarkerMembership, kExtractionMarkerFilters};
  cmd.entity(ev.entity())
      .insert(tw::physics::ColliderConstructorHierarchy{tw::physics::ColliderConstructorHierarchy::Kind::ConvexHull,
                                                        true, layers});
}

}  // namespace

// One unit above the cell's own level: cell (4, 0, 7) gives (4.0, 1.0, 7.0).
glm::vec3 extraction_marker_position(const glm::ivec3& p) { return {float(p.x), float(p.y) + 1.0f, float(p.z)}; }

void spawn_extraction_site_markers(tw::ecs::World& world) {
  if (auto* acts = world.get_resource_mut<StageTwoActivities>())
    acts->set(StageTwoActivities::ExtractionMarkersReady, false);
  const auto& sites = world.resource<ExtractionLocations>();
  const auto* markers = world.get_resource<ExtractionMarkers>();
  tw::ecs::Commands cmd = world.commands();
  for (const auto& [cell, site] : sites.sites) {
    const glm::ivec3 grid{std::get<0>(cell), std::get<1>(cell), std::get<2>(cell)};
    auto scene = markers ? markers->scenes.find(site.resource) : decltype(markers->scenes.end()){};
    // The null test must come first: without the resource, scene is only a default-constructed
    // iterator and there is no map to compare it with. A site whose ore has no marker stops the
    // program.
    if (markers == nullptr || scene == markers->scenes.end())
      panic(fmt::format("{}: extraction marker requested but not defined", item_type_id(site.resource)));
    cmd.spawn(ExtractionSiteMarker{}, ExtractionSiteMarkerData{grid, site.resource, site.cycle_time_secs},
              tw::scene::SceneRoot{scene->second},
              tw::transform::Transform::from_translation(extraction_marker_position(grid)),
              tw::transform::GlobalTransform{}, tw::physics::RigidBody::fixed(),
              tw::physics::CollisionLayers{kExtractionMarkerMembership, kExtractionMarkerFilters},
              tw::app::DespawnOnExit(GameState::Game))
        .observe(add_marker_collider);
  }
  // The spawns are only queued in the loop, so they are applied here before the ready flag claims
  // that the markers exist.
  world.flush();
  if (auto* acts = world.get_resource_mut<StageTwoActivities>()) acts->set(StageTwoActivities::ExtractionMarkersReady);
}

}  // namespace tarn
