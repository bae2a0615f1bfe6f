#pragma once
// What the story layer remembers of a game: `Memories` (46 counters in five groups, only ever growing) and
// `Mood` (five signed values, unbounded), each on a replicated singleton entity and saved with the game.
//
//   const Memories& m = single<Memories>(world);
//   if (m.building_menus.tier1_core > 0) ...            // the player has opened the core's panel
//   memory_value(m, MemoryValue::ItemsIronOre);          // the counter a trigger condition names
//
// Field order is the order of every encoding (wire, save arrays, RON twin); `items` precedes `camera_switches`.
#include <cstdint>

#include "core_game/emotional_core/memory_keys.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct BuildingMemories {
  std::uint64_t fabricator = 0;
  std::uint64_t furnace = 0;
  std::uint64_t integrator = 0;
  std::uint64_t tier1_core = 0;
  std::uint64_t mining_machine = 0;
  std::uint64_t lifter_level_1 = 0;
  std::uint64_t lowerer_level_1 = 0;
  std::uint64_t lifter_level_2 = 0;
  std::uint64_t belt_straight_level_0 = 0;
  std::uint64_t belt_straight_level_1 = 0;
  std::uint64_t belt_curve_level_0 = 0;
  std::uint64_t belt_curve_level_0_mirror = 0;
  std::uint64_t belt_curve_level_1 = 0;  // the mirrored level-1 curve counts here too
  std::uint64_t merger = 0;
  std::uint64_t splitter = 0;
  std::uint64_t pipe_straight = 0;
  std::uint64_t pipe_curve = 0;
  std::uint64_t gas_extractor = 0;
  std::uint64_t generator = 0;
  std::uint64_t sensor_post = 0;
  std::uint64_t power_pole = 0;
  std::uint64_t base_plate = 0;
  std::uint64_t placed_outside_power = 0;  // power consumers that found no grid when placed
  friend bool operator==(const BuildingMemories&, const BuildingMemories&) = default;
};
TW_RECORD(BuildingMemories, fabricator, furnace, integrator, tier1_core, mining_machine, lifter_level_1,
          lowerer_level_1, lifter_level_2, belt_straight_level_0, belt_straight_level_1, belt_curve_level_0,
          belt_curve_level_0_mirror, belt_curve_level_1, merger, splitter, pipe_straight, pipe_curve, gas_extractor,
          generator, sensor_post, power_pole, base_plate, placed_outside_power)

// Building panels opened, by kind.
struct BuildingMenuMemories {
  std::uint64_t fabricator = 0;
  std::uint64_t furnace = 0;
  std::uint64_t tier1_core = 0;
  std::uint64_t mining_machine = 0;
  std::uint64_t gas_extractor = 0;
  std::uint64_t sensor_post = 0;
  std::uint64_t power_pole = 0;
  friend bool operator==(const BuildingMenuMemories&, const BuildingMenuMemories&) = default;
};
TW_RECORD(BuildingMenuMemories, fabricator, furnace, tier1_core, mining_machine, gas_extractor, sensor_post, power_pole)

struct MekframeMemories {
  std::uint64_t tier0_mekframe = 0;
  friend bool operator==(const MekframeMemories&, const MekframeMemories&) = default;
};
TW_RECORD(MekframeMemories, tier0_mekframe)

// Items produced or gathered, in the item kinds' order.
struct ItemMemories {
  std::uint64_t iron_ore = 0;
  std::uint64_t copper_ore = 0;
  std::uint64_t zinc_ore = 0;
  std::uint64_t basalt_ore = 0;
  std::uint64_t iron_ingot = 0;
  std::uint64_t copper_ingot = 0;
  std::uint64_t zinc_ingot = 0;
  std::uint64_t structural_iron = 0;
  std::uint64_t galvanized_iron = 0;
  std::uint64_t bascrete = 0;
  std::uint64_t screws = 0;
  std::uint64_t low_power_wire = 0;
  friend bool operator==(const ItemMemories&, const ItemMemories&) = default;
};
TW_RECORD(ItemMemories, iron_ore, copper_ore, zinc_ore, basalt_ore, iron_ingot, copper_ingot, zinc_ingot,
          structural_iron, galvanized_iron, bascrete, screws, low_power_wire)

struct CameraSwitchMemories {
  std::uint64_t to_global = 0;
  std::uint64_t from_global_to_mekframe = 0;
  std::uint64_t between_mekframe = 0;
  friend bool operator==(const CameraSwitchMemories&, const CameraSwitchMemories&) = default;
};
TW_RECORD(CameraSwitchMemories, to_global, from_global_to_mekframe, between_mekframe)

struct Memories {
  BuildingMemories buildings;
  BuildingMenuMemories building_menus;
  MekframeMemories mekframes;
  ItemMemories items;
  CameraSwitchMemories camera_switches;
  friend bool operator==(const Memories&, const Memories&) = default;
};
TW_RECORD(Memories, buildings, building_menus, mekframes, items, camera_switches)

struct Mood {
  float security = 0.0f;
  float confidence = 0.0f;
  float organized = 0.0f;
  float nature = 0.0f;
  float efficient = 0.0f;
  friend bool operator==(const Mood&, const Mood&) = default;
};
TW_RECORD(Mood, security, confidence, organized, nature, efficient)

// The entity carrying Memories, and the one carrying Mood.
struct MemoriesSingleton {};
TW_UNIT_RECORD(MemoriesSingleton)
struct MoodSingleton {};
TW_UNIT_RECORD(MoodSingleton)

// On both singletons once their values are final for this game (fresh, or restored from a save). The story
// systems wait for it.
struct EmotionalStateReady {};
TW_UNIT_RECORD(EmotionalStateReady)

// The counter a trigger condition names.
std::uint64_t memory_value(const Memories& m, MemoryValue v);
float& mood_axis(Mood& m, MoodAxis axis);
float mood_axis(const Mood& m, MoodAxis axis);

}  // namespace tarn
