// The recipe registry built from the shipped files and from small hand-made record sets.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/production/recipe_registry.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

using test::load_shipped;
using G = GivenRecipe;
using List = std::vector<GivenRecipe>;

// Reads the shipped files anew for each test and owns the records, because RecipeSources merely
// points to them.
class ShippedRecipes : public ::testing::Test {
 protected:
  void SetUp() override {
    index = load_shipped<RecipesIndex>(kRecipesIndexPath);
    smelting = load_shipped<RecipesData>(kSmeltingRecipesPath);
    extraction = load_shipped<RecipesData>(kExtractionRecipesPath);
    handcrafted = load_shipped<RecipesData>(kHandcraftedRecipesPath);
    caps = load_shipped<MachinesCapabilitiesData>(kMachineCapabilitiesPath);
  }
  // The pointers lead into this fixture, so the result must not outlive it. The order is index,
  // smelting, extraction, handcrafted, capabilities; the tests set single pointers to null to
  // leave a file out.
  RecipeSources all() const { return {&index, &smelting, &extraction, &handcrafted, &caps}; }

  RecipesIndex index;
  RecipesData smelting, extraction, handcrafted;
  MachinesCapabilitiesData caps;
};

// The expected lists are compared element by element, so their order counts. It is the order of
// the recipes within their file, with recipes of other kinds left out.
const List kFurnace = {G::SmeltIronIngot, G::SmeltCopperIngot, G::SmeltZincIngot, G::SmeltBascrete};
const List kFabricator = {G::FabricateStructuralIron, G::FabricateTestCopperFromZinc, G::FabricateScrews,
                          G::FabricateLowPowerWire};
const List kCore = {G::HandcraftIronIngot,      G::HandcraftCopperIngot,    G::HandcraftZincIngot,
                    G::HandcraftStructuralIron, G::HandcraftGalvanizedIron, G::HandcraftBascrete,
                    G::HandcraftScrews,         G::HandcraftLowPowerWire,   G::HandcraftMekframe};
const List kMiner = {G::ExtractIronOre, G::ExtractCopperOre, G::ExtractZincOre, G::ExtractBasaltOre};

TEST_F(ShippedRecipes, BuildHoldsEveryRecipeAndTheMachineLists) {
  RecipeRegistry reg;
  populate_recipe_registry(reg, all());
  EXPECT_EQ(reg.resolved_recipes.size(), 21u);
  EXPECT_EQ(reg.definitions.size(), 21u);
  // Smelting, Fabrication, Extraction and Handcrafted have recipes; the two remaining kinds get no
  // entry.
  EXPECT_EQ(reg.recipes_by_kind.size(), 4u);
  EXPECT_EQ(reg.machine_recipes.size(), 4u);
  // Together with the count of 21, this shows that each known recipe is there exactly once.
  for (std::size_t i = 0; i < kGivenRecipeCount; ++i) EXPECT_NE(reg.recipe(*given_recipe_from_ordinal(i)), nullptr);

  ASSERT_NE(reg.recipes_for_building(BuildingType::Furnace), nullptr);
  EXPECT_EQ(*reg.recipes_for_building(BuildingType::Furnace), kFurnace);
  EXPECT_EQ(*reg.recipes_for_building(BuildingType::Fabricator), kFabricator);
  EXPECT_EQ(*reg.recipes_for_building(BuildingType::Tier1Core), kCore);
  EXPECT_EQ(*reg.recipes_for_building(BuildingType::MiningMachine), kMiner);
  // A building without recipes gives null, not an empty list, and so does a kind without recipes
  // below. Callers have to test the pointer before using it.
  EXPECT_EQ(reg.recipes_for_building(BuildingType::Integrator), nullptr);
  EXPECT_EQ(*reg.recipes_of_kind(ProcessKind::Smelting), kFurnace);
  EXPECT_EQ(*reg.recipes_of_kind(ProcessKind::Handcrafted), kCore);
  EXPECT_EQ(reg.recipes_of_kind(ProcessKind::Refining), nullptr);
  EXPECT_EQ(reg.recipes_of_kind(ProcessKind::Assembling), nullptr);

  // One recipe followed in detail: text ids have become item types, while amounts, order, kind and
  // cycle time are carried over.
  const ResolvedRecipe* galv = reg.recipe(G::HandcraftGalvanizedIron);
  ASSERT_NE(galv, nullptr);
  EXPECT_EQ(galv->inputs, (std::vector<ItemStack>{{ItemType::IronIngot, 4}, {ItemType::ZincIngot, 2}}));
  EXPECT_EQ(galv->outputs, (std::vector<ItemStack>{{ItemType::GalvanizedIron, 1}}));
  EXPECT_EQ(galv->process_kind, ProcessKind::Handcrafted);
  EXPECT_EQ(galv->id, G::HandcraftGalvanizedIron);
  EXPECT_FLOAT_EQ(galv->cycle_time_secs, 6.0f);
  // The definition is kept beside the resolved form and still holds the original text id.
  EXPECT_EQ(reg.definition(G::HandcraftGalvanizedIron)->inputs[1].item_id, "zinc_ingot");
}

TEST_F(ShippedRecipes, ItemListsNameProducersAndConsumersInAnyOrder) {
  RecipeRegistry reg;
  populate_recipe_registry(reg, all());
  // Sorts a copy in enum order, which makes the comparison independent of the order in the
  // registry. A null list counts as empty, so a missing entry fails the comparison without a
  // crash.
  auto sorted = [](const List* l) {
    List out = l ? *l : List{};
    std::sort(out.begin(), out.end());
    return out;
  };
  // Three ways lead to a copper ingot: by hand, by smelting, and by the test recipe that turns
  // zinc into copper.
  EXPECT_EQ(sorted(reg.recipes_producing(ItemType::CopperIngot)),
            (List{G::HandcraftCopperIngot, G::SmeltCopperIngot, G::FabricateTestCopperFromZinc}));
  EXPECT_EQ(sorted(reg.recipes_consuming(ItemType::ZincIngot)),
            (List{G::HandcraftGalvanizedIron, G::FabricateTestCopperFromZinc}));
  EXPECT_EQ(sorted(reg.recipes_producing(ItemType::BasaltOre)), (List{G::ExtractBasaltOre}));
  // The mekframe recipe produces no item; extraction consumes none.
  for (const auto& [item, list] : reg.recipes_by_output)
    EXPECT_EQ(std::count(list.begin(), list.end(), G::HandcraftMekframe), 0);
  // Checks the lists of all items, since a wrongly entered extraction recipe could turn up under
  // any of them.
  for (const auto& [item, list] : reg.recipes_by_input)
    for (G r : kMiner) EXPECT_EQ(std::count(list.begin(), list.end(), r), 0);
  // Twelve keys mean that each of the twelve items, ores included, is produced by at least one
  // recipe.
  EXPECT_EQ(reg.recipes_by_output.size(), 12u);
}

TEST_F(ShippedRecipes, MissingFilesLeaveTheRegistryEmptyOrWithoutMachines) {
  RecipeRegistry reg;
  populate_recipe_registry(reg, all());
  // A copy of the sources with one pointer cleared; the records themselves stay untouched for the
  // later cases.
  RecipeSources no_index = all();
  no_index.index = nullptr;
  populate_recipe_registry(reg, no_index);  // also shows that a rebuild starts from empty maps
  EXPECT_TRUE(reg.resolved_recipes.empty());
  EXPECT_TRUE(reg.definitions.empty());
  EXPECT_TRUE(reg.recipes_by_kind.empty());
  EXPECT_TRUE(reg.machine_recipes.empty());

  // One missing recipe file leaves the registry empty, even though the other two files are there;
  // a partial set of recipes is not built.
  RecipeSources no_smelting = all();
  no_smelting.smelting = nullptr;
  populate_recipe_registry(reg, no_smelting);
  EXPECT_TRUE(reg.resolved_recipes.empty());

  // The capabilities are treated differently: without them the 21 recipes are still built, and
  // just the lists per building are missing.
  RecipeSources no_caps = all();
  no_caps.capabilities = nullptr;
  populate_recipe_registry(reg, no_caps);
  EXPECT_EQ(reg.resolved_recipes.size(), 21u);
  for (std::size_t b = 0; b < kBuildingTypeCount; ++b)
    EXPECT_EQ(reg.recipes_for_building(*building_type_from_ordinal(b)), nullptr);
}

TEST_F(ShippedRecipes, SecondBuildGivesTheSameContentsNotDoubled) {
  RecipeRegistry reg;
  populate_recipe_registry(reg, all());
  populate_recipe_registry(reg, all());
  EXPECT_EQ(*reg.recipes_for_building(BuildingType::Tier1Core), kCore);
  // Screws are made by hand or in the fabricator, so the list has two entries. A build that
  // appended to old contents would give four, while the count of resolved recipes would stay at
  // 21.
  EXPECT_EQ(reg.recipes_producing(ItemType::Screws)->size(), 2u);
  EXPECT_EQ(reg.resolved_recipes.size(), 21u);
}

// Shorthand for a record with a fixed power usage of 1.0, which none of these tests looks at.
RecipeDefinition recipe(G id, ProcessKind kind, float cycle, std::vector<RecipeIO> in = {},
                        std::vector<RecipeIO> out = {}) {
  return RecipeDefinition{id, kind, cycle, 1.0f, std::move(in), std::move(out)};
}

TEST(RecipeRegistryEdges, DuplicatesKindsAndRepeatedMachines) {
  // An index with default contents is enough here: it has to be present, but the recipes come from
  // the other pointers.
  const RecipesIndex index;
  const RecipesData smelting{{recipe(G::SmeltIronIngot, ProcessKind::Smelting, 3.0f, {{"iron_ore", 1}},
                                     {{"iron_ingot", 1}, {"iron_ingot", 2}})}};
  const RecipesData extraction{};
  // The same id again in a later file: the later one wins, the by-kind list keeps both.
  const RecipesData handcrafted{{recipe(G::SmeltIronIngot, ProcessKind::Smelting, 9.0f)}};
  // Four unusual entries: a kind named twice, a kind without recipes, and one building listed
  // twice with different kinds.
  const MachinesCapabilitiesData caps{{
      {"furnace", {ProcessKind::Smelting, ProcessKind::Smelting}, 1, 1, false},
      {"integrator", {ProcessKind::Refining}, 1, 1, false},
      {"fabricator", {ProcessKind::Smelting}, 1, 1, false},
      {"fabricator", {ProcessKind::Extraction}, 1, 1, false},
  }};
  RecipeRegistry reg;
  populate_recipe_registry(reg, {&index, &smelting, &extraction, &handcrafted, &caps});
  // The first file gave 3.0 and the later one 9.0, so the later record has replaced the earlier
  // one.
  EXPECT_FLOAT_EQ(reg.recipe(G::SmeltIronIngot)->cycle_time_secs, 9.0f);
  EXPECT_EQ(*reg.recipes_of_kind(ProcessKind::Smelting), (List{G::SmeltIronIngot, G::SmeltIronIngot}));
  // Smelting has two entries and the furnace names that kind twice, so its list holds 2 x 2 = 4;
  // repeats are not filtered out.
  EXPECT_EQ(reg.recipes_for_building(BuildingType::Furnace)->size(), 4u);
  // A machine whose kinds have no recipe gets no entry.
  EXPECT_EQ(reg.recipes_for_building(BuildingType::Integrator), nullptr);
  // The later fabricator entry has an empty list, which inserts nothing: the earlier one stays.
  EXPECT_EQ(*reg.recipes_for_building(BuildingType::Fabricator), (List{G::SmeltIronIngot, G::SmeltIronIngot}));
}

TEST(RecipeRegistryEdges, ItemTwiceInOneListIsListedTwice) {
  const RecipesIndex index;
  const RecipesData smelting{{recipe(G::SmeltIronIngot, ProcessKind::Smelting, 3.0f, {{"iron_ore", 1}},
                                     {{"iron_ingot", 1}, {"iron_ingot", 2}})}};
  const RecipesData empty{};
  RecipeRegistry reg;
  // A null pointer for the capabilities is allowed, as no machine list is needed here.
  populate_recipe_registry(reg, {&index, &smelting, &empty, &empty, nullptr});
  // One entry is added for each output record, so a single recipe that lists the ingot twice, with
  // amounts 1 and 2, appears twice.
  EXPECT_EQ(*reg.recipes_producing(ItemType::IronIngot), (List{G::SmeltIronIngot, G::SmeltIronIngot}));
}

TEST(RecipeRegistryDeath, UnknownIdsStopTheProgram) {
  const RecipesIndex index;
  // A capital letter is enough to make the id unknown. Reading accepts any text, so a wrong id
  // comes to light when the registry is built.
  const RecipesData bad_item{{recipe(G::SmeltIronIngot, ProcessKind::Smelting, 3.0f, {{"Iron_ore", 1}})}};
  const RecipesData empty{};
  EXPECT_DEATH(
      {
        RecipeRegistry reg;
        populate_recipe_registry(reg, {&index, &bad_item, &empty, &empty, nullptr});
      },
      "Unknown item ID: Iron_ore");
  // There are no recipes at all in this case, yet the building id is still resolved and stops the
  // program.
  const MachinesCapabilitiesData caps{{{"fabricatorx", {ProcessKind::Smelting}, 1, 1, false}}};
  EXPECT_DEATH(
      {
        RecipeRegistry reg;
        populate_recipe_registry(reg, {&index, &empty, &empty, &empty, &caps});
      },
      "Unknown building ID: fabricatorx");
}

TEST(ExtractionRecipeFor, OresMapToTheirRecipesAndOtherItemsStop) {
  EXPECT_EQ(extraction_recipe_for(ItemType::IronOre), G::ExtractIronOre);
  EXPECT_EQ(extraction_recipe_for(ItemType::CopperOre), G::ExtractCopperOre);
  EXPECT_EQ(extraction_recipe_for(ItemType::ZincOre), G::ExtractZincOre);
  EXPECT_EQ(extraction_recipe_for(ItemType::BasaltOre), G::ExtractBasaltOre);
  // Items that are not ores have no extraction recipe and end the program. The message shows the
  // name as IronIngot, not the id iron_ingot.
  EXPECT_DEATH(extraction_recipe_for(ItemType::IronIngot), "Extraction recipe not defined for IronIngot");
  EXPECT_DEATH(extraction_recipe_for(ItemType::LowPowerWire), "Extraction recipe not defined for LowPowerWire");
}

}  // namespace
}  // namespace tarn

#include "core_game/production/recipes_plugin.hpp"

namespace tarn {
namespace {

TEST(RecipesPluginTest, InsertsAnEmptyRegistryAndKeepsAnExistingOne) {
  // A world without a registry gets an empty one as soon as the plug-in is added, before any frame
  // has run.
  tw::app::App fresh;
  fresh.add_plugins(RecipesPlugin{});
  ASSERT_TRUE(fresh.world().contains_resource<RecipeRegistry>());
  EXPECT_TRUE(fresh.world().resource<RecipeRegistry>().resolved_recipes.empty());

  tw::app::App built;
  RecipeRegistry existing;
  // A single entry serves as the mark by which the registry is recognised afterwards.
  existing.machine_recipes[BuildingType::Furnace] = {GivenRecipe::SmeltIronIngot};
  // Must come before the plug-in is added, as the test is about a registry that is already there.
  built.insert_resource(std::move(existing));
  built.add_plugins(RecipesPlugin{});
  // Finding the entry again shows that the plug-in did not replace the registry with an empty one.
  EXPECT_NE(built.world().resource<RecipeRegistry>().recipes_for_building(BuildingType::Furnace), nullptr);
}

}  // namespace
}  // namespace tarn
