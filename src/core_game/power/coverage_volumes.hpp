#pragma once
// What the power view's coverage solid of a grid is built from: one cylinder per node of the grid.
#include <functional>
#include <vector>

#include "core_game/power/components.hpp"
#include "core_game/power/marching_cubes.hpp"
#include "ecs/world.hpp"

namespace tarn {

// Height of a node's building in grid cells (the half height of its cylinder).
using NodeHeightFn = std::function<float(tw::ecs::Entity)>;

// The node samples of a grid: each node's world position, its connection range and its building's height. Nodes
// that no longer exist or lack a transform or a PowerGridNode are left out.
std::vector<VolumeNodeSample> grid_volume_samples(const tw::ecs::World& world, const PowerGrid& grid,
                                                  const NodeHeightFn& height_of);

// The coverage mesh of every grid entity, keyed by grid.
std::vector<std::pair<tw::ecs::Entity, TriangleMeshData>> build_all_grid_volumes(tw::ecs::World& world,
                                                                                 const NodeHeightFn& height_of);

}  // namespace tarn
