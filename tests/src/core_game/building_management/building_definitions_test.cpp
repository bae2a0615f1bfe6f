// The building definition files: reading rules, the shipped content, collection by kind and the cost check.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/building_management/definitions.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "src/core_game/definition_files.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

using test::load_shipped;
using test::ron_error;
using B = BuildingType;

// Reads the four shipped files once for the whole suite. The parsed data is shared between the
// tests, so a test that needs altered content changes a copy and passes a pointer to that copy
// instead.
class ShippedBuildings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (std::size_t i = 0; i < 4; ++i) files_[i] = load_shipped<BuildingsData>(kBuildingFilePaths[i]);
  }
  // The array comes back by value, so a test can swap one entry for nullptr or for its own data
  // without touching the others. The position matters: 0 is the production file, 2 the special one
  // and 3 the logistics one.
  static std::array<const BuildingsData*, 4> files() { return {&files_[0], &files_[1], &files_[2], &files_[3]}; }
  // Throws for a kind without a definition, so the test fails with an exception and no null
  // pointer is followed. The reference points into `idx` and is valid only as long as that index
  // lives.
  static const BuildingDefinition& def(const BuildingDefinitionIndex& idx, B b) {
    const BuildingDefinition* d = idx.definition(b);
    if (!d) throw std::runtime_error("no definition");
    return *d;
  }
  static inline std::array<BuildingsData, 4> files_;
};

TEST_F(ShippedBuildings, FilesHoldTheTwentyThreeKindsByCategoryInFileOrder) {
  const BuildingDefinitionIndex idx = collect_building_definitions(files());
  EXPECT_EQ(idx.definitions.size(), 23u);
  // Goes through the enum's ordinals and not through the collected map, so a kind left out of the
  // files is reported by its id. Together with the count of 23 this shows that the files and the
  // enum cover each other.
  for (std::size_t i = 0; i < kBuildingTypeCount; ++i) {
    const B b = *building_type_from_ordinal(i);
    ASSERT_NE(idx.definition(b), nullptr) << building_type_id(b);
    EXPECT_EQ(idx.definition(b)->id, building_type_id(b));
    EXPECT_FLOAT_EQ(idx.definition(b)->placement.max_range, 10.0f);
    EXPECT_FLOAT_EQ(idx.definition(b)->placement.rotation_snap, 90.0f);
  }
  // The lists per category are vectors and compared in order, so moving a definition within its
  // file changes the result. The mirror kinds further down are a set, where order plays no part.
  EXPECT_EQ(*idx.kinds_of(BuildingCategory::Production), (std::vector<B>{B::Fabricator, B::Furnace, B::Integrator}));
  EXPECT_EQ(*idx.kinds_of(BuildingCategory::Extraction), (std::vector<B>{B::MiningMachine, B::GasExtractor}));
  EXPECT_EQ(*idx.kinds_of(BuildingCategory::Special),
            (std::vector<B>{B::Tier1Core, B::SensorPost, B::Generator, B::PowerPole, B::BasePlate}));
  EXPECT_EQ(*idx.kinds_of(BuildingCategory::Logistics),
            (std::vector<B>{B::BeltStraightLevel0, B::BeltStraightLevel1, B::BeltCurveLevel0, B::BeltCurveLevel0Mirror,
                            B::BeltCurveLevel1, B::BeltCurveLevel1Mirror, B::LifterLevel1, B::LowererLevel1,
                            B::LifterLevel2, B::PipeStraight, B::PipeCurve, B::Merger, B::Splitter}));
  // The set holds the kinds that another definition names as its mirror, not the kinds that do the
  // naming: LifterLevel1 names LowererLevel1, and only the latter is in it.
  EXPECT_EQ(idx.mirror_kinds, (std::set<B>{B::BeltCurveLevel0Mirror, B::BeltCurveLevel1Mirror, B::LowererLevel1}));
  EXPECT_EQ(def(idx, B::BeltCurveLevel0).mirror, B::BeltCurveLevel0Mirror);
  EXPECT_EQ(def(idx, B::LifterLevel1).mirror, B::LowererLevel1);
}

TEST_F(ShippedBuildings, ClipsSoundsCyclesAndFlags) {
  const BuildingDefinitionIndex idx = collect_building_definitions(files());
  std::map<B, std::string> clips;
  std::set<B> with_sounds, cycles, logistics_pieces;
  // One pass notes which kinds fill in each optional field. Comparing whole sets afterwards
  // catches a kind that gained a field as well as one that lost it.
  for (const auto& [b, d] : idx.definitions) {
    if (d.model.animation_path) clips[b] = *d.model.animation_path;
    if (d.audio.startup_sound || d.audio.running_sound) with_sounds.insert(b);
    if (d.behavior.cycle_time) cycles.insert(b);
    if (d.pure_logistics) logistics_pieces.insert(b);
    // Seven is the length of "#Scene0". For a shorter path the unsigned subtraction wraps round
    // and substr throws std::out_of_range, which also fails the test.
    EXPECT_EQ(d.model.scene_path.substr(d.model.scene_path.size() - 7), "#Scene0") << d.id;
  }
  // The count comes before the lookups because operator[] on the map adds an empty entry for a
  // missing kind and would change the size. The two kinds looked up by path and the four in the
  // loop make up the six.
  EXPECT_EQ(clips.size(), 6u);
  EXPECT_EQ(clips[B::Fabricator], "core/buildings/fabricator/Fabricator_01.glb#Animation0");
  EXPECT_EQ(clips[B::Tier1Core], "core/buildings/lost_ai_core/LostAICore_01_Rig.glb#Animation1");
  for (B b : {B::Furnace, B::Integrator, B::MiningMachine, B::GasExtractor}) EXPECT_EQ(clips.count(b), 1u);
  EXPECT_EQ(with_sounds, (std::set<B>{B::Fabricator, B::Furnace, B::MiningMachine, B::GasExtractor, B::Tier1Core}));
  const BuildingAudio& core = def(idx, B::Tier1Core).audio;
  // Both optionals must be filled before they are dereferenced below, hence an ASSERT, which
  // leaves the test at once.
  ASSERT_TRUE(core.startup_sound && core.running_sound);
  EXPECT_EQ(*core.startup_sound, *core.running_sound);
  EXPECT_EQ(core.startup_sound->path, "core/audio/machines/SD_TW_CoreCrafting_11251.ogg");
  EXPECT_EQ(core.startup_sound->duration_ms, 11251u);
  EXPECT_EQ(def(idx, B::Furnace).audio.running_sound->duration_ms, 36886u);

  EXPECT_EQ(cycles, (std::set<B>{B::MiningMachine, B::GasExtractor, B::Tier1Core}));
  EXPECT_FLOAT_EQ(*def(idx, B::MiningMachine).behavior.cycle_time, 0.5f);
  EXPECT_TRUE(def(idx, B::MiningMachine).behavior.auto_start);
  EXPECT_FLOAT_EQ(*def(idx, B::GasExtractor).behavior.cycle_time, 2.0f);
  EXPECT_TRUE(def(idx, B::GasExtractor).behavior.auto_start);
  EXPECT_FLOAT_EQ(*def(idx, B::Tier1Core).behavior.cycle_time, 5.0f);
  EXPECT_FALSE(def(idx, B::Tier1Core).behavior.auto_start);

  // This flag is narrower than the Logistics category: LifterLevel1, LowererLevel1, Merger and
  // Splitter belong to that category but are not in this set. Of the lifters only LifterLevel2
  // carries the flag.
  EXPECT_EQ(logistics_pieces, (std::set<B>{B::BeltStraightLevel0, B::BeltStraightLevel1, B::BeltCurveLevel0,
                                           B::BeltCurveLevel0Mirror, B::BeltCurveLevel1, B::BeltCurveLevel1Mirror,
                                           B::LifterLevel2, B::PipeStraight, B::PipeCurve}));
  EXPECT_EQ(def(idx, B::Splitter).behavior.power_usage, 0.0f);
  EXPECT_EQ(def(idx, B::Furnace).dimensions, (BuildingDimensions{3, 6, 4}));
  EXPECT_FLOAT_EQ(def(idx, B::SensorPost).global_camera_allowance, 100.0f);
  EXPECT_EQ(def(idx, B::Splitter).display.icon_path, "core/buildings/spliter/SplitBox_01_icon.ktx2");
  EXPECT_EQ(def(idx, B::Generator).cost, (std::vector<BuildCost>{{ItemType::Bascrete, 32},
                                                                 {ItemType::GalvanizedIron, 1},
                                                                 {ItemType::StructuralIron, 16},
                                                                 {ItemType::LowPowerWire, 16},
                                                                 {ItemType::Screws, 32}}));
}

// Variant indices of BuildingComponentData, by short names.
enum C : std::size_t {
  // These numbers must follow the order of the alternatives in the variant, so inserting or moving
  // an alternative means renumbering here. Indices 7 and 12 have no name because none of the
  // component lists expected below contains them.
  Fab = 0,
  Prod = 1,
  InBuf = 2,
  MatFix = 3,
  Del = 4,
  Conn = 5,
  OutBuf = 6,
  Telem = 8,
  Straight = 9,
  Curved = 10,
  Gas = 11,
  Storage = 13,
  Split = 14,
  Merge = 15,
  Lift = 16,
  Lower = 17,
  Offset = 18,
  Producer = 19,
  Consumer = 20,
  Node = 21
};

// Compares the kinds of component in each list and also their order. BeltStraightLevel1 has its
// offset last while BeltCurveLevel1 has it second, and exchanging entries in a file fails the test
// even if the set of components stays the same.
TEST_F(ShippedBuildings, ComponentListsAreAsShippedEntryByEntry) {
  const BuildingDefinitionIndex idx = collect_building_definitions(files());
  const std::map<B, std::vector<std::size_t>> expected = {
      {B::Fabricator, {Fab, Prod, Telem, Conn, InBuf, OutBuf, Del, Consumer}},
      {B::Furnace, {Prod, Telem, Conn, InBuf, OutBuf, Del, Consumer}},
      {B::Integrator, {Prod, Telem, Conn, InBuf, OutBuf, Del, Consumer}},
      {B::MiningMachine, {Conn, Prod, Telem, OutBuf, Del, Consumer}},
      {B::GasExtractor, {Gas, Conn, OutBuf, Del, Consumer}},
      {B::Tier1Core, {MatFix, Prod, Telem, Conn, Storage, Producer, Node}},
      {B::SensorPost, {Del, Node}},
      {B::Generator, {Del, Producer}},
      {B::PowerPole, {Del, Node}},
      {B::BasePlate, {Del}},
      {B::BeltStraightLevel0, {Straight, Conn, Del}},
      {B::BeltStraightLevel1, {Straight, Conn, Del, Offset}},
      {B::BeltCurveLevel0, {Curved, Conn, Del}},
      {B::BeltCurveLevel0Mirror, {Curved, Conn, Del}},
      {B::BeltCurveLevel1, {Curved, Offset, Conn, Del}},
      {B::BeltCurveLevel1Mirror, {Curved, Offset, Conn, Del}},
      {B::LifterLevel1, {Conn, InBuf, OutBuf, Lift, Del}},
      {B::LowererLevel1, {Conn, InBuf, OutBuf, Lower, Del}},
      {B::LifterLevel2, {Conn, Del}},
      {B::PipeStraight, {Straight, Conn, Del}},
      {B::PipeCurve, {Curved, Conn, Del}},
      {B::Merger, {Conn, Del, Merge}},
      {B::Splitter, {Conn, Del, Split}},
  };
  for (const auto& [b, kinds] : expected) {
    const BuildingDefinition& d = def(idx, b);
    std::vector<std::size_t> got;
    for (const auto& c : d.components) {
      got.push_back(c.value.index());
      // Values that are the same wherever they occur.
      if (auto* t = c.get_if<ProductionTelemetry>()) {
        EXPECT_EQ(*t, ProductionTelemetry{}) << d.id;
      }
      // The power draw is written twice in a definition, in its behaviour and in this component.
      // The two must agree, and both flags start out false.
      if (auto* p = c.get_if<PowerConsumer>()) {
        EXPECT_EQ(*p, (PowerConsumer{d.behavior.power_usage, false, false}));
      }
      // Nodes are shipped without a grid id; only the optional is tested here, as the other
      // numbers differ from kind to kind and are checked for two of them below.
      if (auto* n = c.get_if<PowerGridNode>()) {
        EXPECT_FALSE(n->grid_id.has_value());
      }
      if (auto* i = c.get_if<BeltInputBuffer>()) {
        EXPECT_EQ(*i, BeltInputBuffer{});
      }
      if (auto* o = c.get_if<BeltOutputBuffer>()) {
        EXPECT_EQ(*o, BeltOutputBuffer{});
      }
      if (auto* o = c.get_if<PositionOffset>()) {
        EXPECT_EQ(*o, (PositionOffset{0, 1, 0}));
      }
    }
    // Compared after the inner loop so that a mismatch prints both complete lists, with the
    // building's id.
    EXPECT_EQ(got, kinds) << d.id;
  }

  // Only the type of `tag` is used; its value is ignored. The result is a copy of the first
  // component of that type, and a building without one throws, so a missing component cannot pass
  // for a default one.
  auto find = [&](B b, auto tag) {
    using T = decltype(tag);
    for (const auto& c : def(idx, b).components)
      if (auto* v = c.template get_if<T>()) return *v;
    throw std::runtime_error("component missing");
  };
  // The mining machine is shipped with its recipe already chosen, while the furnace starts with
  // none.
  EXPECT_EQ(find(B::MiningMachine, MachineProduction{}).selected_recipe_id, GivenRecipe::ExtractIronOre);
  EXPECT_EQ(find(B::Furnace, MachineProduction{}).selected_recipe_id, std::nullopt);
  EXPECT_EQ(find(B::Tier1Core, Tier1CoreStorage{}),
            (Tier1CoreStorage{
                16, {{ItemType::StructuralIron, 8}, {ItemType::LowPowerWire, 6}, {ItemType::GalvanizedIron, 1}}}));
  EXPECT_EQ(find(B::Tier1Core, PowerProducer{}), (PowerProducer{4000.0f, 4000.0f, true}));
  EXPECT_EQ(find(B::Tier1Core, PowerGridNode{}), (PowerGridNode{std::nullopt, 30.0f, 4.0f}));
  EXPECT_EQ(find(B::PowerPole, PowerGridNode{}), (PowerGridNode{std::nullopt, 15.0f, 6.0f}));
  const Merger merger = find(B::Merger, Merger{});
  EXPECT_EQ(merger.next_input_index.value, 0u);
  // The vector on the right holds 16 empty optionals, so this checks the number of slots and that
  // nothing lies in them. The queue must then be empty too, since a queue entry naming an empty
  // slot stops the collection.
  EXPECT_EQ(merger.buffer.inventory.slots, std::vector<std::optional<ItemStack>>(16));
  EXPECT_TRUE(merger.buffer.fifo.empty());
  EXPECT_EQ(find(B::Splitter, Splitter{}).buffer.inventory.slots.size(), 16u);
  // The cast narrows the comparison to the LifterState part. The temporary returned by find lives
  // until the end of the full expression, so the reference stays valid during the comparison.
  EXPECT_EQ(static_cast<const LifterState&>(find(B::LowererLevel1, LowererLevel1{})), LifterState{});
}

// In each pair the first list holds the inputs and the second the outputs, so the merger has two
// and one and the splitter one and two. The first member of a point is its cell within the
// building: LifterLevel2 takes items in at height 0 and gives them out at height 2.
TEST_F(ShippedBuildings, EveryBuildingsConnectionPointsAreAsShipped) {
  using D = BeltDirection;
  using P = BeltConnectionPoint;
  const BuildingDefinitionIndex idx = collect_building_definitions(files());
  // No entry: the definition has no BeltConnections record at all.
  const std::map<B, BeltConnections> expected = {
      {B::Fabricator, {{P{{1, 0, 0}, D::Back}}, {P{{1, 0, 0}, D::Front}}}},
      {B::Furnace, {{P{{1, 0, 0}, D::Back}}, {P{{1, 0, 3}, D::Front}}}},
      {B::Integrator, {{P{{0, 0, 0}, D::Front}, P{{2, 0, 0}, D::Front}}, {P{{1, 0, 3}, D::Back}}}},
      {B::MiningMachine, {{}, {P{{2, 0, 5}, D::Front}}}},
      {B::GasExtractor, {{}, {P{{1, 0, 2}, D::Front}}}},
      {B::Tier1Core, {{}, {}}},
      {B::BeltStraightLevel0, {{P{{0, 0, 0}, D::Left}}, {P{{0, 0, 0}, D::Right}}}},
      {B::BeltStraightLevel1, {{P{{0, 1, 0}, D::Left}}, {P{{0, 1, 0}, D::Right}}}},
      {B::BeltCurveLevel0, {{P{{0, 0, 0}, D::Left}}, {P{{0, 0, 0}, D::Back}}}},
      {B::BeltCurveLevel0Mirror, {{P{{0, 0, 0}, D::Back}}, {P{{0, 0, 0}, D::Left}}}},
      {B::BeltCurveLevel1, {{P{{0, 1, 0}, D::Left}}, {P{{0, 1, 0}, D::Back}}}},
      {B::BeltCurveLevel1Mirror, {{P{{0, 1, 0}, D::Back}}, {P{{0, 1, 0}, D::Left}}}},
      {B::LifterLevel1, {{P{{0, 0, 0}, D::Left}}, {P{{0, 1, 0}, D::Right}}}},
      {B::LowererLevel1, {{P{{0, 1, 0}, D::Left}}, {P{{0, 0, 0}, D::Right}}}},
      {B::LifterLevel2, {{P{{0, 0, 0}, D::Left}}, {P{{0, 2, 0}, D::Right}}}},
      {B::PipeStraight, {{P{{0, 0, 0}, D::Back}}, {P{{0, 0, 0}, D::Front}}}},
      {B::PipeCurve, {{P{{0, 0, 0}, D::Right}}, {P{{0, 0, 0}, D::Front}}}},
      {B::Merger, {{P{{0, 0, 0}, D::Back}, P{{1, 0, 0}, D::Back}}, {P{{1, 0, 0}, D::Front}}}},
      {B::Splitter, {{P{{1, 0, 0}, D::Front}}, {P{{0, 0, 0}, D::Back}, P{{1, 0, 0}, D::Back}}}},
  };
  ASSERT_EQ(idx.definitions.size(), kBuildingTypeCount);
  // Walks the definitions and not the table, so the four kinds without an entry (SensorPost,
  // Generator, PowerPole, BasePlate) are checked to have no record. Tier1Core is a different case:
  // it has a record whose two lists are empty.
  for (const auto& [kind, d] : idx.definitions) {
    std::optional<BeltConnections> got;
    for (const auto& c : d.components)
      if (const auto* bc = c.get_if<BeltConnections>()) got = *bc;
    const auto it = expected.find(kind);
    if (it == expected.end()) {
      EXPECT_FALSE(got) << d.id;
    } else {
      EXPECT_EQ(got, it->second) << d.id;
    }
  }
}

TEST_F(ShippedBuildings, CostCheckPassesWithTheShippedItems) {
  const BuildingDefinitionIndex idx = collect_building_definitions(files());
  ItemRegistry items;
  const auto raw = load_shipped<ItemsData>(kRawResourceItemsPath);
  const auto tier1 = load_shipped<ItemsData>(kTier1ItemsPath);
  populate_item_registry(items, &raw, &tier1, test::placeholder_item_assets());
  validate_building_costs(idx, items);  // stops the program on any failure
  SUCCEED();
}

TEST_F(ShippedBuildings, MissingFileOrUnknownIdStops) {
  auto f = files();
  f[2] = nullptr;
  // EXPECT_DEATH runs the call in a child process, so the stop does not end this test and the
  // second case below still runs.
  EXPECT_DEATH(
      collect_building_definitions(f),
      "core/definitions/special.buildings.ron missing; ensure the building asset collection includes this file");
  BuildingsData odd = files_[0];
  odd.buildings[0].id = "fabricatorx";
  auto g = files();
  g[0] = &odd;
  EXPECT_DEATH(collect_building_definitions(g), "Unknown building ID: fabricatorx");
}

// The map by kind keeps one definition and the later one replaces the earlier, while the category
// list gets an entry for every record read. Three production kinds plus the repeated fabricator
// therefore give a list of four.
TEST_F(ShippedBuildings, SameIdTwiceKeepsTheLaterAndListsItTwice) {
  BuildingsData extra = files_[0];
  extra.buildings.push_back(files_[0].buildings[0]);
  // The changed allowance is what tells the appended record from the first one; otherwise the two
  // are identical.
  extra.buildings.back().global_camera_allowance = 7.0f;
  auto f = files();
  f[0] = &extra;
  const BuildingDefinitionIndex idx = collect_building_definitions(f);
  EXPECT_FLOAT_EQ(def(idx, B::Fabricator).global_camera_allowance, 7.0f);
  EXPECT_EQ(*idx.kinds_of(BuildingCategory::Production),
            (std::vector<B>{B::Fabricator, B::Furnace, B::Integrator, B::Fabricator}));
}

TEST(BuildingCostCheck, EachViolationStopsWithItsMessage) {
  ItemRegistry items;
  // Only two items are registered, so Bascrete further down is a valid ItemType but still unknown
  // to the check, which goes by the registry and not by the enum.
  const ItemsData some{{{"structural_iron", ItemCategory::Tier1Product, {32, 2.5f, false}},
                        {"screws", ItemCategory::Tier1Product, {32, 1.2f, false}}}};
  populate_item_registry(items, &some, nullptr, test::placeholder_item_assets());
  // Puts a definition straight into an index, bypassing collect_building_definitions, so that only
  // the cost can cause a stop. The category lists stay empty.
  auto index_with = [](std::vector<BuildCost> cost) {
    BuildingDefinitionIndex idx;
    BuildingDefinition d;
    d.id = "merger";
    d.cost = std::move(cost);
    idx.definitions.emplace(B::Merger, d);
    return idx;
  };
  // A valid cost goes first: it shows that the hand-made index and registry are accepted, so the
  // stops that follow come from the changed cost.
  EXPECT_NO_FATAL_FAILURE(validate_building_costs(index_with({{ItemType::Screws, 1}}), items));
  EXPECT_DEATH(validate_building_costs(index_with({}), items), "merger: missing build cost; add explicit cost entries");
  EXPECT_DEATH(validate_building_costs(index_with({{ItemType::Screws, 0}}), items),
               "merger: invalid build cost amount 0 for item screws");
  // The amounts differ on purpose: two entries for one item count as a duplicate whatever their
  // amounts, and are not added together.
  EXPECT_DEATH(validate_building_costs(index_with({{ItemType::Screws, 1}, {ItemType::Screws, 2}}), items),
               "merger: duplicate build cost entry for item screws");
  EXPECT_DEATH(validate_building_costs(index_with({{ItemType::Bascrete, 3}}), items),
               "merger: cost references unknown item bascrete; add to items definitions");
}

// One definition in the shipped layout with a replaceable middle part.
std::string definition_text(const std::string& mirror_line, const std::string& tail,
                            const std::string& category = "Logistics", const std::string& duration = "4080") {
  // The text is one line, so the columns in the expected errors are positions in this string.
  // `(buildings: [` takes 13 characters and the record starts at column 14; the category value
  // starts at column 51. Changing anything here shifts the columns after it. The fields
  // global_camera_allowance and pure_logistics are left to `tail`, so a case can omit them.
  return "(buildings: [(id: \"belt_curve_level_0\", category: " + category +
         ", dimensions: (width: 1, height: 1, depth: 1), display: (icon_path: \"i\"), model: (scene_path: "
         "\"m.glb#Scene0\"), " +
         mirror_line +
         " behavior: (power_usage: 0, auto_start: false), placement: (max_range: 10.0, rotation_snap: 90.0), "
         "audio: (startup_sound: Some((path: \"s.ogg\", duration_ms: " +
         duration + "))), cost: [BuildCost(item: structural_iron, amount: 1)], components: []," + tail + ")])";
}

TEST(BuildingFile, OptionalFieldsReadAsNone) {
  auto r = tw::serial::ron::from_str<BuildingsData>(
      definition_text("", " global_camera_allowance: 20.0, pure_logistics: true, unknown: [1, (2, 3)],"));
  ASSERT_TRUE(r) << r.error().message;
  const BuildingDefinition& d = r->buildings[0];
  EXPECT_FALSE(d.mirror.has_value());
  EXPECT_FALSE(d.model.animation_path.has_value());
  EXPECT_FALSE(d.behavior.cycle_time.has_value());
  EXPECT_FALSE(d.audio.running_sound.has_value());
  EXPECT_EQ(d.behavior.power_usage, 0.0f);
  EXPECT_EQ(d.audio.startup_sound->duration_ms, 4080u);

  auto with_none = tw::serial::ron::from_str<BuildingsData>(
      definition_text("mirror: None,", " global_camera_allowance: 20.0, pure_logistics: true,"));
  ASSERT_TRUE(with_none);
  // A field written as None reads the same as an absent one. The first text also had an `unknown`
  // field with nested values, so equality shows that it was skipped without leaving a trace.
  EXPECT_EQ(*with_none, *r);
  auto mirrored = tw::serial::ron::from_str<BuildingsData>(definition_text(
      "mirror: Some(belt_curve_level_0_mirror),", " global_camera_allowance: 20.0, pure_logistics: true,"));
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(mirrored->buildings[0].mirror, B::BeltCurveLevel0Mirror);
  // 4294967295 is 2^32 - 1, the largest duration a u32 holds; the error cases below use the next
  // number.
  EXPECT_TRUE(tw::serial::ron::from_str<BuildingsData>(
      definition_text("", " global_camera_allowance: 20.0, pure_logistics: true,", "Logistics", "4294967295")));
  EXPECT_TRUE(tw::serial::ron::from_str<BuildingsData>("(buildings: [])"));
}

// `name` becomes part of the test's name, so it may hold only letters, digits and underscores and
// must be unique among the snippets.
struct Snippet {
  const char* name;
  std::string text;
  std::string error;
};
// Lets googletest print a parameter by its short name. It is found through the type's namespace,
// so it has to stay in the same one as Snippet.
void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

class BuildingFileErrors : public ::testing::TestWithParam<Snippet> {};

TEST_P(BuildingFileErrors, FailWithTheReadersMessage) {
  EXPECT_EQ(ron_error<BuildingsData>(GetParam().text), GetParam().error);
}

// Supplies the two required fields that definition_text leaves out, so that the cases using it can
// fail only for the reason they are named after.
const std::string kTail = " global_camera_allowance: 20.0, pure_logistics: true,";

// A missing field is reported at the start of its record, column 14, and if two are missing the
// message names the first. Other errors point at the value itself: the bare mirror name stands at
// column 179, and `Some(` pushes the quoted one five further, to 184. Both bad durations begin at
// column 327.
INSTANTIATE_TEST_SUITE_P(
    Definitions, BuildingFileErrors,
    ::testing::Values(
        Snippet{"missing_two_names_the_earlier", definition_text("", ""),
                "Could not parse RON: 1:14: Unexpected missing field named `global_camera_allowance` in "
                "`BuildingDefinition`"},
        Snippet{"missing_pure_logistics", definition_text("", " global_camera_allowance: 20.0,"),
                "Could not parse RON: 1:14: Unexpected missing field named `pure_logistics` in `BuildingDefinition`"},
        Snippet{"mirror_quoted", definition_text("mirror: Some(\"belt_curve_level_0_mirror\"),", kTail),
                "Could not parse RON: 1:184: Expected identifier"},
        Snippet{"mirror_bare", definition_text("mirror: belt_curve_level_0_mirror,", kTail),
                "Could not parse RON: 1:179: invalid type: identifier `belt_curve_level_0_mirror`, expected option"},
        Snippet{"lower_case_category", definition_text("", kTail, "production"),
                "Could not parse RON: 1:51: Unexpected variant named `production` in enum `BuildingCategory`, "
                "expected one of `Production`, `Logistics`, `Extraction`, `Special`"},
        Snippet{"negative_duration", definition_text("", kTail, "Logistics", "-1"),
                "Could not parse RON: 1:327: invalid value: integer `-1`, expected u32"},
        Snippet{"duration_too_large", definition_text("", kTail, "Logistics", "4294967296"),
                "Could not parse RON: 1:327: invalid value: integer `4294967296`, expected u32"},
        Snippet{"cost_other_name",
                "(buildings: [(id: \"x\", category: Special, dimensions: (width: 1, height: 1, depth: 1), display: "
                "(icon_path: \"i\"), model: (scene_path: \"m\"), behavior: (power_usage: 0, auto_start: false), "
                "placement: (max_range: 1, rotation_snap: 1), global_camera_allowance: 1, audio: (), cost: "
                "[ItemStack(item: screws, amount: 1)], components: [], pure_logistics: false)])",
                "Could not parse RON: 1:279: Expected struct `BuildCost` but found `ItemStack`"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Works on a copy of the logistics file, as the loaded data is shared by the suite. The merger's
// 16 slots are shipped empty, so a queue holding index 3 refers to a slot without a stack.
// Collecting the definitions must stop on that, before anything is built from the record.
TEST_F(ShippedBuildings, ADamagedStartingRecordStops) {
  BuildingsData logistics = files_[3];
  for (auto& d : logistics.buildings)
    if (d.id == "merger")
      for (auto& c : d.components)
        if (auto* m = std::get_if<Merger>(&c.value)) m->buffer.fifo = {3};
  auto f = files();
  f[3] = &logistics;
  EXPECT_DEATH(collect_building_definitions(f), "merger: buffer queue names empty slot 3");
}

}  // namespace
}  // namespace tarn
