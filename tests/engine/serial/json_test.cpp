// JSON bridge: output shapes per kind, the record/enum/wrapper decoding rules and their errors.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>

#include "engine/serial/schema_fixtures.hpp"
#include "serial/json.hpp"

namespace {

using namespace tw::serial;
using fixture::ItemStack;
using fixture::ItemType;

// Turns a parse into one string so error cases can be compared as plain text. A success gives
// "<ok>", which matches no expected message, so an input accepted by mistake shows up as a
// mismatch.
template <class T>
std::string error_of(std::string_view text) {
  auto r = json::from_str<T>(text);
  return r ? std::string("<ok>") : r.error().message;
}

TEST(JsonWrite, ShapesPerKind) {
  EXPECT_EQ(*json::to_string(ItemStack{ItemType::Screws, 200}), R"({"item":"screws","quantity":200})");
  EXPECT_EQ(*json::to_string(fixture::IVec3{1, -2, 3}), "[1,-2,3]");
  EXPECT_EQ(*json::to_string(fixture::GridAnchor{{1, 2, 3}}), "[1,2,3]");
  EXPECT_EQ(*json::to_string(fixture::Fabricator{}), "null");
  EXPECT_EQ(*json::to_string(std::optional<std::uint32_t>{}), "null");
  // A variant is written as a one-key object named after the alternative it holds. The payload
  // keeps its own shape, so an empty struct becomes null under its name.
  EXPECT_EQ(*json::to_string(fixture::Component{fixture::Fabricator{}}), R"({"Fabricator":null})");
  EXPECT_EQ(*json::to_string(fixture::Component{fixture::Inventory{{std::nullopt}}}),
            R"({"Inventory":{"slots":[null]}})");
  // Floats are printed with the fewest digits that identify the single-precision value. Widened to
  // double first, 0.1f would come out as 0.10000000149011612.
  EXPECT_EQ(*json::to_string(std::vector<float>{0.1f, 0.55f, 3e-5f}), "[0.1,0.55,3e-05]");
  EXPECT_EQ(json::from_str<std::vector<float>>("[0.1,0.55,3e-05]")->at(0), 0.1f);
  // Declaration order, not key order.
  EXPECT_EQ(*json::to_string(fixture::Mood{1, 2, 3, 4, 5}),
            R"({"security":1.0,"confidence":2.0,"organized":3.0,"nature":4.0,"efficient":5.0})");
}

TEST(JsonRead, RecordFromMapOrSequence) {
  const ItemStack want{ItemType::IronOre, 5};
  // The four texts cover declared key order, reversed order, positional form, and an unknown key
  // whose nested value has to be skipped whole before "quantity" is reached.
  for (const char* text : {R"({"item":"iron_ore","quantity":5})", R"({"quantity":5,"item":"iron_ore"})",
                           R"(["iron_ore",5])", R"({"item":"iron_ore","extra":{"a":[1,{"b":null}]},"quantity":5})"}) {
    auto r = json::from_str<ItemStack>(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().message;
    EXPECT_EQ(*r, want) << text;
  }
  // Defaulted fields may be missing from either form.
  auto t = json::from_str<fixture::Telemetry>(R"({"avg_items_per_min":2})");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->window_secs, 60.0f);
  EXPECT_EQ(t->avg_items_per_min, 2.0f);
  // The single element fills window_secs by position, and the fields after it fall back to their
  // defaults instead of raising a length error.
  EXPECT_EQ(json::from_str<fixture::Telemetry>("[1]")->window_secs, 1.0f);
}

TEST(JsonRead, IntegerObjectKeysUpToTheLargestValue) {
  using Keyed = std::map<std::uint64_t, std::uint32_t>;
  auto r = json::from_str<Keyed>(R"({"0":1,"18446744073709551615":2})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, (Keyed{{0, 1}, {~std::uint64_t{0}, 2}}));
  // This key is 2^64, one past the largest value; arithmetic that wrapped would turn it into 0.
  EXPECT_FALSE(json::from_str<Keyed>(R"({"18446744073709551616":2})").ok());
  // Multiplying by ten wraps here at the twentieth digit and would leave 7766279631452241919, an
  // ordinary looking number, so overflow has to be detected while the digits are accumulated.
  EXPECT_FALSE(json::from_str<Keyed>(R"({"99999999999999999999":2})").ok());
  EXPECT_FALSE(json::from_str<Keyed>(R"({"12a":2})").ok());
  // An empty key holds no digits and must be refused, not read as 0.
  EXPECT_FALSE(json::from_str<Keyed>(R"({"":2})").ok());
}

// The reader takes an optional key as a present value; the writer gives a present one back in that form.
TEST(JsonRoundTrip, OptionalObjectKeysAreTheirValue) {
  using Keyed = std::map<std::optional<std::uint64_t>, std::uint32_t>;
  const Keyed keyed{{7, 1}, {~std::uint64_t{0}, 2}};
  auto text = json::to_string(keyed);
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(*text, R"({"7":1,"18446744073709551615":2})");
  EXPECT_EQ(*json::from_str<Keyed>(*text), keyed);
  // An empty optional has no text to serve as an object key, so the whole write fails instead of
  // inventing a name for it.
  EXPECT_FALSE(json::to_string(Keyed{{std::nullopt, 1}}).ok());
}

TEST(JsonRead, Errors) {
  struct Case {
    std::string message;
    std::string got;
  };
  // The parses run while this table is being built, so each row already holds the expected text
  // and the text produced.
  const Case cases[] = {
      {"duplicate field `item`", error_of<ItemStack>(R"({"item":"iron_ore","item":"iron_ore","quantity":1})")},
      {"missing field `item`", error_of<ItemStack>(R"({"quantity":1})")},
      {"missing field `item`", error_of<ItemStack>("{}")},
      {"invalid length 1, expected struct ItemStack with 2 elements", error_of<ItemStack>(R"(["iron_ore"])")},
      {"invalid length 3, expected struct ItemStack with 2 elements", error_of<ItemStack>(R"(["iron_ore",1,2])")},
      {"invalid type: string \"x\", expected struct ItemStack", error_of<ItemStack>("\"x\"")},
      {"invalid type: map, expected unit struct Fabricator", error_of<fixture::Fabricator>("{}")},
      {"invalid length 0, expected tuple struct IVec3 with 3 elements", error_of<fixture::GridAnchor>("[]")},
      {"invalid type: integer `0`, expected enum ItemType", error_of<ItemType>("0")},
      {"unknown variant `belt`, expected one of `iron_ore`, `copper_ore`, `zinc_ore`, `basalt_ore`, `iron_ingot`, "
       "`copper_ingot`, `zinc_ingot`, `structural_iron`, `galvanized_iron`, `bascrete`, `screws`, `low_power_wire`",
       error_of<ItemType>("\"belt\"")},
      {"unknown variant `playing`, expected `Playing` or `Delay`", error_of<fixture::Phase>("\"playing\"")},
      {"invalid type: sequence, expected enum Phase", error_of<fixture::Phase>("[]")},
      {"invalid type: boolean `true`, expected unit", error_of<fixture::Phase>(R"({"Playing":true})")},
      {"invalid value: integer `4294967296`, expected u32", error_of<std::uint32_t>("4294967296")},
      {"invalid value: integer `-1`, expected u32", error_of<std::uint32_t>("-1")},
      {"invalid type: floating point `1.5`, expected u32", error_of<std::uint32_t>("1.5")},
      {"invalid type: unit value, expected a string", error_of<std::string>("null")},
      {"Attempting to deserialize an invalid entity.", error_of<fixture::Entity>("4294967296")},
      {"invalid type: unit variant, expected newtype variant", error_of<fixture::Component>("\"Telemetry\"")},
      {"invalid value: map, expected map with a single key",
       error_of<fixture::Component>(R"({"Fabricator":null,"Inventory":{}})")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.message);
  // A unit variant may also be spelled as a one-key object, provided the payload is null; the
  // table above shows `true` refused in the same place.
  EXPECT_TRUE(json::from_str<fixture::Phase>(R"({"Delay":null})").ok());
}

TEST(JsonRead, SyntaxAndDepth) {
  auto bad = json::from_str<ItemStack>(R"({"item": )");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, ErrorKind::Syntax);
  EXPECT_NE(bad.error().message.find("parse error"), std::string::npos) << bad.error().message;
  // Builds n opening brackets followed by n closing ones, so n is exactly the nesting depth. The
  // limit is inclusive: 128 passes and 129 fails.
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(json::parse(nested(128)).ok());
  auto deep = json::parse(nested(129));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "nesting deeper than 128 levels");
  EXPECT_FALSE(json::parse(nested(200000)).ok());
  // The same budget applies to values handed over already parsed.
  nlohmann::json j = 1;
  // Wraps the number 1 in 200 arrays without going through text, so a limit enforced by the text
  // parser alone would not catch it.
  for (int i = 0; i < 200; ++i) j = nlohmann::json::array({j});
  EXPECT_FALSE(json::from_json<std::vector<int>>(j).ok());
}

// Contains itself through a vector, so the type puts no bound on depth and the writer has to count
// levels at run time.
struct Tree {
  std::vector<Tree> children;
};
TW_RECORD(Tree, children)

TEST(JsonWrite, SelfContainingTypesStopAtTheNestingLimit) {
  Tree t;
  // Grows the tree from the leaf outwards. Moving the finished part into a new parent avoids
  // copying the whole chain on each of the 5000 passes.
  for (int i = 0; i < 5000; ++i) {
    Tree parent;
    parent.children.push_back(std::move(t));
    t = std::move(parent);
  }
  auto r = json::to_json(t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "nesting deeper than 128 levels");
}

TEST(JsonRoundTrip, EveryShape) {
  const fixture::Everything e = fixture::sample_everything();
  auto text = json::to_string(e, 2);
  ASSERT_TRUE(text.ok()) << text.error().message;
  auto back = json::from_str<fixture::Everything>(*text);
  ASSERT_TRUE(back.ok()) << back.error().message << "\n" << *text;
  EXPECT_EQ(*back, e);
  // Through an nlohmann value as the type registry hands it over.
  auto back2 = json::from_json<fixture::Everything>(nlohmann::json::parse(*text));
  ASSERT_TRUE(back2.ok()) << back2.error().message;
  EXPECT_EQ(*back2, e);
}

TEST(JsonWrite, RegistryContentMatchesTheDirectForm) {
  // The type registry's serialize entry, written as JSON, gives the same document as the direct bridge.
  fixture::Everything e = fixture::sample_everything();
  // 0.1 has no exact binary form, so the two routes give the same text here just when they treat
  // single precision alike.
  e.f32 = 0.1f;
  auto content = to_content(e);
  ASSERT_TRUE(content.ok()) << content.error().message;
  auto via_content = json::from_content(*content);
  ASSERT_TRUE(via_content.ok()) << via_content.error().message;
  EXPECT_EQ(via_content->dump(), json::to_json(e)->dump());
  // A sequence used as a map key cannot become a JSON object key, so the conversion must report an
  // error.
  Content bad = Content::map({{Content::seq({}), Content::unit()}});
  EXPECT_FALSE(json::from_content(bad).ok());
}

// Passes when parsing damaged text always returns; whether a given mutation is accepted or refused
// does not matter, so the result is discarded.
TEST(JsonFuzz, RandomMutationsAreTotal) {
  const std::string seed = *json::to_string(fixture::sample_everything());
  const char alphabet[] = "[]{}:,\"0123456789-.enull";
  // The fixed seed makes the mutations repeat from run to run. The clock decides merely how many
  // of them are tried.
  std::mt19937 rng(99);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  int runs = 0;
  for (; runs < 20000 && std::chrono::steady_clock::now() < deadline; ++runs) {
    std::string t = seed;
    // The bound is drawn again before each pass, so the count is not uniform: the first edit is
    // certain, the second happens five times in six, and a seventh is impossible.
    for (int k = 0; k < 1 + static_cast<int>(rng() % 6); ++k) {
      // Needs a non-empty string. Five earlier edits can remove at most 15 characters, so the seed
      // text must be longer than that.
      const std::size_t at = rng() % t.size();
      if (rng() % 2)
        t[at] = alphabet[rng() % (sizeof alphabet - 1)];
      else
        t.erase(at, 1 + rng() % 3);
    }
    (void)json::from_str<fixture::Everything>(t);
  }
  // Guards against the deadline cutting the loop so short that the test proves nothing.
  EXPECT_GT(runs, 100);
}

}  // namespace
