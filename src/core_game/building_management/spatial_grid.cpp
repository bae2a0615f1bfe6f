/*
 * Computes the cells a turned building covers and records who holds them, in two maps that mirror
 * each other: cell to entity, and entity to cell list. Boxes from footprint_box feed the insert,
 * query and clear functions, which walk them cell by cell. A function that changes one map has to
 * bring the other in line before it returns, or lookups and later removals would disagree.
 */
#include "core_game/building_management/spatial_grid.hpp"

#include <algorithm>

namespace tarn {

namespace {

bool box_empty(const FootprintBox& b) { return b.extent.x <= 0 || b.extent.y <= 0 || b.extent.z <= 0; }

// Y outermost, then Z, then X.
template <class F>
bool for_each_cell(const FootprintBox& b, F&& f) {
  // An empty box counts as a complete walk; false comes back only when f stopped it.
  if (box_empty(b)) return true;
  for (std::int32_t j = 0; j < b.extent.y; ++j)
    for (std::int32_t k = 0; k < b.extent.z; ++k)
      for (std::int32_t i = 0; i < b.extent.x; ++i)
        if (!f(b.origin + glm::ivec3(i, j, k))) return false;
  return true;
}

// Mends only the list side; the caller has already reassigned or erased the cell's entry in cells.
void drop_cell_from_owner(SpatialGrid& grid, tw::ecs::Entity owner, glm::ivec3 cell) {
  auto it = grid.cells_by_entity.find(owner);
  if (it == grid.cells_by_entity.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), cell), list.end());
  if (list.empty()) grid.cells_by_entity.erase(it);
}

}  // namespace

FootprintBox footprint_box(std::uint32_t width, std::uint32_t height, std::uint32_t depth, glm::ivec3 a,
                           BuildingRotation r, const PositionOffset& o) {
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height),
             d = static_cast<std::int32_t>(depth);
  // The offset turns with the building. Width 3, depth 2, anchor (10, 0, 10) and offset (1, 0, 0)
  // at Degrees90 give an extent of 2 by 3 in x and z, with the origin at (10, 0, 9).
  FootprintBox box;
  const bool odd = rotation_index(r) % 2 == 1;
  box.extent = glm::ivec3(odd ? d : w, h, odd ? w : d);
  box.origin.y = a.y + o.y;
  switch (r) {
    case BuildingRotation::Degrees0:
      box.origin.x = a.x + o.x, box.origin.z = a.z + o.z;
      break;
    case BuildingRotation::Degrees90:
      box.origin.x = a.x + o.z, box.origin.z = a.z - o.x;
      break;
    case BuildingRotation::Degrees180:
      box.origin.x = a.x - o.x, box.origin.z = a.z - o.z;
      break;
    case BuildingRotation::Degrees270:
      box.origin.x = a.x - o.z, box.origin.z = a.z + o.x;
      break;
  }
  return box;
}

FootprintBox footprint_box(const Building& b, const GridAnchor& anchor, BuildingRotation r,
                           const std::optional<PositionOffset>& offset) {
  return footprint_box(b.width, b.height, b.depth, anchor.cell, r, offset.value_or(PositionOffset{}));
}

void spatial_grid_insert(SpatialGrid& grid, tw::ecs::Entity e, const FootprintBox& box) {
  // The old cells go first, so a building inserted again at another place leaves none behind.
  spatial_grid_remove(grid, e);
  std::vector<glm::ivec3> list;
  for_each_cell(box, [&](glm::ivec3 c) {
    auto [it, inserted] = grid.cells.try_emplace(c, e);
    if (!inserted && it->second != e) {
      const tw::ecs::Entity previous = it->second;
      it->second = e;
      drop_cell_from_owner(grid, previous, c);
    }
    list.push_back(c);
    return true;
  });
  grid.cells_by_entity[e] = std::move(list);
}

void spatial_grid_remove(SpatialGrid& grid, tw::ecs::Entity e) {
  auto it = grid.cells_by_entity.find(e);
  if (it == grid.cells_by_entity.end()) return;
  for (const glm::ivec3& c : it->second) {
    auto cit = grid.cells.find(c);
    // Erased only while the cell still names e, so a cell held by another entity stays.
    if (cit != grid.cells.end() && cit->second == e) grid.cells.erase(cit);
  }
  grid.cells_by_entity.erase(it);
}

void spatial_grid_clear(SpatialGrid& grid) {
  grid.cells.clear();
  grid.cells_by_entity.clear();
}

bool all_grid_cells_free(const SpatialGrid& grid, const FootprintBox& box) {
  if (box_empty(box) || grid.cells.empty()) return true;
  return for_each_cell(box, [&](glm::ivec3 c) { return !grid.cells.contains(c); });
}

void spatial_grid_clear_box(SpatialGrid& grid, const FootprintBox& box) {
  if (box_empty(box)) return;
  std::vector<std::pair<tw::ecs::Entity, glm::ivec3>> removed;
  for_each_cell(box, [&](glm::ivec3 c) {
    auto it = grid.cells.find(c);
    if (it != grid.cells.end()) {
      removed.emplace_back(it->second, c);
      grid.cells.erase(it);
    }
    return true;
  });
  // An owner that reaches beyond the box keeps its other cells: one holding 4 cells, 2 of them
  // inside, is left with a list of 2.
  for (const auto& [owner, c] : removed) drop_cell_from_owner(grid, owner, c);
}

}  // namespace tarn
