/*
 * Checks the input layer at three levels: the tables that turn SDL numbers into button, axis and
 * key names, then the per-frame resources fed with hand-made SDL events, then a gamepad driven
 * through SDL's virtual joysticks. The tests with an app fill the SdlEvents resource themselves,
 * and one 16 ms update consumes it, so an update stands for a frame. Pressed keys and pads carry
 * over from one update to the next, so the steps inside a test depend on their order. The virtual
 * pad tests are skipped where SDL offers no such device.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "input/input.hpp"
#include "window/window.hpp"

using namespace tw;
using namespace tw::input;

TEST(GamepadMapping, ShoulderControlsFollowTheBindingNames) {
  // The lower, analogue shoulder control is LeftTrigger/RightTrigger; the bumper is LeftTrigger2/RightTrigger2.
  EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), GamepadButton{GamepadButton::LeftTrigger2});
  EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), GamepadButton{GamepadButton::RightTrigger2});
  // SDL reports the triggers as axes, not buttons, so they have a table of their own that gives
  // each one both a button and an axis name.
  const auto& triggers = sdl_trigger_table();
  ASSERT_EQ(triggers.size(), 2u);
  // The two entries may come in either order: whatever is not the left trigger has to be the right
  // one.
  for (const auto& t : triggers) {
    if (t.sdl_axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT) {
      EXPECT_EQ(t.button, GamepadButton{GamepadButton::LeftTrigger});
      EXPECT_EQ(t.axis, GamepadAxis{GamepadAxis::LeftZ});
    } else {
      EXPECT_EQ(t.sdl_axis, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
      EXPECT_EQ(t.button, GamepadButton{GamepadButton::RightTrigger});
      EXPECT_EQ(t.axis, GamepadAxis{GamepadAxis::RightZ});
    }
  }
}

TEST(GamepadMapping, EveryStandardButtonHasOneDistinctName) {
  struct Case {
    int sdl;
    GamepadButton::Kind kind;
  };
  // The two shoulder buttons are left out because the test above covers them.
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_A, GamepadButton::South},
      {SDL_CONTROLLER_BUTTON_B, GamepadButton::East},
      {SDL_CONTROLLER_BUTTON_X, GamepadButton::West},
      {SDL_CONTROLLER_BUTTON_Y, GamepadButton::North},
      {SDL_CONTROLLER_BUTTON_BACK, GamepadButton::Select},
      {SDL_CONTROLLER_BUTTON_START, GamepadButton::Start},
      {SDL_CONTROLLER_BUTTON_GUIDE, GamepadButton::Mode},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, GamepadButton::LeftThumb},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GamepadButton::RightThumb},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, GamepadButton::DPadUp},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GamepadButton::DPadDown},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GamepadButton::DPadLeft},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GamepadButton::DPadRight},
  };
  for (const Case& c : cases) EXPECT_EQ(gamepad_button_from_sdl(c.sdl), GamepadButton{c.kind}) << c.sdl;
  // This walks the whole table rather than the cases above, so a row that reuses a button fails
  // even if its SDL number is not listed there.
  std::vector<GamepadButton> seen;
  for (const auto& m : sdl_button_table()) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), m.button), 0) << "mapped twice: " << int(m.button.kind);
    seen.push_back(m.button);
  }
  // Buttons without a name keep their SDL number.
  EXPECT_EQ(gamepad_button_from_sdl(200), GamepadButton::other(200));
}

TEST(KeyCodes, W3cNamesRoundTripAndMapFromScancodes) {
  struct Case {
    const char* name;
    int scancode;
  };
  const Case cases[] = {{"KeyA", SDL_SCANCODE_A},
                        {"KeyZ", SDL_SCANCODE_Z},
                        {"Enter", SDL_SCANCODE_RETURN},
                        {"ShiftLeft", SDL_SCANCODE_LSHIFT},
                        {"ShiftRight", SDL_SCANCODE_RSHIFT},
                        {"Space", SDL_SCANCODE_SPACE},
                        {"Tab", SDL_SCANCODE_TAB},
                        {"Escape", SDL_SCANCODE_ESCAPE},
                        {"F1", SDL_SCANCODE_F1},
                        {"Digit0", SDL_SCANCODE_0},
                        {"Backquote", SDL_SCANCODE_GRAVE}};
  // Each row is followed in four directions: name to code, code to name, scancode to code and code
  // to scancode.
  for (const Case& c : cases) {
    auto k = key_code_from_name(c.name);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(k) << c.name;
    EXPECT_EQ(key_code_name(*k), c.name);
    EXPECT_EQ(key_code_from_sdl_scancode(c.scancode), *k) << c.name;
    EXPECT_EQ(sdl_scancode_of(*k), c.scancode);
  }
  // The lookup is case-sensitive: "KeyA" is a name, "keya" is not.
  EXPECT_FALSE(key_code_from_name("keya"));
  // Scancodes outside SDL's range, below zero or past the end, must give Unidentified instead of
  // indexing a table out of bounds.
  EXPECT_EQ(key_code_from_sdl_scancode(-3), KeyCode::Unidentified);
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_NUM_SCANCODES + 5), KeyCode::Unidentified);
}

namespace {
// Fields not set here are zero, including the event's own pressed/released state, so a press is
// told from a release by the event type alone.
SDL_Event key(SDL_Scancode sc, bool down, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = sc;
  e.key.repeat = repeat;
  return e;
}
struct InputApp : ::testing::Test {
  app::App app;
  void SetUp() override {
    app.add_plugins(app::MinimalPlugins{}, InputPlugin{});
    app.init_resource<window::SdlEvents>();
  }
  // Runs one frame that sees exactly these events. They are cleared afterwards, so an update made
  // without this helper would not read them a second time.
  void frame(std::vector<SDL_Event> evs) {
    app.world().resource_mut<window::SdlEvents>().events = std::move(evs);
    app.update(std::chrono::milliseconds(16));
    app.world().resource_mut<window::SdlEvents>().events.clear();
  }
  // Refers to the live resource, so each call after a frame reads that frame's state.
  const ButtonInput<KeyCode>& keys() { return app.world().resource<ButtonInput<KeyCode>>(); }
};
}  // namespace

TEST_F(InputApp, JustStatesLastOneFrameAndRepeatsAreNotPresses) {
  frame({key(SDL_SCANCODE_W, true)});
  EXPECT_TRUE(keys().pressed(KeyCode::KeyW));
  EXPECT_TRUE(keys().just_pressed(KeyCode::KeyW));
  // SDL keeps sending key-down events, marked as repeats, while a key is held. The key stays
  // pressed, but the repeat must not count as a new press.
  frame({key(SDL_SCANCODE_W, true, true)});
  EXPECT_TRUE(keys().pressed(KeyCode::KeyW));
  EXPECT_FALSE(keys().just_pressed(KeyCode::KeyW));
  frame({key(SDL_SCANCODE_W, false)});
  EXPECT_FALSE(keys().pressed(KeyCode::KeyW));
  EXPECT_TRUE(keys().just_released(KeyCode::KeyW));
  // The just-states have to expire even in a frame without any event.
  frame({});
  EXPECT_FALSE(keys().just_released(KeyCode::KeyW));
  // Press and release inside one frame: both just-states are seen.
  frame({key(SDL_SCANCODE_E, true), key(SDL_SCANCODE_E, false)});
  // The release must not wipe out the press of the same frame, or a tap shorter than a frame would
  // go unnoticed.
  EXPECT_TRUE(keys().just_pressed(KeyCode::KeyE));
  EXPECT_TRUE(keys().just_released(KeyCode::KeyE));
  EXPECT_FALSE(keys().pressed(KeyCode::KeyE));
}

TEST_F(InputApp, FocusLossReleasesHeldKeys) {
  frame({key(SDL_SCANCODE_A, true)});
  // No key-up is sent in this test: the release has to follow from the focus loss alone. Otherwise
  // a key let go while another window has the focus could stay held.
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  frame({lost});
  EXPECT_FALSE(keys().pressed(KeyCode::KeyA));
  EXPECT_TRUE(keys().just_released(KeyCode::KeyA));
}

TEST_F(InputApp, MouseButtonsMotionAndWheel) {
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_X1;
  SDL_Event mv{};
  mv.type = SDL_MOUSEMOTION;
  mv.motion.xrel = 3;
  mv.motion.yrel = -2;
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  // The whole-number wheel field stays zero, so the scroll must come from the precise one. The
  // flipped direction reverses its sign: 1.5 becomes -1.5.
  wheel.wheel.preciseY = 1.5f;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  // The motion event is sent twice to show that a frame adds up its motions: 3 + 3 = 6 and -2 - 2
  // = -4.
  frame({down, mv, mv, wheel});
  const auto& mb = app.world().resource<ButtonInput<MouseButton>>();
  EXPECT_TRUE(mb.just_pressed({MouseButton::Back}));
  EXPECT_EQ(mouse_button_from_sdl(SDL_BUTTON_X2), MouseButton{MouseButton::Forward});
  EXPECT_EQ(mouse_button_from_sdl(9), MouseButton::other(9));
  EXPECT_EQ(app.world().resource<AccumulatedMouseMotion>().delta, glm::vec2(6, -4));
  EXPECT_FLOAT_EQ(app.world().resource<AccumulatedMouseScroll>().delta.y, -1.5f);
  // The accumulated motion covers one frame only and is back to zero in a frame without motion.
  frame({});
  EXPECT_EQ(app.world().resource<AccumulatedMouseMotion>().delta, glm::vec2(0, 0));
}

// An app with the input plug-in and one virtual SDL game controller (SDL 2.26's virtual joysticks).
struct VirtualPad : ::testing::Test {
  app::App app;
  // Device index of the virtual pad, or -1 while none is attached.
  int dev = -1;
  // Borrowed from SDL and not closed here; it is of no use once the device is detached.
  SDL_Joystick* js = nullptr;
  void SetUp() override {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no SDL game controller support";
    dev = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                    SDL_CONTROLLER_BUTTON_MAX, 0);
    if (dev < 0) GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
    app.add_plugins(app::MinimalPlugins{}, InputPlugin{});
    app.init_resource<window::SdlEvents>();
    app.update(std::chrono::milliseconds(16));  // opens pads present at start-up
    // SDL finds a joystick by instance id only if it is already open, so this must follow the
    // update, and a null result means the input plug-in did not open the pad.
    js = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(dev));
    ASSERT_NE(js, nullptr);
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped SetUp too, so there may be no device to detach.
    // After a detach, one more step lets the app see the removal while the SDL subsystem is still
    // up.
    if (dev >= 0 && SDL_JoystickDetachVirtual(dev) == 0) step();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  std::vector<ecs::Entity> pads() {
    std::vector<ecs::Entity> v;
    for (auto e : app.world().query<ecs::Entity, ecs::With<Gamepad>>()) v.push_back(e);
    return v;
  }
  // Hands SDL's events of the virtual pad's new state to one frame.
  void step() {
    // Values set on a virtual joystick take effect only at the next joystick update, which turns
    // them into events.
    SDL_JoystickUpdate();
    std::vector<SDL_Event> evs;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) evs.push_back(ev);
    app.world().resource_mut<window::SdlEvents>().events = evs;
    app.update(std::chrono::milliseconds(16));
  }
};

TEST_F(VirtualPad, ConnectsWithTriggersAndBumpersAndDisconnects) {
  ASSERT_EQ(pads().size(), 1u);
  ecs::Entity pad = pads()[0];
  // Both left shoulder controls are moved in the same step, so a swap of bumper and trigger would
  // show.
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000);
  step();
  const Gamepad* g = app.world().get<Gamepad>(pad);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->just_pressed({GamepadButton::LeftTrigger2}));
  EXPECT_TRUE(g->pressed({GamepadButton::LeftTrigger}));
  // A virtual joystick axis spans -32768..32767, which SDL maps onto the trigger's 0..32767.
  EXPECT_NEAR(g->get(GamepadButton{GamepadButton::LeftTrigger}), (30000 + 32768) / 65535.0f, 2e-3);
  // Between the thresholds a pressed trigger stays pressed.
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_TRIGGERLEFT, static_cast<Sint16>(0.7f * 65535 - 32768));
  // 0.7 * 65535 - 32768 is about 13106, which SDL maps back to roughly 0.7 of the trigger's
  // travel.
  step();
  EXPECT_TRUE(app.world().get<Gamepad>(pad)->pressed({GamepadButton::LeftTrigger}));
  // The lowest raw value is a fully released trigger, not a half-pulled one.
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  step();
  EXPECT_TRUE(app.world().get<Gamepad>(pad)->just_released({GamepadButton::LeftTrigger}));
  SDL_JoystickDetachVirtual(dev);
  // Keeps TearDown from detaching the same device again.
  dev = -1;
  step();
  EXPECT_TRUE(pads().empty());
}

// Which device the player uses is told by these messages: each change of a pad's button or axis, with the
// pad and the new value, in event order.
TEST_F(VirtualPad, ChangesArriveAsMessagesWithValues) {
  ASSERT_EQ(pads().size(), 1u);
  const ecs::Entity pad = pads()[0];
  // The cursors live outside the lambda, so each call returns only the messages written since the
  // call before.
  ecs::MessageCursor buttons_cursor, axes_cursor;
  auto changes = [&] {
    step();
    std::vector<GamepadButtonChangedEvent> b;
    std::vector<GamepadAxisChangedEvent> a;
    for (const auto& m :
         ecs::read_messages(app.world().resource<ecs::Messages<GamepadButtonChangedEvent>>(), buttons_cursor))
      b.push_back(m);
    for (const auto& m :
         ecs::read_messages(app.world().resource<ecs::Messages<GamepadAxisChangedEvent>>(), axes_cursor))
      a.push_back(m);
    return std::pair{b, a};
  };
  changes();  // whatever SDL reports on opening

  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTX, 16384);
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTY, 8192);  // SDL's y grows downwards
  auto [b1, a1] = changes();
  ASSERT_EQ(b1.size(), 1u);
  EXPECT_EQ(b1[0].entity, pad);
  EXPECT_EQ(b1[0].button, GamepadButton{GamepadButton::South});
  EXPECT_TRUE(b1[0].pressed);
  EXPECT_FLOAT_EQ(b1[0].value, 1.0f);
  ASSERT_EQ(a1.size(), 2u);
  EXPECT_EQ(a1[0].axis, GamepadAxis{GamepadAxis::LeftStickX});
  // 16384 / 32767 is about 0.5. For the other axis 8192 / 32767 is about 0.25, and the sign is
  // turned because up is positive here.
  EXPECT_NEAR(a1[0].value, 0.5f, 1e-3);
  EXPECT_EQ(a1[1].axis, GamepadAxis{GamepadAxis::LeftStickY});
  EXPECT_NEAR(a1[1].value, -0.25f, 1e-3);
  EXPECT_EQ(a1[1].entity, pad);

  // A trigger half pulled: an axis change and an analogue button change below the press threshold.
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);  // half of SDL's 0..32767 trigger range
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 0);
  auto [b2, a2] = changes();
  ASSERT_EQ(a2.size(), 1u);
  EXPECT_EQ(a2[0].axis, GamepadAxis{GamepadAxis::RightZ});
  EXPECT_NEAR(a2[0].value, 0.5f, 2e-3);
  ASSERT_EQ(b2.size(), 2u);
  // The release and the trigger change come from different SDL events. Sorting by button makes the
  // checks independent of which arrived first.
  std::sort(b2.begin(), b2.end(), [](auto& x, auto& y) { return x.button < y.button; });
  EXPECT_EQ(b2[0].button, GamepadButton{GamepadButton::South});
  EXPECT_FALSE(b2[0].pressed);
  EXPECT_FLOAT_EQ(b2[0].value, 0.0f);
  EXPECT_EQ(b2[1].button, GamepadButton{GamepadButton::RightTrigger});
  EXPECT_FALSE(b2[1].pressed);
  // Raw 0 lies in the middle of the axis: (0 + 32768) / 65535 is about 0.5. The value is reported
  // although the button does not count as pressed.
  EXPECT_NEAR(b2[1].value, 0.5f, 2e-3);

  // Nothing moved: no messages.
  auto [b3, a3] = changes();
  // The trigger is still held at half, so this also shows that a steady value is not sent again
  // every frame.
  EXPECT_TRUE(b3.empty());
  EXPECT_TRUE(a3.empty());
}
