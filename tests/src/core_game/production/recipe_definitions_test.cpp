// Reading the recipe, index and machine-capability records, and the recipe and process-kind identifiers in
// every encoding.
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/production/given_recipe.hpp"
#include "core_game/production/recipe_definitions.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"
#include "serial/wire.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

using test::load_shipped;
using test::ron_error;

// The position in this array is the recipe's ordinal, from 0 for handcraft_iron_ingot to 20 for
// extract_basalt_ore. The wire format sends that ordinal, so an id inserted in the middle would
// change the encoding of all that follow it.
const char* const kRecipeIds[] = {"handcraft_iron_ingot",
                                  "handcraft_copper_ingot",
                                  "handcraft_zinc_ingot",
                                  "handcraft_structural_iron",
                                  "handcraft_galvanized_iron",
                                  "handcraft_bascrete",
                                  "handcraft_screws",
                                  "handcraft_low_power_wire",
                                  "handcraft_mekframe",
                                  "smelt_iron_ingot",
                                  "fabricate_structural_iron",
                                  "smelt_copper_ingot",
                                  "smelt_zinc_ingot",
                                  "smelt_bascrete",
                                  "fabricate_test_copper_from_zinc",
                                  "fabricate_screws",
                                  "fabricate_low_power_wire",
                                  "extract_iron_ore",
                                  "extract_copper_ore",
                                  "extract_zinc_ore",
                                  "extract_basalt_ore"};

TEST(GivenRecipe, IdsDisplayNamesAndOrdinalsRoundTrip) {
  // Compared first because the loop below indexes the array up to kGivenRecipeCount.
  ASSERT_EQ(std::size(kRecipeIds), kGivenRecipeCount);
  for (std::size_t i = 0; i < kGivenRecipeCount; ++i) {
    // Each ordinal goes to a recipe and back, then to its id and back, so a wrong entry in any of
    // the four conversions shows up at its own index.
    const auto r = given_recipe_from_ordinal(i);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(given_recipe_ordinal(*r), i);
    EXPECT_EQ(given_recipe_id(*r), kRecipeIds[i]);
    EXPECT_EQ(try_given_recipe_from_id(kRecipeIds[i]), r);
  }
  // With 21 recipes the highest ordinal is 20, which makes 21 the first one refused.
  EXPECT_FALSE(given_recipe_from_ordinal(21).has_value());
  // The display name is the enumerator's spelling, in contrast to the snake-case id used in files.
  EXPECT_EQ(given_recipe_display_name(GivenRecipe::FabricateTestCopperFromZinc), "FabricateTestCopperFromZinc");
  EXPECT_EQ(given_recipe_display_name(GivenRecipe::HandcraftIronIngot), "HandcraftIronIngot");
  // Only the snake-case ids are names.
  EXPECT_FALSE(try_given_recipe_from_id("HandcraftIronIngot").has_value());
  // Matching is exact in letter case: one capital letter is enough for a miss.
  EXPECT_FALSE(try_given_recipe_from_id("Smelt_iron_ingot").has_value());
}

TEST(GivenRecipe, WireIsTheOrdinalAndRejectsTwentyOneAndUp) {
  std::vector<std::uint8_t> out;
  // ExtractBasaltOre has ordinal 20, which is 0x14 and fits in a single byte.
  ASSERT_TRUE(tw::serial::wire::encode(GivenRecipe::ExtractBasaltOre, out).ok());
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x14}));

  // Inputs around the limits: 0x14 is the last valid ordinal and 0x15 the first invalid one. The
  // bytes 0x80 0x01 carry seven bits each, lowest first, and give 128. In the five-byte form the
  // last byte adds 16 shifted by 28, which is 2 to the power of 32 and too large for 32 bits.
  const std::vector<std::uint8_t> b14{0x14}, b15{0x15}, b128{0x80, 0x01}, wide{0x80, 0x80, 0x80, 0x80, 0x10}, none{};
  auto ok = tw::serial::wire::decode<GivenRecipe>(b14);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, GivenRecipe::ExtractBasaltOre);
  // A number that reads correctly but names no recipe is an InvalidValue, for 21 as for 128.
  // Callers can tell this apart from a damaged number or from missing input.
  auto r15 = tw::serial::wire::decode<GivenRecipe>(b15);
  ASSERT_FALSE(r15);
  EXPECT_EQ(r15.error().kind, tw::serial::ErrorKind::InvalidValue);
  auto r128 = tw::serial::wire::decode<GivenRecipe>(b128);
  ASSERT_FALSE(r128);
  EXPECT_EQ(r128.error().kind, tw::serial::ErrorKind::InvalidValue);
  // The number itself cannot be read here, so the error is BadVarint and the range of recipes
  // plays no part.
  auto rwide = tw::serial::wire::decode<GivenRecipe>(wide);
  ASSERT_FALSE(rwide);
  EXPECT_EQ(rwide.error().kind, tw::serial::ErrorKind::BadVarint);
  auto rnone = tw::serial::wire::decode<GivenRecipe>(none);
  ASSERT_FALSE(rnone);
  EXPECT_EQ(rnone.error().kind, tw::serial::ErrorKind::EndOfInput);
}

TEST(GivenRecipe, MessagePackWritesTheIdAsFixstr) {
  // This id has 31 characters, the most a fixstr can hold. Its header is 0xA0 plus the length,
  // 0xBF, and with the text the result is 32 bytes. A longer recipe id would need another string
  // header and break the form tested here.
  const auto longest = tw::serial::msgpack::to_bytes(GivenRecipe::FabricateTestCopperFromZinc);
  ASSERT_EQ(longest.size(), 32u);
  EXPECT_EQ(longest[0], 0xBF);
  EXPECT_EQ(std::string(longest.begin() + 1, longest.end()), "fabricate_test_copper_from_zinc");
  // The other end of the range: 14 characters give the header 0xAE and 15 bytes in total.
  const auto shortest = tw::serial::msgpack::to_bytes(GivenRecipe::SmeltBascrete);
  ASSERT_EQ(shortest.size(), 15u);
  EXPECT_EQ(shortest[0], 0xAE);
}

TEST(RecipeFiles, ShippedFilesReadInFileOrder) {
  const auto index = load_shipped<RecipesIndex>(kRecipesIndexPath);
  // The index must name the files in exactly this order, the order in which the ids are gathered
  // below.
  EXPECT_EQ(index.recipe_files,
            (std::vector<std::string>{kSmeltingRecipesPath, kExtractionRecipesPath, kHandcraftedRecipesPath}));
  EXPECT_EQ(index.machine_capabilities_path, kMachineCapabilitiesPath);

  const auto smelting = load_shipped<RecipesData>(kSmeltingRecipesPath);
  const auto extraction = load_shipped<RecipesData>(kExtractionRecipesPath);
  const auto handcrafted = load_shipped<RecipesData>(kHandcraftedRecipesPath);
  std::vector<GivenRecipe> ids;
  // Joins the ids of the three files without sorting. The result differs from the ordinal order:
  // smelt_iron_ingot comes first here but has ordinal 9.
  for (const auto* f : {&smelting, &extraction, &handcrafted})
    for (const auto& r : f->recipes) ids.push_back(r.id);
  const std::vector<GivenRecipe> expected = {
      GivenRecipe::SmeltIronIngot,          GivenRecipe::FabricateStructuralIron,
      GivenRecipe::SmeltCopperIngot,        GivenRecipe::SmeltZincIngot,
      GivenRecipe::SmeltBascrete,           GivenRecipe::FabricateTestCopperFromZinc,
      GivenRecipe::FabricateScrews,         GivenRecipe::FabricateLowPowerWire,
      GivenRecipe::ExtractIronOre,          GivenRecipe::ExtractCopperOre,
      GivenRecipe::ExtractZincOre,          GivenRecipe::ExtractBasaltOre,
      GivenRecipe::HandcraftIronIngot,      GivenRecipe::HandcraftCopperIngot,
      GivenRecipe::HandcraftZincIngot,      GivenRecipe::HandcraftStructuralIron,
      GivenRecipe::HandcraftGalvanizedIron, GivenRecipe::HandcraftBascrete,
      GivenRecipe::HandcraftScrews,         GivenRecipe::HandcraftLowPowerWire,
      GivenRecipe::HandcraftMekframe};
  EXPECT_EQ(ids, expected);

  // Fifth recipe of the smelting file, as in the list above; reordering that file would make this
  // index point to another recipe.
  const RecipeDefinition& bascrete = smelting.recipes[4];
  EXPECT_EQ(bascrete.process_kind, ProcessKind::Smelting);
  EXPECT_FLOAT_EQ(bascrete.cycle_time_secs, 1.0f);
  EXPECT_FLOAT_EQ(bascrete.power_usage, 15.0f);
  // Items are still plain text ids at this stage, and no item type is involved in reading them.
  EXPECT_EQ(bascrete.inputs, (std::vector<RecipeIO>{{"basalt_ore", 4}}));
  EXPECT_EQ(bascrete.outputs, (std::vector<RecipeIO>{{"bascrete", 1}}));

  // Extraction creates ore from nothing: the input list is present but empty, which the reader
  // accepts, while a missing list is an error.
  for (const auto& r : extraction.recipes) {
    EXPECT_TRUE(r.inputs.empty());
    EXPECT_EQ(r.process_kind, ProcessKind::Extraction);
    EXPECT_FLOAT_EQ(r.cycle_time_secs, 0.5f);
  }
  // The mekframe recipe comes last in its file and is the opposite case, with three inputs and no
  // output item.
  const RecipeDefinition& mekframe = handcrafted.recipes.back();
  EXPECT_TRUE(mekframe.outputs.empty());
  EXPECT_EQ(mekframe.inputs,
            (std::vector<RecipeIO>{{"structural_iron", 3}, {"low_power_wire", 3}, {"galvanized_iron", 1}}));
  EXPECT_FLOAT_EQ(mekframe.cycle_time_secs, 20.0f);
  // Exact comparison is fine here because zero has an exact float form and the value is read, not
  // calculated.
  for (const auto& r : handcrafted.recipes) EXPECT_EQ(r.power_usage, 0.0f);

  const auto caps = load_shipped<MachinesCapabilitiesData>(kMachineCapabilitiesPath);
  // Stops the test on a wrong count, since the lines below index up to the fourth machine.
  ASSERT_EQ(caps.machines.size(), 4u);
  EXPECT_EQ(caps.machines[2].building_id, "tier1_core");
  EXPECT_EQ(caps.machines[2].supported_kinds, (std::vector<ProcessKind>{ProcessKind::Handcrafted}));
  EXPECT_EQ(caps.machines[2].input_slots, 2u);
  // Zero input slots is a valid value for a machine.
  EXPECT_EQ(caps.machines[3].input_slots, 0u);
}

// A recipe record with one field replaced; the rest as in the shipped files.
std::string recipe_with(const std::string& id_line, const std::string& amount = "2", const std::string& extra = "") {
  // The text is kept on one line so that error columns can be worked out. The id field starts at
  // column 13 and its value at 17; with the usual id and no extra field, the amount starts at
  // column 137. id_line and extra must bring their own trailing commas. The comma after the
  // outputs list is deliberate input too, since the reader has to accept it.
  return "(recipes: [(" + id_line + " process_kind: Smelting, cycle_time_secs: 3.0, power_usage: 10, " + extra +
         "inputs: [(item_id: \"iron_ore\", amount: " + amount + ")], outputs: [],)])";
}

// The name becomes part of the test's name, so it must be unique within the table and consist of
// letters, digits and underscores.
struct Snippet {
  const char* name;
  std::string text;
  std::string error;  // empty: must read
};
// GoogleTest finds this overload by argument type and prints the short name for a parameter
// instead of its contents.
void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

class RecipeSnippets : public ::testing::TestWithParam<Snippet> {};

TEST_P(RecipeSnippets, ReadOrFailWithTheReadersMessage) {
  const Snippet& s = GetParam();
  // ron_error gives the marker text <read> on success and the reader's message otherwise. The full
  // message is compared, so a shifted column fails the case as well.
  const std::string got = ron_error<RecipesData>(s.text);
  if (s.error.empty())
    EXPECT_EQ(got, "<read>") << s.text;
  else
    EXPECT_EQ(got, s.error) << s.text;
}

// The message lists the ids in ordinal order, the same order as kRecipeIds, so a new recipe has to
// be entered in both places.
const std::string kAllIds =
    "one of `handcraft_iron_ingot`, `handcraft_copper_ingot`, `handcraft_zinc_ingot`, `handcraft_structural_iron`, "
    "`handcraft_galvanized_iron`, `handcraft_bascrete`, `handcraft_screws`, `handcraft_low_power_wire`, "
    "`handcraft_mekframe`, `smelt_iron_ingot`, `fabricate_structural_iron`, `smelt_copper_ingot`, "
    "`smelt_zinc_ingot`, `smelt_bascrete`, `fabricate_test_copper_from_zinc`, `fabricate_screws`, "
    "`fabricate_low_power_wire`, `extract_iron_ore`, `extract_copper_ore`, `extract_zinc_ore`, "
    "`extract_basalt_ore`";

// The largest amount that reads is 4294967295; one more fails at column 137, where the number
// starts. A duplicate field is reported at its second name: the first id field fills columns 13 to
// 33, a space follows, and the second begins at 35. A missing field points to the record's
// parenthesis at column 12. Unknown fields are skipped, even with a nested record as value. Record
// names may be left out, but a name that is given must be the right one.
INSTANTIATE_TEST_SUITE_P(
    Recipes, RecipeSnippets,
    ::testing::Values(
        Snippet{"shipped_form", recipe_with("id: smelt_iron_ingot,"), ""},
        Snippet{"named_records",
                "RecipesData(recipes: [RecipeDefinition(id: smelt_iron_ingot, process_kind: "
                "Smelting, cycle_time_secs: 3, power_usage: 1.5, inputs: [RecipeIO(item_id: "
                "\"x\", amount: 1)], outputs: [])])",
                ""},
        Snippet{"max_amount", recipe_with("id: smelt_iron_ingot,", "4294967295"), ""},
        Snippet{"extra_field_skipped", recipe_with("id: smelt_iron_ingot,", "1", "collider: Sphere(radius: 2.5), "),
                ""},
        Snippet{"amount_too_large", recipe_with("id: smelt_iron_ingot,", "4294967296"),
                "Could not parse RON: 1:137: invalid value: integer `4294967296`, expected u32"},
        Snippet{"amount_negative", recipe_with("id: smelt_iron_ingot,", "-1"),
                "Could not parse RON: 1:137: invalid value: integer `-1`, expected u32"},
        Snippet{"unknown_id", recipe_with("id: smelt_gold_ingot,"),
                "Could not parse RON: 1:17: Unexpected variant named `smelt_gold_ingot` in enum `GivenRecipe`, "
                "expected " +
                    kAllIds},
        Snippet{"id_as_text", recipe_with("id: \"smelt_iron_ingot\","),
                "Could not parse RON: 1:17: Expected identifier"},
        Snippet{"missing_id", recipe_with(""),
                "Could not parse RON: 1:12: Unexpected missing field named `id` in `RecipeDefinition`"},
        Snippet{"duplicate_id", recipe_with("id: smelt_iron_ingot, id: smelt_iron_ingot,"),
                "Could not parse RON: 1:35: Unexpected duplicate field named `id` in `RecipeDefinition`"},
        Snippet{"lower_case_kind",
                "(recipes: [(id: smelt_iron_ingot, process_kind: smelting, cycle_time_secs: 3.0, power_usage: 1.0, "
                "inputs: [], outputs: [])])",
                "Could not parse RON: 1:49: Unexpected variant named `smelting` in enum `ProcessKind`, expected one "
                "of `Smelting`, `Fabrication`, `Refining`, `Assembling`, `Extraction`, `Handcrafted`"},
        Snippet{"missing_inputs",
                "(recipes: [(id: smelt_iron_ingot, process_kind: Smelting, cycle_time_secs: 3.0, power_usage: 1.0, "
                "outputs: [])])",
                "Could not parse RON: 1:12: Unexpected missing field named `inputs` in `RecipeDefinition`"},
        Snippet{"wrong_record_name",
                "(recipes: [(id: smelt_iron_ingot, process_kind: Smelting, cycle_time_secs: 3.0, power_usage: 1.0, "
                "inputs: [ItemStack(item_id: \"iron_ore\", amount: 1)], outputs: [])])",
                "Could not parse RON: 1:108: Expected struct `RecipeIO` but found `ItemStack`"},
        Snippet{"positional_record",
                "(recipes: [(id: smelt_iron_ingot, process_kind: Smelting, cycle_time_secs: 3.0, power_usage: 1.0, "
                "inputs: [(\"iron_ore\", 1)], outputs: [])])",
                "Could not parse RON: 1:108: invalid type: sequence, expected struct RecipeIO"},
        Snippet{"trailing_text", "(recipes: []) x", "Could not parse RON: 1:15: Non-whitespace trailing characters"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RecipeFiles, RefiningAndSeveralKindsRead) {
  // Refining appears twice and must be kept twice, in order: the reader neither sorts nor removes
  // duplicates, so whoever uses the list has to cope with repeats.
  auto caps = tw::serial::ron::from_str<MachinesCapabilitiesData>(
      "(machines: [(building_id: \"integrator\", supported_kinds: [Refining, Assembling, Refining], "
      "input_slots: 2, output_slots: 1, accepts_fluids: true)])");
  // Prints the reader's message on failure and stops before the result is dereferenced.
  ASSERT_TRUE(caps) << caps.error().message;
  EXPECT_EQ(caps->machines[0].supported_kinds,
            (std::vector<ProcessKind>{ProcessKind::Refining, ProcessKind::Assembling, ProcessKind::Refining}));
  // The building id is plain text while reading; the registry resolves it.
  auto odd = tw::serial::ron::from_str<MachinesCapabilitiesData>(
      "(machines: [(building_id: \"fabricatorx\", supported_kinds: [], input_slots: 0, output_slots: 0, "
      "accepts_fluids: false)])");
  EXPECT_TRUE(odd);
  // Slot counts are unsigned, so a minus sign is refused at the number itself, column 72, and does
  // not wrap to a huge count.
  EXPECT_EQ(ron_error<MachinesCapabilitiesData>(
                "(machines: [(building_id: \"furnace\", supported_kinds: [], input_slots: -1, output_slots: 0, "
                "accepts_fluids: false)])"),
            "Could not parse RON: 1:72: invalid value: integer `-1`, expected u32");
}

}  // namespace
}  // namespace tarn
