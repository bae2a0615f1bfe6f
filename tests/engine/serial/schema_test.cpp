/*
 * Checks the type descriptions and the helpers built on them, without encoding or decoding any
 * data. Small types of several shapes are described first; the tests then read those descriptions
 * at compile time through static_assert, and at run time through name lookup and message building.
 * UTF-8 checking and float formatting are tested on tables of cases. The expected strings are
 * exact, so a change of wording in the library fails here.
 */
#include "serial/schema.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "serial/schema_text.hpp"

namespace schema_fixture {

enum class Fruit : std::uint8_t { Apple, BigPear, Plum };
// The second name of each pair is the one used for lookup and messages: big_pear is found, BigPear
// is not.
TW_ENUM_RENAMED(Fruit, (Apple, "apple"), (BigPear, "big_pear"), (Plum, "plum"))

enum class Side : std::uint8_t { Left, Right };
TW_ENUM(Side, Left, Right)

struct Basket {
  Fruit fruit{};
  std::uint32_t count = 0;
  std::optional<std::string> label;
};
TW_RECORD(Basket, fruit, count, label)

struct Cell {
  std::int32_t x = 0, y = 0, z = 0;
};
TW_TUPLE_RECORD(Cell, x, y, z)

struct Anchor {
  Cell cell;
};
TW_WRAPPER(Anchor, cell)

struct Marker {};
TW_UNIT_RECORD(Marker)

struct Settings {
  float window = 60.0f;
  std::uint32_t hidden = 7;
  bool on = false;
};
constexpr auto tw_describe(tw::serial::Tag<Settings>) {
  using namespace tw::serial;
  return record<Settings>("Settings", field("window", &Settings::window).defaulted(),
                          field("hidden", &Settings::hidden).skip(), field("on", &Settings::on));
}

struct Component {
  std::variant<Marker, Basket> value;
};
constexpr auto tw_describe(tw::serial::Tag<Component>) {
  using namespace tw::serial;
  return data_enum("Component", &Component::value, newtype_variant("Marker"), newtype_variant("Basket"));
}

// The macros take up to 40 members.
struct Wide {
  // Each member's default equals its position, which lets the last test detect a member read from
  // the wrong place.
  std::uint32_t f0 = 0;
  std::uint32_t f1 = 1;
  std::uint32_t f2 = 2;
  std::uint32_t f3 = 3;
  std::uint32_t f4 = 4;
  std::uint32_t f5 = 5;
  std::uint32_t f6 = 6;
  std::uint32_t f7 = 7;
  std::uint32_t f8 = 8;
  std::uint32_t f9 = 9;
  std::uint32_t f10 = 10;
  std::uint32_t f11 = 11;
  std::uint32_t f12 = 12;
  std::uint32_t f13 = 13;
  std::uint32_t f14 = 14;
  std::uint32_t f15 = 15;
  std::uint32_t f16 = 16;
  std::uint32_t f17 = 17;
  std::uint32_t f18 = 18;
  std::uint32_t f19 = 19;
  std::uint32_t f20 = 20;
  std::uint32_t f21 = 21;
  std::uint32_t f22 = 22;
  std::uint32_t f23 = 23;
  std::uint32_t f24 = 24;
  std::uint32_t f25 = 25;
  std::uint32_t f26 = 26;
  std::uint32_t f27 = 27;
  std::uint32_t f28 = 28;
  std::uint32_t f29 = 29;
  std::uint32_t f30 = 30;
  std::uint32_t f31 = 31;
  std::uint32_t f32 = 32;
  std::uint32_t f33 = 33;
  std::uint32_t f34 = 34;
  std::uint32_t f35 = 35;
  std::uint32_t f36 = 36;
  std::uint32_t f37 = 37;
  std::uint32_t f38 = 38;
  std::uint32_t f39 = 39;
};
TW_RECORD(Wide, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22,
          f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39)

}  // namespace schema_fixture

using namespace schema_fixture;
using namespace tw::serial;

TEST(SchemaTest, ShapesAndDescriptions) {
  static_assert(shape_v<Basket> == Shape::Record);
  static_assert(shape_v<Cell> == Shape::TupleRecord);
  static_assert(shape_v<Anchor> == Shape::Wrapper);
  static_assert(shape_v<Marker> == Shape::UnitRecord);
  static_assert(shape_v<Fruit> == Shape::UnitEnum);
  static_assert(shape_v<Component> == Shape::DataEnum);
  // A plain vector of bytes is a list like other vectors; the separate Bytes type is what gets the
  // byte-string shape.
  static_assert(shape_v<std::vector<std::uint8_t>> == Shape::List);
  static_assert(shape_v<Bytes> == Shape::Bytes);
  static_assert(shape_v<std::map<std::string, int>> == Shape::Map);
  static_assert(shape_v<std::array<float, 3>> == Shape::Array);
  static_assert(desc_v<Basket>.field_count() == 3);
  static_assert(desc_v<Settings>.field_count() == 2);
  static_assert(desc_v<Fruit>.variants[1].serialized == "big_pear");
  static_assert(desc_v<Side>.variants[1].serialized == "Right");

  EXPECT_EQ(expecting<Basket>(), "struct Basket");
  EXPECT_EQ(expecting_len<Basket>(), "struct Basket with 3 elements");
  EXPECT_EQ(expecting_len<Anchor>(), "tuple struct Anchor with 1 element");
  EXPECT_EQ(expecting<Marker>(), "unit struct Marker");
  EXPECT_EQ(expecting<Fruit>(), "enum Fruit");
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((expecting<std::pair<std::string, double>>()), "a tuple of size 2");
}

TEST(SchemaTest, NameMatchingIsExactAndSkipsSkippedFields) {
  const auto& d = desc_v<Basket>;
  // A name that matches nothing returns the number of fields, 3 for Basket and 2 for Settings, so
  // a caller must test for that value before using the index. Variant lookup does the same with
  // the 3 fruits.
  EXPECT_EQ((field_index(d, "count", 5)), 1u);
  EXPECT_EQ((field_index(d, "Count", 5)), 3u);  // case counts: the ignored field
  EXPECT_EQ((field_index(d, "coun", 4)), 3u);   // no prefix match
  EXPECT_EQ((field_index(d, "counts", 6)), 3u);
  // Skipped fields take no position: "on" is position 1 of Settings.
  EXPECT_EQ((field_index(desc_v<Settings>, "on", 2)), 1u);
  EXPECT_EQ((field_index(desc_v<Settings>, "hidden", 6)), 2u);
  EXPECT_EQ((variant_index(desc_v<Fruit>, "big_pear", 8)), 1u);
  EXPECT_EQ((variant_index(desc_v<Fruit>, "BigPear", 7)), 3u);
}

TEST(SchemaTest, MessageTexts) {
  const auto& d = desc_v<Fruit>;
  // Plum fails because its serialized name is in lower case. Three variants give a "one of" list,
  // while the two of Side below are joined by "or".
  EXPECT_EQ(unknown_variant(d, "Plum", 4).message,
            "unknown variant `Plum`, expected one of `apple`, `big_pear`, `plum`");
  EXPECT_EQ(unknown_variant(desc_v<Side>, "up", 2).message, "unknown variant `up`, expected `Left` or `Right`");
  // The literal is split because a hex escape takes in every hex digit after it, and a is one. The
  // bad byte 0xFF comes out as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(unknown_variant(desc_v<Side>,
                            "\xff"
                            "a",
                            2)
                .message,
            "unknown variant `\xEF\xBF\xBD"
            "a`, expected `Left` or `Right`");
  // The argument of variant_range_text is a count, so 23 itself is the first index out of range.
  EXPECT_EQ(invalid_value(Found::unsigned_int(23), variant_range_text(23)).message,
            "invalid value: integer `23`, expected variant index 0 <= i < 23");
  EXPECT_EQ(invalid_type(Found::floating(3), "u8").message, "invalid type: floating point `3.0`, expected u8");
  EXPECT_EQ(invalid_type(Found::floating(0.1), "u8").message, "invalid type: floating point `0.1`, expected u8");
  struct FloatCase {
    double v;
    const char* text;
  };
  // None of these outputs uses an exponent, and whole numbers keep their .0. The digits are the
  // fewest that read back as the same double, so 0.1f, once widened, needs 17 of them.
  const FloatCase floats[] = {{3.0, "3.0"},
                              {0.1, "0.1"},
                              {-2.5, "-2.5"},
                              {1e21, "1000000000000000000000.0"},
                              {1e-7, "0.0000001"},
                              {-0.0, "-0.0"},
                              {1.5e-5, "0.000015"},
                              {123456.789, "123456.789"},
                              {static_cast<double>(0.1f), "0.10000000149011612"}};
  for (const auto& c : floats) EXPECT_EQ(format_float(c.v), c.text);
  // The single significant digit is padded with zeros, not followed by the digits of the double's
  // exact value.
  EXPECT_EQ(format_float(1e300), "1" + std::string(300, '0') + ".0");
  EXPECT_EQ(format_float(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(format_float(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(invalid_type(Found::str("a\"b"), "u8").message, "invalid type: string \"a\\\"b\", expected u8");
  EXPECT_EQ(invalid_length(1, "struct ItemStack with 2 elements").message,
            "invalid length 1, expected struct ItemStack with 2 elements");
}

TEST(SchemaTest, Utf8ChecksReportPositionAndLength) {
  struct Case {
    std::string bytes;
    bool ok;
    // The length of the valid prefix, then the number of bad bytes, where 0 means the input ended
    // inside a sequence that more bytes could complete. Neither is checked when ok is true.
    std::size_t at, len;
  };
  // In the broken case e2 82 is a valid start that x cannot continue, so 2 bytes are bad. In the
  // surrogate case a0 may not follow ed at all, so only the first byte counts.
  const Case cases[] = {
      {"abc", true, 3, 0},
      {"\xff", false, 0, 1},
      {"ab\xc3", false, 2, 0},           // incomplete at the end
      {"a\xe2\x82", false, 1, 0},        // incomplete three-byte sequence
      {"a\xe2\x82x", false, 1, 2},       // broken after two bytes
      {"\xed\xa0\x80", false, 0, 1},     // surrogate
      {"\xf0\x9f\x98\x80", true, 4, 0},  // four-byte sequence
      {"\xc0\x80", false, 0, 1},         // overlong
  };
  for (const auto& c : cases) {
    const auto r = check_utf8(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(r.ok, c.ok) << c.bytes;
    if (!c.ok) {
      EXPECT_EQ(r.valid_up_to, c.at) << c.bytes;
      EXPECT_EQ(r.error_len, c.len) << c.bytes;
    }
  }
  EXPECT_EQ(utf8_error_text(check_utf8("\xff", 1)), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(utf8_error_text(check_utf8("ab\xc3", 3)), "incomplete utf-8 byte sequence from index 2");
}

TEST(SchemaTest, RecordMacroTakesFortyFields) {
  static_assert(desc_v<Wide>.field_count() == 40);
  static_assert(std::get<39>(desc_v<Wide>.fields).name == "f39");
  Wide w;
  std::uint32_t sum = 0;
  for_each_field(desc_v<Wide>, [&](const auto& f, std::size_t pos) {
    EXPECT_EQ(f.get(w), pos);
    sum += f.get(w);
  });
  // 0 + 1 + ... + 39 = 39 * 40 / 2 = 780. The check inside the loop would still pass if some
  // fields were not visited; the sum would not.
  EXPECT_EQ(sum, 780u);
}
