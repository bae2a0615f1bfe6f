/*
 * Keeps a window of terrain tiles around the camera. After the first window is spawned whole,
 * track_camera_tile_changes records tile crossings, update_terrain adds, retires and re-levels
 * tiles from that record, and stream_decorations works through the decoration queues a limited
 * number at a time. The map of active tiles and the two queues are the shared state: a tile is in
 * the map while it is inside the window, and a retired one lives on only in the retiring queue
 * until its decorations are gone.
 */
#include "core_game/terrain_v3/streaming.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core_game/game_modes.hpp"
#include "core_game/terrain_v3/decorations.hpp"
#include "core_game/terrain_v3/setup.hpp"
#include "core_game/terrain_v3/terrain_material.hpp"
#include "game_state.hpp"
#include "physics/components.hpp"
#include "render/render.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

// Must agree with the square that window_tiles lists; otherwise update_terrain would spawn a tile
// and retire it in the same run.
bool in_window(TileCoord t, TileCoord centre) { return tile_distance(t, centre) <= kWindowRadius; }

TerrainQuality terrain_quality(const World& world) { return world.resource<SettingsGlobal>().graphics.terrain_quality; }

// The two kinds of material are different component types, so the quality decides which component
// is inserted as well as which id. An LOD outside the tile's lists throws from at().
void insert_tile_material(tw::ecs::EntityCommands& e, const TerrainTileData& tile, std::uint32_t lod,
                          TerrainQuality quality) {
  if (quality != TerrainQuality::Minimal)
    e.insert(TerrainMaterial3d{tile.lod_materials.at(lod)});
  else
    e.insert(tw::render::MeshMaterial3d{tile.lod_fallback_materials.at(lod)});
}

void spawn_into(World& world, const TerrainTileData& tile, std::uint32_t lod, bool with_decorations) {
  tw::ecs::Commands cmd = world.commands();
  ActiveTile spawned = spawn_tile(cmd, tile, lod, terrain_quality(world));
  // The tile entity must exist before decorations are attached to it, so the queued spawn is
  // applied first.
  world.flush();
  // Spawns all decorations at once, without a budget. When the flag is false, the caller has to
  // queue them.
  if (with_decorations)
    spawned.decoration_entities = spawn_tile_decorations(world, tile, spawned.entity, tile_centre(tile.tile));
  world.resource_mut<ActiveTiles>().tiles.insert_or_assign(tile.tile, std::move(spawned));
}

// A left tile's entity goes with the last of its decorations (despawning it despawns its children).
void retire_tile(tw::ecs::Commands& cmd, DecorationStreaming& streaming, TileCoord coord, ActiveTile&& tile) {
  // If the tile came back, a leftover entry would carry on from its old index beside the new one
  // from 0, and part of the decorations would be spawned twice.
  std::erase_if(streaming.filling, [&](const DecorationStreaming::Filling& f) { return f.tile == coord; });
  if (tile.decoration_entities.empty()) {
    cmd.entity(tile.entity).try_despawn();
    return;
  }
  streaming.retiring.push_back({tile.entity, std::move(tile.decoration_entities)});
}

// One budget is shared by all retiring tiles, oldest first. With a budget of 100 and tiles of 60
// and 70 decorations, the first goes entirely, the second loses 40 and keeps 30 for the next call.
// The tile entities themselves are not counted.
void despawn_some(tw::ecs::Commands& cmd, DecorationStreaming& streaming) {
  std::size_t budget = kDecorationDespawnsPerFrame;
  while (budget > 0 && !streaming.retiring.empty()) {
    DecorationStreaming::Retiring& r = streaming.retiring.front();
    for (; budget > 0 && !r.decorations.empty(); --budget) {
      cmd.entity(r.decorations.back()).try_despawn();
      r.decorations.pop_back();
    }
    // Decorations left over mean the budget is spent, so the tile keeps its place at the front. If
    // the last one used up the budget, the tile still goes now.
    if (!r.decorations.empty()) break;
    cmd.entity(r.tile).try_despawn();
    streaming.retiring.pop_front();
  }
}

void spawn_some(World& world, DecorationStreaming& streaming) {
  const auto& library = world.resource<TerrainLibrary>();
  auto& active = world.resource_mut<ActiveTiles>().tiles;
  std::size_t budget = kDecorationSpawnsPerFrame;
  while (budget > 0 && !streaming.filling.empty()) {
    DecorationStreaming::Filling& f = streaming.filling.front();
    const TerrainTileData* tile = library.find(f.tile);
    auto spawned = active.find(f.tile);
    // An entry whose tile is no longer active or not in the library is dropped at no cost to the
    // budget.
    if (tile == nullptr || spawned == active.end()) {
      streaming.filling.pop_front();
      continue;
    }
    // Starts at the stored index and returns the index to go on from. With a budget of 100, a tile
    // of 250 decorations moves through 100, 200 and 250 in three calls, if it has the budget to
    // itself.
    const std::size_t next = spawn_tile_decorations(world, *tile, spawned->second.entity, tile_centre(f.tile), f.next,
                                                    budget, spawned->second.decoration_entities);
    // The budget is unsigned, so min keeps it from wrapping if more were spawned than allowed.
    budget -= std::min(budget, next - f.next);
    f.next = next;
    // Leaves the unfinished tile at the front. Breaking here also ends the loop when a call made
    // no progress.
    if (next < tile->decorations.size()) break;
    streaming.filling.pop_front();
  }
}

std::optional<tw::transform::Transform> first_camera_transform(World& world) {
  for (const auto& t : world.query<const tw::transform::Transform&, tw::ecs::With<tw::ui::UiCamera>>()) return t;
  return std::nullopt;
}

}  // namespace

// Lists (2r + 1)^2 tiles for a radius r, so 9 for a radius of 1. Some may lie outside the terrain;
// callers skip those the library does not have.
std::vector<TileCoord> window_tiles(TileCoord centre) {
  std::vector<TileCoord> out;
  for (std::int32_t dx = -kWindowRadius; dx <= kWindowRadius; ++dx)
    for (std::int32_t dz = -kWindowRadius; dz <= kWindowRadius; ++dz) out.push_back({centre.x + dx, centre.z + dz});
  return out;
}

// Covers arrivals only. update_terrain finds the departing tiles by walking the active map, which
// also catches any left from an older position.
std::vector<TileCoord> entering_tiles(TileCoord current, TileCoord previous) {
  std::vector<TileCoord> out;
  for (TileCoord t : window_tiles(current))
    if (!in_window(t, previous)) out.push_back(t);
  return out;
}

// The distance serves directly as the level, held to the cap and to the last LOD: distance 5 with
// cap 3 and three LODs gives min(3, 2) = 2. lod_count must be at least 1, or the subtraction
// wraps; build_tile stops on a tile without LODs.
std::uint32_t lod_index(TileCoord tile, TileCoord camera, std::size_t lod_count, std::int32_t cap) {
  const std::int32_t d = std::min(tile_distance(tile, camera), cap);
  return static_cast<std::uint32_t>(std::min<std::size_t>(std::size_t(d), lod_count - 1));
}

ActiveTile spawn_tile(tw::ecs::Commands& cmd, const TerrainTileData& tile, std::uint32_t lod, TerrainQuality quality) {
  const glm::vec3 centre = tile_centre(tile.tile);
  tw::ecs::EntityCommands e =
      cmd.spawn(tw::render::Mesh3d{tile.lod_meshes.at(lod)}, tw::transform::Transform::from_translation(centre),
                tw::transform::GlobalTransform{}, tw::physics::RigidBody::fixed(), tile.collider,
                tw::physics::CollisionLayers{1, 0x1F}, tw::app::DespawnOnExit(GameState::Game),
                tw::ecs::Name(fmt::format("Tile_{}_{}", tile.tile.x, tile.tile.z)));
  insert_tile_material(e, tile, lod, quality);
  ActiveTile out;
  // The id is known while the spawn is still queued; the caller must flush before working with the
  // entity itself.
  out.entity = e.id();
  out.lod = lod;
  return out;
}

void track_camera_tile_changes(
    tw::ecs::Query<const tw::transform::GlobalTransform&, tw::ecs::With<tw::ui::UiCamera>> cameras,
    tw::ecs::ResMut<CameraStreamingState> state) {
  std::optional<TileCoord> tile;
  std::size_t count = 0;
  for (const auto& gt : cameras) {
    tile = tile_of(gt.translation());
    ++count;
  }
  // With no camera, or more than one, the last known tiles stay in force instead of following an
  // arbitrary camera.
  if (count != 1) return;
  if (state.get().current_tile == tile) return;
  // On the first sighting this stores an empty previous tile, and update_terrain does nothing
  // until the camera crosses into a second one.
  state->previous_tile = state.get().current_tile;
  state->current_tile = tile;
}

// Exclusive: spawns the first terrain tiles in bulk.
void try_spawn_initial_tiles(World& world) {
  const TerrainBootstrapState boot = world.resource<TerrainBootstrapState>();
  if (!boot.library_ready || boot.initial_tiles_spawned) return;
  const std::optional<tw::transform::Transform> camera = first_camera_transform(world);
  // Without a camera the window is centred on the origin tile.
  const TileCoord centre = camera ? tile_of(camera->translation) : TileCoord{0, 0};
  const auto& library = world.resource<TerrainLibrary>();
  if (library.tiles.empty()) return;
  bool any = false;
  for (TileCoord t : window_tiles(centre)) {
    const TerrainTileData* tile = library.find(t);
    if (tile == nullptr) continue;
    spawn_into(world, *tile, lod_index(t, centre, tile->lod_meshes.size()), true);
    any = true;
  }
  // When no tile of the window is in the library, the flag stays unset and the next run tries
  // again. Going on would spawn a sun on every attempt.
  if (!any) return;
  spawn_sun(world);
  if (auto* acts = world.get_resource_mut<StageTwoActivities>()) acts->set(StageTwoActivities::InitialTerrain);
  world.resource_mut<TerrainBootstrapState>().initial_tiles_spawned = true;
}

// Exclusive: spawns and despawns terrain tiles in bulk.
void update_terrain(World& world) {
  const CameraStreamingState state = world.resource<CameraStreamingState>();
  // The pair stays as it is until the next crossing, so this function may run again with the same
  // values. The checks for active tiles and unchanged LODs below make such a repeat add nothing.
  if (!state.current_tile || !state.previous_tile || *state.current_tile == *state.previous_tile) return;
  const TileCoord now = *state.current_tile;
  const auto& library = world.resource<TerrainLibrary>();
  auto& streaming = world.resource_mut<DecorationStreaming>();
  for (TileCoord t : entering_tiles(now, *state.previous_tile)) {
    const TerrainTileData* tile = library.find(t);
    if (tile == nullptr || world.resource<ActiveTiles>().tiles.contains(t)) continue;
    // Only the ground appears at once; the decorations are queued from index 0 for
    // stream_decorations.
    spawn_into(world, *tile, lod_index(t, now, tile->lod_meshes.size()), false);
    if (!tile->decorations.empty()) streaming.filling.push_back({t, 0});
  }
  tw::ecs::Commands cmd = world.commands();
  auto& active = world.resource_mut<ActiveTiles>().tiles;
  for (auto it = active.begin(); it != active.end();) {
    if (in_window(it->first, now)) {
      ++it;
      continue;
    }
    retire_tile(cmd, streaming, it->first, std::move(it->second));
    // The entry has been moved from, so it must go now; erase returns the next valid iterator.
    it = active.erase(it);
  }
  const TerrainQuality quality = terrain_quality(world);
  for (auto& [coord, spawned] : active) {
    const TerrainTileData* tile = library.find(coord);
    if (tile == nullptr) continue;
    const std::uint32_t lod = lod_index(coord, now, tile->lod_meshes.size(), 3);
    // Skips tiles whose level is unchanged, so mesh and material are replaced only where needed.
    // The entity, its collider and its decorations stay as they are.
    if (lod == spawned.lod) continue;
    spawned.lod = lod;
    tw::ecs::EntityCommands e = cmd.entity(spawned.entity);
    e.insert(tw::render::Mesh3d{tile->lod_meshes.at(lod)});
    insert_tile_material(e, *tile, lod, quality);
  }
  // The despawns, mesh swaps and material swaps above are only queued until here.
  world.flush();
}

// Exclusive: spawns and despawns decorations in bulk.
void stream_decorations(World& world) {
  auto& streaming = world.resource_mut<DecorationStreaming>();
  if (streaming.filling.empty() && streaming.retiring.empty()) return;
  tw::ecs::Commands cmd = world.commands();
  // Removal comes first and is flushed before the spawning, so the old decorations are gone by the
  // time new ones are added, which keeps the peak entity count lower.
  despawn_some(cmd, streaming);
  world.flush();
  spawn_some(world, streaming);
}

}  // namespace tarn
