/*
 * Defines the enumerations that story conditions are written in, each with the text names it has
 * in serialized data. MemoryValue and MoodAxis say what is tested, the comparison types say how,
 * and MemoryWatchGroup names whole groups of counters. Enumerators and their descriptions must be
 * changed together, as the descriptions list every name by hand. Renaming a spelling breaks data
 * that uses the old one, and reordering changes the indices.
 */
#pragma once
// The vocabularies trigger groups use to name the story layer's memory counters, mood axes and comparisons.
// All are unit enumerations matched exactly, case included; the index is the declared position.
#include <cstddef>
#include <cstdint>

#include "serial/schema.hpp"

namespace tarn {

// One memory counter: a group prefix followed by the subject counted (a fixed list of its own).
enum class MemoryValue : std::uint8_t {
  // The building group takes indices 0 to 19. The order of the groups is not that of the Memories
  // struct, where the mekframes come before the items, so an index must not be used as a field
  // position; memory_value does the mapping.
  BuildingsFabricator,
  BuildingsFurnace,
  BuildingsTier1Core,
  BuildingsMiningMachine,
  BuildingsLifterLevel1,
  BuildingsLowererLevel1,
  BuildingsLifterLevel2,
  BuildingsBeltStraightLevel0,
  BuildingsBeltStraightLevel1,
  BuildingsBeltCurveLevel0,
  // Names the mirrored level-0 curves alone. A condition on all level-0 curves needs this value
  // and the one before it.
  BuildingsBeltCurveLevel0Mirror,
  // Covers plain and mirrored curves, as both are counted in one field.
  BuildingsBeltCurveLevel1,
  BuildingsMerger,
  BuildingsSplitter,
  BuildingsPipeStraight,
  BuildingsPipeCurve,
  BuildingsGasExtractor,
  BuildingsGenerator,
  BuildingsSensorPost,
  // Index 19, the last of the building group. It counts power consumers that had no grid when
  // judged, not a building type.
  BuildingsPlacedOutsidePower,
  // Indices 20 to 25 count panels opened. BuildingMenusFurnace can therefore be above zero while
  // BuildingsFurnace is still 0, and the other way round.
  BuildingMenusFabricator,
  BuildingMenusFurnace,
  BuildingMenusTier1Core,
  BuildingMenusMiningMachine,
  BuildingMenusGasExtractor,
  BuildingMenusSensorPost,
  // Indices 26 to 37, in the same order as the fields of ItemMemories. These grow by the quantity
  // produced, not by one for each message.
  ItemsIronOre,
  ItemsCopperOre,
  ItemsZincOre,
  ItemsBasaltOre,
  ItemsIronIngot,
  ItemsCopperIngot,
  ItemsZincIngot,
  ItemsStructuralIron,
  ItemsGalvanizedIron,
  ItemsBascrete,
  ItemsScrews,
  ItemsLowPowerWire,
  // Indices 38 to 40 count changes of camera mode by direction.
  CameraSwitchesToGlobal,
  CameraSwitchesFromGlobalToMekframe,
  CameraSwitchesBetweenMekframe,
  // The last index, 41. A value added after it leaves the existing indices alone, while one
  // inserted earlier shifts all that follow.
  MekframesTier0,
};

// One more than the last index: 41 + 1 = 42. It is written by hand and nothing here checks it, so
// it must be raised together with the enum, the description below and the switch in memory_value.
inline constexpr std::size_t kMemoryValueCount = 42;

// Found through its Tag argument, which names the enum, so it has to stay in the namespace of
// MemoryValue.
constexpr auto tw_describe(tw::serial::Tag<MemoryValue>) {
  using V = tw::serial::VariantName<MemoryValue>;
  // The entries follow the declared order, and both strings of each one equal the enumerator's
  // name. A misspelled string would compile, but the value could then no longer be named as
  // expected.
  return tw::serial::unit_enum<MemoryValue>(
      "MemoryValue", V{MemoryValue::BuildingsFabricator, "BuildingsFabricator", "BuildingsFabricator"},
      V{MemoryValue::BuildingsFurnace, "BuildingsFurnace", "BuildingsFurnace"},
      V{MemoryValue::BuildingsTier1Core, "BuildingsTier1Core", "BuildingsTier1Core"},
      V{MemoryValue::BuildingsMiningMachine, "BuildingsMiningMachine", "BuildingsMiningMachine"},
      V{MemoryValue::BuildingsLifterLevel1, "BuildingsLifterLevel1", "BuildingsLifterLevel1"},
      V{MemoryValue::BuildingsLowererLevel1, "BuildingsLowererLevel1", "BuildingsLowererLevel1"},
      V{MemoryValue::BuildingsLifterLevel2, "BuildingsLifterLevel2", "BuildingsLifterLevel2"},
      V{MemoryValue::BuildingsBeltStraightLevel0, "BuildingsBeltStraightLevel0", "BuildingsBeltStraightLevel0"},
      V{MemoryValue::BuildingsBeltStraightLevel1, "BuildingsBeltStraightLevel1", "BuildingsBeltStraightLevel1"},
      V{MemoryValue::BuildingsBeltCurveLevel0, "BuildingsBeltCurveLevel0", "BuildingsBeltCurveLevel0"},
      V{MemoryValue::BuildingsBeltCurveLevel0Mirror, "BuildingsBeltCurveLevel0Mirror",
        "BuildingsBeltCurveLevel0Mirror"},
      V{MemoryValue::BuildingsBeltCurveLevel1, "BuildingsBeltCurveLevel1", "BuildingsBeltCurveLevel1"},
      V{MemoryValue::BuildingsMerger, "BuildingsMerger", "BuildingsMerger"},
      V{MemoryValue::BuildingsSplitter, "BuildingsSplitter", "BuildingsSplitter"},
      V{MemoryValue::BuildingsPipeStraight, "BuildingsPipeStraight", "BuildingsPipeStraight"},
      V{MemoryValue::BuildingsPipeCurve, "BuildingsPipeCurve", "BuildingsPipeCurve"},
      V{MemoryValue::BuildingsGasExtractor, "BuildingsGasExtractor", "BuildingsGasExtractor"},
      V{MemoryValue::BuildingsGenerator, "BuildingsGenerator", "BuildingsGenerator"},
      V{MemoryValue::BuildingsSensorPost, "BuildingsSensorPost", "BuildingsSensorPost"},
      V{MemoryValue::BuildingsPlacedOutsidePower, "BuildingsPlacedOutsidePower", "BuildingsPlacedOutsidePower"},
      V{MemoryValue::BuildingMenusFabricator, "BuildingMenusFabricator", "BuildingMenusFabricator"},
      V{MemoryValue::BuildingMenusFurnace, "BuildingMenusFurnace", "BuildingMenusFurnace"},
      V{MemoryValue::BuildingMenusTier1Core, "BuildingMenusTier1Core", "BuildingMenusTier1Core"},
      V{MemoryValue::BuildingMenusMiningMachine, "BuildingMenusMiningMachine", "BuildingMenusMiningMachine"},
      V{MemoryValue::BuildingMenusGasExtractor, "BuildingMenusGasExtractor", "BuildingMenusGasExtractor"},
      V{MemoryValue::BuildingMenusSensorPost, "BuildingMenusSensorPost", "BuildingMenusSensorPost"},
      V{MemoryValue::ItemsIronOre, "ItemsIronOre", "ItemsIronOre"},
      V{MemoryValue::ItemsCopperOre, "ItemsCopperOre", "ItemsCopperOre"},
      V{MemoryValue::ItemsZincOre, "ItemsZincOre", "ItemsZincOre"},
      V{MemoryValue::ItemsBasaltOre, "ItemsBasaltOre", "ItemsBasaltOre"},
      V{MemoryValue::ItemsIronIngot, "ItemsIronIngot", "ItemsIronIngot"},
      V{MemoryValue::ItemsCopperIngot, "ItemsCopperIngot", "ItemsCopperIngot"},
      V{MemoryValue::ItemsZincIngot, "ItemsZincIngot", "ItemsZincIngot"},
      V{MemoryValue::ItemsStructuralIron, "ItemsStructuralIron", "ItemsStructuralIron"},
      V{MemoryValue::ItemsGalvanizedIron, "ItemsGalvanizedIron", "ItemsGalvanizedIron"},
      V{MemoryValue::ItemsBascrete, "ItemsBascrete", "ItemsBascrete"},
      V{MemoryValue::ItemsScrews, "ItemsScrews", "ItemsScrews"},
      V{MemoryValue::ItemsLowPowerWire, "ItemsLowPowerWire", "ItemsLowPowerWire"},
      V{MemoryValue::CameraSwitchesToGlobal, "CameraSwitchesToGlobal", "CameraSwitchesToGlobal"},
      V{MemoryValue::CameraSwitchesFromGlobalToMekframe, "CameraSwitchesFromGlobalToMekframe",
        "CameraSwitchesFromGlobalToMekframe"},
      V{MemoryValue::CameraSwitchesBetweenMekframe, "CameraSwitchesBetweenMekframe", "CameraSwitchesBetweenMekframe"},
      V{MemoryValue::MekframesTier0, "MekframesTier0", "MekframesTier0"});
}

// Apart from Any, the names are the group prefixes of MemoryValue, in the order in which those
// groups appear there.
enum class MemoryWatchGroup : std::uint8_t { Any, Buildings, BuildingMenus, Items, CameraSwitches, Mekframes };
TW_ENUM(MemoryWatchGroup, Any, Buildings, BuildingMenus, Items, CameraSwitches, Mekframes)

// Mood axes are written as single lower-case words.
enum class MoodAxis : std::uint8_t { Security, Confidence, Organized, Nature, Efficient };
// Data has to say "security"; the C++ spelling "Security" does not match. The order is that of the
// fields in Mood.
TW_ENUM_RENAMED(MoodAxis, (Security, "security"), (Confidence, "confidence"), (Organized, "organized"),
                (Nature, "nature"), (Efficient, "efficient"))

// Tested value on the left, threshold on the right. Memory conditions spell the relations capitalised,
// mood conditions in snake case; the two sets are not interchangeable.
enum class ThresholdComparison : std::uint8_t { GreaterThan, GreaterOrEqual, Equal, LessThan, LessOrEqual };
// With a counter at 3 and a threshold of 5, LessThan holds; at 5 against 5, Equal and both OrEqual
// relations hold.
TW_ENUM(ThresholdComparison, GreaterThan, GreaterOrEqual, Equal, LessThan, LessOrEqual)

enum class ScalarComparison : std::uint8_t { GreaterThan, GreaterOrEqual, Equal, LessThan, LessOrEqual };
// Same relations in the same order as ThresholdComparison, but a separate type, so the compiler
// rejects one where the other is expected.
TW_ENUM_RENAMED(ScalarComparison, (GreaterThan, "greater_than"), (GreaterOrEqual, "greater_or_equal"), (Equal, "equal"),
                (LessThan, "less_than"), (LessOrEqual, "less_or_equal"))

}  // namespace tarn
