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

#include "input/input.hpp"
#include "serial/schema.hpp"
#include "serial/toml_value.hpp"

namespace tarn {

// The binding codes are the input layer's. Only the keys of the settings file's key table have a file name;
// every other code is written "unknown" (which does not read back).
using KeyCode = tw::input::KeyCode;
using MouseButton = tw::input::MouseButton;
using GamepadButton = tw::input::GamepadButton;
using GamepadAxis = tw::input::GamepadAxis;

// Names as written ("w", "mouse_left", "left_bumper", "left_z", "mouse_other_8", "other_3").
std::string key_code_name(KeyCode k);
std::string mouse_button_name(MouseButton b);
std::string gamepad_button_name(GamepadButton b);
std::string gamepad_axis_name(GamepadAxis a);

// Reading a name from a TOML value. On failure `err` holds the message ("Unknown key: Up", ...).
bool parse_key_code_name(const tw::serial::toml::Node& n, KeyCode& out, tw::serial::toml::ReadError& err);
bool parse_mouse_button_name(const tw::serial::toml::Node& n, MouseButton& out, tw::serial::toml::ReadError& err);
bool parse_gamepad_button_name(const tw::serial::toml::Node& n, GamepadButton& out, tw::serial::toml::ReadError& err);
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

}  // namespace tarn

namespace tw::serial {

// Every format writes a code as its name; TOML reads it with the parse rules above.
constexpr auto tw_describe(Tag<tw::input::KeyCode>) {
  return text_value<tw::input::KeyCode>("a string", tarn::detail::key_to_text, tarn::detail::key_from_text);
}
constexpr auto tw_describe(Tag<tw::input::MouseButton>) {
  return text_value<tw::input::MouseButton>("a string", tarn::detail::mouse_to_text, tarn::detail::mouse_from_text);
}
constexpr auto tw_describe(Tag<tw::input::GamepadButton>) {
  return text_value<tw::input::GamepadButton>("a string", tarn::detail::button_to_text, tarn::detail::button_from_text);
}
constexpr auto tw_describe(Tag<tw::input::GamepadAxis>) {
  return text_value<tw::input::GamepadAxis>("a string", tarn::detail::axis_to_text, tarn::detail::axis_from_text);
}

inline bool tw_toml_read(Tag<tw::input::KeyCode>, const toml::Node& n, tw::input::KeyCode& out, toml::ReadError& err) {
  return tarn::parse_key_code_name(n, out, err);
}
inline bool tw_toml_read(Tag<tw::input::MouseButton>, const toml::Node& n, tw::input::MouseButton& out,
                         toml::ReadError& err) {
  return tarn::parse_mouse_button_name(n, out, err);
}
inline bool tw_toml_read(Tag<tw::input::GamepadButton>, const toml::Node& n, tw::input::GamepadButton& out,
                         toml::ReadError& err) {
  return tarn::parse_gamepad_button_name(n, out, err);
}
inline bool tw_toml_read(Tag<tw::input::GamepadAxis>, const toml::Node& n, tw::input::GamepadAxis& out,
                         toml::ReadError& err) {
  return tarn::parse_gamepad_axis_name(n, out, err);
}

}  // namespace tw::serial
