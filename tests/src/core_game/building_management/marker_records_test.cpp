// Markers carry no data: zero bytes on the wire, an empty array in saves, `()` in RON, and only the unit value
// through the type registry. Every encoding is checked for each marker alike.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/building_management/building_component_data.hpp"
#include "core_game/building_management/model.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"
#include "serial/schema_content.hpp"
#include "serial/schema_text.hpp"
#include "serial/wire.hpp"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tw::serial::Content;
namespace wire = tw::serial::wire;
namespace mp = tw::serial::msgpack;

// What a type-registry entry may be offered instead of the unit value.
std::vector<std::pair<std::string, Content>> non_unit_shapes() {
  Content newtype;
  newtype.kind = Content::Kind::Newtype;
  newtype.name = "Wrapper";
  newtype.items.push_back(Content::unsigned_int(1));
  Content variant;
  variant.kind = Content::Kind::UnitVariant;
  variant.name = "E";
  variant.text = "A";
  Content ch;
  ch.kind = Content::Kind::Char;
  ch.text = "x";
  return {
      {"bool", Content::boolean(true)},
      {"u8", Content::unsigned_int(0, Content::Kind::U8)},
      {"u64", Content::unsigned_int(0)},
      {"i32", Content::signed_int(-1, Content::Kind::I32)},
      {"f32", Content::floating(0.5, Content::Kind::F32)},
      {"char", ch},
      {"text", Content::string("Fabricator")},
      {"bytes", Content::byte_string({1})},
      {"none", Content::none()},
      {"some", Content::some(Content::unit())},
      {"newtype", newtype},
      {"empty seq", Content::seq({})},
      {"empty map", Content::map({})},
      {"enum", variant},
  };
}

template <class T>
void check_marker(const std::string& name) {
  SCOPED_TRACE(name);
  const std::string expected = "unit struct " + name;
  EXPECT_EQ(tw::serial::expecting<T>(), expected);

  // Wire: nothing written, nothing read, never a failure.
  EXPECT_TRUE(wire::to_bytes(T{}).empty());
  EXPECT_TRUE(wire::decode<T>(Bytes{}).ok());

  // Save: the empty array; nil is read as the marker too; an array with an element is not.
  EXPECT_EQ(mp::to_bytes(T{}), (Bytes{0x90}));
  EXPECT_TRUE(mp::decode<T>(Bytes{0x90}).ok());
  EXPECT_TRUE(mp::decode<T>(Bytes{0xC0}).ok());
  const auto bad = mp::decode<T>(Bytes{0x91, 0x00});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find(expected), std::string::npos) << bad.error().message;
  EXPECT_FALSE(mp::decode<T>(Bytes{0x81, 0xA1, 'a', 0x00}).ok());

  // RON: the unit value.
  auto text = tw::serial::ron::to_string_pretty(T{});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "()");
  EXPECT_TRUE(tw::serial::ron::from_str<T>("()").ok());

  // Type registry: out as a unit record of its own name, in only from the unit value.
  auto out = tw::serial::to_content(T{});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->kind, Content::Kind::UnitStruct);
  EXPECT_EQ(out->name, name);
  EXPECT_TRUE(tw::serial::from_content<T>(Content::unit()).ok());
  EXPECT_TRUE(tw::serial::from_content<T>(*out).ok());
  for (const auto& [shape, c] : non_unit_shapes()) {
    const auto r = tw::serial::from_content<T>(c);
    ASSERT_FALSE(r.ok()) << shape;
    EXPECT_EQ(r.error().kind, tw::serial::ErrorKind::InvalidType) << shape;
    EXPECT_NE(r.error().message.find("expected " + expected), std::string::npos) << shape << ": " << r.error().message;
  }
}

TEST(MarkerRecords, EveryEncodingOfEveryMarker) {
  check_marker<NextMekframeIdSingleton>("NextMekframeIdSingleton");
  check_marker<PlayerDeletable>("PlayerDeletable");
  check_marker<Fabricator>("Fabricator");
  check_marker<GasExtractor>("GasExtractor");
  check_marker<StraightBelt>("StraightBelt");
  check_marker<CurvedBelt>("CurvedBelt");
  check_marker<NeedsBuildingMaterialFix>("NeedsBuildingMaterialFix");
  // The other markers the replication layer carries take no bytes either.
  EXPECT_TRUE(wire::to_bytes(BuildPermissionsSingleton{}).empty());
  EXPECT_TRUE(wire::to_bytes(RecipePermissionsSingleton{}).empty());
  EXPECT_EQ(tw::serial::expecting<NeedsBuildingMaterialFix>().size(), 36u);
}

// The six building markers as entries of a saved component list and of a definition file.
TEST(MarkerRecords, BuildingMarkersAsComponentListEntries) {
  struct Case {
    BuildingComponentData record;
    std::string entry;
    std::size_t index;
  };
  const std::vector<Case> cases = {
      {{Fabricator{}}, "Fabricator", 0},           {{NeedsBuildingMaterialFix{}}, "NeedsBuildingMaterialFix", 3},
      {{PlayerDeletable{}}, "PlayerDeletable", 4}, {{StraightBelt{}}, "StraightBelt", 9},
      {{CurvedBelt{}}, "CurvedBelt", 10},          {{GasExtractor{}}, "GasExtractor", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(c.record.value.index(), c.index);
    Bytes expected = {0x81, static_cast<std::uint8_t>(0xA0 | c.entry.size())};
    expected.insert(expected.end(), c.entry.begin(), c.entry.end());
    expected.push_back(0x90);
    EXPECT_EQ(mp::to_bytes(c.record), expected);
    auto back = mp::decode<BuildingComponentData>(expected);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, c.record);
    Bytes with_nil = expected;
    with_nil.back() = 0xC0;
    auto nil = mp::decode<BuildingComponentData>(with_nil);
    ASSERT_TRUE(nil.ok()) << nil.error().message;
    EXPECT_EQ(*nil, c.record);

    auto from_file = tw::serial::ron::from_str<BuildingComponentData>(c.entry + "(())");
    ASSERT_TRUE(from_file.ok()) << from_file.error().message;
    EXPECT_EQ(*from_file, c.record);
    // Wire: the variant index and no payload byte.
    EXPECT_EQ(wire::to_bytes(c.record), (Bytes{static_cast<std::uint8_t>(c.index)}));
  }
}

}  // namespace
}  // namespace tarn
