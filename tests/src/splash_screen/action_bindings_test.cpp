// The bindings and the action map from the settings, and how they follow the settings and the pads.
#include <gtest/gtest.h>

#include "asset/plugin.hpp"
#include "settings/settings.hpp"
#include "splash_screen/controller_global/controller_global.hpp"
#include "src/splash_screen/collections.hpp"
#include "src/splash_screen/input_layer_ready.hpp"

namespace tarn::testing {
namespace {

using tw::input::GamepadButton;
using tw::input::KeyCode;
using tw::input::MouseButton;
using Pad = GamepadButton;

// Comparing with a default-constructed struct ties two sources of defaults together: the
// initialisers of ActiveActionBindings and default_settings(). If only one of them is edited, the
// first check fails. The table then pins concrete values, because equality alone would still hold
// if both drifted in the same way.
TEST(ActionBindings, TheDefaultSettingsGiveTheDefaultBindings) {
  const SettingsGlobal s = default_settings();
  const ActiveActionBindings b = action_bindings_from_settings(s);
  EXPECT_EQ(b, ActiveActionBindings{});
  struct Case {
    const char* action;
    // The parts are key, mouse button and pad button, in that order, and empty braces mean an
    // unset part. So nav_left is bound on the pad alone, while interact has a mouse and a pad part
    // but no key.
    ActionBinding got, want;
  };
  const Case cases[] = {
      {"move_up", b.move_up, {KeyCode::KeyW, {}, {}}},
      {"jump", b.jump, {KeyCode::Space, {}, Pad{Pad::RightThumb}}},
      {"nav_left", b.nav_left, {{}, {}, Pad{Pad::DPadLeft}}},
      {"building_mode", b.building_mode, {KeyCode::KeyE, {}, Pad{Pad::West}}},
      {"movement_mode", b.movement_mode, {KeyCode::KeyV, {}, Pad{Pad::LeftTrigger2}}},
      {"interact", b.interact, {{}, MouseButton{MouseButton::Left}, Pad{Pad::South}}},
      {"step_back", b.step_back, {{}, MouseButton{MouseButton::Right}, Pad{Pad::East}}},
      {"skip_dialogue", b.skip_dialogue, {KeyCode::Enter, {}, Pad{Pad::LeftThumb}}},
      {"cycle_global_view", b.cycle_global_view, {KeyCode::Tab, {}, Pad{Pad::RightTrigger2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.action;
  EXPECT_EQ(b.zoom_in_button, Pad{Pad::RightTrigger});
  EXPECT_EQ(b.zoom_out_button, Pad{Pad::LeftTrigger});
  // Settings know nothing about connected pads, so the conversion leaves this list empty. Whoever
  // replaces the bindings from settings has to fill it again.
  EXPECT_TRUE(b.gamepads.empty());
}

// Each changed value differs from the default, so a section wired to the wrong action shows up
// here.
TEST(ActionBindings, EachSectionFeedsItsActions) {
  SettingsGlobal s = default_settings();
  // The key entry and the pad entry have different names, but both end up in the one action
  // building_mode.
  s.key_bindings.enter_building_mode = KeyCode::KeyB;
  s.gamepad_bindings.toggle_building_mode = Pad{Pad::North};
  s.mouse_bindings.interact = MouseButton{MouseButton::Middle};
  s.gamepad_bindings.look_stick = {{tw::input::GamepadAxis::LeftStickX}, {tw::input::GamepadAxis::LeftStickY}};
  s.key_bindings.toggle_fps_stats = KeyCode::KeyQ;
  const ActiveActionBindings b = action_bindings_from_settings(s);
  EXPECT_EQ(b.building_mode, (ActionBinding{KeyCode::KeyB, {}, Pad{Pad::North}}));
  // By default this action shares KeyE and West with building_mode. Had it been read from the same
  // entries, it would now show KeyB and North.
  EXPECT_EQ(b.enter_mekframe_mode, (ActionBinding{KeyCode::KeyE, {}, Pad{Pad::West}})) << "its own settings entry";
  EXPECT_EQ(b.interact.mouse_button, MouseButton{MouseButton::Middle});
  EXPECT_EQ(b.look_stick,
            (AxisPairBinding{{tw::input::GamepadAxis::LeftStickX}, {tw::input::GamepadAxis::LeftStickY}}));
  EXPECT_EQ(b.exit_to_root_mode.key, KeyCode::KeyQ) << "the fps key has no action of its own";
}

TEST(ActionBindings, ReadersTestEveryPartOnTheListedPads) {
  tw::input::ButtonInput<KeyCode> keys;
  tw::input::ButtonInput<MouseButton> mouse;
  tw::input::Gamepad a, b;
  const std::vector<const tw::input::Gamepad*> pads{&a, &b};
  const ActionBinding interact{{}, MouseButton{MouseButton::Left}, Pad{Pad::South}};
  EXPECT_FALSE(action_held(interact, keys, mouse, pads));
  // The press is on the second pad, so a reader that looks at the first pad alone would fail.
  b.buttons.press(Pad{Pad::South});
  EXPECT_TRUE(action_held(interact, keys, mouse, pads));
  EXPECT_TRUE(action_just_pressed(interact, keys, mouse, pads));
  EXPECT_FALSE(action_held(interact, keys, mouse, {})) << "a pad that is not listed presses nothing";
  // Clearing drops the just-pressed mark but does not release the button, which is the state of a
  // button held into a later frame.
  b.buttons.clear();
  EXPECT_FALSE(action_just_pressed(interact, keys, mouse, pads)) << "held, not just pressed";
  // The pads disagree on X: -0.3 against 0.6. The expected 0.6 is one pad's value, neither the sum
  // 0.3 nor the first pad's reading. The small -0.1 on Y comes back unchanged, so no dead zone is
  // applied to it.
  a.axes[{tw::input::GamepadAxis::LeftStickX}] = -0.3f;
  b.axes[{tw::input::GamepadAxis::LeftStickX}] = 0.6f;
  b.axes[{tw::input::GamepadAxis::LeftStickY}] = -0.1f;
  EXPECT_EQ(read_axis_pair(ActiveActionBindings{}.move_stick, pads), glm::vec2(0.6f, -0.1f));
  // With no pads listed, the mouse part alone is enough to trigger the action.
  mouse.press(MouseButton{MouseButton::Left});
  EXPECT_TRUE(action_just_pressed(interact, keys, mouse, {}));
}

class ActionMap : public ::testing::Test {
 protected:
  tw::asset::AssetServer server{std::make_shared<const tw::asset::EmbeddedAssetReader>()};
  // Built from server, so it must stay declared after it: members are initialised in declaration
  // order. The handles need to be distinct for key() to tell one image from another.
  KeyboardMouseAssets kbm = distinct_collection<KeyboardMouseAssets>(server);
  SettingsGlobal s = default_settings();
  // Reads the settings at the time of the call. A test edits s first and then builds, and a map
  // built earlier does not follow later edits.
  ActionMapResource build() const {
    return build_action_map(s.key_bindings, s.mouse_bindings, s.gamepad_bindings, kbm);
  }
  std::string key(const tw::asset::Handle<tw::asset::Image>& h) const { return key_of(kbm, h); }
};

TEST_F(ActionMap, DefaultEntries) {
  const ActionMapResource m = build();
  // Order counts in this comparison: the zoom-in glyph comes first, then zoom-out.
  EXPECT_EQ(m.zoom.gamepad_glyphs, (std::vector<GlyphId>{kGlyphRightTrigger, kGlyphLeftTrigger}));
  EXPECT_EQ(key(m.zoom.keyboard_glyph), "keyboard_mouse_middle");
  // An assertion rather than an expectation, because the loop below indexes four elements and
  // would read past the end of a shorter list.
  ASSERT_EQ(m.move.keyboard_glyphs.size(), 4u);
  const char* wasd[] = {"keyboard_w", "keyboard_a", "keyboard_s", "keyboard_d"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(key(m.move.keyboard_glyphs[i]), wasd[i]);
  EXPECT_EQ(key(m.move.keyboard_glyph), "keyboard_w");
  EXPECT_EQ(m.move.keyboard_glyph_size, glm::vec2(26.0f, 26.0f));
  EXPECT_EQ(m.move.gamepad_glyphs, std::vector<GlyphId>{kGlyphLeftStick});
  EXPECT_EQ(m.navigate.gamepad_glyphs, (std::vector<GlyphId>{kGlyphDpad, kGlyphLeftStick}));
  EXPECT_EQ(key(m.navigate.keyboard_glyph), "keyboard_mouse_simple");
  EXPECT_EQ(m.look.gamepad_glyphs, std::vector<GlyphId>{kGlyphRightStick});

  struct Case {
    const char* entry;
    // Refers into m instead of copying, so m has to outlive the table.
    const ActionGlyphs& g;
    const char* keyboard;
    std::vector<GlyphId> pad;
  };
  const Case cases[] = {
      {"move_left", m.move_left, "keyboard_a", {kGlyphLeftStick}},
      {"jump", m.jump, "keyboard_space", {kGlyphRightStickClick}},
      {"exit_to_root_mode", m.exit_to_root_mode, "keyboard_q", {kGlyphView}},
      {"toggle_menu", m.toggle_menu, "keyboard_esc", {kGlyphMenu}},
      {"building_mode", m.building_mode, "keyboard_e", {kGlyphWest}},
      {"movement_mode", m.movement_mode, "keyboard_v", {kGlyphLeftBumper}},
      {"mekframe_information", m.mekframe_information, "keyboard_z", {kGlyphNorth}},
      {"interact", m.interact, "keyboard_mouse_left", {kGlyphSouth}},
      {"step_back", m.step_back, "keyboard_mouse_right", {kGlyphEast}},
      {"skip_dialogue", m.skip_dialogue, "keyboard_enter", {kGlyphLeftStickClick}},
      {"cycle_global_view", m.cycle_global_view, "keyboard_tab", {kGlyphRightBumper}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key(c.g.keyboard_glyph), c.keyboard) << c.entry;
    EXPECT_EQ(c.g.gamepad_glyphs, c.pad) << c.entry;
    EXPECT_TRUE(c.g.keyboard_glyphs.empty()) << c.entry;
    EXPECT_FALSE(c.g.keyboard_glyph_size) << c.entry;
    EXPECT_FALSE(c.g.gamepad_glyph_size) << c.entry;
  }
}

TEST_F(ActionMap, EdgeBindings) {
  // Both zoom directions now resolve to the same glyph, and the entry must list it once.
  s.gamepad_bindings.zoom_out_button = s.gamepad_bindings.zoom_in_button;
  s.gamepad_bindings.rotate_object = Pad{Pad::C};
  s.key_bindings.move_up = KeyCode::Tab;
  const ActionMapResource m = build();
  EXPECT_EQ(m.zoom.gamepad_glyphs, std::vector<GlyphId>{kGlyphRightTrigger}) << "no duplicate ids";
  EXPECT_TRUE(m.rotate_object.gamepad_glyphs.empty()) << "a button without glyph is left out";
  EXPECT_EQ(key(m.move_up.keyboard_glyph), "keyboard_tab");
  EXPECT_EQ(key(m.change_mekframe.keyboard_glyph), "keyboard_tab");
  // The first glyph of the combined move entry follows the move_up key, just as the single entry
  // does.
  EXPECT_EQ(key(m.move.keyboard_glyphs[0]), "keyboard_tab");
  // This button has no glyph either. Zoom-out still holds the right trigger assigned at the top of
  // the test, so one id remains.
  s.gamepad_bindings.zoom_in_button = Pad::other(3);
  EXPECT_EQ(build().zoom.gamepad_glyphs, std::vector<GlyphId>{kGlyphRightTrigger}) << "the zoom-out glyph alone";
}

// The input layer in an app: the resources before and after the fast asset set, and settings changes.
class InputLayerApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.init_resource<SettingsGlobal>();
    add_ready_input_layer(app);
  }
  // Edits to settings and written messages take effect inside an update, so tests make the change
  // first and then run a frame.
  void frame() { app.update(std::chrono::milliseconds(16)); }
  // Looks the resource up on each call, so the result is current even after a frame has replaced
  // the bindings.
  const ActiveActionBindings& bindings() { return app.world().resource<ActiveActionBindings>(); }
  tw::app::App app;
};

TEST_F(InputLayerApp, PadsPresentAtLoadAreListedAndKeptOverSettingsChanges) {
  const auto early = app.world().spawn(tw::input::Gamepad{}).id();  // no message: plugged in before start-up
  frame();
  EXPECT_EQ(bindings().gamepads, std::vector<tw::ecs::Entity>{early});
  EXPECT_TRUE(app.world().contains_resource<ActionMapResource>());
  EXPECT_TRUE(app.world().contains_resource<GamepadIcons>()) << "the first look at the settings applies the type";

  // The volume has no bearing on input, yet it changes the same settings resource and so triggers
  // a rebuild. Bindings made from settings start with an empty pad list, so the existing list must
  // be carried over.
  app.world().resource_mut<SettingsGlobal>().sound.master_volume = 0.3f;
  // Emptied by hand to make the rebuild visible: the count returns from 0 to 2 only if the map was
  // built again.
  app.world().resource_mut<ActionMapResource>().zoom.gamepad_glyphs.clear();
  frame();
  EXPECT_EQ(bindings().gamepads, std::vector<tw::ecs::Entity>{early}) << "a volume change keeps the pad list";
  EXPECT_EQ(app.world().resource<ActionMapResource>().zoom.gamepad_glyphs.size(), 2u) << "and rebuilds the map";
}

TEST_F(InputLayerApp, AChangedBindingActsFromTheNextFrame) {
  frame();
  app.world().resource_mut<SettingsGlobal>().key_bindings.jump = KeyCode::KeyJ;
  frame();
  EXPECT_EQ(bindings().jump.key, KeyCode::KeyJ);
  // A local input state, so the check depends on the new binding alone and not on the app's own
  // key handling.
  tw::input::ButtonInput<KeyCode> keys;
  keys.press(KeyCode::KeyJ);
  EXPECT_TRUE(action_just_pressed(bindings().jump, keys, {}, {}));
}

TEST_F(InputLayerApp, ConnectingASecondPadListsBothInQueryOrder) {
  frame();
  const auto first = connect_pad(app);
  frame();
  const auto second = connect_pad(app);
  frame();
  std::vector<tw::ecs::Entity> in_query_order;
  // The expected order is taken from the world itself, since query order need not match the order
  // in which the pads were connected.
  for (auto e : app.world().query<tw::ecs::Entity, tw::ecs::With<tw::input::Gamepad>>()) in_query_order.push_back(e);
  EXPECT_EQ(bindings().gamepads, in_query_order);
  EXPECT_EQ(bindings().gamepads.size(), 2u);
  // The entity is already gone when the frame handles the disconnect message, and the list must
  // then hold just the remaining pad.
  app.world().despawn(first);
  app.world().write_message(tw::input::GamepadConnectionEvent{first, false, std::nullopt});
  frame();
  EXPECT_EQ(bindings().gamepads, std::vector<tw::ecs::Entity>{second});
}

}  // namespace
}  // namespace tarn::testing
