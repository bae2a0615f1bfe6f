/*
 * Turns keys, mouse buttons and gamepad buttons into pictures by way of constant tables of member
 * pointers. One table fixes which GamepadIcons field belongs to each glyph id; the Xbox and Steam
 * Deck builders each hold a parallel table over their own asset collection, and a shared helper
 * copies the handles across position by position. Gamepad lookups therefore take two steps, button
 * to id and id to image, while keyboard and mouse lookups go straight to an image. No state is
 * kept here: each function works only on its arguments and the constant tables.
 */
#include "splash_screen/controller_global/glyphs.hpp"

#include <utility>

namespace tarn {

using tw::input::GamepadButton;
using tw::input::KeyCode;
using tw::input::MouseButton;
using ImageHandle = GamepadIcons::ImageHandle;

namespace {

using IconField = ImageHandle GamepadIcons::*;
// The index into this array is the glyph id, so the order must match the kGlyph constants: entry 0
// is south for kGlyphSouth, entry 17 is menu for kGlyphMenu. A swapped pair would still compile
// and show the wrong picture. An entry left out at the end would become a null member pointer,
// because the array size is fixed by kGamepadGlyphCount.
constexpr std::array<IconField, kGamepadGlyphCount> kIconFields{
    &GamepadIcons::south,
    &GamepadIcons::east,
    &GamepadIcons::west,
    &GamepadIcons::north,
    &GamepadIcons::dpad,
    &GamepadIcons::dpad_up,
    &GamepadIcons::dpad_down,
    &GamepadIcons::dpad_left,
    &GamepadIcons::dpad_right,
    &GamepadIcons::left_bumper,
    &GamepadIcons::right_bumper,
    &GamepadIcons::left_trigger,
    &GamepadIcons::right_trigger,
    &GamepadIcons::left_stick,
    &GamepadIcons::right_stick,
    &GamepadIcons::left_stick_click,
    &GamepadIcons::right_stick_click,
    &GamepadIcons::menu,
    &GamepadIcons::view,
};

// Fills the icon fields in glyph-id order from the collection's fields.
template <class C, std::size_t... I>
GamepadIcons icons_from(const C& c, const std::array<ImageHandle C::*, kGamepadGlyphCount>& from,
                        std::index_sequence<I...>) {
  // The fold below runs one assignment per index, pairing the two tables at the same position.
  // With the Xbox table, I = 2 becomes out.west = c.xbox_x. All nineteen fields are covered
  // because the index sequence is as long as both tables.
  GamepadIcons out;
  ((out.*kIconFields[I] = c.*from[I]), ...);
  return out;
}

// Ties a key to a field of the asset collection rather than to a handle, so the table can be a
// compile-time constant and serve whichever KeyboardMouseAssets instance the caller passes.
struct KeyCap {
  KeyCode key;
  ImageHandle KeyboardMouseAssets::*cap;
};
using K = KeyboardMouseAssets;
// Searched from the top, so if a key were listed twice the earlier row would win. Several keys may
// point to one cap: both Control keys share keyboard_ctrl, and the Alt and Super pairs do the
// same, while the two Shift keys have separate caps. The array takes its size from its rows, so a
// new key needs just a new row.
constexpr KeyCap kKeyCaps[] = {
    {KeyCode::KeyA, &K::keyboard_a},
    {KeyCode::KeyB, &K::keyboard_b},
    {KeyCode::KeyC, &K::keyboard_c},
    {KeyCode::KeyD, &K::keyboard_d},
    {KeyCode::KeyE, &K::keyboard_e},
    {KeyCode::KeyF, &K::keyboard_f},
    {KeyCode::KeyG, &K::keyboard_g},
    {KeyCode::KeyH, &K::keyboard_h},
    {KeyCode::KeyI, &K::keyboard_i},
    {KeyCode::KeyJ, &K::keyboard_j},
    {KeyCode::KeyK, &K::keyboard_k},
    {KeyCode::KeyL, &K::keyboard_l},
    {KeyCode::KeyM, &K::keyboard_m},
    {KeyCode::KeyN, &K::keyboard_n},
    {KeyCode::KeyO, &K::keyboard_o},
    {KeyCode::KeyP, &K::keyboard_p},
    {KeyCode::KeyQ, &K::keyboard_q},
    {KeyCode::KeyR, &K::keyboard_r},
    {KeyCode::KeyS, &K::keyboard_s},
    {KeyCode::KeyT, &K::keyboard_t},
    {KeyCode::KeyU, &K::keyboard_u},
    {KeyCode::KeyV, &K::keyboard_v},
    {KeyCode::KeyW, &K::keyboard_w},
    {KeyCode::KeyX, &K::keyboard_x},
    {KeyCode::KeyY, &K::keyboard_y},
    {KeyCode::KeyZ, &K::keyboard_z},
    {KeyCode::Enter, &K::keyboard_enter},
    {KeyCode::ShiftLeft, &K::keyboard_shift},
    {KeyCode::ShiftRight, &K::keyboard_shift_alt},
    {KeyCode::Space, &K::keyboard_space},
    {KeyCode::Tab, &K::keyboard_tab},
    {KeyCode::Escape, &K::keyboard_esc},
    // Beyond the bindable keys: caps the set has.
    {KeyCode::Digit0, &K::keyboard_0},
    {KeyCode::Digit1, &K::keyboard_1},
    {KeyCode::Digit2, &K::keyboard_2},
    {KeyCode::Digit3, &K::keyboard_3},
    {KeyCode::Digit4, &K::keyboard_4},
    {KeyCode::Digit5, &K::keyboard_5},
    {KeyCode::Digit6, &K::keyboard_6},
    {KeyCode::Digit7, &K::keyboard_7},
    {KeyCode::Digit8, &K::keyboard_8},
    {KeyCode::Digit9, &K::keyboard_9},
    {KeyCode::F1, &K::keyboard_f1},
    {KeyCode::F2, &K::keyboard_f2},
    {KeyCode::F3, &K::keyboard_f3},
    {KeyCode::F4, &K::keyboard_f4},
    {KeyCode::F5, &K::keyboard_f5},
    {KeyCode::F6, &K::keyboard_f6},
    {KeyCode::F7, &K::keyboard_f7},
    {KeyCode::F8, &K::keyboard_f8},
    {KeyCode::F9, &K::keyboard_f9},
    {KeyCode::F10, &K::keyboard_f10},
    {KeyCode::F11, &K::keyboard_f11},
    {KeyCode::F12, &K::keyboard_f12},
    {KeyCode::ArrowUp, &K::keyboard_arrow_up},
    {KeyCode::ArrowDown, &K::keyboard_arrow_down},
    {KeyCode::ArrowLeft, &K::keyboard_arrow_left},
    {KeyCode::ArrowRight, &K::keyboard_arrow_right},
    {KeyCode::Backspace, &K::keyboard_backspace},
    {KeyCode::Delete, &K::keyboard_del},
    {KeyCode::Insert, &K::keyboard_insert},
    {KeyCode::Home, &K::keyboard_home},
    {KeyCode::End, &K::keyboard_end},
    {KeyCode::PageUp, &K::keyboard_page_up},
    {KeyCode::PageDown, &K::keyboard_page_down},
    {KeyCode::CapsLock, &K::keyboard_caps_lock},
    {KeyCode::NumLock, &K::keyboard_num_lock},
    {KeyCode::PrintScreen, &K::keyboard_print_screen},
    {KeyCode::ControlLeft, &K::keyboard_ctrl},
    {KeyCode::ControlRight, &K::keyboard_ctrl},
    {KeyCode::AltLeft, &K::keyboard_alt},
    {KeyCode::AltRight, &K::keyboard_alt},
    {KeyCode::SuperLeft, &K::keyboard_win},
    {KeyCode::SuperRight, &K::keyboard_win},
    {KeyCode::Minus, &K::keyboard_minus},
    {KeyCode::BracketLeft, &K::keyboard_bracket_left},
    {KeyCode::BracketRight, &K::keyboard_bracket_right},
    {KeyCode::Semicolon, &K::keyboard_semicolon},
    {KeyCode::Quote, &K::keyboard_quote},
    {KeyCode::Slash, &K::keyboard_slash},
    {KeyCode::Backquote, &K::keyboard_tilda},
    {KeyCode::NumpadMultiply, &K::keyboard_asterisk},
    {KeyCode::NumpadAdd, &K::keyboard_plus},
};

}  // namespace

// The lookup is bounds-checked: at() throws std::out_of_range for an id of 19 or more. The
// reference points into this object, so it must not outlive it, and it shows the new image once
// the set is overwritten by another family's.
const ImageHandle& GamepadIcons::image(GlyphId id) const { return this->*kIconFields.at(id); }

// Returns copies of the handles, so the result stays usable after this set is replaced, though it
// then still shows the old family. Repeated ids give repeated images, and an empty span gives an
// empty vector. One id out of range makes the whole call throw through image().
std::vector<ImageHandle> GamepadIcons::images(std::span<const GlyphId> ids) const {
  std::vector<ImageHandle> out;
  out.reserve(ids.size());
  for (GlyphId id : ids) out.push_back(image(id));
  return out;
}

// Maps the face buttons by position, not by letter: A is south, B east, X west and Y north.
GamepadIcons xbox_gamepad_icons(const XboxSeriesAssets& xbox) {
  using X = XboxSeriesAssets;
  // Must stay in glyph-id order, like kIconFields. Position 9 is xbox_lb and lands in left_bumper;
  // position 11 is xbox_lt and lands in left_trigger.
  static constexpr std::array<ImageHandle X::*, kGamepadGlyphCount> from{
      &X::xbox_a,
      &X::xbox_b,
      &X::xbox_x,
      &X::xbox_y,
      &X::xbox_dpad,
      &X::xbox_dpad_up,
      &X::xbox_dpad_down,
      &X::xbox_dpad_left,
      &X::xbox_dpad_right,
      &X::xbox_lb,
      &X::xbox_rb,
      &X::xbox_lt,
      &X::xbox_rt,
      &X::xbox_left_stick,
      &X::xbox_right_stick,
      &X::xbox_left_stick_click,
      &X::xbox_right_stick_click,
      &X::xbox_menu,
      &X::xbox_view,
  };
  return icons_from(xbox, from, std::make_index_sequence<kGamepadGlyphCount>{});
}

// Fills the same nineteen fields as the Xbox builder, so a glyph id taken from a binding stays
// valid when the family changes.
GamepadIcons steam_deck_gamepad_icons(const SteamDeckAssets& deck) {
  using S = SteamDeckAssets;
  // Same order rule as the Xbox table, with this collection's own field names: position 9 is
  // steamdeck_l1 for left_bumper, and position 18 is steamdeck_inventory for view.
  static constexpr std::array<ImageHandle S::*, kGamepadGlyphCount> from{
      &S::steamdeck_a,
      &S::steamdeck_b,
      &S::steamdeck_x,
      &S::steamdeck_y,
      &S::steamdeck_dpad,
      &S::steamdeck_dpad_up,
      &S::steamdeck_dpad_down,
      &S::steamdeck_dpad_left,
      &S::steamdeck_dpad_right,
      &S::steamdeck_l1,
      &S::steamdeck_r1,
      &S::steamdeck_l2,
      &S::steamdeck_r2,
      &S::steamdeck_left_stick,
      &S::steamdeck_right_stick,
      &S::steamdeck_left_stick_click,
      &S::steamdeck_right_stick_click,
      &S::steamdeck_menu,
      &S::steamdeck_inventory,
  };
  return icons_from(deck, from, std::make_index_sequence<kGamepadGlyphCount>{});
}

// A linear scan over the short table; the first row with the key decides. ControlRight, for
// example, ends at the shared keyboard_ctrl cap.
std::optional<ImageHandle> keyboard_glyph(const KeyboardMouseAssets& kbm, KeyCode key) {
  for (const KeyCap& c : kKeyCaps)
    if (c.key == key) return kbm.*c.cap;
  // An empty result means that the table has no row for the key, so the caller must be ready to
  // show something other than a picture.
  return std::nullopt;
}

// Unlike keyboard_glyph this has no empty result, so callers need no fallback of their own.
ImageHandle mouse_glyph(const KeyboardMouseAssets& kbm, MouseButton button) {
  switch (button.kind) {
    case MouseButton::Left:
      return kbm.keyboard_mouse_left;
    case MouseButton::Right:
      return kbm.keyboard_mouse_right;
    case MouseButton::Middle:
      return kbm.keyboard_mouse_middle;
    // Catches the remaining kinds, including one added to the enum later.
    default:
      return kbm.keyboard_mouse_simple;
  }
}

// Yields only ids below kGamepadGlyphCount, so a result can go straight to GamepadIcons::image.
// The ids for the whole d-pad and for the unclicked sticks are not produced here, since no single
// button stands for them.
std::optional<GlyphId> gamepad_glyph_id(GamepadButton button) {
  // Configuration names: left_trigger is the lower trigger (LeftTrigger), left_bumper the bumper (LeftTrigger2).
  switch (button.kind) {
    case GamepadButton::South:
      return kGlyphSouth;
    case GamepadButton::East:
      return kGlyphEast;
    case GamepadButton::North:
      return kGlyphNorth;
    case GamepadButton::West:
      return kGlyphWest;
    case GamepadButton::LeftTrigger:
      return kGlyphLeftTrigger;
    case GamepadButton::LeftTrigger2:
      return kGlyphLeftBumper;
    case GamepadButton::RightTrigger:
      return kGlyphRightTrigger;
    case GamepadButton::RightTrigger2:
      return kGlyphRightBumper;
    case GamepadButton::Select:
      return kGlyphView;
    case GamepadButton::Start:
      return kGlyphMenu;
    // Shares the menu glyph with Start, so an id cannot be turned back into one particular button.
    case GamepadButton::Mode:
      return kGlyphMenu;
    case GamepadButton::LeftThumb:
      return kGlyphLeftStickClick;
    case GamepadButton::RightThumb:
      return kGlyphRightStickClick;
    case GamepadButton::DPadUp:
      return kGlyphDpadUp;
    case GamepadButton::DPadDown:
      return kGlyphDpadDown;
    case GamepadButton::DPadLeft:
      return kGlyphDpadLeft;
    case GamepadButton::DPadRight:
      return kGlyphDpadRight;
    // Listed by name instead of under a default, which lets a compiler that checks switches point
    // out a newly added kind.
    case GamepadButton::C:
    case GamepadButton::Z:
    case GamepadButton::Other:
      return std::nullopt;
  }
  // Reached only when the kind holds a value that matches none of the cases.
  return std::nullopt;
}

}  // namespace tarn
