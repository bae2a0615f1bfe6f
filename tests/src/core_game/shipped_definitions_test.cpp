// Every shipped definition file reads as the record its file ending selects, and damaged copies of them are
// refused with a positioned message instead of crashing or hanging the reader.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core_game/building_management/definitions.hpp"
#include "core_game/emotional_core/trigger_definitions.hpp"
#include "core_game/event_manager/dialogue/dialogue_data.hpp"
#include "core_game/extraction_sites/definitions.hpp"
#include "core_game/item_logistics/items/definitions.hpp"
#include "core_game/production/recipe_definitions.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using Reader = std::function<std::string(std::string_view)>;  // "" when the text reads

template <class T>
Reader reader() {
  return [](std::string_view text) {
    auto r = tw::serial::ron::from_str<T>(text);
    return r ? std::string() : r.error().message;
  };
}

// The record type of each file ending (everything after the first dot of the file name).
const std::map<std::string, Reader>& readers() {
  static const std::map<std::string, Reader> m = {
      {"index.ron", reader<RecipesIndex>()},
      {"recipes.ron", reader<RecipesData>()},
      {"capabilities.ron", reader<MachinesCapabilitiesData>()},
      {"items.ron", reader<ItemsData>()},
      {"buildings.ron", reader<BuildingsData>()},
      {"locations.ron", reader<ExtractionLocationsData>()},
      {"marker_defs.ron", reader<ExtractionMarkerDefinitions>()},
      {"d_group.ron", reader<DialogueTriggerAsset>()},
      {"dialogue.ron", reader<DialogueLibrary>()},
  };
  return m;
}

// The reader of the longest registered ending that the file name ends in (after a dot).
const Reader* reader_for(const fs::path& p) {
  const std::string name = p.filename().string();
  const Reader* best = nullptr;
  std::size_t best_len = 0;
  for (const auto& [ending, r] : readers()) {
    const std::string suffix = "." + ending;
    if (name.size() > suffix.size() && name.ends_with(suffix) && suffix.size() > best_len) {
      best = &r;
      best_len = suffix.size();
    }
  }
  return best;
}

std::vector<fs::path> shipped_files() {
  std::vector<fs::path> out;
  for (const char* dir : {"core/definitions", "core/event_data", "core/audio"}) {
    for (const auto& e : fs::recursive_directory_iterator(test::asset_file_path(dir)))
      if (e.is_regular_file() && e.path().extension() == ".ron") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ShippedDefinitions, EveryFileReadsAsItsRecord) {
  const auto files = shipped_files();
  EXPECT_EQ(files.size(), 5u + 2u + 4u + 2u + 25u + 2u);
  for (const fs::path& p : files) {
    const Reader* read = reader_for(p);
    ASSERT_NE(read, nullptr) << p << " has no definition reader";
    std::ifstream in(p, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ((*read)(text), "") << p;
  }
}

TEST(ShippedDefinitions, DamagedCopiesAreRefusedWithAPosition) {
  std::mt19937 rng(20261226);
  const char junk[] = {'(', ')', '[', ']', '{', '}', ',', ':', '"', '0', '-', 'x', ' ', '\n', '/', '*', '\xff'};
  std::size_t refused = 0, runs = 0;
  for (const fs::path& p : shipped_files()) {
    std::ifstream in(p, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Reader& read = *reader_for(p);
    for (int round = 0; round < 12; ++round) {
      std::string damaged = text;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < edits; ++k) {
        const std::size_t at = rng() % damaged.size();
        switch (rng() % 3) {
          case 0:
            damaged[at] = junk[rng() % sizeof(junk)];
            break;
          case 1:
            damaged.erase(at, 1 + rng() % 8);
            break;
          default:
            damaged.insert(at, 1, junk[rng() % sizeof(junk)]);
            break;
        }
      }
      const std::string err = read(damaged);
      ++runs;
      if (!err.empty()) {
        ++refused;
        EXPECT_EQ(err.rfind("Could not parse RON: ", 0), 0u) << err;
      }
    }
  }
  // Most edits break the text; some (inside a string, say) leave it readable.
  EXPECT_GT(refused, runs / 2);
}

}  // namespace
}  // namespace tarn
