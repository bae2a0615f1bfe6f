// The glyph lookups: key caps, mouse images, gamepad glyph ids and the two gamepad glyph sets.
#include <gtest/gtest.h>

#include <SDL.h>

#include "asset/plugin.hpp"
#include "input/input.hpp"
#include "settings/input_names.hpp"
#include "splash_screen/controller_global/glyphs.hpp"
#include "src/splash_screen/collections.hpp"

namespace tarn::testing {
namespace {

using tw::input::GamepadButton;
using tw::input::KeyCode;
using tw::input::MouseButton;

// Each test turns the image handle that a lookup returns back into an asset key and compares that
// key with the expected name. This works because distinct_collection gives each field of a
// collection an image of its own, so key_of can tell from the handle's id which field it came
// from. The fixture builds one server and, from it, the three collections; the tests then pass
// these to the keyboard, mouse and gamepad lookups. Gamepad lookups take two steps, first from
// button to glyph id, then from id to an image in one of the two sets, and the tests check the
// steps separately.
class Glyphs : public ::testing::Test {
 protected:
  // Declared before the collections because members are initialised in declaration order and the
  // three below take their images from it.
  tw::asset::AssetServer server{std::make_shared<const tw::asset::EmbeddedAssetReader>()};
  KeyboardMouseAssets kbm = distinct_collection<KeyboardMouseAssets>(server);
  XboxSeriesAssets xbox = distinct_collection<XboxSeriesAssets>(server);
  SteamDeckAssets deck = distinct_collection<SteamDeckAssets>(server);
};

// A name the settings parser rejects is reported without ending the test, and the
// value-initialised key is returned and looked up like another.
KeyCode key(std::string_view config_name) {
  KeyCode k{};
  EXPECT_TRUE(detail::key_from_text(config_name, k)) << config_name;
  return k;
}

TEST_F(Glyphs, EveryBindableKeyHasItsCap) {
  struct Case {
    const char* config_name;
    const char* asset_key;
  };
  // Configuration names and asset keys do not follow one rule: "escape" becomes keyboard_esc, and
  // the right shift has a cap apart from the left one, so these pairs are spelled out.
  const Case cases[] = {
      {"a", "keyboard_a"},
      {"m", "keyboard_m"},
      {"z", "keyboard_z"},
      {"enter", "keyboard_enter"},
      {"shift_left", "keyboard_shift"},
      {"shift_right", "keyboard_shift_alt"},
      {"space", "keyboard_space"},
      {"tab", "keyboard_tab"},
      {"escape", "keyboard_esc"},
      {"f1", "keyboard_f1"},
  };
  for (const Case& c : cases) {
    const auto glyph = keyboard_glyph(kbm, key(c.config_name));
    // The lookup can come back empty, so the check has to end the test before the dereference
    // below.
    ASSERT_TRUE(glyph) << c.config_name;
    EXPECT_EQ(key_of(kbm, *glyph), c.asset_key) << c.config_name;
  }
  // Every key the settings file can name (those with a configuration name) has a cap, each letter its own.
  int bindable = 0;
  // Goes through the numeric key values from 0 to SuperRight; an enumerator placed after
  // SuperRight would not be visited.
  for (int k = 0; k <= int(KeyCode::SuperRight); ++k) {
    const auto code = KeyCode(k);
    const std::string name = tarn::key_code_name(code);
    if (name == "unknown") continue;
    ++bindable;
    const auto glyph = keyboard_glyph(kbm, code);
    ASSERT_TRUE(glyph) << name;
    // A one-character name gives its asset key directly, "a" giving keyboard_a. For longer names
    // only the presence of a cap is checked here.
    if (name.size() == 1) {
      EXPECT_EQ(key_of(kbm, *glyph), "keyboard_" + name);
    }
  }
  // The count keeps the loop from passing with few or no keys checked, and it must change together
  // with the number of named keys.
  EXPECT_EQ(bindable, 33) << "the settings grammar's key table";
  EXPECT_FALSE(keyboard_glyph(kbm, KeyCode::NumpadDivide)) << "a key the set has no cap for shows none";
}

TEST_F(Glyphs, MouseButtonsShowTheirButtonOrThePlainMouse) {
  EXPECT_EQ(key_of(kbm, mouse_glyph(kbm, {MouseButton::Left})), "keyboard_mouse_left");
  EXPECT_EQ(key_of(kbm, mouse_glyph(kbm, {MouseButton::Right})), "keyboard_mouse_right");
  EXPECT_EQ(key_of(kbm, mouse_glyph(kbm, {MouseButton::Middle})), "keyboard_mouse_middle");
  // Back and Forward are wrapped in MouseButton so that the list has a single element type, shared
  // with the value from other(), which the range-for needs.
  for (MouseButton b : {MouseButton{MouseButton::Back}, MouseButton{MouseButton::Forward}, MouseButton::other(8)})
    EXPECT_EQ(key_of(kbm, mouse_glyph(kbm, b)), "keyboard_mouse_simple");
}

TEST_F(Glyphs, GamepadButtonsMapToTheirGlyphIds) {
  struct Case {
    const char* config_name;
    std::optional<GlyphId> id;
  };
  // Ids do not follow the order of this table: west is 2 and north 3, and bumpers (9, 10) come
  // before triggers (11, 12). Start and mode share 17. An empty id means the button has no glyph.
  // No row yields 4, 13 or 14, which the key lists further down give to the whole d-pad and the
  // two sticks.
  const Case cases[] = {
      {"south", 0},        {"east", 1},          {"north", 3},       {"west", 2},           {"c", std::nullopt},
      {"z", std::nullopt}, {"left_trigger", 11}, {"left_bumper", 9}, {"right_trigger", 12}, {"right_bumper", 10},
      {"select", 18},      {"start", 17},        {"mode", 17},       {"left_thumb", 15},    {"right_thumb", 16},
      {"dpad_up", 5},      {"dpad_down", 6},     {"dpad_left", 7},   {"dpad_right", 8},     {"other_4", std::nullopt},
  };
  for (const Case& c : cases) {
    GamepadButton b{};
    ASSERT_TRUE(detail::button_from_text(c.config_name, b)) << c.config_name;
    EXPECT_EQ(gamepad_glyph_id(b), c.id) << c.config_name;
  }
}

// SDL's shoulder buttons are the bumpers and its trigger axes the triggers; their glyphs follow.
TEST_F(Glyphs, ThePlatformsShouldersAndTriggersGetTheirOwnGlyphs) {
  const auto bumper = tw::input::gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  ASSERT_TRUE(bumper);
  EXPECT_EQ(gamepad_glyph_id(*bumper), kGlyphLeftBumper);
  const auto right_bumper = tw::input::gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  ASSERT_TRUE(right_bumper);
  EXPECT_EQ(gamepad_glyph_id(*right_bumper), kGlyphRightBumper);
  // Each table entry pairs an SDL axis with a button, and an axis other than the left trigger is
  // expected to be the right one.
  for (const auto& t : tw::input::sdl_trigger_table())
    EXPECT_EQ(gamepad_glyph_id(t.button),
              t.sdl_axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? kGlyphLeftTrigger : kGlyphRightTrigger);
}

TEST_F(Glyphs, TheTwoSetsFillEveryIdFromTheirFamily) {
  // The position in this list is the glyph id: entry 12 is xbox_rt, so id 12 must give that image.
  // The loop below indexes both lists up to kGamepadGlyphCount, so a new id needs an entry in
  // each.
  const char* xbox_keys[] = {"xbox_a",
                             "xbox_b",
                             "xbox_x",
                             "xbox_y",
                             "xbox_dpad",
                             "xbox_dpad_up",
                             "xbox_dpad_down",
                             "xbox_dpad_left",
                             "xbox_dpad_right",
                             "xbox_lb",
                             "xbox_rb",
                             "xbox_lt",
                             "xbox_rt",
                             "xbox_left_stick",
                             "xbox_right_stick",
                             "xbox_left_stick_click",
                             "xbox_right_stick_click",
                             "xbox_menu",
                             "xbox_view"};
  // Same order as the Xbox list, so equal positions are counterparts, such as xbox_lb and
  // steamdeck_l1 at 9 or xbox_view and steamdeck_inventory at 18.
  const char* deck_keys[] = {"steamdeck_a",
                             "steamdeck_b",
                             "steamdeck_x",
                             "steamdeck_y",
                             "steamdeck_dpad",
                             "steamdeck_dpad_up",
                             "steamdeck_dpad_down",
                             "steamdeck_dpad_left",
                             "steamdeck_dpad_right",
                             "steamdeck_l1",
                             "steamdeck_r1",
                             "steamdeck_l2",
                             "steamdeck_r2",
                             "steamdeck_left_stick",
                             "steamdeck_right_stick",
                             "steamdeck_left_stick_click",
                             "steamdeck_right_stick_click",
                             "steamdeck_menu",
                             "steamdeck_inventory"};
  const GamepadIcons x = xbox_gamepad_icons(xbox);
  const GamepadIcons d = steam_deck_gamepad_icons(deck);
  for (GlyphId id = 0; id < kGamepadGlyphCount; ++id) {
    EXPECT_EQ(key_of(xbox, x.image(id)), xbox_keys[id]) << int(id);
    EXPECT_EQ(key_of(deck, d.image(id)), deck_keys[id]) << int(id);
    // The ids can be compared across families because both collections got their images from the
    // same server.
    EXPECT_NE(x.image(id).id(), d.image(id).id()) << "switching families changes every image";
  }
  // Asked for in descending id order, 12 before 11, so the result shows that images come back in
  // the order requested and not sorted by id.
  const std::vector<GlyphId> ids{kGlyphRightTrigger, kGlyphLeftTrigger};
  const auto images = x.images(ids);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(key_of(xbox, images[0]), "xbox_rt");
  EXPECT_EQ(key_of(xbox, images[1]), "xbox_lt");
}

}  // namespace
}  // namespace tarn::testing
