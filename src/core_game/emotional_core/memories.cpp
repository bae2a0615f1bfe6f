/*
 * Translates the enum names used by trigger conditions into the fields of Memories and Mood.
 * Counters are only read here and come back by value, while a mood axis can also be had as a
 * reference for changing it. Neither lookup keeps state of its own. A value outside the
 * enumerators gives 0 for a counter and the security axis for a mood.
 */
#include "core_game/emotional_core/memories.hpp"

namespace tarn {

// Every MemoryValue has a case here, but not every counter has a MemoryValue: integrators, power
// poles, base plates and the power pole menu are counted without being readable this way. A new
// enumerator without a case would read as 0, so its condition would see a counter that never
// moves.
std::uint64_t memory_value(const Memories& m, MemoryValue v) {
  const BuildingMemories& b = m.buildings;
  const BuildingMenuMemories& p = m.building_menus;
  const ItemMemories& i = m.items;
  const CameraSwitchMemories& c = m.camera_switches;
  switch (v) {
    case MemoryValue::BuildingsFabricator:
      return b.fabricator;
    case MemoryValue::BuildingsFurnace:
      return b.furnace;
    case MemoryValue::BuildingsTier1Core:
      return b.tier1_core;
    case MemoryValue::BuildingsMiningMachine:
      return b.mining_machine;
    case MemoryValue::BuildingsLifterLevel1:
      return b.lifter_level_1;
    case MemoryValue::BuildingsLowererLevel1:
      return b.lowerer_level_1;
    case MemoryValue::BuildingsLifterLevel2:
      return b.lifter_level_2;
    case MemoryValue::BuildingsBeltStraightLevel0:
      return b.belt_straight_level_0;
    case MemoryValue::BuildingsBeltStraightLevel1:
      return b.belt_straight_level_1;
    case MemoryValue::BuildingsBeltCurveLevel0:
      return b.belt_curve_level_0;
    // Level 0 keeps mirrored curves apart, while the level-1 value below already includes its
    // mirrored ones.
    case MemoryValue::BuildingsBeltCurveLevel0Mirror:
      return b.belt_curve_level_0_mirror;
    case MemoryValue::BuildingsBeltCurveLevel1:
      return b.belt_curve_level_1;
    case MemoryValue::BuildingsMerger:
      return b.merger;
    case MemoryValue::BuildingsSplitter:
      return b.splitter;
    case MemoryValue::BuildingsPipeStraight:
      return b.pipe_straight;
    case MemoryValue::BuildingsPipeCurve:
      return b.pipe_curve;
    case MemoryValue::BuildingsGasExtractor:
      return b.gas_extractor;
    case MemoryValue::BuildingsGenerator:
      return b.generator;
    case MemoryValue::BuildingsSensorPost:
      return b.sensor_post;
    // Grouped with the buildings, yet it counts failed grid checks. Such a building is also in the
    // counter of its own type, so adding the two would count it twice.
    case MemoryValue::BuildingsPlacedOutsidePower:
      return b.placed_outside_power;
    // From here the menu group is read. Its field names repeat those of the buildings, and all are
    // the same integer type, so taking b for p would compile and return buildings built instead of
    // panels opened.
    case MemoryValue::BuildingMenusFabricator:
      return p.fabricator;
    case MemoryValue::BuildingMenusFurnace:
      return p.furnace;
    case MemoryValue::BuildingMenusTier1Core:
      return p.tier1_core;
    case MemoryValue::BuildingMenusMiningMachine:
      return p.mining_machine;
    case MemoryValue::BuildingMenusGasExtractor:
      return p.gas_extractor;
    case MemoryValue::BuildingMenusSensorPost:
      return p.sensor_post;
    case MemoryValue::ItemsIronOre:
      return i.iron_ore;
    case MemoryValue::ItemsCopperOre:
      return i.copper_ore;
    case MemoryValue::ItemsZincOre:
      return i.zinc_ore;
    case MemoryValue::ItemsBasaltOre:
      return i.basalt_ore;
    case MemoryValue::ItemsIronIngot:
      return i.iron_ingot;
    case MemoryValue::ItemsCopperIngot:
      return i.copper_ingot;
    case MemoryValue::ItemsZincIngot:
      return i.zinc_ingot;
    case MemoryValue::ItemsStructuralIron:
      return i.structural_iron;
    case MemoryValue::ItemsGalvanizedIron:
      return i.galvanized_iron;
    case MemoryValue::ItemsBascrete:
      return i.bascrete;
    case MemoryValue::ItemsScrews:
      return i.screws;
    case MemoryValue::ItemsLowPowerWire:
      return i.low_power_wire;
    case MemoryValue::CameraSwitchesToGlobal:
      return c.to_global;
    case MemoryValue::CameraSwitchesFromGlobalToMekframe:
      return c.from_global_to_mekframe;
    case MemoryValue::CameraSwitchesBetweenMekframe:
      return c.between_mekframe;
    case MemoryValue::MekframesTier0:
      return m.mekframes.tier0_mekframe;
  }
  return 0;
}

// The reference points into the given Mood, so writing through it changes that axis directly; it
// is valid only as long as that Mood is.
float& mood_axis(Mood& m, MoodAxis axis) {
  switch (axis) {
    case MoodAxis::Security:
      return m.security;
    case MoodAxis::Confidence:
      return m.confidence;
    case MoodAxis::Organized:
      return m.organized;
    case MoodAxis::Nature:
      return m.nature;
    case MoodAxis::Efficient:
      return m.efficient;
  }
  // A reference must refer to something, hence a real axis instead of a neutral value.
  return m.security;
}

// The cast picks the overload above and so reuses its switch. This holds only while that overload
// merely selects a field: the value is copied out, and the const Mood is never written.
float mood_axis(const Mood& m, MoodAxis axis) { return mood_axis(const_cast<Mood&>(m), axis); }

}  // namespace tarn
