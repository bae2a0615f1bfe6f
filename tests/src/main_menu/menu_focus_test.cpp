// The shared directional step of the menus: bindings, their precedence, and the move stick with its repeat.
#include <gtest/gtest.h>

#include "main_menu/focus/menu_focus.hpp"

using namespace tarn;
using tw::input::GamepadAxis;
using tw::input::GamepadButton;
using tw::input::KeyCode;
using tw::ui::CompassOctant;
using Dir = std::optional<CompassOctant>;

namespace {

// Holds all that move_focus_in_direction reads, plus the repeat state it writes. The repeat state
// lives as long as the object, so frame() calls on one Devices act as consecutive frames, while a
// fresh one starts without any stick history.
struct Devices {
  tw::input::ButtonInput<KeyCode> keys;
  tw::input::ButtonInput<tw::input::MouseButton> mouse;
  std::vector<tw::input::Gamepad> pads;
  ActiveActionBindings bindings;
  UiNavRepeatState repeat;

  // One frame at `now`: the keys and pad buttons given are pressed this frame (and released before the next).
  Dir frame(double now, std::vector<KeyCode> just = {}, std::vector<GamepadButton> pad_just = {}) {
    // Drops the just-pressed marks of the frame before. Together with the release after the call
    // it lets the same key count as newly pressed in the next frame() call.
    keys.clear();
    for (auto k : just) keys.press(k);
    for (auto& p : pads) {
      p.buttons.clear();
      for (auto b : pad_just) p.buttons.press(b);
    }
    // The pointers lead into `pads`, so the list is built anew each frame and stays valid only
    // while `pads` is not resized.
    std::vector<const tw::input::Gamepad*> listed;
    for (auto& p : pads) listed.push_back(&p);
    const ActionInput in{keys, mouse, listed};
    Dir d = move_focus_in_direction(in, bindings, now, repeat);
    for (auto k : just) keys.release(k);
    for (auto& p : pads)
      for (auto b : pad_just) p.buttons.release(b);
    return d;
  }
  // `pads` must have been resized first, since at() throws for a missing pad. The deflection stays
  // until the next stick() call, unlike keys, which last one frame.
  void stick(std::size_t pad, float x, float y) {
    pads.at(pad).axes[GamepadAxis{GamepadAxis::LeftStickX}] = x;
    pads.at(pad).axes[GamepadAxis{GamepadAxis::LeftStickY}] = y;
  }
};

}  // namespace

TEST(MoveFocusInDirection, BindingsGiveOneDirectionInPrecedenceOrder) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::vector<GamepadButton> pad;
    Dir expected;
  };
  // The expected order is up, down, left, right. It goes by direction and not by device: with KeyD
  // and the pad's DPadLeft in the same frame the result is West.
  const Case cases[] = {
      {"W", {KeyCode::KeyW}, {}, CompassOctant::North},
      {"S", {KeyCode::KeyS}, {}, CompassOctant::South},
      {"A", {KeyCode::KeyA}, {}, CompassOctant::West},
      {"D", {KeyCode::KeyD}, {}, CompassOctant::East},
      {"pad up", {}, {GamepadButton{GamepadButton::DPadUp}}, CompassOctant::North},
      {"pad down", {}, {GamepadButton{GamepadButton::DPadDown}}, CompassOctant::South},
      {"pad left", {}, {GamepadButton{GamepadButton::DPadLeft}}, CompassOctant::West},
      {"pad right", {}, {GamepadButton{GamepadButton::DPadRight}}, CompassOctant::East},
      {"up and down together: up wins", {KeyCode::KeyS, KeyCode::KeyW}, {}, CompassOctant::North},
      {"down beats left and right", {KeyCode::KeyD, KeyCode::KeyA, KeyCode::KeyS}, {}, CompassOctant::South},
      {"left beats right", {KeyCode::KeyD}, {GamepadButton{GamepadButton::DPadLeft}}, CompassOctant::West},
      {"an unbound key moves nothing", {KeyCode::ArrowUp}, {}, std::nullopt},
      {"nothing pressed", {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Devices d;
    d.pads.resize(1);
    d.bindings.gamepads = {tw::ecs::Entity(1, 0)};
    EXPECT_EQ(d.frame(0.0, c.keys, c.pad), c.expected);
  }
}

TEST(MoveFocusInDirection, AHeldKeyMovesOnceOnly) {
  Devices d;
  EXPECT_EQ(d.frame(0.0, {KeyCode::KeyD}), CompassOctant::East);
  // frame() has released the key, so it is pressed again here and only its fresh mark cleared.
  // frame() itself can't show a held key, hence the direct call below.
  d.keys.press(KeyCode::KeyD);
  d.keys.clear();  // still held, no longer just pressed
  const ActionInput in{d.keys, d.mouse, {}};
  // One second is well past the stick's first delay of 0.35, so a key that repeated like the stick
  // would show up here.
  EXPECT_EQ(move_focus_in_direction(in, d.bindings, 1.0, d.repeat), std::nullopt);
}

TEST(MoveFocusInDirection, HeldStickRepeatsAfterTheFirstDelayThenAtTheInterval) {
  Devices d;
  d.pads.resize(1);
  d.stick(0, 0.9f, 0.1f);
  struct Step {
    double t;
    Dir expected;
  };
  // The first report comes at 0.00, the next after a delay of 0.35, then one each 0.12: 0.35,
  // 0.47, 0.59. The step at 0.58 is only 0.11 after the last report and gives nothing.
  const Step steps[] = {{0.00, CompassOctant::East}, {0.10, std::nullopt},       {0.34, std::nullopt},
                        {0.35, CompassOctant::East}, {0.40, std::nullopt},       {0.47, CompassOctant::East},
                        {0.58, std::nullopt},        {0.59, CompassOctant::East}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.t);
    EXPECT_EQ(d.frame(s.t), s.expected);
  }
  // Into the dead zone and out again: at once.
  d.stick(0, 0.2f, 0.2f);
  // This neutral frame also resets the repeat. Without it, East at 0.61 would come just 0.02 after
  // the report at 0.59 and be held back.
  EXPECT_EQ(d.frame(0.60), std::nullopt);
  d.stick(0, 0.9f, 0.0f);
  EXPECT_EQ(d.frame(0.61), CompassOctant::East);
  // A new direction is reported at once and starts its own delay.
  d.stick(0, 0.0f, -0.9f);
  EXPECT_EQ(d.frame(0.62), CompassOctant::South);
  // 0.28 after the first South: longer than the repeat interval of 0.12 but shorter than the first
  // delay of 0.35, so a changed direction waits the full delay again.
  EXPECT_EQ(d.frame(0.90), std::nullopt);
}

TEST(MoveFocusInDirection, StickDirectionTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> pads;
    Dir expected;
  };
  // The dead zone is round: (0.24, 0.24) has a length of about 0.34 and gives nothing, while 0.36
  // along one axis is enough. On equal axes the horizontal one decides, and its sign picks East or
  // West.
  const Case cases[] = {
      {"inside the dead zone", {{0.24f, 0.24f}}, std::nullopt},
      {"just outside the dead zone", {{0.36f, 0.0f}}, CompassOctant::East},
      {"exact diagonal is horizontal", {{0.5f, 0.5f}}, CompassOctant::East},
      {"exact diagonal to the left", {{-0.5f, 0.5f}}, CompassOctant::West},
      {"mostly up", {{0.2f, 0.8f}}, CompassOctant::North},
      {"mostly down", {{0.2f, -0.8f}}, CompassOctant::South},
      {"minus zero counts as negative", {{-0.0f, -0.6f}}, CompassOctant::South},
      {"the larger deflection of two pads", {{0.3f, 0.0f}, {-0.5f, 0.0f}}, CompassOctant::West},
      {"a pad without the axis gives 0", {{0.0f, 0.0f}, {0.0f, 0.7f}}, CompassOctant::North},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Devices d;
    d.pads.resize(c.pads.size());
    for (std::size_t i = 0; i < c.pads.size(); ++i) d.stick(i, c.pads[i].first, c.pads[i].second);
    EXPECT_EQ(d.frame(0.0), c.expected);
  }
}

TEST(MoveFocusInDirection, ABindingWinsOverTheStickWhoseRepeatStillRuns) {
  Devices d;
  d.pads.resize(1);
  d.stick(0, 0.0f, 0.9f);
  EXPECT_EQ(d.frame(0.0, {KeyCode::KeyS}), CompassOctant::South);
  // The stick is evaluated even when a key decides the frame. Its North is recorded at 0.0 without
  // being returned, so its next report is due at 0.35 and not at 0.1.
  EXPECT_EQ(d.repeat.direction, std::uint8_t(CompassOctant::North));
  EXPECT_EQ(d.frame(0.1), std::nullopt) << "the stick's first report was taken by the binding's frame";
  EXPECT_EQ(d.frame(0.35), CompassOctant::North);
}

TEST(InteractByKeyOrPad, AMousePressNeverActivatesThroughTheFocus) {
  Devices d;
  d.pads.resize(1);
  std::vector<const tw::input::Gamepad*> listed{&d.pads[0]};
  d.pads[0].buttons.press(GamepadButton{GamepadButton::South});
  EXPECT_TRUE(interact_by_key_or_pad(ActionInput{d.keys, d.mouse, listed}, d.bindings));
  d.mouse.press(tw::input::MouseButton{tw::input::MouseButton::Left});
  // The pad button still counts as just pressed here; the mouse press in the same frame is what
  // turns the answer to false.
  EXPECT_FALSE(interact_by_key_or_pad(ActionInput{d.keys, d.mouse, listed}, d.bindings))
      << "the pointer press acts on the button under it";
  d.pads[0].buttons.clear();
  d.mouse.clear();
  // clear() removes only the fresh marks, and the pad button was never released, so this also
  // shows that a held button doesn't activate again.
  EXPECT_FALSE(interact_by_key_or_pad(ActionInput{d.keys, d.mouse, listed}, d.bindings));
}
