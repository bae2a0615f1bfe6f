#pragma once
// The area the overview camera may fly over: the union of the buildings' widened footprints, sampled as a
// signed distance in 16 x 16 chunks and kept current by two observers. A footprint added or removed touches only
// its own chunks' samples, each measured against that one footprint (a removal measures a sample against its
// chunk's footprints again only where the removed one alone gave its value), so the cost of a change does not grow
// with the buildings around it.
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/app.hpp"
#include "core_game/shell_resources.hpp"
#include "glm/vec2.hpp"

namespace tarn {

ChunkCoord chunk_of(float x, float z);

// A footprint's rectangle as centre and half extents, the form its distance is measured in.
struct CameraBoundsBox {
  float cx = 0, cz = 0, hx = 0, hz = 0;
};

// What keeps one chunk's samples current besides the grid: the boxes of its footprints, in the order of its
// `footprint_entities`, and how many of them give each sample exactly its value (so a removal measures again
// only the samples the removed footprint alone gave).
struct CameraBoundsChunkUpkeep {
  std::vector<CameraBoundsBox> boxes;
  std::array<std::uint32_t, 256> givers{};
};
struct CameraBoundsUpkeep {
  std::unordered_map<ChunkCoord, CameraBoundsChunkUpkeep, ChunkCoordHash> chunks;
};

// The footprint of the ground rectangle [x0, x1] x [z0, z1] widened by `allowance`; its chunks reach one
// allowance further, so samples near the rectangle see it.
CameraBoundsFootprint grid_cells_under_rect(float x0, float z0, float x1, float z1, float allowance);

// Adds (or replaces) entity `e`'s footprint; removes it, its chunks going with their last footprint.
void add_camera_bounds(CameraBoundsGrid& grid, CameraBoundsUpkeep& upkeep, tw::ecs::Entity e,
                       const CameraBoundsFootprint& fp);
void remove_camera_bounds(CameraBoundsGrid& grid, CameraBoundsUpkeep& upkeep, tw::ecs::Entity e);

// Interpolated signed distance at (x, z), >= 0 inside; none outside every listed chunk.
std::optional<float> camera_bounds_contains(const CameraBoundsGrid& grid, float x, float z);
// The nearest point of any footprint rectangle; none without footprints.
std::optional<glm::vec2> clamp_to_camera_bounds(const CameraBoundsGrid& grid, float x, float z);
// The allowed ground position for a move from `prev` to `next`.
std::optional<glm::vec2> clamp_camera_to_bounds(const CameraBoundsGrid& grid, glm::vec2 prev, glm::vec2 next);

struct CameraBoundsPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
