/*
 * Encodes sample values with msgpack::to_bytes and compares the result with MessagePack bytes
 * written out by hand, then with what nlohmann::json reads from the same bytes. Expectations that
 * contain text join header bytes and characters through cat and txt, so a wrong length or marker
 * shows up as a byte difference. The RecordForm argument chooses between records as arrays of
 * values and records as maps from field name to value; a call without it gives arrays. The types
 * in writer_fixture add tagged and flattened layouts to those of the shared fixtures.
 */
#include "serial/msgpack_writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "schema_fixtures.hpp"

using namespace tw::serial;
using msgpack::RecordForm;
using Bytes8 = std::vector<std::uint8_t>;

namespace {

Bytes8 cat(std::initializer_list<Bytes8> parts) {
  Bytes8 out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Gives the characters alone, without length or terminator, so the caller must put the string
// header in front: 0xA8 is 0xA0 plus the 8 characters of iron_ore.
Bytes8 txt(std::string_view s) { return Bytes8(s.begin(), s.end()); }

}  // namespace

TEST(MsgpackWriterTest, ItemStackInBothRecordForms) {
  const fixture::ItemStack st{fixture::ItemType::IronOre, 5};
  // 0x92 is an array of two, holding the variant name and the integer 5, which is small enough to
  // be its own byte.
  EXPECT_EQ(msgpack::to_bytes(st), cat({{0x92, 0xA8}, txt("iron_ore"), {0x05}}));
  EXPECT_EQ(msgpack::to_bytes(st, RecordForm::Map),
            cat({{0x82, 0xA4}, txt("item"), {0xA8}, txt("iron_ore"), {0xA8}, txt("quantity"), {0x05}}));
}

TEST(MsgpackWriterTest, ShortestIntegerForms) {
  struct Case {
    std::int64_t v;
    Bytes8 bytes;
  };
  // The rows sit on both sides of the points where a wider form is needed. Values from zero up use
  // the unsigned markers although the type is signed, so 128 is 0xCC 0x80. Negative values fit one
  // byte down to -32 (0xE0); -33 needs the marker 0xD0 and its two's complement byte 0xDF.
  const Case signed_cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0xCC, 0x80}},
      {255, {0xCC, 0xFF}},
      {256, {0xCD, 0x01, 0x00}},
      {65536, {0xCE, 0x00, 0x01, 0x00, 0x00}},
      {4294967296ll, {0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {-1, {0xFF}},
      {-32, {0xE0}},
      {-33, {0xD0, 0xDF}},
      {-128, {0xD0, 0x80}},
      {-129, {0xD1, 0xFF, 0x7F}},
      {-32769, {0xD2, 0xFF, 0xFF, 0x7F, 0xFF}},
      {-2147483649ll, {0xD3, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : signed_cases) EXPECT_EQ(msgpack::to_bytes(c.v), c.bytes) << c.v;
  // The largest unsigned value does not fit the table's std::int64_t, so it is checked on its own.
  EXPECT_EQ(msgpack::to_bytes(std::uint64_t{18446744073709551615ull}),
            (Bytes8{0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // 32-bit floats keep float32 even when integral; 64-bit floats are float64.
  EXPECT_EQ(msgpack::to_bytes(1.0f), (Bytes8{0xCA, 0x3F, 0x80, 0x00, 0x00}));
  EXPECT_EQ(msgpack::to_bytes(0.0f), (Bytes8{0xCA, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(msgpack::to_bytes(1.0), (Bytes8{0xCB, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST(MsgpackWriterTest, ContainerAndTextHeaders) {
  // A short string keeps its length in the marker, 0xA0 + 31 = 0xBF; one more character needs a
  // separate length byte after 0xD9.
  EXPECT_EQ(msgpack::to_bytes(std::string(31, 'a'))[0], 0xBF);
  EXPECT_EQ(msgpack::to_bytes(std::string(32, 'a'))[0], 0xD9);
  const auto s16 = msgpack::to_bytes(std::string(256, 'a'));
  EXPECT_EQ(Bytes8(s16.begin(), s16.begin() + 3), (Bytes8{0xDA, 0x01, 0x00}));
  EXPECT_EQ(msgpack::to_bytes(std::vector<std::uint32_t>(15, 1))[0], 0x9F);
  auto a16 = msgpack::to_bytes(std::vector<std::uint32_t>(16, 1));
  EXPECT_EQ(Bytes8(a16.begin(), a16.begin() + 3), (Bytes8{0xDC, 0x00, 0x10}));
  // 70000 is 0x00011170, above the 65535 limit of a 16-bit count. A vector of std::uint8_t is
  // still an array of integers, while the Bytes type below gets the binary marker 0xC4.
  auto a32 = msgpack::to_bytes(std::vector<std::uint8_t>(70000, 1));
  EXPECT_EQ(Bytes8(a32.begin(), a32.begin() + 5), (Bytes8{0xDD, 0x00, 0x01, 0x11, 0x70}));
  std::map<std::uint32_t, bool> m;
  for (std::uint32_t i = 0; i < 16; ++i) m[i] = true;
  auto m16 = msgpack::to_bytes(m);
  EXPECT_EQ(Bytes8(m16.begin(), m16.begin() + 3), (Bytes8{0xDE, 0x00, 0x10}));
  EXPECT_EQ(msgpack::to_bytes(Bytes{{1, 2}}), (Bytes8{0xC4, 0x02, 0x01, 0x02}));
  EXPECT_EQ(msgpack::to_bytes(std::optional<std::uint32_t>{}), (Bytes8{0xC0}));
}

TEST(MsgpackWriterTest, RecordKindsAndVariants) {
  using namespace fixture;
  EXPECT_EQ(msgpack::to_bytes(Fabricator{}), (Bytes8{0x90}));
  EXPECT_EQ(msgpack::to_bytes(GridAnchor{{1, -1, 2}}), (Bytes8{0x93, 0x01, 0xFF, 0x02}));  // wrapper adds nothing
  EXPECT_EQ(msgpack::to_bytes(Phase::Delay), cat({{0xA5}, txt("Delay")}));
  EXPECT_EQ(msgpack::to_bytes(Component{Fabricator{}}), cat({{0x81, 0xAA}, txt("Fabricator"), {0x90}}));
  // Reading inwards: a one-entry map from variant name to payload, the record with its single
  // field, the slot list with one element, and nil for the empty slot.
  EXPECT_EQ(msgpack::to_bytes(Component{Inventory{{std::nullopt}}}),
            cat({{0x81, 0xA9}, txt("Inventory"), {0x91, 0x91, 0xC0}}));
  EXPECT_EQ(msgpack::to_bytes(Component{Inventory{{std::nullopt}}}, RecordForm::Map),
            cat({{0x81, 0xA9}, txt("Inventory"), {0x81, 0xA5}, txt("slots"), {0x91, 0xC0}}));
  // The entity is written as a bare integer in its shortest form, so a 64-bit value below 2^32
  // takes the five-byte 0xCE form.
  EXPECT_EQ(msgpack::to_bytes(Entity{0x00000000FFFFFFFAull}), (Bytes8{0xCE, 0xFF, 0xFF, 0xFF, 0xFA}));
}

namespace writer_fixture {
struct Adjust {
  float delta = 0;
};
TW_RECORD(Adjust, delta)
struct Action {
  std::variant<std::monostate, Adjust> value;
};
constexpr auto tw_describe(tw::serial::Tag<Action>) {
  using namespace tw::serial;
  return data_enum("Action", &Action::value, unit_variant("Nothing"), struct_variant("Adjust"))
      .adjacently_tagged("t", "c");
}
struct Shape2 {
  std::variant<std::monostate, Adjust> value;
};
constexpr auto tw_describe(tw::serial::Tag<Shape2>) {
  using namespace tw::serial;
  return data_enum("Shape2", &Shape2::value, unit_variant("Nothing"), struct_variant("Adjust"))
      .internally_tagged("type");
}
struct Outer {
  std::uint32_t id = 0;
  Adjust inner;
};
constexpr auto tw_describe(tw::serial::Tag<Outer>) {
  using namespace tw::serial;
  return record<Outer>("Outer", field("id", &Outer::id), field("inner", &Outer::inner).flatten());
}
}  // namespace writer_fixture

TEST(MsgpackWriterTest, TaggedAndFlattenedLayouts) {
  using namespace writer_fixture;
  const Bytes8 half{0xCA, 0x3F, 0x00, 0x00, 0x00};
  // Array form drops the keys t and c and keeps the tag, then the content; 0x91 is the Adjust
  // record with its one field.
  EXPECT_EQ(msgpack::to_bytes(Action{Adjust{0.5f}}), cat({{0x92, 0xA6}, txt("Adjust"), {0x91}, half}));
  EXPECT_EQ(msgpack::to_bytes(Action{Adjust{0.5f}}, RecordForm::Map),
            cat({{0x82, 0xA1, 't', 0xA6}, txt("Adjust"), {0xA1, 'c', 0x81, 0xA5}, txt("delta"), half}));
  // A unit variant has no content, so c is left out and the map count falls to one.
  EXPECT_EQ(msgpack::to_bytes(Action{}, RecordForm::Map), cat({{0x81, 0xA1, 't', 0xA7}, txt("Nothing")}));
  // The tag joins the payload's own field in one map, so the count is 1 + 1 = 2.
  EXPECT_EQ(msgpack::to_bytes(Shape2{Adjust{0.5f}}, RecordForm::Map),
            cat({{0x82, 0xA4}, txt("type"), {0xA6}, txt("Adjust"), {0xA5}, txt("delta"), half}));
  // A record with a flattened member is a map in either form.
  EXPECT_EQ(msgpack::to_bytes(Outer{3, {0.5f}}), cat({{0x82, 0xA2}, txt("id"), {0x03, 0xA5}, txt("delta"), half}));
}

// Our bytes must read back with an independent MessagePack reader.
TEST(MsgpackWriterTest, IndependentReaderAgrees) {
  using nlohmann::json;
  const auto e = fixture::sample_everything();
  for (RecordForm form : {RecordForm::Array, RecordForm::Map}) {
    const auto bytes = msgpack::to_bytes(e, form);
    json j;
    ASSERT_NO_THROW(j = json::from_msgpack(bytes)) << static_cast<int>(form);
    const bool as_map = form == RecordForm::Map;
    // Builds the expected value of a record in the form under test. In array form the order of the
    // list matters, since the names are dropped; json::object does not keep insertion order, so
    // map form checks names and values only.
    auto rec = [&](std::initializer_list<std::pair<const char*, json>> fields) {
      if (as_map) {
        json o = json::object();
        for (const auto& [k, v] : fields) o[k] = v;
        return o;
      }
      json a = json::array();
      for (const auto& [k, v] : fields) a.push_back(v);
      return a;
    };
    const json telemetry = rec({{"window_secs", 30.0},
                                {"avg_items_per_min", 2.0},
                                {"tracked_item", "screws"},
                                {"last_sample_time_secs", 99.0}});
    const json inventory = rec({{"slots", json::array({rec({{"item", "copper_ore"}, {"quantity", 3}}), nullptr})}});
    // Fabricator and marker are empty arrays in both forms, which is why they are not built with
    // rec.
    const json expected = rec({
        {"flag", true},
        {"u8", 200},
        {"u16", 65535},
        {"u32", 4000000000u},
        {"u64", 18446744073709551615ull},
        {"i8", -100},
        {"i16", -30000},
        {"i32", -2147483648ll},
        {"i64", -9000000000000000000ll},
        {"f32", 1.5},
        {"f64", -2.25e300},
        {"text", "Grüße \"quoted\""},
        {"blob", json::binary({0, 1, 2, 255})},
        {"maybe", "present"},
        {"stacks",
         json::array({rec({{"item", "screws"}, {"quantity", 200}}), rec({{"item", "iron_ore"}, {"quantity", 5}})})},
        {"kinds", json::array({"zinc_ore", "bascrete"})},
        {"cooldowns", json::object({{"intro", 12.5}, {"outro", 0.0}})},
        {"quat", json::array({0.0, 0.5, -1.0, 1.0})},
        {"entry", json::array({"a", 5.0})},
        {"cell", json::array({-1, 2, 300000})},
        {"anchor", json::array({7, -8, 9})},
        {"marker", json::array()},
        {"phase", "Delay"},
        {"components",
         json::array({json::object({{"Fabricator", json::array()}}), json::object({{"Telemetry", telemetry}}),
                      json::object({{"Inventory", inventory}})})},
        {"owner", 0x00000001FFFFFFFAull},
        {"grid", 0x00000000FFFFFFF0ull},
    });
    EXPECT_EQ(j, expected) << j.dump();
    // Re-encoding the parsed value with the other library gives our bytes back for the array form, whose
    // layout leaves it no choices (it also picks the shortest forms, except that it writes float32 values as
    // float64, so compare only the structure there).
    EXPECT_EQ(json::from_msgpack(json::to_msgpack(j)), j);
  }
}
