/*
 * The first call of ShippedDefinitions::get() parses the files under TW_ASSETS_DIR and fills the
 * recipe registry from them; later calls return the same object. load_shipped reads each file and
 * throws when its text doesn't parse, so no caller gets a half-filled object.
 */
#pragma once
// The shipped building and recipe definition files, read once per benchmark process. TW_ASSETS_DIR is set by the
// benchmark target.
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core_game/building_management/definitions.hpp"
#include "core_game/production/recipe_definitions.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "serial/ron.hpp"

namespace tarn::bench {

template <class T>
T load_shipped(const char* path) {
  std::ifstream in(std::string(TW_ASSETS_DIR) + "/" + path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  auto r = tw::serial::ron::from_str<T>(ss.str());
  if (!r) throw std::runtime_error(std::string(path) + ": " + r.error().message);
  return std::move(r).value();
}

struct ShippedDefinitions {
  std::array<BuildingsData, 4> buildings;
  RecipeRegistry recipes;

  static const ShippedDefinitions& get() {
    static const ShippedDefinitions d;
    return d;
  }
  // The pointers lead into this object's own array, so they last only as long as it does; for the
  // one from get(), until the process exits.
  std::array<const BuildingsData*, 4> building_files() const {
    return {&buildings[0], &buildings[1], &buildings[2], &buildings[3]};
  }

 private:
  ShippedDefinitions() {
    // The count of 4 must match the array's size.
    for (std::size_t i = 0; i < 4; ++i) buildings[i] = load_shipped<BuildingsData>(kBuildingFilePaths[i]);
    const auto index = load_shipped<RecipesIndex>(kRecipesIndexPath);
    const auto smelting = load_shipped<RecipesData>(kSmeltingRecipesPath);
    const auto extraction = load_shipped<RecipesData>(kExtractionRecipesPath);
    const auto handcrafted = load_shipped<RecipesData>(kHandcraftedRecipesPath);
    const auto caps = load_shipped<MachinesCapabilitiesData>(kMachineCapabilitiesPath);
    populate_recipe_registry(recipes, {&index, &smelting, &extraction, &handcrafted, &caps});
  }
};

}  // namespace tarn::bench
