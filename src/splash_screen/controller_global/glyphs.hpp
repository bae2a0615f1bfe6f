#pragma once
// Control glyphs: the picture of a key, mouse button or gamepad button that stands for a binding.
//
//   keyboard_glyph(kbm, KeyCode::KeyE)           -> the E key cap of KeyboardMouseAssets
//   mouse_glyph(kbm, {MouseButton::Left})         -> the left mouse button
//   gamepad_glyph_id({GamepadButton::Select})     -> kGlyphView (18); c, z and numbered buttons have none
//   icons.image(kGlyphView)                       -> the View image of the family in use
//
// The action map stores glyph ids, never gamepad images, so switching between the Xbox and the Steam Deck set
// replaces only `GamepadIcons`. Every handle returned here shares the image the fast asset set holds; nothing
// is loaded.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "asset/image.hpp"
#include "input/input.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn {

using GlyphId = std::uint8_t;

// Positions in `GamepadIcons`.
inline constexpr GlyphId kGlyphSouth = 0, kGlyphEast = 1, kGlyphWest = 2, kGlyphNorth = 3, kGlyphDpad = 4,
                         kGlyphDpadUp = 5, kGlyphDpadDown = 6, kGlyphDpadLeft = 7, kGlyphDpadRight = 8,
                         kGlyphLeftBumper = 9, kGlyphRightBumper = 10, kGlyphLeftTrigger = 11, kGlyphRightTrigger = 12,
                         kGlyphLeftStick = 13, kGlyphRightStick = 14, kGlyphLeftStickClick = 15,
                         kGlyphRightStickClick = 16, kGlyphMenu = 17, kGlyphView = 18;
inline constexpr std::size_t kGamepadGlyphCount = 19;

// The 19 gamepad glyph images of one family, indexed by glyph id.
struct GamepadIcons {
  using ImageHandle = tw::asset::Handle<tw::asset::Image>;
  ImageHandle south, east, west, north, dpad, dpad_up, dpad_down, dpad_left, dpad_right, left_bumper, right_bumper,
      left_trigger, right_trigger, left_stick, right_stick, left_stick_click, right_stick_click, menu, view;

  // The image of a glyph id; ids from gamepad_glyph_id and the fixed ids above are always in range.
  const ImageHandle& image(GlyphId id) const;
  // The images of the ids, in their order.
  std::vector<ImageHandle> images(std::span<const GlyphId> ids) const;
};

GamepadIcons xbox_gamepad_icons(const XboxSeriesAssets& xbox);
GamepadIcons steam_deck_gamepad_icons(const SteamDeckAssets& deck);

// The key cap of a key. The bindable keys all have one (f1 uses the F1 cap); keys of the set beyond those (digits,
// the other function keys, arrows, editing keys, modifiers) have their own cap; other keys have none.
std::optional<tw::asset::Handle<tw::asset::Image>> keyboard_glyph(const KeyboardMouseAssets& kbm,
                                                                  tw::input::KeyCode key);
// The mouse image of a button: left, right and middle have their own; back, forward and numbered buttons show
// the plain mouse, which names no button.
tw::asset::Handle<tw::asset::Image> mouse_glyph(const KeyboardMouseAssets& kbm, tw::input::MouseButton button);
// The glyph id of a gamepad button; none for c, z and the numbered buttons.
std::optional<GlyphId> gamepad_glyph_id(tw::input::GamepadButton button);

}  // namespace tarn
