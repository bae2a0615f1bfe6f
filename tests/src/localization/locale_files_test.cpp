// Structural checks of the shipped locale files: both must describe the same text tree, key for key and line for
// line, in the plain form the game's files keep (headers, `key = "text"` lines, one blank line between tables).

#include <gtest/gtest.h>

#include "serial/tomlpp.hpp"

#include "localization/localization.hpp"

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Keys = std::vector<std::string_view>;

// One row per header line of the file, with the header written without brackets. An empty ui_type
// marks a table that is not a building's ui table; expected_text_count and the label set test both
// branch on that.
struct ExpectedTable {
  std::string_view header;
  Keys keys;
  std::string_view ui_type = {};  // the `type` value of a building's ui table
};

// Shared by the rows of all buildings and items. Its size also feeds the BuildingDetails check at
// the end, so a key added here calls for a field there.
const Keys kDetailKeys{"name", "short_description", "long_description"};
// Three ui tables share this list: fabricator, furnace and mining_machine. It has 13 keys, but the
// record has 12 fields to fill, because "type" selects the record.
const Keys kProductionUiKeys{"type",
                             "header",
                             "productivity",
                             "power_use",
                             "production_tab",
                             "production_mode_tab",
                             "accessible_materials",
                             "input_label",
                             "output_label",
                             "ideal_input_label",
                             "items_per_min_label",
                             "ideal_output_label",
                             "actual_output_label"};
const Keys kLogisticsUiKeys{"type", "header", "building_inventory", "mekframe_inventory", "mekframe_unavailable"};

// The whole tree in file order. Tables that only hold sub-tables (core, core.ui, core.mekframe and the four focus
// tables) have no header line and so no row here.
const std::vector<ExpectedTable>& expected_tables() {
  // Built once, on the first call. The order of rows and of the keys in each row is part of the
  // expectation, since expected_lines derives line numbers from it.
  static const std::vector<ExpectedTable> tables{
      {"general", {"game_name", "loading"}},
      {"main_menu", {"new_game", "continue_game", "load_game", "join_game", "settings", "exit", "wiki"}},
      {"main_menu.settings_menu",
       {"settings",
        "graphics",
        "graphics_presets",
        "monitor",
        "monitor_display_unnamed",
        "resolution",
        "window_mode",
        "ui_scale",
        "ui_scale_auto",
        "ui_scale_100",
        "ui_scale_125",
        "ui_scale_150",
        "ui_scale_200",
        "windowed",
        "fullscreen",
        "vsync",
        "vsync_off",
        "vsync_on",
        "audio",
        "controls",
        "master_audio",
        "menu_audio",
        "machine_audio",
        "music_audio",
        "dialogue_audio",
        "ambient_audio",
        "mouse_sensitivity",
        "move_stick_sensitivity",
        "look_stick_sensitivity",
        "control_guide_display",
        "control_guide_auto",
        "control_guide_keyboard_mouse",
        "control_guide_xbox",
        "control_guide_steam_deck",
        "language",
        "english",
        "german",
        "back_to_game",
        "undo",
        "restore_defaults",
        "preset_high",
        "preset_medium",
        "preset_low",
        "preset_minimal",
        "global_camera_fov",
        "mekframe_camera_fov",
        "chromatic_aberration",
        "chromatic_aberration_high",
        "chromatic_aberration_standard",
        "chromatic_aberration_low",
        "chromatic_aberration_off",
        "frame_limit",
        "frame_limit_unlimited"}},
      {"main_menu.crash_report", {"title", "description", "upload", "decline"}},
      {"main_menu.connection_lost", {"title", "description", "ok"}},
      {"main_menu.load_failed", {"title", "description", "ok"}},
      {"main_menu.load_game_screen",
       {"title", "load", "back", "no_saves", "delete", "delete_confirm_title", "delete_confirm_message",
        "delete_confirm_yes", "delete_confirm_no"}},
      {"main_menu.join_game_screen",
       {"title", "address_label", "port_label", "join", "back", "tab_direct_connect", "tab_lan", "tab_steam",
        "lan_searching", "lan_no_games", "steam_no_friends"}},
      {"core.root_menu",
       {"resume",
        "save_game",
        "saving_in_progress",
        "saving_failed",
        "load_game",
        "back",
        "multiplayer",
        "multiplayer_menu_title",
        "multiplayer_start_server",
        "multiplayer_stop_server",
        "multiplayer_tab_direct_connect",
        "multiplayer_tab_lan",
        "multiplayer_tab_steam",
        "multiplayer_direct_connect_placeholder",
        "multiplayer_lan_placeholder",
        "multiplayer_steam_placeholder",
        "multiplayer_steam_host_game",
        "multiplayer_steam_stop_hosting",
        "multiplayer_steam_leave_lobby",
        "multiplayer_steam_invite_friend",
        "multiplayer_steam_join",
        "multiplayer_steam_friends_header",
        "multiplayer_steam_no_friends_online",
        "multiplayer_steam_hosting_lobby",
        "multiplayer_steam_connecting",
        "multiplayer_steam_in_game",
        "multiplayer_steam_not_available",
        "exit_to_main_menu",
        "exit_game"}},
      {"core.ui.topbar", {"current_focus", "view_layer", "mekframes"}},
      {"core.ui.topbar.view_modes", {"normal", "power", "productivity"}},
      {"core.ui.topbar.focus_target", {"loading", "root", "main_menu", "mekframe"}},
      {"core.ui.global_focus.control_descriptions",
       {"title", "move_focus", "look_around", "zoom", "enter_mekframe", "toggle_menu", "interact_building",
        "cycle_view", "skip_dialogue"}},
      {"core.ui.mekframe_focus.control_descriptions",
       {"enter_building_mode", "interact", "exit_mekframe", "change_mekframe", "rotate_building", "delete_mode",
        "mirror_building", "mekframe_information", "select_building", "place_building", "cancel_placement", "step_back",
        "confirm_delete", "cancel_delete", "move_focus", "look_around", "jump"}},
      {"core.ui.main_menu_focus.control_descriptions", {"use_menu"}},
      {"core.ui.popup_focus.control_descriptions", {"navigate", "interact", "step_back"}},
      {"core.buildings", {"close", "tier1_core_close_notice"}},
      {"core.buildings.fabricator", kDetailKeys},
      {"core.buildings.fabricator.ui", kProductionUiKeys, "production"},
      {"core.buildings.furnace", kDetailKeys},
      {"core.buildings.furnace.ui", kProductionUiKeys, "production"},
      {"core.buildings.integrator", kDetailKeys},
      {"core.buildings.tier1_core", kDetailKeys},
      {"core.buildings.mining_machine", kDetailKeys},
      {"core.buildings.mining_machine.ui", kProductionUiKeys, "production"},
      {"core.buildings.lifter_level_1", kDetailKeys},
      {"core.buildings.lowerer_level_1", kDetailKeys},
      {"core.buildings.lifter_level_2", kDetailKeys},
      {"core.buildings.belt_straight_level_0", kDetailKeys},
      {"core.buildings.belt_straight_level_1", kDetailKeys},
      {"core.buildings.belt_curve_level_0", kDetailKeys},
      {"core.buildings.belt_curve_level_0_mirror", kDetailKeys},
      {"core.buildings.belt_curve_level_1", kDetailKeys},
      {"core.buildings.belt_curve_level_1_mirror", kDetailKeys},
      {"core.buildings.merger", kDetailKeys},
      {"core.buildings.merger.ui", kLogisticsUiKeys, "logistics_inventory"},
      {"core.buildings.splitter", kDetailKeys},
      {"core.buildings.splitter.ui", kLogisticsUiKeys, "logistics_inventory"},
      {"core.buildings.pipe_straight", kDetailKeys},
      {"core.buildings.pipe_curve", kDetailKeys},
      {"core.buildings.gas_extractor", kDetailKeys},
      {"core.buildings.generator", kDetailKeys},
      {"core.buildings.sensor_post", kDetailKeys},
      {"core.buildings.power_pole", kDetailKeys},
      {"core.buildings.power_pole.ui",
       {"type", "header", "status_online", "status_tripped", "status_no_grid", "capacity_label", "production_label",
        "demand_label", "members_label", "reset_button", "producers_header", "consumers_header", "nodes_header",
        "powered", "no_power"},
       "power_grid"},
      {"core.buildings.base_plate", kDetailKeys},
      // These two ui tables stand after the last building, away from their building's table.
      {"core.buildings.gas_extractor.ui", {"type", "header", "placeholder"}, "simple"},
      {"core.buildings.tier1_core.ui",
       {"type", "header", "recipe_list", "mekframe_recipe_name", "mekframe_recipe_description", "craft_start",
        "craft_select", "craft_active", "stop_recipe_name", "stop_recipe_description", "progress_label",
        "inventory_core", "inventory_mekframe"},
       "tier1_core"},
      {"core.items", {}},
      {"core.items.iron_ore", kDetailKeys},
      {"core.items.copper_ore", kDetailKeys},
      {"core.items.zinc_ore", kDetailKeys},
      {"core.items.basalt_ore", kDetailKeys},
      {"core.items.iron_ingot", kDetailKeys},
      {"core.items.copper_ingot", kDetailKeys},
      {"core.items.zinc_ingot", kDetailKeys},
      {"core.items.structural_iron", kDetailKeys},
      {"core.items.galvanized_iron", kDetailKeys},
      {"core.items.bascrete", kDetailKeys},
      {"core.items.screws", kDetailKeys},
      {"core.items.low_power_wire", kDetailKeys},
      {"core.mekframe.build_menu",
       {"title", "cost_label", "category_production", "category_extraction", "category_special", "category_logistics",
        "no_buildings_available"}},
      {"core.mekframe.info_ui", {"header", "inventory_header"}},
      {"core.mekframe.mining_ui", {"stored"}},
      {"core.mekframe.build_status",
       {"out_of_range", "area_occupied", "insufficient_materials", "missing_extraction_point", "removal_inventory_full",
        "extraction_ready", "ready_to_build"}},
  };
  return tables;
}

// Written out by hand rather than taken from expected_tables(), so that a row lost from the table
// by accident is noticed. Adding a table or key means changing the table, these counts and both
// locale files together.
constexpr std::size_t kHeaderCount = 65;
// With 65 headers and 365 keys the file has 65 + 365 + 64 = 494 lines, and 65 + 7 = 72 tables
// below the root.
constexpr std::size_t kKeyCount = 365;
// Headers, keys and one blank line between consecutive tables.
constexpr std::size_t kLineCount = kHeaderCount + kKeyCount + (kHeaderCount - 1);
// The tables with a header plus those made only through their sub-tables' headers.
constexpr std::size_t kTableCount = kHeaderCount + 7;

// "de-DE" gives the assets directory followed by "/locales/de-DE.toml". The view is turned into a
// std::string first because the two types have no common operator+.
std::string locale_path(std::string_view language) {
  return std::string(TW_ASSETS_DIR) + "/locales/" + std::string(language) + ".toml";
}

// Binary mode keeps carriage returns visible to scan_file on platforms that translate line ends. A
// file that cannot be opened yields an empty string, not an error, which is why the first test
// asserts that the bytes are not empty.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One non-blank line of a locale file, as the plain line scan sees it.
struct Line {
  std::uint32_t number = 0;  // counted from 1
  bool is_header = false;
  std::string path;       // "main_menu.crash_report" for a header, "main_menu.crash_report.title" for a key
  std::string raw_value;  // a key's value between its quotes, escapes left as written

  bool operator==(const Line&) const = default;
};

// Blank lines count towards line_count but get no entry in lines, and a malformed key line leaves
// only an error. The errors are reported by the first LocaleFile test; the other tests that scan
// compare lines and counts.
struct Scan {
  std::vector<Line> lines;
  std::vector<std::string> errors;
  std::size_t line_count = 0;
};

// Accepts lower-case letters, digits and underscores, plus dots between the parts of a header.
// "core.ui" passes with dots allowed, while "core..ui", ".core" and "core." do not. Keys and
// placeholder names are checked without dots.
bool is_name(std::string_view s, bool allow_dots) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || (allow_dots && c == '.');
    if (!ok) return false;
  }
  return s.front() != '.' && s.back() != '.' && s.find("..") == std::string_view::npos;
}

// A basic string's body: no raw double quote, and a backslash only before a double quote.
bool is_plain_string_body(std::string_view body) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '"') return false;
    // A backslash as the last character would escape the closing quote, so it is refused like any
    // other escape. For \" the index moves past the quote, otherwise the next round would take it
    // for a raw one.
    if (body[i] == '\\') {
      if (i + 1 >= body.size() || body[i + 1] != '"') return false;
      ++i;
    }
    // The cast matters where char is signed: the bytes of an umlaut would be negative there and
    // count as control characters. Tabs are refused by this check too.
    if (static_cast<unsigned char>(body[i]) < 0x20) return false;
  }
  return true;
}

// Reads the file line by line, accepting only the three kinds of line the shipped files use and the blank-line
// layout between tables.
Scan scan_file(const std::string& bytes) {
  Scan scan;
  // Errors are collected and the scan goes on, so one run shows every problem in the file.
  auto error = [&](std::size_t n, const std::string& what) {
    scan.errors.push_back("line " + std::to_string(n) + ": " + what);
  };
  // These three checks concern the file as a whole and carry no line number. The byte-order mark
  // has to be looked for at the very start, before the bytes are cut into lines.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) scan.errors.push_back("starts with a byte-order mark");
  if (bytes.empty() || bytes.back() != '\n') scan.errors.push_back("does not end with a line feed");
  if (bytes.find('\r') != std::string::npos) scan.errors.push_back("holds a carriage return");

  std::string header;
  bool previous_blank = false;
  std::size_t n = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a line feed is still scanned. When the file does end with one, start
    // equals the size afterwards and the loop stops, so the final line feed adds no empty line to
    // the count.
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    ++n;

    if (line.empty()) {
      // A blank line is allowed only as a single separator, so one at the top of the file or right
      // after another blank is an error.
      if (n == 1 || previous_blank) error(n, "unexpected blank line");
      previous_blank = true;
      continue;
    }
    if (line.front() == '[') {
      // The length test comes first: "[]" has no name inside, and for shorter lines the
      // subtraction below it would wrap around.
      if (line.size() < 3 || line.back() != ']' || !is_name(line.substr(1, line.size() - 2), true)) {
        error(n, "malformed header");
      } else if (n != 1 && !previous_blank) {
        error(n, "header without a blank line before it");
      }
      // Taken over even after an error, so that the keys below still get a path and later
      // comparisons have something to name.
      header = std::string(line.substr(1, line.size() - 2));
      scan.lines.push_back({static_cast<std::uint32_t>(n), true, header, {}});
    } else {
      // For ok = "OK" the match is at 2, the text starts at 2 + 4 = 6, and its length is 9 - 2 - 5
      // = 2. The first match is used, so the same characters later in a text do no harm.
      const std::size_t eq = line.find(" = \"");
      // A blank line ends a table here, so a key may only follow its header or another key
      // directly.
      if (n == 1 || previous_blank) error(n, "key line outside a table");
      // The minimum length of eq + 5 makes the opening and closing quote two different characters:
      // ok = " is refused, ok = "" passes. Empty texts are therefore not caught here but in the
      // test on the parsed tree.
      if (eq == std::string_view::npos || line.back() != '"' || line.size() < eq + 5 ||
          !is_name(line.substr(0, eq), false) || !is_plain_string_body(line.substr(eq + 4, line.size() - eq - 5))) {
        error(n, "not of the form key = \"text\": " + std::string(line));
      } else {
        scan.lines.push_back({static_cast<std::uint32_t>(n), false, header + "." + std::string(line.substr(0, eq)),
                              std::string(line.substr(eq + 4, line.size() - eq - 5))});
      }
    }
    previous_blank = false;
  }
  // The loop sees a blank line as a separator for a table to come, so only after the end is it
  // known that none followed.
  if (previous_blank) error(n, "blank line at the end");
  scan.line_count = n;
  return scan;
}

std::vector<Line> expected_lines() {
  std::vector<Line> lines;
  std::uint32_t n = 0;
  for (const auto& table : expected_tables()) {
    if (n != 0) ++n;  // blank separator
    lines.push_back({++n, true, std::string(table.header), {}});
    for (auto key : table.keys) {
      lines.push_back({++n, false, std::string(table.header) + "." + std::string(key), {}});
    }
  }
  return lines;
}

// Every brace-delimited placeholder name of a text, in order.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> names;
  // Searching again from just behind the opening brace, not behind the closing one, lets "{{item}"
  // still yield item: the first try gives "{item", which is no name. Repeated names are kept, and
  // an opening brace with no closing one ends the search.
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const auto name = text.substr(open + 1, close - open - 1);
    if (is_name(name, false)) names.emplace_back(name);
  }
  return names;
}

struct Parsed {
  toml::table root;
  std::string error;
};

// Turns a parse failure into a message with its position, so a test can assert on an empty error
// before it uses root. After a failure root is an empty table.
Parsed parse(const std::string& path) {
  Parsed parsed;
  try {
    parsed.root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    std::ostringstream out;
    out << e.description() << " at " << e.source().begin;
    parsed.error = out.str();
  }
  return parsed;
}

// The text is copied out of the parsed tree, so a map of leaves does not depend on the tree's
// lifetime.
struct Leaf {
  std::string value;
  std::uint32_t line = 0;
};

// Collects every non-table value of the tree by dotted path; counts tables, implicit ones included.
void collect(const toml::table& table, const std::string& prefix, std::map<std::string, Leaf>& leaves,
             std::vector<std::string>& problems, std::size_t& table_count) {
  // Counted on entry, so the root adds one: a correct file gives 72 + 1 = 73. The counter, leaves
  // and problems are added to and never reset, so a caller can collect two trees into the same
  // problem list.
  ++table_count;
  for (auto&& [key, node] : table) {
    const std::string path = prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
    if (const auto* sub = node.as_table()) {
      collect(*sub, path, leaves, problems, table_count);
    } else if (const auto* text = node.as_string()) {
      leaves[path] = {text->get(), node.source().begin.line};
    } else {
      // Anything that is neither a table nor a string, such as a number or an array, ends up here
      // and is left out of the leaves.
      problems.push_back(path + " is not a string");
    }
  }
}

// The parameter is the language code, so each TEST_P below runs once per shipped file.
class LocaleFile : public ::testing::TestWithParam<std::string_view> {};

TEST_P(LocaleFile, UsesOnlyHeadersTextLinesAndSingleBlankSeparators) {
  const std::string bytes = read_bytes(locale_path(GetParam()));
  ASSERT_FALSE(bytes.empty()) << "cannot read " << locale_path(GetParam());
  const Scan scan = scan_file(bytes);
  for (const auto& e : scan.errors) ADD_FAILURE() << e;

  std::size_t headers = 0;
  // Entries are either headers or keys, so the keys are what remains of the total. The total line
  // count also covers the separators, which have no entries.
  for (const auto& line : scan.lines) headers += line.is_header ? 1 : 0;
  EXPECT_EQ(headers, kHeaderCount);
  EXPECT_EQ(scan.lines.size() - headers, kKeyCount);
  EXPECT_EQ(scan.line_count, kLineCount);
}

TEST_P(LocaleFile, HeadersAndKeysFollowTheTextTreeInOrder) {
  const Scan scan = scan_file(read_bytes(locale_path(GetParam())));
  const std::vector<Line> want = expected_lines();
  // Checks the hand-written counts against the table first, so that a mistake in the test data is
  // not reported as a fault in the locale file.
  ASSERT_EQ(want.size(), kHeaderCount + kKeyCount) << "the expected table itself is off";

  // Only the shared length is walked, which keeps both indexes in range. The size comparison after
  // the loop then catches a file that stops early or has extra entries.
  const std::size_t common = std::min(want.size(), scan.lines.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Stops at the first wrong path, because one missing key shifts all later entries and would
    // bury the cause in follow-up failures.
    ASSERT_EQ(scan.lines[i].path, want[i].path) << "entry " << i << " (line " << scan.lines[i].number << ")";
    ASSERT_EQ(scan.lines[i].is_header, want[i].is_header) << want[i].path;
    EXPECT_EQ(scan.lines[i].number, want[i].number) << want[i].path;
  }
  EXPECT_EQ(scan.lines.size(), want.size());
}

TEST_P(LocaleFile, ParsesToExactlyTheExpectedNonEmptyTexts) {
  const std::string path = locale_path(GetParam());
  const Parsed parsed = parse(path);
  ASSERT_TRUE(parsed.error.empty()) << path << ": " << parsed.error;

  std::map<std::string, Leaf> leaves;
  std::vector<std::string> problems;
  std::size_t tables = 0;
  collect(parsed.root, "", leaves, problems, tables);
  for (const auto& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(tables, kTableCount + 1) << "root plus the file's tables";

  // The parser and the line scan must agree on where every key stands.
  const Scan scan = scan_file(read_bytes(path));
  // Filled during the first loop and read in the second, so the comparison works in both
  // directions: keys the scan found but the parser did not, and the reverse.
  std::set<std::string> seen;
  for (const auto& line : scan.lines) {
    if (line.is_header) continue;
    seen.insert(line.path);
    const auto it = leaves.find(line.path);
    if (it == leaves.end()) {
      ADD_FAILURE() << line.path << " is not in the parsed tree";
      continue;
    }
    // Both sides count lines from 1. The position belongs to the value, which stands on the same
    // line as its key in this format.
    EXPECT_EQ(it->second.line, line.number) << line.path;
    EXPECT_FALSE(it->second.value.empty()) << line.path << " is empty";
  }
  for (const auto& [leaf_path, leaf] : leaves) {
    EXPECT_TRUE(seen.count(leaf_path)) << leaf_path << " (line " << leaf.line << ") was not seen by the line scan";
  }
  EXPECT_EQ(leaves.size(), kKeyCount);
}

TEST_P(LocaleFile, BuildingUiTablesNameTheirLabelSet) {
  const Parsed parsed = parse(locale_path(GetParam()));
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  std::size_t ui_tables = 0;
  for (const auto& table : expected_tables()) {
    if (table.ui_type.empty()) continue;
    ++ui_tables;
    // The view points into the parsed tree, so parsed has to stay alive while type is used.
    const auto type = parsed.root.at_path(std::string(table.header) + ".type").value<std::string_view>();
    // Has to stop the test here, since the next line reads the optional.
    ASSERT_TRUE(type.has_value()) << table.header;
    EXPECT_EQ(*type, table.ui_type) << table.header;
  }
  // Rows without a ui_type are skipped silently. The fixed count notices when a ui row loses its
  // type and would no longer be checked.
  EXPECT_EQ(ui_tables, 8u);
}

// The English file holds one character outside ASCII; the German one only the letters it needs and one en dash.
// Anything else is a sign of damaged encoding or a stray typographic mark.
TEST_P(LocaleFile, HoldsOnlyTheExpectedCharactersOutsideAscii) {
  const std::string bytes = read_bytes(locale_path(GetParam()));
  // The keys are compared with raw bytes from the file, so these literals must be compiled as
  // UTF-8. Any language other than en-US gets the German set; a further file would need a branch
  // of its own.
  const std::set<std::string> allowed = GetParam() == "en-US"
                                            ? std::set<std::string>{"\u2011"}
                                            : std::set<std::string>{"ä", "ö", "ü", "Ä", "Ü", "ß", "\u2013"};
  std::map<std::string, int> found;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length of the character: "ä" starts with 0xC3 and takes 2 bytes, the
    // non-breaking hyphen starts with 0xE2 and takes 3. A byte from 0x80 to 0xBF can only continue
    // a character, so it gets length 0.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // Must end the test, as a length of 0 would leave the index in place and the loop would never
    // finish.
    ASSERT_NE(len, 0u) << "invalid UTF-8 at byte " << i;
    ASSERT_LE(i + len, bytes.size()) << "truncated UTF-8 at byte " << i;
    // The continuation bytes are not checked by themselves. A damaged sequence becomes a key of
    // its own here and fails because it is not in the allowed set.
    if (len > 1) ++found[bytes.substr(i, len)];
    i += len;
  }
  for (const auto& [ch, count] : found) EXPECT_TRUE(allowed.count(ch)) << "unexpected character " << ch;
  if (GetParam() == "en-US") {
    // Indexing the map inserts a zero for a missing character, so a file that lost the hyphen
    // fails with 0 against 1, and one with a second hyphen with 2.
    EXPECT_EQ(found["\u2011"], 1);
  } else {
    EXPECT_EQ(found["\u2013"], 1);
  }
}

// The readable names are needed because gtest test names may not contain the hyphen of "en-US". A
// third language needs a new name here as well, since everything but en-US is called German and
// names must be unique.
INSTANTIATE_TEST_SUITE_P(ShippedFiles, LocaleFile, ::testing::Values("en-US", "de-DE"),
                         [](const auto& p) { return p.param == "en-US" ? "English" : "German"; });

// Compares the two files directly, without the expected table. The values are left out because
// they differ by translation.
TEST(LocaleFiles, EveryKeyStandsOnTheSameLineInBothFiles) {
  const Scan en = scan_file(read_bytes(locale_path("en-US")));
  const Scan de = scan_file(read_bytes(locale_path("de-DE")));
  // Asserted before the loop, which uses the index of one list for both.
  ASSERT_EQ(en.lines.size(), de.lines.size());
  for (std::size_t i = 0; i < en.lines.size(); ++i) {
    EXPECT_EQ(en.lines[i].path, de.lines[i].path) << "entry " << i;
    EXPECT_EQ(en.lines[i].number, de.lines[i].number) << en.lines[i].path;
  }
  EXPECT_EQ(en.line_count, de.line_count);
}

// A consumer fills the placeholders by name; a translation that loses or renames one would show raw braces or
// drop the value.
TEST(LocaleFiles, GermanTextsCarryTheEnglishPlaceholders) {
  const Parsed en = parse(locale_path("en-US"));
  const Parsed de = parse(locale_path("de-DE"));
  ASSERT_TRUE(en.error.empty() && de.error.empty()) << en.error << de.error;
  std::map<std::string, Leaf> en_leaves, de_leaves;
  std::vector<std::string> problems;
  std::size_t tables = 0;
  collect(en.root, "", en_leaves, problems, tables);
  collect(de.root, "", de_leaves, problems, tables);

  std::size_t with_placeholders = 0;
  for (const auto& [path, leaf] : en_leaves) {
    const auto want = placeholders(leaf.value);
    with_placeholders += want.empty() ? 0 : 1;
    const auto it = de_leaves.find(path);
    // A missing German key ends the test, because the iterator is read right after.
    ASSERT_NE(it, de_leaves.end()) << path;
    // The lists are compared in order, so a translation that swaps {item} and {rate} fails as
    // well, even though both names are present.
    EXPECT_EQ(placeholders(it->second.value), want) << path << ": \"" << it->second.value << "\"";
  }
  // Two empty lists count as equal, so the loop would also pass if placeholders() found nothing at
  // all. This text with known names shows that the helper works.
  EXPECT_EQ(placeholders(en_leaves["core.mekframe.build_status.extraction_ready"].value),
            (std::vector<std::string>{"item", "rate"}));
  EXPECT_GE(with_placeholders, 1u);
}

// Texts whose exact bytes are easy to get wrong: escaped quotes, the non-breaking hyphen, umlauts, kept oddities.
TEST(LocaleFiles, TrickyTextsReadAsWritten) {
  struct Case {
    std::string_view language;
    std::string_view path;
    std::string_view text;
  };
  // The texts are the values after parsing: the file writes \" where the parsed text has a plain
  // quote. Spellings such as "zurucksetzen" are compared as they stand, so correcting one in the
  // locale file means changing it here too.
  const Case cases[] = {
      {"en-US", "core.buildings.tier1_core.ui.recipe_list", "\"Handcrafting\" Recipes"},
      {"de-DE", "core.buildings.tier1_core.ui.craft_start", "\"Handarbeit\" starten"},
      {"en-US", "core.buildings.furnace.long_description",
       "A high\u2011temperature smelter that converts raw ores into refined ingots for downstream manufacturing. "
       "Requires steady power and emits significant heat."},
      {"de-DE", "core.ui.topbar.view_modes.productivity", "PRODUKTIVITÄT"},
      {"de-DE", "core.ui.mekframe_focus.control_descriptions.exit_mekframe", "Zum globalen Modus Zurückkehren"},
      {"de-DE", "core.buildings.mining_machine.name", "Bohrer"},
      {"de-DE", "core.buildings.power_pole.ui.reset_button", "Netz zurucksetzen"},
      {"de-DE", "core.buildings.gas_extractor.ui.placeholder", "Furzvorgang läuft ..."},
      {"en-US", "core.buildings.gas_extractor.ui.placeholder", "Fart'in in progress..."},
      {"de-DE", "core.mekframe.build_status.extraction_ready", "Fördert {item}: {rate}/min"},
      {"en-US", "core.buildings.close", "X"},
  };
  const Parsed en = parse(locale_path("en-US"));
  const Parsed de = parse(locale_path("de-DE"));
  ASSERT_TRUE(en.error.empty() && de.error.empty()) << en.error << de.error;
  for (const auto& c : cases) {
    // Both branches name an existing table of the same type, so this binds a reference and copies
    // no tree.
    const auto& root = c.language == "en-US" ? en.root : de.root;
    const auto text = root.at_path(c.path).value<std::string_view>();
    ASSERT_TRUE(text.has_value()) << c.language << " " << c.path;
    EXPECT_EQ(*text, c.text) << c.language << " " << c.path;
  }
}

// The number of fields of an aggregate: the largest N for which T{x1, ..., xN} compiles.
struct AnyField {
  template <class T>
  operator T&() const;  // only named in unevaluated contexts
};

template <class T, std::size_t... I>
constexpr bool brace_initializable(std::index_sequence<I...>) {
  // Expands to one AnyField per index, so two indexes test T{AnyField{}, AnyField{}}. Inside the
  // requires expression a failed initialization gives false rather than a compile error.
  return requires { T{(void(I), AnyField{})...}; };
}

// Tries one more initializer at each step. An aggregate accepts fewer values than it has fields,
// so for three fields 1, 2 and 3 compile, 4 does not, and the result is 3.
template <class T, std::size_t N = 0>
constexpr std::size_t field_count() {
  // Has to be if constexpr: with a plain if, the call for N + 1 would be instantiated in every
  // case and the recursion would not end.
  if constexpr (brace_initializable<T>(std::make_index_sequence<N + 1>{})) {
    return field_count<T, N + 1>();
  } else {
    return N;
  }
}

// For "core.buildings.merger.ui" this is 5 keys minus "type", so 4; for "general" it is 2.
std::size_t expected_text_count(std::string_view header) {
  for (const auto& table : expected_tables()) {
    if (table.header != header) continue;
    // A ui table's `type` chooses the record and is not one of its fields.
    return table.keys.size() - (table.ui_type.empty() ? 0 : 1);
  }
  // An ASSERT macro cannot be used in a function that returns a value, so a misspelled header is
  // recorded as a failure and 0 is returned.
  ADD_FAILURE() << "no table " << header;
  return 0;
}

// The records the runtime fills must have one field per key of their table, so none is dropped or left unfilled.
TEST(TextTreeRecords, HaveOneFieldPerKeyOfTheirTable) {
  namespace l = tarn;
  // Where several tables share a key list, one of them stands for all: iron_ore for the items,
  // fabricator for the production tables, merger for the logistics ones.
  const std::pair<std::string_view, std::size_t> text_records[] = {
      {"general", field_count<l::General>()},
      {"main_menu.settings_menu", field_count<l::SettingsMenu>()},
      {"main_menu.crash_report", field_count<l::CrashReport>()},
      {"main_menu.connection_lost", field_count<l::ConnectionLostTexts>()},
      {"main_menu.load_failed", field_count<l::LoadFailedTexts>()},
      {"main_menu.load_game_screen", field_count<l::LoadGameScreen>()},
      {"main_menu.join_game_screen", field_count<l::JoinGameScreen>()},
      {"core.root_menu", field_count<l::RootMenu>()},
      {"core.ui.topbar.view_modes", field_count<l::ViewModes>()},
      {"core.ui.topbar.focus_target", field_count<l::FocusTarget>()},
      {"core.ui.global_focus.control_descriptions", field_count<l::ControlDescriptions>()},
      {"core.ui.mekframe_focus.control_descriptions", field_count<l::MekframeControlDescriptions>()},
      {"core.ui.main_menu_focus.control_descriptions", field_count<l::MainMenuControlDescriptions>()},
      {"core.ui.popup_focus.control_descriptions", field_count<l::PopupControlDescriptions>()},
      {"core.buildings.fabricator.ui", field_count<l::ProductionUiStrings>()},
      {"core.buildings.gas_extractor.ui", field_count<l::SimpleUiStrings>()},
      {"core.buildings.tier1_core.ui", field_count<l::Tier1CoreUiStrings>()},
      {"core.buildings.merger.ui", field_count<l::LogisticsInventoryUiStrings>()},
      {"core.buildings.power_pole.ui", field_count<l::PowerGridUiStrings>()},
      {"core.items.iron_ore", field_count<l::ItemDetails>()},
      {"core.mekframe.build_menu", field_count<l::BuildMenuTexts>()},
      {"core.mekframe.info_ui", field_count<l::MekframeInfoUiTexts>()},
      {"core.mekframe.mining_ui", field_count<l::MiningUi>()},
      {"core.mekframe.build_status", field_count<l::BuildStatus>()},
  };
  // Only the number of fields is compared, not their names or order. All mismatches are listed in
  // one run.
  for (const auto& [header, fields] : text_records) EXPECT_EQ(fields, expected_text_count(header)) << header;

  // Records that hold sub-tables: texts of their own plus one field per sub-table.
  EXPECT_EQ(field_count<l::Localization>(), 3u);
  // 7 texts plus 6 sub-tables, from settings_menu to join_game_screen, make 13.
  EXPECT_EQ(field_count<l::MainMenu>(), expected_text_count("main_menu") + 6);
  // The five are root_menu, ui, buildings, items and mekframe, the tables directly below core.
  EXPECT_EQ(field_count<l::Core>(), 5u);
  EXPECT_EQ(field_count<l::Ui>(), 5u);
  EXPECT_EQ(field_count<l::Topbar>(), expected_text_count("core.ui.topbar") + 2);
  // Each of the four focus tables holds nothing but its control_descriptions.
  EXPECT_EQ(field_count<l::GlobalFocus>(), 1u);
  EXPECT_EQ(field_count<l::MekframeFocus>(), 1u);
  EXPECT_EQ(field_count<l::MainMenuFocus>(), 1u);
  EXPECT_EQ(field_count<l::PopupFocus>(), 1u);
  // 2 texts plus 23 building tables make 25. The ui tables are not counted here, as they sit one
  // level deeper, inside their building.
  EXPECT_EQ(field_count<l::Buildings>(), expected_text_count("core.buildings") + 23);
  // The extra field is for the building's ui table.
  EXPECT_EQ(field_count<l::BuildingDetails>(), kDetailKeys.size() + 1);
  EXPECT_EQ(field_count<l::Items>(), 12u);
  EXPECT_EQ(field_count<l::MekframeTexts>(), 4u);
  // Keeps the list of type names and the variant at the same length, so adding an alternative to
  // one without the other fails here.
  EXPECT_EQ(l::kBuildingUiTypes.size(), std::variant_size_v<l::BuildingUi>);
}

}  // namespace
