/*
 * Serves belt geometry from a per-view cache, follows belt and building relations to segments,
 * spawns segments, and hands belt items to nearby mekframes. Look-ups on a NetworkView copy a
 * building's records at the first request and answer from that copy afterwards. The map
 * count_items returns has the form refund_to_nearby_mekframes takes, and that function gives back
 * whatever found no room.
 */
#include "core_game/item_logistics/logistics_networks/network_world.hpp"

#include <algorithm>

#include "app/state.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/network_systems.hpp"
#include "game_state.hpp"
#include "replication/registry.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

// The first request for an entity settles the answer for the life of the view: a building lacking
// a needed record is cached as empty, so records added later still give null.
const BeltGeometry* NetworkView::geometry(Entity e) {
  auto it = cache_.find(e);
  if (it == cache_.end()) {
    std::optional<Cached> c;
    if (world_.contains(e)) {
      const auto* cell = world_.get<BeltConnectableThingAdded>(e);
      const auto* rot = world_.get<BuildingRotation>(e);
      const auto* b = world_.get<Building>(e);
      const auto* conn = world_.get<BeltConnections>(e);
      if (cell && rot && b && conn) {
        c.emplace();
        c->connections = *conn;
        c->geometry.placement.cell = cell->cell;
        c->geometry.placement.rotation = rotation_index(*rot);
        c->geometry.placement.width = static_cast<std::int32_t>(b->width);
        c->geometry.placement.depth = static_cast<std::int32_t>(b->depth);
        if (const auto* o = world_.get<PositionOffset>(e)) c->geometry.placement.offset = *o;
      }
    }
    it = cache_.emplace(e, std::move(c)).first;
    // Linked only once the entry sits in the map: a pointer taken before the move would aim at the
    // local copy. Map nodes stay put as others are added, so returned pointers outlast later
    // look-ups.
    if (it->second) it->second->geometry.connections = &it->second->connections;
  }
  return it->second ? &it->second->geometry : nullptr;
}

std::optional<Entity> NetworkView::occupant(glm::ivec3 c) const {
  if (const auto* grid = world_.get_resource<SpatialGrid>()) return grid->at(c);
  return std::nullopt;
}

// Belts without geometry are skipped, so the result can be shorter than `belts`: three belts with
// the middle one lacking records give two centres, and indices no longer match.
std::vector<glm::vec3> NetworkView::centres(const std::vector<Entity>& belts) {
  std::vector<glm::vec3> out;
  out.reserve(belts.size());
  for (Entity b : belts)
    if (const BeltGeometry* g = geometry(b)) out.push_back(building_centre(g->placement));
  return out;
}

std::optional<Entity> NetworkView::segment_of(Entity belt) {
  const auto* rel = world_.get<BelongToSegment>(belt);
  // A relation naming the belt itself counts as no segment, as does one whose target is gone.
  if (!rel || !world_.contains(rel->target) || rel->target == belt) return std::nullopt;
  return rel->target;
}

bool NetworkView::is_sourced(Entity segment) {
  const auto* by = world_.contains(segment) ? world_.get<SourcedBy>(segment) : nullptr;
  return by && !by->empty();
}

std::optional<bool> NetworkView::pure_logistics(Entity building) {
  const auto* b = world_.get<Building>(building);
  const auto* registry = world_.get_resource<BuildingRegistry>();
  if (!b || !registry) return std::nullopt;
  const BuildingDefinition* def = registry->definition(b->kind);
  if (!def) return std::nullopt;
  return def->pure_logistics;
}

// Lengths are not checked here: `path` and `visual_path` must match one to one, head first, or
// build_segment_pieces panics.
Entity spawn_segment(World& world, std::vector<Entity> path, std::vector<glm::vec3> visual_path, BeltItems items) {
  return world
      .spawn(tw::replication::Replicated{},
             RawSegmentTopology{std::move(path), std::move(visual_path), kSegmentSpeedPerMinute},
             SegmentTraffic{std::move(items)}, tw::app::DespawnOnExit<GameState>{GameState::Game}, SegmentMotionRest{})
      .id();
}

std::map<ItemType, std::uint32_t> count_items(const BeltItems& items) {
  std::map<ItemType, std::uint32_t> counts;
  for (const BeltItem& i : items) ++counts[i.item];
  return counts;
}

std::map<ItemType, std::uint32_t> refund_to_nearby_mekframes(World& world, glm::vec3 origin,
                                                             std::map<ItemType, std::uint32_t> counts) {
  std::vector<std::pair<float, Entity>> candidates;
  for (auto [e, m, t] : world.query<Entity, const Mekframe&, const tw::transform::Transform&>()) {
    (void)m;
    const glm::vec3 d = t.translation - origin;
    // Squared distances avoid a square root and keep the order; an offset of (12, 0, 16) gives
    // 400, exactly the limit, and still counts.
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (d2 <= kBeltRefundRadius * kBeltRefundRadius) candidates.emplace_back(d2, e);
  }
  // Stable, so mekframes at equal distance keep the order the query gave them.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto* items = world.get_resource<ItemRegistry>();
  // Without the registry nothing is handed out and the counts come back as they were, zero entries
  // included.
  if (!items) return counts;
  for (auto& [kind, count] : counts) {
    for (const auto& [d2, m] : candidates) {
      if (count == 0) break;
      (void)d2;
      if (!world.has<MekframeInventory>(m)) continue;
      // The return value is what did not fit and becomes the amount offered to the next mekframe:
      // of 10 items, a nearest inventory taking 6 leaves 4.
      count = inventory_add_items(world.get_mut<MekframeInventory>(m)->inner, kind, count, *items);
    }
  }
  // Kinds placed in full are dropped, so an empty result means everything found room.
  std::erase_if(counts, [](const auto& kv) { return kv.second == 0; });
  return counts;
}

}  // namespace tarn
