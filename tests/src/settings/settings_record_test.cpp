/*
 * Checks the strict conversion between settings text and the settings record, without a settings
 * file on disk. parse_settings_toml gives either a record or one error, and
 * serialize_settings_global turns a record into text of one canonical form or refuses it. Most
 * cases start from the golden default text, change it through small text helpers, and then look at
 * the record, the exact error message or the text written back. Unlike read_settings_file, parsing
 * here repairs nothing: an error ends it, and a volume outside the slider's range stays as it is.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include "serial/toml.hpp"
#include "src/settings/golden.hpp"

using namespace tarn;
namespace toml = tw::serial::toml;

TEST(SettingsRecord, DefaultFileIsWrittenByteForByte) {
  auto text = serialize_settings_global(default_settings());
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, golden_default_file(local_host_name()));
}

TEST(SettingsRecord, DefaultFileReadsBackToTheSameRecord) {
  const std::string text = golden_default_file(local_host_name());
  auto r = parse_settings_toml(text);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, default_settings());
  EXPECT_FLOAT_EQ(r->sound.menu_volume, 0.55f);
  EXPECT_FLOAT_EQ(r->input_sensitivity.mouse_look, 0.002f);
}

TEST(SettingsRecord, ChangedRecordRoundTrips) {
  // Several values sit at the edges: 255 for a u8, 65535 for a button number, port 0, and a volume
  // of -1, which is outside 0 to 1. The record comes back unchanged, so neither direction limits
  // them.
  SettingsGlobal s = default_settings();
  s.graphics.window_mode = WindowMode::windowed();
  s.graphics.monitor.value = MonitorIndex{3};
  s.graphics.resolution.value = ResolutionFixed{2560, 1440};
  s.graphics.frame_limit.value = FrameLimitCapped{144};
  s.graphics.vsync = VSyncSetting::Off;
  s.graphics.camera.occlusion_culling.enabled = false;
  s.graphics.camera.lens.mekframe_lens_chromatic_aberration_preset = ChromaticAberrationPreset::Off;
  s.graphics.shadows.num_cascades = 255;
  s.sound.master_volume = -1.0f;
  // Larger than a signed 64-bit integer can hold, so both writer and reader have to treat it as
  // unsigned.
  s.sound.music_replay_delay_ms = UINT64_MAX;
  s.language.language_code = LanguageCode::DeDE;
  s.key_bindings.move_up = KeyCode::ShiftRight;
  s.mouse_bindings.interact = MouseButton::other(65535);
  s.gamepad_bindings.nav_up = GamepadButton::other(7);
  s.gamepad_bindings.look_stick.vertical = GamepadAxis{GamepadAxis::Other, 6};
  s.ui = {UiScalePreset::Percent200, UiScalePreset::Percent150};
  s.control_guide_preference = ControlGuidePreference::SteamDeck;
  s.autosave = {false, 0, 0};
  // Quotes and the backslash must be escaped in the written string, or it would end early.
  s.multiplayer.server = {"192.168.0.1", 0, "with \"quotes\" and \\"};
  auto text = serialize_settings_global(s);
  ASSERT_TRUE(text) << text.error().message;
  auto back = parse_settings_toml(*text);
  ASSERT_TRUE(back) << back.error().message << "\n" << *text;
  EXPECT_EQ(*back, s);
  // A tagged choice is written as a table of its own, with kind first and then the members of the
  // chosen variant.
  EXPECT_NE(text->find("[graphics.monitor]\nkind = \"index\"\nvalue = 3\n"), std::string::npos);
  EXPECT_NE(text->find("[graphics.resolution]\nkind = \"fixed\"\nwidth = 2560\nheight = 1440\n"), std::string::npos);
  EXPECT_NE(text->find("[graphics.frame_limit]\nkind = \"capped\"\nfps = 144\n"), std::string::npos);
  EXPECT_NE(text->find("music_replay_delay_ms = 18446744073709551615\n"), std::string::npos);
}

TEST(SettingsRecord, ExclusiveFullscreenIsRefusedByTheWriter) {
  SettingsGlobal s = default_settings();
  // The record can hold this mode, but the writer has no text for it and returns an error rather
  // than a file that means something else. The reader takes "FULLSCREEN" as borderless.
  s.graphics.window_mode = WindowMode{WindowMode::Fullscreen, MonitorSelection::primary()};
  auto text = serialize_settings_global(s);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "Unsupported window mode");
}

// ---------------------------------------------------------------------------------------------------------
// Reading: a default file with one line replaced (or removed, or added).

namespace {

// The host name is fixed, so a name in the results shows whether it came from the text or from the
// machine.
std::string base() { return golden_default_file("host"); }

// Replaces the first line that starts with `prefix` by `line` (empty: removes it).
std::string replace_line(std::string text, const std::string& prefix, const std::string& line) {
  // The newline in the search ties the prefix to the start of a line: "preset" finds the key of
  // that name and not auto_preset. The match is on the newline, so 1 is added to reach the line
  // itself. A line at the very start of the text has no newline before it and is tested
  // separately.
  std::size_t pos = text.rfind("\n" + prefix) == std::string::npos ? std::string::npos : text.find("\n" + prefix);
  if (text.starts_with(prefix))
    pos = 0;
  else if (pos != std::string::npos)
    pos += 1;
  EXPECT_NE(pos, std::string::npos) << prefix;
  if (pos == std::string::npos) return text;
  // The line's own newline is replaced with it. In "a = 1\nb = 2\n" with prefix "b", pos is 6 and
  // end is 11, so 6 characters go. The new text may hold several lines, which the tests use to add
  // a member after a changed kind.
  const std::size_t end = text.find('\n', pos);
  text.replace(pos, end - pos + 1, line.empty() ? "" : line + "\n");
  return text;
}

// Removes a whole table: its header line and body up to the next blank line.
std::string remove_table(std::string text, const std::string& header) {
  // The whole header is matched, so removing "[graphics]" leaves "[graphics.camera]" in place;
  // remove_tree takes both.
  const std::size_t pos = text.find(header + "\n");
  EXPECT_NE(pos, std::string::npos) << header;
  if (pos == std::string::npos) return text;
  std::size_t end = text.find("\n\n", pos);
  // Adding 2 takes the blank line along, so the next header moves up to where this one stood. The
  // last table is cut to the end.
  end = end == std::string::npos ? text.size() : end + 2;
  text.erase(pos, end - pos);
  return text;
}

// Removes a table and all its sub-tables.
std::string remove_tree(std::string text, const std::string& name) {
  for (;;) {
    // The table itself is looked for first, then a header that starts with its name and a dot; the
    // dot spares a table whose name merely begins the same. A header on the first line of the text
    // has no newline before it and is not found.
    std::size_t pos = text.find("\n[" + name + "]\n");
    if (pos == std::string::npos) pos = text.find("\n[" + name + ".");
    if (pos == std::string::npos) return text;
    // pos is on the newline before the header, so the header text runs from pos + 1 to the next
    // newline. Each pass removes one table, so the loop ends when none is left.
    const std::size_t end_header = text.find('\n', pos + 1);
    text = remove_table(text, text.substr(pos + 1, end_header - pos - 1));
  }
}

// Inserts `line` after the header line of `table`.
std::string add_line(std::string text, const std::string& header, const std::string& line) {
  // The new key stands directly below the header and so belongs to this table; at the end of the
  // text it would fall into the last table.
  const std::size_t pos = text.find(header + "\n");
  EXPECT_NE(pos, std::string::npos) << header;
  if (pos == std::string::npos) return text;
  text.insert(pos + header.size() + 1, line + "\n");
  return text;
}

// Returns the plain message; the error inside the result adds the position and the caret where
// there is a place to show. "(read)" stands for a text that was accepted, so a case that should
// fail but does not shows up as a wrong message.
std::string read_error(const std::string& text) {
  toml::ReadError e;
  auto r = parse_settings_toml(text, &e);
  if (r) return "(read)";
  return e.message;
}

struct BadCase {
  const char* name;
  std::string text;
  std::string message;
};

}  // namespace

TEST(SettingsRecord, MalformedFragmentsFailWithTheirMessages) {
  // Keys that occur in several tables, such as kind, are found by including the old value in the
  // prefix. Text put in at position 0 comes before the first table header, which makes a key there
  // a root key; the table of the same name must first be removed from the body, or it would be
  // defined twice. A kind changed to "index" without a value shows that the tag decides which
  // members are required.
  const std::vector<BadCase> cases = {
      {"missing section", remove_table(base(), "[sound]"), "missing field `sound`"},
      {"missing required key", replace_line(base(), "master_volume", ""), "missing field `master_volume`"},
      {"missing key in tagged table", replace_line(base(), "kind = \"primary\"", "kind = \"index\""),
       "missing field `value`"},
      {"unknown graphics quality", replace_line(base(), "graphics_quality", "graphics_quality = \"MEDIUM\""),
       "unknown variant `MEDIUM`, expected one of `Low`, `Medium`, `High`"},
      {"terrain quality in title case", replace_line(base(), "terrain_quality", "terrain_quality = \"Medium\""),
       "unknown variant `Medium`, expected one of `MINIMAL`, `LOW`, `MEDIUM`, `HIGH`"},
      {"vsync lower case", replace_line(base(), "vsync", "vsync = \"on\""),
       "unknown variant `on`, expected `OFF` or `ON`"},
      {"lens preset",
       replace_line(base(), "mekframe_lens_chromatic_aberration_preset",
                    "mekframe_lens_chromatic_aberration_preset = \"Standard\""),
       "unknown variant `Standard`, expected one of `high`, `standard`, `low`, `off`"},
      {"language", replace_line(base(), "language_code", "language_code = \"dede\""),
       "unknown variant `dede`, expected one of `EnUS`, `en-US`, `DeDE`, `de-DE`"},
      {"ui preset", replace_line(base(), "preset", "preset = \"percent175\""),
       "unknown variant `percent175`, expected one of `auto`, `percent100`, `percent_100`, `percent125`, "
       "`percent_125`, `percent150`, `percent_150`, `percent200`, `percent_200`"},
      {"control guide", replace_line(base(), "control_guide_preference", "control_guide_preference = \"Xbox\""),
       "unknown variant `Xbox`, expected one of `auto`, `keyboard_mouse`, `xbox`, `steam_deck`"},
      {"monitor tag", replace_line(base(), "kind = \"primary\"", "kind = \"Primary\""),
       "unknown variant `Primary`, expected `primary` or `index`"},
      {"monitor tag as integer", replace_line(base(), "kind = \"primary\"", "kind = 0"),
       "invalid type: integer `0`, expected variant identifier"},
      {"monitor as string", add_line(remove_table(base(), "[graphics.monitor]"), "[graphics]", "monitor = \"primary\""),
       "invalid type: string \"primary\", expected internally tagged enum MonitorSetting"},
      {"window mode", replace_line(base(), "window_mode", "window_mode = \"windowed\""),
       "Unknown window mode variant: windowed"},
      {"window mode as integer", replace_line(base(), "window_mode", "window_mode = 1"),
       "invalid type: integer `1`, expected a string"},
      {"bool as string", replace_line(base(), "enabled = true", "enabled = \"yes\""),
       "invalid type: string \"yes\", expected a boolean"},
      {"float for integer", replace_line(base(), "num_cascades", "num_cascades = 4.0"),
       "invalid type: floating point `4.0`, expected u8"},
      {"u8 range", replace_line(base(), "num_cascades", "num_cascades = 256"),
       "invalid value: integer `256`, expected u8"},
      {"u8 negative", replace_line(base(), "slot_count", "slot_count = -1"),
       "invalid value: integer `-1`, expected u8"},
      {"u16 range", replace_line(base(), "bind_port", "bind_port = 70000"),
       "invalid value: integer `70000`, expected u16"},
      {"u64 negative", replace_line(base(), "interval_secs", "interval_secs = -5"),
       "invalid value: integer `-5`, expected u64"},
      {"fps range", replace_line(base(), "kind = \"unlimited\"", "kind = \"capped\"\nfps = 65536"),
       "invalid value: integer `65536`, expected u16"},
      {"f32 as string", replace_line(base(), "master_volume", "master_volume = \"loud\""),
       "invalid type: string \"loud\", expected f32"},
      {"string as number", replace_line(base(), "bind_ip", "bind_ip = 1"),
       "invalid type: integer `1`, expected a string"},
      {"section as string", add_line(remove_table(base(), "[ui]"), "[graphics]", "").replace(0, 0, "ui = 3\n"),
       "invalid type: integer `3`, expected struct UiScaleSettings"},
      {"short sound array", remove_table(base(), "[sound]").replace(0, 0, "sound = [1.0, 0.5]\n"),
       "invalid length 2, expected struct Sound with 7 elements"},
      {"empty language array", remove_table(base(), "[language]").replace(0, 0, "language = []\n"),
       "invalid length 0, expected struct Language with 1 element"},
      {"enum empty table", replace_line(base(), "preset", "preset = {}"), "wanted exactly 1 element, found 0 elements"},
      {"enum table of two", replace_line(base(), "vsync", "vsync = { ON = {}, OFF = {} }"),
       "wanted exactly 1 element, more than 1 element"},
      {"enum table payload", replace_line(base(), "vsync", "vsync = { ON = { a = 1 } }"), "expected empty table"},
      {"enum array payload", replace_line(base(), "vsync", "vsync = { ON = [1] }"), "expected empty array"},
      {"enum scalar payload", replace_line(base(), "vsync", "vsync = { ON = 1 }"), "expected table, found integer"},
      {"enum as number", replace_line(base(), "preset", "preset = 3"), "wanted string or table"},
      {"overflow under unknown key", base().replace(0, 0, "junk = 10000000000000000000000000000000000000000\n"),
       "integer number overflowed"},
      {"capital section name", remove_tree(base(), "graphics").replace(0, 0, "[Graphics]\nx = 1\n\n"),
       "missing field `graphics`"},
      {"empty graphics table", remove_tree(base(), "graphics") + "\n[graphics]\n", "missing field `graphics_quality`"},
      {"graphics array too short",
       remove_tree(base(), "graphics").replace(0, 0, "graphics = [\"Low\", \"WINDOWED\"]\n"),
       "invalid length 2, expected struct Graphics with 11 elements"},
      {"resolution zero",
       add_line(remove_table(base(), "[graphics.resolution]"), "[graphics]", "resolution = [0, 1080]"),
       "resolution tuple must contain positive dimensions"},
      {"resolution short", add_line(remove_table(base(), "[graphics.resolution]"), "[graphics]", "resolution = [1920]"),
       "invalid length 1, expected a resolution setting (native or fixed width/height)"},
      {"resolution string",
       add_line(remove_table(base(), "[graphics.resolution]"), "[graphics]", "resolution = \"fixed\""),
       "unknown variant `fixed`, expected `native`"},
      {"resolution bool", add_line(remove_table(base(), "[graphics.resolution]"), "[graphics]", "resolution = true"),
       "invalid type: boolean `true`, expected a resolution setting (native or fixed width/height)"},
      {"resolution tag case", replace_line(base(), "kind = \"native\"", "kind = \"Fixed\"\nwidth = 1\nheight = 2"),
       "unknown variant `Fixed`, expected `native` or `fixed`"},
      {"lens key missing", replace_line(base(), "mekframe_lens_chromatic_aberration_preset", ""),
       "missing field `mekframe_lens_chromatic_aberration_preset`"},
      {"toggle missing", remove_table(base(), "[graphics.camera.taa]"), "missing field `taa`"},
      {"unknown key name", replace_line(base(), "move_up", "move_up = \"Up\""), "Unknown key: Up"},
      {"key name as integer", replace_line(base(), "move_up", "move_up = 5"),
       "invalid type: integer `5`, expected a string"},
      {"unknown mouse button", replace_line(base(), "interact = \"mouse_left\"", "interact = \"Wheel\""),
       "Unknown mouse button: wheel"},
      {"mouse button suffix", replace_line(base(), "interact = \"mouse_left\"", "interact = \"mouse_other_x\""),
       "Unknown mouse button 'mouse_other_x': expected integer suffix"},
      {"unknown gamepad button", replace_line(base(), "nav_up", "nav_up = \"LT\""), "Unknown gamepad button: lt"},
      {"unknown gamepad axis", replace_line(base(), "horizontal = \"left_stick_x\"", "horizontal = \"X\""),
       "Unknown gamepad axis: x"},
      {"short key bindings array",
       remove_table(base(), "[key_bindings]").replace(0, 0, "key_bindings = [\"w\", \"s\"]\n"),
       "invalid length 2, expected struct KeyBindings with 18 elements"},
      {"stick without vertical", replace_line(base(), "vertical = \"left_stick_y\"", ""), "missing field `vertical`"},
  };
  for (const BadCase& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.name;
  // A key defined twice is a syntax error, with the TOML reader's own text.
  EXPECT_NE(read_error(replace_line(base(), "vsync", "vsync = \"ON\"\nvsync = \"OFF\"")), "(read)");
}

TEST(SettingsRecord, CameraTableHasNoArrayForm) {
  std::string text = base();
  // Everything between the two headers goes, the camera's sub-tables included; this relies on
  // [graphics.shadows] being the first table after them in the golden text.
  const std::size_t from = text.find("[graphics.camera]\n");
  const std::size_t to = text.find("[graphics.shadows]\n");
  text.erase(from, to - from);
  text = add_line(text, "[graphics]", "camera = [true, true]");
  // Other structs such as Sound and KeyBindings accept an array and complain only about its
  // length; the camera refuses the type itself.
  EXPECT_EQ(read_error(text), "invalid type: sequence, expected struct GraphicsCamera");
}

TEST(SettingsRecord, DisplayFormShowsTheCaretUnderTheValue) {
  const std::string text = replace_line(base(), "master_volume", "master_volume = \"loud\"");
  auto r = parse_settings_toml(text);
  ASSERT_FALSE(r);
  // Newlines before the key plus one give its line, counted from 1, so the test does not depend on
  // where the golden text has the key.
  const std::size_t line =
      static_cast<std::size_t>(std::count(text.begin(), text.begin() + text.find("master_volume"), '\n')) + 1;
  const std::string n = std::to_string(line);
  // As wide as the line number and the space after it, so the bars stand in one column.
  const std::string pad(n.size() + 1, ' ');
  // "master_volume = " is 16 characters long, so the value starts in column 17. In the last row 17
  // spaces follow the bar, one for the gap after it and 16 for the key, then a caret for each of
  // the 6 characters of "loud" with its quotes.
  EXPECT_EQ(r.error().message, "TOML parse error at line " + n + ", column 17\n" + pad + "|\n" + n +
                                   " | master_volume = \"loud\"\n" + pad + "|" + std::string(17, ' ') +
                                   "^^^^^^\ninvalid type: string \"loud\", expected f32");
  // The separate error object names the path of keys to the bad value, outermost first, which the
  // message alone does not give.
  toml::ReadError e;
  (void)parse_settings_toml(text, &e);
  EXPECT_EQ(e.keys, (std::vector<std::string>{"sound", "master_volume"}));
}

TEST(SettingsRecord, AbsentTopLevelMemberHasNeitherPositionNorKeys) {
  // Other sections are missing too, but graphics is the one reported. The text holds nothing to
  // point at for a missing root member, so the message has no line, column or caret.
  auto r = parse_settings_toml("control_guide_preference = \"auto\"\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "missing field `graphics`");
}

// Members that are present are read in sorted key order and stop at the first error; only after
// them are missing ones reported, in the order of declaration.
TEST(SettingsRecord, ErrorOrderFollowsKeysThenDeclarations) {
  // No graphics and a bad sound value: the present table's error comes first.
  std::string text = replace_line(remove_tree(base(), "graphics"), "master_volume", "master_volume = true");
  EXPECT_EQ(read_error(text), "invalid type: boolean `true`, expected f32");
  // Bad values in ui and autosave: autosave sorts first.
  text = replace_line(replace_line(base(), "preset", "preset = 1"), "slot_count", "slot_count = 300");
  // The message about a u8 belongs to slot_count; an error from preset would speak of a string or
  // table.
  EXPECT_EQ(read_error(text), "invalid value: integer `300`, expected u8");
  // Missing graphics and sound: graphics is declared first.
  EXPECT_EQ(read_error(remove_table(remove_tree(base(), "graphics"), "[sound]")), "missing field `graphics`");
}

TEST(SettingsRecord, OptionalMembersTakeTheirDefaults) {
  std::string text = base();
  for (const char* t : {"[ui]", "[input_sensitivity]", "[autosave]", "[multiplayer.server]"})
    text = remove_table(text, t);
  text = replace_line(text, "control_guide_preference", "");
  text = replace_line(text, "ambient_volume", "");
  text = replace_line(text, "music_replay_delay_ms", "");
  for (const char* k : {"jump = \"space\"", "delete_building = \"c\"", "mirror_building", "skip_dialogue = \"enter\""})
    text = replace_line(text, k, "");
  text = replace_line(text, "global_fov_degrees", "");
  text = replace_line(text, "mekframe_fov_degrees", "mekframe_fov_degrees = 70");
  text = replace_line(text, "vsync", "");
  text = replace_line(text, "terrain_quality", "");
  text = remove_table(remove_table(text, "[graphics.monitor]"), "[graphics.frame_limit]");
  // The section is present but empty, so the bindings in it fall back one by one.
  text = remove_table(text, "[mouse_bindings]").replace(0, 0, "mouse_bindings = {}\n");
  auto r = parse_settings_toml(text);
  ASSERT_TRUE(r) << r.error().message;
  SettingsGlobal expect = default_settings();
  // With the server table gone the name comes from this machine, not from the "host" in base().
  expect.multiplayer.server.cert_hostname = local_host_name();
  expect.graphics.camera.mekframe_fov_degrees = 70.0f;
  EXPECT_EQ(*r, expect);
}

TEST(SettingsRecord, AcceptedAlternativeFormsAreWrittenBackCanonical) {
  std::string text = base();
  // The replaced values are other forms the reader takes: a different case, an underscore, a short
  // name, a whole number for a float, or a one-key table for an enumeration. The loop at the end
  // shows that the writer keeps none of them and uses one spelling for each.
  text = replace_line(text, "preset", "preset = \"percent_150\"");
  text = replace_line(text, "language_code", "language_code = \"DeDE\"");
  text = replace_line(text, "toggle_movement_mode", "toggle_movement_mode = \"lb\"");
  text = replace_line(text, "window_mode", "window_mode = \"FULLSCREEN\"");
  text = replace_line(text, "move_up", "move_up = \"W\"");
  text = replace_line(text, "toggle_menu = \"escape\"", "toggle_menu = \"Escape\"");
  text = replace_line(text, "interact = \"mouse_left\"", "interact = \"left\"");
  text = replace_line(text, "horizontal = \"left_stick_x\"", "horizontal = \"left_trigger\"");
  text = replace_line(text, "master_volume", "master_volume = 1");
  text = replace_line(text, "auto_preset", "auto_preset = { percent_125 = {} }");
  // The table must go before the string form is added, since the same key may not be defined
  // twice.
  text = remove_table(text, "[graphics.resolution]");
  text = add_line(text, "[graphics]", "resolution = \"Native\"");
  // C11: the camera toggles also read from plain booleans.
  text = remove_table(text, "[graphics.camera.occlusion_culling]");
  text = add_line(text, "[graphics.camera]", "occlusion_culling = false");
  auto r = parse_settings_toml(text);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->ui.preset, UiScalePreset::Percent150);
  EXPECT_EQ(r->ui.auto_preset, UiScalePreset::Percent125);
  EXPECT_EQ(r->language.language_code, LanguageCode::DeDE);
  EXPECT_EQ(r->gamepad_bindings.toggle_movement_mode.kind, GamepadButton::LeftTrigger2);
  // Read as borderless on the monitor at index 0, which is why the writer can put it out again.
  EXPECT_EQ(r->graphics.window_mode, WindowMode::borderless(MonitorSelection::at(0)));
  EXPECT_FALSE(r->graphics.camera.occlusion_culling.enabled);
  auto out = serialize_settings_global(*r);
  ASSERT_TRUE(out);
  for (const char* line :
       {"preset = \"percent150\"\n", "auto_preset = \"percent125\"\n", "language_code = \"de-DE\"\n",
        "toggle_movement_mode = \"left_bumper\"\n", "window_mode = \"BORDERLESS\"\n", "move_up = \"w\"\n",
        "toggle_menu = \"escape\"\n", "interact = \"mouse_left\"\n", "horizontal = \"left_z\"\n",
        "master_volume = 1.0\n", "[graphics.resolution]\nkind = \"native\"\n",
        "[graphics.camera.occlusion_culling]\nenabled = false\n"})
    EXPECT_NE(out->find(line), std::string::npos) << line;
}

TEST(SettingsRecord, OtherTomlFormsOfATableReadTheSame) {
  // The inline and dotted forms go after control_guide_preference because that is a root key:
  // further down they would belong to whichever table header came last.
  const std::string ui_inline = replace_line(remove_table(base(), "[ui]"), "control_guide_preference",
                                             "control_guide_preference = \"auto\"\nui = { preset = \"percent200\" }");
  const std::string ui_dotted = replace_line(remove_table(base(), "[ui]"), "control_guide_preference",
                                             "control_guide_preference = \"auto\"\nui.preset = \"percent200\"");
  for (const std::string& text : {ui_inline, ui_dotted}) {
    auto r = parse_settings_toml(text);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->ui.preset, UiScalePreset::Percent200);
    EXPECT_EQ(r->ui.auto_preset, UiScalePreset::Percent100);
  }
}

TEST(SettingsRecord, TaggedAndResolutionForms) {
  struct Case {
    std::string resolution;
    ResolutionSetting expect;
  };
  // The array takes the first two numbers and ignores a third. The tagged table lets a width of 0
  // through, although the array form refuses [0, 1080]. Members that do not belong to the chosen
  // kind are ignored, as with width beside native.
  const std::vector<Case> cases = {
      {"resolution = \"native\"", {ResolutionNative{}}},
      {"resolution = [1920, 1080]", {ResolutionFixed{1920, 1080}}},
      {"resolution = [1920, 1080, 60]", {ResolutionFixed{1920, 1080}}},
      {"resolution = { kind = \"fixed\", width = 0, height = 1080 }", {ResolutionFixed{0, 1080}}},
      {"resolution = { kind = \"native\", width = 5 }", {ResolutionNative{}}},
  };
  for (const Case& c : cases) {
    auto r = parse_settings_toml(add_line(remove_table(base(), "[graphics.resolution]"), "[graphics]", c.resolution));
    ASSERT_TRUE(r) << c.resolution << ": " << r.error().message;
    EXPECT_EQ(r->graphics.resolution, c.expect) << c.resolution;
  }
  auto r = parse_settings_toml(replace_line(base(), "kind = \"primary\"", "kind = \"primary\"\nvalue = 3"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->graphics.monitor, MonitorSetting{MonitorPrimary{}});
  // The array form of a tagged record: the tag, then the variant's members.
  r = parse_settings_toml(
      add_line(remove_table(base(), "[graphics.monitor]"), "[graphics]", "monitor = [\"index\", 2]"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->graphics.monitor, MonitorSetting{MonitorIndex{2}});
  // Zero passes, as it fits a u16 and the parser sets no lower limit.
  r = parse_settings_toml(replace_line(base(), "kind = \"unlimited\"", "kind = \"capped\"\nfps = 0"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->graphics.frame_limit, FrameLimitSetting{FrameLimitCapped{0}});
}

TEST(SettingsRecord, NothingIsClamped) {
  // Range limits are applied by read_settings_file, which turns a master_volume of 7.5 into 1. The
  // parser keeps 2.5 or a negative sensitivity, so code calling it directly must expect such
  // values.
  std::string text = replace_line(base(), "master_volume", "master_volume = 2.5");
  text = replace_line(text, "mekframe_fov_degrees", "mekframe_fov_degrees = 170.0");
  text = replace_line(text, "slot_count", "slot_count = 0");
  text = replace_line(text, "mouse_look", "mouse_look = -0.5");
  auto r = parse_settings_toml(text);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FLOAT_EQ(r->sound.master_volume, 2.5f);
  EXPECT_FLOAT_EQ(r->graphics.camera.mekframe_fov_degrees, 170.0f);
  EXPECT_EQ(r->autosave.slot_count, 0);
  EXPECT_FLOAT_EQ(r->input_sensitivity.mouse_look, -0.5f);
}

TEST(SettingsRecord, UnknownKeysAreIgnoredAndDroppedOnWrite) {
  // Unknown keys go into a section, into a sub-table and into a table of their own, one of them
  // with nested arrays and tables, so skipping has to work at several depths.
  std::string text = add_line(base(), "[graphics]", "foo = 1");
  text = add_line(text, "[autosave]", "obsolete = { deep = [1, 2, { x = \"y\" }] }");
  text = add_line(text, "[graphics.camera.ssao]", "radius = 2.0");
  text += "\n[old_table]\nanything = true\n";
  auto r = parse_settings_toml(text);
  ASSERT_TRUE(r) << r.error().message;
  auto out = serialize_settings_global(*r);
  ASSERT_TRUE(out);
  // The host name was read from base(), so the expected text has "host" and not the local name.
  // Replacing from cert_hostname to the end works because it is the last line of the golden text.
  EXPECT_EQ(*out, golden_default_file(local_host_name())
                      .replace(golden_default_file(local_host_name()).find("cert_hostname"), std::string::npos,
                               "cert_hostname = \"host\"\n"));
}
