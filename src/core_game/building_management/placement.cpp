#include "core_game/building_management/placement.hpp"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "core_game/building_management/inventory_ops.hpp"
#include "core_game/building_management/permissions.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/network_destruction.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "log/log.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("building_management"); }

// Distance from a point to the nearest point of a box of unit cells centred on their integer coordinates.
float distance_to_box(glm::vec3 p, const FootprintBox& box) {
  const glm::vec3 lo = glm::vec3(box.origin) - 0.5f;
  const glm::vec3 hi = glm::vec3(box.origin + glm::max(box.extent, glm::ivec3(1))) - 0.5f;
  const glm::vec3 nearest = glm::clamp(p, lo, hi);
  return glm::length(p - nearest);
}

// The sender's own mekframe: the message's address must be a mekframe the sender controls now.
std::optional<glm::vec3> checked_mekframe(World& world, std::uint64_t client_id, Entity mekframe, const char* what) {
  const auto* by = world.get<ControlledBy>(mekframe);
  if (!by || by->controller != client_id) {
    logger()->warn("{} from client {:#x} names mekframe {} it does not control; ignored", what, client_id,
                   mekframe.to_string());
    return std::nullopt;
  }
  const auto* t = world.get<tw::transform::Transform>(mekframe);
  if (!t) {
    logger()->warn("{}: mekframe {} has no position; ignored", what, mekframe.to_string());
    return std::nullopt;
  }
  return t->translation;
}

PositionOffset first_offset(const BuildingDefinition& def) {
  for (const auto& c : def.components)
    if (const auto* o = c.get_if<PositionOffset>()) return *o;
  return {};
}

bool has_machine_production_record(const BuildingDefinition& def) {
  for (const auto& c : def.components)
    if (c.get_if<MachineProduction>()) return true;
  return false;
}

}  // namespace

PlacementEvaluation evaluate_building_placement(const World& world, BuildingType kind, glm::ivec3 anchor,
                                                BuildingRotation rotation, const Inventory& inventory,
                                                glm::vec3 mekframe_position) {
  PlacementEvaluation ev;
  ev.anchor = anchor;
  ev.kind = kind;
  ev.rotation = rotation;
  const auto& registry = world.resource<BuildingRegistry>();
  const BuildingDefinition* def = registry.definition(kind);
  if (!def) {
    ev.issues.push_back(PlacementIssue::NoDefinition);
    return ev;
  }
  ev.world_position = footprint_centre(*def, anchor, rotation);
  const FootprintBox box = footprint_box(def->dimensions.width, def->dimensions.height, def->dimensions.depth,
                                         anchor, rotation, first_offset(*def));
  if (!all_grid_cells_free(world.resource<SpatialGrid>(), box)) ev.issues.push_back(PlacementIssue::AreaOccupied);
  for (const BuildCost& c : def->cost) {
    if (inventory_count(inventory, c.item) < c.amount) {
      ev.issues.push_back(PlacementIssue::Unaffordable);
      break;
    }
  }
  const float range = def->placement.max_range;
  if (!(distance_to_box(mekframe_position, box) <= range)) ev.issues.push_back(PlacementIssue::OutOfRange);

  // An ore extractor must stand on a site; the site sets its resource and cycle time.
  if (def->category == BuildingCategory::Extraction && has_machine_production_record(*def)) {
    const auto* sites = world.get_resource<ExtractionLocations>();
    if (sites) {
      for (const auto& [cell, s] : sites->sites) {
        const auto [x, y, z] = cell;
        if (x >= box.origin.x && x < box.origin.x + box.extent.x && z >= box.origin.z &&
            z < box.origin.z + box.extent.z && y == anchor.y) {
          ev.extraction_resource = s.resource;
          ev.extraction_cycle_secs = s.cycle_time_secs;
          break;
        }
      }
    }
    if (!ev.extraction_resource) ev.issues.push_back(PlacementIssue::NoExtractionSite);
  }
  return ev;
}

std::vector<ItemStack> take_build_cost(Inventory& inventory, const std::vector<BuildCost>& cost) {
  std::vector<ItemStack> taken;
  for (const BuildCost& c : cost) {
    std::uint32_t needed = c.amount;
    for (auto& slot : inventory.slots) {
      if (needed == 0) break;
      if (!slot || slot->item != c.item) continue;
      const std::uint32_t take = std::min(needed, slot->quantity);
      slot->quantity -= take;
      needed -= take;
      if (slot->quantity == 0) slot.reset();
    }
    if (c.amount - needed > 0) taken.push_back({c.item, c.amount - needed});
  }
  return taken;
}

bool inventory_add_all_or_nothing(Inventory& inventory, const std::vector<ItemStack>& stacks,
                                  const ItemRegistry& items) {
  Inventory trial = inventory;
  for (const ItemStack& s : stacks)
    if (s.quantity > 0 && inventory_add_items(trial, s.item, s.quantity, items) != 0) return false;
  inventory = std::move(trial);
  return true;
}

void handle_building_placement(World& world, std::uint64_t client_id, const PlaceBuildingMessage& m) {
  if (!world.has<MekframeInventory>(m.sender_mekframe)) {
    logger()->warn("Player entity {} missing inventory for building placement", m.sender_mekframe.to_string());
    return;
  }
  const auto position = checked_mekframe(world, client_id, m.sender_mekframe, "Building placement");
  if (!position) return;
  // Cell arithmetic on a peer's anchor must not overflow; no reachable cell lies this far out.
  if (glm::any(glm::greaterThan(glm::abs(glm::dvec3(m.anchor)), glm::dvec3(kMaxAnchorMagnitude)))) {
    logger()->warn("Building placement from client {:#x}: anchor ({}, {}, {}) is outside the world; ignored",
                   client_id, m.anchor.x, m.anchor.y, m.anchor.z);
    return;
  }
  // The build menu offers only unlocked kinds, but a peer's message is no proof of having used it.
  if (const BuildPermissions* p = find_build_permissions(world); !p || !p->kinds.contains(m.kind)) {
    logger()->warn("Building placement from client {:#x}: {} is not unlocked; refused", client_id,
                   building_type_id(m.kind));
    return;
  }
  const PlacementEvaluation ev = evaluate_building_placement(
      world, m.kind, m.anchor, m.rotation, world.get<MekframeInventory>(m.sender_mekframe)->inner, *position);
  if (!ev.issues.empty()) return;

  const BuildingDefinition* def = world.resource<BuildingRegistry>().definition(m.kind);
  const std::vector<BuildCost> cost = def->cost;
  auto* inv = world.get_mut<MekframeInventory>(m.sender_mekframe);
  const std::vector<ItemStack> taken = take_build_cost(inv->inner, cost);

  const BuildingSpawnResult result =
      spawn_building(world, BuildingSpawnRequest{ev.anchor, ev.world_position, ev.kind, rotation_index(ev.rotation),
                                                 true, true});
  if (const auto* err = std::get_if<BuildingSpawnError>(&result)) {
    logger()->warn("Failed to place building via message: {}", err->message());
    // The building does not exist, so it must not have cost anything.
    if (auto* back = world.get_mut<MekframeInventory>(m.sender_mekframe)) {
      const auto& items = world.resource<ItemRegistry>();
      for (const ItemStack& s : taken) {
        if (inventory_add_items(back->inner, s.item, s.quantity, items) != 0)
          logger()->warn("Placement cost of {} could not all be returned", building_type_id(m.kind));
      }
    }
    return;
  }
  const Entity built = std::get<Entity>(result);
  if (ev.extraction_resource) {
    const GivenRecipe recipe = extraction_recipe_for(*ev.extraction_resource);
    const float cycle = ev.extraction_cycle_secs;
    auto e = world.entity_mut(built);
    e.insert(MachineProduction{recipe});
    e.insert(BuildingCycle{0.0f, cycle, true, true});
    e.insert(BuildingCycleTimer{tw::app::Timer::from_seconds(cycle, tw::app::TimerMode::Repeating)});
    e.insert(ExtractionSiteAssignment{*ev.extraction_resource, recipe, cycle});
  }
}

void handle_building_deletion(World& world, std::uint64_t client_id, const DeleteBuildingMessage& m) {
  if (!world.has<MekframeInventory>(m.sender_mekframe)) {
    logger()->warn("Player entity {} missing inventory for building deletion", m.sender_mekframe.to_string());
    return;
  }
  const Building* b = world.contains(m.building) ? world.get<Building>(m.building) : nullptr;
  if (!b || !world.has<PlayerDeletable>(m.building)) {
    logger()->warn("Target entity {} missing or not deletable during deletion message processing",
                   m.building.to_string());
    return;
  }
  const auto position = checked_mekframe(world, client_id, m.sender_mekframe, "Building deletion");
  if (!position) return;
  const auto* anchor = world.get<GridAnchor>(m.building);
  const auto* rot = world.get<BuildingRotation>(m.building);
  if (!anchor || !rot) {
    logger()->warn("Target entity {} has no grid placement; deletion ignored", m.building.to_string());
    return;
  }
  const auto* off = world.get<PositionOffset>(m.building);
  const FootprintBox box =
      footprint_box(*b, *anchor, *rot, off ? std::optional<PositionOffset>(*off) : std::nullopt);
  if (!(distance_to_box(*position, box) <= kDeletionRange)) {
    logger()->warn("Building deletion from client {:#x}: {} is out of range; ignored", client_id,
                   m.building.to_string());
    return;
  }

  // Everything the building holds goes back with its cost, or nothing does.
  std::vector<ItemStack> refund;
  if (const auto* def = world.resource<BuildingRegistry>().definition(b->kind))
    for (const BuildCost& c : def->cost) refund.push_back({c.item, c.amount});
  if (const auto* in = world.get<BeltInputBuffer>(m.building); in && in->item_type && in->quantity > 0)
    refund.push_back({*in->item_type, in->quantity});
  if (const auto* out = world.get<BeltOutputBuffer>(m.building); out && out->item_type && out->quantity > 0)
    refund.push_back({*out->item_type, out->quantity});
  auto add_slots = [&](const Inventory& inv) {
    for (const auto& s : inv.slots)
      if (s && s->quantity > 0) refund.push_back(*s);
  };
  if (const auto* core = world.get<Tier1CoreInventory>(m.building)) add_slots(core->inner);
  if (const auto* merger = world.get<Merger>(m.building)) add_slots(merger->buffer.inventory);
  if (const auto* splitter = world.get<Splitter>(m.building)) add_slots(splitter->buffer.inventory);

  // The items on a deleted belt reach the mekframe through the segment repair; they must fit as well.
  const auto belt_items = count_belt_refund_items(world, m.building);
  std::vector<ItemStack> with_belt = refund;
  for (const auto& [item, count] : belt_items) with_belt.push_back({item, count});
  auto* inv = world.get_mut<MekframeInventory>(m.sender_mekframe);
  Inventory trial = inv->inner;
  if (!inventory_add_all_or_nothing(trial, with_belt, world.resource<ItemRegistry>())) {
    logger()->warn("Server-side deletion failed: Inventory Full");
    return;
  }
  inventory_add_all_or_nothing(inv->inner, refund, world.resource<ItemRegistry>());
  if (!belt_items.empty()) record_belt_deposit(world, m.building, m.sender_mekframe);
  spatial_grid_clear_box(world.resource_mut<SpatialGrid>(), box);
  spatial_grid_remove(world.resource_mut<SpatialGrid>(), m.building);
  world.despawn(m.building);
}

}  // namespace tarn
