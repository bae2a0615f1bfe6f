/*
 * Turns the node list of each power grid into cylinder samples, and those samples into one mesh
 * per grid. Node heights come from the caller's callback, and each mesh is returned paired with
 * its grid entity.
 */
#include "core_game/power/coverage_volumes.hpp"

#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;

std::vector<VolumeNodeSample> grid_volume_samples(const tw::ecs::World& world, const PowerGrid& grid,
                                                  const NodeHeightFn& height_of) {
  std::vector<VolumeNodeSample> out;
  out.reserve(grid.nodes.size());
  for (Entity e : grid.nodes) {
    if (!world.contains(e)) continue;
    const auto* t = world.get<tw::transform::GlobalTransform>(e);
    const auto* n = world.get<PowerGridNode>(e);
    if (!t || !n) continue;
    const glm::vec3 p = t->translation();
    // Without a height callback the height is 0; calling an empty std::function would throw.
    out.push_back(VolumeNodeSample{p.x, p.y, p.z, n->connection_range, height_of ? height_of(e) : 0.0f});
  }
  return out;
}

std::vector<std::pair<Entity, TriangleMeshData>> build_all_grid_volumes(tw::ecs::World& world,
                                                                        const NodeHeightFn& height_of) {
  std::vector<std::pair<Entity, std::vector<VolumeNodeSample>>> inputs;
  for (auto [e, grid] : world.query<Entity, const PowerGrid&, tw::ecs::With<PowerGridMarker>>()) {
    inputs.emplace_back(e, grid_volume_samples(world, grid, height_of));
  }
  std::vector<std::pair<Entity, TriangleMeshData>> out;
  out.reserve(inputs.size());
  // A grid whose nodes were all left out still gets an entry, built from an empty sample list.
  for (auto& [e, samples] : inputs) out.emplace_back(e, build_power_view_volume_mesh(samples));
  return out;
}

}  // namespace tarn
