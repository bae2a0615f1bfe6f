/*
 * Rates where the selected building or the dragged belt would go. For a single building,
 * evaluate() leads to aimed(), which casts the camera's ray, turns the point hit into an anchor,
 * applies the placement rule and adds the range check. For an active drag it leads to drag_path(),
 * which rates the pieces already laid out and merges them into one result. Both read the resource
 * pointers and queries that the view collects when it is made by from_params() or of(). The free
 * functions at the end make a view for a single question.
 */
#include "core_game/mekframes/building_placement/evaluation.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core_game/building_management/inventory_ops.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/panic.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "physics/physics.hpp"
#include "render/render.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

PlacementView::PlacementView(const BuildingRegistry* registry, const SpatialGrid* grid,
                             const ExtractionLocations* sites, const RecipeRegistry* recipes,
                             const tw::physics::PhysicsWorld* physics, Cameras cameras, Pilots pilots,
                             PilotInventories inventories, PilotPlaces places, Parts parts)
    : registry_(registry),
      grid_(grid),
      sites_(sites),
      recipes_(recipes),
      physics_(physics),
      cameras_(std::move(cameras)),
      pilots_(std::move(pilots)),
      inventories_(std::move(inventories)),
      places_(std::move(places)),
      parts_(std::move(parts)) {}

PlacementView PlacementView::from_params(std::optional<tw::ecs::Res<BuildingRegistry>> registry,
                                         std::optional<tw::ecs::Res<SpatialGrid>> grid,
                                         std::optional<tw::ecs::Res<ExtractionLocations>> sites,
                                         std::optional<tw::ecs::Res<RecipeRegistry>> recipes,
                                         std::optional<tw::ecs::Res<tw::physics::PhysicsWorld>> physics,
                                         Cameras cameras, Pilots pilots, PilotInventories inventories,
                                         PilotPlaces places, Parts parts) {
  // An absent resource is accepted here. Only rules() insists on the registry and the grid, so
  // aim() and inventory() also work in a world without them.
  return PlacementView(get_ptr(registry), get_ptr(grid), get_ptr(sites), get_ptr(recipes), get_ptr(physics),
                       std::move(cameras), std::move(pilots), std::move(inventories), std::move(places),
                       std::move(parts));
}

PlacementView PlacementView::of(World& world) {
  return PlacementView(world.get_resource<BuildingRegistry>(), world.get_resource<SpatialGrid>(),
                       world.get_resource<ExtractionLocations>(), world.get_resource<RecipeRegistry>(),
                       world.get_resource<tw::physics::PhysicsWorld>(), Cameras(&world, 0, 0), Pilots(&world, 0, 0),
                       PilotInventories(&world, 0, 0), PilotPlaces(&world, 0, 0), Parts(&world, 0, 0));
}

PlacementData PlacementView::rules() const {
  if (!registry_) tw::ecs::detail::throw_missing_resource("PlacementView", tw::ecs::type_name<BuildingRegistry>());
  if (!grid_) tw::ecs::detail::throw_missing_resource("PlacementView", tw::ecs::type_name<SpatialGrid>());
  // Sites and recipes go on as pointers and may be null, unlike the two checked above.
  return {*registry_, *grid_, sites_, recipes_};
}

const BuildingDefinition& PlacementView::definition(BuildingType t) const {
  const BuildingDefinition* def = rules().registry.definition(t);
  // Stops instead of returning null, so callers use the reference unchecked.
  if (!def) panic(fmt::format("Building definition not found for id: {}", building_type_id(t)));
  return *def;
}

// The nearest ancestor (at most 16 steps up) that is a building.
const Building* PlacementView::building_above(Entity e) const {
  // The walk begins with the entity itself, so a hit on the building's own entity is found at
  // once. The step limit also bounds the walk should the parent links be unexpectedly deep.
  std::optional<Entity> at = e;
  for (int i = 0; i < 16 && at; ++i) {
    const auto part = parts_.get(*at);
    if (!part) break;
    const auto [b, p] = *part;
    if (b) return b;
    at = p ? std::optional<Entity>(p->parent) : std::nullopt;
  }
  return nullptr;
}

// Distance along the ray to what the building would stand on. Buildings raised by oy >= 1 look through
// buildings no taller than their offset.
std::optional<float> PlacementView::aimed_distance(const AimRay& ray, std::uint32_t mask, std::int32_t oy) const {
  const tw::physics::QueryFilter filter = aim_filter(mask);
  glm::vec3 origin = ray.origin;
  float remaining = kAimDistance, travelled = 0.0f;
  while (physics_ && remaining > 0.0f) {
    const auto hit = physics_->cast_ray(origin, ray.direction, remaining, true, filter);
    if (!hit) break;
    // With an offset below 1 the lookup is skipped and the first hit counts. With an offset of 1,
    // a building of height 1 is looked through, while one of height 2, or anything that is no
    // building, ends the search.
    const Building* b = oy >= 1 ? building_above(hit->entity) : nullptr;
    if (!b || b->height > static_cast<std::uint32_t>(oy)) return travelled + hit->distance;
    // The next cast starts 0.01 beyond the hit, so it gets past that surface and the remaining
    // length shrinks even after a hit at distance 0. The step is added to the distance travelled
    // so that the result stays measured from the camera: hits at 4.0 and then 2.0 further give
    // 6.01.
    const float step = hit->distance + 0.01f;
    remaining -= step;
    origin += ray.direction * step;
    travelled += step;
  }
  // Nothing was hit, or there is no physics: the ray is met with the plane y = 0 instead. From
  // height 3 with a downward slope of -0.5 that is at distance 6. A level ray, or one leading away
  // from the plane, has no such point. This distance is not limited by kAimDistance.
  if (ray.direction.y == 0.0f) return std::nullopt;
  const float t = -ray.origin.y / ray.direction.y;
  if (t < 0.0f) return std::nullopt;
  return t;
}

tw::physics::QueryFilter PlacementView::aim_filter(std::uint32_t mask) const {
  tw::physics::QueryFilter filter = tw::physics::QueryFilter::from_mask(mask);
  // Without this the ray could end on the mekframe around the camera.
  for (Entity e : pilots_) filter.exclude(e);
  return filter;
}

std::optional<AimRay> PlacementView::aim() const {
  for (auto [cam, t] : cameras_)
    if (cam.is_active) return AimRay{t.translation(), t.forward()};
  return std::nullopt;
}

const Inventory* PlacementView::inventory() const {
  const Inventory* found = nullptr;
  std::size_t n = 0;
  for (const MekframeInventory& inv : inventories_) {
    // Points into the component itself, so it is meant for use at once and not for keeping across
    // changes to the world.
    found = &inv.inner;
    ++n;
  }
  // With several active mekframes there is no telling whose stock counts, so the answer is none.
  return n == 1 ? found : nullptr;
}

std::optional<glm::vec3> PlacementView::mekframe_position() const {
  std::optional<glm::vec3> found;
  std::size_t n = 0;
  for (const auto& t : places_) {
    found = t.translation;
    ++n;
  }
  return n == 1 ? found : std::nullopt;
}

glm::ivec3 aimed_anchor(glm::vec3 p, const BuildingDefinition& def, BuildingRotation rotation) {
  // The terrain's floor and every building's top lie on a level's top, give or take: a ray's hit rounds a hair
  // either way, and the shipped ground beside the flat pads rises from the level by millimetres. Within 5 cm
  // above the top still stands on that level (sunk by at most that much), not a metre over it.
  constexpr float kOnTheTop = 0.05f;
  // A quarter turn swaps width and depth on the grid.
  const bool odd = rotation_index(rotation) % 2 == 1;
  const float sx = static_cast<float>(odd ? def.dimensions.depth : def.dimensions.width);
  const float sz = static_cast<float>(odd ? def.dimensions.width : def.dimensions.depth);
  // The anchor is the footprint's lowest cell in x and z, so half of the size less one is taken
  // off to centre the building on the point. Width 2 at x 5.3 gives round(4.8) = 5. For the
  // height, 0.04 gives level 0, 0.06 gives level 1 and exactly 1.0 gives level 1.
  return {static_cast<int>(std::round(p.x - (sx - 1.0f) / 2.0f)), static_cast<int>(std::ceil(p.y - kOnTheTop)),
          static_cast<int>(std::round(p.z - (sz - 1.0f) / 2.0f))};
}

PlacementEvaluation PlacementView::piece(BuildingType building, glm::ivec3 anchor, BuildingRotation rotation,
                                         const Inventory& inventory) const {
  PlacementEvaluation ev = evaluate_building_placement(rules(), building, anchor, rotation, inventory);
  // A fault means contradictory data and stops the program; ordinary refusals stay in the issues.
  if (ev.fault) panic(*ev.fault);
  return ev;
}

std::optional<PlacementEvaluation> PlacementView::aimed(BuildingType selected, bool mirrored, BuildingRotation rotation,
                                                        const Inventory& inventory) const {
  const BuildingDefinition& chosen = definition(selected);
  BuildingType building = selected;
  if (mirrored) {
    if (!chosen.mirror) panic(fmt::format("{}: mirror requested but definition lacks mirror target", chosen.id));
    building = *chosen.mirror;
  }
  // From here on the mirror target's definition counts: its category picks the mask, its offset
  // steers the ray and its size sets the anchor.
  const BuildingDefinition& def = definition(building);
  const std::uint32_t mask = def.category == BuildingCategory::Extraction ? kExtractorAimMask : kBuildingAimMask;
  const auto ray = aim();
  if (!ray) return std::nullopt;
  const auto t = aimed_distance(*ray, mask, first_position_offset(def).y);
  if (!t) return std::nullopt;
  const glm::vec3 p = ray->origin + *t * ray->direction;
  PlacementEvaluation ev = piece(building, aimed_anchor(p, def, rotation), rotation, inventory);
  // The range is measured level, from the camera to the footprint's centre, and height is ignored.
  // A centre 6 along x and 8 along z away is at exactly 10 and still in range.
  const glm::vec2 d{ev.center.x - ray->origin.x, ev.center.z - ray->origin.z};
  if (glm::length(d) > kPlacementRange) ev.issues.push_back(PlacementIssue::OutOfRange);
  return ev;
}

PlacementEvaluation PlacementView::drag_piece(const DragPiece& p, const Inventory& inventory,
                                              std::optional<glm::vec3> reach_from) const {
  PlacementEvaluation ev = piece(p.building, p.anchor, p.rotation, inventory);
  if (reach_from && !within_placement_reach(*reach_from, definition(p.building), p.anchor, p.rotation))
    ev.issues.push_back(PlacementIssue::OutOfRange);
  return ev;
}

PlacementEvaluation PlacementView::drag_path(const std::vector<DragPiece>& pieces, const Inventory& inventory,
                                             std::optional<glm::vec3> reach_from) const {
  std::vector<PlacementIssue> issues;
  std::map<ItemType, std::uint32_t> totals;
  std::optional<PlacementEvaluation> kept;
  for (const DragPiece& p : pieces) {
    PlacementEvaluation ev = drag_piece(p, inventory, reach_from);
    // Each piece was rated against the full stock by itself, so its material issue says nothing
    // about the path. Ten pieces costing 1 each all pass alone with 5 in stock, yet the path needs
    // 10.
    for (PlacementIssue i : ev.issues)
      if (i != PlacementIssue::InsufficientMaterials) issues.push_back(i);
    for (const BuildCost& c : definition(p.building).cost) totals[c.item] += c.amount;
    // The last piece matches its own anchor, so a non-empty path leaves this set. The move must
    // follow the loop over the issues, which still reads the evaluation.
    if (p.anchor == pieces.back().anchor) kept = std::move(ev);
  }
  std::vector<BuildCost> summed;
  // Costs are summed by item first, so that each item is checked once against the stock.
  for (const auto& [item, amount] : totals) summed.push_back({item, amount});
  CostCheck cost = check_placement_cost(summed, inventory);
  if (cost.short_of_something) issues.push_back(PlacementIssue::InsufficientMaterials);
  // Replaces the last piece's own issues and cost lines with those of the whole path. The same
  // issue can appear several times, once for each piece that has it.
  kept->issues = std::move(issues);
  kept->cost_lines = std::move(cost.lines);
  return *kept;
}

std::optional<PlacementEvaluation> PlacementView::evaluate(const BeltDragState& drag,
                                                           std::optional<BuildingType> selected,
                                                           const BuildingRotationState& rotation,
                                                           const Inventory& inventory) const {
  if (!drag.active) {
    if (!selected) return std::nullopt;
    return aimed(*selected, rotation.mirrored, rotation.rotation, inventory);
  }
  // An active drag may not have a path yet; drag_path() needs at least one piece.
  if (drag.pieces.empty()) return std::nullopt;
  return drag_path(drag.pieces, inventory, mekframe_position());
}

std::optional<AimRay> active_camera_aim(World& world) { return PlacementView::of(world).aim(); }

tw::physics::QueryFilter pilot_aim_filter(World& world, std::uint32_t mask) {
  return PlacementView::of(world).aim_filter(mask);
}

// The pointer outlives the temporary view, because it leads into the world's component and not
// into the view.
const Inventory* active_mekframe_inventory(World& world) { return PlacementView::of(world).inventory(); }

}  // namespace tarn
