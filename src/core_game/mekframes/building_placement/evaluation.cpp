#include "core_game/mekframes/building_placement/evaluation.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core_game/building_management/inventory_ops.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/panic.hpp"
#include "physics/physics.hpp"
#include "render/render.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

const BuildingDefinition& definition_or_stop(const World& world, BuildingType t) {
  const BuildingDefinition* def = world.resource<BuildingRegistry>().definition(t);
  if (!def) panic(fmt::format("Building definition not found for id: {}", building_type_id(t)));
  return *def;
}

// The nearest ancestor (at most 16 steps up) that is a building.
const Building* building_above(const World& world, Entity e) {
  std::optional<Entity> at = e;
  for (int i = 0; i < 16 && at && world.contains(*at); ++i) {
    if (const auto* b = world.get<Building>(*at)) return b;
    const auto* p = world.get<tw::ecs::ChildOf>(*at);
    at = p ? std::optional<Entity>(p->parent) : std::nullopt;
  }
  return nullptr;
}

// Distance along the ray to what the building would stand on. Buildings raised by oy >= 1 look through
// buildings no taller than their offset.
std::optional<float> aimed_distance(World& world, const AimRay& ray, std::uint32_t mask, std::int32_t oy) {
  const auto* physics = world.get_resource<tw::physics::PhysicsWorld>();
  const tw::physics::QueryFilter filter = pilot_aim_filter(world, mask);
  glm::vec3 origin = ray.origin;
  float remaining = kAimDistance, travelled = 0.0f;
  while (physics && remaining > 0.0f) {
    const auto hit = physics->cast_ray(origin, ray.direction, remaining, true, filter);
    if (!hit) break;
    const Building* b = oy >= 1 ? building_above(world, hit->entity) : nullptr;
    if (!b || b->height > static_cast<std::uint32_t>(oy)) return travelled + hit->distance;
    const float step = hit->distance + 0.01f;
    remaining -= step;
    origin += ray.direction * step;
    travelled += step;
  }
  if (ray.direction.y == 0.0f) return std::nullopt;
  const float t = -ray.origin.y / ray.direction.y;
  if (t < 0.0f) return std::nullopt;
  return t;
}

}  // namespace

tw::physics::QueryFilter pilot_aim_filter(World& world, std::uint32_t mask) {
  tw::physics::QueryFilter filter = tw::physics::QueryFilter::from_mask(mask);
  for (Entity e : world.query<Entity, tw::ecs::With<ActiveMekFrame>>()) filter.exclude(e);
  return filter;
}

std::optional<AimRay> active_camera_aim(World& world) {
  for (auto [cam, t] : world.query<const tw::render::Camera3d&, const tw::transform::GlobalTransform&>())
    if (cam.is_active) return AimRay{t.translation(), t.forward()};
  return std::nullopt;
}

const Inventory* active_mekframe_inventory(World& world) {
  const Inventory* found = nullptr;
  std::size_t n = 0;
  for (const MekframeInventory& inv : world.query<const MekframeInventory&, tw::ecs::With<ActiveMekFrame>>()) {
    found = &inv.inner;
    ++n;
  }
  return n == 1 ? found : nullptr;
}

glm::ivec3 aimed_anchor(glm::vec3 p, const BuildingDefinition& def, BuildingRotation rotation) {
  // The terrain's floor and every building's top lie on a level's top, give or take: a ray's hit rounds a hair
  // either way, and the shipped ground beside the flat pads rises from the level by millimetres. Within 5 cm
  // above the top still stands on that level (sunk by at most that much), not a metre over it.
  constexpr float kOnTheTop = 0.05f;
  const bool odd = rotation_index(rotation) % 2 == 1;
  const float sx = static_cast<float>(odd ? def.dimensions.depth : def.dimensions.width);
  const float sz = static_cast<float>(odd ? def.dimensions.width : def.dimensions.depth);
  return {static_cast<int>(std::round(p.x - (sx - 1.0f) / 2.0f)), static_cast<int>(std::ceil(p.y - kOnTheTop)),
          static_cast<int>(std::round(p.z - (sz - 1.0f) / 2.0f))};
}

PlacementEvaluation evaluate_piece(const World& world, BuildingType building, glm::ivec3 anchor,
                                   BuildingRotation rotation, const Inventory& inventory) {
  PlacementEvaluation ev = evaluate_building_placement(world, building, anchor, rotation, inventory);
  if (ev.fault) panic(*ev.fault);
  return ev;
}

std::optional<PlacementEvaluation> evaluate_aimed_placement(World& world, BuildingType selected, bool mirrored,
                                                            BuildingRotation rotation, const Inventory& inventory) {
  const BuildingDefinition& chosen = definition_or_stop(world, selected);
  BuildingType building = selected;
  if (mirrored) {
    if (!chosen.mirror) panic(fmt::format("{}: mirror requested but definition lacks mirror target", chosen.id));
    building = *chosen.mirror;
  }
  const BuildingDefinition& def = definition_or_stop(world, building);
  const std::uint32_t mask = def.category == BuildingCategory::Extraction ? kExtractorAimMask : kBuildingAimMask;
  const auto ray = active_camera_aim(world);
  if (!ray) return std::nullopt;
  const auto t = aimed_distance(world, *ray, mask, first_position_offset(def).y);
  if (!t) return std::nullopt;
  const glm::vec3 p = ray->origin + *t * ray->direction;
  PlacementEvaluation ev = evaluate_piece(world, building, aimed_anchor(p, def, rotation), rotation, inventory);
  const glm::vec2 d{ev.center.x - ray->origin.x, ev.center.z - ray->origin.z};
  if (glm::length(d) > kPlacementRange) ev.issues.push_back(PlacementIssue::OutOfRange);
  return ev;
}

std::optional<glm::vec3> active_mekframe_position(World& world) {
  std::optional<glm::vec3> found;
  std::size_t n = 0;
  for (const auto& t : world.query<const tw::transform::Transform&, tw::ecs::With<ActiveMekFrame>>()) {
    found = t.translation;
    ++n;
  }
  return n == 1 ? found : std::nullopt;
}

PlacementEvaluation evaluate_drag_piece(const World& world, const DragPiece& piece, const Inventory& inventory,
                                        std::optional<glm::vec3> reach_from) {
  PlacementEvaluation ev = evaluate_piece(world, piece.building, piece.anchor, piece.rotation, inventory);
  if (reach_from &&
      !within_placement_reach(*reach_from, definition_or_stop(world, piece.building), piece.anchor, piece.rotation))
    ev.issues.push_back(PlacementIssue::OutOfRange);
  return ev;
}

PlacementEvaluation evaluate_drag_path(const World& world, const std::vector<DragPiece>& pieces,
                                       const Inventory& inventory, std::optional<glm::vec3> reach_from) {
  std::vector<PlacementIssue> issues;
  std::map<ItemType, std::uint32_t> totals;
  std::optional<PlacementEvaluation> kept;
  for (const DragPiece& p : pieces) {
    PlacementEvaluation ev = evaluate_drag_piece(world, p, inventory, reach_from);
    for (PlacementIssue i : ev.issues)
      if (i != PlacementIssue::InsufficientMaterials) issues.push_back(i);
    for (const BuildCost& c : definition_or_stop(world, p.building).cost) totals[c.item] += c.amount;
    if (p.anchor == pieces.back().anchor) kept = std::move(ev);
  }
  std::vector<BuildCost> summed;
  for (const auto& [item, amount] : totals) summed.push_back({item, amount});
  CostCheck cost = check_placement_cost(summed, inventory);
  if (cost.short_of_something) issues.push_back(PlacementIssue::InsufficientMaterials);
  kept->issues = std::move(issues);
  kept->cost_lines = std::move(cost.lines);
  return *kept;
}

std::optional<PlacementEvaluation> evaluate_placement(World& world, const BeltDragState& drag,
                                                      std::optional<BuildingType> selected,
                                                      const BuildingRotationState& rotation,
                                                      const Inventory& inventory) {
  if (!drag.active) {
    if (!selected) return std::nullopt;
    return evaluate_aimed_placement(world, *selected, rotation.mirrored, rotation.rotation, inventory);
  }
  if (drag.pieces.empty()) return std::nullopt;
  return evaluate_drag_path(world, drag.pieces, inventory, active_mekframe_position(world));
}

}  // namespace tarn
