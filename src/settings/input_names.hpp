#pragma once
// The input codes the binding settings store, and the names by which "config.toml" writes them.
//
// Each code writes itself as its name; reading lower-cases the whole text (full Unicode lower-casing) and
// matches it against the names, aliases included, so "W", "LB" and "Mouse_Left" are accepted and written back
// in their canonical form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "serial/schema.hpp"
#include "serial/toml_value.hpp"

namespace tarn::settings {

// Physical keyboard keys by their W3C UI Events code names. Only the keys of the settings file's key table
// have a file name; every other code is written "unknown" (which does not read back).
enum class KeyCode : std::uint16_t {
  Unidentified,
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Enter, ShiftLeft, ShiftRight, Space, Tab, Escape, F1,
  // Keys the input layer reports that have no name in the file.
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight, ControlLeft, ControlRight, AltLeft, AltRight, Backspace, F2,
};

struct MouseButton {
  enum Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other } kind = Left;
  std::uint16_t n = 0;  // Other only
  static constexpr MouseButton other(std::uint16_t n) { return {Other, n}; }
  friend bool operator==(const MouseButton&, const MouseButton&) = default;
};

struct GamepadButton {
  enum Kind : std::uint8_t {
    South, East, North, West, C, Z, LeftTrigger, LeftTrigger2, RightTrigger, RightTrigger2, Select, Start, Mode,
    LeftThumb, RightThumb, DPadUp, DPadDown, DPadLeft, DPadRight, Other,
  } kind = South;
  std::uint8_t n = 0;  // Other only
  static constexpr GamepadButton other(std::uint8_t n) { return {Other, n}; }
  friend bool operator==(const GamepadButton&, const GamepadButton&) = default;
};

struct GamepadAxis {
  enum Kind : std::uint8_t { LeftStickX, LeftStickY, LeftZ, RightStickX, RightStickY, RightZ, Other } kind = LeftStickX;
  std::uint8_t n = 0;  // Other only
  static constexpr GamepadAxis other(std::uint8_t n) { return {Other, n}; }
  friend bool operator==(const GamepadAxis&, const GamepadAxis&) = default;
};

// Names as written ("w", "mouse_left", "left_bumper", "left_z", "mouse_other_8", "other_3").
std::string key_code_name(KeyCode k);
std::string mouse_button_name(MouseButton b);
std::string gamepad_button_name(GamepadButton b);
std::string gamepad_axis_name(GamepadAxis a);

// Reading a name from a TOML value. On failure `err` holds the message ("Unknown key: Up", ...).
bool parse_key_code_name(const tw::serial::toml::Node& n, KeyCode& out, tw::serial::toml::ReadError& err);
bool parse_mouse_button_name(const tw::serial::toml::Node& n, MouseButton& out, tw::serial::toml::ReadError& err);
bool parse_gamepad_button_name(const tw::serial::toml::Node& n, GamepadButton& out,
                               tw::serial::toml::ReadError& err);
bool parse_gamepad_axis_name(const tw::serial::toml::Node& n, GamepadAxis& out, tw::serial::toml::ReadError& err);

// Full Unicode lower-casing of UTF-8 text (context-free mappings, U+0130 to "i̇", final sigma).
std::string unicode_lower(std::string_view text);

namespace detail {
bool key_to_text(const KeyCode& k, std::string& out);
bool key_from_text(std::string_view s, KeyCode& out);
bool mouse_to_text(const MouseButton& b, std::string& out);
bool mouse_from_text(std::string_view s, MouseButton& out);
bool button_to_text(const GamepadButton& b, std::string& out);
bool button_from_text(std::string_view s, GamepadButton& out);
bool axis_to_text(const GamepadAxis& a, std::string& out);
bool axis_from_text(std::string_view s, GamepadAxis& out);
}  // namespace detail

// Every format writes a code as its name; TOML reads it with the parse rules above.
constexpr auto tw_describe(tw::serial::Tag<KeyCode>) {
  return tw::serial::text_value<KeyCode>("a string", detail::key_to_text, detail::key_from_text);
}
constexpr auto tw_describe(tw::serial::Tag<MouseButton>) {
  return tw::serial::text_value<MouseButton>("a string", detail::mouse_to_text, detail::mouse_from_text);
}
constexpr auto tw_describe(tw::serial::Tag<GamepadButton>) {
  return tw::serial::text_value<GamepadButton>("a string", detail::button_to_text, detail::button_from_text);
}
constexpr auto tw_describe(tw::serial::Tag<GamepadAxis>) {
  return tw::serial::text_value<GamepadAxis>("a string", detail::axis_to_text, detail::axis_from_text);
}

inline bool tw_toml_read(tw::serial::Tag<KeyCode>, const tw::serial::toml::Node& n, KeyCode& out,
                         tw::serial::toml::ReadError& err) {
  return parse_key_code_name(n, out, err);
}
inline bool tw_toml_read(tw::serial::Tag<MouseButton>, const tw::serial::toml::Node& n, MouseButton& out,
                         tw::serial::toml::ReadError& err) {
  return parse_mouse_button_name(n, out, err);
}
inline bool tw_toml_read(tw::serial::Tag<GamepadButton>, const tw::serial::toml::Node& n, GamepadButton& out,
                         tw::serial::toml::ReadError& err) {
  return parse_gamepad_button_name(n, out, err);
}
inline bool tw_toml_read(tw::serial::Tag<GamepadAxis>, const tw::serial::toml::Node& n, GamepadAxis& out,
                         tw::serial::toml::ReadError& err) {
  return parse_gamepad_axis_name(n, out, err);
}

}  // namespace tarn::settings
