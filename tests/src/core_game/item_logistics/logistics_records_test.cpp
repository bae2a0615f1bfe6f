// The exact forms of the inventory, belt, lifter, buffer and segment records on the replication wire, in the
// save encoding and in the type registry's value tree, their refusals, and the checks made on values from peers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/item_logistics/logistics_networks/logistics_records.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"
#include "serial/schema_content.hpp"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tw::serial::Content;
using tw::serial::ErrorKind;
namespace wire = tw::serial::wire;
namespace mp = tw::serial::msgpack;

// The characters alone, without a length marker. Callers put the MessagePack marker in front
// themselves, for example 0xA8 before the 8 letters of iron_ore.
Bytes str(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writing and reading are both held against the same literal bytes. A plain round trip would miss
// a change made alike in the writer and the reader, which would still break peers. The ASSERT
// leaves this helper only, so the calling test goes on with its next value.
template <class T>
void expect_wire(const T& v, const Bytes& expected) {
  EXPECT_EQ(wire::to_bytes(v), expected);
  auto back = wire::decode<T>(expected);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, v);
}

// The empty middle slot shows that positions are kept, and 200 is chosen because it exceeds 127
// and so needs the longer integer form in both binary encodings.
Inventory three_slots() {
  return Inventory{{ItemStack{ItemType::IronOre, 5}, std::nullopt, ItemStack{ItemType::Screws, 200}}};
}
// Every field differs from its default, so a field that is dropped or swapped changes the bytes.
LifterLevel1 lifting() {
  LifterLevel1 l;
  l.stage = LifterStage::Lifting;
  l.progress = 0.5f;
  l.carried = ItemStack{ItemType::IronIngot, 3};
  l.time_in_stage = 1.25f;
  return l;
}
// The queue holds slot indices, not items: its single entry 0 names the filled slot, and slot 1 is
// empty and unqueued. The peer checks accept this value, and the last test derives its bad mergers
// from it.
Merger screws_merger() {
  Merger m;
  m.next_input_index = 1;
  m.buffer.inventory.slots = {ItemStack{ItemType::Screws, 3}, std::nullopt};
  m.buffer.fifo = {0};
  return m;
}

TEST(LogisticsRecords, WireBytes) {
  // A count of 3, then the slots: 01 00 05 is a present stack of 5 iron ore, 00 is an empty slot,
  // and 01 0A C8 01 is 200 screws. The varint C8 01 is 72 + 1 × 128 = 200.
  expect_wire(three_slots(), {0x03, 0x01, 0x00, 0x05, 0x00, 0x01, 0x0A, 0xC8, 0x01});
  expect_wire(Inventory{{ItemStack{ItemType::IronOre, 0}}}, {0x01, 0x01, 0x00, 0x00});  // a zero stack stays a stack
  // Coordinates are signed and zigzag-coded before the varint step: 1 becomes 2 and -1 becomes 1.
  // In the next case 64 becomes 128, which needs the two bytes 80 01. The last byte is the
  // direction's index.
  expect_wire(BeltConnectionPoint{{0, 1, 0}, BeltDirection::Left}, {0x00, 0x02, 0x00, 0x02});
  expect_wire(BeltConnectionPoint{{-1, 0, 64}, BeltDirection::Back}, {0x01, 0x00, 0x80, 0x01, 0x01});
  expect_wire(BeltConnections{{{{0, 0, 0}, BeltDirection::Left}}, {{{0, 0, 0}, BeltDirection::Right}}},
              {0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x03});
  expect_wire(BeltConnections{}, {0x00, 0x00});
  // Ten zero bytes: one for the stage, four for progress, one for the absent stack and four for
  // the time in stage.
  expect_wire(LifterLevel1{}, Bytes(10, 0x00));
  // Floats are four raw bytes, lowest first, so 0.5 is 00 00 00 3F. The carried stack sits between
  // the two floats as 01 04 03, which brings the record to 12 bytes.
  expect_wire(lifting(), {0x02, 0x00, 0x00, 0x00, 0x3F, 0x01, 0x04, 0x03, 0x00, 0x00, 0xA0, 0x3F});
  // The two slots come first, as 02, then 01 0A 03 and 00. The queue follows with its count 1 and
  // slot index 0. The merger on the next line is the same bytes behind its next_input_index.
  expect_wire(screws_merger().buffer, {0x02, 0x01, 0x0A, 0x03, 0x00, 0x01, 0x00});
  expect_wire(screws_merger(), {0x01, 0x02, 0x01, 0x0A, 0x03, 0x00, 0x01, 0x00});
  expect_wire(SegmentTraffic{{BeltItem{7, ItemType::CopperOre, 2.5f, 1.0f}}},
              {0x01, 0x07, 0x01, 0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0x80, 0x3F});
  // The entity is written as a varint of its bits, so 5 takes one byte. The entities and the
  // positions carry separate counts, which is why the wire form alone can hold lists of unequal
  // length.
  expect_wire(RawSegmentTopology{{tw::ecs::Entity::from_bits(5)}, {glm::vec3(0.5f, 0.0f, 0.5f)}, 60.0f},
              {0x01, 0x05, 0x01, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00,
               0x70, 0x42});
  expect_wire(BeltConnectableThingAdded{{-1, 0, 64}}, {0x01, 0x00, 0x80, 0x01});
}

TEST(LogisticsRecords, QueueKeepsItsFrontOnTheWire) {
  LogisticsBuffer b;
  b.inventory.slots.resize(3);
  b.inventory.slots[0] = ItemStack{ItemType::IronOre, 1};
  b.inventory.slots[2] = ItemStack{ItemType::IronOre, 1};
  // A queue whose storage has wrapped: pushed at the back and popped at the front until the front sits late.
  for (int i = 0; i < 40; ++i) {
    // The value 9 is a filler that is popped at once. The queue never holds more than this one
    // entry, so the loop moves the front without growing it.
    b.fifo.push_back(9);
    b.fifo.pop_front();
  }
  b.fifo.clear();
  b.fifo.push_back(2);
  b.fifo.push_back(0);
  const Bytes bytes = wire::to_bytes(b);
  ASSERT_GE(bytes.size(), 3u);
  // The queue is the last field, so the tail is its count 2 followed by 2 and 0, front first.
  // Writing in storage order instead could change which slot is served first after a load or on a
  // peer.
  EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x02, 0x02, 0x00}));
  auto back = wire::decode<LogisticsBuffer>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fifo.front().value, 2u);
}

// An empty result means the bytes were accepted, so a refusal test has to check that an error is
// present before looking at its kind.
template <class T>
std::optional<tw::serial::Error> error_of(const Bytes& b) {
  auto r = wire::decode<T>(b);
  if (r) return std::nullopt;
  return r.error();
}

// The name does double duty: its prefix selects the record type to decode, and the whole of it
// becomes the test's name, so it may hold only letters, digits and underscores.
struct Refusal {
  const char* name;
  Bytes bytes;
  ErrorKind kind;
};
class WireRefusals : public ::testing::TestWithParam<Refusal> {};
TEST_P(WireRefusals, FailWithTheirKind) {
  const Refusal& r = GetParam();
  const std::string n = r.name;
  std::optional<tw::serial::Error> got;
  // rfind with position 0 is a starts-with test. A name with none of these prefixes leaves got
  // empty and fails the ASSERT below, so a misspelt case cannot pass silently.
  if (n.rfind("inventory", 0) == 0)
    got = error_of<Inventory>(r.bytes);
  else if (n.rfind("point", 0) == 0)
    got = error_of<BeltConnectionPoint>(r.bytes);
  else if (n.rfind("lifter", 0) == 0)
    got = error_of<LifterLevel1>(r.bytes);
  else if (n.rfind("traffic", 0) == 0)
    got = error_of<SegmentTraffic>(r.bytes);
  else if (n.rfind("topology", 0) == 0)
    got = error_of<RawSegmentTopology>(r.bytes);
  ASSERT_TRUE(got) << n;
  EXPECT_EQ(got->kind, r.kind) << got->message;
}
// Two cases rest on varint limits. The fifth byte of a varint starts at bit 28, so a 32-bit
// quantity can use 4 bits of it; 0x1F has 5 and overflows. In the topology case 80 80 80 80 10 is
// 0x10 shifted by 28, or 2^32, whose low 32 bits are zero, and an entity with that half zero is
// refused. The lifter cut short is the valid lifting form without its last byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireRefusals,
    ::testing::Values(Refusal{"inventory_slot_tag_2", {0x01, 0x02}, ErrorKind::BadOption},
                      Refusal{"inventory_item_12", {0x01, 0x01, 0x0C, 0x01}, ErrorKind::InvalidValue},
                      Refusal{"inventory_quantity_over_32_bits",
                              {0x01, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F},
                              ErrorKind::BadVarint},
                      Refusal{"inventory_cut_short", {0x02, 0x01, 0x00, 0x05}, ErrorKind::EndOfInput},
                      Refusal{"point_direction_4", {0x00, 0x02, 0x00, 0x04}, ErrorKind::InvalidValue},
                      Refusal{"lifter_stage_5", {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ErrorKind::InvalidValue},
                      Refusal{"lifter_carried_tag_2", {0x00, 0, 0, 0, 0, 0x02, 0, 0, 0, 0}, ErrorKind::BadOption},
                      Refusal{"lifter_cut_short",
                              {0x02, 0x00, 0x00, 0x00, 0x3F, 0x01, 0x04, 0x03, 0x00, 0x00, 0xA0},
                              ErrorKind::EndOfInput},
                      Refusal{"traffic_item_12",
                              {0x01, 0x07, 0x0C, 0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0x80, 0x3F},
                              ErrorKind::InvalidValue},
                      Refusal{"topology_entity_low_half_zero",
                              {0x01, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0, 0, 0x70, 0x42},
                              ErrorKind::InvalidValue}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LogisticsRecords, MessagePackForms) {
  const Bytes iron = cat({{0xA8}, str("iron_ore")}), screws = cat({{0xA6}, str("screws")});
  // By default a record is an array of its fields, without names: 0x91 is the inventory, 0x93 its
  // three slots and 0x92 a stack. The empty slot is nil, 0xC0, and 200 takes the 0xCC prefix
  // because it lies above the one-byte limit of 127.
  EXPECT_EQ(mp::to_bytes(three_slots()), cat({{0x91, 0x93, 0x92}, iron, {0x05, 0xC0, 0x92}, screws, {0xCC, 0xC8}}));
  // In the map form, records become maps with field names as keys, while the slot list stays an
  // array, 0x93.
  EXPECT_EQ(mp::to_bytes(three_slots(), mp::RecordForm::Map), cat({{0x81, 0xA5},
                                                                   str("slots"),
                                                                   {0x93, 0x82, 0xA4},
                                                                   str("item"),
                                                                   iron,
                                                                   {0xA8},
                                                                   str("quantity"),
                                                                   {0x05},
                                                                   {0xC0, 0x82, 0xA4},
                                                                   str("item"),
                                                                   screws,
                                                                   {0xA8},
                                                                   str("quantity"),
                                                                   {0xCC, 0xC8}}));
  // The stage goes by name here, not by index as on the wire. Floats follow 0xCA with the highest
  // byte first, so 0.5 is 3F 00 00 00, the reverse of the wire order.
  EXPECT_EQ(mp::to_bytes(LifterLevel1{}), cat({{0x94, 0xA4}, str("Idle"), {0xCA, 0, 0, 0, 0, 0xC0, 0xCA, 0, 0, 0, 0}}));
  EXPECT_EQ(mp::to_bytes(lifting()), cat({{0x94, 0xA7},
                                          str("Lifting"),
                                          {0xCA, 0x3F, 0, 0, 0, 0x92, 0xAA},
                                          str("iron_ingot"),
                                          {0x03, 0xCA, 0x3F, 0xA0, 0, 0}}));
  // From the outside in: the merger's two fields, index 1, the buffer's two fields, the
  // inventory's one field, two slots, and a stack of 3 screws with nil after it. The closing 91 00
  // is the queue with slot 0.
  EXPECT_EQ(mp::to_bytes(screws_merger()),
            cat({{0x92, 0x01, 0x92, 0x91, 0x92, 0x92}, screws, {0x03, 0xC0, 0x91, 0x00}}));
  // The reader is not told which form was used; it accepts the map as well as the array.
  auto inv = mp::decode<Inventory>(mp::to_bytes(three_slots(), mp::RecordForm::Map));
  ASSERT_TRUE(inv);
  EXPECT_EQ(*inv, three_slots());
}

TEST(LogisticsRecords, MessagePackReading) {
  // A lifter array of one element: that stage, the rest at their defaults.
  auto one = mp::decode<LifterLevel1>(cat({{0x91, 0xA7}, str("Lifting")}));
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->stage, LifterStage::Lifting);
  EXPECT_EQ(one->progress, 0.0f);
  EXPECT_FALSE(one->carried);
  // A key the record lacks is skipped; a key given twice names the field.
  auto skipped =
      mp::decode<LifterLevel1>(cat({{0x82, 0xA5}, str("speed"), {0x05, 0xA5}, str("stage"), {0xA4}, str("Idle")}));
  EXPECT_TRUE(skipped) << skipped.error().message;
  auto twice = mp::decode<LifterLevel1>(
      cat({{0x82, 0xA5}, str("stage"), {0xA4}, str("Idle"), {0xA5}, str("stage"), {0xA4}, str("Idle")}));
  ASSERT_FALSE(twice);
  // A repeated key is an error even though both values agree, so neither the first nor the last
  // silently wins.
  EXPECT_EQ(twice.error().kind, ErrorKind::DuplicateField);
  EXPECT_NE(twice.error().message.find("stage"), std::string::npos);
  // The smallest complete buffer: two fields, an inventory with no slots and an empty queue.
  const Bytes buffer = cat({{0x92, 0x91, 0x90, 0x90}});
  // A merger's fields are not alike: a missing next_input_index falls back to 0, but a missing
  // buffer is refused.
  auto no_index = mp::decode<Merger>(cat({{0x81, 0xA6}, str("buffer"), buffer}));
  ASSERT_TRUE(no_index) << no_index.error().message;
  EXPECT_EQ(no_index->next_input_index.value, 0u);
  auto no_buffer = mp::decode<Merger>(cat({{0x81, 0xB0}, str("next_input_index"), {0x00}}));
  ASSERT_FALSE(no_buffer);
  EXPECT_EQ(no_buffer.error().kind, ErrorKind::MissingField);
  EXPECT_NE(no_buffer.error().message.find("buffer"), std::string::npos);
  // An array with too few elements fails as InvalidLength, where a map lacking the key fails as
  // MissingField. The one-element lifter array above passes because the fields left out have
  // defaults.
  auto empty = mp::decode<Merger>(Bytes{0x90});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ErrorKind::InvalidLength);
  EXPECT_NE(empty.error().message.find("struct Merger with 2 elements"), std::string::npos);
  // The inventory alone does not make a buffer; the queue is required even when it would be empty.
  auto no_fifo = mp::decode<LogisticsBuffer>(cat({{0x81, 0xA9}, str("inventory"), {0x91, 0x90}}));
  ASSERT_FALSE(no_fifo);
  EXPECT_NE(no_fifo.error().message.find("fifo"), std::string::npos);
}

TEST(LogisticsRecords, SaveTwinText) {
  auto text = tw::serial::ron::to_string_pretty(three_slots());
  ASSERT_TRUE(text);
  // The pretty form opens the option and the record on one line and breaks after them. An empty
  // slot is written out as None, so slot positions survive the save.
  EXPECT_NE(text->find("Some((\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("item: iron_ore"), std::string::npos) << *text;
  EXPECT_NE(text->find("None"), std::string::npos) << *text;
  auto back = tw::serial::ron::from_str<Inventory>(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, three_slots());
  // Fields left out of a lifter take their defaults in text too, as they do in MessagePack.
  auto stage_only = tw::serial::ron::from_str<LifterLevel1>("(stage: Lifting)");
  ASSERT_TRUE(stage_only);
  EXPECT_EQ(stage_only->stage, LifterStage::Lifting);
  EXPECT_EQ(stage_only->time_in_stage, 0.0f);
}

// A stage may be given by index or by name. Index 4, Returning, is the last of the five, so 5 is
// refused with the valid range in the message, and "idle" fails because names match by exact case.
TEST(LogisticsRecords, TypeRegistryValues) {
  auto stage = [](Content c) { return tw::serial::from_content<LifterStage>(c); };
  auto five = stage(Content::unsigned_int(5));
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().kind, ErrorKind::InvalidValue);
  EXPECT_NE(five.error().message.find("variant index 0 <= i < 5"), std::string::npos);
  auto lower = stage(Content::string("idle"));
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().kind, ErrorKind::UnknownVariant);
  auto four = stage(Content::unsigned_int(4));
  ASSERT_TRUE(four);
  EXPECT_EQ(*four, LifterStage::Returning);

  // The outer sequence holds one element, the position as three numbers, and lacks the direction.
  // A connection point has no default for it, so the length is refused.
  auto short_point = tw::serial::from_content<BeltConnectionPoint>(
      Content::seq({Content::seq({Content::signed_int(0), Content::signed_int(1), Content::signed_int(0)})}));
  ASSERT_FALSE(short_point);
  EXPECT_EQ(short_point.error().kind, ErrorKind::InvalidLength);
  EXPECT_NE(short_point.error().message.find("struct BeltConnectionPoint with 2 elements"), std::string::npos);
  // Map keys may be field indices, in any order: 1 is the direction and 0 the position. Index 2
  // lies beyond the last field and is skipped like an unknown name.
  auto by_index = tw::serial::from_content<BeltConnectionPoint>(
      Content::map({{Content::unsigned_int(1), Content::string("Left")},
                    {Content::unsigned_int(0),
                     Content::seq({Content::signed_int(0), Content::signed_int(1), Content::signed_int(0)})},
                    {Content::unsigned_int(2), Content::boolean(true)}}));
  ASSERT_TRUE(by_index) << by_index.error().message;
  EXPECT_EQ(*by_index, (BeltConnectionPoint{{0, 1, 0}, BeltDirection::Left}));
  // Both empty shapes give a fully default lowerer. The comparison goes through LifterState, the
  // state it has in common with the lifters.
  for (Content c : {Content::seq({}), Content::map({})}) {
    auto defaults = tw::serial::from_content<LowererLevel1>(c);
    ASSERT_TRUE(defaults) << defaults.error().message;
    EXPECT_EQ(static_cast<const LifterState&>(*defaults), LifterState{});
  }
}

// Values from a peer pass the same wire bytes through the checks of the receiving code.
TEST(LogisticsRecords, PeerValuesAreCheckedWhereTheyAreDecoded) {
  // The codec's write does not refuse a bad value, which lets the test produce such bytes; the
  // checks sit in read.
  const auto topology = checked_wire_codec<RawSegmentTopology>();
  Bytes ok, uneven, empty;
  topology.write(RawSegmentTopology{{tw::ecs::Entity::from_bits(5)}, {glm::vec3(0.5f)}, 64.0f}, ok);
  topology.write(RawSegmentTopology{{tw::ecs::Entity::from_bits(5)}, {}, 64.0f}, uneven);
  topology.write(RawSegmentTopology{{}, {}, 64.0f}, empty);
  EXPECT_TRUE(topology.read(ok));
  EXPECT_TRUE(wire::decode<RawSegmentTopology>(uneven));  // the record itself reads
  EXPECT_FALSE(topology.read(uneven));
  // Two empty lists do agree in length, yet they are refused, so a topology needs at least one
  // entry as well as matching counts.
  EXPECT_FALSE(topology.read(empty));

  const auto merger = checked_wire_codec<Merger>();
  Merger bad = screws_merger();
  Bytes good_bytes, bad_bytes, twice_bytes;
  merger.write(bad, good_bytes);
  // The unchanged merger must pass first. Otherwise the refusals below could come from something
  // other than the field each one alters.
  EXPECT_TRUE(merger.read(good_bytes));
  bad.buffer.fifo = {1};  // names the empty slot
  merger.write(bad, bad_bytes);
  EXPECT_FALSE(merger.read(bad_bytes));
  // Slot 0 is filled but queued twice, so one stack would be due to leave two times.
  bad.buffer.fifo = {0, 0};
  merger.write(bad, twice_bytes);
  EXPECT_FALSE(merger.read(twice_bytes));
  // Starts from a fresh merger, since bad still has its faulty queue. The record format keeps a
  // zero stack as a stack, so rejecting it is up to this check.
  Merger empty_stack = screws_merger();
  empty_stack.buffer.inventory.slots[0]->quantity = 0;
  Bytes empty_stack_bytes;
  merger.write(empty_stack, empty_stack_bytes);
  EXPECT_FALSE(merger.read(empty_stack_bytes));

  const auto lifter = checked_wire_codec<LifterLevel1>();
  LifterLevel1 l = lifting();
  // The other fields stay valid, so the refusal is due to the NaN alone. Every ordered comparison
  // with NaN is false, so a time limit tested against it would not be reached.
  l.time_in_stage = std::numeric_limits<float>::quiet_NaN();
  Bytes nan_bytes;
  lifter.write(l, nan_bytes);
  EXPECT_FALSE(lifter.read(nan_bytes));

  const auto traffic = checked_wire_codec<SegmentTraffic>();
  Bytes inf_bytes;
  // Infinity passes a plain NaN test, so this case shows that the float must be finite.
  traffic.write(SegmentTraffic{{BeltItem{1, ItemType::IronOre, std::numeric_limits<float>::infinity(), 1.0f}}},
                inf_bytes);
  EXPECT_FALSE(traffic.read(inf_bytes));
}

}  // namespace
}  // namespace tarn
