// Reading the tagged component list and the records in it.
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/building_management/building_component_data.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "serial/glm.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/ron.hpp"
#include "serial/wire.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

using List = std::vector<BuildingComponentData>;

// Throws the reader's message on a parse error, so the helper can be used inside an expression and
// a bad snippet still fails its test with the reason.
List read(const std::string& text) {
  auto r = tw::serial::ron::from_str<List>(text);
  if (!r) throw std::runtime_error(r.error().message);
  return std::move(r).value();
}

// Wraps one entry in brackets and insists on exactly one element of type T. The record is returned
// by value because the list it sits in dies with this call.
template <class T>
T read_one(const std::string& entry) {
  const List l = read("[" + entry + "]");
  if (l.size() != 1 || !l[0].get_if<T>()) throw std::runtime_error("wrong variant for " + entry);
  return *l[0].get_if<T>();
}

// In the snippets the outer parentheses belong to the variant and the inner pair to its record, so
// "(())" is a record with no fields given.
TEST(ComponentRecords, EmptyRecordsTakeTheirDefaults) {
  EXPECT_EQ(read_one<ProductionTelemetry>("ProductionTelemetry(())"), (ProductionTelemetry{60.0f, 0.0f, {}, 0.0}));
  EXPECT_EQ(read_one<MachineProduction>("MachineProduction(())").selected_recipe_id, std::nullopt);
  EXPECT_EQ(
      read_one<MachineProduction>("MachineProduction((selected_recipe_id: Some(extract_iron_ore)))").selected_recipe_id,
      GivenRecipe::ExtractIronOre);
  for (const char* e : {"LifterLevel1(())", "LowererLevel1(())"}) {
    const List l = read(std::string("[") + e + "]");
    // Both records derive from LifterState; the cast gives the two arms of the conditional a
    // common type, so one comparison serves for both. The second arm dereferences unchecked and
    // relies on the list holding one of these two variants.
    const LifterState& s = l[0].get_if<LifterLevel1>() ? static_cast<const LifterState&>(*l[0].get_if<LifterLevel1>())
                                                       : *l[0].get_if<LowererLevel1>();
    EXPECT_EQ(s, (LifterState{LifterStage::Idle, 0.0f, std::nullopt, 0.0f})) << e;
  }
  // Only the named field changes hands here; the stage is read although the other fields are left
  // out.
  EXPECT_EQ(read_one<LowererLevel1>("LowererLevel1((stage: Lifting))").stage, LifterStage::Lifting);
  // A record may carry its own name inside the variant's parentheses.
  EXPECT_EQ(read_one<MachineProduction>("MachineProduction(MachineProduction(selected_recipe_id: None))"),
            MachineProduction{});
  // The item is left out and reads as none, but quantity has to be written: the error cases below
  // show the same for BeltOutputBuffer.
  EXPECT_EQ(read_one<BeltInputBuffer>("BeltInputBuffer((quantity: 0))"), BeltInputBuffer{});
  // slot_count is required while stacks may be missing, which means an empty storage.
  EXPECT_TRUE(read_one<Tier1CoreStorage>("Tier1CoreStorage((slot_count: 16))").stacks.empty());
  EXPECT_EQ(read_one<PowerGridNode>("PowerGridNode((connection_range: 15.0, connection_height: 6.0))").grid_id,
            std::nullopt);
  // The index may be left out, the buffer may not; an empty slot list is accepted by the reader.
  EXPECT_EQ(read_one<Merger>("Merger((buffer: (inventory: (slots: []), fifo: [])))").next_input_index.value, 0u);
}

// The save reader's short forms: an array or byte string that ends early leaves the later fields at their
// defaults, the tracked item among them.
TEST(ComponentRecords, TelemetryShortFormsKeepTheDefaults) {
  using Bytes = std::vector<std::uint8_t>;
  // Written out in full and not default-constructed, so a changed default in the type shows up
  // here.
  const ProductionTelemetry defaults{60.0f, 0.0f, std::nullopt, 0.0};
  ProductionTelemetry thirty = defaults;
  thirty.window_secs = 30.0f;
  // The byte string fills fields from single bytes: its one byte 0x1E is 30 and lands in
  // window_secs, the first field. The array with one float reaches the same record by the ordinary
  // route, and the three empty forms leave every field alone.
  const struct {
    const char* what;
    Bytes bytes;
    ProductionTelemetry expected;
  } cases[] = {
      {"empty array", {0x90}, defaults},
      {"empty map", {0x80}, defaults},
      {"empty byte string", {0xC4, 0x00}, defaults},
      {"byte string of one byte", {0xC4, 0x01, 0x1E}, thirty},
      {"one float", {0x91, 0xCA, 0x41, 0xF0, 0x00, 0x00}, thirty},
  };
  for (const auto& c : cases) {
    auto r = tw::serial::msgpack::decode<ProductionTelemetry>(c.bytes);
    // Must be fatal, since the next line dereferences the result.
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.what;
  }
}

// Vectors name themselves as a sequence of three values in every reader.
TEST(ComponentRecords, VectorsExpectThreeValues) {
  // The bytes are a MessagePack array of two integers, so the length is refused, and the message
  // gives the length found beside the one expected.
  auto vec = tw::serial::msgpack::decode<glm::vec3>(std::vector<std::uint8_t>{0x92, 0x01, 0x02});
  ASSERT_FALSE(vec);
  EXPECT_EQ(vec.error().message, "invalid length 2, expected a sequence of 3 f32 values");
  auto cell = tw::serial::ron::from_str<glm::ivec3>("(1, 2)");
  ASSERT_FALSE(cell);
  // The text reader puts its prefix and the line and column before the same kind of message; 1:1
  // is the opening parenthesis.
  EXPECT_EQ(cell.error().message, "Could not parse RON: 1:1: invalid length 2, expected a sequence of 3 i32 values");
}

TEST(ComponentRecords, ValuesReadAsWritten) {
  const auto telemetry = read_one<ProductionTelemetry>(
      "ProductionTelemetry((last_sample_time_secs: 1234567.123456789, tracked_item: Some(screws)))");
  // A 32-bit float has steps of 0.125 at this size and would give back 1234567.125.
  EXPECT_EQ(telemetry.last_sample_time_secs, 1234567.123456789);  // kept at 64-bit precision
  EXPECT_EQ(telemetry.tracked_item, ItemType::Screws);

  // Sixteen slots with only the last one filled. The queue also names slot 0, which is empty, and
  // the reader keeps it in the order written: consistency is left to record_problem, which would
  // refuse this buffer.
  const auto merger = read_one<Merger>(
      "Merger((next_input_index: 1, buffer: (inventory: (slots: [None, None, None, None, None, None, None, None, "
      "None, None, None, None, None, None, None, Some((item: structural_iron, quantity: 8))]), fifo: [15, 0],)))");
  EXPECT_EQ(merger.next_input_index.value, 1u);
  ASSERT_EQ(merger.buffer.inventory.slots.size(), 16u);
  EXPECT_EQ(merger.buffer.inventory.slots[15], (ItemStack{ItemType::StructuralIron, 8}));
  EXPECT_EQ(merger.buffer.fifo, (std::deque<tw::serial::Usize>{15, 0}));

  // The second point gives its fields in the opposite order, and its position has a negative
  // coordinate; both must come out the same way as the first.
  const auto conn = read_one<BeltConnections>(
      "BeltConnections((inputs: [(position: (0, 0, 0), direction: Back), (direction: Back, position: (-1, 0, 7))], "
      "outputs: []))");
  EXPECT_EQ(conn.inputs,
            (std::vector<BeltConnectionPoint>{{{0, 0, 0}, BeltDirection::Back}, {{-1, 0, 7}, BeltDirection::Back}}));
  EXPECT_TRUE(conn.outputs.empty());

  // The record has no field called note, so the reader has to step over its whole nested value.
  // 0.9375 is 15/16, exact in a float, so plain equality works.
  const auto site = read_one<ExtractionSiteAssignment>(
      "ExtractionSiteAssignment((resource: zinc_ore, recipe_id: extract_zinc_ore, cycle_time_secs: 0.9375, "
      "note: [1, 2, Sphere(radius: 2.5)]))");
  EXPECT_EQ(site, (ExtractionSiteAssignment{ItemType::ZincOre, GivenRecipe::ExtractZincOre, 0.9375f}));

  EXPECT_EQ(read_one<PositionOffset>("PositionOffset((x: 0, y: 1, z: 0))"), (PositionOffset{0, 1, 0}));
  // The saved number counts down from 4294967295: 4294967295 - 5 = 4294967290 reads as Entity(5,
  // 0). One past that maximum, 4294967296, is refused as invalid in the error cases below.
  EXPECT_EQ(read_one<PowerGridNode>("PowerGridNode((grid_id: Some(4294967290), connection_range: 1.0, "
                                    "connection_height: 2.0))")
                .grid_id,
            tw::ecs::Entity(5, 0));

  // Markers: an empty pair, or the record's own name in its place.
  EXPECT_NO_THROW(read_one<PlayerDeletable>("PlayerDeletable(PlayerDeletable)"));
  // The comma after the last entry is accepted as well.
  const List both = read("[PlayerDeletable(()), PlayerDeletable(()),]");
  EXPECT_EQ(both.size(), 2u);  // one variant twice is kept twice
  EXPECT_TRUE(read("[]").empty());
}

// One bad list and the exact message it must give. The name becomes part of the test's name, so it
// has to be unique and made of letters, digits and underscores.
struct Snippet {
  const char* name;
  std::string text;
  std::string error;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Snippet's namespace;
// failures then show the case name and not a dump of the struct.
void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

class ComponentListErrors : public ::testing::TestWithParam<Snippet> {};

// The whole message is compared, position included, so a change in the reader's wording or in
// where it reports an error fails here.
TEST_P(ComponentListErrors, FailWithTheReadersMessage) {
  EXPECT_EQ(test::ron_error<List>(GetParam().text), GetParam().error);
}

// The order matters beyond this message: counted from zero, PositionOffset is entry 18, the index
// the wire test below expects. A new variant put before it would change both.
const std::string kVariants =
    "one of `Fabricator`, `MachineProduction`, `BeltInputBuffer`, `NeedsBuildingMaterialFix`, `PlayerDeletable`, "
    "`BeltConnections`, `BeltOutputBuffer`, `BuildingCycle`, `ProductionTelemetry`, `StraightBelt`, `CurvedBelt`, "
    "`GasExtractor`, `ExtractionSiteAssignment`, `Tier1CoreStorage`, `Splitter`, `Merger`, `LifterLevel1`, "
    "`LowererLevel1`, `PositionOffset`, `PowerProducer`, `PowerConsumer`, `PowerGridNode`";

// Columns count from 1, and where they point depends on the error. A wrong value is reported where
// it starts, a missing field at the opening parenthesis of its record, and a duplicate at the
// second key. In offset_missing_y the bracket is column 1, the variant name 2 to 15, its
// parenthesis 16 and the record's 17, hence 1:17. Editing a snippet's text shifts the column its
// message must carry.
INSTANTIATE_TEST_SUITE_P(
    Records, ComponentListErrors,
    ::testing::Values(
        Snippet{"wrong_case_variant", "[playerDeletable(())]",
                "Could not parse RON: 1:2: Unexpected variant named `playerDeletable` in enum "
                "`BuildingComponentData`, expected " +
                    kVariants},
        Snippet{"marker_without_parentheses", "[PlayerDeletable]",
                "Could not parse RON: 1:2: invalid type: unit variant, expected newtype variant"},
        Snippet{"marker_with_content", "[PlayerDeletable((x: 1))]",
                "Could not parse RON: 1:18: invalid type: map, expected unit struct PlayerDeletable"},
        Snippet{"marker_with_other_name", "[PlayerDeletable(Fabricator)]",
                "Could not parse RON: 1:18: invalid type: identifier `Fabricator`, expected unit struct "
                "PlayerDeletable"},
        Snippet{"recipe_without_some", "[MachineProduction((selected_recipe_id: extract_iron_ore))]",
                "Could not parse RON: 1:41: invalid type: identifier `extract_iron_ore`, expected option"},
        Snippet{"offset_missing_y", "[PositionOffset((x: 0, z: 0))]",
                "Could not parse RON: 1:17: Unexpected missing field named `y` in `PositionOffset`"},
        Snippet{"offset_fraction", "[PositionOffset((x: 0.5, y: 0, z: 0))]",
                "Could not parse RON: 1:21: invalid type: floating point `0.5`, expected i32"},
        Snippet{"cycle_from_empty_record", "[BuildingCycle(())]",
                "Could not parse RON: 1:16: Unexpected missing field named `timer_remaining_secs` in `BuildingCycle`"},
        Snippet{"node_without_height", "[PowerGridNode((grid_id: None, connection_range: 1.0))]",
                "Could not parse RON: 1:16: Unexpected missing field named `connection_height` in `PowerGridNode`"},
        Snippet{"node_invalid_entity",
                "[PowerGridNode((grid_id: Some(4294967296), connection_range: 1.0, "
                "connection_height: 1.0))]",
                "Could not parse RON: 1:31: Attempting to deserialize an invalid entity."},
        Snippet{"producer_without_active", "[PowerProducer((capacity_mw: 1.0, current_output_mw: 1.0))]",
                "Could not parse RON: 1:16: Unexpected missing field named `active` in `PowerProducer`"},
        Snippet{"consumer_powered_twice",
                "[PowerConsumer((demand_mw: 1.0, powered: true, powered: false, drawing: false))]",
                "Could not parse RON: 1:48: Unexpected duplicate field named `powered` in `PowerConsumer`"},
        Snippet{"merger_without_buffer", "[Merger((next_input_index: 0))]",
                "Could not parse RON: 1:9: Unexpected missing field named `buffer` in `Merger`"},
        Snippet{"splitter_negative_index",
                "[Splitter((next_output_index: -1, buffer: (inventory: (slots: []), fifo: [])))]",
                "Could not parse RON: 1:31: invalid value: integer `-1`, expected usize"},
        Snippet{"lifter_lower_case_stage", "[LowererLevel1((stage: lifting))]",
                "Could not parse RON: 1:24: Unexpected variant named `lifting` in enum `LifterStage`, expected one "
                "of `Idle`, `Loading`, `Lifting`, `Unloading`, `Returning`"},
        Snippet{"direction_unknown", "[BeltConnections((inputs: [(position: (0, 0, 0), direction: Up)], outputs: []))]",
                "Could not parse RON: 1:61: Unexpected variant named `Up` in enum `BeltDirection`, expected one of "
                "`Front`, `Back`, `Left`, `Right`"},
        Snippet{"position_two_numbers",
                "[BeltConnections((inputs: [(position: (0, 0), direction: Back)], outputs: []))]",
                "Could not parse RON: 1:39: invalid length 2, expected a tuple of size 3"},
        Snippet{"position_missing", "[BeltConnections((inputs: [(direction: Back)], outputs: []))]",
                "Could not parse RON: 1:28: Unexpected missing field named `position` in `BeltConnectionPoint`"},
        Snippet{"buffer_without_quantity", "[BeltOutputBuffer((item_type: None))]",
                "Could not parse RON: 1:19: Unexpected missing field named `quantity` in `BeltOutputBuffer`"},
        Snippet{"buffer_bare_item", "[BeltOutputBuffer((item_type: screws, quantity: 1))]",
                "Could not parse RON: 1:31: invalid type: identifier `screws`, expected option"},
        Snippet{"storage_zero_is_read_later", "[Tier1CoreStorage((stacks: []))]",
                "Could not parse RON: 1:19: Unexpected missing field named `slot_count` in `Tier1CoreStorage`"},
        Snippet{"unknown_item", "[Tier1CoreStorage((slot_count: 1, stacks: [(item: gold, quantity: 1)]))]",
                "Could not parse RON: 1:51: Unexpected variant named `gold` in enum `ItemType`, expected one of "
                "`iron_ore`, `copper_ore`, `zinc_ore`, `basalt_ore`, `iron_ingot`, `copper_ingot`, `zinc_ingot`, "
                "`structural_iron`, `galvanized_iron`, `bascrete`, `screws`, `low_power_wire`"},
        Snippet{"fifo_fraction", "[Merger((buffer: (inventory: (slots: []), fifo: [1.5])))]",
                "Could not parse RON: 1:50: invalid type: floating point `1.5`, expected usize"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ComponentRecords, WireCarriesTheVariantIndexThenThePayload) {
  const BuildingComponentData offset{PositionOffset{0, 1, 0}};
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(tw::serial::wire::encode(offset, out).ok());
  // 18 is the variant's index, followed by x, y and z. Signed integers are zigzag coded, so 0
  // stays 0 and 1 goes out as 2; the record adds no field names or length.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{18, 0x00, 0x02, 0x00}));
  auto back = tw::serial::wire::decode<BuildingComponentData>(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, offset);
}

}  // namespace
}  // namespace tarn

#include <cmath>

namespace tarn {
namespace {

// Damage that reads fine but must be refused where records are decoded.
TEST(ComponentRecordProblems, InconsistentBuffersAndDurationsAreNamed) {
  // Four slots with only slot 2 filled; each queue below breaks one rule. The first one passes
  // with a single entry for a stack of three, so the queue names slots and not single items.
  LogisticsBuffer b;
  b.inventory.slots.resize(4);
  b.inventory.slots[2] = ItemStack{ItemType::Screws, 3};
  b.fifo = {2};
  EXPECT_EQ(record_problem(b), std::nullopt);
  // Valid slot numbers are 0 to 3, so 4 is the first one past the end.
  b.fifo = {4};
  EXPECT_EQ(record_problem(b), "buffer queue names slot 4 of 4");
  b.fifo = {1};
  EXPECT_EQ(record_problem(b), "buffer queue names empty slot 1");
  // Slot 2 is filled and in range, so only the repetition can be at fault.
  b.fifo = {2, 2};
  EXPECT_EQ(record_problem(b), "buffer queue names slot 2 twice");

  // The reader accepts a count of zero, as it does the largest 64-bit value below, so both have to
  // be caught at this stage.
  EXPECT_EQ(record_problem(Tier1CoreStorage{0, {}}), "tier1_core storage slot_count must be > 0");
  EXPECT_EQ(record_problem(Tier1CoreStorage{18446744073709551615ull, {}}),
            "tier1_core storage has 18446744073709551615 slots");
  // Stacks may not outnumber slots, even when they hold the same item; fewer stacks than slots, as
  // in the last case, is fine.
  EXPECT_EQ(record_problem(Tier1CoreStorage{1, {{ItemType::Screws, 1}, {ItemType::Screws, 1}}}),
            "tier1_core storage has 2 stacks for 1 slots");
  EXPECT_EQ(record_problem(Tier1CoreStorage{16, {{ItemType::Screws, 1}}}), std::nullopt);

  LifterState l;
  EXPECT_EQ(record_problem(l), std::nullopt);
  // NaN compares false with everything, so a check written only as "below 0 or above 1" would let
  // it through. The text is not compared, just that there is a problem.
  l.progress = NAN;
  EXPECT_TRUE(record_problem(l).has_value());
  // Starts again from a good state, so that the NaN progress can't be the problem reported for the
  // next field.
  l = LifterState{};
  l.time_in_stage = -1.0f;
  EXPECT_EQ(record_problem(l), "lifter time_in_stage -1 is not a duration");

  // An infinite timer is refused although the rest of the record is the same kind as the accepted
  // one on the next line.
  EXPECT_TRUE(record_problem(BuildingCycle{INFINITY, 1.0f, true, true}).has_value());
  EXPECT_EQ(record_problem(BuildingCycle{0.5f, 1.0f, true, true}), std::nullopt);
  ProductionTelemetry t;
  EXPECT_EQ(record_problem(t), std::nullopt);
  // Zero is refused here, unlike a lifter's time_in_stage, whose default of zero passed above: a
  // window must be strictly positive.
  t.window_secs = 0.0f;
  EXPECT_EQ(record_problem(t), "telemetry window 0 is not a positive duration");
}

// component_problem looks at which variant the entry holds and gives the answer for that record,
// so the messages match those of record_problem.
TEST(ComponentRecordProblems, ReachedThroughTheTaggedRecord) {
  const List l = read(
      "[Merger((buffer: (inventory: (slots: [None]), fifo: [0]))), PositionOffset((x: 0, y: 0, "
      "z: 0)), LowererLevel1((progress: 2.0))]");
  // The queue names slot 0, which exists but is None.
  EXPECT_EQ(component_problem(l[0]), "buffer queue names empty slot 0");
  // An offset has nothing to be inconsistent with, so a variant of this kind reports no problem.
  EXPECT_EQ(component_problem(l[1]), std::nullopt);
  // Progress is a fraction from 0 to 1; the lowerer shares the lifter's state, which is why the
  // message says lifter.
  EXPECT_EQ(component_problem(l[2]), "lifter progress 2 outside 0..1");
}

}  // namespace
}  // namespace tarn
