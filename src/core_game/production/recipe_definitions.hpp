#pragma once
// Records of the recipe index, the recipe files and the machine-capability file. Item and building ids are
// plain text here; the recipe registry resolves them.
#include <cstdint>
#include <string>
#include <vector>

#include "core_game/production/given_recipe.hpp"
#include "core_game/production/process_kind.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct RecipeIO {
  std::string item_id;
  std::uint32_t amount = 0;
  friend bool operator==(const RecipeIO&, const RecipeIO&) = default;
};
TW_RECORD(RecipeIO, item_id, amount)

struct RecipeDefinition {
  GivenRecipe id{};
  ProcessKind process_kind{};
  float cycle_time_secs = 0;
  float power_usage = 0;
  std::vector<RecipeIO> inputs;
  std::vector<RecipeIO> outputs;
  friend bool operator==(const RecipeDefinition&, const RecipeDefinition&) = default;
};
TW_RECORD(RecipeDefinition, id, process_kind, cycle_time_secs, power_usage, inputs, outputs)

// File ending "recipes.ron".
struct RecipesData {
  std::vector<RecipeDefinition> recipes;
  friend bool operator==(const RecipesData&, const RecipesData&) = default;
};
TW_RECORD(RecipesData, recipes)

// File ending "index.ron".
struct RecipesIndex {
  std::vector<std::string> recipe_files;
  std::string machine_capabilities_path;
  friend bool operator==(const RecipesIndex&, const RecipesIndex&) = default;
};
TW_RECORD(RecipesIndex, recipe_files, machine_capabilities_path)

struct MachineCapabilities {
  std::string building_id;
  std::vector<ProcessKind> supported_kinds;
  // Read and checked, but nothing is derived from them.
  std::uint32_t input_slots = 0;
  std::uint32_t output_slots = 0;
  bool accepts_fluids = false;
  friend bool operator==(const MachineCapabilities&, const MachineCapabilities&) = default;
};
TW_RECORD(MachineCapabilities, building_id, supported_kinds, input_slots, output_slots, accepts_fluids)

// File ending "capabilities.ron".
struct MachinesCapabilitiesData {
  std::vector<MachineCapabilities> machines;
  friend bool operator==(const MachinesCapabilitiesData&, const MachinesCapabilitiesData&) = default;
};
TW_RECORD(MachinesCapabilitiesData, machines)

// Asset paths of the shipped files, in the order the recipe asset collection holds them.
inline constexpr const char* kRecipesIndexPath = "core/definitions/recipes/recipes.index.ron";
inline constexpr const char* kSmeltingRecipesPath = "core/definitions/recipes/smelting.recipes.ron";
inline constexpr const char* kExtractionRecipesPath = "core/definitions/recipes/extraction.recipes.ron";
inline constexpr const char* kHandcraftedRecipesPath = "core/definitions/recipes/handcrafted.recipes.ron";
inline constexpr const char* kMachineCapabilitiesPath = "core/definitions/machines.capabilities.ron";

}  // namespace tarn
