/*
 * Feeds hand-written MessagePack bytes to the reader and checks the decoded value or the exact
 * error text. Small local types, together with those from the schema fixtures, describe their
 * fields through tw_describe or a macro, and the reader follows that description when it picks a
 * form and words an error. Bytes are assembled by cat and str, decoded by dec, and reduced by msg
 * to one string that run_cases compares row by row. Later tests also send values through the
 * writer and back in both record forms. The tests share no mutable state, so they can run in any
 * order.
 */
#include "serial/msgpack_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "schema_fixtures.hpp"
#include "serial/msgpack_writer.hpp"

using namespace tw::serial;
using namespace fixture;
using Bytes8 = std::vector<std::uint8_t>;

namespace reader_fixture {

// The default is the identity rotation, with w at 1 and the rest at 0.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const Quat&, const Quat&) = default;
};
// Has to stay in the namespace of Quat: argument-dependent lookup searches it because Quat is a
// template argument of the Tag parameter. The `expecting` text replaces the generic wording in
// errors, as in "invalid length 0, expected a sequence of 4 f32 values".
constexpr auto tw_describe(tw::serial::Tag<Quat>) {
  return tw::serial::tuple_record<Quat>("Quat", &Quat::x, &Quat::y, &Quat::z, &Quat::w)
      .expecting("a sequence of 4 f32 values");
}
// Serves as a std::map key in the tests below, so it needs an ordering; the defaulted comparison
// goes by x first and then y.
struct IVec2 {
  std::int32_t x = 0, y = 0;
  friend auto operator<=>(const IVec2&, const IVec2&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<IVec2>) {
  return tw::serial::tuple_record<IVec2>("IVec2", &IVec2::x, &IVec2::y).expecting("a sequence of 2 i32 values");
}

struct GlobalCamera {
  Vec3 position;
  Quat rotation;
  float pitch = 0;
  float yaw = 0;
  friend bool operator==(const GlobalCamera&, const GlobalCamera&) = default;
};
// The order of names here is part of the format: it gives the position in array form, the integer
// keys 0 to 3 in map form, and which missing field is reported first.
TW_RECORD(GlobalCamera, position, rotation, pitch, yaw)

struct MekframeSave {
  // Seven fields of mixed kinds. Their order matters to the tests, which aim a wrong value at a
  // chosen field by its position: id comes first and name second.
  Usize id;
  std::string name;
  Vec3 position;
  Vec3 rotation;
  bool is_active = false;
  float camera_pitch = 0;
  std::vector<ItemStack> inventory;
};
TW_RECORD(MekframeSave, id, name, position, rotation, is_active, camera_pitch, inventory)

struct PositionOffset {
  std::int32_t x = 0, y = 0, z = 0;
};
TW_RECORD(PositionOffset, x, y, z)

struct Counter {
  // A record with a single field, which brings out the singular wording "1 element" in length
  // errors.
  std::uint64_t tier0_mekframe = 0;
};
TW_RECORD(Counter, tier0_mekframe)

struct Music {
  float timer_elapsed = 0;
  float timer_duration = 0;
  bool enabled = false;
  // May be absent from a map, but array form still needs an element in its place.
  std::optional<Phase> phase;
};
TW_RECORD(Music, timer_elapsed, timer_duration, enabled, phase)

struct Strict {
  std::uint32_t a = 0;
};
constexpr auto tw_describe(tw::serial::Tag<Strict>) {
  using namespace tw::serial;
  // Turns an unknown key into an error, where the other records skip it along with its value.
  return record<Strict>("Strict", field("a", &Strict::a)).deny_unknown();
}

// Each level is one array: the nesting depth of a value equals its number of brackets.
struct Tree {
  std::vector<Tree> kids;
};
// A wrapper adds no level of its own, so the bytes for a Tree are simply those of its list.
TW_WRAPPER(Tree, kids)

}  // namespace reader_fixture

using namespace reader_fixture;

namespace {

// Joins fragments in order, which lets a test mix raw markers with encoded text.
Bytes8 cat(std::initializer_list<Bytes8> parts) {
  Bytes8 out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Encodes the short string form, whose marker has five bits for the length, so s must be at most
// 31 bytes. "iron_ore" has 8 and gets 0xA8. A 32-byte text would get 0xA0, because that bit is
// already set in the marker, and would read as an empty string followed by stray bytes.
Bytes8 str(std::string_view s) {
  Bytes8 out{static_cast<std::uint8_t>(0xA0 | s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

template <class T>
Result<T> dec(const Bytes8& b) {
  return msgpack::decode<T>(std::span<const std::uint8_t>(b));
}
// "OK" or the error's message.
template <class T>
std::string msg(const Bytes8& b) {
  auto r = dec<T>(b);
  return r.ok() ? "OK" : r.error().message;
}

// One row of an error table. The function pointer fixes the type to decode, so rows for different
// types can share a table.
struct ErrCase {
  const char* what;
  Bytes8 bytes;
  std::string expected;
  std::string (*run)(const Bytes8&);
};

// Uses the non-fatal check, so one mismatch does not hide the rows after it; `what` names the row
// that failed.
void run_cases(std::initializer_list<ErrCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(c.run(c.bytes), c.expected) << c.what;
}

}  // namespace

TEST(MsgpackReaderTest, ReaderCoreErrors) {
  // The wording tells where the input ended: before a marker, inside a fixed-width number or
  // count, or inside a text body. 0xCE needs four bytes and finds two, giving "failed to fill
  // whole buffer", while 0xD9 0x0A announces ten characters and finds four, giving "unexpected end
  // of file". Wrong kinds also have two wordings, one naming the marker and one naming the value,
  // and which applies depends on both the target and the marker: a flag given nil names the value,
  // but given text it names the marker.
  run_cases({
      {"empty body", {}, "IO error while reading marker: failed to fill whole buffer", &msg<ItemStack>},
      {"uint32 cut short",
       {0xCE, 0x00, 0x01},
       "IO error while reading data: failed to fill whole buffer",
       &msg<std::uint32_t>},
      {"str8 longer than input",
       {0xD9, 0x0A, 'a', 'b', 'c', 'd'},
       "IO error while reading data: unexpected end of file",
       &msg<std::string>},
      {"array16 count cut short",
       {0xDC, 0x00},
       "IO error while reading data: failed to fill whole buffer",
       &msg<std::vector<std::uint32_t>>},
      {"reserved marker", {0xC1}, "wrong msgpack marker Reserved", &msg<ItemStack>},
      {"reserved as number", {0xC1}, "wrong msgpack marker Reserved", &msg<std::uint32_t>},
      {"text for f32", cat({str("hello")}), "wrong msgpack marker FixStr(5)", &msg<float>},
      {"nil for f32", {0xC0}, "invalid type: unit value, expected f32", &msg<float>},
      {"-1 for u64", {0xD0, 0xFF}, "invalid value: integer `-1`, expected u64", &msg<std::uint64_t>},
      {"300 for u8", {0xCD, 0x01, 0x2C}, "invalid value: integer `300`, expected u8", &msg<std::uint8_t>},
      {"invalid utf-8 text",
       {0xA1, 0xFF},
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0",
       &msg<std::string>},
      {"incomplete utf-8 text",
       {0xA2, 'a', 0xE2},
       "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1",
       &msg<std::string>},
      {"invalid utf-8 bin for text",
       {0xC4, 0x01, 0xFF},
       "invalid value: byte array, expected a string",
       &msg<std::string>},
      {"float for text",
       {0xCA, 0x3F, 0xC0, 0x00, 0x00},
       "invalid type: floating point `1.5`, expected a string",
       &msg<std::string>},
      {"extension for list",
       {0xD4, 0x01, 0x00},
       "invalid type: newtype struct, expected a sequence",
       &msg<std::vector<ItemStack>>},
      {"two bytes for vec3",
       {0xC4, 0x02, 0x01, 0x02},
       "invalid length 2, expected a sequence of 3 f32 values",
       &msg<Vec3>},
      {"nil for a record", {0xC0}, "invalid type: unit value, expected struct MekframeSave", &msg<MekframeSave>},
      {"text for a numeric field", cat({{0x97}, str("x")}), "wrong msgpack marker FixStr(1)", &msg<MekframeSave>},
      {"negative fixint marker name", {0xFD}, "invalid type: integer `-3`, expected a string", &msg<std::string>},
      {"fixpos for a flag", {0x05}, "invalid type: integer `5`, expected a boolean", &msg<bool>},
      {"nil for a flag", {0xC0}, "invalid type: unit value, expected a boolean", &msg<bool>},
      {"fixstr for a flag", {0xA1, 'x'}, "wrong msgpack marker FixStr(1)", &msg<bool>},
      {"map for a flag", {0x80}, "wrong msgpack marker FixMap(0)", &msg<bool>},
      {"invalid entity", {0xCF, 0, 0, 0, 1, 0, 0, 0, 0}, "Attempting to deserialize an invalid entity.", &msg<Entity>},
      {"valid entity", {0x01}, "OK", &msg<Entity>},
      {"usize names itself", {0xFF}, "invalid value: integer `-1`, expected usize", &msg<Usize>},
  });
}

TEST(MsgpackReaderTest, IntegerRangesAndFloatConversions) {
  // The range check looks at the value and not at the width or sign of its encoding, so a signed
  // 64-bit 7 fits an unsigned 32-bit target.
  EXPECT_EQ(*dec<std::uint32_t>({0xD3, 0, 0, 0, 0, 0, 0, 0, 7}), 7u);
  EXPECT_EQ(msg<std::uint32_t>({0xCF, 0, 0, 0, 1, 0, 0, 0, 0}), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(msg<std::uint32_t>({0xFF}), "invalid value: integer `-1`, expected u32");
  // The bytes are 3.0. A float is refused for an integer target even when it is a whole number.
  EXPECT_EQ(msg<std::uint32_t>({0xCA, 0x40, 0x40, 0x00, 0x00}), "invalid type: floating point `3.0`, expected u32");
  EXPECT_EQ(msg<std::int32_t>({0xCE, 0x80, 0, 0, 0}), "invalid value: integer `2147483648`, expected i32");
  // The expected value is the smallest 32-bit integer, written as a subtraction because the
  // literal 2147483648 does not fit an int before the minus is applied.
  EXPECT_EQ(*dec<std::int32_t>({0xD3, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}), -2147483647 - 1);
  EXPECT_EQ(msg<std::int32_t>({0xD3, 0, 0, 0, 0, 0x80, 0, 0, 0}), "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(*dec<std::uint64_t>({0xD3, 0, 0, 0, 0, 0, 0, 0, 9}), 9u);
  EXPECT_EQ(*dec<float>({0x03}), 3.0f);
  // 2^64-1 has more significant bits than a float can hold and rounds up to 2^64. Integers lose
  // precision here without an error.
  EXPECT_EQ(*dec<float>({0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 18446744073709551616.0f);
  EXPECT_EQ(*dec<float>({0xCB, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}), 0.1f);   // nearest single
  // A double beyond the single-precision range becomes infinity instead of failing.
  const float inf = *dec<float>({0xCB, 0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C});  // 1e300
  EXPECT_TRUE(std::isinf(inf) && inf > 0);
  const float nan = *dec<float>({0xCB, 0xFF, 0xF8, 0, 0, 0, 0, 0, 0});  // NaN with the sign bit
  EXPECT_TRUE(std::isnan(nan) && std::signbit(nan));
  // Widening must keep the sign of a NaN as well. Since NaN compares unequal to everything, the
  // test looks at its class and sign bit instead of its value.
  const double wide = *dec<double>({0xCA, 0xFF, 0xC0, 0x00, 0x00});
  EXPECT_TRUE(std::isnan(wide) && std::signbit(wide));
  EXPECT_EQ(msg<float>({0xC3}), "invalid type: boolean `true`, expected f32");
  EXPECT_EQ(msg<double>({0xC0}), "invalid type: unit value, expected f64");
  // A float64 marker with five bytes left: the data-read error, nothing left afterwards.
  EXPECT_EQ(msg<double>({0xCB, 1, 2, 3, 4, 5}), "IO error while reading data: failed to fill whole buffer");
}

TEST(MsgpackReaderTest, RecordsFromArraysAndMaps) {
  const Bytes8 iron = str("iron_ore");
  const ItemStack five{ItemType::IronOre, 5};
  // 0x92 opens an array of two and 0x82 a map of two; the reader picks the form of the record from
  // that marker.
  EXPECT_EQ(*dec<ItemStack>(cat({{0x92}, iron, {0x05}})), five);
  EXPECT_EQ(*dec<ItemStack>(cat({{0x82}, str("quantity"), {0x05}, str("item"), iron})), five);
  // An unknown key's value is skipped whatever its shape.
  EXPECT_EQ(*dec<ItemStack>(
                cat({{0x83}, str("item"), iron, str("extra"), {0x81, 0x01, 0x91, 0x80}, str("quantity"), {0x05}})),
            five);
  // Integer keys select by position; keys beyond the fields are ignored.
  EXPECT_EQ(*dec<ItemStack>(cat({{0x83, 0x00}, iron, {0x01, 0x05, 0x07, 0xC3}})), five);
  // The last key is 2^32. Cut down to 32 bits it would be 0 and would clash with the item already
  // read, so the position has to be compared at full width.
  EXPECT_EQ(*dec<ItemStack>(cat({{0x83, 0x00}, iron, {0x01, 0x05, 0xCF, 0, 0, 0, 1, 0, 0, 0, 0, 0xC3}})), five);
  // A byte-string key is matched by name.
  EXPECT_EQ(*dec<ItemStack>(cat({{0x82, 0xC4, 0x04, 'i', 't', 'e', 'm'}, iron, str("quantity"), {0x05}})), five);
  // The duplicate is reported on sight of the second key: its nil value would be a different error
  // if it were read first. An array that is too long is noticed after the known fields are filled,
  // so its message has another form than the one for a short array. A zero in the signed 0xD0
  // encoding is refused as a key although the plain byte 0x00 selects field 0.
  run_cases({
      {"duplicate", cat({{0x82}, str("item"), iron, str("item"), {0xC0}}), "duplicate field `item`", &msg<ItemStack>},
      {"missing item", cat({{0x81}, str("quantity"), {0x05}}), "missing field `item`", &msg<ItemStack>},
      {"empty map", {0x80}, "missing field `item`", &msg<ItemStack>},
      {"case counts", cat({{0x82}, str("Item"), iron, str("quantity"), {0x05}}), "missing field `item`",
       &msg<ItemStack>},
      {"negative key", cat({{0x81, 0xFF}, iron}), "invalid type: integer `-1`, expected field identifier",
       &msg<ItemStack>},
      {"int8 zero key", cat({{0x81, 0xD0, 0x00}, iron}), "invalid type: integer `0`, expected field identifier",
       &msg<ItemStack>},
      {"array key", {0x81, 0x90, 0x00}, "invalid type: sequence, expected field identifier", &msg<ItemStack>},
      {"short array", cat({{0x91}, iron}), "invalid length 1, expected struct ItemStack with 2 elements",
       &msg<ItemStack>},
      {"long array", cat({{0x93}, iron, {0x05, 0x05}}), "array had incorrect length, expected 2", &msg<ItemStack>},
      {"empty array", {0x90}, "invalid length 0, expected struct ItemStack with 2 elements", &msg<ItemStack>},
      {"unknown field refused", cat({{0x81}, str("b"), {0x01}}), "unknown field `b`, expected `a`", &msg<Strict>},
  });
  // Declaration order decides which missing field is reported.
  const Bytes8 v3{0x93, 0x01, 0x02, 0x03};
  const Bytes8 q4{0x94, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(msg<GlobalCamera>(cat({{0x83}, str("position"), v3, str("rotation"), q4, str("pitch"), {0x01}})),
            "missing field `yaw`");
  // Both rotation and pitch are absent, and rotation is named because it is declared earlier.
  EXPECT_EQ(msg<GlobalCamera>(cat({{0x82}, str("yaw"), {0x01}, str("position"), v3})), "missing field `rotation`");
  // The repeated key carries `true`, which is no position, yet the duplicate is what gets
  // reported.
  EXPECT_EQ(msg<GlobalCamera>(cat({{0x82}, str("position"), v3, str("position"), {0xC3}})),
            "duplicate field `position`");
  // Integer keys in reverse order: 3 takes 4 (yaw), 2 takes 5 (pitch), 1 takes the quaternion and
  // 0 the position. The expected value therefore ends in 5, 4, following declaration order.
  const auto by_int = dec<GlobalCamera>(cat({{0x84, 0x03, 0x04, 0x02, 0x05, 0x01}, q4, {0x00}, v3}));
  ASSERT_TRUE(by_int.ok()) << by_int.error().message;
  EXPECT_EQ(*by_int, (GlobalCamera{{1, 2, 3}, {0, 0, 0, 1}, 5, 4}));
  EXPECT_EQ(msg<GlobalCamera>(cat({{0x93}, v3, q4, {0x01}})),
            "invalid length 3, expected struct GlobalCamera with 4 elements");
  EXPECT_EQ(msg<GlobalCamera>(cat({{0x95}, v3, q4, {0x01, 0x02, 0x03}})), "array had incorrect length, expected 4");
  // Optional fields missing from a map are empty; in an array they are positional.
  auto music =
      dec<Music>(cat({{0x83}, str("timer_elapsed"), {0x01}, str("timer_duration"), {0x02}, str("enabled"), {0xC3}}));
  ASSERT_TRUE(music.ok()) << music.error().message;
  EXPECT_FALSE(music->phase.has_value());
  // An array with one element too few is an error even though the missing last field is optional.
  EXPECT_EQ(msg<Music>({0x93, 0x01, 0x02, 0xC3}), "invalid length 3, expected struct Music with 4 elements");
  EXPECT_EQ(dec<Music>(cat({{0x94, 0x01, 0x02, 0xC3}, str("Delay")}))->phase, Phase::Delay);
}

TEST(MsgpackReaderTest, Enumerations) {
  EXPECT_EQ(*dec<ItemType>(str("screws")), ItemType::Screws);
  // A variant without data may also come as a one-entry map from its name to nil.
  EXPECT_EQ(*dec<ItemType>(cat({{0x81}, str("screws"), {0xC0}})), ItemType::Screws);
  // A bare index counts from zero in declaration order, so 11 is the last of the twelve kinds.
  EXPECT_EQ(*dec<ItemType>({0x0B}), ItemType::LowPowerWire);
  EXPECT_EQ(*dec<Phase>({0xC4, 0x05, 'D', 'e', 'l', 'a', 'y'}), Phase::Delay);
  // Three or more names are introduced by "one of"; an enum with two is worded "`Playing` or
  // `Delay`", as the rows below expect.
  const std::string all_items =
      "one of `iron_ore`, `copper_ore`, `zinc_ore`, `basalt_ore`, `iron_ingot`, `copper_ingot`, `zinc_ingot`, "
      "`structural_iron`, `galvanized_iron`, `bascrete`, `screws`, `low_power_wire`";
  // For a map whose entry count is not one, the number in the message is the count that was found:
  // 2 for two entries and 0 for none. Names given as raw bytes are matched first and shown with a
  // replacement character where they are not UTF-8, whereas text has to be valid UTF-8 before it
  // is compared at all. Inside the map form a unit variant accepts nil alone, so even an empty
  // array is refused.
  run_cases({
      {"index past the end", {0x0C}, "invalid value: integer `12`, expected variant index 0 <= i < 12", &msg<ItemType>},
      {"signed index", {0xD0, 0x05}, "invalid type: integer `5`, expected variant identifier", &msg<ItemType>},
      {"nil identifier", {0xC0}, "invalid type: unit value, expected variant identifier", &msg<ItemType>},
      {"unknown name", str("Screws"), "unknown variant `Screws`, expected " + all_items, &msg<ItemType>},
      {"two names", str("Pause"), "unknown variant `Pause`, expected `Playing` or `Delay`", &msg<Phase>},
      {"unknown bytes shown lossy",
       {0xC4, 0x02, 'D', 0xFF},
       "unknown variant `D\xEF\xBF\xBD`, expected `Playing` or `Delay`",
       &msg<Phase>},
      {"invalid utf-8 name",
       {0xA2, 'D', 0xFF},
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1",
       &msg<Phase>},
      {"two-entry map", cat({{0x82}, str("Delay"), {0xC0}, str("Delay"), {0xC0}}),
       "array had incorrect length, expected 2", &msg<Phase>},
      {"empty map", {0x80}, "array had incorrect length, expected 0", &msg<Phase>},
      {"map16 cut short", {0xDE, 0x00}, "IO error while reading data: failed to fill whole buffer", &msg<Phase>},
      {"payload not nil", cat({{0x81}, str("Delay"), {0xC2}}), "wrong msgpack marker False", &msg<Phase>},
      {"payload empty array", cat({{0x81}, str("screws"), {0x90}}), "wrong msgpack marker FixArray(0)", &msg<ItemType>},
      {"payload missing", cat({{0x81}, str("Playing")}), "IO error while reading marker: failed to fill whole buffer",
       &msg<Phase>},
      {"array identifier", {0x91, 0x00}, "invalid type: sequence, expected variant identifier", &msg<Phase>},
      {"data variant given bare", str("StraightBelt"), "invalid type: unit variant, expected newtype variant",
       &msg<Component>},
      {"data variant unknown", cat({{0x81}, str("Belt"), {0x90}}),
       "unknown variant `Belt`, expected one of `Fabricator`, `Telemetry`, `StraightBelt`, `Inventory`",
       &msg<Component>},
      {"data variant index",
       {0x81, 0x04, 0x90},
       "invalid value: integer `4`, expected variant index 0 <= i < 4",
       &msg<Component>},
  });
  // The payload here is an empty struct, which accepts an empty array as well as nil, unlike the
  // plain unit variants tested above.
  EXPECT_EQ(*dec<Component>(cat({{0x81}, str("StraightBelt"), {0x90}})), Component{StraightBelt{}});
  EXPECT_EQ(*dec<Component>(cat({{0x81}, str("StraightBelt"), {0xC0}})), Component{StraightBelt{}});
  // Reads from the outside in: a one-entry map, variant index 3 (Inventory), the record as an
  // array of one field, a slot list of one element, and nil for the empty slot.
  EXPECT_EQ(*dec<Component>({0x81, 0x03, 0x91, 0x91, 0xC0}), Component{Inventory{{std::nullopt}}});
}

TEST(MsgpackReaderTest, UnitRecords) {
  // Among arrays, just the one-byte empty array 0x90 stands for a unit struct. The same empty
  // array with a 16-bit count is refused, so the check goes by the marker and not by the length.
  run_cases({
      {"empty array", {0x90}, "OK", &msg<StraightBelt>},
      {"nil", {0xC0}, "OK", &msg<StraightBelt>},
      {"one-element array",
       {0x91, 0x00},
       "invalid type: sequence, expected unit struct StraightBelt",
       &msg<StraightBelt>},
      {"empty array16",
       {0xDC, 0x00, 0x00},
       "invalid type: sequence, expected unit struct StraightBelt",
       &msg<StraightBelt>},
      {"empty map", {0x80}, "invalid type: map, expected unit struct StraightBelt", &msg<StraightBelt>},
      {"text",
       {0xA3, 'a', 'b', 'c'},
       "invalid type: string \"abc\", expected unit struct Fabricator",
       &msg<Fabricator>},
      {"bytes", {0xC4, 0x01, 0x00}, "invalid type: byte array, expected unit struct Fabricator", &msg<Fabricator>},
      {"false", {0xC2}, "invalid type: boolean `false`, expected unit struct Fabricator", &msg<Fabricator>},
      {"reserved", {0xC1}, "wrong msgpack marker Reserved", &msg<Fabricator>},
  });
  // With one level of budget left, entering the array fails before the type is judged.
  const Bytes8 one{0x91, 0x00};
  msgpack::Reader r{std::span<const std::uint8_t>(one)};
  // With the normal budget the same bytes give the "invalid type: sequence" error listed above, so
  // this shows which of the two checks comes first.
  r.set_depth_budget(1);
  StraightBelt s;
  // A direct read reports failure through its return value and leaves the details on the reader,
  // where decode hands back a Result.
  ASSERT_FALSE(r.read(s));
  EXPECT_EQ(r.error().message, "depth limit exceeded");
  EXPECT_EQ(r.error().kind, ErrorKind::TooDeep);
}

TEST(MsgpackReaderTest, RecordsFromByteStrings) {
  // A byte string can stand for a record: each byte is one unsigned integer handed to the next
  // field in order.
  EXPECT_EQ(*dec<Mood>({0xC4, 0x05, 1, 2, 3, 4, 5}), (Mood{1, 2, 3, 4, 5}));
  // Bytes beyond the last field are ignored, while a real array of that length would be an error.
  EXPECT_EQ(*dec<Mood>({0xC4, 0x07, 1, 2, 3, 4, 5, 6, 7}), (Mood{1, 2, 3, 4, 5}));
  const auto off = *dec<PositionOffset>({0xC4, 0x03, 0x01, 0xFF, 0x00});
  // The byte 0xFF arrives as 255, not -1, although the field is signed.
  EXPECT_EQ(off.y, 255);
  // With no bytes at all, fields that have a default keep it.
  EXPECT_EQ(*dec<Telemetry>({0xC4, 0x00}), Telemetry{});
  EXPECT_EQ(dec<Telemetry>({0xC4, 0x01, 0x1E})->window_secs, 30.0f);
  // The refusal comes from the field a byte lands on. For MekframeSave the first byte fills id,
  // and the second, 2, reaches name, which takes no integer. An optional takes none either, so the
  // third byte of Telemetry fails. An empty byte string still makes a valid empty list, because no
  // element has to be converted.
  run_cases({
      {"too few", {0xC4, 0x03, 1, 2, 3}, "invalid length 3, expected struct Mood with 5 elements", &msg<Mood>},
      {"optional refuses a byte", {0xC4, 0x03, 1, 2, 3}, "invalid type: integer `3`, expected option", &msg<Telemetry>},
      {"enum refuses a byte", {0xC4, 0x01, 0x01}, "invalid type: integer `1`, expected enum ItemType", &msg<ItemStack>},
      {"one-field record", {0xC4, 0x00}, "invalid length 0, expected struct Counter with 1 element", &msg<Counter>},
      {"text refuses a byte",
       {0xC4, 0x02, 0x01, 0x02},
       "invalid type: integer `2`, expected a string",
       &msg<MekframeSave>},
      {"vector refuses a byte",
       {0xC4, 0x01, 0x01},
       "invalid type: integer `1`, expected a sequence of 3 f32 values",
       &msg<GlobalCamera>},
      {"list of enums",
       {0xC4, 0x01, 0x01},
       "invalid type: integer `1`, expected enum ItemType",
       &msg<std::vector<ItemType>>},
      {"empty bin list", {0xC4, 0x00}, "OK", &msg<std::vector<ItemType>>},
      {"pair from bytes",
       {0xC4, 0x01, 0x41},
       "invalid type: integer `65`, expected a string",
       &msg<std::pair<std::string, double>>},
      {"empty pair bytes",
       {0xC4, 0x00},
       "invalid length 0, expected a tuple of size 2",
       &msg<std::pair<std::string, double>>},
  });
  // The fourth byte, 40, is left over and ignored, as for records.
  EXPECT_EQ(*dec<Vec3>({0xC4, 0x04, 0x0A, 0x14, 0x1E, 0x28}), (Vec3{10, 20, 30}));
  EXPECT_EQ(*dec<std::deque<Usize>>({0xC4, 0x03, 0x02, 0x00, 0x01}), (std::deque<Usize>{2, 0, 1}));
  // For a text target the same bytes are the characters themselves, not a list of numbers.
  EXPECT_EQ(*dec<std::string>({0xC4, 0x03, 'a', 'b', 'c'}), "abc");
}

TEST(MsgpackReaderTest, SequencesTuplesAndMaps) {
  EXPECT_EQ(*dec<Vec3>({0x93, 0x01, 0x02, 0x03}), (Vec3{1, 2, 3}));
  // Short and long tuples differ in wording, as records do. In the array32 row the count claims
  // 4294967295 elements but two follow, so the failure is a missing third marker. That row also
  // keeps memory use in check, because a reservation taken straight from the count would ask for
  // billions of items.
  run_cases({
      {"short vec3",
       {0x92, 0xCA, 0x3F, 0x80, 0, 0, 0xCA, 0x40, 0, 0, 0},
       "invalid length 2, expected a sequence of 3 f32 values",
       &msg<Vec3>},
      {"long vec3", {0x94, 0x01, 0x02, 0x03, 0x04}, "array had incorrect length, expected 3", &msg<Vec3>},
      {"empty quat", {0x90}, "invalid length 0, expected a sequence of 4 f32 values", &msg<Quat>},
      {"map for list", {0x80}, "invalid type: map, expected a sequence", &msg<std::vector<ItemStack>>},
      {"text for list", {0xA1, 'x'}, "invalid type: string \"x\", expected a sequence", &msg<std::vector<ItemStack>>},
      {"scalar for list", {0x05}, "invalid type: integer `5`, expected a sequence", &msg<std::vector<ItemStack>>},
      {"array for map", {0x90}, "invalid type: sequence, expected a map", &msg<std::map<IVec2, std::vector<Vec3>>>},
      {"bin for map",
       {0xC4, 0x00},
       "invalid type: byte array, expected a map",
       &msg<std::map<IVec2, std::vector<Vec3>>>},
      {"short pair", cat({{0x91}, str("a")}), "invalid length 1, expected a tuple of size 2",
       &msg<std::pair<std::string, double>>},
      {"long pair", cat({{0x93}, str("a"), {0x05, 0x05}}), "array had incorrect length, expected 2",
       &msg<std::pair<std::string, double>>},
      // A count the input does not back: the reservation is capped and the input ends.
      {"array32 of 2^32-1",
       cat({{0xDD, 0xFF, 0xFF, 0xFF, 0xFF, 0x92}, str("iron_ore"), {0x01, 0x92}, str("iron_ore"), {0x02}}),
       "IO error while reading marker: failed to fill whole buffer", &msg<std::vector<ItemStack>>},
      {"map32 of 2^32-1",
       {0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02},
       "IO error while reading marker: failed to fill whole buffer",
       &msg<std::map<std::uint32_t, std::uint32_t>>},
      {"third element fails", cat({{0x95, 0x90, 0x90}, str("x"), {0x90, 0x90}}),
       "invalid type: string \"x\", expected unit struct Fabricator", &msg<std::vector<Fabricator>>},
  });
  const auto entry = *dec<std::pair<std::string, double>>(cat({{0x92}, str("a"), {0x05}}));
  EXPECT_EQ(entry.first, "a");
  // A whole number is accepted for a double, so 5 becomes 5.0.
  EXPECT_EQ(entry.second, 5.0);
  // A repeated map key keeps the later value.
  const auto m = *dec<std::map<IVec2, std::vector<Vec3>>>(
      {0x82, 0x92, 0x01, 0x02, 0x91, 0x93, 1, 1, 1, 0x92, 0x01, 0x02, 0x91, 0x93, 2, 2, 2});
  // Two entries are announced, but both keys decode to {1, 2}, so the map ends up with one.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.begin()->second, (std::vector<Vec3>{{2, 2, 2}}));
  // Records nested in a list choose their form independently.
  const auto mixed = *dec<std::vector<ItemStack>>(
      cat({{0x92, 0x92}, str("screws"), {0x01, 0x82}, str("quantity"), {0x02}, str("item"), str("bascrete")}));
  // The first element is an array and the second a map with its keys reversed, so the form cannot
  // be decided once for the whole list.
  EXPECT_EQ(mixed, (std::vector<ItemStack>{{ItemType::Screws, 1}, {ItemType::Bascrete, 2}}));
  // Bytes after the top-level value are never looked at.
  EXPECT_EQ(msg<ItemStack>(cat({{0x92}, str("screws"), {0x01, 0xC1, 0xC1}})), "OK");
}

TEST(MsgpackReaderTest, DepthBudget) {
  // Writes levels - 1 one-element arrays around an empty one, so nested(3) is 0x91 0x91 0x90. The
  // argument must be at least 1, since the subtraction is unsigned.
  auto nested = [](std::size_t levels) {
    Bytes8 b(levels - 1, 0x91);
    b.push_back(0x90);
    return b;
  };
  EXPECT_EQ(msg<Tree>(nested(1023)), "OK");
  // Level 1024 is refused although it is just an empty array: entering a container uses up budget,
  // whatever it holds.
  EXPECT_EQ(msg<Tree>(nested(1024)), "depth limit exceeded");
  // The same bound holds for values that are skipped under an unknown key (the record is level 1).
  auto under_key = [&](std::size_t levels) {
    return cat({{0x83}, str("deep"), nested(levels), str("item"), str("screws"), str("quantity"), {0x01}});
  };
  // The record takes one level, so 1022 below it reach the same total of 1023 that passed above.
  EXPECT_EQ(msg<ItemStack>(under_key(1022)), "OK");
  EXPECT_EQ(msg<ItemStack>(under_key(1023)), "depth limit exceeded");
  // Extension values count as a level as well, and are skipped whole.
  EXPECT_EQ(
      msg<ItemStack>(
          cat({{0x83}, str("x"), {0xC7, 0x02, 0x05, 0xAA, 0xBB}, str("item"), str("screws"), str("quantity"), {0x01}})),
      "OK");
  // The header announces two data bytes and one follows. Skipping has to check the length against
  // the input just as reading does.
  EXPECT_EQ(msg<ItemStack>(cat({{0x83}, str("x"), {0xC7, 0x02, 0x05, 0xAA}})),
            "IO error while reading data: unexpected end of file");
}

TEST(MsgpackReaderTest, RoundTripsWithTheWriterInBothForms) {
  const auto e = sample_everything();
  // Array form relies on field order and map form on field names, so a description out of step
  // with the reader could pass in one form and fail in the other.
  for (auto form : {msgpack::RecordForm::Array, msgpack::RecordForm::Map}) {
    const auto bytes = msgpack::to_bytes(e, form);
    auto back = dec<Everything>(bytes);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, e);
  }
}

namespace tagged_fixture {
struct Adjust {
  float delta = 0;
  // The initializer is a C++ default and nothing more. The field stays required when reading,
  // which is why the error table below expects "missing field `times`".
  std::uint32_t times = 1;
  friend bool operator==(const Adjust&, const Adjust&) = default;
};
TW_RECORD(Adjust, delta, times)
struct Action {
  // The alternatives line up by position with the variants in the description: monostate is
  // "Nothing" and Adjust is "Adjust". Reordering one side without the other would attach names to
  // the wrong types.
  std::variant<std::monostate, Adjust> value;
  friend bool operator==(const Action&, const Action&) = default;
};
// Adjacent tagging keeps name and payload apart, under "t" and "c", so the payload's fields cannot
// clash with the tag.
constexpr auto tw_describe(tw::serial::Tag<Action>) {
  using namespace tw::serial;
  return data_enum("Action", &Action::value, unit_variant("Nothing"), struct_variant("Adjust"))
      .adjacently_tagged("t", "c");
}
struct Shape2 {
  std::variant<std::monostate, Adjust> value;
  friend bool operator==(const Shape2&, const Shape2&) = default;
};
// Internal tagging puts "type" in the same map as the payload's own fields, so no field of a
// payload may use that name.
constexpr auto tw_describe(tw::serial::Tag<Shape2>) {
  using namespace tw::serial;
  return data_enum("Shape2", &Shape2::value, unit_variant("Nothing"), struct_variant("Adjust"))
      .internally_tagged("type");
}
struct Outer {
  std::uint32_t id = 0;
  Adjust inner;
  friend bool operator==(const Outer&, const Outer&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Outer>) {
  using namespace tw::serial;
  // Flattening lifts delta and times to the level of id, so the map has three keys and none called
  // "inner".
  return record<Outer>("Outer", field("id", &Outer::id), field("inner", &Outer::inner).flatten());
}
}  // namespace tagged_fixture

TEST(MsgpackReaderTest, TaggedAndFlattenedRecords) {
  using namespace tagged_fixture;
  // Whatever the writer produces reads back, in both forms.
  for (auto form : {msgpack::RecordForm::Array, msgpack::RecordForm::Map}) {
    // Covers the variant without data as well as the one with fields, since the first has no
    // content to write.
    for (const Action& a : {Action{}, Action{Adjust{0.5f, 3}}}) {
      auto r = dec<Action>(msgpack::to_bytes(a, form));
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*r, a);
    }
    for (const Shape2& sh : {Shape2{}, Shape2{Adjust{0.5f, 3}}}) {
      auto r = dec<Shape2>(msgpack::to_bytes(sh, form));
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*r, sh);
    }
    auto o = dec<Outer>(msgpack::to_bytes(Outer{7, {2.0f, 9}}, form));
    ASSERT_TRUE(o.ok()) << o.error().message;
    EXPECT_EQ(*o, (Outer{7, {2.0f, 9}}));
  }
  // Content before the tag, and the internal tag after the fields.
  const Bytes8 adjust_map{0x82, 0xA5, 'd', 'e', 'l', 't', 'a', 0x02, 0xA5, 't', 'i', 'm', 'e', 's', 0x04};
  // The payload arrives before the name that gives its type, so the reader cannot convert it on
  // first sight and has to come back to it once the tag is known.
  const auto content_first = dec<Action>(cat({{0x82, 0xA1, 'c'}, adjust_map, {0xA1, 't'}, str("Adjust")}));
  ASSERT_TRUE(content_first.ok()) << content_first.error().message;
  EXPECT_EQ(*content_first, (Action{Adjust{2, 4}}));
  // Here the fields themselves come before the tag, so times and delta have to be kept until
  // "type" names the variant.
  const auto tag_last = dec<Shape2>(cat(
      {{0x83, 0xA5, 't', 'i', 'm', 'e', 's', 0x04, 0xA5, 'd', 'e', 'l', 't', 'a', 0x02}, str("type"), str("Adjust")}));
  ASSERT_TRUE(tag_last.ok()) << tag_last.error().message;
  EXPECT_EQ(*tag_last, (Shape2{Adjust{2, 4}}));
  // Errors name the key or field that is absent and not the enclosing type. A flattened record
  // reports the same way: Outer complains about `times` as if the field were its own, and a wrong
  // value for `delta` gives the usual type error.
  run_cases({
      {"tag missing", cat({{0x81, 0xA1, 'c'}, adjust_map}), "missing field `t`", &msg<Action>},
      {"content missing", cat({{0x81, 0xA1, 't'}, str("Adjust")}), "missing field `c`", &msg<Action>},
      {"unknown tag", cat({{0x81, 0xA1, 't'}, str("Grow")}), "unknown variant `Grow`, expected `Nothing` or `Adjust`",
       &msg<Action>},
      {"bare text", str("Adjust"), "invalid type: string \"Adjust\", expected adjacently tagged enum Action",
       &msg<Action>},
      {"internal field missing", cat({{0x82}, str("type"), str("Adjust"), {0xA5, 'd', 'e', 'l', 't', 'a', 0x02}}),
       "missing field `times`", &msg<Shape2>},
      {"flattened field missing",
       {0x82, 0xA2, 'i', 'd', 0x01, 0xA5, 'd', 'e', 'l', 't', 'a', 0x02},
       "missing field `times`",
       &msg<Outer>},
      {"flattened field of the wrong type",
       {0x83, 0xA2, 'i', 'd', 0x01, 0xA5, 'd', 'e', 'l', 't', 'a', 0xC3, 0xA5, 't', 'i', 'm', 'e', 's', 0x01},
       "invalid type: boolean `true`, expected f32",
       &msg<Outer>},
  });
}

TEST(MsgpackReaderTest, OptionalItemKind) {
  using Opt = std::optional<ItemType>;
  EXPECT_EQ(msgpack::to_bytes(Opt{}), (Bytes8{0xC0}));
  // A present value is written with no wrapper around it, so nil is what tells an empty optional
  // apart.
  EXPECT_EQ(msgpack::to_bytes(Opt{ItemType::Screws}), str("screws"));
  EXPECT_EQ(*dec<Opt>({0xC0}), std::nullopt);
  EXPECT_EQ(*dec<Opt>(str("screws")), ItemType::Screws);
  EXPECT_EQ(*dec<Opt>(cat({{0x81}, str("screws"), {0xC0}})), ItemType::Screws);
  // No input at all is an error and must not be taken for an empty optional, which needs an
  // explicit nil.
  EXPECT_EQ(msg<Opt>({}), "IO error while reading marker: failed to fill whole buffer");
}
