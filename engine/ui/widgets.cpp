/*
 * Computes the values behind sliders, text inputs and scroll areas, apart from any drawing or
 * event handling. The slider functions keep no state: they turn pointer positions, drags or steps
 * into a value and pass it through SliderRange::clamp. TextInputEditor holds the text and a byte
 * cursor, which its key handling moves by whole code points.
 */
#include "ui/widgets.hpp"

#include <algorithm>
#include <cmath>

#include "ui/text.hpp"

namespace tw::ui {

float SliderRange::clamp(float v) const {
  // Written as a negation so that a NaN bound also counts as an empty range.
  if (!(end > start)) return start;
  if (std::isnan(v)) return start;
  return std::clamp(v, start, end);
}

float SliderRange::thumb_fraction(float v) const {
  if (!(end > start)) return 0.5f;
  return std::clamp((v - start) / (end - start), 0.0f, 1.0f);
}

float round_to_precision(float v, SliderPrecision p) {
  if (!p.digits) return v;
  // With 2 digits, 0.126 becomes 12.6, rounds to 13 and gives 0.13. The work is done in double
  // because float cannot hold the larger scaled values exactly.
  const double scale = std::pow(10.0, std::clamp(*p.digits, 0, 9));
  return float(std::round(double(v) * scale) / scale);
}

float slider_value_at(float pointer_x, float track_min, float track_max, const SliderRange& range,
                      SliderPrecision precision) {
  if (!(track_max > track_min)) return range.clamp(range.start);
  const float t = std::clamp((pointer_x - track_min) / (track_max - track_min), 0.0f, 1.0f);
  // Clamping comes after rounding, which can leave the range: with an end of 0.95 and 0 digits,
  // 0.95 rounds to 1 and is brought back.
  return range.clamp(round_to_precision(range.start + t * (range.end - range.start), precision));
}

float slider_track_press(TrackClick mode, float value, float pointer_x, float thumb_center_x, float track_min,
                         float track_max, const SliderRange& range, SliderStep step, SliderPrecision precision) {
  switch (mode) {
    case TrackClick::Drag:
      return range.clamp(value);
    case TrackClick::Step:
      if (pointer_x == thumb_center_x) return range.clamp(value);
      return slider_step(value, pointer_x > thumb_center_x ? 1 : -1, range, step);
    case TrackClick::Snap:
      return slider_value_at(pointer_x, track_min, track_max, range, precision);
  }
  return value;
}

// dx is the whole distance since the drag began, applied to the value at that moment, so rounding
// does not build up. From 20 on a 0 to 100 range, 50 px along a 200 px track gives 45.
float slider_drag(float start_value, float dx, float track_length, const SliderRange& range,
                  SliderPrecision precision) {
  if (!(track_length > 0) || !(range.end > range.start)) return range.clamp(start_value);
  const float v = start_value + dx / track_length * (range.end - range.start);
  return range.clamp(round_to_precision(v, precision));
}

float slider_step(float value, int direction, const SliderRange& range, SliderStep step) {
  // A step that is negative, zero or not finite counts as no movement.
  const float s = std::isfinite(step.step) && step.step > 0 ? step.step : 0.0f;
  return range.clamp(value + float(direction) * s);
}

TextInputEditor::TextInputEditor(std::string value) { set_value(std::move(value)); }

void TextInputEditor::set_value(std::string v) {
  value_ = std::move(v);
  cursor_ = value_.size();
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte, so an edit never splits a
// character.
std::size_t TextInputEditor::prev_boundary(std::size_t i) const {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(value_[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::size_t TextInputEditor::next_boundary(std::size_t i) const {
  if (i >= value_.size()) return value_.size();
  ++i;
  while (i < value_.size() && (static_cast<unsigned char>(value_[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::optional<std::string> TextInputEditor::apply(const TextKeyInput& key) {
  switch (key.key) {
    case TextKey::Character: {
      // Re-encode through the decoder so the value stays valid UTF-8; drop control characters.
      std::string clean;
      for (const CodePoint& cp : decode_utf8(key.text)) {
        if (cp.cp < 0x20 || cp.cp == 0x7F) continue;
        // U+FFFD from the decoder marks a bad byte and is dropped, unless the text really contains
        // that character's three bytes.
        if (cp.cp == 0xFFFD && key.text.compare(cp.byte, cp.len, "\xEF\xBF\xBD") != 0) continue;
        clean.append(key.text, cp.byte, cp.len);
      }
      value_.insert(cursor_, clean);
      cursor_ += clean.size();
      break;
    }
    case TextKey::Backspace:
      if (cursor_ > 0) {
        const std::size_t p = prev_boundary(cursor_);
        value_.erase(p, cursor_ - p);
        cursor_ = p;
      }
      break;
    case TextKey::Delete:
      if (cursor_ < value_.size()) value_.erase(cursor_, next_boundary(cursor_) - cursor_);
      break;
    case TextKey::Left:
      cursor_ = prev_boundary(cursor_);
      break;
    case TextKey::Right:
      cursor_ = next_boundary(cursor_);
      break;
    case TextKey::Home:
      cursor_ = 0;
      break;
    case TextKey::End:
      cursor_ = value_.size();
      break;
    case TextKey::Enter:
      // Enter is the one key that returns the text; the value and cursor stay as they are.
      return value_;
  }
  return std::nullopt;
}

ScrollPosition scroll_by_wheel(ScrollPosition current, Vec2 wheel, WheelUnit unit, Overflow overflow, Vec2 max_scroll,
                               float line_pixels) {
  const float k = unit == WheelUnit::Line ? line_pixels : 1.0f;
  ScrollPosition s = current;
  // An axis that does not scroll, or a wheel delta that is not finite, keeps its position. A
  // negative max_scroll is treated as 0, which keeps the clamp bounds in order.
  if (overflow.x == OverflowAxis::Scroll && std::isfinite(wheel.x))
    s.x = std::clamp(current.x - wheel.x * k, 0.0f, std::max(0.0f, max_scroll.x));
  if (overflow.y == OverflowAxis::Scroll && std::isfinite(wheel.y))
    s.y = std::clamp(current.y - wheel.y * k, 0.0f, std::max(0.0f, max_scroll.y));
  return s;
}

}  // namespace tw::ui
