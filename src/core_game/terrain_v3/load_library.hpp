#pragma once
// Building the terrain library: every tile of the configured terrain set gets, per level of detail, a mesh
// displaced by its height map and its two materials, one height-field collider from the first LOD and its
// decoration map. Runs on entering stage-two loading on every peer; the tiles are built in parallel and the
// system waits for all of them, so the library is complete when it returns. Every content error stops the
// program with its message: all inputs are embedded.
//
//   populate_terrain_library(world);                 // reads the loaded terrain collections
//   const TerrainTileData* t = world.resource<TerrainLibrary>().find({0, 0});
#include <cstdint>
#include <string>
#include <vector>

#include "asset/image.hpp"
#include "core_game/terrain_v3/terrain_material.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "ecs/ecs.hpp"
#include "render/render.hpp"

namespace tarn {

// The height at (u, v) of an RGBA32F image: u and v clamped to [0, 1], column trunc(u (w - 1)), row
// trunc((1 - v) (h - 1)), min + (max - min) * red. Reading past the pixel data stops the program.
float sample_height(const tw::asset::Image& image, float u, float v, float min_height, float max_height);

// The ground surface texture: pixel i is (metallic, roughness, occlusion, 255), each the first byte of pixel i
// of its source. Stops the program with the "ground surface" messages on a mismatch or an unsupported format.
tw::render::Image pack_ground_surface(const tw::asset::Image& metallic, const tw::asset::Image& roughness,
                                      const tw::asset::Image& occlusion);

// Stops unless a colour map's metres per pixel (512 / width) equals the LOD's to within 2^-23; the subject of
// the messages is "<label> colormap for tile (x, z)".
void check_colormap_scale(const char* label, TileCoord tile, std::uint32_t width, float lod_meters_per_pixel);

// A flat +Y plane of `size` metres centred on the origin with `subdivisions` cuts per axis: (s + 2)^2
// vertices, u growing with X and v with Z.
tw::render::Mesh subdivided_plane(float size, std::uint32_t subdivisions);

struct TileBuildInput {
  TileCoord tile;
  std::vector<tw::asset::Image> height_images;  // per LOD, copies
  std::vector<tw::render::Id<TerrainMaterial>> materials;
  std::vector<tw::render::Id<tw::render::Material>> fallback_materials;
  std::vector<std::uint32_t> subdivisions;
  DecorationMap decorations;
  float min_height = 0.0f;
  float max_height = 1.0f;
};

struct TileBuildResult {
  TileCoord tile;
  std::vector<tw::render::Mesh> meshes;  // not yet in the mesh store
  std::vector<tw::render::Id<TerrainMaterial>> materials;
  std::vector<tw::render::Id<tw::render::Material>> fallback_materials;
  tw::physics::Collider collider;
  DecorationMap decorations;
};

// One tile: the (n x n, n = first LOD's subdivisions + 1) height field scaled to 512 x 512 m and every LOD's
// displaced mesh. Pure; safe on any thread.
TileBuildResult build_tile(TileBuildInput in);

// The library build system (entering GameMode StageTwoLoading).
void populate_terrain_library(tw::ecs::World& world);

// The renderer's image of a loaded asset image, converted once per path; `linear` reads 8-bit data as linear
// (normal maps). Stops with "Missing <name> texture" when the asset is not loaded.
tw::render::Id<tw::render::Image> terrain_render_image(tw::ecs::World& world,
                                                       const tw::asset::Handle<tw::asset::Image>& handle,
                                                       const std::string& name, bool linear = false);

}  // namespace tarn
