#pragma once
// Tile streaming: a 5 x 5 window of tiles stays spawned around the overview camera (its tile and two in every
// direction). Tiles only clone handles out of the library; crossing a tile border spawns the window's new
// row or column, despawns the tiles now more than two tiles away and re-chooses the level of detail.
//
//   track_camera_tile_changes marks CameraStreamingState changed on a border crossing;
//   update_terrain then runs (only in such frames) and moves the window;
//   stream_decorations gives entering tiles their decorations and removes those of leaving tiles, a budget a
//   frame (the first window is spawned whole, behind the loading screen).
#include <cstdint>
#include <vector>

#include "core_game/terrain_v3/tile_data.hpp"
#include "ecs/ecs.hpp"
#include "settings/settings.hpp"
#include "transform/transform.hpp"
#include "ui/plugin.hpp"

namespace tarn {

inline constexpr std::int32_t kWindowRadius = 2;
// A shipped tile holds 13,684 decorations: about 14 frames to fill one, 7 to clear one.
inline constexpr std::size_t kDecorationSpawnsPerFrame = 1024;
inline constexpr std::size_t kDecorationDespawnsPerFrame = 2048;

// The window around a tile, x outer and z inner.
std::vector<TileCoord> window_tiles(TileCoord centre);
// Tiles of the window around `current` outside the window around `previous`, each once.
std::vector<TileCoord> entering_tiles(TileCoord current, TileCoord previous);
// min(distance, cap, lod_count - 1).
std::uint32_t lod_index(TileCoord tile, TileCoord camera, std::size_t lod_count, std::int32_t cap = kWindowRadius);

// Spawns one tile entity (mesh, material by quality, static height field, name "Tile_x_z") without its
// decorations; the LOD must be one of the tile's.
ActiveTile spawn_tile(tw::ecs::Commands& cmd, const TerrainTileData& tile, std::uint32_t lod, TerrainQuality quality);

// Every frame: the camera's tile; marks the state changed only when the tile differs.
void track_camera_tile_changes(
    tw::ecs::Query<const tw::transform::GlobalTransform&, tw::ecs::With<tw::ui::UiCamera>> cameras,
    tw::ecs::ResMut<CameraStreamingState> state);
// Every frame until done: once the library is ready, spawns the first window around the camera (or tile
// (0, 0) without one), the sun, and sets the terrain's stage-two flag.
void try_spawn_initial_tiles(tw::ecs::World& world);
// After a border crossing: spawns entering tiles, despawns leaving ones, re-chooses LODs; the decorations of
// both go to DecorationStreaming.
void update_terrain(tw::ecs::World& world);
// Every frame: up to kDecorationDespawnsPerFrame decorations of left tiles despawned (a tile with the last of
// them), then up to kDecorationSpawnsPerFrame decorations spawned into the window's tiles, oldest first.
void stream_decorations(tw::ecs::World& world);

}  // namespace tarn
