#pragma once
// The area the overview camera may fly over: the union of the buildings' widened footprints, sampled as a
// signed distance in 16 x 16 chunks and kept current by two observers.
#include <optional>

#include "app/app.hpp"
#include "core_game/shell_resources.hpp"
#include "glm/vec2.hpp"

namespace tarn {

ChunkCoord chunk_of(float x, float z);

// The footprint of the ground rectangle [x0, x1] x [z0, z1] widened by `allowance`; its chunks reach one
// allowance further, so samples near the rectangle see it.
CameraBoundsFootprint grid_cells_under_rect(float x0, float z0, float x1, float z1, float allowance);

void rebuild_bounds_chunk(const CameraBoundsGrid& grid, CameraBoundsChunk& chunk, ChunkCoord coord);
void add_camera_bounds(CameraBoundsGrid& grid, tw::ecs::Entity e, const CameraBoundsFootprint& fp);
void remove_camera_bounds(CameraBoundsGrid& grid, tw::ecs::Entity e);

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
