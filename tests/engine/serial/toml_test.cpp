// TOML settings-file reading and writing: value kinds, record rules, numbers up to 128 bits, enumeration and
// tagged forms, flattened members, the writer's layout and the caret display.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "serial/toml.hpp"

namespace {

using namespace tw::serial;

// The enumerator names and the names in a file differ, and files are matched letter for letter:
// `Medium` is refused where `MEDIUM` is read. The order here is also the order in which an
// unknown-variant message lists the choices.
enum class Quality : std::uint8_t { Low, Medium, High, Auto };
TW_ENUM_RENAMED(Quality, (Low, "LOW"), (Medium, "MEDIUM"), (High, "HIGH"), (Auto, "auto"))

struct Sound {
  // These five start at 1 in C++, but their fields are not marked as defaulted, so a file that
  // leaves one out fails with a missing-field message. The initialisers serve values built in
  // code, such as sample().
  float master_volume = 1, menu_volume = 1, machine_volume = 1, music_volume = 1, dialogue_volume = 1;
  float ambient_volume = 0.15f;
  std::uint32_t music_replay_delay_ms = 120000;
  friend bool operator==(const Sound&, const Sound&) = default;
};
constexpr auto tw_describe(Tag<Sound>) {
  // The two defaulted fields stand last on purpose for the array form: `[1, 1, 1, 1, 1]` fills the
  // five volumes and leaves 0.15 and 120000 for the rest. Moving a required field behind them
  // would break the shorter arrays the tests read.
  return record<Sound>("Sound", field("master_volume", &Sound::master_volume),
                       field("menu_volume", &Sound::menu_volume), field("machine_volume", &Sound::machine_volume),
                       field("music_volume", &Sound::music_volume), field("dialogue_volume", &Sound::dialogue_volume),
                       field("ambient_volume", &Sound::ambient_volume).defaulted(),
                       field("music_replay_delay_ms", &Sound::music_replay_delay_ms).defaulted());
}

struct MonitorIndex {
  std::uint32_t value = 0;
  friend bool operator==(const MonitorIndex&, const MonitorIndex&) = default;
};
TW_RECORD(MonitorIndex, value)
struct Primary {
  friend bool operator==(const Primary&, const Primary&) = default;
};
struct MonitorSetting {
  // Primary comes first, so a default-constructed setting holds it. That is the value a file
  // without a monitor entry ends up with, since Graphics marks the member as defaulted.
  std::variant<Primary, MonitorIndex> value;
  friend bool operator==(const MonitorSetting&, const MonitorSetting&) = default;
};
constexpr auto tw_describe(Tag<MonitorSetting>) {
  // Variants are listed in the order of the alternatives of the std::variant. The first string
  // appears in messages, as in `MonitorSetting::Index`; the second is the tag in the file. The tag
  // shares a table with the variant's own members, so MonitorIndex{2} is written as `kind =
  // "index"` followed by `value = 2`.
  return data_enum("MonitorSetting", &MonitorSetting::value, unit_variant("Primary", "primary"),
                   struct_variant("Index", "index"))
      .internally_tagged("kind");
}

struct Skybox {
  bool enabled = true;
  float brightness = 1000.0f;
  friend bool operator==(const Skybox&, const Skybox&) = default;
};
TW_RECORD(Skybox, enabled, brightness)

struct Lens {
  // These long names appear directly in the camera table because Camera flattens this record, so
  // they must not clash with a key of Camera itself.
  std::string mekframe_lens_chromatic_aberration_preset = "subtle";
  float mekframe_lens_chromatic_aberration_vignette_start = 0.55f;
  friend bool operator==(const Lens&, const Lens&) = default;
};
TW_RECORD(Lens, mekframe_lens_chromatic_aberration_preset, mekframe_lens_chromatic_aberration_vignette_start)

struct Camera {
  Skybox skybox;
  bool occlusion_culling = true;
  float global_fov_degrees = 55.0f;
  Lens lens;
  friend bool operator==(const Camera&, const Camera&) = default;
};
constexpr auto tw_describe(Tag<Camera>) {
  // Flattening puts the lens members among the camera's own keys, with no `lens` table. It also
  // rules out the array form for Camera, which ArrayFormOfARecord checks.
  return record<Camera>(
      "Camera", field("skybox", &Camera::skybox), field("occlusion_culling", &Camera::occlusion_culling),
      field("global_fov_degrees", &Camera::global_fov_degrees).defaulted(), field("lens", &Camera::lens).flatten());
}

struct Graphics {
  Quality graphics_quality = Quality::Medium;
  MonitorSetting monitor;
  bool window_resizable = true;
  Camera camera;
  Quality terrain_quality = Quality::Medium;
  friend bool operator==(const Graphics&, const Graphics&) = default;
};
constexpr auto tw_describe(Tag<Graphics>) {
  return record<Graphics>("Graphics", field("graphics_quality", &Graphics::graphics_quality),
                          field("monitor", &Graphics::monitor).defaulted(),
                          field("window_resizable", &Graphics::window_resizable), field("camera", &Graphics::camera),
                          field("terrain_quality", &Graphics::terrain_quality).defaulted());
}

struct Server {
  std::string bind_ip = "0.0.0.0";
  std::uint16_t bind_port = 7777;
  friend bool operator==(const Server&, const Server&) = default;
};
TW_RECORD(Server, bind_ip, bind_port)
struct Multiplayer {
  Server server;
  friend bool operator==(const Multiplayer&, const Multiplayer&) = default;
};
TW_RECORD(Multiplayer, server)

struct Autosave {
  bool enabled = true;
  std::uint8_t slot_count = 3;
  std::uint64_t interval_secs = 300;
  friend bool operator==(const Autosave&, const Autosave&) = default;
};
TW_RECORD(Autosave, enabled, slot_count, interval_secs)

struct Settings {
  Quality control_guide_preference = Quality::Auto;
  Graphics graphics;
  Sound sound;
  // Empty in a default-constructed Settings. sample() fills it so that the `[autosave]` table is
  // part of the reference text.
  std::optional<Autosave> autosave;
  Multiplayer multiplayer;
  friend bool operator==(const Settings&, const Settings&) = default;
};
constexpr auto tw_describe(Tag<Settings>) {
  return record<Settings>(
      "Settings", field("control_guide_preference", &Settings::control_guide_preference).defaulted(),
      field("graphics", &Settings::graphics), field("sound", &Settings::sound), field("autosave", &Settings::autosave),
      field("multiplayer", &Settings::multiplayer).defaulted());
}

// A name read in any letter case, as the key bindings are.
struct KeyCode {
  std::string name;
  friend bool operator==(const KeyCode&, const KeyCode&) = default;
};
TW_WRAPPER(KeyCode, name)
bool tw_toml_read(Tag<KeyCode>, const toml::Node& n, KeyCode& out, toml::ReadError& err) {
  // The plain string read comes first, so a value of the wrong kind still gets the standard
  // message, such as "invalid type: integer `5`, expected a string", before any key name is looked
  // at.
  if (!toml::read_described(n, out, err)) return false;
  std::string lower = out.name;
  // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
  // the step through unsigned char.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* known : {"w", "a", "s", "d", "space"}) {
    if (lower == known) {
      // The lower-case spelling is stored, so `"W"` in a file compares equal to the default `w`
      // and is written back as `"w"`.
      out.name = lower;
      return true;
    }
  }
  // Just the kind and the message are set here. CustomValueReaders also expects the key path and
  // the span of the value, so the code that calls this reader has to supply them.
  err.kind = ErrorKind::Custom;
  // Uses the name as it was written, not the lower-case copy: `Q` is reported as `Q`.
  err.message = "Unknown key: " + out.name;
  return false;
}
struct Bindings {
  KeyCode move_up{"w"};
  KeyCode jump{"space"};
  friend bool operator==(const Bindings&, const Bindings&) = default;
};
TW_RECORD(Bindings, move_up, jump)

Settings sample() {
  Settings s;
  s.autosave = Autosave{};
  return s;
}

constexpr const char* kDefaults =
    "control_guide_preference = \"auto\"\n"
    "\n"
    "[graphics]\n"
    "graphics_quality = \"MEDIUM\"\n"
    "window_resizable = true\n"
    "terrain_quality = \"MEDIUM\"\n"
    "\n"
    "[graphics.monitor]\n"
    "kind = \"primary\"\n"
    "\n"
    "[graphics.camera]\n"
    "occlusion_culling = true\n"
    "global_fov_degrees = 55.0\n"
    "mekframe_lens_chromatic_aberration_preset = \"subtle\"\n"
    "mekframe_lens_chromatic_aberration_vignette_start = 0.55\n"
    "\n"
    "[graphics.camera.skybox]\n"
    "enabled = true\n"
    "brightness = 1000.0\n"
    "\n"
    "[sound]\n"
    "master_volume = 1.0\n"
    "menu_volume = 1.0\n"
    "machine_volume = 1.0\n"
    "music_volume = 1.0\n"
    "dialogue_volume = 1.0\n"
    "ambient_volume = 0.15\n"
    "music_replay_delay_ms = 120000\n"
    "\n"
    "[autosave]\n"
    "enabled = true\n"
    "slot_count = 3\n"
    "interval_secs = 300\n"
    "\n"
    "[multiplayer.server]\n"
    "bind_ip = \"0.0.0.0\"\n"
    "bind_port = 7777\n";

// Replaces the first occurrence only, so the search text must be long enough to hit the right
// place: `enabled = true\nslot` reaches the autosave table, while `enabled = true` alone would
// change the skybox. A search text that isn't found fails the test and returns the input as it
// was.
std::string with(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(TomlWrite, LayoutOfTheDefaults) {
  auto text = toml::to_string(sample());
  ASSERT_TRUE(text.ok()) << text.error().message;
  // Compared as a whole, so a change in member order, blank lines or number format shows up here
  // before it confuses the tests that edit this text.
  EXPECT_EQ(*text, kDefaults);
}

TEST(TomlWrite, ValueForms) {
  struct Case {
    double v;
    // Asks for the digits a 32-bit float needs. 0.55f widened to double is about 0.550000012, yet
    // the expected text is `0.55`, because that already reads back to the same float.
    bool f32;
    const char* text;
  };
  // The sign survives on zero and infinity but is dropped for NaN. Whole numbers keep `.0` so that
  // they stay floats when read again, and 1e21 is written out in full instead of with an exponent.
  const Case cases[] = {{300.0, true, "300.0"},  {0.002, true, "0.002"},     {0.55f, true, "0.55"},
                        {1.25, true, "1.25"},    {30000.0, true, "30000.0"}, {-0.0, true, "-0.0"},
                        {0.0, false, "0.0"},     {NAN, true, "nan"},         {-NAN, true, "nan"},
                        {INFINITY, true, "inf"}, {-INFINITY, true, "-inf"},  {1e21, false, "1000000000000000000000.0"}};
  for (const Case& c : cases) EXPECT_EQ(toml::write_float(c.v, c.f32), c.text) << c.v;
  EXPECT_EQ(toml::write_string("0.0.0.0"), "\"0.0.0.0\"");
  // A backslash moves the writer to a single-quoted string, where nothing needs escaping. That
  // form can't hold a single quote or a line break, so the next case falls back to double quotes
  // with escapes.
  EXPECT_EQ(toml::write_string("C:\\saves"), "'C:\\saves'");
  EXPECT_EQ(toml::write_string("it's \"x\"\n"), "\"it's \\\"x\\\"\\n\"");
  // Every form reads back to the same text.
  for (std::string s : {"plain", "C:\\saves", "it's \"x\"\n\t\x01", "'", "\"'\\"}) {
    // A document's root is a table, so the string is read back as the value of one key. The
    // samples include a control character, which TOML allows only as an escape, and both quote
    // characters together.
    auto r = toml::from_str<std::map<std::string, std::string>>("k = " + toml::write_string(s));
    ASSERT_TRUE(r.ok()) << s << ": " << r.error().message;
    EXPECT_EQ(r->at("k"), s);
  }
}

TEST(TomlRoundTrip, AnyRecordReadsBack) {
  // Most changed members get a value different from their default, so a member that was silently
  // skipped on writing or reading would show up in the final comparison.
  Settings s = sample();
  s.control_guide_preference = Quality::High;
  s.graphics.monitor.value = MonitorIndex{2};
  // Both kinds of quote in one string force the escaped form, and the key belongs to the flattened
  // record, so this also checks flattening in both directions.
  s.graphics.camera.lens.mekframe_lens_chromatic_aberration_preset = "it's \"strong\"";
  s.graphics.camera.skybox.brightness = 0.002f;
  // 5 and -1 lie outside the usual 0 to 1 of a volume; both must come back unchanged.
  s.sound.master_volume = 5.0f;
  s.sound.menu_volume = -1.0f;
  s.sound.music_volume = 0.1f;
  s.autosave->interval_secs = 18446744073709551615ull;  // above the signed 64-bit range
  s.autosave->slot_count = 0;
  auto text = toml::to_string(s);
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("interval_secs = 18446744073709551615\n"), std::string::npos);
  // The tag has to come first in the table, directly followed by the members of the chosen
  // variant.
  EXPECT_NE(text->find("[graphics.monitor]\nkind = \"index\"\nvalue = 2\n"), std::string::npos);
  auto back = toml::from_str<Settings>(*text);
  ASSERT_TRUE(back.ok()) << back.error().message << "\n" << *text;
  EXPECT_EQ(*back, s);
}

TEST(TomlRead, TableFormsReadTheSame) {
  const Settings want = sample();
  // The `[sound]` table is cut out because TOML forbids defining a table twice. The forms below
  // put their own `sound` next to the first key instead: further down it would land inside
  // whichever table header came last.
  const std::string inline_sound = with(kDefaults,
                                        "[sound]\nmaster_volume = 1.0\nmenu_volume = 1.0\nmachine_volume = 1.0\n"
                                        "music_volume = 1.0\ndialogue_volume = 1.0\nambient_volume = 0.15\n"
                                        "music_replay_delay_ms = 120000\n",
                                        "");
  // The shorter sound forms leave out ambient_volume and music_replay_delay_ms and still equal the
  // sample through their defaults. In the form with extra keys, 18446744073709551616 is 2^64, too
  // wide for any 64-bit member, yet harmless because no member reads it.
  const std::string forms[] = {
      kDefaults,
      // inline table on the key's line
      with(inline_sound, "control_guide_preference = \"auto\"\n",
           "control_guide_preference = \"auto\"\nsound = { master_volume = 1, menu_volume = 1.0, machine_volume = 1, "
           "music_volume = 1, dialogue_volume = 1 }\n"),
      // dotted keys
      with(inline_sound, "control_guide_preference = \"auto\"\n",
           "control_guide_preference = \"auto\"\nsound.master_volume = 1.0\nsound.menu_volume = 1.0\n"
           "sound.machine_volume = 1.0\nsound.music_volume = 1.0\nsound.dialogue_volume = 1.0\n"),
      // array form: members in declaration order, optional ones missing at the end
      with(inline_sound, "control_guide_preference = \"auto\"\n",
           "control_guide_preference = \"auto\"\nsound = [1, 1, 1, 1, 1]\n"),
      // extra keys anywhere are skipped, whatever they hold
      with(with(kDefaults, "[sound]\n", "[sound]\nfoo = { a = [1, { b = \"c\" }], d = 1979-05-27T07:32:00Z }\n"),
           "bind_port = 7777\n", "bind_port = 7777\n[obsolete]\nx = 18446744073709551616\n"),
      // enumeration as a one-entry table with an empty table or array
      with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = { auto = {} }"),
      with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = { auto = [] }"),
      // absent optional members take their defaults
      with(with(kDefaults, "control_guide_preference = \"auto\"\n", ""),
           "[multiplayer.server]\nbind_ip = \"0.0.0.0\"\nbind_port = 7777\n", ""),
  };
  for (const std::string& text : forms) {
    auto r = toml::from_str<Settings>(text);
    ASSERT_TRUE(r.ok()) << text << "\n" << r.error().message;
    // Each form must give the same Settings as sample(), not merely be accepted, so a misplaced
    // array element or a default that differs would fail here.
    EXPECT_EQ(*r, want) << text;
  }
  // A float member given an integer reads as the float and is written back with ".0".
  auto two = toml::from_str<Settings>(with(kDefaults, "master_volume = 1.0", "master_volume = 2"));
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->sound.master_volume, 2.0f);
  EXPECT_NE(toml::to_string(*two)->find("master_volume = 2.0\n"), std::string::npos);
  // Values are taken as written, nothing clamped.
  auto big = toml::from_str<Settings>(with(kDefaults, "master_volume = 1.0", "master_volume = 2.5e3"));
  // 2.5e3 is 2500, far above the other volumes, and is kept.
  EXPECT_EQ(big->sound.master_volume, 2500.0f);
  // The 32-bit member rounds a 64-bit value beyond its range to an infinity.
  auto inf = toml::from_str<Settings>(with(kDefaults, "master_volume = 1.0", "master_volume = 1e300"));
  // 1e300 fits a double but not a float, whose largest value is about 3.4e38. A literal too big
  // even for a double, such as 1e400, is refused instead, as ErrorMessages shows.
  EXPECT_TRUE(std::isinf(inf->sound.master_volume));
}

TEST(TomlRead, ErrorMessages) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // the message alone, the display form is checked separately
  };
  // Nearly all cases make one edit to the reference text, so there is a single error to report.
  // Range cases sit just past a limit: 256 for u8, 2^64 for u64. Wide integers are named by the
  // type that holds them, `as i128` for 2^64 and `as u128` for 2^128 - 1. A number beyond 128 bits
  // fails while the text is parsed, so it is an error even under an unknown key. The tag
  // 9223372036854775808 is 2^63, one past the signed 64-bit range, and gets a different message
  // from the tag 0.
  const Case cases[] = {
      {"string for a float", with(kDefaults, "master_volume = 1.0", "master_volume = \"x\""),
       "invalid type: string \"x\", expected f32"},
      {"boolean for a float", with(kDefaults, "master_volume = 1.0", "master_volume = true"),
       "invalid type: boolean `true`, expected f32"},
      {"float for an integer", with(kDefaults, "slot_count = 3", "slot_count = 2.0"),
       "invalid type: floating point `2.0`, expected u8"},
      {"integer for a boolean", with(kDefaults, "enabled = true\nslot", "enabled = 1\nslot"),
       "invalid type: integer `1`, expected a boolean"},
      {"number for a string", with(kDefaults, "bind_ip = \"0.0.0.0\"", "bind_ip = 1"),
       "invalid type: integer `1`, expected a string"},
      {"array for a string", with(kDefaults, "bind_ip = \"0.0.0.0\"", "bind_ip = []"),
       "invalid type: sequence, expected a string"},
      {"table for a float", with(kDefaults, "master_volume = 1.0", "master_volume = {}"),
       "invalid type: map, expected f32"},
      {"date for a float", with(kDefaults, "master_volume = 1.0", "master_volume = 1979-05-27"),
       "invalid type: map, expected f32"},
      {"u8 out of range", with(kDefaults, "slot_count = 3", "slot_count = 256"),
       "invalid value: integer `256`, expected u8"},
      {"u16 out of range", with(kDefaults, "bind_port = 7777", "bind_port = 70000"),
       "invalid value: integer `70000`, expected u16"},
      {"negative unsigned", with(kDefaults, "interval_secs = 300", "interval_secs = -1"),
       "invalid value: integer `-1`, expected u64"},
      {"u64 from a 128-bit value", with(kDefaults, "interval_secs = 300", "interval_secs = 18446744073709551616"),
       "invalid value: integer `18446744073709551616` as i128, expected u64"},
      {"beyond the signed 128-bit range",
       with(kDefaults, "interval_secs = 300", "interval_secs = 0xffff_ffff_ffff_ffff_ffff_ffff_ffff_ffff"),
       "invalid value: integer `340282366920938463463374607431768211455` as u128, expected u64"},
      {"integer overflow under an unknown key",
       with(kDefaults, "[sound]\n", "[sound]\nx = 10000000000000000000000000000000000000000\n"),
       "integer number overflowed"},
      {"float overflow", with(kDefaults, "master_volume = 1.0", "master_volume = 1e400"),
       "floating-point number overflowed"},
      {"missing required key", with(kDefaults, "master_volume = 1.0\n", ""), "missing field `master_volume`"},
      {"missing required table", with(kDefaults, "[sound]\n", "[sounds]\n"), "missing field `sound`"},
      {"unknown variant", with(kDefaults, "graphics_quality = \"MEDIUM\"", "graphics_quality = \"Medium\""),
       "unknown variant `Medium`, expected one of `LOW`, `MEDIUM`, `HIGH`, `auto`"},
      {"empty enum table", with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = {}"),
       "wanted exactly 1 element, found 0 elements"},
      {"two-entry enum table",
       with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = { auto = {}, LOW = {} }"),
       "wanted exactly 1 element, more than 1 element"},
      {"number for an enum", with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = 3"),
       "wanted string or table"},
      {"enum table with content",
       with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = { auto = { a = 1 } }"),
       "expected empty table"},
      {"enum array with content",
       with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = { auto = [1] }"),
       "expected empty array"},
      {"enum with a value",
       with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = { auto = 1 }"),
       "expected table, found integer"},
      {"enum key unknown",
       with(kDefaults, "control_guide_preference = \"auto\"", "control_guide_preference = { Auto = {} }"),
       "unknown variant `Auto`, expected one of `LOW`, `MEDIUM`, `HIGH`, `auto`"},
      {"tag as integer", with(kDefaults, "kind = \"primary\"", "kind = 0"),
       "invalid type: integer `0`, expected variant identifier"},
      {"tag beyond i64", with(kDefaults, "kind = \"primary\"", "kind = 9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected variant index 0 <= i < 2"},
      {"unknown tag", with(kDefaults, "kind = \"primary\"", "kind = \"Primary\""),
       "unknown variant `Primary`, expected `primary` or `index`"},
      {"missing tag", with(kDefaults, "kind = \"primary\"", "value = 1"), "missing field `kind`"},
      {"missing variant member", with(kDefaults, "kind = \"primary\"", "kind = \"index\""), "missing field `value`"},
      {"absent tagged record takes its default", with(kDefaults, "[graphics.monitor]\nkind = \"primary\"\n", ""),
       "<ok>"},
      {"tagged record as an empty array",
       with(with(kDefaults, "[graphics.monitor]\nkind = \"primary\"\n\n", ""), "graphics_quality",
            "monitor = []\ngraphics_quality"),
       "missing field `kind`"},
      {"tagged record of the wrong kind",
       with(with(kDefaults, "[graphics.monitor]\nkind = \"primary\"\n\n", ""), "graphics_quality",
            "monitor = 5\ngraphics_quality"),
       "invalid type: integer `5`, expected internally tagged enum MonitorSetting"},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that a message left over from the previous one can't make a
    // check pass.
    toml::ReadError e;
    // The separate error object is compared because the message inside the result is the display
    // form, with its line, column and carets.
    auto r = toml::from_str<Settings>(c.text, &e);
    // `<ok>` marks the case in which the edit removes something optional and the read must
    // succeed.
    if (c.message == "<ok>") {
      EXPECT_TRUE(r.ok()) << c.name << ": " << (r ? "" : r.error().message);
    } else {
      EXPECT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(e.message, c.message) << c.name;
    }
  }
}

TEST(TomlRead, ArrayFormOfARecord) {
  toml::ReadError e;
  // The record sits under one key of a map because the root of a document is a table and can't
  // itself be an array.
  auto r = toml::from_str<std::map<std::string, Sound>>("sound = [0.5, 1, 1, 1, 1]", &e);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->at("sound").master_volume, 0.5f);
  // This value and the next are not in the array and come from the member defaults.
  EXPECT_EQ(r->at("sound").ambient_volume, 0.15f);
  EXPECT_EQ(r->at("sound").music_replay_delay_ms, 120000u);
  // Elements beyond the last member are ignored.
  EXPECT_TRUE((toml::from_str<std::map<std::string, Sound>>("sound = [1, 1, 1, 1, 1, 0.5, 7, \"extra\"]").ok()));
  // Two elements leave three required members without a value. The expected length of 7 in the
  // message counts the defaulted members too, though five elements would do.
  EXPECT_FALSE((toml::from_str<std::map<std::string, Sound>>("sound = [1, 2]", &e).ok()));
  EXPECT_EQ(e.message, "invalid length 2, expected struct Sound with 7 elements");
  // The path ends at the array; no element index is added to it.
  EXPECT_EQ(e.keys, std::vector<std::string>{"sound"});
  // A record holding a flattened member accepts only a table.
  EXPECT_FALSE((toml::from_str<std::map<std::string, Camera>>("c = [[true, 1.0], true]", &e).ok()));
  EXPECT_EQ(e.message, "invalid type: sequence, expected struct Camera");
  // A tagged record as an array: the tag, then the members.
  auto m = toml::from_str<std::map<std::string, MonitorSetting>>("m = [\"index\", 3]");
  ASSERT_TRUE(m.ok()) << m.error().message;
  // The first element picks the variant and the second fills its `value`.
  EXPECT_EQ(m->at("m"), MonitorSetting{MonitorIndex{3}});
  // A struct variant cut short names itself, not the record it holds.
  EXPECT_FALSE((toml::from_str<std::map<std::string, MonitorSetting>>("m = [\"index\"]", &e).ok()));
  // The length is 0 and not 1 because the tag has already been taken off before the members are
  // counted.
  EXPECT_EQ(e.message, "invalid length 0, expected struct variant MonitorSetting::Index with 1 element");
}

// The forms TOML 1.1 adds are read; the ones toml++'s unreleased features add beyond it are refused.
TEST(TomlRead, VersionOneOneForms) {
  toml::Node root;
  toml::ReadError e;
  // One text covers four additions: line breaks and a trailing comma in an inline table, the `\e`
  // escape, `\x` escapes, and a time without seconds.
  ASSERT_TRUE(toml::parse("t = {\n  a = 1,\n  b = \"x\",\n}\ns = \"\\e[\\x41\\xe9\"\nwhen = 07:32\n", root, e))
      << e.message;
  const toml::Node* t = root.find("t");
  // Checked with ASSERT because the next line dereferences the pointer, and find() may have found
  // nothing.
  ASSERT_TRUE(t && t->kind == toml::Node::Kind::Table);
  EXPECT_EQ(t->keys, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(root.find("s"));
  // `\xe9` names a code point, not a byte: it becomes U+00E9, which takes two bytes in UTF-8.
  EXPECT_EQ(root.find("s")->text, "\x1B[A\u00e9");
  ASSERT_TRUE(root.find("when"));
  EXPECT_EQ(root.find("when")->kind, toml::Node::Kind::Datetime);

  // The byte pair c3 a9 is the UTF-8 form of U+00E9. As part of a bare key it is refused both
  // before an equals sign and inside a table header.
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"a+b = 1\n", "bare keys may contain only ASCII letters, ASCII digits, underscores and dashes"},
      {"\xc3\xa9t\xc3\xa9 = 1\n", "bare keys may contain only ASCII letters, ASCII digits, underscores and dashes"},
      {"[t.\xc3\xa9]\n", "bare keys may contain only ASCII letters, ASCII digits, underscores and dashes"},
      {"x = 0x1.8p3\n", "hexadecimal floating-point numbers are not TOML"},
  };
  for (const auto& r : refused) {
    toml::Node n;
    EXPECT_FALSE(toml::parse(r.text, n, e)) << r.text;
    EXPECT_EQ(e.message, r.message) << r.text;
  }
}

// Code points outside ASCII where toml++ asks whether a character is whitespace or part of a bare key: a
// clean error or a string, never toml++'s unreachable branch (the test build traps on it).
TEST(TomlRead, NonAsciiOutsideStringsIsACleanError) {
  // Covers two-byte and three-byte sequences only, so the argument must lie between 0x80 and
  // 0xFFFF.
  auto utf8 = [](char32_t cp) {
    std::string out;
    if (cp < 0x800) {
      // Example: 0xA7 gives 0xC0 | 2 = 0xC2 here and 0x80 | 0x27 = 0xA7 at the end, the same two
      // bytes that the last check of this test spells out.
      out += static_cast<char>(0xC0 | (cp >> 6));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (cp & 0x3F));
    return out;
  };
  // Steps by one up to 0x3100, which takes in the Unicode spaces up to U+3000, then samples every
  // 97th code point to keep the run short.
  for (char32_t cp = 0xA0; cp < 0xFFFF; cp += (cp < 0x3100 ? 1 : 97)) {
    // Surrogates have no valid UTF-8 encoding, so they would test the decoder instead of the
    // character classes.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string c = utf8(cp);
    toml::Node n;
    toml::ReadError e;
    // Even a no-break space counts here: TOML accepts just tab and space as whitespace around a
    // value. The cast prints the code point as a number if the check fails.
    EXPECT_FALSE(toml::parse("x = 1 " + c + "\n", n, e)) << static_cast<unsigned>(cp);
    EXPECT_FALSE(toml::parse(c + " = 1\n", n, e)) << static_cast<unsigned>(cp);
    // After a line-ending backslash toml++ asks whether the next character is whitespace.
    toml::parse("s = \"\"\"\\\n" + c + "\"\"\"\n", n, e);
  }
  toml::Node n;
  toml::ReadError e;
  // The backslash removes the line break and any whitespace after it. U+00A7 is not whitespace, so
  // it has to survive as the whole content of the string.
  ASSERT_TRUE(toml::parse("s = \"\"\"\\\n\xc2\xa7\"\"\"\n", n, e)) << e.message;
  EXPECT_EQ(n.find("s")->text, "\xc2\xa7");
}

TEST(TomlRead, KeysAndPositions) {
  toml::ReadError e;
  // The innermost value's span and the keys from the root.
  const std::string text = with(kDefaults, "brightness = 1000.0", "brightness = \"bright\"");
  ASSERT_FALSE(toml::from_str<Settings>(text, &e).ok());
  EXPECT_EQ(e.keys, (std::vector<std::string>{"graphics", "camera", "skybox", "brightness"}));
  ASSERT_TRUE(e.span.has_value());
  // The span is a half-open range of byte offsets into the text and includes the quotes of a
  // string value.
  EXPECT_EQ(text.substr(e.span->begin, e.span->end - e.span->begin), "\"bright\"");

  // A missing key inside a member table points at that table.
  const std::string no_master = with(kDefaults, "master_volume = 1.0\n", "");
  ASSERT_FALSE(toml::from_str<Settings>(no_master, &e).ok());
  EXPECT_EQ(e.keys, std::vector<std::string>{"sound"});
  // There is no value to point at, so the header of the table that lacks the key is marked.
  EXPECT_EQ(no_master.substr(e.span->begin, e.span->end - e.span->begin), "[sound]");

  // An absent top-level member has neither keys nor position: the message alone.
  const std::string no_sound = with(kDefaults, "[sound]\n", "[sounds]\n");
  auto r = toml::from_str<Settings>(no_sound, &e);
  // The same error object still carried the keys and span of the reads above, so these checks also
  // show that a new read clears them.
  EXPECT_TRUE(e.keys.empty());
  EXPECT_FALSE(e.span.has_value());
  // With neither keys nor a position the display form is just the bare message, which is why the
  // full text can be compared here.
  EXPECT_EQ(r.error().message, "missing field `sound`");

  // An error inside a present table comes before an absent required member; of two faulty tables the
  // one whose key sorts first is reported.
  const std::string both =
      with(with(kDefaults, "[sound]\n", "[sounds]\n"), "window_resizable = true", "window_resizable = 1");
  ASSERT_FALSE(toml::from_str<Settings>(both, &e).ok());
  // The text has two faults: `sound` is absent because its header was renamed, and
  // window_resizable holds an integer. The second one wins.
  EXPECT_EQ(e.keys, (std::vector<std::string>{"graphics", "window_resizable"}));
  const std::string two = with(with(kDefaults, "ambient_volume = 0.15", "ambient_volume = false"),
                               "window_resizable = true", "window_resizable = 1");
  ASSERT_FALSE(toml::from_str<Settings>(two, &e).ok());
  EXPECT_EQ(e.keys.front(), "graphics");
}

TEST(TomlRead, CaretDisplay) {
  const std::string text = with(kDefaults, "master_volume = 1.0", "master_volume = \"loud\"");
  auto r = toml::from_str<Settings>(text);
  ASSERT_FALSE(r.ok());
  // `master_volume = ` takes 16 characters, so the value starts at column 17, and the six carets
  // cover `"loud"` with its quotes. The gutter is as wide as the line number, two digits here and
  // one in the syntax case below.
  EXPECT_EQ(r.error().message,
            "TOML parse error at line 22, column 17\n"
            "   |\n"
            "22 | master_volume = \"loud\"\n"
            "   |                 ^^^^^^\n"
            "invalid type: string \"loud\", expected f32");

  const std::string no_master = with(kDefaults, "master_volume = 1.0\n", "");
  EXPECT_EQ(toml::from_str<Settings>(no_master).error().message,
            "TOML parse error at line 21, column 1\n"
            "   |\n"
            "21 | [sound]\n"
            "   | ^^^^^^^\n"
            "missing field `master_volume`");

  // Syntax errors carry the TOML reader's own message and at least one caret.
  auto syntax = toml::from_str<Settings>("a = 1\nb = \"x\" c\n");
  ASSERT_FALSE(syntax.ok());
  // rfind with position 0 tests for a prefix. The text after the first caret isn't pinned, because
  // the wording comes from the TOML reader.
  EXPECT_EQ(
      syntax.error().message.rfind("TOML parse error at line 2, column 9\n  |\n2 | b = \"x\" c\n  |         ^\n", 0),
      0u)
      << syntax.error().message;

  // Overflowing literals are underlined whole.
  auto big = toml::from_str<Settings>("x = 1" + std::string(40, '0') + "\n");
  // A 1 and forty zeros make 41 digits, hence 41 carets starting at column 5, after `x = `.
  EXPECT_EQ(big.error().message, "TOML parse error at line 1, column 5\n  |\n1 | x = 1" + std::string(40, '0') +
                                     "\n  |     " + std::string(41, '^') + "\ninteger number overflowed");

  // Without a position: the message, then the keys.
  toml::ReadError e;
  // Filled in by hand to check display() by itself, without a read. The text handed over goes
  // unused while there is no span.
  e.message = "missing field `fps`";
  e.keys = {"graphics", "frame_limit"};
  EXPECT_EQ(e.display("whatever"), "missing field `fps`\nin `graphics.frame_limit`");
  // Carets never run past the end of the line.
  e.span = toml::Span{4, 40};
  // The first line `k = [1,` has seven characters and the span starts at offset 4, so three carets
  // fit although the span claims to reach 40. The keys are still set, but a display with a
  // position leaves them out.
  EXPECT_EQ(e.display("k = [1,\n 2]"),
            "TOML parse error at line 1, column 5\n  |\n1 | k = [1,\n  |     ^^^\nmissing field `fps`");
}

TEST(TomlRead, CustomValueReaders) {
  auto r = toml::from_str<std::map<std::string, Bindings>>("[key_bindings]\nmove_up = \"W\"\njump = \"Space\"\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Shows the lower-case spelling chosen by tw_toml_read, not the text of the file.
  EXPECT_EQ(r->at("key_bindings"), (Bindings{{"w"}, {"space"}}));
  // Written as the root of a document, the record gets no table header.
  EXPECT_EQ(*toml::to_string(r->at("key_bindings")), "move_up = \"w\"\njump = \"space\"\n");
  toml::ReadError e;
  const std::string text = "[key_bindings]\nmove_up = \"Q\"\n";
  ASSERT_FALSE((toml::from_str<std::map<std::string, Bindings>>(text, &e).ok()));
  EXPECT_EQ(e.message, "Unknown key: Q");
  // The reader for KeyCode knows neither the key nor the place; both are present in the error all
  // the same.
  EXPECT_EQ(e.keys, (std::vector<std::string>{"key_bindings", "move_up"}));
  EXPECT_EQ(text.substr(e.span->begin, e.span->end - e.span->begin), "\"Q\"");
  ASSERT_FALSE((toml::from_str<std::map<std::string, Bindings>>("[key_bindings]\njump = 5\n", &e).ok()));
  EXPECT_EQ(e.message, "invalid type: integer `5`, expected a string");
}

TEST(TomlRead, WideIntegersAmongOtherValues) {
  toml::Node n;
  toml::ReadError e;
  // The wide integers are surrounded by things that could be mistaken for them or shift their
  // place: a date with a space in it, a nested table, a comment, a quoted key and a string made of
  // digits.
  ASSERT_TRUE(
      toml::parse("x = [1979-05-27 07:32:00, 18446744073709551615, { y = -170141183460469231731687303715884105728 }]"
                  " # c\n'q.k' = \"\"\"\n99999999999999999999\"\"\"\nz = 9223372036854775807\n",
                  n, e))
      << e.message;
  const toml::Node& x = *n.find("x");
  EXPECT_EQ(x.items[0].kind, toml::Node::Kind::Datetime);
  EXPECT_EQ(x.items[1].mag, static_cast<unsigned __int128>(UINT64_MAX));
  EXPECT_TRUE(x.items[2].find("y")->negative);
  // Sign and magnitude are stored apart, so -2^127 is the negative flag with 2^127, a value that
  // would not fit a signed 128-bit integer as a positive number.
  EXPECT_EQ(x.items[2].find("y")->mag, static_cast<unsigned __int128>(1) << 127);
  // The quoted key `q.k` is one key, so its dot does not open a nested table. The line break right
  // after the opening quotes is not part of the string.
  EXPECT_EQ(n.find("q.k")->text, "99999999999999999999");  // inside a string: left alone
  EXPECT_EQ(n.find("z")->mag, static_cast<unsigned __int128>(INT64_MAX));
  // One below -2^127. Negative numbers stop at the signed 128-bit limit, while positive ones are
  // accepted up to 2^128 - 1.
  EXPECT_FALSE(toml::parse("x = -170141183460469231731687303715884105729\n", n, e));
  EXPECT_EQ(e.message, "integer number overflowed");
}

TEST(TomlRead, PlainTableComparison) {
  toml::Node a, b, c;
  toml::ReadError e;
  ASSERT_TRUE(toml::parse("x = 1\n[t]\ny = [1.5, \"s\"]\n", a, e));
  ASSERT_TRUE(toml::parse("t = { y = [1.5, 's'] }\nx = 0x1\n", b, e));
  ASSERT_TRUE(toml::parse("t = { y = [1.5, 's'] }\nx = 2\n", c, e));
  // The two texts differ in key order, in table header against inline table, in quote style and in
  // decimal against hexadecimal. None of these may count as a difference.
  EXPECT_TRUE(toml::equal_values(a, b));
  // Only the value of `x` differs, so the comparison can't be passing by looking at keys alone.
  EXPECT_FALSE(toml::equal_values(a, c));
}

TEST(TomlFuzz, RandomMutationsAreTotal) {
  Settings s = sample();
  s.graphics.monitor.value = MonitorIndex{4};
  // The second seed has the tagged record in its index form. The third matches no Settings member
  // but brings in nested inline tables, multi-line strings, an array of tables and a date.
  const std::string seeds[] = {
      kDefaults, *toml::to_string(s),
      "a = { b = [1, 2, { c = '''x''' }], d = \"\"\"m\nl\"\"\" }\n[[arr]]\nx = 1979-05-27 07:32:00\n"};
  // Mostly characters that mean something in TOML, so that edits break the structure more often
  // than they merely alter a name.
  const char alphabet[] = "[]{}=,.\"'#\n 0123456789-+_xobe:kindautoLOWtrue";
  // The fixed seed gives the same sequence of edits in each run; the deadline decides just how far
  // the loop gets.
  std::mt19937 rng(4242);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int runs = 0;
  for (; runs < 20000 && std::chrono::steady_clock::now() < deadline; ++runs) {
    std::string t = seeds[static_cast<std::size_t>(runs) % std::size(seeds)];
    const int edits = 1 + static_cast<int>(rng() % 6);
    // Erasing can empty the text, and the modulo by t.size() would then divide by zero.
    for (int k = 0; k < edits && !t.empty(); ++k) {
      const std::size_t at = rng() % t.size();
      switch (rng() % 5) {
        case 0:
          // One less than sizeof, to leave out the terminating null character.
          t[at] = alphabet[rng() % (sizeof alphabet - 1)];
          break;
        case 1:
          t.erase(at, 1 + rng() % 3);
          break;
        case 2:
          t.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
          break;
        case 3:
          // A run of up to 30 equal digits, long enough to push a number past 64 bits.
          t.insert(at, std::string(1 + rng() % 30, static_cast<char>('0' + rng() % 10)));
          break;
        default:
          // Any byte, including null and ones that break UTF-8.
          t[at] = static_cast<char>(rng() % 256);
          break;
      }
    }
    toml::ReadError e;
    // A mutated text may still be valid, so success is not judged. What counts is that the call
    // returns, and that a failure has a message and a position within the text.
    auto r = toml::from_str<Settings>(t, &e);
    if (!r.ok()) {
      EXPECT_FALSE(r.error().message.empty());
      if (e.span) {
        // Equal to the size is allowed, since an error can lie at the very end of the input.
        EXPECT_LE(e.span->begin, t.size());
      }
    }
  }
  // Deep nesting is refused with an error, not a stack overflow.
  EXPECT_FALSE(toml::from_str<Settings>("x = " + std::string(100000, '[') + std::string(100000, ']')).ok());
  // 50,001 key parts nest as deeply as brackets do, without a single bracket, so the depth limit
  // has to cover dotted keys and table headers as well.
  std::string dotted = "a";
  for (int i = 0; i < 50000; ++i) dotted += ".a";
  EXPECT_FALSE(toml::from_str<Settings>(dotted + " = 1\n").ok());
  EXPECT_FALSE(toml::from_str<Settings>("[" + dotted + "]\n").ok());
  // Guards against the deadline ending the loop so early that hardly anything was tried.
  EXPECT_GT(runs, 100);
}

}  // namespace
