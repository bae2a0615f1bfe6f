// The trigger-group records: the 25 shipped groups, tag-and-content conditions and actions, watch keys,
// fire modes and the key vocabularies.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/emotional_core/trigger_definitions.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

using test::load_shipped;
using test::ron_error;
using M = MemoryValue;
using G = GivenRecipe;
using B = BuildingType;

// One expected group as the two shipped tests below see it. The file stem and the id are separate
// fields because they differ in places: the file unlock_base_plate holds the id tier1.base_plate,
// and the stem first_builing_no_power, spelled as it is on disk, holds
// tier1.first_building_no_power.
struct Row {
  const char* file;
  const char* id;
  MemoryWatchGroup watch;
  // Pairs of counter and threshold. The comparison is not stored, because the metadata test puts
  // GreaterOrEqual into every pair; a group with another comparison would need a further field
  // here.
  std::vector<std::pair<MemoryValue, std::uint64_t>> conditions;
  // Both action lists are compared in full and in order, so an empty list is a claim too: the file
  // must grant nothing at that point.
  std::vector<TriggerAction> before;
  std::vector<TriggerAction> after;
};

// The inner braces build the grant record and the outer ones the TriggerAction around it, which
// keeps the table rows down to plain lists of enumerators.
TriggerAction recipes(std::vector<G> r) { return {GrantRecipesAction{std::move(r)}}; }
TriggerAction buildings(std::vector<B> b) { return {GrantBuildingsAction{std::move(b)}}; }

// The table is built on the first call and then shared by reference. A new shipped group needs a
// row here and a higher count in the folder test.
const std::vector<Row>& shipped_rows() {
  using W = MemoryWatchGroup;
  // Rows stand in order of file stem for easy lookup, but the tests do not depend on it. Inside a
  // row the order does count, since conditions, recipes and buildings are compared as vectors.
  static const std::vector<Row> rows = {
      {"discover_bascrete",
       "tier1.discover_bascrete",
       W::Items,
       {{M::ItemsBasaltOre, 1}},
       {recipes({G::HandcraftBascrete, G::SmeltBascrete})},
       {}},
      {"discover_copper_ingot",
       "tier1.discover_copper_ingot",
       W::Items,
       {{M::ItemsCopperOre, 1}},
       {recipes({G::HandcraftCopperIngot, G::SmeltCopperIngot})},
       {}},
      {"discover_iron_ingot",
       "tier1.discover_iron_ingot",
       W::Items,
       {{M::ItemsIronOre, 1}},
       {recipes({G::HandcraftIronIngot, G::SmeltIronIngot})},
       {}},
      {"discover_zinc_ingot",
       "tier1.discover_zinc_ingot",
       W::Items,
       {{M::ItemsZincOre, 1}},
       {recipes({G::HandcraftZincIngot, G::SmeltZincIngot})},
       {}},
      {"fabricator_built", "tier1.fabricator_built", W::Buildings, {{M::BuildingsFabricator, 1}}, {}, {}},
      {"finish_demo", "tier1.finish_demo", W::Buildings, {{M::BuildingsGenerator, 1}}, {}, {}},
      {"first_builing_no_power",
       "tier1.first_building_no_power",
       W::Buildings,
       {{M::BuildingsPlacedOutsidePower, 1}},
       {buildings({B::PowerPole})},
       {}},
      {"first_lifter", "tier1.first_lifter_level_1", W::Buildings, {{M::BuildingsLifterLevel1, 1}}, {}, {}},
      {"make_bascrete", "tier1.make_bascrete", W::Items, {{M::ItemsBascrete, 1}}, {}, {}},
      {"make_galvanized_iron", "tier1.make_galvanized_iron", W::Items, {{M::ItemsGalvanizedIron, 1}}, {}, {}},
      {"make_low_power_wire", "tier1.make_low_power_wire", W::Items, {{M::ItemsLowPowerWire, 1}}, {}, {}},
      {"make_second_mekframe",
       "tier1.make_second_mekframe",
       W::Mekframes,
       {{M::MekframesTier0, 2}},
       {},
       {buildings({B::Generator})}},
      {"make_zinc_ingot", "tier1.make_zinc_ingot", W::Items, {{M::ItemsZincIngot, 1}}, {}, {}},
      {"open_fabricator_window",
       "tier1.open_fabricator_window",
       W::BuildingMenus,
       {{M::BuildingMenusFabricator, 1}},
       {},
       {}},
      {"open_furnace_window", "tier1.open_furnace_window", W::BuildingMenus, {{M::BuildingMenusFurnace, 1}}, {}, {}},
      {"open_mining_machine_window",
       "tier1.open_mining_machine_window",
       W::BuildingMenus,
       {{M::BuildingMenusMiningMachine, 1}},
       {},
       {}},
      {"remind_to_move_to_mekframe", "tier1.remind_to_move_to_mekframe", W::Items, {{M::ItemsIronIngot, 2}}, {}, {}},
      {"unlock_base_plate", "tier1.base_plate", W::Items, {{M::ItemsBascrete, 3}}, {buildings({B::BasePlate})}, {}},
      {"unlock_fabricator",
       "tier1.unlock_fabricator",
       W::Buildings,
       {{M::BuildingsFurnace, 1}},
       {buildings({B::Fabricator})},
       {}},
      {"unlock_furnace",
       "tier1.unlock_furnace",
       W::Buildings,
       {{M::BuildingsMiningMachine, 1}},
       {buildings({B::Furnace})},
       {}},
      {"unlock_galvanized_iron",
       "tier1.unlock_galvanized_iron",
       W::Items,
       {{M::ItemsStructuralIron, 1}, {M::ItemsZincIngot, 1}},
       {recipes({G::HandcraftGalvanizedIron})},
       {}},
      {"unlock_low_power_wire",
       "tier1.unlock_low_power_wire",
       W::Items,
       {{M::ItemsCopperIngot, 1}},
       {recipes({G::HandcraftLowPowerWire, G::FabricateLowPowerWire})},
       {}},
      {"unlock_screws",
       "tier1.unlock_screws",
       W::Items,
       {{M::ItemsStructuralIron, 1}},
       {recipes({G::HandcraftScrews, G::FabricateScrews})},
       {}},
      {"unlock_sensor_tower",
       "tier1.sensor_post",
       W::Buildings,
       {{M::BuildingsBeltStraightLevel0, 20}},
       {buildings({B::SensorPost})},
       {}},
      {"unlock_structural_iron",
       "tier1.unlock_structural_iron",
       W::Items,
       {{M::ItemsIronIngot, 1}},
       {recipes({G::HandcraftStructuralIron, G::FabricateStructuralIron})},
       {}},
  };
  return rows;
}

// Turns a stem into the path given to load_shipped: fabricator_built becomes the tier 1 folder, a
// slash and fabricator_built.d_group.ron. The folder scan below resolves the folder through
// asset_file_path itself, so this path is left unresolved.
std::string group_path(const char* name) { return std::string(kTier1TriggerFolder) + "/" + name + ".d_group.ron"; }

// Compares both ways: a file without a row fails, and so does a row without a file.
TEST(ShippedTriggerGroups, TheFolderHoldsExactlyTheTwentyFiveGroups) {
  std::set<std::string> on_disk;
  // The iterator yields entries in no fixed order, hence the sets. It takes every entry of the
  // folder, so a stray backup file also fails the test; a missing folder throws.
  for (const auto& e : std::filesystem::directory_iterator(test::asset_file_path(kTier1TriggerFolder)))
    on_disk.insert(e.path().filename().string());
  std::set<std::string> expected;
  for (const Row& r : shipped_rows()) expected.insert(std::string(r.file) + ".d_group.ron");
  EXPECT_EQ(on_disk, expected);
  // Needed beside the set comparison: if a file and its row were removed together, both sets would
  // shrink to 24 and still be equal.
  EXPECT_EQ(expected.size(), 25u);
}

// Loads each group and checks it against its row. What all groups share (the set, the fire mode,
// one watch key, two dialogue variants) is written here and not repeated in the table.
TEST(ShippedTriggerGroups, MetadataIsAsShipped) {
  for (const Row& r : shipped_rows()) {
    // Adds the file stem to any failure in this pass of the loop; without it a mismatch would not
    // say which of the groups it came from.
    SCOPED_TRACE(r.file);
    const auto g = load_shipped<DialogueTriggerAsset>(group_path(r.file));
    const TriggerMetadata& m = g.metadata;
    EXPECT_EQ(m.id, r.id);
    EXPECT_EQ(m.set, TriggerSet::Tier1);
    EXPECT_TRUE(std::holds_alternative<FireOnce>(m.fire_mode.value));
    // The inner braces make one watch key and the outer ones a list of one, so a second watch key
    // in a file fails here.
    EXPECT_EQ(m.watch_keys, (std::vector<TriggerWatchKey>{{r.watch}}));
    std::vector<TriggerCondition> conds;
    // Rebuilds the conditions in the order of the row. For unlock_galvanized_iron this gives two
    // entries, at least 1 structural iron and then at least 1 zinc ingot, and the file must list
    // them in that order.
    for (auto [v, t] : r.conditions)
      conds.push_back({MemoryAmountCondition{v, ThresholdComparison::GreaterOrEqual, t}});
    EXPECT_EQ(m.conditions, conds);
    EXPECT_EQ(m.before_dialogue, r.before);
    EXPECT_EQ(m.after_dialogue, r.after);
    EXPECT_EQ(g.dialogue.variants.size(), 2u);
  }
}

// One case for the parameterised test. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct Snippet {
  const char* name;
  std::string text;
  std::string error;  // "<read>": must read
};
// GoogleTest finds this overload through the namespace of Snippet and uses it to print the
// parameter. Without it a failure would show the bytes of the record instead of a name.
void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

// A metadata record with one condition list and one action list put in.
std::string metadata(const std::string& conditions, const std::string& before = "",
                     const std::string& fire_mode = "Once", const std::string& watch = "MemoryGroup(Items)") {
  // The record is a single line, so every error position is 1:column, and any change to the fixed
  // text moves the expected columns. With the defaults, 75 characters stand before the first
  // condition, which therefore starts at column 76; the watch keys start at 42, and with no
  // conditions the fire mode starts at 90.
  return "(id: \"tier1.x\", set: Tier1, watch_keys: [" + watch + "], conditions: [" + conditions +
         "], fire_mode: " + fire_mode + ", before_dialogue: [" + before + "], after_dialogue: [])";
}

// Each snippet runs as a test of its own, so one failing case does not hide the rest.
class MetadataSnippets : public ::testing::TestWithParam<Snippet> {};
// ron_error gives either the marker for a successful read or the whole message. The comparison is
// exact, so position, type name and the list of expected variants are all pinned, and adding an
// enumerator to a listed enum changes the expected text.
TEST_P(MetadataSnippets, ReadOrFail) { EXPECT_EQ(ron_error<TriggerMetadata>(GetParam().text), GetParam().error); }

// The plain form with the tag ahead of the content. The content_first case below holds the same
// values with the two swapped.
const std::string kCondition =
    "(t: MemoryAmount, c: (value: ItemsZincIngot, comparison: GreaterOrEqual, threshold: 1))";

// The first five cases must read, among them the largest u64 as a threshold; the others must fail.
// A bad variant is reported at the identifier itself: in action_tag_misspelt the action starts at
// column 114 and its tag at 118. A missing field is reported at the opening parenthesis of its
// record: a condition without a tag at 76, a mood content without its axis at 94. The lambda at
// the end names each test after its snippet.
INSTANTIATE_TEST_SUITE_P(
    Triggers, MetadataSnippets,
    ::testing::Values(
        Snippet{"shipped_form", metadata(kCondition), "<read>"},
        Snippet{"content_first",
                metadata("(c: (value: ItemsZincIngot, comparison: GreaterOrEqual, threshold: 1), t: MemoryAmount)"),
                "<read>"},
        Snippet{"empty_lists", metadata("", "", "Repeatable", ""), "<read>"},
        Snippet{"max_threshold",
                metadata("(t: MemoryAmount, c: (value: MekframesTier0, comparison: Equal, threshold: "
                         "18446744073709551615))"),
                "<read>"},
        Snippet{"mood_condition",
                metadata("(t: MoodValue, c: (axis: confidence, comparison: greater_or_equal, threshold: 0.5))",
                         "(t: AdjustMood, c: (axis: nature, amount: -1))", "Cooldown(seconds: 2.5)",
                         "MoodAxis(security), Unconditional, MemoryGroup(Any)"),
                "<read>"},
        Snippet{"action_tag_misspelt", metadata("", "(t: GrantRecipe, c: (recipes: []))"),
                "Could not parse RON: 1:118: Unexpected variant named `GrantRecipe` in enum `TriggerAction`, "
                "expected one of `AdjustMood`, `GrantRecipes`, `GrantBuildings`"},
        Snippet{"mood_with_value_field", metadata("(t: MoodValue, c: (value: 1.0, comparison: equal, threshold: 1.0))"),
                "Could not parse RON: 1:94: Unexpected missing field named `axis` in `MoodValue`"},
        Snippet{"threshold_negative",
                metadata("(t: MemoryAmount, c: (value: ItemsBascrete, comparison: Equal, threshold: -1))"),
                "Could not parse RON: 1:150: invalid value: integer `-1`, expected u64"},
        Snippet{"threshold_fraction",
                metadata("(t: MemoryAmount, c: (value: ItemsBascrete, comparison: Equal, threshold: 1.5))"),
                "Could not parse RON: 1:150: invalid type: floating point `1.5`, expected u64"},
        Snippet{"cooldown_bare", metadata("", "", "Cooldown"),
                "Could not parse RON: 1:90: invalid type: unit variant, expected struct variant"},
        Snippet{"cooldown_without_seconds", metadata("", "", "Cooldown(after: 1.0)"),
                "Could not parse RON: 1:90: Unexpected missing field named `seconds` in `Cooldown`"},
        Snippet{"condition_empty_record", metadata("()"),
                "Could not parse RON: 1:76: Unexpected missing field named `t` in `TriggerCondition`"},
        Snippet{"watch_without_parentheses", metadata("", "", "Once", "MemoryGroup"),
                "Could not parse RON: 1:42: invalid type: unit variant, expected newtype variant"},
        Snippet{"memory_comparison_in_mood",
                metadata("(t: MoodValue, c: (axis: nature, comparison: GreaterOrEqual, threshold: 1.0))"),
                "Could not parse RON: 1:121: Unexpected variant named `GreaterOrEqual` in enum `ScalarComparison`, "
                "expected one of `greater_than`, `greater_or_equal`, `equal`, `less_than`, `less_or_equal`"},
        Snippet{"mood_comparison_in_memory",
                metadata("(t: MemoryAmount, c: (value: ItemsBascrete, comparison: greater_or_equal, threshold: 1))"),
                "Could not parse RON: 1:132: Unexpected variant named `greater_or_equal` in enum "
                "`ThresholdComparison`, expected one of `GreaterThan`, `GreaterOrEqual`, `Equal`, `LessThan`, "
                "`LessOrEqual`"},
        Snippet{"capitalised_axis", metadata("", "(t: AdjustMood, c: (axis: Confidence, amount: 1.0))"),
                "Could not parse RON: 1:140: Unexpected variant named `Confidence` in enum `MoodAxis`, expected "
                "one of `security`, `confidence`, `organized`, `nature`, `efficient`"},
        Snippet{"prefix_as_value",
                metadata("(t: MemoryAmount, c: (value: Buildings, comparison: Equal, threshold: 1))"),
                "Could not parse RON: 1:105: Unexpected variant named `Buildings` in enum `MemoryValue`, expected "
                "one of `BuildingsFabricator`, `BuildingsFurnace`, `BuildingsTier1Core`, `BuildingsMiningMachine`, "
                "`BuildingsLifterLevel1`, `BuildingsLowererLevel1`, `BuildingsLifterLevel2`, "
                "`BuildingsBeltStraightLevel0`, `BuildingsBeltStraightLevel1`, `BuildingsBeltCurveLevel0`, "
                "`BuildingsBeltCurveLevel0Mirror`, `BuildingsBeltCurveLevel1`, `BuildingsMerger`, "
                "`BuildingsSplitter`, `BuildingsPipeStraight`, `BuildingsPipeCurve`, `BuildingsGasExtractor`, "
                "`BuildingsGenerator`, `BuildingsSensorPost`, `BuildingsPlacedOutsidePower`, "
                "`BuildingMenusFabricator`, `BuildingMenusFurnace`, `BuildingMenusTier1Core`, "
                "`BuildingMenusMiningMachine`, `BuildingMenusGasExtractor`, `BuildingMenusSensorPost`, "
                "`ItemsIronOre`, `ItemsCopperOre`, `ItemsZincOre`, `ItemsBasaltOre`, `ItemsIronIngot`, "
                "`ItemsCopperIngot`, `ItemsZincIngot`, `ItemsStructuralIron`, `ItemsGalvanizedIron`, "
                "`ItemsBascrete`, `ItemsScrews`, `ItemsLowPowerWire`, `CameraSwitchesToGlobal`, "
                "`CameraSwitchesFromGlobalToMekframe`, `CameraSwitchesBetweenMekframe`, `MekframesTier0`"},
        Snippet{"unknown_building_grant", metadata("", "(t: GrantBuildings, c: (buildings: [power_poles]))"),
                "Could not parse RON: 1:150: Unexpected variant named `power_poles` in enum `BuildingType`, "
                "expected one of `fabricator`, `furnace`, `integrator`, `tier1_core`, `mining_machine`, "
                "`gas_extractor`, `generator`, `sensor_post`, `power_pole`, `base_plate`, "
                "`belt_straight_level_0`, `belt_straight_level_1`, `belt_curve_level_0`, "
                "`belt_curve_level_0_mirror`, `belt_curve_level_1`, `belt_curve_level_1_mirror`, `lifter_level_1`, "
                "`lowerer_level_1`, `lifter_level_2`, `merger`, `splitter`, `pipe_straight`, `pipe_curve`"},
        Snippet{"without_after_dialogue",
                "(id: \"x\", set: Tier1, watch_keys: [], conditions: [], fire_mode: Once, before_dialogue: [])",
                "Could not parse RON: 1:1: Unexpected missing field named `after_dialogue` in `TriggerMetadata`"},
        Snippet{"tag_twice",
                metadata("(t: MemoryAmount, t: MemoryAmount, c: (value: ItemsBascrete, comparison: "
                         "Equal, threshold: 1))"),
                "Could not parse RON: 1:94: Unexpected duplicate field named `t` in `TriggerCondition`"},
        Snippet{"content_missing", metadata("(t: MemoryAmount, x: 5)"),
                "Could not parse RON: 1:76: Unexpected missing field named `c` in `TriggerCondition`"},
        Snippet{"content_positional", metadata("(t: MemoryAmount, c: (ItemsBascrete, Equal, 1))"),
                "Could not parse RON: 1:97: invalid type: sequence, expected struct variant "
                "TriggerCondition::MemoryAmount"}),
    [](const auto& p) { return std::string(p.param.name); });

// Covers the case where the content arrives before the tag that says how to read it.
TEST(TriggerDefinitions, ContentFirstReadsTheSameAsTagFirst) {
  auto a = tw::serial::ron::from_str<TriggerAction>("(t: GrantBuildings, c: (buildings: [generator]))");
  // The content comes before its tag here, and the unknown fields x and y around it must be
  // skipped without disturbing either.
  auto b =
      tw::serial::ron::from_str<TriggerAction>("(x: [1, 2], c: (buildings: [generator]), y: 3, t: GrantBuildings)");
  // Stops the test before the results are dereferenced. If a was read, the failure must be in b,
  // so the message is taken from there.
  ASSERT_TRUE(a && b) << (a ? b.error().message : a.error().message);
  EXPECT_EQ(*a, *b);
  // Equality of a and b alone would also pass if both were read wrongly in the same way, so the
  // value is pinned as well.
  EXPECT_EQ(*a, (TriggerAction{GrantBuildingsAction{{B::Generator}}}));
}

// Pins the first, the last and one middle index, so that inserting or moving an enumerator shows
// up here.
TEST(MemoryKeys, IndicesFollowTheDeclaredOrder) {
  // The last of 42 values, hence index 41.
  EXPECT_EQ(static_cast<int>(*tw::serial::ron::from_str<MemoryValue>("MekframesTier0")), 41);
  EXPECT_EQ(static_cast<int>(*tw::serial::ron::from_str<MemoryValue>("BuildingsFabricator")), 0);
  // 20 building counters and 6 menu counters come first, at 0 to 25, so the first item counter is
  // 26.
  EXPECT_EQ(static_cast<int>(*tw::serial::ron::from_str<MemoryValue>("ItemsIronOre")), 26);
  // Ties the number of names known to the reader to the constant used in code; adding a value on
  // one side only fails here.
  EXPECT_EQ(tw::serial::desc_v<MemoryValue>.variant_count, kMemoryValueCount);
  // Any names a group to watch but is not a counter, so it reads as MemoryWatchGroup and must be
  // refused as MemoryValue on the next line.
  EXPECT_EQ(*tw::serial::ron::from_str<MemoryWatchGroup>("Any"), MemoryWatchGroup::Any);
  EXPECT_FALSE(tw::serial::ron::from_str<MemoryValue>("Any"));
  // Variants are bare identifiers in RON. A quoted name is refused at its first character, even
  // when the text inside is a valid axis.
  EXPECT_EQ(ron_error<MoodAxis>("\"confidence\""), "Could not parse RON: 1:1: Expected identifier");
}

TEST(DialogueLibraryRecord, EveryTutorialKeyIsRequiredAndExtrasAreSkipped) {
  const std::string empty = "(dialogue_scenes: [])";
  const std::string keys[] = {
      "start", "first_look_around", "first_mekframe", "first_camera_swap", "first_resources_gathered", "first_ore"};
  // Leaves out one key per pass, so each of the six is shown to be required and not just the first
  // one missing.
  for (const std::string& left_out : keys) {
    // The inner parenthesis is the twelfth character, which is where the missing field is reported
    // whichever key is left out.
    std::string text = "(tutorial: (";
    for (const std::string& k : keys)
      if (k != left_out) text += k + ": " + empty + ", ";
    text += "))";
    EXPECT_EQ(ron_error<DialogueLibrary>(text),
              "Could not parse RON: 1:12: Unexpected missing field named `" + left_out + "` in `Tutorial`");
  }
  // The type names in front of the parentheses are optional; the loop above omits them and this
  // text writes them.
  std::string all = "DialogueLibrary(tutorial: Tutorial(";
  for (const std::string& k : keys) all += k + ": " + empty + ", ";
  // A bare 1 is no dialogue moment, so this reads only because the unknown key is skipped without
  // its content being read as a scene.
  all += "seventh: (dialogue_scenes: [1]),))";
  EXPECT_EQ(ron_error<DialogueLibrary>(all), "<read>");
}

}  // namespace
}  // namespace tarn
