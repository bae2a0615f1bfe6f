#pragma once
// What the terrain keeps per tile: the built library (meshes, materials, collider and decorations per tile
// coordinate) and the streaming state of the spawned 5 x 5 window around the overview camera.
//
//   TileCoord t = tile_of(camera_translation);       // floor(x / 512), floor(z / 512)
//   if (const TerrainTileData* d = library.find(t)) spawn ...
#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "asset/gltf.hpp"
#include "asset/handle.hpp"
#include "ecs/entity.hpp"
#include "physics/components.hpp"
#include "render/render.hpp"

namespace tarn {

struct TerrainMaterial;  // terrain_material.hpp

struct TileCoord {
  std::int32_t x = 0;
  std::int32_t z = 0;
  friend bool operator==(const TileCoord&, const TileCoord&) = default;
  friend auto operator<=>(const TileCoord&, const TileCoord&) = default;
};

struct TileCoordHash {
  std::size_t operator()(const TileCoord& t) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t(std::uint32_t(t.x)) << 32) | std::uint32_t(t.z));
  }
};

// The tile a world position lies in (floor, so x = -0.5 is tile -1).
TileCoord tile_of(const glm::vec3& world);
// The world position of a tile's centre, where its entity stands: (512x + 256, 0, 512z + 256).
glm::vec3 tile_centre(TileCoord t);
// Chebyshev distance in tiles.
std::int32_t tile_distance(TileCoord a, TileCoord b);

// ---- Decorations ----

// A decoration's position compared bit for bit, the key of a tile's decoration map.
struct PositionKey {
  std::array<std::uint32_t, 3> bits{};
  static PositionKey of(const glm::vec3& p) {
    return {{std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(p.z)}};
  }
  friend bool operator==(const PositionKey&, const PositionKey&) = default;
  friend auto operator<=>(const PositionKey&, const PositionKey&) = default;
};

enum class DecorationCollision : std::uint8_t { None = 0, Collider = 1, Removed = 2 };

struct SceneVisual {
  tw::asset::Handle<tw::asset::GltfScene> scene;
};
// Shared handles, so every tuft of one kind is drawn in one instanced batch.
struct MeshVisual {
  tw::render::Id<tw::render::Mesh> mesh;
  tw::render::Id<tw::render::Material> material;
};
using DecorationVisual = std::variant<SceneVisual, MeshVisual>;

struct DecorationInstance {
  DecorationVisual visual;
  glm::vec3 position{0.0f};  // world
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  DecorationCollision collision = DecorationCollision::None;
};
using DecorationMap = std::map<PositionKey, DecorationInstance>;

// ---- The library ----

struct TerrainTileData {
  TileCoord tile;
  std::vector<tw::render::Id<tw::render::Mesh>> lod_meshes;
  std::vector<tw::render::Id<TerrainMaterial>> lod_materials;                // extended terrain materials
  std::vector<tw::render::Id<tw::render::Material>> lod_fallback_materials;  // plain, for MINIMAL quality
  tw::physics::Collider collider;  // height field of the first LOD, shared by all LODs
  DecorationMap decorations;
};

// Resource: every built tile. Kept from one game to the next; a new build replaces entries tile by tile.
struct TerrainLibrary {
  std::unordered_map<TileCoord, TerrainTileData, TileCoordHash> tiles;
  const TerrainTileData* find(TileCoord t) const {
    auto it = tiles.find(t);
    return it == tiles.end() ? nullptr : &it->second;
  }
  TerrainTileData* find_mut(TileCoord t) {
    auto it = tiles.find(t);
    return it == tiles.end() ? nullptr : &it->second;
  }
};

struct TerrainBootstrapState {
  bool library_ready = false;
  bool initial_tiles_spawned = false;
};

// ---- Streaming ----

struct CameraStreamingState {
  std::optional<TileCoord> current_tile;
  std::optional<TileCoord> previous_tile;
};

struct ActiveTile {
  tw::ecs::Entity entity;
  std::uint32_t lod = 0;
  std::vector<tw::ecs::Entity> decoration_entities;
};

// Resource: the spawned tiles by coordinate.
struct ActiveTiles {
  std::unordered_map<TileCoord, ActiveTile, TileCoordHash> tiles;
};

// Resource: decoration work of border crossings, spread over the following frames so that no frame spawns or
// despawns a whole tile's decorations: tiles of the window still getting theirs (from map index `next`), and
// tiles that left the window, kept until their decorations are gone.
struct DecorationStreaming {
  struct Filling {
    TileCoord tile;
    std::size_t next = 0;
  };
  struct Retiring {
    tw::ecs::Entity tile;
    std::vector<tw::ecs::Entity> decorations;
  };
  std::deque<Filling> filling;
  std::deque<Retiring> retiring;
};

}  // namespace tarn
