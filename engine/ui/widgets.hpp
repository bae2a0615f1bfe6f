#pragma once
// Widget behaviour as plain data and functions: buttons, checkboxes, sliders, single-line text input and
// wheel scrolling. The ECS layer drives them from pointer events and keyboard input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/style.hpp"

namespace tw::ui {

// ---- Button / checkbox ----
struct Button {};
struct Disabled {};  // a disabled widget ignores pointer and keyboard input
struct Checkbox {};
struct Checked {};  // present while a checkbox is ticked

// ---- Slider ----
struct SliderValue {
  float value = 0;
  friend bool operator==(const SliderValue&, const SliderValue&) = default;
};
struct SliderRange {
  float start = 0, end = 1;
  float clamp(float v) const;
  // (v - start) / (end - start) in [0, 1]; 0.5 when the range is empty (end <= start).
  float thumb_fraction(float v) const;
};
struct SliderStep {
  float step = 1;
};
// Decimal places a dragged value is rounded to; nullopt keeps full precision.
struct SliderPrecision {
  std::optional<int> digits;
};
enum class TrackClick : std::uint8_t {
  Drag,  // a press on the track grabs the thumb where it is; dragging moves it
  Step,  // a press on the track moves one step toward the pointer
  Snap,  // a press on the track jumps to the pointer
};
struct Slider {
  TrackClick track_click = TrackClick::Drag;
};
struct SliderThumb {};
struct SliderDragState {
  bool dragging = false;
  float offset = 0;  // value at drag start
  friend bool operator==(const SliderDragState&, const SliderDragState&) = default;
};

float round_to_precision(float v, SliderPrecision p);

// The value for a pointer at `pointer_x` over a track whose usable length runs from track_min to track_max
// (the track's width minus the thumb's, in physical pixels), clamped and rounded.
float slider_value_at(float pointer_x, float track_min, float track_max, const SliderRange& range,
                      SliderPrecision precision);

// Value after a press on the track at `pointer_x` in the given mode (Drag keeps the value).
float slider_track_press(TrackClick mode, float value, float pointer_x, float thumb_center_x, float track_min,
                         float track_max, const SliderRange& range, SliderStep step, SliderPrecision precision);

// Value after a drag of `dx` physical pixels since the drag started at `start_value`.
float slider_drag(float start_value, float dx, float track_length, const SliderRange& range, SliderPrecision precision);

// One step up (+1) or down (-1), clamped; keyboard and gamepad adjustment.
float slider_step(float value, int direction, const SliderRange& range, SliderStep step);

// ---- Single-line text input ----
// The inner node of a text input that scrolls its text horizontally.
inline constexpr std::string_view kTextInputOverflowName = "TextInputOverflowContainer";

enum class TextKey : std::uint8_t { Character, Backspace, Delete, Left, Right, Home, End, Enter };

struct TextKeyInput {
  TextKey key = TextKey::Character;
  std::string text;  // UTF-8 for Character
  TextKeyInput(TextKey k = TextKey::Character, std::string t = {}) : key(k), text(std::move(t)) {}
};

// State of one single-line text input. There is no filter: any text may be typed or set.
struct TextInputValue {
  std::string value;
  friend bool operator==(const TextInputValue&, const TextInputValue&) = default;
};
struct TextInputInactive {
  bool inactive = false;
};

class TextInputEditor {
 public:
  TextInputEditor() = default;
  explicit TextInputEditor(std::string value);
  const std::string& value() const { return value_; }
  std::size_t cursor() const { return cursor_; }  // byte offset, always at a code point boundary
  void set_value(std::string v);

  // Applies one key. Returns the submitted value on Enter. Line breaks in typed text are dropped.
  std::optional<std::string> apply(const TextKeyInput& key);

 private:
  std::size_t prev_boundary(std::size_t i) const;
  std::size_t next_boundary(std::size_t i) const;
  std::string value_;
  std::size_t cursor_ = 0;
};

// ---- Scrolling ----
enum class WheelUnit : std::uint8_t { Line, Pixel };
inline constexpr float kWheelLinePixels = 20.0f;

// Opts a scrolling node into the UI's own wheel rule: the mouse wheel over it scrolls it by line_pixels
// logical pixels a line. Screens with a wheel rule of their own leave it off, so the wheel counts once.
struct WheelScroll {
  float line_pixels = kWheelLinePixels;
};

// New scroll position after a wheel movement (positive y, wheel up, moves toward the start), clamped
// to [0, max_scroll] on axes that scroll; other axes are unchanged.
ScrollPosition scroll_by_wheel(ScrollPosition current, Vec2 wheel, WheelUnit unit, Overflow overflow, Vec2 max_scroll,
                               float line_pixels = kWheelLinePixels);

}  // namespace tw::ui
