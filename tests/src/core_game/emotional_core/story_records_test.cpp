// The story records in the encodings they travel in: Memories and the trigger runtime on the replication wire,
// Memories in the save's MessagePack (array and map forms) and RON twin, the story states by name and index.
#include <gtest/gtest.h>

#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/emotional_core/trigger_runtime.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"
#include "serial/wire.hpp"

namespace tarn {
namespace {

using tw::serial::ErrorKind;
using Bytes = std::vector<std::uint8_t>;

// Pins the exact bytes and text of the story records, then decodes them again to show that nothing
// is lost. The wire form is positional and writes states by index, while MessagePack and RON write
// them by name, so reordering fields or states breaks the first and renaming states breaks the
// others. Refused input is tested next to accepted input, and the last test covers how a trigger
// queue avoids duplicates when it is filled or restored.
template <class T>
Bytes wire_bytes(const T& v) {
  Bytes out;
  // The check is non-fatal because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(tw::serial::wire::encode(v, out).ok());
  return out;
}

TEST(StoryRecordsWire, MemoriesAreFortySixVarints) {
  EXPECT_EQ(wire_bytes(Memories{}), Bytes(46, 0x00));
  Memories m;
  m.buildings.fabricator = 128;
  m.camera_switches.between_mekframe = ~std::uint64_t{0};
  // 128 does not fit in seven bits: the first byte carries seven zero bits and the continuation
  // flag (0x80), the second carries the remaining 1.
  Bytes expected{0x80, 0x01};
  // Fabricator is the first counter and between_mekframe the last, which leaves 46 - 2 = 44 zeros
  // between them.
  expected.insert(expected.end(), 44, 0x00);
  // The largest 64-bit value needs ten bytes: nine with seven bits each make 63 bits, and the
  // final 0x01 holds the last one.
  for (int i = 0; i < 9; ++i) expected.push_back(0xFF);
  expected.push_back(0x01);
  const Bytes got = wire_bytes(m);
  EXPECT_EQ(got, expected);
  auto back = tw::serial::wire::decode<Memories>(got);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
}

TEST(StoryRecordsWire, MemoriesDecoderStopsAtTheFirstBadCounter) {
  // One byte short of the 46 counters, so the last one finds no input.
  auto short_input = tw::serial::wire::decode<Memories>(Bytes(45, 0x00));
  ASSERT_FALSE(short_input);
  EXPECT_EQ(short_input.error().kind, ErrorKind::EndOfInput);
  Bytes bad(9, 0xFF);
  // A tenth byte of 0x02 would set bit 64, which a 64-bit counter cannot hold. The error must come
  // from that value, although the input is also far too short for a whole record.
  bad.push_back(0x02);
  auto overlong = tw::serial::wire::decode<Memories>(bad);
  ASSERT_FALSE(overlong);
  EXPECT_NE(overlong.error().kind, ErrorKind::EndOfInput);
}

TEST(StoryRecordsWire, TriggerRuntimeMatchesTheDocumentedBytes) {
  TieredTriggerRuntime rt;
  TriggerSetRuntime& tier1 = rt.set(TriggerSet::Tier1);
  tier1.queue = {"a", "b"};
  tier1.active = "c";
  tier1.cooldowns["d"] = 30.0;
  tier1.memories_snapshot = Memories{};  // local to the evaluator: never on the wire
  // Read in order: one set, index 1, a queue of two strings "a" and "b", active present with "c",
  // an empty collection, then one cooldown "d" with 30.0 as a little-endian double
  // (0x403E000000000000).
  const Bytes expected{0x01, 0x01, 0x02, 0x01, 0x61, 0x01, 0x62, 0x01, 0x01, 0x63, 0x00,
                       0x01, 0x01, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x40};
  EXPECT_EQ(wire_bytes(rt), expected);
  EXPECT_EQ(wire_bytes(TieredTriggerRuntime{}), Bytes{0x00});

  auto back = tw::serial::wire::decode<TieredTriggerRuntime>(expected);
  ASSERT_TRUE(back);
  ASSERT_NE(back->find(TriggerSet::Tier1), nullptr);
  EXPECT_EQ(back->find(TriggerSet::Tier1)->queue, (std::deque<std::string>{"a", "b"}));
  EXPECT_FALSE(back->find(TriggerSet::Tier1)->memories_snapshot.has_value());
}

TEST(StoryRecordsWire, TriggerRuntimeEntriesAndRefusals) {
  auto empty_tutorial = tw::serial::wire::decode<TieredTriggerRuntime>(Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
  ASSERT_TRUE(empty_tutorial);
  ASSERT_NE(empty_tutorial->find(TriggerSet::Tutorial), nullptr);
  EXPECT_TRUE(empty_tutorial->find(TriggerSet::Tutorial)->queue.empty());

  // Set index 2 lies past Tier1, which is 1, so the whole record is refused.
  EXPECT_FALSE(tw::serial::wire::decode<TieredTriggerRuntime>(Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x00}));
  // An active tag other than 0 or 1.
  auto bad_tag = tw::serial::wire::decode<TieredTriggerRuntime>(Bytes{0x01, 0x01, 0x00, 0x02, 0x00, 0x00});
  ASSERT_FALSE(bad_tag);
  EXPECT_EQ(bad_tag.error().kind, ErrorKind::BadOption);

  // The same set twice: the second record wins.
  const Bytes twice{0x02, 0x01, 0x01, 0x01, 0x61, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x62, 0x00, 0x00, 0x00};
  auto second = tw::serial::wire::decode<TieredTriggerRuntime>(twice);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->sets.size(), 1u);
  EXPECT_EQ(second->find(TriggerSet::Tier1)->queue, std::deque<std::string>{"b"});
}

TEST(StoryRecordsSave, MemoriesArrayFormIsFiftyFourBytes) {
  // 0x95 opens an array of five groups. The first has 23 counters, more than the 15 a one-byte
  // array header can express, so it takes the three-byte header 0xDC 0x00 0x17.
  Bytes expected{0x95, 0xDC, 0x00, 0x17};
  expected.insert(expected.end(), 23, 0x00);
  expected.push_back(0x97);
  expected.insert(expected.end(), 7, 0x00);
  expected.insert(expected.end(), {0x91, 0x00, 0x9C});
  expected.insert(expected.end(), 12, 0x00);
  expected.insert(expected.end(), {0x93, 0x00, 0x00, 0x00});
  // 23 + 7 + 1 + 12 + 3 = 46 counter bytes, plus 8 header bytes.
  ASSERT_EQ(expected.size(), 54u);
  EXPECT_EQ(tw::serial::msgpack::to_bytes(Memories{}), expected);

  Memories m;
  m.items.iron_ore = 128;
  auto back = tw::serial::msgpack::decode<Memories>(tw::serial::msgpack::to_bytes(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
}

TEST(StoryRecordsSave, MemoriesMapFormSkipsUnknownKeysAndNamesMissingOnes) {
  Memories m;
  m.camera_switches.to_global = 3;
  m.buildings.base_plate = 2;
  const Bytes as_map = tw::serial::msgpack::to_bytes(m, tw::serial::msgpack::RecordForm::Map);
  EXPECT_EQ(as_map.front(), 0x85);
  auto back = tw::serial::msgpack::decode<Memories>(as_map);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);

  Bytes four = tw::serial::msgpack::to_bytes(Memories{});
  // The last group is its header 0x93 and three zero counters, four bytes in all.
  four.resize(four.size() - 4);  // without the camera switches
  // The outer header must agree with the shortened content; otherwise the decoder would meet the
  // end of input instead of a record with too few elements.
  four[0] = 0x94;
  auto too_short = tw::serial::msgpack::decode<Memories>(four);
  ASSERT_FALSE(too_short);
  EXPECT_NE(too_short.error().message.find("struct Memories with 5 elements"), std::string::npos)
      << too_short.error().message;
}

TEST(StoryRecordsText, MemoriesRonTwinAndStateNames) {
  Memories m;
  m.items.bascrete = 3;
  auto ron = tw::serial::ron::to_string_pretty(m);
  ASSERT_TRUE(ron);
  EXPECT_EQ(ron->find("Memories"), std::string::npos) << *ron;  // records go out without their names
  EXPECT_LT(ron->find("items:"), ron->find("camera_switches:")) << *ron;
  EXPECT_NE(ron->find("bascrete: 3"), std::string::npos) << *ron;
  auto ron_back = tw::serial::ron::from_str<Memories>(*ron);
  ASSERT_TRUE(ron_back);
  EXPECT_EQ(*ron_back, m);

  EXPECT_EQ(wire_bytes(TutorialState::TutorialCompleted), Bytes{0x07});
  // TutorialCompleted at 7 is the last index, so 8 is refused.
  EXPECT_FALSE(tw::serial::wire::decode<TutorialState>(Bytes{0x08}));
  EXPECT_FALSE(tw::serial::wire::decode<TutorialState>(Bytes{}));
  EXPECT_EQ(wire_bytes(TriggerSet::Tier1), Bytes{0x01});
  EXPECT_EQ(tw::serial::msgpack::to_bytes(TriggerSet::Tier1), (Bytes{0xA5, 'T', 'i', 'e', 'r', '1'}));
  auto named = tw::serial::ron::from_str<TutorialState>("FirstMekframe");
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, TutorialState::FirstMekframe);
  auto wrong_case = tw::serial::ron::from_str<TutorialState>("firstmekframe");
  ASSERT_FALSE(wrong_case);
  // The message for an unknown name lists the names that would be accepted.
  EXPECT_NE(wrong_case.error().message.find("TutorialCompleted"), std::string::npos);
}

TEST(StoryRuntime, EnqueueAndRestoreKeepOneCopyOfEachId) {
  TriggerSetRuntime rt;
  rt.active = "x";
  enqueue(rt, "x");
  enqueue(rt, "a");
  enqueue(rt, "a");
  // "x" is refused because it is already active, the second "a" because it is already waiting.
  EXPECT_EQ(rt.queue, std::deque<std::string>{"a"});

  restore_saved_runtime(rt, {"b"}, std::string("c"), {"o"}, {{"d", 4.0}});
  // The saved active trigger is not resumed as active: it goes to the front of the queue, ahead of
  // "b".
  EXPECT_EQ(rt.queue, (std::deque<std::string>{"c", "b"}));
  EXPECT_FALSE(rt.active);
  restore_saved_runtime(rt, {"b", "c"}, std::string("c"), {}, {});
  // Here "c" is already in the saved queue, so it keeps its place and is not added a second time.
  EXPECT_EQ(rt.queue, (std::deque<std::string>{"b", "c"}));
}

}  // namespace
}  // namespace tarn
