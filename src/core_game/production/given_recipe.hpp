#pragma once
// The 21 recipes. Definition and save files write the snake-case id, the replication wire the ordinal, and
// log and panic messages the display name (the variant name).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

enum class GivenRecipe : std::uint8_t {
  HandcraftIronIngot,
  HandcraftCopperIngot,
  HandcraftZincIngot,
  HandcraftStructuralIron,
  HandcraftGalvanizedIron,
  HandcraftBascrete,
  HandcraftScrews,
  HandcraftLowPowerWire,
  HandcraftMekframe,
  SmeltIronIngot,
  FabricateStructuralIron,
  SmeltCopperIngot,
  SmeltZincIngot,
  SmeltBascrete,
  FabricateTestCopperFromZinc,
  FabricateScrews,
  FabricateLowPowerWire,
  // The extraction recipes follow the ore order of ItemType; extraction_recipe_for relies on it.
  ExtractIronOre,
  ExtractCopperOre,
  ExtractZincOre,
  ExtractBasaltOre,
};

TW_ENUM_RENAMED(GivenRecipe, (HandcraftIronIngot, "handcraft_iron_ingot"),
                (HandcraftCopperIngot, "handcraft_copper_ingot"), (HandcraftZincIngot, "handcraft_zinc_ingot"),
                (HandcraftStructuralIron, "handcraft_structural_iron"),
                (HandcraftGalvanizedIron, "handcraft_galvanized_iron"), (HandcraftBascrete, "handcraft_bascrete"),
                (HandcraftScrews, "handcraft_screws"), (HandcraftLowPowerWire, "handcraft_low_power_wire"),
                (HandcraftMekframe, "handcraft_mekframe"), (SmeltIronIngot, "smelt_iron_ingot"),
                (FabricateStructuralIron, "fabricate_structural_iron"), (SmeltCopperIngot, "smelt_copper_ingot"),
                (SmeltZincIngot, "smelt_zinc_ingot"), (SmeltBascrete, "smelt_bascrete"),
                (FabricateTestCopperFromZinc, "fabricate_test_copper_from_zinc"), (FabricateScrews, "fabricate_screws"),
                (FabricateLowPowerWire, "fabricate_low_power_wire"), (ExtractIronOre, "extract_iron_ore"),
                (ExtractCopperOre, "extract_copper_ore"), (ExtractZincOre, "extract_zinc_ore"),
                (ExtractBasaltOre, "extract_basalt_ore"))
TW_REFLECT(GivenRecipe, "tarnwright::core_game::production::types", tw::reflect::kSerialize)

inline constexpr std::size_t kGivenRecipeCount = 21;

inline constexpr std::size_t given_recipe_ordinal(GivenRecipe r) { return static_cast<std::size_t>(r); }
// None for 21 and above.
std::optional<GivenRecipe> given_recipe_from_ordinal(std::size_t ordinal);

// "smelt_iron_ingot"
std::string_view given_recipe_id(GivenRecipe r);
// "SmeltIronIngot"
std::string_view given_recipe_display_name(GivenRecipe r);
// Exact, case-sensitive match against the 21 ids.
std::optional<GivenRecipe> try_given_recipe_from_id(std::string_view id);

}  // namespace tarn
