#pragma once
// Rocks and grass tufts scattered over the terrain from a world-creator export: one instance-info JSON lists
// the object kinds and, per kind, the CSV files holding its instances (a normalised position and a rotation
// per row). The library build turns a tile's instances into its decoration map; every tile spawn turns the
// map into child entities of the tile, rocks with colliders. A decoration may be marked removed, which keeps
// it from spawning and is what a save records as the terrain's changes.
//
//   DecorationMap map = build_tile_decorations(world, 0, 0, 2.0f, 34.0f);   // stops on a content error
//   std::vector<Entity> children = spawn_tile_decorations(world, tile_data, tile_entity, tile_centre(coord));
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "asset/server.hpp"
#include "asset/text_loaders.hpp"
#include "core_game/terrain_v3/decorations_assets.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "ecs/ecs.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct WorldCreatorInstanceDataFile {
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;  // the tile's z
  std::string file_name;
  float tile_size = 0.0f;
  friend bool operator==(const WorldCreatorInstanceDataFile&, const WorldCreatorInstanceDataFile&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<WorldCreatorInstanceDataFile>) {
  using namespace tw::serial;
  using F = WorldCreatorInstanceDataFile;
  return record<F>("WorldCreatorInstanceDataFile", field("TileX", &F::tile_x), field("TileY", &F::tile_y),
                   field("FileName", &F::file_name), field("TileSize", &F::tile_size));
}

struct WorldCreatorObjectDefinition {
  std::string name;
  std::vector<WorldCreatorInstanceDataFile> instance_data_files;
  friend bool operator==(const WorldCreatorObjectDefinition&, const WorldCreatorObjectDefinition&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<WorldCreatorObjectDefinition>) {
  using namespace tw::serial;
  using D = WorldCreatorObjectDefinition;
  return record<D>("WorldCreatorObjectDefinition", field("Name", &D::name),
                   field("InstanceDataFiles", &D::instance_data_files));
}

// "core/terrain/terrain_details/test_InstanceInfo.json"; members not listed here are ignored.
struct WorldCreatorInstanceInfo {
  std::vector<WorldCreatorObjectDefinition> biome_object_list;
  friend bool operator==(const WorldCreatorInstanceInfo&, const WorldCreatorInstanceInfo&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<WorldCreatorInstanceInfo>) {
  using namespace tw::serial;
  using I = WorldCreatorInstanceInfo;
  return record<I>("WorldCreatorInstanceInfo", field("BiomeObjectList", &I::biome_object_list));
}

// One CSV row; columns are matched by header name, the scale and other columns are ignored.
struct WorldCreatorInstanceRow {
  float tx = 0, ty = 0, tz = 0;
  float qx = 0, qy = 0, qz = 0, qw = 1;
  friend bool operator==(const WorldCreatorInstanceRow&, const WorldCreatorInstanceRow&) = default;
};
tw::serial::Result<WorldCreatorInstanceRow> read_instance_row(const tw::asset::CsvTable& table, std::size_t row);

// The JSON loader of WorldCreatorInstanceInfo (ending "json") and the CSV loader of its rows (ending "csv").
void register_world_creator_loaders(const tw::asset::AssetServer& server);

// What an object kind becomes.
struct DecorationKind {
  bool skipped = false;  // the Stone_Mid kinds
  bool rock = false;     // a scene with a collider; otherwise a grass mesh
  float height_offset = 0.0f;
};
// The kind of an instance-info "Name"; none for a name the terrain has no model for.
std::optional<DecorationKind> decoration_kind(std::string_view name);

// The world position of a row: (tx * 1024, min + (max - min) * ty + offset, tz * 1024).
glm::vec3 decoration_position(const WorldCreatorInstanceRow& row, float min_height, float max_height,
                              float height_offset);

// The tile's decoration map from TerrainWorldCreatorAssets and TerrainAssets. Stops the program with the
// content error's message (missing instance info, an unknown kind, a bad tile size, an unknown or unloaded CSV).
DecorationMap build_tile_decorations(tw::ecs::World& world, std::int32_t tile_x, std::int32_t tile_z, float min_height,
                                     float max_height);

// Spawns the tile's decorations (not those marked removed) as children of `tile_entity`, translated relative
// to the tile centre; rocks get their scene, a static body and convex colliders built once the scene is ready.
// The tile entity must be alive (not only reserved).
std::vector<tw::ecs::Entity> spawn_tile_decorations(tw::ecs::World& world, const TerrainTileData& tile,
                                                    tw::ecs::Entity tile_entity, const glm::vec3& tile_world);
// The same for the map entries [first, first + count), appended to `out` (the grass tufts, spawned as one batch,
// after the others); answers the index after the last entry looked at (the map's size once the tile is done).
std::size_t spawn_tile_decorations(tw::ecs::World& world, const TerrainTileData& tile, tw::ecs::Entity tile_entity,
                                   const glm::vec3& tile_world, std::size_t first, std::size_t count,
                                   std::vector<tw::ecs::Entity>& out);

}  // namespace tarn
