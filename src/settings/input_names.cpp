/*
 * Translates key, mouse and gamepad codes to and from their names in the settings file. Reading
 * lower-cases the text, looks it up in a constant table and, for mouse buttons and gamepad codes,
 * then tries a numbered "other" form. Writing searches the same tables by code, where the first
 * entry of a code wins. The parse functions add error messages for TOML, while the detail
 * functions offer the same conversions with a bare true or false.
 */
#include "settings/input_names.hpp"

#include <locale.h>
#include <wctype.h>
#include <array>
#include <charconv>
#include <limits>

namespace tarn {

namespace {

using tw::serial::ErrorKind;
using tw::serial::toml::Node;
using tw::serial::toml::ReadError;

// ---------------------------------------------------------------------------------------------------------
// Lower-casing

std::u32string decode(std::string_view s) {
  std::u32string out;
  // Enough for any input, since a code point takes at least one byte.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The leading byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte such as
    // 0x80 matches no pattern and gives 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // The length test also stops a sequence cut off at the end of the text from being read past
    // it.
    if (len == 0 || i + len > s.size()) {  // not UTF-8: kept as U+FFFD (TOML text never has it)
      out.push_back(0xFFFD);
      // Only one byte is skipped, so the next one gets its own chance to start a character.
      ++i;
      continue;
    }
    // The mask removes the length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. "É" is
    // C3 89: 0xC3 & 0x1F is 3, and 3 << 6 with 0x09 added gives 0xC9.
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

// Appends one code point in the shortest form that holds it. U+0307 falls in the two-byte range:
// 0xC0 | 0x0C and 0x80 | 0x07 give CC 87.
void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Created on first use and kept for the life of the process, so callers must not free it. The
// character functions get it explicitly, which keeps the results independent of the process
// locale.
locale_t utf8_ctype() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // Where "C.UTF-8" is not installed, the plain "C" locale is used; then only ASCII letters are
    // sure to be classified and mapped.
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

// True for letters that are upper or lower case. Digits, spaces and punctuation are neither, so
// they count as a word boundary for the sigma rule.
bool cased(char32_t c) {
  const locale_t l = utf8_ctype();
  const auto w = static_cast<wint_t>(c);
  return iswupper_l(w, l) || iswlower_l(w, l);
}

}  // namespace

// Works on code points, not bytes, because the sigma rule needs the neighbouring characters. The
// result can be longer than the input: U+0130 takes two bytes and becomes three.
std::string unicode_lower(std::string_view text) {
  const std::u32string cps = decode(text);
  const locale_t l = utf8_ctype();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c < 0x80) {
      // Plain arithmetic, so 'A' (65) becomes 'a' (97) whatever locale was obtained.
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == 0x130) {  // capital I with dot: "i" and a combining dot above
      encode(U'i', out);
      encode(0x307, out);
    } else if (c == 0x3A3) {  // capital sigma: final form at the end of a word
      // Only the direct neighbours count, taken from the original text. The sigma in "ΟΣ" gets the
      // final form, the one in "ΣΟ" the normal form, and a sigma on its own also the normal form
      // because no letter precedes it.
      const bool after_letter = i > 0 && cased(cps[i - 1]);
      const bool before_letter = i + 1 < cps.size() && cased(cps[i + 1]);
      encode(after_letter && !before_letter ? 0x3C2 : 0x3C3, out);
    } else {
      encode(static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l)), out);
    }
  }
  return out;
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// Name tables

struct KeyName {
  std::string_view name;
  KeyCode key;
};
// Names must be lower case, since they are compared with lower-cased text. The size is 26 letters
// plus 7 other keys and must match the entries: a larger number would leave a blank entry whose
// empty name matches empty text.
constexpr std::array<KeyName, 33> kKeyNames{{
    {"a", KeyCode::KeyA},
    {"b", KeyCode::KeyB},
    {"c", KeyCode::KeyC},
    {"d", KeyCode::KeyD},
    {"e", KeyCode::KeyE},
    {"f", KeyCode::KeyF},
    {"g", KeyCode::KeyG},
    {"h", KeyCode::KeyH},
    {"i", KeyCode::KeyI},
    {"j", KeyCode::KeyJ},
    {"k", KeyCode::KeyK},
    {"l", KeyCode::KeyL},
    {"m", KeyCode::KeyM},
    {"n", KeyCode::KeyN},
    {"o", KeyCode::KeyO},
    {"p", KeyCode::KeyP},
    {"q", KeyCode::KeyQ},
    {"r", KeyCode::KeyR},
    {"s", KeyCode::KeyS},
    {"t", KeyCode::KeyT},
    {"u", KeyCode::KeyU},
    {"v", KeyCode::KeyV},
    {"w", KeyCode::KeyW},
    {"x", KeyCode::KeyX},
    {"y", KeyCode::KeyY},
    {"z", KeyCode::KeyZ},
    {"enter", KeyCode::Enter},
    {"shift_left", KeyCode::ShiftLeft},
    {"shift_right", KeyCode::ShiftRight},
    {"space", KeyCode::Space},
    {"tab", KeyCode::Tab},
    {"escape", KeyCode::Escape},
    {"f1", KeyCode::F1},
}};

template <class K>
struct CodeName {
  // A kind may appear under several names, but a name should appear once per table, because the
  // lookup stops at the first match.
  std::string_view name;
  K kind;
};

// Written names first; aliases after them.
constexpr std::array<CodeName<MouseButton::Kind>, 10> kMouseNames{{
    {"mouse_left", MouseButton::Left},
    {"mouse_right", MouseButton::Right},
    {"mouse_middle", MouseButton::Middle},
    {"mouse_back", MouseButton::Back},
    {"mouse_forward", MouseButton::Forward},
    {"left", MouseButton::Left},
    {"right", MouseButton::Right},
    {"middle", MouseButton::Middle},
    {"back", MouseButton::Back},
    {"forward", MouseButton::Forward},
}};

// The first nineteen entries are the written names and the last six are aliases. "l3" therefore
// reads as LeftThumb and is written back as "left_thumb". Moving an alias ahead of its written
// name would change what is saved.
constexpr std::array<CodeName<GamepadButton::Kind>, 25> kButtonNames{{
    {"south", GamepadButton::South},
    {"east", GamepadButton::East},
    {"north", GamepadButton::North},
    {"west", GamepadButton::West},
    {"c", GamepadButton::C},
    {"z", GamepadButton::Z},
    {"left_trigger", GamepadButton::LeftTrigger},
    {"left_bumper", GamepadButton::LeftTrigger2},
    {"right_trigger", GamepadButton::RightTrigger},
    {"right_bumper", GamepadButton::RightTrigger2},
    {"select", GamepadButton::Select},
    {"start", GamepadButton::Start},
    {"mode", GamepadButton::Mode},
    {"left_thumb", GamepadButton::LeftThumb},
    {"right_thumb", GamepadButton::RightThumb},
    {"dpad_up", GamepadButton::DPadUp},
    {"dpad_down", GamepadButton::DPadDown},
    {"dpad_left", GamepadButton::DPadLeft},
    {"dpad_right", GamepadButton::DPadRight},
    {"lb", GamepadButton::LeftTrigger2},
    {"left_trigger2", GamepadButton::LeftTrigger2},
    {"rb", GamepadButton::RightTrigger2},
    {"right_trigger2", GamepadButton::RightTrigger2},
    {"l3", GamepadButton::LeftThumb},
    {"r3", GamepadButton::RightThumb},
}};

// "left_trigger" is also a button name, which causes no clash because each reader searches its own
// table. As an axis it gives LeftZ and is written back as "left_z".
constexpr std::array<CodeName<GamepadAxis::Kind>, 8> kAxisNames{{
    {"left_stick_x", GamepadAxis::LeftStickX},
    {"left_stick_y", GamepadAxis::LeftStickY},
    {"left_z", GamepadAxis::LeftZ},
    {"right_stick_x", GamepadAxis::RightStickX},
    {"right_stick_y", GamepadAxis::RightStickY},
    {"right_z", GamepadAxis::RightZ},
    {"left_trigger", GamepadAxis::LeftZ},
    {"right_trigger", GamepadAxis::RightZ},
}};

template <class K, std::size_t N>
std::string_view written_name(const std::array<CodeName<K>, N>& table, K kind) {
  for (const auto& e : table)
    if (e.kind == kind) return e.name;  // the first entry of a kind is its written name
  // Reached for a kind with no entry, such as Other. The to_text functions below report an empty
  // name as a failure.
  return {};
}

// Exact comparison, so the caller has to lower-case the text first.
template <class K, std::size_t N>
std::optional<K> find_name(const std::array<CodeName<K>, N>& table, std::string_view s) {
  for (const auto& e : table)
    if (e.name == s) return e.kind;
  return std::nullopt;
}

// Decimal digits with an optional leading "+", nothing else, within [0, max].
template <class U>
std::optional<U> parse_number(std::string_view s) {
  // Only one sign is removed: "+8" gives 8, while "+" and "++8" fail.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char ch : s)
    if (ch < '0' || ch > '9') return std::nullopt;
  unsigned long long v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Two limits apply: from_chars reports a number too large for `v`, and the last test compares
  // with the target type. "255" fits std::uint8_t, "256" does not.
  if (ec != std::errc{} || p != s.data() + s.size() || v > std::numeric_limits<U>::max()) return std::nullopt;
  return static_cast<U>(v);
}

// The prefixes serve both reading and writing, so the two directions cannot drift apart.
constexpr std::string_view kMouseOther = "mouse_other_";
constexpr std::string_view kOther = "other_";

// BadSuffix is kept apart from Unknown so that parse_mouse_button_name can say that a number was
// expected.
enum class MouseParse { Ok, BadSuffix, Unknown };

// Expects lower-cased text. `out` changes only with Ok.
MouseParse mouse_from_lower(std::string_view lower, MouseButton& out) {
  if (auto k = find_name(kMouseNames, lower)) {
    out = MouseButton{*k, 0};
    return MouseParse::Ok;
  }
  if (lower.starts_with(kMouseOther)) {
    // "mouse_other_8" gives the number 8, and 65535 is the highest accepted. With nothing after
    // the prefix the suffix is empty, which counts as BadSuffix.
    auto n = parse_number<std::uint16_t>(lower.substr(kMouseOther.size()));
    if (!n) return MouseParse::BadSuffix;
    out = MouseButton::other(*n);
    return MouseParse::Ok;
  }
  return MouseParse::Unknown;
}

// Shared by buttons and axes; the table decides which names apply. Unlike the mouse version it
// does not tell a bad number from an unknown name: "other_" and "other_300" both give false and
// leave `out` alone.
template <class Code, class K, std::size_t N>
bool pad_from_lower(std::string_view lower, const std::array<CodeName<K>, N>& table, Code& out) {
  if (auto k = find_name(table, lower)) {
    out = Code{*k, 0};
    return true;
  }
  if (lower.starts_with(kOther) && lower.size() > kOther.size()) {
    auto n = parse_number<std::uint8_t>(lower.substr(kOther.size()));
    if (!n) return false;
    out = Code{Code::Other, *n};
    return true;
  }
  return false;
}

// Starts from an empty error so no earlier details remain, and returns false for use in a return
// statement.
bool fail(ReadError& err, ErrorKind kind, std::string message) {
  err = ReadError{};
  err.kind = kind;
  err.message = std::move(message);
  return false;
}

// Must come before any use of n.text, which the parsers treat as the name.
bool need_string(const Node& n, ReadError& err) {
  if (n.kind == Node::Kind::String) return true;
  return fail(err, ErrorKind::InvalidType, "invalid type: " + tw::serial::toml::describe(n) + ", expected a string");
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

std::string key_code_name(KeyCode k) {
  // Searches by code in the table used for reading, so a key added there works in both directions.
  for (const auto& e : kKeyNames)
    if (e.key == k) return std::string(e.name);
  return "unknown";
}

std::string mouse_button_name(MouseButton b) {
  // Other is handled before the table because its name is built from the stored number; 8 gives
  // "mouse_other_8".
  if (b.kind == MouseButton::Other) return std::string(kMouseOther) + std::to_string(b.n);
  return std::string(written_name(kMouseNames, b.kind));
}

std::string gamepad_button_name(GamepadButton b) {
  if (b.kind == GamepadButton::Other) return std::string(kOther) + std::to_string(b.n);
  return std::string(written_name(kButtonNames, b.kind));
}

std::string gamepad_axis_name(GamepadAxis a) {
  if (a.kind == GamepadAxis::Other) return std::string(kOther) + std::to_string(a.n);
  return std::string(written_name(kAxisNames, a.kind));
}

// Lower-casing happens inside key_from_text, so the message still shows the text as the user typed
// it.
bool parse_key_code_name(const Node& n, KeyCode& out, ReadError& err) {
  if (!need_string(n, err)) return false;
  if (detail::key_from_text(n.text, out)) return true;
  return fail(err, ErrorKind::Custom, "Unknown key: " + n.text);
}

bool parse_mouse_button_name(const Node& n, MouseButton& out, ReadError& err) {
  if (!need_string(n, err)) return false;
  const std::string lower = unicode_lower(n.text);
  switch (mouse_from_lower(lower, out)) {
    case MouseParse::Ok:
      return true;
    case MouseParse::BadSuffix:
      // This message quotes the original spelling, whereas the one for an unknown name below shows
      // the lower-cased text: "Mouse_9" is reported as "mouse_9".
      return fail(err, ErrorKind::Custom, "Unknown mouse button '" + n.text + "': expected integer suffix");
    case MouseParse::Unknown:
      break;
  }
  return fail(err, ErrorKind::Custom, "Unknown mouse button: " + lower);
}

bool parse_gamepad_button_name(const Node& n, GamepadButton& out, ReadError& err) {
  if (!need_string(n, err)) return false;
  const std::string lower = unicode_lower(n.text);
  // Both an unknown name and a bad "other_" number end in the message below.
  if (pad_from_lower(lower, kButtonNames, out)) return true;
  return fail(err, ErrorKind::Custom, "Unknown gamepad button: " + lower);
}

bool parse_gamepad_axis_name(const Node& n, GamepadAxis& out, ReadError& err) {
  if (!need_string(n, err)) return false;
  const std::string lower = unicode_lower(n.text);
  if (pad_from_lower(lower, kAxisNames, out)) return true;
  return fail(err, ErrorKind::Custom, "Unknown gamepad axis: " + lower);
}

namespace detail {

// Always succeeds: a key without a table entry becomes "unknown" rather than an error, unlike the
// mouse and gamepad versions.
bool key_to_text(const KeyCode& k, std::string& out) {
  out = tarn::key_code_name(k);  // qualified: the engine's key_code_name is found by ADL too
  return true;
}
bool key_from_text(std::string_view s, KeyCode& out) {
  const std::string lower = unicode_lower(s);
  for (const auto& e : kKeyNames) {
    if (e.name == lower) {
      out = e.key;
      return true;
    }
  }
  return false;
}
bool mouse_to_text(const MouseButton& b, std::string& out) {
  out = mouse_button_name(b);
  // An empty name means the kind is in no table, so writing fails instead of storing an empty
  // string.
  return !out.empty();
}
bool mouse_from_text(std::string_view s, MouseButton& out) {
  // Without an error to fill, both kinds of failure become false.
  return mouse_from_lower(unicode_lower(s), out) == MouseParse::Ok;
}
bool button_to_text(const GamepadButton& b, std::string& out) {
  out = gamepad_button_name(b);
  return !out.empty();
}
bool button_from_text(std::string_view s, GamepadButton& out) {
  // The lower-cased temporary lives until the call returns, and `out` receives a kind and a
  // number, not a view into it.
  return pad_from_lower(unicode_lower(s), kButtonNames, out);
}
bool axis_to_text(const GamepadAxis& a, std::string& out) {
  out = gamepad_axis_name(a);
  return !out.empty();
}
// Same lookup as for buttons but with the axis table, so "left_trigger" gives the LeftZ axis here.
bool axis_from_text(std::string_view s, GamepadAxis& out) { return pad_from_lower(unicode_lower(s), kAxisNames, out); }

}  // namespace detail

}  // namespace tarn
