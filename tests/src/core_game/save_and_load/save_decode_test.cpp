// Decoding the save file's records: both record forms, both enum forms, identifiers by name, bytes or index,
// and the exact error texts, for the records of the save schema; then every decoder fed random and truncated
// input under the sanitizers.
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "core_game/emotional_core/trigger_runtime.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/power_records.hpp"
#include "core_game/save_and_load/raw_load_io.hpp"
#include "core_game/save_and_load/raw_save_io.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/wire.hpp"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace msgpack = tw::serial::msgpack;

// Writes the one-byte string header, 0xa0 with the length in its low five bits, so `s` may have at
// most 31 bytes: "Tier1" gives 0xa5 and five letters, while a 32-byte string would get 0xa0, the
// header of an empty one.
Bytes str(std::string_view s) {
  Bytes b{static_cast<std::uint8_t>(0xa0 | s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
// Byte strings with a one-byte length, marker 0xc4. Tests use them both for names and for whole
// records given as raw bytes.
Bytes bin(std::initializer_list<std::uint8_t> bytes) {
  Bytes b{0xc4, static_cast<std::uint8_t>(bytes.size())};
  b.insert(b.end(), bytes);
  return b;
}
// Concatenation of pieces.
Bytes cat(std::initializer_list<Bytes> parts) {
  // A piece written as `{0x81}` is a list of one byte, not a vector of 0x81 zeros, so headers can
  // stand beside the results of `str` and `f32`.
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// MessagePack floats are big-endian behind the marker 0xca: 0.5f has the bits 0x3f000000 and
// becomes ca 3f 00 00 00.
Bytes f32(float v) {
  Bytes b{0xca};
  const auto u = std::bit_cast<std::uint32_t>(v);
  // `s` has to be signed: the loop ends when it drops from 0 to -8.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(u >> s));
  return b;
}

// "" when T decodes from `in` to a value equal to `want`, else the error text (or "wrong value").
template <class T>
std::string decodes_to(const Bytes& in, const T& want) {
  const auto r = msgpack::decode<T>(in);
  if (!r) return r.error().message;
  return *r == want ? "" : "wrong value";
}
// Success gives the word "decoded", so an input accepted against expectation fails the comparison
// with a readable result.
template <class T>
std::string error_of(const Bytes& in) {
  const auto r = msgpack::decode<T>(in);
  return r ? "decoded" : r.error().message;
}

// The decoding waits in `run` until `run_cases` calls it. Lambdas that capture test locals such as
// `nil` by reference are therefore only valid while that test's body is running.
struct Case {
  const char* name;
  std::function<std::string()> run;
  std::string expected;  // "" = decodes to the value given
};

// EXPECT rather than ASSERT, so one failing case does not hide those after it; the name tells
// which row failed.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(SaveDecode, EnumsAndIdentifiers) {
  const Bytes nil{0xc0};
  run_cases({
      {"bare Tier1", [] { return decodes_to(str("Tier1"), TriggerSet::Tier1); }, ""},
      {"{Tier1: nil}",
       [&] {
         // The map form of an enum: a one-entry map (0x81) from variant name to content, the
         // content of a plain variant being nil.
         return decodes_to(cat({{0x81}, str("Tier1"), nil}), TriggerSet::Tier1);
       },
       ""},
      {"{Tier1: 0}",
       [] {
         // The name is valid, but a plain variant's content has to be nil; the integer 0 is not
         // taken as a substitute.
         return error_of<TriggerSet>(cat({{0x81}, str("Tier1"), {0x00}}));
       },
       "wrong msgpack marker FixPos(0)"},
      {"index 1", [] { return decodes_to(Bytes{0x01}, TriggerSet::Tier1); }, ""},
      {"map16 Degrees270",
       [&] {
         // The same one-entry map under the longer header de 00 01: the reader must not insist on
         // the shortest encoding of a length.
         return decodes_to(cat({{0xde, 0x00, 0x01}, str("Degrees270"), nil}), BuildingRotation::Degrees270);
       },
       ""},
      {"two-entry map as LifterStage",
       [&] {
         // An enum map holds one entry, so a second one is an error.
         return error_of<LifterStage>(cat({{0x82}, str("Idle"), nil, str("Loading"), nil}));
       },
       "array had incorrect length, expected 2"},
      {"Left by name, bytes, fixint, uint64",
       [] {
         // Left is index 2. The index is accepted as a one-byte integer and as a uint64 alike, and
         // the name as text or as raw bytes; the loop returns the first spelling that fails.
         for (const Bytes& b :
              {str("Left"), bin({'L', 'e', 'f', 't'}), Bytes{0x02}, Bytes{0xcf, 0, 0, 0, 0, 0, 0, 0, 2}})
           if (auto e = decodes_to(b, BeltDirection::Left); !e.empty()) return e;
         // Spelled as a std::string because the lambda's return type is deduced, and it must agree
         // with `return e` above.
         return std::string();
       },
       ""},
      {"lower-case left", [] { return error_of<BeltDirection>(str("left")); },
       "unknown variant `left`, expected one of `Front`, `Back`, `Left`, `Right`"},
      {"direction 4", [] { return error_of<BeltDirection>(Bytes{0x04}); },
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"uint64 4294967298",
       [] {
         // The value is 2^32 + 2. Cut to 32 bits it would be 2 and pass for Left, so the range
         // check has to see the full 64 bits.
         return error_of<BeltDirection>(Bytes{0xcf, 0, 0, 0, 1, 0, 0, 0, 2});
       },
       "invalid value: integer `4294967298`, expected variant index 0 <= i < 4"},
      {"lifter stage 5", [] { return error_of<LifterStage>(Bytes{0x05}); },
       "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {"int8 rotation",
       [] {
         // The marker 0xd0 is a signed int8. It is refused as a variant index even though its
         // value, 1, is in range.
         return error_of<BuildingRotation>(Bytes{0xd0, 0x01});
       },
       "invalid type: integer `1`, expected variant identifier"},
      {"uint8 rotation",
       [] {
         // The same value under the unsigned marker 0xcc is an index, and index 1 is Degrees90.
         return decodes_to(Bytes{0xcc, 0x01}, BuildingRotation::Degrees90);
       },
       ""},
      {"building 22", [] { return decodes_to(Bytes{22}, BuildingType::PipeCurve); }, ""},
      {"building 23", [] { return error_of<BuildingType>(Bytes{23}); },
       "invalid value: integer `23`, expected variant index 0 <= i < 23"},
      {"building by snake-case id", [] { return decodes_to(str("fabricator"), BuildingType::Fabricator); }, ""},
      {"invalid UTF-8 text",
       [] {
         // 0xc3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The cut at 33
         // characters keeps just the fixed opening of the message, so the detail after it is not
         // pinned down.
         return error_of<BeltDirection>(Bytes{0xd9, 0x02, 0xc3, 0x28}).substr(0, 33);
       },
       "string found to be invalid utf8: "},
      {"invalid UTF-8 bytes",
       [] {
         // The same two bytes as a byte string get as far as the name lookup. The message shows
         // the bad byte as the replacement character EF BF BD, followed by 0x28 as `(`.
         return error_of<BeltDirection>(bin({0xc3, 0x28}));
       },
       "unknown variant `\xEF\xBF\xBD(`, expected one of `Front`, `Back`, `Left`, `Right`"},
      {"nil stage", [] { return error_of<LifterStage>(Bytes{0xc0}); },
       "invalid type: unit value, expected variant identifier"},
      {"empty array stage", [] { return error_of<LifterStage>(Bytes{0x90}); },
       "invalid type: sequence, expected variant identifier"},
      {"bare PlayerDeletable", [] { return error_of<BuildingComponentData>(str("PlayerDeletable")); },
       "invalid type: unit variant, expected newtype variant"},
      {"{PlayerDeletable: nil} and {PlayerDeletable: []}",
       [&] {
         // A variant that carries an empty record accepts nil or an empty array as its content,
         // whereas its bare name, in the case above, is an error.
         const BuildingComponentData want{PlayerDeletable{}};
         if (auto e = decodes_to(cat({{0x81}, str("PlayerDeletable"), nil}), want); !e.empty()) return e;
         return decodes_to(cat({{0x81}, str("PlayerDeletable"), {0x90}}), want);
       },
       ""},
      {"item by name", [] { return decodes_to(str("iron_ore"), ItemType::IronOre); }, ""},
      {"item 12", [] { return error_of<ItemType>(Bytes{12}); },
       "invalid value: integer `12`, expected variant index 0 <= i < 12"},
  });
}

TEST(SaveDecode, RecordsInBothForms) {
  run_cases({
      {"Mood array",
       [] {
         // Array form, five values in field order. 0xfe is the one-byte integer -2: integers are
         // accepted where the record holds floats.
         return decodes_to(cat({{0x95, 0x01}, f32(0.5f), {0xfe, 0x03, 0x04}}), Mood{1, 0.5f, -2, 3, 4});
       },
       ""},
      {"Mood by numbered keys, extra key skipped",
       [] {
         // Keys may be field numbers instead of names, in any order: 4, 3, 2, 1, 0 here. Key 5 is
         // past the last field, so its value is read over and dropped, and the result equals that
         // of the array case.
         return decodes_to(
             cat({{0x86, 0x04, 0x04, 0x03, 0x03, 0x02, 0xfe, 0x01}, f32(0.5f), {0x00, 0x01, 0x05}, str("skip me")}),
             Mood{1, 0.5f, -2, 3, 4});
       },
       ""},
      {"Mood empty map", [] { return error_of<Mood>(Bytes{0x80}); }, "missing field `security`"},
      {"Mood int8 key",
       [] {
         // Field numbers follow the rule for variant indices: a signed int8 marker is refused
         // whatever its value.
         return error_of<Mood>(Bytes{0x81, 0xd0, 0x00, 0x01});
       },
       "invalid type: integer `0`, expected field identifier"},
      {"Mood twice security",
       [] {
         // A repeated field is an error even when both values agree; neither the first nor the
         // last one wins.
         return error_of<Mood>(cat({{0x82}, str("security"), {0x01}, str("security"), {0x01}}));
       },
       "duplicate field `security`"},
      {"Mood from five bytes",
       [] {
         // A byte string can stand for a record, each byte being one field's value in order.
         return decodes_to(bin({1, 2, 3, 4, 5}), Mood{1, 2, 3, 4, 5});
       },
       ""},
      {"Mood from four bytes",
       [] {
         return error_of<Mood>(bin({1, 2, 3, 4}));
       },
       "invalid length 4, expected struct Mood with 5 elements"},
      {"BuildingMemories of 22",
       [] {
         // Three header bytes and 22 zeros make 25 bytes, each zero being the integer 0. The count
         // is one short of the record's 23 fields.
         Bytes b{0xdc, 0x00, 22};
         b.resize(25, 0);
         return error_of<BuildingMemories>(b);
       },
       "invalid length 22, expected struct BuildingMemories with 23 elements"},
      {"BuildingMemories of 24",
       [] {
         // One element too many: 3 + 24 = 27 bytes. Excess has an error text of its own, different
         // from the one for a short record.
         Bytes b{0xdc, 0x00, 24};
         b.resize(27, 0);
         return error_of<BuildingMemories>(b);
       },
       "array had incorrect length, expected 23"},
      {"negative counter",
       [] {
         // 0xff is the one-byte integer -1; it must not wrap round to a huge unsigned count.
         return error_of<MekframeMemories>(Bytes{0x91, 0xff});
       },
       "invalid value: integer `-1`, expected u64"},
      {"Memories from bytes", [] { return error_of<Memories>(bin({1})); },
       "invalid type: integer `1`, expected struct BuildingMemories"},
      {"fifo [2, 0, 1]",
       [] {
         // The outer array has two elements: the first field as 91 90, then the fifo as 93 02 00
         // 01. The fifo's order is part of the state, so the deque is compared in sequence.
         const auto r = msgpack::decode<LogisticsBuffer>(cat({{0x92, 0x91, 0x90, 0x93, 0x02, 0x00, 0x01}}));
         if (!r) return r.error().message;
         return r->fifo == std::deque<tw::serial::Usize>{{2}, {0}, {1}} ? std::string() : std::string("wrong value");
       },
       ""},
      {"fifo as map",
       [] {
         return error_of<LogisticsBuffer>(Bytes{0x92, 0x91, 0x90, 0x80});
       },
       "invalid type: map, expected a sequence"},
      {"telemetry []",
       [] {
         // Here missing elements take defaults instead of failing as they do for Mood, and the
         // first default is 60, not zero.
         return decodes_to(Bytes{0x90}, ProductionTelemetry{60.0f, 0.0f, std::nullopt, 0.0});
       },
       ""},
      {"core storage [5]",
       [] {
         // Only the trailing field is missing, and it becomes empty.
         return decodes_to(Bytes{0x91, 0x05}, Tier1CoreStorage{tw::serial::Usize{5}, {}});
       },
       ""},
      {"core storage of 3",
       [] {
         // Defaults cover a short array only; a third element is still an error.
         return error_of<Tier1CoreStorage>(Bytes{0x93, 0x05, 0x90, 0x90});
       },
       "array had incorrect length, expected 2"},
      {"music of 2 bytes",
       [] {
         return error_of<MusicState>(bin({1, 2}));
       },
       "invalid length 2, expected struct MusicState with 4 elements"},
      {"offset from bytes",
       [] {
         // The record has three fields and the fourth byte is passed over, unlike an extra element
         // in array form.
         return decodes_to(bin({1, 2, 3, 4}), PositionOffset{1, 2, 3});
       },
       ""},
      {"offset 0.5",
       [] {
         // Floats are not turned into integers, though Mood above takes integers for floats.
         return error_of<PositionOffset>(cat({{0x93}, f32(0.5f), {0x00, 0x00}}));
       },
       "invalid type: floating point `0.5`, expected i32"},
      {"splitter [3]",
       [] {
         // This record has no default for its second field, so a short array is an error.
         return error_of<Splitter>(Bytes{0x91, 0x03});
       },
       "invalid length 1, expected struct Splitter with 2 elements"},
      {"grid node 2^32",
       [] {
         // The uint64 is 1 in its high half and 0 in its low half, and is refused as an entity.
         return error_of<PowerGridNode>(cat({{0x93, 0xcf, 0, 0, 0, 1, 0, 0, 0, 0}, f32(12), f32(3)}));
       },
       "Attempting to deserialize an invalid entity."},
      {"lifter []", [] { return decodes_to(Bytes{0x90}, LifterLevel1{}); }, ""},
      {"cycle with 1 as flag",
       [] {
         // Flags must be the boolean markers, such as 0xc2 for false; the integer 1 does not count
         // as true.
         return error_of<BuildingCycle>(cat({{0x94}, f32(1.5f), f32(3.0f), {0x01, 0xc2}}));
       },
       "invalid type: integer `1`, expected a boolean"},
  });
}

// A payload with one entry in each list it fills, so that round trips pass through nested records,
// a variant with content, a negative tile key and optional text. The fuzz test takes its starting
// body from here too.
SaveGameData sample_save() {
  SavePayload p;
  p.buildings.push_back(
      {BuildingType::Furnace,
       {10.5f, 2.0f, 4.5f},
       BuildingRotation::Degrees90,
       {BuildingComponentData{PlayerDeletable{}}, BuildingComponentData{BuildingCycle{1.0f, 4.0f, true, true}},
        BuildingComponentData{MachineProduction{GivenRecipe::SmeltIronIngot}}}});
  p.mekframes.push_back({1, "Tier 0 #1", {250, 3, 250}, {1, 0, 0}, true, -0.25f, {{ItemType::CopperOre, 9}}});
  p.segments.push_back({{{0, 2, 0}, {1, 2, 0}}, {{ItemType::IronOre, 1.5f, 1.0f}}});
  p.terrain_diff_data[{0, -1}] = {{1, 0, -3}};
  p.next_mekframe_id = 2;
  p.tier1_trigger_active = "tier1.a";
  p.tier1_trigger_cooldowns = {{"tier1.x", 30.0}};
  return current_save(p);
}

TEST(SaveDecode, TopRecordAndPayload) {
  const SaveGameData data = sample_save();
  // The patches below rely on the body's fixed opening: 92 01 81 ac in bytes 0 to 3, the twelve
  // letters of the variant name in 4 to 15, then dc 00 11, the payload's array header with its
  // count of 17.
  const Bytes body = encode_save_body(data);
  ASSERT_EQ(decodes_to(body, data), "");
  // The same body under the older variant name decodes to SaveVersion0 with identical contents.
  Bytes older = body;
  older[15] = '0';  // "SaveVersion1" -> "SaveVersion0"
  const auto v0 = msgpack::decode<SaveGameData>(older);
  ASSERT_TRUE(v0) << v0.error().message;
  ASSERT_TRUE(std::holds_alternative<SaveVersion0>(v0->save_version.value));
  // The two versions are different types, so they are compared through the SavePayload base they
  // share.
  EXPECT_EQ(static_cast<const SavePayload&>(std::get<SaveVersion0>(v0->save_version.value)),
            static_cast<const SavePayload&>(std::get<SaveVersion1>(data.save_version.value)));
  // The variant as its index.
  Bytes by_index{0x92, 0x01, 0x81, 0x01};
  // Skips the four opening bytes and the twelve-letter name, going on at the payload's array
  // header.
  by_index.insert(by_index.end(), body.begin() + 16, body.end());
  EXPECT_EQ(decodes_to(by_index, data), "");
  // Byte 3 is the variant index. With two versions, 0 and 1 are the valid ones.
  by_index[3] = 0x02;
  EXPECT_EQ(error_of<SaveGameData>(by_index), "invalid value: integer `2`, expected variant index 0 <= i < 2");
  // As a map with the entries reversed and an extra one.
  const Bytes version(body.begin() + 2, body.end());
  // In map form entries are found by name, so their order is free, and the value of the unknown
  // key `extra` is skipped.
  EXPECT_EQ(
      decodes_to(cat({{0x83}, str("save_version"), version, str("extra"), {0x90}, str("save_file_version"), {0x01}}),
                 data),
      "");
  // 0x80000000 is 2^31, one more than an i32 can hold. It has to be reported, not wrapped to a
  // negative version.
  EXPECT_EQ(error_of<SaveGameData>(cat({{0x92, 0xce, 0x80, 0x00, 0x00, 0x00}, version})),
            "invalid value: integer `2147483648`, expected i32");
  // A payload of sixteen elements.
  Bytes sixteen = body;
  // Makes sure byte 18 is still the low byte of the element count before it is patched; a change
  // in the header would otherwise damage some other byte.
  ASSERT_EQ(sixteen[18], 0x11);
  // The seventeenth element's bytes stay in the input, yet the error reported is the short count.
  sixteen[18] = 0x10;
  EXPECT_EQ(error_of<SaveGameData>(sixteen), "invalid length 16, expected struct SaveVersion1 with 17 elements");
  EXPECT_EQ(error_of<SaveGameData>(cat({{0x92, 0x01}, str("SaveVersion1")})),
            "invalid type: unit variant, expected newtype variant");
  // Nesting past the budget.
  Bytes deep = cat({{0x81}, str("x"), Bytes(2000, 0x91)});
  // The 2000 nested arrays sit under a key that is no field, so the depth limit has to hold for
  // skipped values as well. std::get throws if a record comes back instead of an error text.
  EXPECT_EQ(std::get<std::string>(decode_save_body(deep)), "Failed to deserialize save data: depth limit exceeded");
}

TEST(SaveWireDecode, CompositeComponents) {
  namespace wire = tw::serial::wire;
  const auto traffic = wire::decode<SegmentTraffic>(Bytes{0x00});
  ASSERT_TRUE(traffic);
  EXPECT_TRUE(traffic->items.empty());
  // The 12 is one past the last item index, as in the `item 12` case.
  EXPECT_EQ(wire::decode<SegmentTraffic>(Bytes{0x01, 0x05, 12, 0, 0, 0, 0, 0, 0, 0, 0}).error().kind,
            tw::serial::ErrorKind::InvalidValue);
  // A first entity of generation 5 with a zero low half.
  const auto power = power_wire_connections_codec();
  // The entity is a variable-length integer, seven bits to a byte, lowest first: four bytes 0x80
  // add nothing and 0x50 shifted by 28 is 5 * 2^32, which leaves the low 32 bits zero.
  EXPECT_FALSE(power.read(Bytes{0x01, 0x80, 0x80, 0x80, 0x80, 0x50, 0x01, 0x00}));
  EXPECT_FALSE(power.read(Bytes{0x01, 0x01, 0x01, 0x02}));  // a third kind
  Bytes vec;
  // In the wire format a vector is twelve bytes with no header, each float little-endian: 1.0f,
  // 0x3f800000, is written 00 00 80 3f.
  ASSERT_TRUE(wire::encode(glm::vec3{1.0f, 2.0f, 3.0f}, vec));
  EXPECT_EQ(vec, (Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40}));
  // Two records for Tier1: the second stands; a name twice in the once-set is held once.
  const Bytes record_a{0x01, 0x01, 'a', 0x00, 0x00, 0x00};
  // Starts with an empty queue where `record_a` queues one name; the 0x02 announces two names for
  // the once-set, both "x".
  const Bytes record_b{0x00, 0x00, 0x02, 0x01, 'x', 0x01, 'x', 0x00};
  // The leading 0x02 counts two entries, and each record follows the set index 0x01, Tier1.
  const auto runtime = wire::decode<TieredTriggerRuntime>(cat({{0x02, 0x01}, record_a, {0x01}, record_b}));
  ASSERT_TRUE(runtime) << runtime.error().message;
  ASSERT_EQ(runtime->sets.size(), 1u);
  // An empty queue shows that the second record replaced the first and was not merged into it.
  EXPECT_TRUE(runtime->sets.at(TriggerSet::Tier1).queue.empty());
  EXPECT_EQ(runtime->sets.at(TriggerSet::Tier1).fired_once, (std::set<std::string>{"x"}));
  // A million queued names announced with three bytes left: nothing reserved, the end of input reported.
  EXPECT_EQ(wire::decode<TieredTriggerRuntime>(Bytes{0x01, 0x01, 0xc0, 0x84, 0x3d, 0x01, 'a'}).error().kind,
            tw::serial::ErrorKind::EndOfInput);
}

// Random bytes, random mutations of a real body and every truncation: each gives the record or one error, and
// decompressing a mutated file stays within the cap.
TEST(SaveDecodeFuzz, RandomAndTruncatedInput) {
  const Bytes body = encode_save_body(sample_save());
  // The fixed seed repeats the same inputs on every run, so a failure can be reproduced with the
  // same standard library.
  std::mt19937 rng(20260102);
  std::uniform_int_distribution<int> byte(0, 255);
  // Covers each length from the empty input to one byte short of the body. Results are discarded:
  // what fails here is a crash or a sanitizer report.
  for (std::size_t n = 0; n < body.size(); ++n) (void)decode_save_body(std::span(body.data(), n));
  for (int round = 0; round < 3000; ++round) {
    Bytes b = body;
    // One to eight edits: round 0 makes one, round 7 eight, round 8 one again. Few edits leave
    // most of the body valid, so decoding gets past the header.
    const int edits = 1 + round % 8;
    for (int i = 0; i < edits; ++i)
      b[static_cast<std::size_t>(rng() % b.size())] = static_cast<std::uint8_t>(byte(rng));
    (void)decode_save_body(b);
    // Lengths run from 0 to 255, so empty input can occur as well.
    Bytes noise(static_cast<std::size_t>(rng() % 256));
    for (auto& x : noise) x = static_cast<std::uint8_t>(byte(rng));
    (void)decode_save_body(noise);
    (void)msgpack::decode<BuildingSaveData>(noise);
    (void)msgpack::decode<Memories>(noise);
    (void)msgpack::decode<SegmentSaveData>(noise);
    (void)tw::serial::wire::decode<TieredTriggerRuntime>(noise);
    (void)tw::serial::wire::decode<SegmentTraffic>(noise);
    (void)power_wire_connections_codec().read(noise);
  }
  const Bytes packed = compress_save_body(body).bytes;
  for (int round = 0; round < 300; ++round) {
    Bytes b = packed;
    b[static_cast<std::size_t>(rng() % b.size())] = static_cast<std::uint8_t>(byte(rng));
    // Cuts zero to three bytes off the end, so damage to the tail is tried along with the changed
    // byte.
    b.resize(b.size() - static_cast<std::size_t>(rng() % 4));
    // The cap is 65536 bytes of output. A changed byte may make the data unpack to something else,
    // but never to more than this.
    const auto out = decompress_save_data(b, 1 << 16);
    // Not getting bytes back is a valid outcome for a damaged file; the size is checked only when
    // there are some.
    if (auto* inflated = std::get_if<Bytes>(&out)) {
      EXPECT_LE(inflated->size(), std::size_t{1} << 16);
      (void)decode_save_body(*inflated);
    }
  }
}

}  // namespace
}  // namespace tarn
