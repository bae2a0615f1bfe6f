#pragma once
// The 23 building kinds. Files, messages and the registry's id conversion use the snake-case ids; the
// index order is the order of error lists and of the replication wire.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

enum class BuildingType : std::uint8_t {
  Fabricator,
  Furnace,
  Integrator,
  Tier1Core,
  MiningMachine,
  GasExtractor,
  Generator,
  SensorPost,
  PowerPole,
  BasePlate,
  BeltStraightLevel0,
  BeltStraightLevel1,
  BeltCurveLevel0,
  BeltCurveLevel0Mirror,
  BeltCurveLevel1,
  BeltCurveLevel1Mirror,
  LifterLevel1,
  LowererLevel1,
  LifterLevel2,
  Merger,
  Splitter,
  PipeStraight,
  PipeCurve,
};

// Fixed ids, not a case conversion: "tier1_core" joins the digit, the level kinds put an underscore before it.
TW_ENUM_RENAMED(BuildingType, (Fabricator, "fabricator"), (Furnace, "furnace"), (Integrator, "integrator"),
                (Tier1Core, "tier1_core"), (MiningMachine, "mining_machine"), (GasExtractor, "gas_extractor"),
                (Generator, "generator"), (SensorPost, "sensor_post"), (PowerPole, "power_pole"),
                (BasePlate, "base_plate"), (BeltStraightLevel0, "belt_straight_level_0"),
                (BeltStraightLevel1, "belt_straight_level_1"), (BeltCurveLevel0, "belt_curve_level_0"),
                (BeltCurveLevel0Mirror, "belt_curve_level_0_mirror"), (BeltCurveLevel1, "belt_curve_level_1"),
                (BeltCurveLevel1Mirror, "belt_curve_level_1_mirror"), (LifterLevel1, "lifter_level_1"),
                (LowererLevel1, "lowerer_level_1"), (LifterLevel2, "lifter_level_2"), (Merger, "merger"),
                (Splitter, "splitter"), (PipeStraight, "pipe_straight"), (PipeCurve, "pipe_curve"))
TW_REFLECT(BuildingType, "tarnwright::core_game::building_management::building_types", 0)

inline constexpr std::size_t kBuildingTypeCount = 23;

inline constexpr std::size_t building_type_ordinal(BuildingType t) { return static_cast<std::size_t>(t); }
std::optional<BuildingType> building_type_from_ordinal(std::size_t ordinal);

// "belt_curve_level_0_mirror"
std::string_view building_type_id(BuildingType t);
// "BeltCurveLevel0Mirror"
std::string_view building_type_name(BuildingType t);

std::optional<BuildingType> try_building_type_from_id(std::string_view id);
// An unknown id stops the program with "Unknown building ID: {}".
BuildingType building_type_from_id(std::string_view id);

}  // namespace tarn
