/*
 * Checks the names that key, mouse and gamepad bindings have in the settings file, in both
 * directions. Each parser takes a TOML node and fills either a value or an error, and a matching
 * function turns the value back into its one written name. Several spellings may read as the same
 * value, so the tables list the text read and the text written separately.
 */
#include "settings/input_names.hpp"

#include <gtest/gtest.h>

#include "serial/toml.hpp"

using namespace tarn;
namespace toml = tw::serial::toml;

namespace {

// Builds the node by hand, so the name parsers are tested without the TOML reader and get the text
// exactly as given, spaces included.
toml::Node str(const std::string& s) {
  toml::Node n;
  n.kind = toml::Node::Kind::String;
  n.text = s;
  return n;
}

toml::Node integer(std::uint64_t v) {
  toml::Node n;
  n.kind = toml::Node::Kind::Integer;
  n.mag = v;
  return n;
}

// Returns the error message of a parse that should fail. A parse that succeeds gives "(read)", so
// a name accepted by mistake shows up as a plain text mismatch. T has to be named by the caller
// because it cannot be deduced from the arguments.
template <class T, class F>
std::string error_of(F parse, const toml::Node& n) {
  T out{};
  toml::ReadError e;
  if (parse(n, out, e)) return "(read)";
  return e.message;
}

}  // namespace

TEST(KeyNames, EveryNamedKeyRoundTripsInAnyCase) {
  const std::vector<std::pair<std::string, KeyCode>> table = {
      {"a", KeyCode::KeyA},
      {"m", KeyCode::KeyM},
      {"z", KeyCode::KeyZ},
      {"enter", KeyCode::Enter},
      {"shift_left", KeyCode::ShiftLeft},
      {"shift_right", KeyCode::ShiftRight},
      {"space", KeyCode::Space},
      {"tab", KeyCode::Tab},
      {"escape", KeyCode::Escape},
      {"f1", KeyCode::F1},
  };
  for (const auto& [name, key] : table) {
    EXPECT_EQ(tarn::key_code_name(key), name);
    for (const std::string& form : {name, unicode_lower(name) == name ? std::string() : name}) {
      if (form.empty()) continue;
      KeyCode out{};
      toml::ReadError e;
      ASSERT_TRUE(parse_key_code_name(str(form), out, e)) << form;
      EXPECT_EQ(out, key);
    }
  }
  KeyCode out{};
  toml::ReadError e;
  // Case is ignored when reading, while the written form stays lower case.
  ASSERT_TRUE(parse_key_code_name(str("SHIFT_Left"), out, e));
  EXPECT_EQ(out, KeyCode::ShiftLeft);
  // U+212A KELVIN SIGN lower-cases to "k".
  ASSERT_TRUE(parse_key_code_name(str("\u212A"), out, e));
  EXPECT_EQ(out, KeyCode::KeyK);
}

// Writing such a key loses it: it becomes "unknown", and that word is refused on reading instead
// of giving some placeholder key.
TEST(KeyNames, KeysWithoutANameAreWrittenUnknownAndRefused) {
  EXPECT_EQ(tarn::key_code_name(KeyCode::Digit1), "unknown");
  EXPECT_EQ(tarn::key_code_name(KeyCode::F2), "unknown");
  EXPECT_EQ(tarn::key_code_name(KeyCode::Unidentified), "unknown");
  auto parse = [](const toml::Node& n, KeyCode& o, toml::ReadError& e) { return parse_key_code_name(n, o, e); };
  EXPECT_EQ(error_of<KeyCode>(parse, str("unknown")), "Unknown key: unknown");
  EXPECT_EQ(error_of<KeyCode>(parse, str("left")), "Unknown key: left");
  EXPECT_EQ(error_of<KeyCode>(parse, str("Up")), "Unknown key: Up");  // as written
  EXPECT_EQ(error_of<KeyCode>(parse, str(" w")), "Unknown key:  w");  // no trimming
  EXPECT_EQ(error_of<KeyCode>(parse, integer(5)), "invalid type: integer `5`, expected a string");
}

TEST(MouseButtonNames, NamesAliasesAndNumberedButtons) {
  struct Case {
    std::string text;
    MouseButton expect;
    std::string written;
  };
  // Short aliases read the same as the full names, but the full name is what gets written.
  // Numbered buttons are written from the number, so "+8" comes back as 8 and "007" as 7. 65535 is
  // the highest accepted number.
  const std::vector<Case> cases = {
      {"mouse_left", {MouseButton::Left}, "mouse_left"},
      {"left", {MouseButton::Left}, "mouse_left"},
      {"Mouse_Left", {MouseButton::Left}, "mouse_left"},
      {"RIGHT", {MouseButton::Right}, "mouse_right"},
      {"middle", {MouseButton::Middle}, "mouse_middle"},
      {"back", {MouseButton::Back}, "mouse_back"},
      {"mouse_forward", {MouseButton::Forward}, "mouse_forward"},
      {"mouse_other_8", MouseButton::other(8), "mouse_other_8"},
      {"mouse_other_+8", MouseButton::other(8), "mouse_other_8"},
      {"mouse_other_007", MouseButton::other(7), "mouse_other_7"},
      {"mouse_other_65535", MouseButton::other(65535), "mouse_other_65535"},
  };
  for (const Case& c : cases) {
    MouseButton out{};
    toml::ReadError e;
    ASSERT_TRUE(parse_mouse_button_name(str(c.text), out, e)) << c.text << ": " << e.message;
    EXPECT_EQ(out, c.expect) << c.text;
    EXPECT_EQ(mouse_button_name(out), c.written);
  }
  auto parse = [](const toml::Node& n, MouseButton& o, toml::ReadError& e) { return parse_mouse_button_name(n, o, e); };
  // The prefix matches here but the rest is no number in range: empty, a letter, negative, one
  // past 65535, or with a space in front. These get their own message, unlike a wholly unknown
  // name.
  for (const char* bad : {"mouse_other_", "mouse_other_x", "mouse_other_-1", "mouse_other_65536", "mouse_other_ 1"})
    EXPECT_EQ(error_of<MouseButton>(parse, str(bad)),
              std::string("Unknown mouse button '") + bad + "': expected integer suffix");
  EXPECT_EQ(error_of<MouseButton>(parse, str("MOUSE_OTHER_Q")),
            "Unknown mouse button 'MOUSE_OTHER_Q': expected integer suffix");            // as written
  EXPECT_EQ(error_of<MouseButton>(parse, str("Wheel")), "Unknown mouse button: wheel");  // lower-cased
}

TEST(GamepadNames, ButtonsAndAxesWithAliases) {
  // "left_trigger" and "left_trigger2" are different buttons: the one with the 2 is written back
  // as "left_bumper", and so is "LB". The right side follows the same pattern. Mixing them up
  // would swap bumpers and triggers in saved bindings.
  const std::vector<std::tuple<std::string, GamepadButton, std::string>> buttons = {
      {"south", {GamepadButton::South}, "south"},
      {"LB", {GamepadButton::LeftTrigger2}, "left_bumper"},
      {"left_trigger2", {GamepadButton::LeftTrigger2}, "left_bumper"},
      {"left_trigger", {GamepadButton::LeftTrigger}, "left_trigger"},
      {"rb", {GamepadButton::RightTrigger2}, "right_bumper"},
      {"right_trigger", {GamepadButton::RightTrigger}, "right_trigger"},
      {"L3", {GamepadButton::LeftThumb}, "left_thumb"},
      {"r3", {GamepadButton::RightThumb}, "right_thumb"},
      {"Start", {GamepadButton::Start}, "start"},
      {"DPAD_UP", {GamepadButton::DPadUp}, "dpad_up"},
      {"c", {GamepadButton::C}, "c"},
      {"other_255", GamepadButton::other(255), "other_255"},
      {"other_+3", GamepadButton::other(3), "other_3"},
  };
  for (const auto& [text, expect, written] : buttons) {
    GamepadButton out{};
    toml::ReadError e;
    ASSERT_TRUE(parse_gamepad_button_name(str(text), out, e)) << text << ": " << e.message;
    EXPECT_EQ(out, expect) << text;
    EXPECT_EQ(gamepad_button_name(out), written);
  }
  auto pb = [](const toml::Node& n, GamepadButton& o, toml::ReadError& e) {
    return parse_gamepad_button_name(n, o, e);
  };
  // "LB" is an alias but "LT" is not. Numbered buttons end at 255, and a bad number gets the
  // ordinary unknown-button message with the name in lower case, not a separate one as for the
  // mouse.
  EXPECT_EQ(error_of<GamepadButton>(pb, str("LT")), "Unknown gamepad button: lt");
  EXPECT_EQ(error_of<GamepadButton>(pb, str("other_256")), "Unknown gamepad button: other_256");
  EXPECT_EQ(error_of<GamepadButton>(pb, str("Other_")), "Unknown gamepad button: other_");

  // "left_trigger" is also an axis name; here it gives LeftZ and is written "left_z", while the
  // button parser reads the same word as a button.
  const std::vector<std::tuple<std::string, GamepadAxis, std::string>> axes = {
      {"left_stick_x", {GamepadAxis::LeftStickX}, "left_stick_x"}, {"Left_Trigger", {GamepadAxis::LeftZ}, "left_z"},
      {"right_trigger", {GamepadAxis::RightZ}, "right_z"},         {"RIGHT_Z", {GamepadAxis::RightZ}, "right_z"},
      {"other_6", GamepadAxis{GamepadAxis::Other, 6}, "other_6"},
  };
  for (const auto& [text, expect, written] : axes) {
    GamepadAxis out{};
    toml::ReadError e;
    ASSERT_TRUE(parse_gamepad_axis_name(str(text), out, e)) << text << ": " << e.message;
    EXPECT_EQ(out, expect) << text;
    EXPECT_EQ(gamepad_axis_name(out), written);
  }
  auto pa = [](const toml::Node& n, GamepadAxis& o, toml::ReadError& e) { return parse_gamepad_axis_name(n, o, e); };
  // A stick name without its x or y is no axis.
  EXPECT_EQ(error_of<GamepadAxis>(pa, str("Left_Stick")), "Unknown gamepad axis: left_stick");
  EXPECT_EQ(error_of<GamepadAxis>(pa, str("other_-1")), "Unknown gamepad axis: other_-1");
}

// Lower-casing follows the full Unicode rules, so the result can be longer than the input: U+0130
// becomes "i" plus a combining dot. Sigma depends on its place, with the final form at the end of
// a word and the ordinary one when it stands alone. A character-by-character table could do
// neither.
TEST(UnicodeLower, FullMappings) {
  EXPECT_EQ(unicode_lower("ÄÖÜ Straße"), "äöü straße");
  EXPECT_EQ(unicode_lower("\u0130"), "i\u0307");
  EXPECT_EQ(unicode_lower("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(unicode_lower("Σ"), "σ");
}
