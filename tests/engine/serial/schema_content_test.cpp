#include "serial/schema_content.hpp"

#include <gtest/gtest.h>

#include "schema_fixtures.hpp"

using namespace tw::serial;
using namespace fixture;
using K = Content::Kind;

namespace {

Content str(std::string s) { return Content::string(std::move(s)); }
Content u64(std::uint64_t v) { return Content::unsigned_int(v); }
Content map(std::vector<std::pair<Content, Content>> e) { return Content::map(std::move(e)); }

template <class T>
std::string msg(const Content& c) {
  auto r = from_content<T>(c);
  return r.ok() ? "OK" : r.error().message;
}

}  // namespace

TEST(SchemaContentTest, SerializeEntryHandsOverTheShapeOfEachKind) {
  const Content st = *to_content(ItemStack{ItemType::Screws, 200});
  ASSERT_EQ(st.kind, K::Struct);
  EXPECT_EQ(st.name, "ItemStack");
  ASSERT_EQ(st.fields.size(), 2u);
  EXPECT_EQ(st.fields[0].first, "item");
  EXPECT_EQ(st.fields[0].second.kind, K::UnitVariant);
  EXPECT_EQ(st.fields[0].second.name, "ItemType");
  EXPECT_EQ(st.fields[0].second.u, 10u);
  EXPECT_EQ(st.fields[0].second.text, "screws");
  EXPECT_EQ(st.fields[1].second, Content::unsigned_int(200, K::U32));

  const Content anchor = *to_content(GridAnchor{{1, 2, 3}});
  EXPECT_EQ(anchor.kind, K::Newtype);
  EXPECT_EQ(anchor.name, "GridAnchor");
  EXPECT_EQ(anchor.items.at(0).kind, K::TupleStruct);
  EXPECT_EQ(to_content(Fabricator{})->kind, K::UnitStruct);
  EXPECT_EQ(to_content(std::optional<std::uint32_t>{})->kind, K::None);
  EXPECT_EQ(to_content(std::optional<std::uint32_t>{3})->kind, K::Some);
  EXPECT_EQ(to_content(std::vector<std::uint32_t>{1, 2})->items.size(), 2u);
  EXPECT_EQ(to_content(std::array<float, 3>{})->kind, K::Tuple);
  const Content comp = *to_content(Component{Telemetry{}});
  EXPECT_EQ(comp.kind, K::NewtypeVariant);
  EXPECT_EQ(comp.text, "Telemetry");
  EXPECT_EQ(comp.u, 1u);
}

TEST(SchemaContentTest, RoundTripsEveryShape) {
  const auto e = sample_everything();
  auto back = from_content<Everything>(*to_content(e));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, e);
}

TEST(SchemaContentTest, DeserializeEntryFollowsTheVisitorRules) {
  const ItemStack five{ItemType::IronOre, 5};
  // Map keys in any order, unknown keys skipped whatever their shape, integer keys by position.
  EXPECT_EQ(*from_content<ItemStack>(map({{str("quantity"), u64(5)}, {str("item"), str("iron_ore")}})), five);
  EXPECT_EQ(*from_content<ItemStack>(map({{str("item"), str("iron_ore")},
                                          {str("extra"), map({{str("deep"), map({})}})},
                                          {u64(1), u64(5)},
                                          {u64(7), Content::boolean(true)}})),
            five);
  EXPECT_EQ(*from_content<ItemStack>(Content::seq({str("iron_ore"), u64(5)})), five);
  EXPECT_EQ(*from_content<ItemType>(u64(11)), ItemType::LowPowerWire);
  EXPECT_EQ(*from_content<ItemType>(map({{str("screws"), Content::unit()}})), ItemType::Screws);
  EXPECT_EQ(*from_content<ItemType>(map({{str("screws"), map({})}})), ItemType::Screws);
  // Keys and identifiers of every unsigned width, and one character as a one-character text.
  for (auto k : {K::U8, K::U16, K::U32, K::U64})
    EXPECT_EQ(*from_content<ItemStack>(map({{str("item"), str("iron_ore")}, {Content::unsigned_int(1, k), u64(5)}})),
              five);
  for (auto k : {K::U16, K::U32}) EXPECT_EQ(*from_content<ItemType>(Content::unsigned_int(10, k)), ItemType::Screws);
  Content one_char;
  one_char.kind = K::Char;
  one_char.text = "s";
  EXPECT_EQ(msg<ItemType>(one_char),
            "unknown variant `s`, expected " +
                std::string("one of `iron_ore`, `copper_ore`, "
                            "`zinc_ore`, `basalt_ore`, `iron_ingot`, `copper_ingot`, `zinc_ingot`, `structural_iron`, "
                            "`galvanized_iron`, `bascrete`, `screws`, `low_power_wire`"));
  // A wrapper takes a newtype or a sequence of one element; its inner value alone is no wrapper.
  Content newtype;
  newtype.kind = K::Newtype;
  newtype.items.push_back(Content::seq({u64(1), u64(2), u64(3)}));
  EXPECT_EQ(*from_content<GridAnchor>(newtype), (GridAnchor{{1, 2, 3}}));
  EXPECT_EQ(*from_content<GridAnchor>(Content::seq({Content::seq({u64(1), u64(2), u64(3)})})), (GridAnchor{{1, 2, 3}}));
  EXPECT_EQ(*from_content<GridAnchor>(*to_content(GridAnchor{{4, 5, 6}})), (GridAnchor{{4, 5, 6}}));

  struct Case {
    const char* what;
    Content c;
    std::string expected;
    std::string (*run)(const Content&);
  };
  const std::string all_items =
      "one of `iron_ore`, `copper_ore`, `zinc_ore`, `basalt_ore`, `iron_ingot`, `copper_ingot`, `zinc_ingot`, "
      "`structural_iron`, `galvanized_iron`, `bascrete`, `screws`, `low_power_wire`";
  const Case cases[] = {
      {"duplicate", map({{str("item"), str("iron_ore")}, {str("item"), str("screws")}}), "duplicate field `item`",
       &msg<ItemStack>},
      {"missing", map({{str("quantity"), u64(5)}}), "missing field `item`", &msg<ItemStack>},
      {"empty map", map({}), "missing field `item`", &msg<ItemStack>},
      {"negative key", map({{Content::signed_int(-1), u64(5)}}),
       "invalid type: integer `-1`, expected field identifier", &msg<ItemStack>},
      {"float key", map({{Content::floating(1.0), u64(5)}}),
       "invalid type: floating point `1.0`, expected field identifier", &msg<ItemStack>},
      {"flat grid anchor", Content::seq({u64(1), u64(2), u64(3)}),
       "invalid type: integer `1`, expected tuple struct IVec3", &msg<GridAnchor>},
      {"empty sequence for wrapper", Content::seq({}),
       "invalid length 0, expected tuple struct GridAnchor with 1 element", &msg<GridAnchor>},
      {"inner value for wrapper", u64(3), "invalid type: integer `3`, expected tuple struct GridAnchor",
       &msg<GridAnchor>},
      {"short sequence", Content::seq({str("iron_ore")}), "invalid length 1, expected struct ItemStack with 2 elements",
       &msg<ItemStack>},
      {"map for unit record", map({}), "invalid type: map, expected unit struct Fabricator", &msg<Fabricator>},
      {"index 12", u64(12), "invalid value: integer `12`, expected variant index 0 <= i < 12", &msg<ItemType>},
      {"unknown name", str("belt"), "unknown variant `belt`, expected " + all_items, &msg<ItemType>},
      {"bool identifier", Content::boolean(true), "invalid type: boolean `true`, expected enum ItemType",
       &msg<ItemType>},
      {"unit payload", map({{str("screws"), Content::unsigned_int(1, K::U8)}}),
       "invalid type: integer `1`, expected unit", &msg<ItemType>},
      {"data variant bare", str("Telemetry"), "invalid type: unit variant, expected newtype variant", &msg<Component>},
      {"invalid entity", u64(0x0000000100000000ull), "Attempting to deserialize an invalid entity.", &msg<Entity>},
      {"u32 range", Content::signed_int(-1), "invalid value: integer `-1`, expected u32", &msg<std::uint32_t>},
      {"float for int", Content::floating(1.5), "invalid type: floating point `1.5`, expected u32",
       &msg<std::uint32_t>},
      {"option for text", Content::some(u64(3)), "invalid type: integer `3`, expected a string",
       &msg<std::optional<std::string>>},
      {"bare value for an option", str("none"), "invalid type: string \"none\", expected option",
       &msg<std::optional<std::uint64_t>>},
      {"bytes not utf-8", Content::byte_string({0xFF}), "invalid value: byte array, expected a string",
       &msg<std::string>},
      {"long tuple", Content::seq({u64(1), u64(2), u64(3), u64(4)}),
       "invalid length 4, expected 3 elements in sequence", &msg<IVec3>},
      {"seq for map", Content::seq({}), "invalid type: sequence, expected a map", &msg<std::map<std::string, double>>},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(c.c), c.expected) << c.what;
}

namespace content_fixture {
struct Tree {
  std::vector<Tree> kids;
};
TW_WRAPPER(Tree, kids)
}  // namespace content_fixture

TEST(SchemaContentTest, NestingIsBounded) {
  // Each level is the wrapper (a newtype) around its list of children.
  auto wrap = [](Content kids) {
    Content c;
    c.kind = K::Newtype;
    c.items.push_back(std::move(kids));
    return c;
  };
  auto nested = [&](std::size_t levels) {
    Content c = wrap(Content::seq({}));
    for (std::size_t i = 1; i < levels; ++i) c = wrap(Content::seq({std::move(c)}));
    return c;
  };
  EXPECT_TRUE(from_content<content_fixture::Tree>(nested(1024)).ok());
  auto deep = from_content<content_fixture::Tree>(nested(1025));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "depth limit exceeded");
}
