/*
 * Judges whether a building may stand somewhere, and carries out the placement and deletion
 * messages of clients. The evaluation collects footprint, extraction and cost findings in one
 * PlacementEvaluation, where a fault means unusable data and an issue an ordinary obstacle. Both
 * handlers run their checks before the first change to the world, because a message proves nothing
 * about its sender. Placement then takes the cost, spawns the building and returns the cost if
 * spawning fails; deletion removes a building only when its whole refund fits.
 */
#include "core_game/building_management/placement.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <glm/glm.hpp>

#include "core_game/building_management/inventory_ops.hpp"
#include "core_game/building_management/permissions.hpp"
#include "core_game/building_management/refund.hpp"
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
  // Cells reach half a unit to either side of their coordinate: origin 2 with extent 3 spans 1.5
  // to 4.5. An extent of 0 is treated as one cell.
  const glm::vec3 lo = glm::vec3(box.origin) - 0.5f;
  const glm::vec3 hi = glm::vec3(box.origin + glm::max(box.extent, glm::ivec3(1))) - 0.5f;
  // A point inside the box clamps to itself and gets distance 0; for the span above, 6.0 clamps to
  // 4.5 and is 1.5 away.
  const glm::vec3 nearest = glm::clamp(p, lo, hi);
  return glm::length(p - nearest);
}

// The sender's own mekframe: the message's address must be a mekframe the sender controls now.
std::optional<glm::vec3> checked_mekframe(World& world, ClientId sender, Entity mekframe, const char* what) {
  // An entity without a controller is refused like one controlled by somebody else. Each empty
  // result has been logged here, so callers simply return.
  const auto* by = world.get<ControlledBy>(mekframe);
  if (!by || by->controller != sender.bits) {
    logger()->warn("{} from client {:#x} names mekframe {} it does not control; ignored", what, sender.bits,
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

}  // namespace

bool PlacementEvaluation::has(PlacementIssue i) const {
  return std::find(issues.begin(), issues.end(), i) != issues.end();
}

FootprintCheck check_footprint_area_free(glm::ivec3 anchor, BuildingType building, BuildingRotation rotation,
                                         const BuildingRegistry& registry, const SpatialGrid& grid) {
  const BuildingDefinition* def = registry.definition(building);
  if (!def) return FootprintCheck::UnknownBuilding;
  const auto& d = def->dimensions;
  // The box includes the rotation and the definition's first position offset, so the cells tested
  // are the shifted ones and not those at the bare anchor.
  const FootprintBox box = footprint_box(d.width, d.height, d.depth, anchor, rotation, first_position_offset(*def));
  return all_grid_cells_free(grid, box) ? FootprintCheck::Free : FootprintCheck::Occupied;
}

CostCheck check_placement_cost(const std::vector<BuildCost>& cost, const Inventory& inventory) {
  CostCheck c;
  for (const BuildCost& entry : cost) {
    const std::uint32_t available = inventory_count(inventory, entry.item);
    // Entries that are covered get a line as well, and the loop goes on after a shortage, so the
    // lines show have and need for the full cost.
    c.lines.push_back({available, entry.amount, entry.item});
    if (available < entry.amount) c.short_of_something = true;
  }
  return c;
}

namespace {

// The extraction site under an extractor's footprint, one level below it (the offset is not applied).
void find_extraction_site(const PlacementData& rules, const BuildingDefinition& def, glm::ivec3 size,
                          PlacementEvaluation& ev) {
  // Null when the world has no such resource; the loop then does not run and the result is
  // MissingExtractionPoint, as with an empty site list.
  const ExtractionLocations* sites = rules.sites;
  std::optional<glm::ivec3> first;
  // Size is the extent after rotation. Anchor (4, 2, 7) with a size of 2 by 2 looks at x 4 to 5
  // and z 7 to 8, all at y 1.
  for (int dx = 0; dx < size.x && sites && !sites->sites.empty(); ++dx) {
    for (int dz = 0; dz < size.z; ++dz) {
      const glm::ivec3 cell{ev.anchor.x + dx, ev.anchor.y - 1, ev.anchor.z + dz};
      const ExtractionSite* site = sites->site_at(cell);
      // Cells without a site are skipped, so one site under the footprint is enough.
      if (!site) continue;
      // Written as a negated comparison so that NaN is rejected along with zero and negative
      // times.
      if (!(site->cycle_time_secs > 0.0f)) {
        ev.fault = fmt::format("{}: extraction site at ({}, {}, {}) has non-positive cycle time", def.id, cell.x,
                               cell.y, cell.z);
        return;
      }
      // The first site found sets the resource and cycle time, and the later ones must agree with
      // it, because the extractor gets a single recipe and a single cycle.
      if (!first) {
        first = cell;
        ev.extraction_resource = site->resource;
        ev.extraction_cycle_time = site->cycle_time_secs;
      } else if (site->resource != *ev.extraction_resource) {
        ev.fault = fmt::format("{}: extraction footprint mixes resources at ({}, {}, {}) and ({}, {}, {})", def.id,
                               first->x, first->y, first->z, cell.x, cell.y, cell.z);
        return;
      } else if (std::fabs(site->cycle_time_secs - ev.extraction_cycle_time) > 1.1920929e-7f) {
        ev.fault = fmt::format("{}: extraction footprint mixes cycle times ({} vs {})", def.id,
                               ev.extraction_cycle_time, site->cycle_time_secs);
        return;
      }
    }
  }
  if (!first) {
    // An issue and not a fault: the data is in order, only the spot is wrong.
    ev.issues.push_back(PlacementIssue::MissingExtractionPoint);
    return;
  }
  const ItemType r = *ev.extraction_resource;
  // Restricts the extraction_recipe_for call below to the four ores accepted here; another
  // resource ends as a fault.
  if (r != ItemType::IronOre && r != ItemType::CopperOre && r != ItemType::ZincOre && r != ItemType::BasaltOre) {
    ev.fault = fmt::format("Extraction recipe not defined for {}", item_type_id(r));
    return;
  }
  const GivenRecipe recipe = extraction_recipe_for(r);
  if (!rules.recipes || !rules.recipes->definition(recipe))
    ev.fault = fmt::format("{}: missing recipe {} for extraction site", def.id, given_recipe_id(recipe));
}

}  // namespace

// The registry and the grid are required. Sites and recipes come through get_resource and may be
// null, which find_extraction_site handles for each.
PlacementData PlacementData::of(const World& world) {
  return {world.resource<BuildingRegistry>(), world.resource<SpatialGrid>(), world.get_resource<ExtractionLocations>(),
          world.get_resource<RecipeRegistry>()};
}

PlacementEvaluation evaluate_building_placement(const World& world, BuildingType building, glm::ivec3 anchor,
                                                BuildingRotation rotation, const Inventory& inventory) {
  return evaluate_building_placement(PlacementData::of(world), building, anchor, rotation, inventory);
}

// A fault ends the evaluation at once, with the cost lines still empty. Issues add up instead: an
// occupied area and missing materials are both reported, so a caller must look at the fault first
// and then at the whole issue list.
PlacementEvaluation evaluate_building_placement(const PlacementData& rules, BuildingType building, glm::ivec3 anchor,
                                                BuildingRotation rotation, const Inventory& inventory) {
  PlacementEvaluation ev;
  ev.anchor = anchor;
  ev.building = building;
  ev.rotation = rotation;
  const BuildingDefinition* def = rules.registry.definition(building);
  if (!def) {
    ev.fault = fmt::format("Building definition not found for id: {}", building_type_id(building));
    return ev;
  }
  ev.center = footprint_centre(*def, anchor, rotation);
  // UnknownBuilding cannot come back here, since the definition was found above.
  if (check_footprint_area_free(anchor, building, rotation, rules.registry, rules.grid) == FootprintCheck::Occupied)
    ev.issues.push_back(PlacementIssue::AreaOccupied);
  if (def->category == BuildingCategory::Extraction) {
    const auto& d = def->dimensions;
    // Built without the offset, and only its extent is used; the search itself starts from the
    // anchor.
    const FootprintBox box = footprint_box(d.width, d.height, d.depth, anchor, rotation, {});
    find_extraction_site(rules, *def, box.extent, ev);
    if (ev.fault) return ev;
  }
  CostCheck cost = check_placement_cost(def->cost, inventory);
  if (cost.short_of_something) ev.issues.push_back(PlacementIssue::InsufficientMaterials);
  ev.cost_lines = std::move(cost.lines);
  return ev;
}

bool within_placement_reach(glm::vec3 from, const BuildingDefinition& def, glm::ivec3 anchor,
                            BuildingRotation rotation) {
  // The same shifted box as in the occupancy check, so reach is measured to where the building
  // will stand.
  const FootprintBox box = footprint_box(def.dimensions.width, def.dimensions.height, def.dimensions.depth, anchor,
                                         rotation, first_position_offset(def));
  // Measured to the nearest point of the box, so a large building is in reach by its closest side.
  // A NaN distance compares false and counts as out of reach.
  return distance_to_box(from, box) <= def.placement.max_range;
}

// Expects a cost that was already checked; if the stacks fall short it takes what is there. A cost
// of 5 from stacks of 3 and 4 empties the first slot, takes 2 from the second and reports one
// stack of 5.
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
    // Reports what was really taken and not the price, so giving it back cannot create items.
    if (c.amount - needed > 0) taken.push_back({c.item, c.amount - needed});
  }
  return taken;
}

void handle_building_placement(World& world, ClientId sender, const PlaceBuildingMessage& m) {
  if (!world.has<MekframeInventory>(m.sender_mekframe)) {
    logger()->warn("Player entity {} missing inventory for building placement", m.sender_mekframe.to_string());
    return;
  }
  // Ownership is checked before the rest of the message is looked at; the position returned serves
  // the reach check further down.
  const auto position = checked_mekframe(world, sender, m.sender_mekframe, "Building placement");
  if (!position) return;
  // Cell arithmetic on a peer's anchor must not overflow; no reachable cell lies this far out.
  if (glm::any(glm::greaterThan(glm::abs(glm::dvec3(m.anchor)), glm::dvec3(kMaxAnchorMagnitude)))) {
    // The magnitudes are compared as doubles because the absolute value of the lowest int does not
    // fit in an int.
    logger()->warn("Building placement from client {:#x}: anchor ({}, {}, {}) is outside the world; ignored",
                   sender.bits, m.anchor.x, m.anchor.y, m.anchor.z);
    return;
  }
  // The build menu offers only unlocked kinds, but a peer's message is no proof of having used it.
  if (const BuildPermissions* p = find_build_permissions(world); !p || !p->kinds.contains(m.kind)) {
    logger()->warn("Building placement from client {:#x}: {} is not unlocked; refused", sender.bits,
                   building_type_id(m.kind));
    return;
  }
  const PlacementEvaluation ev = evaluate_building_placement(world, m.kind, m.anchor, m.rotation,
                                                             world.get<MekframeInventory>(m.sender_mekframe)->inner);
  if (ev.fault) {
    logger()->warn("Building placement from client {:#x} refused: {}", sender.bits, *ev.fault);
    return;
  }
  // Ordinary obstacles end the request without a log line, unlike faults.
  if (!ev.issues.empty()) return;
  // The definition can be dereferenced: an evaluation without a fault has found it.
  if (!within_placement_reach(*position, *world.resource<BuildingRegistry>().definition(m.kind), m.anchor,
                              m.rotation)) {
    logger()->warn("Building placement from client {:#x}: {} at ({}, {}, {}) is out of reach; refused", sender.bits,
                   building_type_id(m.kind), m.anchor.x, m.anchor.y, m.anchor.z);
    return;
  }

  const BuildingDefinition* def = world.resource<BuildingRegistry>().definition(m.kind);
  const std::vector<BuildCost> cost = def->cost;
  // Present, because its existence was checked on entry and nothing has changed the world since.
  auto* inv = world.get_mut<MekframeInventory>(m.sender_mekframe);
  const std::vector<ItemStack> taken = take_build_cost(inv->inner, cost);

  // Spawning changes the world and may move component storage, so inv must not be used after this
  // call; the failure path fetches the inventory again.
  const BuildingSpawnResult result = spawn_building(
      world, BuildingSpawnRequest{ev.anchor, ev.center, ev.building, rotation_index(ev.rotation), true, true});
  if (const auto* err = std::get_if<BuildingSpawnError>(&result)) {
    logger()->warn("Failed to place building via message: {}", err->message());
    // The building does not exist, so it must not have cost anything.
    if (auto* back = world.get_mut<MekframeInventory>(m.sender_mekframe)) {
      const auto& items = world.resource<ItemRegistry>();
      for (const ItemStack& s : taken) {
        // A result other than 0 is the part that found no room. The loop still goes on to the
        // remaining stacks.
        if (inventory_add_items(back->inner, s.item, s.quantity, items) != 0)
          logger()->warn("Placement cost of {} could not all be returned", building_type_id(m.kind));
      }
    }
    return;
  }
  const Entity built = std::get<Entity>(result);
  // Set only for extraction buildings that stand over a site; other kinds are finished once
  // spawned.
  if (ev.extraction_resource) {
    const GivenRecipe recipe = extraction_recipe_for(*ev.extraction_resource);
    const float cycle = ev.extraction_cycle_time;
    auto e = world.entity_mut(built);
    e.insert(MachineProduction{recipe});
    // The cycle record, the timer and the site assignment all take the same duration and must stay
    // in step.
    e.insert(BuildingCycle{0.0f, cycle, true, true});
    e.insert(BuildingCycleTimer{tw::app::Timer::from_seconds(cycle, tw::app::TimerMode::Repeating)});
    e.insert(ExtractionSiteAssignment{*ev.extraction_resource, recipe, cycle});
  }
}

void handle_building_deletion(World& world, ClientId sender, const DeleteBuildingMessage& m) {
  if (!world.has<MekframeInventory>(m.sender_mekframe)) {
    logger()->warn("Player entity {} missing inventory for building deletion", m.sender_mekframe.to_string());
    return;
  }
  // The id comes from a message and may name an entity that is gone, so its existence is asked
  // before the component is read.
  const Building* b = world.contains(m.building) ? world.get<Building>(m.building) : nullptr;
  // A building without the PlayerDeletable marker is refused just like an entity that is no
  // building.
  if (!b || !world.has<PlayerDeletable>(m.building)) {
    logger()->warn("Target entity {} missing or not deletable during deletion message processing",
                   m.building.to_string());
    return;
  }
  const auto position = checked_mekframe(world, sender, m.sender_mekframe, "Building deletion");
  if (!position) return;
  const auto* anchor = world.get<GridAnchor>(m.building);
  const auto* rot = world.get<BuildingRotation>(m.building);
  if (!anchor || !rot) {
    logger()->warn("Target entity {} has no grid placement; deletion ignored", m.building.to_string());
    return;
  }
  const auto* off = world.get<PositionOffset>(m.building);
  // Uses the size, rotation and offset stored on the entity, so the range is measured to the
  // building as it stands.
  const FootprintBox box = footprint_box(*b, *anchor, *rot, off ? std::optional<PositionOffset>(*off) : std::nullopt);
  // The negated form also refuses a NaN distance.
  if (!(distance_to_box(*position, box) <= kDeletionRange)) {
    logger()->warn("Building deletion from client {:#x}: {} is out of range; ignored", sender.bits,
                   m.building.to_string());
    return;
  }

  // Everything the building holds goes back with its cost, or nothing does; the items riding on a deleted belt
  // reach the mekframe through the segment repair, so they must fit as well.
  const BuildingDefinition* def = world.resource<BuildingRegistry>().definition(b->kind);
  if (!def) {
    logger()->warn("{}: building definition missing during removal", building_type_id(b->kind));
    return;
  }
  // Two tallies are kept: refund covers the building's cost and contents, with_belt adds the items
  // riding on the belt. The fit is tested with the larger one, since both end up in the same
  // inventory.
  const RefundGathering refund = gather_building_refunds(*def, refund_sources_of(world, m.building));
  RefundGathering with_belt = refund;
  const auto belt_items = count_belt_refund_items(world, m.building);
  merge_belt_refunds(with_belt, belt_items, def->id);
  if (with_belt.fault) {
    logger()->warn("Building deletion from client {:#x} refused: {}", sender.bits, *with_belt.fault);
    return;
  }
  auto& inv = world.get_mut<MekframeInventory>(m.sender_mekframe)->inner;
  // The returned list is non-empty when something does not fit, and then the building stays
  // untouched.
  if (!check_refund_fit(inv, world.resource<ItemRegistry>(), with_belt.refunds).empty()) {
    logger()->warn("Server-side deletion failed: Inventory Full");
    return;
  }
  // Recorded first: the segment repair that despawning the belt sets off looks the receiver up.
  if (!belt_items.empty()) record_belt_deposit(world, m.building, m.sender_mekframe);
  // Pays out refund and not with_belt: the segment repair delivers the riding items, so paying
  // them here would hand them out twice.
  remove_building_with_refund(world, m.building, refund.refunds, inv);
}

}  // namespace tarn
