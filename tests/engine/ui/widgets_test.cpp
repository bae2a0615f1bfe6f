/*
 * Checks the value arithmetic behind sliders, the text field and scroll areas by calling it
 * directly, with no window or rendering. The slider and scroll functions take the current state as
 * arguments and return the new one, so their cases do not depend on each other. The text editor
 * keeps its value and cursor between calls, so its key presses form one sequence in which each
 * expectation rests on the keys before it.
 */
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tw::ui {
namespace {

TEST(Slider, ThumbFractionAndEmptyRange) {
  EXPECT_FLOAT_EQ((SliderRange{45, 110}.thumb_fraction(55)), 10.0f / 65.0f);
  EXPECT_FLOAT_EQ((SliderRange{0, 1}.thumb_fraction(2)), 1.0f);
  // A range whose end does not lie above its start has no length to divide by, so the thumb rests
  // in the middle.
  EXPECT_FLOAT_EQ((SliderRange{1, 1}.thumb_fraction(1)), 0.5f);
  EXPECT_FLOAT_EQ((SliderRange{2, 1}.thumb_fraction(1)), 0.5f);
  // NaN compares false with every number, so it needs an answer of its own: the start of the
  // range.
  EXPECT_FLOAT_EQ((SliderRange{0, 1}.clamp(std::nanf(""))), 0.0f);
}

TEST(Slider, PointerPositionDragAndPrecision) {
  const SliderRange volume{0, 1};
  // Track usable from 10 to 290 px (300 wide, 20 px thumb).
  EXPECT_FLOAT_EQ(slider_value_at(150, 10, 290, volume, {2}), 0.5f);
  EXPECT_FLOAT_EQ(slider_value_at(-50, 10, 290, volume, {2}), 0.0f);
  EXPECT_FLOAT_EQ(slider_value_at(400, 10, 290, volume, {2}), 1.0f);
  // A third of the way along gives 0.3333, which two decimals round to 0.33; without a precision
  // the next check keeps the raw value.
  EXPECT_FLOAT_EQ(slider_value_at(10 + 280 * 0.3333f, 10, 290, volume, {2}), 0.33f);
  EXPECT_NEAR(slider_value_at(10 + 280 * 0.3333f, 10, 290, volume, {}), 0.3333f, 1e-4);
  // Dragging 28 px over a 280 px track is a tenth of the range.
  EXPECT_FLOAT_EQ(slider_drag(0.5f, 28, 280, volume, {2}), 0.6f);
  EXPECT_FLOAT_EQ(slider_drag(0.95f, 280, 280, volume, {2}), 1.0f);
  const SliderRange fov{45, 110};
  EXPECT_FLOAT_EQ(slider_drag(55, 100, 280, fov, {0}), 78.0f);  // 55 + 23.21 rounded
}

TEST(Slider, TrackPressModesAndSteps) {
  const SliderRange r{0, 1};
  // The thumb sits at 66 px because 10 + 280 * 0.2 = 66. Drag leaves the value alone on a press,
  // Step moves one step towards the pressed side, and Snap takes the value under the pointer.
  EXPECT_FLOAT_EQ(slider_track_press(TrackClick::Drag, 0.2f, 250, 66, 10, 290, r, {0.01f}, {2}), 0.2f);
  EXPECT_FLOAT_EQ(slider_track_press(TrackClick::Step, 0.2f, 250, 66, 10, 290, r, {0.1f}, {2}), 0.3f);
  EXPECT_FLOAT_EQ(slider_track_press(TrackClick::Step, 0.2f, 20, 66, 10, 290, r, {0.1f}, {2}), 0.1f);
  EXPECT_FLOAT_EQ(slider_track_press(TrackClick::Snap, 0.2f, 290, 66, 10, 290, r, {0.1f}, {2}), 1.0f);
  EXPECT_FLOAT_EQ(slider_step(0.995f, 1, r, {0.01f}), 1.0f);
  EXPECT_FLOAT_EQ(slider_step(0.0f, -1, r, {0.01f}), 0.0f);
  EXPECT_FLOAT_EQ(slider_step(0.5f, 1, r, {-3}), 0.5f);  // a bad step does not move
}

TEST(TextInput, EditingCursorAndSubmit) {
  TextInputEditor e("192.168");
  EXPECT_EQ(e.cursor(), 7u);
  e.apply({TextKey::Character, ".1.5"});
  EXPECT_EQ(e.value(), "192.168.1.5");
  e.apply({TextKey::Home});
  e.apply({TextKey::Delete});
  e.apply({TextKey::Character, "ä"});
  EXPECT_EQ(e.value(), "ä92.168.1.5");
  e.apply({TextKey::Left});
  EXPECT_EQ(e.cursor(), 0u);
  e.apply({TextKey::Right});
  EXPECT_EQ(e.cursor(), 2u);  // over the two bytes of ä
  e.apply({TextKey::Backspace});
  EXPECT_EQ(e.value(), "92.168.1.5");
  e.apply({TextKey::End});
  e.apply({TextKey::Character, "\n:6000\x01"});  // control characters are dropped, no other filter
  EXPECT_EQ(e.value(), "92.168.1.5:6000");
  e.apply({TextKey::Character, "\xC3"});  // a malformed byte does not reach the value
  EXPECT_EQ(e.value(), "92.168.1.5:6000");
  auto submitted = e.apply({TextKey::Enter});
  ASSERT_TRUE(submitted);
  EXPECT_EQ(*submitted, "92.168.1.5:6000");
  EXPECT_FALSE(e.apply({TextKey::Left}));
  TextInputEditor empty;
  empty.apply({TextKey::Backspace});
  empty.apply({TextKey::Delete});
  EXPECT_EQ(empty.value(), "");
  EXPECT_EQ(kTextInputOverflowName, "TextInputOverflowContainer");
}

TEST(Scroll, WheelClampsOnScrollingAxesOnly) {
  const Vec2 max{0, 100};
  auto s = scroll_by_wheel({0, 0}, {0, -1}, WheelUnit::Line, Overflow::scroll_y(), max);
  EXPECT_FLOAT_EQ(s.y, kWheelLinePixels);
  s = scroll_by_wheel({0, 90}, {0, -1}, WheelUnit::Line, Overflow::scroll_y(), max);
  EXPECT_FLOAT_EQ(s.y, 100);
  s = scroll_by_wheel({0, 5}, {0, 10}, WheelUnit::Pixel, Overflow::scroll_y(), max);
  EXPECT_FLOAT_EQ(s.y, 0);
  s = scroll_by_wheel({7, 5}, {-3, 0}, WheelUnit::Pixel, Overflow::scroll_y(), max);
  EXPECT_FLOAT_EQ(s.x, 7);  // the x axis does not scroll
  // The wheel alone would give 5 + 10 = 15, but a negative maximum counts as 0, which pulls the
  // offset back to the start.
  s = scroll_by_wheel({0, 5}, {0, -10}, WheelUnit::Pixel, Overflow::scroll_y(), {0, -20});
  EXPECT_FLOAT_EQ(s.y, 0);  // content shorter than the view
}

}  // namespace
}  // namespace tw::ui
