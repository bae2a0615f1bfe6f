/*
 * Puts a loose set of belts into flow order and re-bases item progress when a segment's path
 * changes. Ordering links each belt to the one its output feeds, then walks those links from the
 * belts that nothing feeds. Partitioning finds which old belt an item stands on and looks that
 * belt up in the new path. Neither keeps state between calls.
 */
#include "core_game/item_logistics/logistics_networks/chain.hpp"

#include <cmath>
#include <map>

namespace tarn {

std::vector<tw::ecs::Entity> order_belt_chain(const std::vector<tw::ecs::Entity>& belts, const BeltGeometryOf& geometry,
                                              const OccupantAt& occupant) {
  using tw::ecs::Entity;
  std::vector<Entity> set;
  std::map<Entity, std::size_t> index;
  for (Entity b : belts) {
    // Drops repeats and belts without geometry. The unchecked dereferences below rely on this, so
    // geometry must answer the same throughout the call.
    if (!geometry(b) || index.count(b)) continue;
    index.emplace(b, set.size());
    set.push_back(b);
  }
  const std::size_t n = set.size();
  if (n == 0) return {};
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> successor(n, kNone);
  std::vector<std::size_t> predecessors(n, 0);
  for (std::size_t a = 0; a < n; ++a) {
    const BeltGeometry& ga = *geometry(set[a]);
    bool found = false;
    for (const BeltConnectionPoint& out : ga.connections->outputs) {
      const auto neighbour = occupant(fed_cell(ga.placement, out));
      if (!neighbour || *neighbour == set[a]) continue;
      auto it = index.find(*neighbour);
      if (it == index.end()) continue;
      const BeltGeometry& gb = *geometry(*neighbour);
      for (const BeltConnectionPoint& in : gb.connections->inputs) {
        if (output_feeds_input(ga.placement, out, gb.placement, in)) {
          successor[a] = it->second;
          ++predecessors[it->second];
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  std::vector<std::size_t> heads;
  for (std::size_t i = 0; i < n; ++i)
    if (predecessors[i] == 0) heads.push_back(i);
  // With no head every belt is fed by another, so the walk starts at the first belt given.
  if (heads.empty()) heads.push_back(0);
  std::vector<bool> visited(n, false);
  std::vector<Entity> out;
  out.reserve(n);
  for (std::size_t h : heads) {
    // The visited test ends a loop, and stops a chain where it joins one already written. Input C,
    // A, B with A feeding B and B feeding C has A as its only head and gives A, B, C.
    for (std::size_t cur = h; cur != kNone && !visited[cur]; cur = successor[cur]) {
      visited[cur] = true;
      out.push_back(set[cur]);
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!visited[i]) out.push_back(set[i]);
  return out;
}

PartitionedTraffic partition_segment_traffic(const BeltItems& items, const std::vector<tw::ecs::Entity>& old_path,
                                             const std::vector<tw::ecs::Entity>& new_path, float offset) {
  PartitionedTraffic r;
  if (old_path.empty()) {
    r.left = items;
    return r;
  }
  std::map<tw::ecs::Entity, std::size_t> where;
  for (std::size_t j = 0; j < new_path.size(); ++j) where.emplace(new_path[j], j);
  for (const BeltItem& item : items) {
    const std::size_t old_index = belt_index_of_progress(item.progress, offset > 0.0f, old_path.size());
    auto it = where.find(old_path[old_index]);
    if (it == where.end()) {
      r.left.push_back(item);
      continue;
    }
    BeltItem moved = item;
    // Keeps the fraction along the belt and replaces the whole part. With offset 1, progress 3.25
    // is on old belt 2; if that is now belt 0, it becomes 1.25.
    moved.progress = offset + (item.progress - std::floor(item.progress)) + static_cast<float>(it->second);
    r.moved.push_back(moved);
  }
  return r;
}

}  // namespace tarn
