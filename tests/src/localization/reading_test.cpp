// Reading locale files into the text tree: the shipped files, the reading rules and their error texts.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "locale_doc.hpp"
#include "localization/localization.hpp"
#include "serial/toml.hpp"

namespace {

using namespace tarn;
using tarn::testing::LocaleDoc;
using tarn::testing::read_asset;
namespace toml = tw::serial::toml;

// One read's outcome, filled by read() below. After a success `value` holds the tree; after a
// failure `error` and `shown` describe the fault and `value` is still the default tree, so a test
// has to assert `ok` before it looks at any text.
struct Read {
  bool ok = false;
  Localization value;
  toml::ReadError error;
  std::string shown;  // the display form
};

Read read(const std::string& text) {
  Read r;
  // The failure is taken in two forms. `r.error` is filled through the pointer with the bare
  // message, the keys and the kind, while `res.error().message` is the text for display, which can
  // add the line, the column and a marker.
  auto res = toml::from_str<Localization>(text, &r.error);
  r.ok = static_cast<bool>(res);
  if (r.ok)
    r.value = std::move(res.value());
  else
    r.shown = res.error().message;
  return r;
}

TEST(ShippedLocales, BothFilesReadIntoTheTree) {
  const Read en = read(read_asset("locales/en-US.toml"));
  const Read de = read(read_asset("locales/de-DE.toml"));
  ASSERT_TRUE(en.ok) << en.shown;
  ASSERT_TRUE(de.ok) << de.shown;

  EXPECT_EQ(en.value.general.game_name, "Tarnwright");
  EXPECT_EQ(de.value.general.loading, "Lädt...");
  EXPECT_EQ(en.value.core.ui.topbar.current_focus, "Current Focus");
  EXPECT_EQ(de.value.core.ui.topbar.view_modes.productivity, "PRODUKTIVITÄT");
  EXPECT_EQ(en.value.core.ui.topbar.focus_target.main_menu, "COGITO, ERGO SUM?");
  EXPECT_EQ(en.value.core.mekframe.build_status.extraction_ready, "Extracting {item}: {rate}/min");
  EXPECT_EQ(de.value.core.mekframe.build_status.extraction_ready, "Fördert {item}: {rate}/min");
  EXPECT_EQ(en.value.main_menu.load_game_screen.delete_, "Delete");  // the key `delete`
  EXPECT_EQ(de.value.core.buildings.mining_machine.name, "Bohrer");

  // The eight panels and their label sets, the same in both languages.
  for (const Read* r : {&en, &de}) {
    const Buildings& b = r->value.core.buildings;
    // `ui` is an optional, and the lines below dereference it without asking again. This check has
    // to stay fatal and come first, since dereferencing an empty optional is undefined behaviour.
    ASSERT_TRUE(b.fabricator.ui && b.furnace.ui && b.mining_machine.ui && b.gas_extractor.ui && b.tier1_core.ui &&
                b.merger.ui && b.splitter.ui && b.power_pole.ui);
    EXPECT_TRUE(std::holds_alternative<ProductionUiStrings>(*b.fabricator.ui));
    EXPECT_TRUE(std::holds_alternative<ProductionUiStrings>(*b.furnace.ui));
    EXPECT_TRUE(std::holds_alternative<ProductionUiStrings>(*b.mining_machine.ui));
    EXPECT_TRUE(std::holds_alternative<SimpleUiStrings>(*b.gas_extractor.ui));
    EXPECT_TRUE(std::holds_alternative<Tier1CoreUiStrings>(*b.tier1_core.ui));
    EXPECT_TRUE(std::holds_alternative<LogisticsInventoryUiStrings>(*b.merger.ui));
    EXPECT_TRUE(std::holds_alternative<LogisticsInventoryUiStrings>(*b.splitter.ui));
    EXPECT_TRUE(std::holds_alternative<PowerGridUiStrings>(*b.power_pole.ui));
    // A building without a `ui` table still reads and leaves the optional empty, whereas a text
    // missing from a panel that is present is an error.
    EXPECT_FALSE(b.integrator.ui);
    EXPECT_FALSE(b.base_plate.ui);
  }
  const auto& core = std::get<Tier1CoreUiStrings>(*en.value.core.buildings.tier1_core.ui);
  EXPECT_EQ(core.recipe_list, "\"Handcrafting\" Recipes");  // escaped quotes resolved
  EXPECT_EQ(std::get<ProductionUiStrings>(*en.value.core.buildings.mining_machine.ui).header, ">Miner v0.01");
  EXPECT_EQ(std::get<SimpleUiStrings>(*en.value.core.buildings.gas_extractor.ui).placeholder, "Fart'in in progress...");
  EXPECT_NE(en.value, de.value);
}

TEST(ShippedLocales, LookupsByIdAndKind) {
  const Read en = read(read_asset("locales/en-US.toml"));
  ASSERT_TRUE(en.ok);
  const Buildings& b = en.value.core.buildings;
  // Comparing addresses shows that a lookup returns a pointer into the tree it was given and not
  // to a copy. The pointer is therefore good only as long as `en` lives.
  EXPECT_EQ(find_building(b, "furnace"), &b.furnace);
  EXPECT_EQ(find_building(b, "base_plate"), &b.base_plate);
  EXPECT_EQ(find_building(b, "belt_curve_level_1_mirror"), &b.belt_curve_level_1_mirror);
  EXPECT_EQ(find_building(b, "close"), nullptr);  // a text, not an entry
  const Items& items = en.value.core.items;
  EXPECT_EQ(find_item(items, "screws"), &items.screws);
  EXPECT_EQ(find_item(items, "unobtainium"), nullptr);
  EXPECT_EQ(item_by_kind(items, 0), &items.iron_ore);
  EXPECT_EQ(item_by_kind(items, 11), &items.low_power_wire);
  // Kinds count from 0. 11 still has an item, and 12 is the first value past the end, which gives
  // null.
  EXPECT_EQ(item_by_kind(items, 12), nullptr);
}

// Edits that change nothing: the file reads as the shipped one.
TEST(ReadingRules, EditsThatReadAsTheShippedFile) {
  // The baseline goes through the same LocaleDoc rebuild as the cases, so a difference found below
  // comes from the edit and not from the rebuilding.
  const Read shipped = read(LocaleDoc::english().text());
  ASSERT_TRUE(shipped.ok) << shipped.shown;
  struct Case {
    const char* name;
    std::string text;
  };
  // Unknown keys and tables are skipped at the root as well as deep inside a panel. A parent such
  // as [core.items] needs no header of its own, because TOML creates it from [core.items.screws].
  // The dropped fields have defaults equal to the shipped English texts; a default with other
  // wording would fail the comparison. TOML also drops a newline right after opening triple
  // quotes, so the multi-line `loading` is still "Loading...".
  const std::vector<Case> cases{
      {"unknown text in the top bar", LocaleDoc::english().add("[core.ui.topbar]", "subtitle = \"x\"").text()},
      {"unknown table under core.ui",
       LocaleDoc::english().add_table("[core.ui.sidebar]", {"a = 1", "b = [1, 2]"}).text()},
      {"unknown root keys", LocaleDoc::english().text("version = 3\nnotes = { a = \"b\" }\n")},
      {"unknown item table", LocaleDoc::english().add_table("[core.items.unobtainium]", {"name = \"x\""}).text()},
      {"unknown key in a panel table", LocaleDoc::english().add("[core.buildings.merger.ui]", "tint = true").text()},
      {"core.mekframe with a header of its own", LocaleDoc::english().add_table("[core.mekframe]", {}).text()},
      {"no [core.items] header line", LocaleDoc::english().drop_table("[core.items]").text()},
      {"no [main_menu.connection_lost] (its texts have defaults)",
       LocaleDoc::english().drop_table("[main_menu.connection_lost]").text()},
      {"no [main_menu.load_failed] (its texts have defaults of their own)",
       LocaleDoc::english().drop_table("[main_menu.load_failed]").text()},
      {"no core panel close notice (it has a default)",
       LocaleDoc::english().remove("[core.buildings]", "tier1_core_close_notice").text()},
      {"tables and keys in reverse order", LocaleDoc::english().reverse_tables_and_keys().text()},
      {"type written last in a panel table", LocaleDoc::english()
                                                 .remove("[core.buildings.merger.ui]", "type")
                                                 .add("[core.buildings.merger.ui]", "type = \"logistics_inventory\"")
                                                 .text()},
      {"a text in literal and multi-line forms", LocaleDoc::english()
                                                     .set("[general]", "game_name", "game_name = 'Tarnwright'")
                                                     .set("[general]", "loading", "loading = \"\"\"\nLoading...\"\"\"")
                                                     .text()},
  };
  for (const Case& c : cases) {
    const Read r = read(c.text);
    // A case that does not read ends the whole test, and the rows after it are not run. A tree
    // that reads but differs is only noted, and the loop goes on.
    ASSERT_TRUE(r.ok) << c.name << ": " << r.shown;
    EXPECT_EQ(r.value, shipped.value) << c.name;
  }
}

TEST(ReadingRules, OtherFormsOfRecordsAndTexts) {
  {  // the array form of a record, in field order; elements past the last field are ignored
    // The table is dropped before the key is added, since TOML rejects a key defined twice. The
    // array fills ViewModes by position: "A", "B" and "C" go to the three fields, and 4 and true
    // are skipped without a type check. Panels are stricter: ErrorTable has one rejected for a
    // single text too many.
    const Read r = read(LocaleDoc::english()
                            .drop_table("[core.ui.topbar.view_modes]")
                            .add("[core.ui.topbar]", "view_modes = [\"A\", \"B\", \"C\", 4, true]")
                            .text());
    ASSERT_TRUE(r.ok) << r.shown;
    EXPECT_EQ(r.value.core.ui.topbar.view_modes, (ViewModes{"A", "B", "C"}));
  }
  {  // an inline table, an empty text, texts outside ASCII
    // The inline table has to be a root key, so it is passed to text() instead of being added
    // under a header. An empty text counts as present: `game_name` reads as "" and raises no
    // missing-field error.
    const Read r = read(
        LocaleDoc::english().drop_table("[general]").text("general = { game_name = \"\", loading = \"Lädt…\" }\n"));
    ASSERT_TRUE(r.ok) << r.shown;
    EXPECT_EQ(r.value.general.game_name, "");
    EXPECT_EQ(r.value.general.loading, "Lädt…");
  }
  {  // a panel chosen by index: 2 is the tier-1 core's label set
    LocaleDoc doc = LocaleDoc::english();
    // Indexes follow the order of the names in ErrorTable's unknown-variant message: production 0,
    // simple 1, tier1_core 2, logistics_inventory 3, power_grid 4. Reordering the label sets would
    // change what a number in a locale file selects.
    doc.set("[core.buildings.tier1_core.ui]", "type", "type = 2");
    const Read r = read(doc.text());
    ASSERT_TRUE(r.ok) << r.shown;
    const Read shipped = read(LocaleDoc::english().text());
    EXPECT_EQ(r.value.core.buildings.tier1_core.ui, shipped.value.core.buildings.tier1_core.ui);
  }
  {  // a panel in array form: the tag first, then the record's texts in order
    LocaleDoc doc = LocaleDoc::english();
    doc.drop_table("[core.buildings.gas_extractor.ui]")
        .add("[core.buildings.gas_extractor]", "ui = [\"simple\", \"H\", \"P\"]");
    const Read r = read(doc.text());
    ASSERT_TRUE(r.ok) << r.shown;
    EXPECT_EQ(r.value.core.buildings.gas_extractor.ui, (BuildingUi{SimpleUiStrings{"H", "P"}}));
  }
  {  // a simple panel that also carries the production keys reads as the simple one
    LocaleDoc doc = LocaleDoc::english();
    // Only `type` decides which texts are looked for. The production keys left in the table are
    // skipped as unknown, except `header`, which both label sets have and which keeps ">Fabricator
    // v0.01". Without the added `placeholder` the read would fail, as ErrorTable shows.
    doc.set("[core.buildings.fabricator.ui]", "type", "type = \"simple\"")
        .add("[core.buildings.fabricator.ui]", "placeholder = \"P\"");
    const Read r = read(doc.text());
    ASSERT_TRUE(r.ok) << r.shown;
    EXPECT_EQ(r.value.core.buildings.fabricator.ui, (BuildingUi{SimpleUiStrings{">Fabricator v0.01", "P"}}));
  }
}

// Each broken file fails whole, with the first error in the reading order and the keys leading to it.
TEST(ReadingRules, ErrorTable) {
  const std::string fab_ui = "[core.buildings.fabricator.ui]";
  // Where the expected path in `keys` ends depends on the fault. A missing field is reported at
  // the table that lacks it, so a lost `view_layer` gives core.ui.topbar. A value of the wrong
  // type is reported at the value, so current_focus = 5 gives core.ui.topbar.current_focus. Inside
  // a panel the path stops at `ui` even for a wrong `header`, while a bad tag value goes on to
  // `type`.
  struct Case {
    const char* name;
    std::string text;
    std::string message;
    std::string keys;
  };
  // Rows with two faults pin which one is reported: `current_focus` before `view_modes`, `furnace`
  // before `close`, `general` before `main_menu`. A panel array is counted without its tag, so
  // ["simple", "H", "P", "X"] has length 3 where 2 texts fit. Index 5 is out of range, while -1 is
  // not taken as an index at all and gives a type error. A date-time reads like a map with no
  // known key, hence the missing `game_name`. Overflowing numbers fail even under a key that would
  // otherwise be skipped.
  const std::vector<Case> cases{
      {"no view_layer", LocaleDoc::english().remove("[core.ui.topbar]", "view_layer").text(),
       "missing field `view_layer`", "core.ui.topbar"},
      {"no current_focus and no view_modes",
       LocaleDoc::english()
           .remove("[core.ui.topbar]", "current_focus")
           .drop_table("[core.ui.topbar.view_modes]")
           .text(),
       "missing field `current_focus`", "core.ui.topbar"},
      {"no popup_focus", LocaleDoc::english().drop_table("[core.ui.popup_focus.control_descriptions]").text(),
       "missing field `popup_focus`", "core.ui"},
      {"no core", LocaleDoc::english().drop_tables_below("[core.").text(), "missing field `core`", ""},
      {"no general", LocaleDoc::english().drop_table("[general]").text(), "missing field `general`", ""},
      {"general before main_menu in key order",
       LocaleDoc::english().remove("[general]", "loading").remove("[main_menu]", "wiki").text(),
       "missing field `loading`", "general"},
      {"key names match with case", LocaleDoc::english().set("[general]", "game_name", "Game_Name = \"x\"").text(),
       "missing field `game_name`", "general"},
      {"a number for a text", LocaleDoc::english().set("[core.ui.topbar]", "current_focus", "current_focus = 5").text(),
       "invalid type: integer `5`, expected a string", "core.ui.topbar.current_focus"},
      {"a boolean for a text", LocaleDoc::english().set("[general]", "game_name", "game_name = true").text(),
       "invalid type: boolean `true`, expected a string", "general.game_name"},
      {"an array for a text", LocaleDoc::english().set("[general]", "game_name", "game_name = [\"a\"]").text(),
       "invalid type: sequence, expected a string", "general.game_name"},
      {"a table for a text", LocaleDoc::english().set("[general]", "game_name", "game_name = { a = \"b\" }").text(),
       "invalid type: map, expected a string", "general.game_name"},
      {"a text for a record",
       LocaleDoc::english()
           .drop_table("[core.ui.topbar.view_modes]")
           .add("[core.ui.topbar]", "view_modes = \"x\"")
           .text(),
       "invalid type: string \"x\", expected struct ViewModes", "core.ui.topbar.view_modes"},
      {"a number for the root's general", LocaleDoc::english().drop_table("[general]").text("general = 5\n"),
       "invalid type: integer `5`, expected struct General", "general"},
      {"a date-time for a record",
       LocaleDoc::english().drop_table("[general]").text("general = 1979-05-27T07:32:00Z\n"),
       "missing field `game_name`", "general"},
      {"a short array for a record",
       LocaleDoc::english()
           .drop_table("[core.ui.topbar.view_modes]")
           .add("[core.ui.topbar]", "view_modes = [\"A\"]")
           .text(),
       "invalid length 1, expected struct ViewModes with 3 elements", "core.ui.topbar.view_modes"},
      {"an empty array for a one-field record",
       LocaleDoc::english()
           .drop_table("[core.mekframe.mining_ui]")
           .add_table("[core.mekframe]", {"mining_ui = []"})
           .text(),
       "invalid length 0, expected struct MiningUi with 1 element", "core.mekframe.mining_ui"},
      {"no screws", LocaleDoc::english().drop_table("[core.items.screws]").text(), "missing field `screws`",
       "core.items"},
      {"no long_description of an item",
       LocaleDoc::english().remove("[core.items.iron_ore]", "long_description").text(),
       "missing field `long_description`", "core.items.iron_ore"},
      {"no ready_to_build", LocaleDoc::english().remove("[core.mekframe.build_status]", "ready_to_build").text(),
       "missing field `ready_to_build`", "core.mekframe.build_status"},
      {"no furnace and no close",
       LocaleDoc::english()
           .drop_table("[core.buildings.furnace]")
           .drop_table("[core.buildings.furnace.ui]")
           .remove("[core.buildings]", "close")
           .text(),
       "missing field `furnace`", "core.buildings"},
      {"no base_plate and no close",
       LocaleDoc::english().drop_table("[core.buildings.base_plate]").remove("[core.buildings]", "close").text(),
       "missing field `base_plate`", "core.buildings"},
      {"a number for close", LocaleDoc::english().set("[core.buildings]", "close", "close = 3").text(),
       "invalid type: integer `3`, expected a string", "core.buildings.close"},
      {"ui as a text",
       LocaleDoc::english()
           .drop_table("[core.buildings.gas_extractor.ui]")
           .add("[core.buildings.gas_extractor]", "ui = \"simple\"")
           .text(),
       "invalid type: string \"simple\", expected internally tagged enum BuildingUi",
       "core.buildings.gas_extractor.ui"},
      {"ui without type", LocaleDoc::english().clear_table(fab_ui).text(), "missing field `type`",
       "core.buildings.fabricator.ui"},
      {"type with a capital letter", LocaleDoc::english().set(fab_ui, "type", "type = \"Production\"").text(),
       "unknown variant `Production`, expected one of `production`, `simple`, `tier1_core`, `logistics_inventory`, "
       "`power_grid`",
       "core.buildings.fabricator.ui.type"},
      {"type index out of range", LocaleDoc::english().set(fab_ui, "type", "type = 5").text(),
       "invalid value: integer `5`, expected variant index 0 <= i < 5", "core.buildings.fabricator.ui.type"},
      {"negative type index", LocaleDoc::english().set(fab_ui, "type", "type = -1").text(),
       "invalid type: integer `-1`, expected variant identifier", "core.buildings.fabricator.ui.type"},
      {"boolean type", LocaleDoc::english().set(fab_ui, "type", "type = true").text(),
       "invalid type: boolean `true`, expected variant identifier", "core.buildings.fabricator.ui.type"},
      {"production keys under the simple type", LocaleDoc::english().set(fab_ui, "type", "type = \"simple\"").text(),
       "missing field `placeholder`", "core.buildings.fabricator.ui"},
      {"a number for a panel text", LocaleDoc::english().set(fab_ui, "header", "header = 5").text(),
       "invalid type: integer `5`, expected a string", "core.buildings.fabricator.ui"},
      {"a panel array with a text too many",
       LocaleDoc::english()
           .drop_table("[core.buildings.gas_extractor.ui]")
           .add("[core.buildings.gas_extractor]", "ui = [\"simple\", \"H\", \"P\", \"X\"]")
           .text(),
       "invalid length 3, expected 2 elements in sequence", "core.buildings.gas_extractor.ui"},
      {"a panel array with a text too few",
       LocaleDoc::english()
           .drop_table("[core.buildings.gas_extractor.ui]")
           .add("[core.buildings.gas_extractor]", "ui = [\"simple\", \"H\"]")
           .text(),
       "invalid length 1, expected struct SimpleUiStrings with 2 elements", "core.buildings.gas_extractor.ui"},
      {"production keys under index 2", LocaleDoc::english().set(fab_ui, "type", "type = 2").text(),
       "missing field `recipe_list`", "core.buildings.fabricator.ui"},
      {"a number beyond 128 bits under an unknown key",
       LocaleDoc::english().add("[general]", "big = 999999999999999999999999999999999999999999").text(),
       "integer number overflowed", ""},
      {"a float that overflows under an unknown key", LocaleDoc::english().add("[general]", "huge = 1e999").text(),
       "floating-point number overflowed", ""},
  };
  for (const Case& c : cases) {
    const Read r = read(c.text);
    ASSERT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error.message, c.message) << c.name;
    std::string keys;
    // Joins the path with dots and puts none before the first key: "core", "ui", "topbar" become
    // "core.ui.topbar". An empty list stays empty, which is what a field missing from the root
    // table gives.
    for (const auto& k : r.error.keys) keys += (keys.empty() ? "" : ".") + k;
    if (c.message.find("overflowed") == std::string::npos) {
      EXPECT_EQ(keys, c.keys) << c.name;
    }
  }
}

TEST(ReadingRules, ErrorDisplayPointsAtTheValue) {
  LocaleDoc doc = LocaleDoc::english();
  const std::string text = doc.set("[core.ui.topbar]", "current_focus", "current_focus = 5").text();
  const Read r = read(text);
  ASSERT_FALSE(r.ok);
  // The line number of the edited line in the rebuilt text.
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.find("current_focus = 5"); ++i) line += text[i] == '\n';
  const std::string n = std::to_string(line);
  const std::string pad(n.size(), ' ');
  EXPECT_EQ(r.shown, "TOML parse error at line " + n + ", column 17\n" + pad + " |\n" + n + " | current_focus = 5\n" +
                         pad + " |                 ^\n" + "invalid type: integer `5`, expected a string");

  // Without a position: the message alone (the root table has none).
  const Read no_core = read(LocaleDoc::english().drop_tables_below("[core.").text());
  EXPECT_EQ(no_core.shown, "missing field `core`");
}

TEST(ReadingRules, InvalidTomlIsTheParsersError) {
  // `loading` is already in [general], and TOML does not allow a key twice in one table. The text
  // itself is invalid, so the error is of the syntax kind and not about a missing or mistyped
  // field.
  const Read dup = read(LocaleDoc::english().add("[general]", "loading = \"again\"").text());
  ASSERT_FALSE(dup.ok);
  EXPECT_EQ(dup.error.kind, tw::serial::ErrorKind::Syntax);
  EXPECT_NE(dup.shown.find("TOML parse error at line"), std::string::npos) << dup.shown;
}

}  // namespace

namespace {

// `core` in the array form: every one of its five records is read, in field order.
TEST(ReadingRules, CoreAsAnArrayReadsAllFiveRecords) {
  const std::string text = tarn::testing::read_asset("locales/en-US.toml");
  toml::Node root;
  toml::ReadError perr;
  // The document is edited as a node tree and not as text, so the array form and the table form
  // hold exactly the same values.
  ASSERT_TRUE(toml::parse(text, root, perr)) << perr.message;
  toml::Node* core = nullptr;
  // `keys` and `items` run in parallel: keys[k] names items[k]. The loop yields a pointer into
  // `root` through which the node can be replaced in place. It stays valid because nothing is
  // added to or removed from root.items below.
  for (std::size_t k = 0; k < root.keys.size(); ++k)
    if (root.keys[k] == "core") core = &root.items[k];
  ASSERT_NE(core, nullptr);
  toml::Node array;
  array.kind = toml::Node::Kind::Array;
  // An array carries no keys, so position alone decides which record a part fills. This list must
  // match the field order of Core; with two entries swapped, the parts would be read as the wrong
  // records.
  for (const char* key : {"root_menu", "ui", "buildings", "items", "mekframe"}) {
    const toml::Node* part = core->find(key);
    ASSERT_NE(part, nullptr) << key;
    array.items.push_back(*part);
  }
  // The next statement overwrites the table, so a copy is kept to put back for the second read.
  // The array does not depend on it either, as push_back copied the parts.
  const toml::Node as_table = *core;
  *core = array;

  Localization from_array, from_table;
  toml::ReadError err;
  ASSERT_TRUE(toml::from_node(root, from_array, err)) << err.message;
  *core = as_table;
  ASSERT_TRUE(toml::from_node(root, from_table, err)) << err.message;
  EXPECT_EQ(from_array, from_table);
  EXPECT_EQ(from_array.core.items.screws.name, from_table.core.items.screws.name);
  // Two trees left at their defaults would also compare equal; a text that is really there shows
  // that the array was read.
  EXPECT_FALSE(from_array.core.buildings.close.empty());

  // Too short: the length error names the record and its field count.
  core->kind = toml::Node::Kind::Array;
  // An array has items and no keys, so both lists are emptied once the kind is switched, which
  // leaves 0 of the 5 records. `from_array` is reused as the target, and only the error is looked
  // at afterwards.
  core->keys.clear();
  core->items.clear();
  ASSERT_FALSE(toml::from_node(root, from_array, err));
  EXPECT_EQ(err.message, "invalid length 0, expected struct Core with 5 elements");
}

}  // namespace
