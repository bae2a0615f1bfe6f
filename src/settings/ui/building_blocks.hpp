#pragma once
// Pieces the settings screens build their rows from: the choice button's layout and colours, and the label
// of a monitor entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

struct Color {
  enum class Space : std::uint8_t { Srgb, LinearRgb } space = Space::Srgb;
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
  static constexpr Color srgb(float r, float g, float b, float a = 1) { return {Space::Srgb, r, g, b, a}; }
  static constexpr Color linear(float r, float g, float b, float a = 1) { return {Space::LinearRgb, r, g, b, a}; }
};

// A choice button's node in logical pixels: children centred on both axes; every other layout value is the
// UI layer's default.
struct ChoiceButtonNode {
  float width = 0;
  float height = 30;
  float padding = 5;       // all four sides
  float border_width = 2;  // all four sides
  bool center_children = true;
};

struct ChoiceButtonParts {
  ChoiceButtonNode node;
  Color border;
  Color background;
};

ChoiceButtonParts settings_choice_button_node(bool selected, Color background);       // 180 wide
ChoiceButtonParts settings_wide_choice_button_node(bool selected, Color background);  // 200 wide

struct MonitorEntry {
  std::optional<std::string> name;
  std::optional<std::size_t> number;  // position in the catalog, from 0
  std::uint32_t width = 0;            // physical pixels
  std::uint32_t height = 0;
};

// "Wide Pa (3840 × 2160)": the name (or the unnamed text and the number plus one) cut to fit 21 bytes with
// the size part, then the size part.
std::string format_monitor_label(const MonitorEntry& monitor, std::string_view unnamed_text);

}  // namespace tarn
