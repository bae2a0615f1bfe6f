// Reading the shipped definition files and building the registries from them: the work of every game's
// loading stages.
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "core_game/building_management/definitions.hpp"
#include "core_game/emotional_core/trigger_definitions.hpp"
#include "core_game/event_manager/dialogue/dialogue_data.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "serial/ron.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace {

// Reads the file in binary so the string holds its exact bytes, which the throughput counts below
// rely on. A file that can't be opened raises no error here: the stream iterators meet at once and
// the result is an empty string.
std::string text_of(const std::string& asset_path) {
  std::ifstream in(std::string(TW_ASSETS_DIR) + "/" + asset_path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <class T>
T read(const std::string& text) {
  auto r = tw::serial::ron::from_str<T>(text);
  // A parse error becomes an exception, so a benchmark can't go on to time failed parses. It
  // carries only the parser's message, not the path, because this function sees just the text.
  if (!r) throw std::runtime_error(r.error().message);
  return std::move(r).value();
}

void BM_ReadBuildingFiles(benchmark::State& state) {
  std::array<std::string, 4> texts;
  std::size_t bytes = 0;
  // All four texts are loaded before the timed loop, which leaves disk access out of the result;
  // the same pass sums their sizes.
  for (std::size_t i = 0; i < 4; ++i) bytes += (texts[i] = text_of(tarn::kBuildingFilePaths[i])).size();
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(read<tarn::BuildingsData>(t));
  // The byte sum covers one pass over the files, so it is scaled by the iterations: 3 passes over
  // 1,000 bytes report 3,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadBuildingFiles);

void BM_ReadDialogue(benchmark::State& state) {
  std::vector<std::string> groups;
  std::size_t bytes = 0;
  // Each entry in the folder is taken as a trigger file, with no filter on its name. The listing
  // order is unspecified, which does no harm as every iteration parses the whole set.
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(TW_ASSETS_DIR) + "/" + tarn::kTier1TriggerFolder))
    bytes += groups.emplace_back(text_of(std::string(tarn::kTier1TriggerFolder) + "/" + e.path().filename().string()))
                 .size();
  const std::string en = text_of(tarn::kEnglishDialogueLibraryPath), de = text_of(tarn::kGermanDialogueLibraryPath);
  bytes += en.size() + de.size();
  for (auto _ : state) {
    for (const auto& g : groups) benchmark::DoNotOptimize(read<tarn::DialogueTriggerAsset>(g));
    benchmark::DoNotOptimize(read<tarn::DialogueLibrary>(en));
    benchmark::DoNotOptimize(read<tarn::DialogueLibrary>(de));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadDialogue);

// Parses every input up front, so the loop times only the building of the registries from data
// already in memory.
void BM_BuildRegistries(benchmark::State& state) {
  const auto index = read<tarn::RecipesIndex>(text_of(tarn::kRecipesIndexPath));
  const auto smelting = read<tarn::RecipesData>(text_of(tarn::kSmeltingRecipesPath));
  const auto extraction = read<tarn::RecipesData>(text_of(tarn::kExtractionRecipesPath));
  const auto handcrafted = read<tarn::RecipesData>(text_of(tarn::kHandcraftedRecipesPath));
  const auto caps = read<tarn::MachinesCapabilitiesData>(text_of(tarn::kMachineCapabilitiesPath));
  const auto raw = read<tarn::ItemsData>(text_of(tarn::kRawResourceItemsPath));
  const auto tier1 = read<tarn::ItemsData>(text_of(tarn::kTier1ItemsPath));
  std::array<tarn::BuildingsData, 4> files;
  for (std::size_t i = 0; i < 4; ++i) files[i] = read<tarn::BuildingsData>(text_of(tarn::kBuildingFilePaths[i]));
  const auto assets = tarn::test::placeholder_item_assets();
  for (auto _ : state) {
    // Both registries are new in each iteration, so filling starts from empty ones; their
    // destruction is timed too.
    tarn::RecipeRegistry recipes;
    tarn::populate_recipe_registry(recipes, {&index, &smelting, &extraction, &handcrafted, &caps});
    tarn::ItemRegistry items;
    tarn::populate_item_registry(items, &raw, &tier1, assets);
    const auto buildings = tarn::collect_building_definitions({&files[0], &files[1], &files[2], &files[3]});
    // Needs the item registry filled above, against which the building costs are checked.
    tarn::validate_building_costs(buildings, items);
    benchmark::DoNotOptimize(recipes);
    benchmark::DoNotOptimize(buildings);
  }
}
BENCHMARK(BM_BuildRegistries);

}  // namespace
