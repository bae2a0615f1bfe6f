// Restoring the saved buildings: mining machines completed in stage one, then every building spawned through
// the shared spawner in one stage-two frame with its saved records put back.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "core_game/building_management/building_component_data.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/power/components.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "log/log.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game::save_and_load::load_buildings"); }

constexpr glm::ivec3 kCoreAnchor{256, 2, 256};

glm::ivec2 rotated_extent(const BuildingDefinition& def, BuildingRotation r) {
  const bool odd = rotation_index(r) % 2 == 1;
  return {static_cast<int>(odd ? def.dimensions.depth : def.dimensions.width),
          static_cast<int>(odd ? def.dimensions.width : def.dimensions.depth)};
}

template <class R>
R* find_record(std::vector<BuildingComponentData>& records) {
  for (auto& c : records)
    if (auto* r = std::get_if<R>(&c.value)) return r;
  return nullptr;
}

std::optional<std::string> complete_mining_machine(BuildingSaveData& b, const BuildingRegistry& registry,
                                                   const ExtractionLocations& locations) {
  const std::string_view id = building_type_id(b.building);
  const BuildingDefinition* def = registry.definition(BuildingType::MiningMachine);
  if (!def) return fmt::format("{}: missing definition while hydrating v1 extraction assignment", id);
  const glm::ivec3 anchor = saved_building_anchor(*def, b);
  const glm::ivec2 extent = rotated_extent(*def, b.rotation);
  const ExtractionSite* first = nullptr;
  for (int i = 0; i < extent.x; ++i) {
    for (int j = 0; j < extent.y; ++j) {
      const ExtractionSite* site = locations.site_at({anchor.x + i, anchor.y - 1, anchor.z + j});
      if (!site) continue;
      if (!first) {
        first = site;
        continue;
      }
      if (site->resource != first->resource)
        return fmt::format("{}: extraction footprint mixes resources when hydrating v1 save", id);
      if (std::abs(site->cycle_time_secs - first->cycle_time_secs) > 1.1920929e-7f)
        return fmt::format("{}: extraction footprint mixes cycle times when hydrating v1 save", id);
    }
  }
  if (!first)
    return fmt::format("{}: mining machine v1 save missing extraction tiles at anchor ({}, {}, {})", id, anchor.x,
                       anchor.y, anchor.z);
  const GivenRecipe recipe = extraction_recipe_for(first->resource);
  b.components.push_back(
      BuildingComponentData{ExtractionSiteAssignment{first->resource, recipe, first->cycle_time_secs}});
  if (auto* production = find_record<MachineProduction>(b.components))
    production->selected_recipe_id = recipe;
  else
    b.components.push_back(BuildingComponentData{MachineProduction{recipe}});
  return std::nullopt;
}

std::string_view record_kind_name(const BuildingComponentData& c) {
  return tw_describe(tw::serial::Tag<BuildingComponentData>{}).variants[c.value.index()].name;
}

// The definition's record of the same kind as `c` (its last, as spawning keeps the last), or nothing.
const BuildingComponentData* listed_record(const BuildingDefinition& def, const BuildingComponentData& c) {
  const BuildingComponentData* found = nullptr;
  for (const auto& d : def.components)
    if (d.value.index() == c.value.index()) found = &d;
  return found;
}

// What a saved building's records are checked against.
struct SavedKind {
  BuildingType kind;
  const BuildingDefinition& def;
  const RecipeRegistry* recipes;
  const ItemRegistry* items;
};

// A record that does not fit the building's kind: a kind its definition does not give it, a shape (belt
// connections, offset, belt form, fabricator) other than the definition's, a recipe it does not run, or an
// extraction without a positive cycle time. The code that runs buildings relies on each of these.
std::optional<std::string> record_misfit(const BuildingComponentData& c, const SavedKind& k) {
  const BuildingDefinition& def = k.def;
  if (const auto* site = c.get_if<ExtractionSiteAssignment>()) {
    if (def.category != BuildingCategory::Extraction)
      return fmt::format("{}: saved ExtractionSiteAssignment on a building that extracts nothing", def.id);
    if (!(site->cycle_time_secs > 0.0f && std::isfinite(site->cycle_time_secs)))
      return fmt::format("{}: saved extraction cycle time {} is not positive", def.id, site->cycle_time_secs);
    return std::nullopt;
  }
  if (std::holds_alternative<BuildingCycle>(c.value)) return std::nullopt;  // every building has one
  const BuildingComponentData* listed = listed_record(def, c);
  if (!listed) return fmt::format("{}: saved {} record is not part of the building", def.id, record_kind_name(c));
  const bool shape = std::holds_alternative<BeltConnections>(c.value) ||
                     std::holds_alternative<PositionOffset>(c.value) || std::holds_alternative<StraightBelt>(c.value) ||
                     std::holds_alternative<CurvedBelt>(c.value) || std::holds_alternative<Fabricator>(c.value);
  if (shape && !(*listed == c))
    return fmt::format("{}: saved {} differs from the building's", def.id, record_kind_name(c));
  const auto* production = c.get_if<MachineProduction>();
  if (production && production->selected_recipe_id && k.recipes) {
    const auto* runs = k.recipes->recipes_for_building(k.kind);
    const GivenRecipe r = *production->selected_recipe_id;
    if (!runs || std::find(runs->begin(), runs->end(), r) == runs->end())
      return fmt::format("{}: saved recipe {} is not one the building runs", def.id, given_recipe_id(r));
  }
  return std::nullopt;
}

// A machine's buffer holds items of one kind: a count without a kind cannot be refunded or consumed.
std::optional<std::string> buffer_problem(const BuildingDefinition& building, const std::optional<ItemType>& item,
                                          std::uint32_t quantity) {
  if (quantity == 0 || item) return std::nullopt;
  return fmt::format("{}: saved buffer holds {} items of no kind", building.id, quantity);
}

// A record that would break an invariant of the code it reaches. Buffers of mergers and splitters are repaired
// where they are inserted instead; cycles have their own rule.
std::optional<std::string> saved_record_problem(const BuildingComponentData& c, const SavedKind& k) {
  if (auto misfit = record_misfit(c, k)) return misfit;
  if (std::holds_alternative<Merger>(c.value) || std::holds_alternative<Splitter>(c.value) ||
      std::holds_alternative<BuildingCycle>(c.value))
    return std::nullopt;
  if (auto problem = component_problem(c)) return problem;
  const ItemRegistry* items = k.items;
  if (const auto* in = c.get_if<BeltInputBuffer>()) return buffer_problem(k.def, in->item_type, in->quantity);
  if (const auto* out = c.get_if<BeltOutputBuffer>()) return buffer_problem(k.def, out->item_type, out->quantity);
  const auto* storage = std::get_if<Tier1CoreStorage>(&c.value);
  if (!storage || !items) return std::nullopt;
  Inventory fit;
  fit.slots.resize(static_cast<std::size_t>(storage->slot_count.value));
  for (const ItemStack& s : storage->stacks) {
    if (!items->item_definition(s.item)) return fmt::format("Missing item definition for {}", item_type_id(s.item));
    if (inventory_add_items(fit, s.item, s.quantity, *items) != 0)
      return fmt::format("tier1_core storage of {} slots cannot hold its saved stacks", storage->slot_count.value);
  }
  return std::nullopt;
}

// Why a saved building was not restored. A building over a gap in the ground ends the load: the save does not
// fit the terrain it is loaded into. Any other failure skips the building.
struct RestoreFailure {
  std::string text;
  bool ends_load = false;
};

// One saved building; the failure when it cannot be restored.
std::optional<RestoreFailure> spawn_saved_building(World& w, const BuildingSaveData& saved) {
  const BuildingDefinition* def = w.resource<BuildingRegistry>().definition(saved.building);
  if (!def)
    return RestoreFailure{fmt::format("Building definition not found for id: {}", building_type_id(saved.building))};
  std::vector<std::optional<RestoredCycle>> cycles(saved.components.size());
  const SavedKind kind{saved.building, *def, w.get_resource<RecipeRegistry>(), w.get_resource<ItemRegistry>()};
  for (std::size_t i = 0; i < saved.components.size(); ++i) {
    const auto& c = saved.components[i];
    if (auto problem = saved_record_problem(c, kind)) return RestoreFailure{*problem};
    if (const auto* cycle = std::get_if<BuildingCycle>(&c.value)) {
      auto restored = restore_building_cycle(*cycle, def->id);
      if (auto* err = std::get_if<std::string>(&restored)) return RestoreFailure{*err};
      cycles[i] = std::get<RestoredCycle>(std::move(restored));
    }
  }

  const bool core = saved.building == BuildingType::Tier1Core;
  BuildingSpawnRequest req;
  req.anchor = saved_building_anchor(*def, saved);
  req.world_position = footprint_centre(*def, req.anchor, saved.rotation);
  req.kind = saved.building;
  req.rotation = rotation_index(saved.rotation);
  req.cast_support_platforms = !core;
  req.player_placed = false;
  const BuildingSpawnResult spawned = spawn_building(w, req);
  if (const auto* err = std::get_if<BuildingSpawnError>(&spawned))
    return RestoreFailure{fmt::format("Placement failed: {}", err->message()),
                          err->kind == BuildingSpawnError::Kind::MissingTerrain};
  const Entity e = std::get<Entity>(spawned);
  if (!w.contains(e))
    return RestoreFailure{core ? "Tier1 core entity no longer exists" : "Building entity no longer exists"};
  if (core) {
    const float angle = glm::radians(90.0f * static_cast<float>(rotation_index(saved.rotation)));
    w.entity_mut(e).insert(
        tw::transform::Transform{glm::vec3(kCoreAnchor), glm::angleAxis(angle, glm::vec3(0, 1, 0)), glm::vec3(1.0f)});
  }
  bool telemetry = false;
  for (std::size_t i = 0; i < saved.components.size(); ++i) {
    const BuildingComponentData& c = saved.components[i];
    auto em = w.entity_mut(e);
    if (cycles[i]) {
      em.insert(cycles[i]->cycle, BuildingCycleTimer{cycles[i]->timer});
    } else if (const auto* node = std::get_if<PowerGridNode>(&c.value)) {
      // The saved grid names an entity of another run; the grid rebuild assigns the node again.
      PowerGridNode fresh = *node;
      fresh.grid_id.reset();
      em.insert(fresh);
    } else {
      telemetry = telemetry || std::holds_alternative<ProductionTelemetry>(c.value);
      insert_building_component_data(em, c);
      if (const auto* consumer = std::get_if<PowerConsumer>(&c.value); consumer && !consumer->powered)
        em.insert(RestoredUnpowered{});
    }
  }
  if (!telemetry) {
    for (const auto& record : def->components)
      if (std::holds_alternative<ProductionTelemetry>(record.value)) {
        auto em = w.entity_mut(e);
        insert_building_component_data(em, record);
      }
  }
  return std::nullopt;
}

bool core_stands(World& w) {
  for (const Building& b : w.query<const Building&>())
    if (b.kind == BuildingType::Tier1Core) return true;
  return false;
}

// Every world has its tier-1 core: a save that brought none gets a new one at the core's fixed anchor.
void place_missing_core(World& w) {
  if (core_stands(w)) return;
  logger()->warn("The save holds no tier1_core: placing a new one at ({}, {}, {})", kCoreAnchor.x, kCoreAnchor.y,
                 kCoreAnchor.z);
  const BuildingSaveData core{BuildingType::Tier1Core, glm::vec3(kCoreAnchor), BuildingRotation::Degrees0, {}};
  if (auto err = spawn_saved_building(w, core)) logger()->error("Failed to place tier1_core: {}", err->text);
  w.flush();
}

}  // namespace

glm::ivec3 saved_building_anchor(const BuildingDefinition& def, const BuildingSaveData& saved) {
  if (saved.building == BuildingType::Tier1Core) return kCoreAnchor;
  const glm::ivec2 extent = rotated_extent(def, saved.rotation);
  // Rounding halves away from zero; a damaged position far out of range saturates instead of overflowing.
  const auto cell = [](double v) { return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)); };
  return {cell(std::round(saved.position.x - (extent.x - 1) * 0.5)), cell(std::ceil(double(saved.position.y))),
          cell(std::round(saved.position.z - (extent.y - 1) * 0.5))};
}

std::optional<std::string> complete_mining_machines(std::vector<BuildingSaveData>& buildings,
                                                    const BuildingRegistry& registry,
                                                    const ExtractionLocations& locations) {
  for (BuildingSaveData& b : buildings) {
    if (b.building != BuildingType::MiningMachine || find_record<ExtractionSiteAssignment>(b.components)) continue;
    if (auto err = complete_mining_machine(b, registry, locations)) return err;
  }
  return std::nullopt;
}

std::variant<RestoredCycle, std::string> restore_building_cycle(const BuildingCycle& saved, std::string_view id) {
  const float duration = saved.cycle_duration_secs, remaining = saved.timer_remaining_secs;
  RestoredCycle out{BuildingCycle{0.0f, duration, saved.has_cycle, saved.active},
                    tw::app::Timer(tw::app::Duration::zero(), tw::app::TimerMode::Once)};
  if (saved.has_cycle) {
    // Written so that NaN fails every check.
    if (!(duration > 0.0f && std::isfinite(duration)))
      return fmt::format("{}: save includes active cycle with invalid duration {}", id, duration);
    if (!(remaining >= 0.0f && remaining <= duration))
      return fmt::format("{}: invalid remaining secs {} for cycle duration {}", id, remaining, duration);
    out.timer = tw::app::Timer::from_seconds(duration, tw::app::TimerMode::Repeating);
    if (remaining > 0.0f) out.timer.set_elapsed(tw::app::duration_from_secs(double(duration) - double(remaining)));
  } else if (duration != 0.0f) {
    return fmt::format("{}: save marks cycle inactive but keeps duration {}", id, duration);
  }
  return out;
}

// Exclusive: loading; spawns the saved buildings, then places the core when none of them is one.
void spawn_pending_loaded_buildings(World& w) {
  auto& acts = w.resource_mut<StageTwoActivities>();
  if (acts.get(StageTwoActivities::LoadedBuildings) || !acts.get(StageTwoActivities::InitialTerrain)) return;
  auto& pending = w.resource_mut<PendingLoadedBuildings>();
  if (!pending.buildings) return;
  const std::vector<BuildingSaveData> buildings = std::move(*pending.buildings);
  pending.buildings.reset();
  std::size_t failed = 0;
  for (const BuildingSaveData& b : buildings) {
    auto err = spawn_saved_building(w, b);
    if (!err) continue;
    if (err->ends_load) {
      w.flush();
      return abandon_load(w, fmt::format("Failed to load save data: {}", err->text));
    }
    logger()->error("Failed to load building {}: {}", building_type_id(b.building), err->text);
    ++failed;
  }
  w.flush();
  if (failed > 0) logger()->error("Failed to restore buildings: Failed to load {} buildings", failed);
  place_missing_core(w);
  w.resource_mut<StageTwoActivities>().set(StageTwoActivities::LoadedBuildings);
}

}  // namespace tarn
