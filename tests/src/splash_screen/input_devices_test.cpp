// Pad classification, the last input source with its thresholds, and the glyph family that follows it.
#include <gtest/gtest.h>

#include <SDL.h>

#include "asset/plugin.hpp"
#include "settings/settings.hpp"
#include "splash_screen/controller_global/controller_global.hpp"
#include "src/splash_screen/collections.hpp"
#include "src/splash_screen/input_layer_ready.hpp"
#include "window/window.hpp"

namespace tarn::testing {
namespace {

using tw::input::GamepadAxis;
using tw::input::GamepadButton;
using tw::input::KeyCode;
using F = DeviceFamily;

// Checks how raw input decides which glyph family is shown. The pure functions for classifying a
// pad and resolving the preference are tested directly. The fixtures then run the input layer
// frame by frame and read its resources: input sets LastInputSource, the preference and that
// source give ControllerType, and GamepadIcons holds the matching images. LastSource writes
// ready-made messages, while VirtualDeck drives an SDL virtual joystick so that SDL's own events
// are covered too. In both, a change shows only after a frame has run.
tw::input::Gamepad named_pad(std::string name) {
  tw::input::Gamepad pad;
  pad.name = std::move(name);
  return pad;
}

TEST(InputDevices, APadIsASteamDeckWhenItsNameSaysSteam) {
  struct Case {
    std::optional<std::string> name;
    DeviceFamily family;
  };
  // The letters "steam" must stand together, in either case and at any position: "valve sTeAm
  // controller" matches, "Ste am" does not. A pad without a name falls to Xbox.
  const Case cases[] = {
      {"Steam Deck", F::SteamDeck},
      {"STEAM Virtual Gamepad", F::SteamDeck},
      {"valve sTeAm controller", F::SteamDeck},
      {"Xbox Wireless Controller", F::Xbox},
      {"Ste am", F::Xbox},
      {std::nullopt, F::Xbox},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_gamepad(c.name), c.family) << c.name.value_or("(no name)");
  EXPECT_EQ(ConnectedControllerKinds{}.family_of(tw::ecs::Entity{}), F::Xbox) << "an unknown pad counts as Xbox";
}

TEST(InputDevices, ThePreferenceForcesAFamilyOrFollowsTheLastSource) {
  // Auto hands back the last source, while the three forced choices ignore it, so each is tried
  // against each possible source.
  for (F last : {F::KeyboardMouse, F::Xbox, F::SteamDeck}) {
    EXPECT_EQ(resolve_controller_type(ControlGuidePreference::Auto, last), last);
    EXPECT_EQ(resolve_controller_type(ControlGuidePreference::KeyboardMouse, last), F::KeyboardMouse);
    EXPECT_EQ(resolve_controller_type(ControlGuidePreference::Xbox, last), F::Xbox);
    EXPECT_EQ(resolve_controller_type(ControlGuidePreference::SteamDeck, last), F::SteamDeck);
  }
}

// The input layer with distinct glyph images, fed messages in PreUpdate as the platform's input layer writes
// them (so they live for that frame and the next).
class LastSource : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{tw::asset::EmbeddedTable{}},
                    tw::asset::AssetPlugin{});
    app.init_resource<SettingsGlobal>();
    // Inserts empty collections, so it has to run before the distinct ones below, which replace
    // the Xbox and Steam Deck sets. The keyboard set stays empty. SettingsGlobal must already be
    // in the world.
    add_ready_input_layer(app);
    const auto& server = app.world().resource<tw::asset::AssetServer>();
    app.insert_resource(distinct_collection<XboxSeriesAssets>(server));
    app.insert_resource(distinct_collection<SteamDeckAssets>(server));
    // Writes the queued messages in the order they were sent, then empties the queue so that each
    // is written once. The system keeps a pointer to the fixture, which holds because `app` is
    // declared after `pending` and so is destroyed before it.
    app.add_systems(tw::app::PreUpdate, [this](tw::ecs::World& w) {
      for (auto& write : pending) write(w);
      pending.clear();
    });
    // Runs one frame so that the layer's start-up work is over before a test body begins.
    frame();
  }
  void frame() { app.update(std::chrono::milliseconds(16)); }
  template <class M>
  void send(M m) {
    // The message is captured by value because it is written only when the next frame runs.
    pending.push_back([m](tw::ecs::World& w) { w.write_message(m); });
  }
  std::vector<std::function<void(tw::ecs::World&)>> pending;
  F last() { return app.world().resource<LastInputSource>().family; }
  F shown() { return app.world().resource<ControllerType>().family; }
  // Names the south icon by searching the Xbox set first and then the Steam Deck set. Both were
  // filled from one server, so a handle can match in only one of them; the result is empty if
  // neither holds it.
  std::string south_glyph() {
    const auto& icons = app.world().resource<GamepadIcons>();
    std::string k = key_of(app.world().resource<XboxSeriesAssets>(), icons.south);
    return k.empty() ? key_of(app.world().resource<SteamDeckAssets>(), icons.south) : k;
  }
  // Runs a frame after the change because the shown family and the icons are updated by systems,
  // not by the write itself.
  void prefer(ControlGuidePreference p) {
    app.world().resource_mut<SettingsGlobal>().control_guide_preference = p;
    frame();
  }
  // The connection message goes straight into the world and not through `pending`, and the pad is
  // classified only once a frame has run.
  tw::ecs::Entity deck() { return connect_pad(app, named_pad("Steam Deck")); }
  tw::app::App app;
};

TEST_F(LastSource, ThresholdsOfSticksAndButtons) {
  const auto pad = connect_pad(app);
  frame();
  struct Case {
    const char* what;
    bool axis;
    float value;
    bool switches;
  };
  // Both limits are inclusive, 0.2 for a stick and 0.5 for a trigger, and a stick counts by its
  // magnitude, so -0.2 switches while 0.19 does not.
  const Case cases[] = {
      {"stick at 0.19", true, 0.19f, false},
      {"stick at -0.2", true, -0.2f, true},
      {"trigger at 0.49", false, 0.49f, false},
      {"trigger at 0.5", false, 0.5f, true},
  };
  for (const Case& c : cases) {
    // Puts the source back to the keyboard before each case, so that a switch can be seen. The key
    // gets a frame of its own because in a shared frame it would win and the pad message would
    // count one frame late.
    send(tw::input::KeyboardInput{KeyCode::KeyA, true, false});
    frame();
    ASSERT_EQ(last(), F::KeyboardMouse);
    // The trigger message carries false as its pressed flag in both of its cases, so the analogue
    // value alone decides.
    if (c.axis)
      send(tw::input::GamepadAxisChangedEvent{pad, {GamepadAxis::LeftStickX}, c.value});
    else
      send(tw::input::GamepadButtonChangedEvent{pad, {GamepadButton::RightTrigger}, false, c.value});
    frame();
    EXPECT_EQ(last(), c.switches ? F::Xbox : F::KeyboardMouse) << c.what;
    EXPECT_EQ(shown(), last()) << c.what;
  }
}

TEST_F(LastSource, KeyReleasesDoNotCountButPressesAndMouseMotionDo) {
  const auto pad = deck();
  frame();
  // A failed assertion in here leaves only the lambda, not the test that calls it.
  auto to_pad = [&] {
    send(tw::input::GamepadButtonChangedEvent{pad, {GamepadButton::South}, true, 1.0f});
    frame();
    ASSERT_EQ(last(), F::SteamDeck);
  };
  to_pad();
  EXPECT_EQ(south_glyph(), "steamdeck_a");
  send(tw::input::KeyboardInput{KeyCode::KeyA, false, false});
  frame();
  EXPECT_EQ(last(), F::SteamDeck) << "a key release";
  send(tw::input::MouseButtonInput{{tw::input::MouseButton::Left}, false});
  frame();
  EXPECT_EQ(last(), F::SteamDeck) << "a button release";
  send(tw::input::MouseMotion{{3.0f, 0.0f}});
  frame();
  EXPECT_EQ(last(), F::KeyboardMouse) << "mouse motion";
  EXPECT_EQ(south_glyph(), "xbox_a") << "keyboard and mouse show the Xbox set";
  // Goes back to the pad first; otherwise the source would already be the keyboard and the press
  // below would prove nothing.
  to_pad();
  send(tw::input::MouseButtonInput{{tw::input::MouseButton::Right}, true});
  frame();
  EXPECT_EQ(last(), F::KeyboardMouse) << "a mouse button press";
}

TEST_F(LastSource, KeyboardWinsTheFrameAndThePadMessageCountsNext) {
  const auto pad = deck();
  frame();
  send(tw::input::GamepadButtonChangedEvent{pad, {GamepadButton::South}, true, 1.0f});
  frame();
  ASSERT_EQ(last(), F::SteamDeck);
  send(tw::input::KeyboardInput{KeyCode::KeyW, true, false});
  send(tw::input::GamepadButtonChangedEvent{pad, {GamepadButton::South}, true, 1.0f});
  frame();
  EXPECT_EQ(last(), F::KeyboardMouse) << "keyboard and mouse win the frame";
  // Nothing new is sent, so the switch can only come from the pad message of the frame before. It
  // is still there because messages live for two frames, and it must have been left unread while
  // the keyboard won.
  frame();
  EXPECT_EQ(last(), F::SteamDeck) << "the pad message waited for the next run";
}

TEST_F(LastSource, AForcedPreferenceKeepsItsFamily) {
  const auto pad = deck();
  prefer(ControlGuidePreference::Xbox);
  EXPECT_EQ(shown(), F::Xbox);
  // A forced preference fixes what is shown but does not stop the tracking: the last source moves
  // to the deck and then to the keyboard while Xbox stays on screen.
  send(tw::input::GamepadButtonChangedEvent{pad, {GamepadButton::South}, true, 1.0f});
  frame();
  EXPECT_EQ(last(), F::SteamDeck);
  EXPECT_EQ(shown(), F::Xbox);
  send(tw::input::KeyboardInput{KeyCode::KeyA, true, false});
  frame();
  EXPECT_EQ(last(), F::KeyboardMouse);
  EXPECT_EQ(shown(), F::Xbox);
  prefer(ControlGuidePreference::KeyboardMouse);
  EXPECT_EQ(shown(), F::KeyboardMouse);
  EXPECT_EQ(south_glyph(), "xbox_a");
  prefer(ControlGuidePreference::Auto);
  EXPECT_EQ(shown(), F::KeyboardMouse) << "auto follows the last source";
}

TEST_F(LastSource, APadPresentWhenTheLayerStartsIsClassifiedAtOnce) {
  // A second app is needed because the fixture's own already has its input layer. This one has no
  // asset plugin, and its glyph collections stay empty.
  tw::app::App other;
  other.add_plugins(tw::app::MinimalPlugins{});
  other.init_resource<SettingsGlobal>();
  // Spawned before the layer is added, so the layer has to find the pad by looking at the world.
  const auto early = other.world().spawn(named_pad("Steam Deck")).id();  // no message
  add_ready_input_layer(other);
  other.update(std::chrono::milliseconds(16));
  EXPECT_EQ(other.world().resource<ConnectedControllerKinds>().family_of(early), F::SteamDeck);
  other.world().write_message(tw::input::GamepadButtonChangedEvent{early, {GamepadButton::South}, true, 1.0f});
  other.update(std::chrono::milliseconds(16));
  EXPECT_EQ(other.world().resource<LastInputSource>().family, F::SteamDeck);
}

// A real SDL virtual pad through the platform's input layer.
class VirtualDeck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no SDL game controller support";
    app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{tw::asset::EmbeddedTable{}},
                    tw::asset::AssetPlugin{}, tw::input::InputPlugin{});
    // The test itself supplies this resource, and step() fills it with the events of each frame.
    app.init_resource<tw::window::SdlEvents>();
    app.init_resource<SettingsGlobal>();
    add_ready_input_layer(app);
    const auto& server = app.world().resource<tw::asset::AssetServer>();
    app.insert_resource(distinct_collection<XboxSeriesAssets>(server));
    app.insert_resource(distinct_collection<SteamDeckAssets>(server));
    step({});
  }
  void TearDown() override {
    // The device has to go before the subsystem that owns it is shut down. The step after a
    // successful detach takes the removal events off SDL's process-wide queue, so the next test
    // does not receive them.
    if (dev >= 0 && SDL_JoystickDetachVirtual(dev) == 0) step({});
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  void attach(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The tests use the SDL_CONTROLLER_ constants as plain joystick axis and button indices, so
    // the device needs as many axes and buttons as those enums have.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    dev = SDL_JoystickAttachVirtualEx(&desc);
    if (dev < 0) GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
    // SDL_JoystickFromInstanceID finds only joysticks that are open, so the input layer must see
    // the device-added event and open the pad in this frame first.
    step({});
    js = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(dev));
    ASSERT_NE(js, nullptr);
  }
  // Hands SDL's events (and extra ones) to one frame.
  void step(std::vector<SDL_Event> extra) {
    // Turns the button and axis values set on the virtual device since the last step into queued
    // events, which the poll loop then collects.
    SDL_JoystickUpdate();
    std::vector<SDL_Event> evs;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) evs.push_back(ev);
    evs.insert(evs.end(), extra.begin(), extra.end());
    // Replaces the list of the frame before, so no event is handed over twice. The extra events
    // come after SDL's own.
    app.world().resource_mut<tw::window::SdlEvents>().events = evs;
    app.update(std::chrono::milliseconds(16));
  }
  F last() { return app.world().resource<LastInputSource>().family; }
  F shown() { return app.world().resource<ControllerType>().family; }
  tw::app::App app;
  // Negative means nothing was attached, in which case TearDown detaches nothing.
  int dev = -1;
  // Looked up and not opened by the fixture, so it is not closed here either.
  SDL_Joystick* js = nullptr;
};

TEST_F(VirtualDeck, PadInputSwitchesToItsFamilyAndAKeyBack) {
  attach("Steam Deck");
  step({});
  ASSERT_EQ(app.world().resource<ActiveActionBindings>().gamepads.size(), 1u);
  // Connecting a pad does not count as using it; the source stays with the keyboard until a button
  // goes down.
  EXPECT_EQ(last(), F::KeyboardMouse);
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 1);
  step({});
  EXPECT_EQ(last(), F::SteamDeck);
  EXPECT_EQ(shown(), F::SteamDeck);
  EXPECT_EQ(key_of(app.world().resource<SteamDeckAssets>(), app.world().resource<GamepadIcons>().view),
            "steamdeck_inventory");
  // The release gets its own step so that it does not share a frame with the key press below.
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 0);
  step({});
  // The virtual device has no keyboard, so the key event is built by hand and passed to step() as
  // an extra, without going through SDL's queue.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_E;
  step({key});
  EXPECT_EQ(last(), F::KeyboardMouse);
  EXPECT_EQ(key_of(app.world().resource<XboxSeriesAssets>(), app.world().resource<GamepadIcons>().view), "xbox_view");
}

TEST_F(VirtualDeck, AStickPastTheDeadZoneOfAnotherPadShowsXbox) {
  attach("Virtual Gamepad");
  step({});
  // 20000 of a full 32767 is about 0.61, well past the 0.2 a stick needs. The pad's name lacks
  // "steam", so the family is Xbox.
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  step({});
  EXPECT_EQ(last(), F::Xbox);
  EXPECT_EQ(shown(), F::Xbox);
}

}  // namespace
}  // namespace tarn::testing
