#pragma once
// Occupancy of the building grid: which building holds which cell, and which cells each building holds.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/seeded_hash.hpp"
#include "ecs/entity.hpp"

namespace tarn {

struct CellHash {
  std::uint64_t seed = next_hash_seed();
  std::size_t operator()(const glm::ivec3& c) const noexcept {
    std::uint64_t z = seed;
    for (std::int32_t v : {c.x, c.y, c.z}) {
      z += static_cast<std::uint32_t>(v) * 0x9E3779B97F4A7C15ull;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    }
    return static_cast<std::size_t>(z ^ (z >> 31));
  }
};

struct EntityHash {
  std::uint64_t seed = next_hash_seed();
  std::size_t operator()(tw::ecs::Entity e) const noexcept {
    std::uint64_t z = seed + e.to_bits() * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(z ^ (z >> 31));
  }
};

// A box of cells: origin is its lowest corner, extents count cells per axis (0 or negative: empty).
struct FootprintBox {
  glm::ivec3 origin{0};
  glm::ivec3 extent{0};
  friend bool operator==(const FootprintBox&, const FootprintBox&) = default;
};

// Sizes turned by the rotation (odd rotations swap width and depth), origin = anchor + the turned offset.
FootprintBox footprint_box(const Building& b, const GridAnchor& anchor, BuildingRotation r,
                           const std::optional<PositionOffset>& offset);
FootprintBox footprint_box(std::uint32_t width, std::uint32_t height, std::uint32_t depth, glm::ivec3 anchor,
                           BuildingRotation r, const PositionOffset& offset);

// Invariant: cells maps a cell to an entity exactly when the cell is in that entity's list.
struct SpatialGrid {
  std::unordered_map<glm::ivec3, tw::ecs::Entity, CellHash> cells;
  std::unordered_map<tw::ecs::Entity, std::vector<glm::ivec3>, EntityHash> cells_by_entity;

  std::optional<tw::ecs::Entity> at(glm::ivec3 cell) const {
    auto it = cells.find(cell);
    if (it == cells.end()) return std::nullopt;
    return it->second;
  }
};

// The entity owns exactly the cells of the box afterwards; cells of other owners are taken over.
void spatial_grid_insert(SpatialGrid& grid, tw::ecs::Entity e, const FootprintBox& box);
void spatial_grid_remove(SpatialGrid& grid, tw::ecs::Entity e);
void spatial_grid_clear(SpatialGrid& grid);
bool all_grid_cells_free(const SpatialGrid& grid, const FootprintBox& box);
// Frees every occupied cell of the box, whoever owns it.
void spatial_grid_clear_box(SpatialGrid& grid, const FootprintBox& box);

}  // namespace tarn
