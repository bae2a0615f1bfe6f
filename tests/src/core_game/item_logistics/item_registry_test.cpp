// The items files and the item registry merge.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/item_logistics/items/item_registry.hpp"
#include "src/core_game/definition_files.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

using test::load_shipped;
using test::ron_error;
using I = ItemType;

// The two shipped items files are loaded afresh before each test and paired with placeholder
// assets, so stack sizes, weights and categories come from the real data while no model or icon
// has to be loaded. Shipped values are repeated as literals in the tests, so a balance change in
// the files has to be made here too.
class ShippedItems : public ::testing::Test {
 protected:
  void SetUp() override {
    raw = load_shipped<ItemsData>(kRawResourceItemsPath);
    tier1 = load_shipped<ItemsData>(kTier1ItemsPath);
  }
  ItemsData raw, tier1;
  // Built with the fixture object, before SetUp runs. The per-item entries are indexed by item
  // ordinal, which is how the tests look them up.
  ItemModelsAndIcons assets = test::placeholder_item_assets();
};

TEST_F(ShippedItems, RegistryHoldsTwelveItemsWithStackSizesModelsAndIcons) {
  ItemRegistry reg;
  EXPECT_TRUE(populate_item_registry(reg, &raw, &tier1, assets));
  EXPECT_EQ(reg.item_definitions.size(), 12u);
  EXPECT_EQ(reg.icon_handles.size(), 12u);
  // Scene counts by item ordinal: IronOre at 0 has three, BasaltOre at 3 has two, and the eight
  // products have one. They describe the placeholder assets, so both must change together.
  const std::size_t model_counts[] = {3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1};
  // The expected values split at ordinal 4. Ordinals 0 to 3 are ores that stack to 64, and 4 to 11
  // are products that stack to 32, so i = 4, the iron ingot, is the first with 32. Inserting a
  // kind among the ores would shift this limit.
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    const ItemType t = *item_type_from_ordinal(i);
    const ItemDefinition* def = reg.item_definition(t);
    // An ASSERT rather than an EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->id, item_type_id(t));
    EXPECT_EQ(def->properties.stack_size, i < 4 ? 64u : 32u) << def->id;
    EXPECT_FALSE(def->properties.is_fluid);
    EXPECT_EQ(def->category, i < 4 ? ItemCategory::RawResource : ItemCategory::Tier1Product);
    ASSERT_NE(reg.item_scenes(t), nullptr);
    EXPECT_EQ(reg.item_scenes(t)->size(), model_counts[i]);
    ASSERT_NE(reg.item_icon(t), nullptr);
  }
  EXPECT_FLOAT_EQ(reg.item_definition(I::ZincOre)->properties.weight, 2.2f);
  EXPECT_FLOAT_EQ(reg.item_definition(I::Screws)->properties.weight, 1.2f);
  // The registry holds clones of the given handles, in their order.
  EXPECT_EQ(*reg.item_icon(I::LowPowerWire), assets.icons[item_type_ordinal(I::LowPowerWire)]);
  EXPECT_EQ(*reg.item_scenes(I::IronOre), assets.scenes[item_type_ordinal(I::IronOre)]);
  // Iron ore has distinct first and third models, so a merge that repeated one handle would show
  // up. Zinc ore has the same handle twice, which shows that equal handles are not collapsed.
  EXPECT_NE((*reg.item_scenes(I::IronOre))[0], (*reg.item_scenes(I::IronOre))[2]);
  EXPECT_EQ((*reg.item_scenes(I::ZincOre))[0], (*reg.item_scenes(I::ZincOre))[1]);
  // Whole vectors are compared, so the order in the category list counts as well as the members.
  EXPECT_EQ(*reg.items_of_category(ItemCategory::RawResource),
            (std::vector<I>{I::IronOre, I::CopperOre, I::ZincOre, I::BasaltOre}));
  EXPECT_EQ(*reg.items_of_category(ItemCategory::Tier1Product),
            (std::vector<I>{I::IronIngot, I::CopperIngot, I::ZincIngot, I::StructuralIron, I::GalvanizedIron,
                            I::Bascrete, I::Screws, I::LowPowerWire}));
}

TEST_F(ShippedItems, SecondGameKeepsOneCategoryEntryPerItem) {
  ItemRegistry reg;
  populate_item_registry(reg, &raw, &tier1, assets);
  // The same registry is filled twice, as when a second game starts. The raw category must stay at
  // 4 entries, not grow to 8. The definition count alone could not show this, since a repeated
  // item replaces its definition.
  populate_item_registry(reg, &raw, &tier1, assets);
  EXPECT_EQ(reg.items_of_category(ItemCategory::RawResource)->size(), 4u);
  EXPECT_EQ(reg.item_definitions.size(), 12u);
}

TEST_F(ShippedItems, MissingFilesAreSkipped) {
  ItemRegistry reg;
  // With both files absent the result is false and the registry stays empty. One file is enough
  // for true, and then the 8 products are present while iron ore, which comes from the raw file,
  // looks up as null.
  EXPECT_FALSE(populate_item_registry(reg, nullptr, nullptr, assets));
  EXPECT_TRUE(reg.item_definitions.empty());
  EXPECT_TRUE(populate_item_registry(reg, nullptr, &tier1, assets));
  EXPECT_EQ(reg.item_definitions.size(), 8u);
  EXPECT_EQ(reg.item_definition(I::IronOre), nullptr);
  const ItemsData empty{};
  ItemRegistry reg2;
  // True reports that a file was given, not that an item was merged: two files with empty lists
  // also return true.
  EXPECT_TRUE(populate_item_registry(reg2, &empty, &empty, assets));
  EXPECT_TRUE(reg2.item_definitions.empty());
}

// The later entry wins the definition, so the stack size goes from 32 to 10. Its listing under the
// earlier category is not withdrawn, so screws end up in both lists.
TEST(ItemRegistryMerge, RepeatedItemReplacesAndIsListedAgain) {
  ItemRegistry reg;
  const std::vector<ItemDefinition> items = {
      {"screws", ItemCategory::Tier1Product, {32, 1.2f, false}},
      {"screws", ItemCategory::RawResource, {10, 1.0f, false}},
  };
  merge_items_into_registry(reg, items, test::placeholder_item_assets());
  EXPECT_EQ(reg.item_definition(I::Screws)->properties.stack_size, 10u);
  EXPECT_EQ(*reg.items_of_category(ItemCategory::Tier1Product), (std::vector<I>{I::Screws}));
  EXPECT_EQ(*reg.items_of_category(ItemCategory::RawResource), (std::vector<I>{I::Screws}));
}

// Each registry is built inside the death statement, which runs in a child process, so nothing
// carries over to the next case. The expected texts are regular expressions, hence the escaped
// plus sign and parentheses.
TEST(ItemRegistryDeath, UnknownIdsAndMissingAssetsStop) {
  const ItemsData wrong_case{{{"Iron_Ore", ItemCategory::RawResource, {64, 2.5f, false}}}};
  EXPECT_DEATH(
      {
        ItemRegistry reg;
        populate_item_registry(reg, &wrong_case, nullptr, test::placeholder_item_assets());
      },
      "Unknown item ID: Iron_Ore");
  const ItemsData screws{{{"screws", ItemCategory::Tier1Product, {32, 1.2f, false}}}};
  ItemModelsAndIcons no_icon = test::placeholder_item_assets();
  // A default-constructed handle counts as a missing icon. The scenes stay in place here, so the
  // icon is the sole cause of the stop; the next case does the reverse with an empty scene list.
  no_icon.icons[item_type_ordinal(I::Screws)] = {};
  EXPECT_DEATH(
      {
        ItemRegistry reg;
        populate_item_registry(reg, &screws, nullptr, no_icon);
      },
      "Item screws missing icon handle mapping; update item_assets \\+ mapping");
  ItemModelsAndIcons no_model = test::placeholder_item_assets();
  no_model.scenes[item_type_ordinal(I::Screws)].clear();
  EXPECT_DEATH(
      {
        ItemRegistry reg;
        populate_item_registry(reg, &screws, nullptr, no_model);
      },
      "Item screws missing scene handle\\(s\\); update item_assets \\+ mapping");
}

// ron_error gives the error text, or "<read>" when the text parses. Positions are line and column:
// a missing field is reported at the opening parenthesis of its record, so is_fluid gives column
// 61, where the properties record starts, and an unknown variant is reported at its own first
// letter, column 35.
TEST(ItemsFile, ReadingErrorsNameTheFieldOrVariant) {
  EXPECT_EQ(ron_error<ItemsData>("(items: [(id: \"screws\", category: Tier1Product, properties: (stack_size: 32, "
                                 "weight: 1.2))])"),
            "Could not parse RON: 1:61: Unexpected missing field named `is_fluid` in `ItemProperties`");
  EXPECT_EQ(ron_error<ItemsData>("(items: [(id: \"screws\", category: tier1_product, properties: (stack_size: 32, "
                                 "weight: 1.2, is_fluid: false))])"),
            "Could not parse RON: 1:35: Unexpected variant named `tier1_product` in enum `ItemCategory`, expected "
            "`RawResource` or `Tier1Product`");
  EXPECT_EQ(ron_error<ItemsData>("()"),
            "Could not parse RON: 1:1: Unexpected missing field named `items` in `ItemsData`");
  // An unknown id is text to the reader; the merge stops on it.
  EXPECT_EQ(ron_error<ItemsData>("(items: [(id: \"gold\", category: RawResource, properties: (stack_size: 1, "
                                 "weight: 1, is_fluid: true))])"),
            "<read>");
}

}  // namespace
}  // namespace tarn
