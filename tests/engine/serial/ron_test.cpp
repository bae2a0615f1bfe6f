// RON reader and pretty writer: the definition-file dialect, tag-and-content records, the save twin layout.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "engine/serial/schema_fixtures.hpp"
#include "serial/ron.hpp"

namespace {

using namespace tw::serial;

// Definition-file shaped records.
enum class ProcessKind : std::uint8_t { Smelting, Extraction, Handcrafted };
// The names listed here are the spellings the reader accepts, case included, and their order is
// the order in which the unknown-variant error lists them.
TW_ENUM(ProcessKind, Smelting, Extraction, Handcrafted)

struct RecipeIO {
  std::string item_id;
  std::uint32_t amount = 0;
  friend bool operator==(const RecipeIO&, const RecipeIO&) = default;
};
// The member names become the RON keys, so renaming a member changes the text that can be read and
// the error messages expected below.
TW_RECORD(RecipeIO, item_id, amount)

struct Recipe {
  std::string id;
  ProcessKind process_kind = ProcessKind::Smelting;
  std::vector<RecipeIO> inputs;
  std::vector<RecipeIO> outputs;
  float cycle_time_secs = 0;
  // The one member that may be left out of the text; leaving out a required one such as inputs is
  // an error, even though an empty vector would be a natural default.
  std::optional<std::string> unlocks;
  fixture::IVec3 anchor;
  friend bool operator==(const Recipe&, const Recipe&) = default;
};
TW_RECORD(Recipe, id, process_kind, inputs, outputs, cycle_time_secs, unlocks, anchor)

// Tag-and-content enumeration.
struct AdjustMood {
  std::string stat;
  float amount = 0;
  friend bool operator==(const AdjustMood&, const AdjustMood&) = default;
};
TW_RECORD(AdjustMood, stat, amount)
struct GrantRecipes {
  std::vector<std::string> recipes;
  friend bool operator==(const GrantRecipes&, const GrantRecipes&) = default;
};
TW_RECORD(GrantRecipes, recipes)
struct GrantBuildings {
  std::vector<fixture::ItemType> buildings;
  friend bool operator==(const GrantBuildings&, const GrantBuildings&) = default;
};
TW_RECORD(GrantBuildings, buildings)

struct TriggerAction {
  // The alternatives must stay in the order of the variant descriptions in tw_describe below,
  // because those give names by position and not by type.
  std::variant<AdjustMood, GrantRecipes, GrantBuildings> value;
  friend bool operator==(const TriggerAction&, const TriggerAction&) = default;
};
// Adjacent tagging puts the variant name under t and its payload under c, as in (t: GrantRecipes,
// c: (recipes: ["a"])). The type name given here is the one that error messages quote.
constexpr auto tw_describe(Tag<TriggerAction>) {
  return data_enum("TriggerAction", &TriggerAction::value, struct_variant("AdjustMood"), struct_variant("GrantRecipes"),
                   struct_variant("GrantBuildings"))
      .adjacently_tagged("t", "c");
}

// A data enumeration without tags: a unit variant and a struct variant.
struct Cooldown {
  double seconds = 0;
  friend bool operator==(const Cooldown&, const Cooldown&) = default;
};
TW_RECORD(Cooldown, seconds)
struct FireMode {
  // std::monostate holds the place of the variant without payload, so a default FireMode is Once.
  std::variant<std::monostate, Cooldown> value;
  friend bool operator==(const FireMode&, const FireMode&) = default;
};
// Without a tagging call the variant name itself leads the value: Once alone, or Cooldown(seconds:
// 2.0) with the fields directly inside the parentheses.
constexpr auto tw_describe(Tag<FireMode>) {
  return data_enum("FireMode", &FireMode::value, unit_variant("Once"), struct_variant("Cooldown"));
}

struct TriggerDef {
  std::vector<TriggerAction> actions;
  friend bool operator==(const TriggerDef&, const TriggerDef&) = default;
};
TW_RECORD(TriggerDef, actions)

// Save-twin shaped records.
struct MachineProduction {
  std::optional<fixture::ItemType> selected_recipe_id;
  friend bool operator==(const MachineProduction&, const MachineProduction&) = default;
};
TW_RECORD(MachineProduction, selected_recipe_id)
struct BuildingComponent {
  std::variant<fixture::Fabricator, MachineProduction> value;
  friend bool operator==(const BuildingComponent&, const BuildingComponent&) = default;
};
// newtype_variant keeps the payload as a complete value of its own, which is why the text has two
// pairs of parentheses, as in Fabricator(()). The described name is a separate string and differs
// from the C++ type name.
constexpr auto tw_describe(Tag<BuildingComponent>) {
  return data_enum("BuildingComponentData", &BuildingComponent::value, newtype_variant("Fabricator"),
                   newtype_variant("MachineProduction"));
}
// The member defaults matter: SaveTwinLayout writes a default BuildingSave as its second element
// and spells out each of these values.
struct BuildingSave {
  fixture::ItemType building = fixture::ItemType::IronOre;
  fixture::Vec3 position;
  fixture::Phase rotation = fixture::Phase::Playing;
  std::vector<BuildingComponent> components;
  friend bool operator==(const BuildingSave&, const BuildingSave&) = default;
};
TW_RECORD(BuildingSave, building, position, rotation, components)

// A type that contains itself: its values can nest as deep as memory allows.
struct Tree {
  // std::vector may be declared with an element type that is still incomplete, which is what lets
  // Tree hold itself by value.
  std::vector<Tree> children;
};
TW_RECORD(Tree, children)

Tree chain(int depth) {
  // Builds from the innermost node outwards in a loop, so making a deep value needs no recursion.
  // Depth 0 gives a single node without children; depth 60 gives 61 nodes, each but the last
  // holding one child.
  Tree t;
  for (int i = 0; i < depth; ++i) {
    Tree parent;
    // Moving hands the subtree to its new parent; copying it would duplicate the whole chain built
    // so far on each turn.
    parent.children.push_back(std::move(t));
    t = std::move(parent);
  }
  return t;
}

// The exact layout is relied on below. The first line with its newline is 12 characters, so offset
// 12 is the opening parenthesis, and the error tests quote line and column numbers counted from
// this text. The closing parenthesis is the last character, with no newline after it. The second
// list has a trailing comma on purpose of coverage: it must read as one element.
constexpr const char* kRecipe = R"(// a recipe
(
    id: "smelt_iron_ingot",
    process_kind: Smelting,
    inputs: [(item_id: "iron_ore", amount: 2)],
    outputs: [(item_id: "iron_ingot", amount: 1),],
    cycle_time_secs: 0.9375,
    anchor: (262, 1, 217),
))";

// The value kRecipe must decode to. unlocks stays empty because the text does not mention it, and
// 0.9375 is 15/16, which a float holds exactly.
Recipe expected_recipe() {
  Recipe r;
  r.id = "smelt_iron_ingot";
  r.inputs = {{"iron_ore", 2}};
  r.outputs = {{"iron_ingot", 1}};
  r.cycle_time_secs = 0.9375f;
  r.anchor = {262, 1, 217};
  return r;
}

template <class T>
std::string error_of(std::string_view text) {
  // A successful read becomes the text <ok>, so a test that expects an error fails with a readable
  // mismatch and never touches the error of a good result.
  auto r = ron::from_str<T>(text);
  return r ? std::string("<ok>") : r.error().message;
}

TEST(RonRead, DefinitionRecordForms) {
  const Recipe want = expected_recipe();
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text must give the same record as kRecipe. The second case skips the 12-character comment
  // line so that the type name stands directly before the parenthesis. Others put unknown fields
  // at both the outer and the inner level, one of them holding a bare identifier inside Some. The
  // last uses digit separators and prefixes: 0x2 is 2, 0b1 is 1, 2_17 is 217 and 0.937_5 is
  // 0.9375.
  const Case cases[] = {
      {"as shipped", kRecipe},
      {"type name in front", std::string("Recipe") + (kRecipe + 12)},
      {"fields in another order",
       R"((anchor: IVec3(262, 1, 217), cycle_time_secs: 0.9375, outputs: [RecipeIO(item_id: "iron_ingot", amount: 1)],
           inputs: [(amount: 2, item_id: "iron_ore")], process_kind: Smelting, id: "smelt_iron_ingot"))"},
      {"unknown fields of any shape skipped",
       R"((id: "smelt_iron_ingot", collider: Sphere(radius: 2.5), process_kind: Smelting, extra: [1, {"a": (1, 2)}],
           inputs: [(item_id: "iron_ore", amount: 2, note: None)], outputs: [(item_id: "iron_ingot", amount: 1)],
           cycle_time_secs: 0.9375, anchor: (262, 1, 217), tail: Some(x)))"},
      {"block comments and hex",
       "/* head /* nested */ */ (id: \"smelt_iron_ingot\", process_kind: Smelting,"
       " inputs: [(item_id: \"iron_ore\", amount: 0x2)], outputs: [(item_id: \"iron_ingot\","
       " amount: 0b1)], cycle_time_secs: 0.937_5, anchor: (262, +1, 2_17),) // end"},
  };
  for (const Case& c : cases) {
    auto r = ron::from_str<Recipe>(c.text);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
    EXPECT_EQ(*r, want) << c.name;
  }
}

// Shapes the shipped definition files use together: maps keyed by enum variants, options holding records,
// newtype variants with unit and record payloads, comments between entries.
enum class Locale : std::uint8_t { EnUS, DeDE };
// With just two variants the unknown-variant error reads "A or B"; an enum with three, such as
// ProcessKind, gets "one of" and a list.
TW_ENUM(Locale, EnUS, DeDE)
struct Sound {
  std::string path;
  // The default in the struct is for values built in C++; the texts below still give volume each
  // time.
  float volume = 1.0f;
  friend bool operator==(const Sound&, const Sound&) = default;
};
TW_RECORD(Sound, path, volume)
struct BuildingDef {
  std::string id;
  std::map<Locale, Sound> variants;
  std::optional<Sound> startup_sound;
  std::optional<std::string> mirror;
  std::vector<BuildingComponent> components;
  fixture::IVec3 size;
  friend bool operator==(const BuildingDef&, const BuildingDef&) = default;
};
TW_RECORD(BuildingDef, id, variants, startup_sound, mirror, components, size)

TEST(RonRead, ShippedFileShapes) {
  const char* text = R"(// production buildings
(
    id: "fabricator",
    variants: {
        DeDE: (path: "de/fab.ogg", volume: 0.5), // German
        EnUS: (
            path: "en/fab.ogg",
            volume: 1,
        ),
    },
    startup_sound: Some((
        path: "core/audio/start.ogg",
        volume: 0.75,
    )),
    mirror: None,
    /* components follow */
    components: [
        Fabricator(()),
        MachineProduction((selected_recipe_id: Some(iron_ore))),
        MachineProduction((selected_recipe_id: None,)),
    ],
    size: IVec3(3, 2, 3),
)
)";
  auto r = ron::from_str<BuildingDef>(text);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The entries are looked up by key because the text lists DeDE first, while the map sorts by
  // enumerator. The other entry writes its volume as the integer 1, which must arrive as 1.0f.
  EXPECT_EQ(r->variants.at(Locale::DeDE), (Sound{"de/fab.ogg", 0.5f}));
  EXPECT_EQ(r->variants.at(Locale::EnUS), (Sound{"en/fab.ogg", 1.0f}));
  // Comparing an optional with a plain Sound is false when the optional is empty, so this checks
  // presence and content together.
  EXPECT_EQ(r->startup_sound, (Sound{"core/audio/start.ogg", 0.75f}));
  EXPECT_FALSE(r->mirror.has_value());
  ASSERT_EQ(r->components.size(), 3u);
  // Shows that the two pairs of parentheses are the newtype and then the record: the inner pair
  // holds selected_recipe_id, and its Some is removed on reading.
  EXPECT_EQ(r->components[1], BuildingComponent{MachineProduction{fixture::ItemType::IronOre}});
  EXPECT_EQ(r->size, (fixture::IVec3{3, 2, 3}));
  // Written and read again: the same record.
  auto again = ron::from_str<BuildingDef>(*ron::to_string_pretty(*r));
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(*again, *r);
  // A bare record where an option is expected fails; a wrong-case map key fails as an unknown variant.
  EXPECT_NE(error_of<BuildingDef>(std::string(text).replace(std::string(text).find("Some(("), 6, "(("))
                .find("expected option"),
            std::string::npos);
  // The first DeDE in the text is the map key; the path beside it is in lower case and is not
  // touched.
  EXPECT_NE(error_of<BuildingDef>(std::string(text).replace(std::string(text).find("DeDE"), 4, "dede"))
                .find("Unexpected variant named `dede` in enum `Locale`, expected `EnUS` or `DeDE`"),
            std::string::npos);
}

TEST(RonRead, OptionalFields) {
  auto none =
      ron::from_str<Recipe>(std::string(kRecipe).replace(std::string(kRecipe).find("anchor"), 0, "unlocks: None, "));
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none->unlocks.has_value());
  // A replacement of length 0 inserts the new entry directly before anchor and leaves the rest of
  // the text as it was.
  auto some = ron::from_str<Recipe>(
      std::string(kRecipe).replace(std::string(kRecipe).find("anchor"), 0, "unlocks: Some(\"smelt_zinc\"), "));
  ASSERT_TRUE(some.ok()) << some.error().message;
  EXPECT_EQ(some->unlocks, std::optional<std::string>("smelt_zinc"));
  // Left out entirely: reads as None.
  EXPECT_FALSE(ron::from_str<Recipe>(kRecipe)->unlocks.has_value());
}

TEST(RonRead, FixedTuplesTakeExactlyTheirCount) {
  // Integer literals are accepted where the tuple holds floats, so 1 and -3 need no decimal point.
  EXPECT_EQ(*ron::from_str<fixture::Vec3>("(1, 2.5, -3)"), (fixture::Vec3{1.0f, 2.5f, -3.0f}));
  EXPECT_EQ(error_of<fixture::Vec3>("(1.0, 2.0)"),
            "Could not parse RON: 1:1: invalid length 2, expected a sequence of 3 f32 values");
  // Empty parentheses count as the unit value and not as a tuple of length 0, so the message
  // speaks of a wrong type instead of a wrong length.
  EXPECT_EQ(error_of<fixture::Vec3>("()"),
            "Could not parse RON: 1:1: invalid type: unit value, expected a sequence of 3 f32 values");
  // Square brackets make a list, and a list does not stand in for a tuple even when the count is
  // right.
  EXPECT_EQ(error_of<fixture::Vec3>("[1, 2, 3]"),
            "Could not parse RON: 1:1: invalid type: sequence, expected a sequence of 3 f32 values");
  EXPECT_EQ((*ron::from_str<std::pair<std::string, double>>("(\"a\", 5)")), (std::pair<std::string, double>{"a", 5.0}));
  EXPECT_EQ((error_of<std::array<float, 4>>("(0, 1, 2)")),
            "Could not parse RON: 1:1: invalid length 3, expected an array of length 4");
}

TEST(RonRead, EmptyRecordForms) {
  // Every field optional: `()` and `Name()` read as a record with no entries.
  EXPECT_EQ(*ron::from_str<MachineProduction>("()"), MachineProduction{});
  EXPECT_EQ(*ron::from_str<MachineProduction>("MachineProduction()"), MachineProduction{});
  // item_id and amount are both absent; the error names the first in declaration order and points
  // at the start of the record.
  EXPECT_EQ(error_of<RecipeIO>("()"),
            "Could not parse RON: 1:1: Unexpected missing field named `item_id` in `RecipeIO`");
  // The name in front is optional, but if present it must match. It is reported before the missing
  // fields.
  EXPECT_EQ(error_of<RecipeIO>("Other()"), "Could not parse RON: 1:1: Expected struct `RecipeIO` but found `Other`");
}

TEST(RonRead, IntegerFloatAndNumberForms) {
  EXPECT_EQ(*ron::from_str<std::uint32_t>("4294967295"), 4294967295u);
  // 4294967296 is 2^32, one more than the largest u32 accepted above. The error quotes the number
  // as read and does not wrap it to 0.
  EXPECT_EQ(error_of<std::uint32_t>("4294967296"),
            "Could not parse RON: 1:1: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(error_of<std::uint32_t>("-1"), "Could not parse RON: 1:1: invalid value: integer `-1`, expected u32");
  // A literal with a decimal point is refused for an integer even when its fraction is zero,
  // whereas the opposite direction, an integer for a float, is allowed.
  EXPECT_EQ(error_of<std::uint32_t>("2.0"),
            "Could not parse RON: 1:1: invalid type: floating point `2.0`, expected u32");
  EXPECT_EQ(error_of<std::uint32_t>("\"2\""), "Could not parse RON: 1:1: invalid type: string \"2\", expected u32");
  EXPECT_EQ(*ron::from_str<std::int32_t>("-2147483648"), INT32_MIN);
  // The magnitude 2^63 is one more than INT64_MAX, so it can only be valid once the sign has been
  // taken into account.
  EXPECT_EQ(*ron::from_str<std::int64_t>("-0x8000_0000_0000_0000"), INT64_MIN);
  // 7 * 64 + 7 * 8 + 7 = 511.
  EXPECT_EQ(*ron::from_str<std::uint64_t>("0o777"), 511u);
  EXPECT_EQ(*ron::from_str<float>("0"), 0.0f);  // an integer literal reads as a float
  EXPECT_EQ(*ron::from_str<double>("-1.5e3"), -1500.0);
  EXPECT_TRUE(std::isinf(*ron::from_str<double>("-inf")));
  EXPECT_TRUE(std::isnan(*ron::from_str<float>("NaN")));
  // Two different limits: 2^128 is too large to be a literal at all, while 2^128 - 1 is read and
  // then refused because it does not fit u64. Values that large carry the words "as u128" in the
  // message.
  EXPECT_EQ(error_of<std::uint64_t>("340282366920938463463374607431768211456"),
            "Could not parse RON: 1:1: Integer literal too large");
  EXPECT_EQ(error_of<std::uint64_t>("340282366920938463463374607431768211455"),
            "Could not parse RON: 1:1: invalid value: integer `340282366920938463463374607431768211455` as u128, "
            "expected u64");
}

TEST(RonRead, StringsAndEscapes) {
  // Covers the three numeric escapes: braces with any number of digits for the emoji, four fixed
  // digits for the accented letter, and two digits for 0x41, the letter A.
  EXPECT_EQ(*ron::from_str<std::string>(R"("a\"b\\c\n\t\u{1F600}\u00e9\x41")"), "a\"b\\c\n\t\U0001F600\u00e9A");
  // Nothing is unescaped in a raw string, so its \n stays a backslash and the letter n, and the
  // inner quotes do not end it because no # follows them.
  EXPECT_EQ(*ron::from_str<std::string>(R"(r#"raw "quoted" \n"#)"), "raw \"quoted\" \\n");
  // In a byte string \xff is one byte, not a character, so the result need not be UTF-8.
  EXPECT_EQ(ron::from_str<Bytes>(R"(b"\x00\xffA")")->data, (std::vector<std::uint8_t>{0, 255, 'A'}));
  EXPECT_EQ(error_of<std::string>(R"("abc)"), "Could not parse RON: 1:1: Unterminated string");
  // The column is that of the character after the backslash: the quote is 1, the backslash 2 and q
  // is 3.
  EXPECT_EQ(error_of<std::string>(R"("\q")"), "Could not parse RON: 1:3: Invalid escape sequence");
  // The same byte is described twice: column 2 counts from one, index 1 counts from zero.
  EXPECT_EQ(error_of<std::string>("\"\xff\""),
            "Could not parse RON: 1:2: Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 1");
}

TEST(RonRead, DefinitionErrors) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string base = kRecipe;
  // Replaces the first occurrence only. The searched text must be present in kRecipe: otherwise
  // find gives npos and replace throws std::out_of_range, so an edit to kRecipe has to keep these
  // fragments.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string s = base;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const Case cases[] = {
      {"wrong type name", "Recipes" + base.substr(12), "1:1: Expected struct `Recipe` but found `Recipes`"},
      {"not a record", "5", "1:1: invalid type: integer `5`, expected struct Recipe"},
      {"positional record", "(\"a\", Smelting)", "1:1: invalid type: sequence, expected struct Recipe"},
      {"missing field", with("    cycle_time_secs: 0.9375,\n", ""),
       "2:1: Unexpected missing field named `cycle_time_secs` in `Recipe`"},
      {"missing list field", with("    inputs: [(item_id: \"iron_ore\", amount: 2)],\n", ""),
       "2:1: Unexpected missing field named `inputs` in `Recipe`"},
      {"duplicate field, same value", with("    id:", "    id: \"smelt_iron_ingot\", id:"),
       "3:29: Unexpected duplicate field named `id` in `Recipe`"},
      {"duplicate inner field", with("amount: 2)", "amount: 2, amount: 2)"),
       "5:47: Unexpected duplicate field named `amount` in `RecipeIO`"},
      {"lower-case variant", with("Smelting", "smelting"),
       "4:19: Unexpected variant named `smelting` in enum `ProcessKind`, expected one of `Smelting`, `Extraction`, "
       "`Handcrafted`"},
      {"quoted variant", with("Smelting", "\"Smelting\""), "4:19: Expected identifier"},
      {"bare value for an option", with("    anchor", "    unlocks: \"x\",\n    anchor"),
       "8:14: invalid type: string \"x\", expected option"},
      {"negative amount", with("amount: 2", "amount: -1"), "5:44: invalid value: integer `-1`, expected u32"},
      {"amount too large", with("amount: 2", "amount: 4294967296"),
       "5:44: invalid value: integer `4294967296`, expected u32"},
      {"grid cell with two values", with("(262, 1, 217)", "(262, 1)"),
       "8:13: invalid length 2, expected tuple struct IVec3 with 3 elements"},
      {"grid cell with four values", with("(262, 1, 217)", "(262, 1, 217, 4)"),
       "8:13: invalid length 4, expected tuple struct IVec3 with 3 elements"},
      {"grid cell wrong name", with("(262, 1, 217)", "Vec3(262, 1, 217)"),
       "8:13: Expected struct `IVec3` but found `Vec3`"},
      {"trailing characters", base + " x", "9:3: Non-whitespace trailing characters"},
      {"second value", base + " ()", "9:3: Non-whitespace trailing characters"},
      {"missing comma", with("Smelting,", "Smelting"), "5:5: Expected `,` or `)`"},
      {"unclosed", base.substr(0, base.size() - 1), "9:1: Unexpected end of RON"},
      {"empty", "  // nothing\n", "2:1: Unexpected end of RON"},
      {"unclosed comment", "/* (", "1:1: Unclosed block comment"},
  };
  for (const Case& c : cases) {
    // The whole message is compared, so a change of wording or position in the reader shows up
    // here.
    EXPECT_EQ(error_of<Recipe>(c.text), "Could not parse RON: " + c.message) << c.name;
  }
}

TEST(RonRead, DepthLimit) {
  // Gives n opening brackets followed by n closing ones, so the text is well formed at any depth
  // and depth alone decides the result.
  auto nested = [](int n) {
    return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
  };
  ron::ParseError e;
  EXPECT_TRUE(ron::parse(nested(128)).ok());
  EXPECT_FALSE(ron::parse(nested(129), {}, &e).ok());
  EXPECT_EQ(e.kind, ErrorKind::TooDeep);
  // The position is that of the first bracket over the limit, the 129th character.
  EXPECT_EQ(e.display(), "Could not parse RON: 1:129: Exceeded recursion limit");
  // Options and variants count as levels too.
  std::string opts;
  // The text has no brackets or records in it, so the 129 options alone must reach the limit.
  for (int i = 0; i < 129; ++i) opts += "Some(";
  opts += "1" + std::string(129, ')');
  EXPECT_FALSE(ron::parse(opts).ok());
  // A hostile depth is refused without exhausting the stack.
  EXPECT_FALSE(ron::parse(nested(200000)).ok());
}

TEST(RonRead, Extensions) {
  EXPECT_EQ(error_of<std::optional<std::uint32_t>>("5"),
            "Could not parse RON: 1:1: invalid type: integer `5`, expected option");
  // The header must switch the rule on for this one text; the line above shows the same value
  // refused without it.
  EXPECT_EQ(*ron::from_str<std::optional<std::uint32_t>>("#![enable(implicit_some)] 5"), 5u);
  // GridAnchor is a wrapper around a cell and is normally written ((1, 2, 3)). With the extension
  // the wrapper's own pair of parentheses is dropped.
  EXPECT_EQ(ron::from_str<fixture::GridAnchor>("#![enable(unwrap_newtypes)]\n(1, 2, 3)")->cell,
            (fixture::IVec3{1, 2, 3}));
  // The column points at the extension name, after the ten characters of the opening.
  EXPECT_EQ(error_of<std::uint32_t>("#![enable(teleport)] 5"),
            "Could not parse RON: 1:11: No RON extension named `teleport`");
}

// ---------------------------------------------------------------------------------------------------------
// Tag-and-content records

TEST(RonTagged, EitherOrderReadsTheSame) {
  struct Case {
    const char* text;
    TriggerAction want;
  };
  // With c first, the payload's type is not known until t has been read, so both orders must lead
  // to the same value. Further rows show what is tolerated: unknown entries before, between and
  // after the two keys, a content written as a map with quoted field names, and a content with a
  // type name that matches nothing.
  const Case cases[] = {
      {"(t: AdjustMood, c: (stat: \"security\", amount: 0.5))", {AdjustMood{"security", 0.5f}}},
      {"(c: (stat: \"security\", amount: 0.5), t: AdjustMood)", {AdjustMood{"security", 0.5f}}},
      {"(t: GrantRecipes, c: (recipes: [\"a\", \"b\"]))", {GrantRecipes{{"a", "b"}}}},
      {"(c: (recipes: [\"a\", \"b\"]), t: GrantRecipes)", {GrantRecipes{{"a", "b"}}}},
      {"(t: GrantBuildings, c: (buildings: [screws]))", {GrantBuildings{{fixture::ItemType::Screws}}}},
      {"(c: (buildings: [screws]), t: GrantBuildings)", {GrantBuildings{{fixture::ItemType::Screws}}}},
      {"TriggerAction(x: 1, c: (buildings: []), y: [1, 2], t: GrantBuildings, z: Sphere(radius: 2.5))",
       {GrantBuildings{}}},
      {"(t: GrantRecipes, c: {\"recipes\": [\"a\"]})", {GrantRecipes{{"a"}}}},
      {"(c: {\"recipes\": [\"a\"]}, t: GrantRecipes)", {GrantRecipes{{"a"}}}},
      {"(t: GrantRecipes, c: Whatever(recipes: [\"a\"]))", {GrantRecipes{{"a"}}}},
  };
  for (const Case& c : cases) {
    auto r = ron::from_str<TriggerAction>(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(RonTagged, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Faults of the tagged record name TriggerAction, faults inside the content name the payload,
  // such as AdjustMood. When both keys are absent, t is the one reported. A repeated key is an
  // error at its second appearance, even if the value is the same. Wrong content is reported at
  // the content, so the column moves with the order: 1:20 when t comes first, 1:5 when c does.
  const Case cases[] = {
      {"(t: GrantRecipes)", "1:1: Unexpected missing field named `c` in `TriggerAction`"},
      {"(c: (recipes: []))", "1:1: Unexpected missing field named `t` in `TriggerAction`"},
      {"()", "1:1: Unexpected missing field named `t` in `TriggerAction`"},
      {"TriggerAction()", "1:1: Unexpected missing field named `t` in `TriggerAction`"},
      {"Trigger()", "1:1: Expected struct `TriggerAction` but found `Trigger`"},
      {"[]", "1:1: invalid type: sequence, expected adjacently tagged enum TriggerAction"},
      {"(other: 1)", "1:1: Unexpected missing field named `t` in `TriggerAction`"},
      {"(t: GrantRecipes, t: GrantRecipes, c: (recipes: []))",
       "1:19: Unexpected duplicate field named `t` in `TriggerAction`"},
      {"(c: (recipes: []), t: GrantRecipes, c: (recipes: []))",
       "1:37: Unexpected duplicate field named `c` in `TriggerAction`"},
      {"(c: (recipes: []), c: (recipes: []), t: GrantRecipes)",
       "1:20: Unexpected duplicate field named `c` in `TriggerAction`"},
      {"(t: GrantRecipes, c: (recipes: []), t: AdjustMood)",
       "1:37: Unexpected duplicate field named `t` in `TriggerAction`"},
      {"(t: \"GrantRecipes\", c: (recipes: []))", "1:5: Expected identifier"},
      {"(t: grantRecipes, c: (recipes: []))",
       "1:5: Unexpected variant named `grantRecipes` in enum `TriggerAction`, expected one of `AdjustMood`, "
       "`GrantRecipes`, `GrantBuildings`"},
      {"(t: GrantRecipes, c: ([\"a\"]))",
       "1:22: invalid type: sequence, expected struct variant TriggerAction::GrantRecipes"},
      {"(c: [[\"a\"]], t: GrantRecipes)",
       "1:5: invalid type: sequence, expected struct variant TriggerAction::GrantRecipes"},
      {"(t: AdjustMood, c: 5)", "1:20: invalid type: integer `5`, expected struct variant TriggerAction::AdjustMood"},
      {"(t: AdjustMood, c: None)",
       "1:20: invalid type: Option value, expected struct variant TriggerAction::AdjustMood"},
      {"(t: AdjustMood, c: ())", "1:20: invalid type: unit value, expected struct variant TriggerAction::AdjustMood"},
      {"(c: (), t: AdjustMood)", "1:5: invalid type: unit value, expected struct variant TriggerAction::AdjustMood"},
      {"(c: (stat: \"x\"), t: AdjustMood)", "1:5: Unexpected missing field named `amount` in `AdjustMood`"},
      {"(t: AdjustMood, c: (stat: \"x\"))", "1:20: Unexpected missing field named `amount` in `AdjustMood`"},
      {"Other(t: AdjustMood, c: (stat: \"x\", amount: 1))", "1:1: Expected struct `TriggerAction` but found `Other`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of<TriggerAction>(c.text), std::string("Could not parse RON: ") + c.message) << c.text;
  }
}

TEST(RonRead, StructVariantFieldsFollowItsName) {
  // A struct variant has its fields directly inside the parentheses, unlike a newtype variant,
  // whose payload brings its own pair.
  auto r = ron::from_str<FireMode>("Cooldown(seconds: 2.0)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, (FireMode{Cooldown{2.0}}));
  // The extra pair turns the content into a positional sequence with one element, which is not a
  // set of named fields.
  EXPECT_EQ(error_of<FireMode>("Cooldown((seconds: 2.0))"),
            "Could not parse RON: 1:1: invalid type: sequence, expected struct variant FireMode::Cooldown");
  EXPECT_EQ(error_of<FireMode>("Cooldown"),
            "Could not parse RON: 1:1: invalid type: unit variant, expected struct variant");
}

TEST(RonTagged, ContentFirstErrorsMatchTagFirst) {
  // The order of `t` and `c` never changes the kind of the result.
  const char* contents[] = {"(recipes: [1])", "(recipes: [\"a\"], recipes: [])", "[1]", "(\"a\")", "(recipes: 5)"};
  for (const char* content : contents) {
    auto a = ron::from_str<TriggerAction>(std::string("(t: GrantRecipes, c: ") + content + ")");
    auto b = ron::from_str<TriggerAction>(std::string("(c: ") + content + ", t: GrantRecipes)");
    ASSERT_FALSE(a.ok());
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(a.error().kind, b.error().kind) << content;
    // Same cause; only the position differs.
    EXPECT_EQ(a.error().message.substr(a.error().message.find(": ", 21)),
              b.error().message.substr(b.error().message.find(": ", 21)))
        << content;
  }
}

TEST(RonTagged, WriteReadsBack) {
  // -1.25 is exact in binary, so the float comparison after the round trip is strict. The last
  // action has an empty list, which must survive as well.
  TriggerDef def{{{AdjustMood{"nature", -1.25f}}, {GrantRecipes{{"smelt_iron_ingot"}}}, {GrantBuildings{}}}};
  auto text = ron::to_string_pretty(def);
  ASSERT_TRUE(text.ok());
  // The tag comes first and the content opens on the next line. Twelve spaces are three levels of
  // four: the outer record, the list and the action.
  EXPECT_NE(text->find("t: AdjustMood,\n            c: (\n"), std::string::npos) << *text;
  auto back = ron::from_str<TriggerDef>(*text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, def);
}

// ---------------------------------------------------------------------------------------------------------
// Pretty writer

TEST(RonWrite, SaveTwinLayout) {
  BuildingSave b;
  b.building = fixture::ItemType::Screws;
  b.position = {1.0f, 0.55f, -300.0f};
  b.rotation = fixture::Phase::Delay;
  // One payload without fields, one with an empty option and one with a value, so None and Some
  // are both written.
  b.components = {{fixture::Fabricator{}}, {MachineProduction{}}, {MachineProduction{fixture::ItemType::IronOre}}};
  std::vector<BuildingSave> list{b, BuildingSave{}};
  auto text = ron::to_string_pretty(list);
  ASSERT_TRUE(text.ok()) << text.error().message;
  // Records and filled lists put each entry on its own line with a trailing comma, while a tuple
  // such as position stays on one line and an empty list is just []. The newtype's two parentheses
  // open and close together, so its payload is indented by one level, not two.
  EXPECT_EQ(*text,
            "[\n"
            "    (\n"
            "        building: screws,\n"
            "        position: (1.0, 0.55, -300.0),\n"
            "        rotation: Delay,\n"
            "        components: [\n"
            "            Fabricator(()),\n"
            "            MachineProduction((\n"
            "                selected_recipe_id: None,\n"
            "            )),\n"
            "            MachineProduction((\n"
            "                selected_recipe_id: Some(iron_ore),\n"
            "            )),\n"
            "        ],\n"
            "    ),\n"
            "    (\n"
            "        building: iron_ore,\n"
            "        position: (0.0, 0.0, 0.0),\n"
            "        rotation: Playing,\n"
            "        components: [],\n"
            "    ),\n"
            "]");
  auto back = ron::from_str<std::vector<BuildingSave>>(*text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, list);
}

TEST(RonWrite, ScalarsAndMaps) {
  EXPECT_EQ(*ron::to_string_pretty(0.002f), "0.002");
  EXPECT_EQ(*ron::to_string_pretty(0.1f), "0.1");  // the shortest 32-bit form, not the widened double
  EXPECT_EQ(*ron::to_string_pretty(30000.0f), "30000.0");
  // The sign of negative zero is kept, though it compares equal to 0.0.
  EXPECT_EQ(*ron::to_string_pretty(-0.0), "-0.0");
  // Large values are written out in full without an exponent, and keep the .0 that marks them as
  // floats.
  EXPECT_EQ(*ron::to_string_pretty(1e21), "1000000000000000000000.0");
  // Tab has a short escape, the control character 1 gets the braced form, and single quotes need
  // none.
  EXPECT_EQ(*ron::to_string_pretty(std::string("tab\there \"q\" \x01 'x'")), "\"tab\\there \\\"q\\\" \\u{1} 'x'\"");
  EXPECT_EQ(*ron::to_string_pretty(std::map<std::string, int>{}), "{}");
  EXPECT_EQ(*ron::to_string_pretty(std::map<std::string, int>{{"a", 1}, {"b", -2}}),
            "{\n    \"a\": 1,\n    \"b\": -2,\n}");
  // The outer pair belongs to the wrapper, the inner one to the cell.
  EXPECT_EQ(*ron::to_string_pretty(fixture::GridAnchor{{1, 2, 3}}), "((1, 2, 3))");
  EXPECT_EQ(*ron::to_string_pretty(fixture::Fabricator{}), "()");
}

// Text that is not UTF-8 (a stray byte, an overlong NUL, a surrogate, a value above U+10FFFF, a sequence
// cut short) is written with replacement characters, so the twin is valid UTF-8 and reads back.
TEST(RonWrite, InvalidUtf8IsWrittenAsReplacementCharacters) {
  for (const std::string raw : {"a\xC0\x80z", "\xED\xA0\x80", "x\xF4\x90\x80\x80", "\xF5\x80", "\xFFq", "ok\xE2\x82"}) {
    auto text = ron::to_string_pretty(raw);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_TRUE(tw::serial::is_utf8(*text)) << *text;
    // An overlong NUL (0xC0 0x80) must not be decoded into a real NUL and written as an escape.
    EXPECT_EQ(text->find("\\0"), std::string::npos) << *text;
    auto back = ron::from_str<std::string>(*text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    // The original bytes cannot come back, so the result is compared with the lossy conversion of
    // the input, which must place its replacement characters in the same way as the writer.
    EXPECT_EQ(*back, tw::serial::utf8_lossy(raw.data(), raw.size())) << *text;
  }
}

TEST(RonWrite, NestingLimitAndNames) {
  ron::Value v = ron::Value::uint(1);
  // The number inside does not count as a level: 128 lists are accepted, as in the reader, and the
  // one added below makes 129.
  for (int i = 0; i < 128; ++i) v = ron::Value::list({std::move(v)});
  EXPECT_TRUE(ron::to_pretty(v).ok());
  v = ron::Value::list({std::move(v)});
  auto r = ron::to_pretty(v);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Exceeded recursion limit");

  // An identifier is written without quotes, so one with spaces could not be read back as a single
  // name; the writer returns an error instead.
  ron::Value bad = ron::Value::ident("not valid");
  EXPECT_EQ(ron::to_pretty(bad).error().message, "Invalid identifier `not valid`");
}

TEST(RonRoundTrip, EveryShape) {
  const fixture::Everything e = fixture::sample_everything();
  auto text = ron::to_string_pretty(e);
  ASSERT_TRUE(text.ok()) << text.error().message;
  auto back = ron::from_str<fixture::Everything>(*text);
  ASSERT_TRUE(back.ok()) << back.error().message << "\n" << *text;
  // Compares every member that the fixture's equality covers, before the text is compared below.
  EXPECT_EQ(*back, e);
  // Writing what was read gives the same text.
  EXPECT_EQ(*ron::to_string_pretty(*back), *text);
}

TEST(RonWrite, SelfContainingTypesStopAtTheNestingLimit) {
  EXPECT_TRUE(ron::to_string_pretty(chain(60)).ok());  // record + list per level: 121 levels
  // Each further node adds two levels, a record and a list, so 5000 is far over the limit. The
  // writer must answer with its error and not recurse to the end of the chain.
  auto deep = ron::to_string_pretty(chain(5000));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "Exceeded recursion limit");
  // Text from just under the limit must also be accepted by the reader, so whatever is saved at
  // this depth can be loaded.
  auto back = ron::from_str<Tree>(*ron::to_string_pretty(chain(60)));
  ASSERT_TRUE(back.ok()) << back.error().message;
}

TEST(RonRead, FailingListElementLeavesNoList) {
  // The third of five elements fails: its error, at its position, and no partial list.
  auto r = ron::from_str<std::vector<RecipeIO>>(
      "[(item_id: \"a\", amount: 1), (item_id: \"b\", amount: 2),\n (item_id: \"c\", amount: -3),"
      " (item_id: \"d\", amount: 4), (item_id: \"e\", amount: 5)]");
  ASSERT_FALSE(r.ok());
  // The position is on the second line: the space, the parenthesis, the item and the key take 24
  // columns, and -3 starts at 25.
  EXPECT_EQ(r.error().message, "Could not parse RON: 2:25: invalid value: integer `-3`, expected u32");
}

TEST(RonRead, EntityReferences) {
  EXPECT_EQ(ron::from_str<fixture::Entity>("1")->bits, 1u);
  // 2^32 fits u64, so it passes the range check and is refused by the entity's own rule. Its low
  // 32 bits are zero, unlike those of the 1 accepted above.
  EXPECT_EQ(error_of<fixture::Entity>("4294967296"),
            "Could not parse RON: 1:1: Attempting to deserialize an invalid entity.");
  EXPECT_EQ(error_of<fixture::Entity>("-5"), "Could not parse RON: 1:1: invalid value: integer `-5`, expected u64");
}

// ---------------------------------------------------------------------------------------------------------
// Random mutations: every input gives a value or an error, never a crash, under the sanitizers.

TEST(RonFuzz, RandomMutationsAreTotal) {
  const fixture::Everything e = fixture::sample_everything();
  TriggerDef def{
      {{AdjustMood{"nature", -1.25f}}, {GrantRecipes{{"a", "b"}}}, {GrantBuildings{{fixture::ItemType::Screws}}}}};
  // Starting from valid texts lets many mutations get past the first characters. The last seed
  // adds forms the others lack: content before its tag, a raw string, a byte string and a
  // character literal.
  const std::string seeds[] = {*ron::to_string_pretty(e), *ron::to_string_pretty(def), kRecipe,
                               "(c: (recipes: [\"a\"]), t: GrantRecipes, x: r#\"raw\"#, y: b\"\\x01\", z: 'c')"};
  // Mostly characters with a meaning in the syntax, including number prefixes and the letters of
  // Some and None.
  const char alphabet[] = "()[]{},:\"'\\/*#!rbx0123456789.-+e_ \nSomeNoneTtc";
  // The fixed seed makes the sequence of inputs the same on each run; how far it gets within the
  // time allowed may differ.
  std::mt19937 rng(12345);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int runs = 0, parsed = 0;
  // Ends at 40000 inputs or after two seconds, whichever comes first, so slow sanitizer builds
  // stay bounded.
  for (; runs < 40000 && std::chrono::steady_clock::now() < deadline; ++runs) {
    std::string s = seeds[static_cast<std::size_t>(runs) % std::size(seeds)];
    const int edits = 1 + static_cast<int>(rng() % 8);
    // Erasing can leave the string empty, and the modulo by its size below would then divide by
    // zero.
    for (int k = 0; k < edits && !s.empty(); ++k) {
      const std::size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0:
          // One is taken off the array size so that the terminating NUL is never picked.
          s[at] = alphabet[rng() % (sizeof alphabet - 1)];
          break;
        case 1:
          // erase stops at the end of the string, so a count that reaches past it is fine.
          s.erase(at, 1 + rng() % 4);
          break;
        case 2:
          s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
          break;
        default:
          // Any byte at all, including NUL and bytes that are not valid UTF-8.
          s[at] = static_cast<char>(rng() % 256);
          break;
      }
    }
    // Each input is decoded as three different types, whichever seed it came from. Two of them are
    // counted, so parsed may exceed the number of runs.
    if (ron::from_str<fixture::Everything>(s).ok()) ++parsed;
    if (ron::from_str<TriggerDef>(s).ok()) ++parsed;
    (void)ron::from_str<Recipe>(s);
  }
  // Makes sure the time limit did not end the loop before a useful number of inputs was tried.
  EXPECT_GT(runs, 100);
  SUCCEED() << runs << " inputs, " << parsed << " decoded";
}

}  // namespace
