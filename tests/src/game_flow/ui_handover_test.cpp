// The window and input layer handed over to the UI.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>

#include "core_game/core_game.hpp"
#include "game_state.hpp"
#include "game_state_ui.hpp"
#include "input/input.hpp"
#include "perf_overlay/perf_overlay.hpp"
#include "settings/settings.hpp"
#include "window/window.hpp"

using namespace tarn;
using tw::input::ButtonInput;
using tw::input::MouseButton;

namespace {

// Builds a key event with the rest zeroed. Only the scancode is set, not the keycode, so the
// conversion under test has to work from the physical key.
SDL_Event key_down(SDL_Scancode sc, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = sc;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}
SDL_Event text(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Copies at most the size of SDL's fixed text buffer and always terminates it, so longer input
  // is cut, not overrun.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
  return e;
}

}  // namespace

TEST(UiHandover, TypedTextAndEditingKeysInEventOrder) {
  // Seven events give six keys: the A key-down is dropped because its letter already comes from
  // the text event, while the repeated Backspace counts as a second one.
  const SDL_Event evs[] = {text("a"),
                           key_down(SDL_SCANCODE_A),
                           text("ß"),
                           key_down(SDL_SCANCODE_BACKSPACE),
                           key_down(SDL_SCANCODE_BACKSPACE, true),
                           key_down(SDL_SCANCODE_LEFT),
                           key_down(SDL_SCANCODE_RETURN)};
  const auto keys = ui_text_keys(evs);
  using tw::ui::TextKey;
  ASSERT_EQ(keys.size(), 6u) << "a letter key itself is no editing key: its text comes as text input";
  EXPECT_EQ(keys[0].key, TextKey::Character);
  EXPECT_EQ(keys[0].text, "a");
  EXPECT_EQ(keys[1].text, "ß");
  EXPECT_EQ(keys[2].key, TextKey::Backspace);
  EXPECT_EQ(keys[3].key, TextKey::Backspace) << "a held key repeats";
  EXPECT_EQ(keys[4].key, TextKey::Left);
  EXPECT_EQ(keys[5].key, TextKey::Enter);
}

// Held and just-pressed states are checked separately, because a click that starts and ends within
// one frame shows up only in the second.
TEST(UiHandover, MouseButtonsBecomePointerButtons) {
  ButtonInput<MouseButton> b;
  b.press(MouseButton{MouseButton::Right});
  auto p = ui_pointer_from_mouse(tw::ui::Vec2{10, 20}, b);
  EXPECT_FALSE(p.pressed[std::size_t(tw::ui::PointerButton::Primary)]);
  EXPECT_TRUE(p.pressed[std::size_t(tw::ui::PointerButton::Secondary)]);
  ASSERT_TRUE(p.position);
  EXPECT_EQ(p.position->x, 10.0f);
  // Without a cursor position the pointer has none either; the button state is still passed on.
  EXPECT_FALSE(ui_pointer_from_mouse(std::nullopt, b).position) << "outside the window";
  // Down and up again within the frame: not held, but pressed since the last frame.
  b.press(MouseButton{MouseButton::Left});
  b.release(MouseButton{MouseButton::Left});
  p = ui_pointer_from_mouse(tw::ui::Vec2{10, 20}, b);
  EXPECT_FALSE(p.pressed[std::size_t(tw::ui::PointerButton::Primary)]);
  EXPECT_TRUE(p.just_pressed[std::size_t(tw::ui::PointerButton::Primary)]);
  EXPECT_TRUE(p.just_pressed[std::size_t(tw::ui::PointerButton::Secondary)]);
  // Clearing ends the just-pressed state while the right button stays held, so the next check must
  // be false.
  b.clear();
  EXPECT_FALSE(ui_pointer_from_mouse(std::nullopt, b).just_pressed[std::size_t(tw::ui::PointerButton::Secondary)]);
}

// Runs the input, UI and hand-over plugins on made-up SDL events, without opening a real window.
class UiHandoverApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::input::InputPlugin{}, tw::ui::UiPlugin{}, UiHandoverPlugin{});
    // The window keeps its default size, which the viewport check expects to be 1280 by 720.
    app_.world().spawn(tw::window::Window{}, tw::window::PrimaryWindow{});
    app_.world().insert_resource(tw::window::SdlEvents{});
  }
  void frame(std::vector<SDL_Event> evs) {
    // Replaces the whole list, so events from the frame before are not delivered twice; an empty
    // list stands for a quiet frame.
    app_.world().resource_mut<tw::window::SdlEvents>().events = std::move(evs);
    app_.update(std::chrono::milliseconds(16));
  }
  tw::app::App app_;
};

// The cursor is moved and the layout built in earlier frames, so the last frame carries nothing
// but the button press, and any delay in handing it over would leave the button unpressed.
TEST_F(UiHandoverApp, ThisFramesClickReachesTheUi) {
  // A button covering the window: the press must be seen in the frame the SDL events arrive.
  tw::ui::Node full;
  full.width = tw::ui::Val::Percent(100);
  full.height = tw::ui::Val::Percent(100);
  const auto button = app_.world().spawn(full, tw::ui::Button{}, tw::ui::Interaction::None).id();
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  // At 100, 100 the cursor is well inside the button, which fills the whole window.
  move.motion.x = 100;
  move.motion.y = 100;
  frame({move});
  frame({});  // the layout of the first frame is what picking uses
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  frame({down});
  EXPECT_EQ(*app_.world().get<tw::ui::Interaction>(button), tw::ui::Interaction::Pressed);
  // The viewport follows the window's physical size.
  EXPECT_EQ(app_.world().resource<tw::ui::UiViewport>().size, (tw::ui::Vec2{1280, 720}));
}

TEST_F(UiHandoverApp, TypedTextReachesTheFocusedInput) {
  const auto input = app_.world().spawn(tw::ui::Node{}, tw::ui::TextInput{}).id();
  // Gives the new input one frame in the UI before it receives focus.
  frame({});
  app_.world().resource_mut<tw::ui::InputFocus>().focused = input;
  // Order within the frame decides the result: "h", "hi", back to "h", then "ho". Handling all
  // text first and the Backspace afterwards would leave "hi".
  frame({text("h"), text("i"), key_down(SDL_SCANCODE_BACKSPACE), text("o")});
  EXPECT_EQ(app_.world().get<tw::ui::TextInputValue>(input)->value, "ho");
}

// Presses are simulated on the key resource directly, as no input plugin is added here; the test
// itself must therefore clear the just-pressed state between frames.
TEST(FpsStats, BoundKeyTogglesTheOverlay) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{}, tw::perf_overlay::PerfOverlayPlugin{});
  app.add_systems(tw::app::Update,
                  tw::app::systems(toggle_fps_stats).before(tw::perf_overlay::PerfOverlaySystems::Setup));
  auto& w = app.world();
  w.init_resource<ButtonInput<tw::input::KeyCode>>();
  SettingsGlobal s;
  // Bound to a key other than the default, so that a toggle ignoring the settings would be caught
  // by the F1 press.
  s.key_bindings.toggle_fps_stats = tw::input::KeyCode::F7;
  w.insert_resource(s);
  const auto roots = [&] {
    std::vector<tw::ecs::Entity> out;
    for (auto [e, r] : w.query<tw::ecs::Entity, const tw::perf_overlay::PerfOverlayRoot&>()) out.push_back(e);
    return out;
  };
  // Counts the lines across the whole world, not below a root, so lines left behind by a removed
  // overlay would show up.
  const auto lines = [&] {
    std::size_t n = 0;
    for (auto l : w.query<const tw::perf_overlay::PerfOverlayLine&>()) {
      (void)l;
      ++n;
    }
    return n;
  };
  const auto press = [&](tw::input::KeyCode k) {
    auto& keys = w.resource_mut<ButtonInput<tw::input::KeyCode>>();
    // A key that is still held would not count as newly pressed, so it is released and the old
    // edges cleared before the press.
    keys.release(k);
    keys.clear();
    keys.press(k);
    app.update(std::chrono::milliseconds(16));
  };
  press(tw::input::KeyCode::F1);
  EXPECT_TRUE(roots().empty()) << "the default key is rebound";
  press(tw::input::KeyCode::F7);
  ASSERT_EQ(roots().size(), 1u);
  EXPECT_EQ(w.get<tw::perf_overlay::PerfOverlayRoot>(roots()[0])->entries, tw::perf_overlay::standard_entries());
  EXPECT_EQ(lines(), 13u) << "the set-up step ran in the frame of the press";
  // Clears only the just-pressed edge: F7 stays held, and a toggle that looked at the held state
  // would remove the overlay here.
  w.resource_mut<ButtonInput<tw::input::KeyCode>>().clear();
  app.update(std::chrono::milliseconds(16));
  EXPECT_EQ(roots().size(), 1u) << "held, not pressed again";
  press(tw::input::KeyCode::F7);
  EXPECT_TRUE(roots().empty());
  EXPECT_EQ(lines(), 0u) << "the lines go with their root";
}
