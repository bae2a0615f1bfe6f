#pragma once
// Records of the building definition files (ending "buildings.ron"), the collection of the four shipped
// files into definitions by kind, and the build-cost check.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_game/building_management/building_component_data.hpp"
#include "core_game/building_management/building_type.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/seeded_hash.hpp"
#include "serial/schema.hpp"

namespace tarn {

class ItemRegistry;

enum class BuildingCategory : std::uint8_t { Production, Logistics, Extraction, Special };
TW_ENUM(BuildingCategory, Production, Logistics, Extraction, Special)

struct BuildingDimensions {
  std::uint32_t width = 0;   // along x before rotation, cells
  std::uint32_t height = 0;  // upward, cells
  std::uint32_t depth = 0;   // along z before rotation, cells
  friend bool operator==(const BuildingDimensions&, const BuildingDimensions&) = default;
};
TW_RECORD(BuildingDimensions, width, height, depth)

struct BuildingDisplay {
  std::string icon_path;
  friend bool operator==(const BuildingDisplay&, const BuildingDisplay&) = default;
};
TW_RECORD(BuildingDisplay, icon_path)

struct BuildingModel {
  std::string scene_path;                     // "<model>#Scene<n>"
  std::optional<std::string> animation_path;  // "<model>#Animation<n>"
  friend bool operator==(const BuildingModel&, const BuildingModel&) = default;
};
TW_RECORD(BuildingModel, scene_path, animation_path)

struct BuildingBehavior {
  std::optional<float> cycle_time;  // None: the building runs no cycle
  float power_usage = 0;            // megawatts
  bool auto_start = false;
  friend bool operator==(const BuildingBehavior&, const BuildingBehavior&) = default;
};
TW_RECORD(BuildingBehavior, cycle_time, power_usage, auto_start)

struct PlacementRules {
  float max_range = 0;
  float rotation_snap = 0;  // degrees
  friend bool operator==(const PlacementRules&, const PlacementRules&) = default;
};
TW_RECORD(PlacementRules, max_range, rotation_snap)

struct BuildingSound {
  std::string path;
  std::uint32_t duration_ms = 0;
  friend bool operator==(const BuildingSound&, const BuildingSound&) = default;
};
TW_RECORD(BuildingSound, path, duration_ms)

struct BuildingAudio {
  std::optional<BuildingSound> startup_sound;
  std::optional<BuildingSound> running_sound;
  friend bool operator==(const BuildingAudio&, const BuildingAudio&) = default;
};
TW_RECORD(BuildingAudio, startup_sound, running_sound)

struct BuildCost {
  ItemType item{};
  std::uint32_t amount = 0;  // above 0, checked by the cost check rather than the reader
  friend bool operator==(const BuildCost&, const BuildCost&) = default;
};
TW_RECORD(BuildCost, item, amount)

struct BuildingDefinition {
  std::string id;  // resolved by the collection step
  BuildingCategory category{};
  BuildingDimensions dimensions;
  BuildingDisplay display;
  BuildingModel model;
  std::optional<BuildingType> mirror;
  BuildingBehavior behavior;
  PlacementRules placement;
  float global_camera_allowance = 0;  // metres added on every side of the footprint to the camera bounds
  BuildingAudio audio;
  std::vector<BuildCost> cost;
  std::vector<BuildingComponentData> components;  // inserted in list order when a building is spawned
  bool pure_logistics = false;                    // a conveying piece that becomes part of a belt segment
  friend bool operator==(const BuildingDefinition&, const BuildingDefinition&) = default;
};
TW_RECORD(BuildingDefinition, id, category, dimensions, display, model, mirror, behavior, placement,
          global_camera_allowance, audio, cost, components, pure_logistics)

struct BuildingsData {
  std::vector<BuildingDefinition> buildings;
  friend bool operator==(const BuildingsData&, const BuildingsData&) = default;
};
TW_RECORD(BuildingsData, buildings)

// The four shipped files in the order they are collected.
inline constexpr std::array<const char*, 4> kBuildingFilePaths = {
    "core/definitions/production.buildings.ron",
    "core/definitions/extraction.buildings.ron",
    "core/definitions/special.buildings.ron",
    "core/definitions/logistics.buildings.ron",
};

// The definitions by kind, as the building registry takes them over (without its model, icon and sound
// handles).
struct BuildingDefinitionIndex {
  SeededEnumMap<BuildingType, BuildingDefinition> definitions;
  // Kinds in file order; a kind defined twice is listed twice.
  SeededEnumMap<BuildingCategory, std::vector<BuildingType>> by_category;
  // Kinds that are some definition's mirror counterpart.
  std::set<BuildingType> mirror_kinds;

  const BuildingDefinition* definition(BuildingType t) const {
    auto it = definitions.find(t);
    return it == definitions.end() ? nullptr : &it->second;
  }
  const std::vector<BuildingType>* kinds_of(BuildingCategory c) const {
    auto it = by_category.find(c);
    return it == by_category.end() ? nullptr : &it->second;
  }
};

// Collects the four files (production, extraction, special, logistics; null: not loaded). A file that is not
// loaded stops the program with "{} missing; ensure the building asset collection includes this file"; an
// unknown id with "Unknown building ID: {}"; a component record no building may start with (a queue naming
// an empty slot, a NaN duration, ...) with "{id}: {problem}". A later definition of the same kind replaces the earlier
// one.
BuildingDefinitionIndex collect_building_definitions(const std::array<const BuildingsData*, 4>& files);

// Checks every cost list against the item registry, in kind order, and stops the program on the first
// empty list, zero amount, repeated item or item the registry does not hold.
void validate_building_costs(const BuildingDefinitionIndex& index, const ItemRegistry& items);

}  // namespace tarn
