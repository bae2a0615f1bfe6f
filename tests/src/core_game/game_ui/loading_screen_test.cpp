// The loading screen: built once on entering the game, faded over 1.2 s when the second stage ends.
#include "core_game/loading_screen/loading_screen.hpp"
#include "ui_fixture.hpp"

namespace tarn::testing {
namespace {

using namespace tw::ecs;
using namespace tw::ui;

// SetUp replaces the base version without calling it, because that one starts the app already in
// GameState::Game. Here the app starts outside the game, so a test can watch the screen being
// built on entry.
class LoadingScreenTest : public GameUiTest {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{}, tw::ui::UiPlugin{}, tw::tween::TweenPlugin{});
    w().insert_resource(shipped_texts("en-US"));
    w().insert_resource(MainMenuAssets{});
    app.init_state<GameState>();
    app.add_sub_state<GameMode>(GameState::Game);
    app.add_plugins(LoadingScreen{});
    frame();
  }
  void set_game_state(GameState s) {
    w().resource_mut<tw::app::NextState<GameState>>().set(s);
    frame();
  }
  std::size_t screens() { return w().query<Entity, With<LoadingScreenMarker>>().count(); }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const Text& t : w().query<const Text&, With<LoadingScreenText>>()) out.push_back(t.value);
    return out;
  }
};

TEST_F(LoadingScreenTest, StaysThroughBothStagesThenFadesAndGoes) {
  set_game_state(GameState::Game);
  ASSERT_EQ(screens(), 1u);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Tarnwright", "Loading..."}));
  // Moving to the second stage must neither remove the screen nor build another one.
  enter(GameMode::StageTwoLoading);
  EXPECT_EQ(screens(), 1u);
  // The state is set by hand because enter() would run a 16 ms frame and shift every fade time
  // checked below.
  w().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
  frame(std::chrono::microseconds(0));  // the fade starts; no time passes in this frame
  const Entity root = *w().query<Entity, With<LoadingScreenMarker>>().single();
  // The virtual clock caps a frame's delta, so the fade is driven in steps.
  for (int i = 0; i < 6; ++i) frame(100ms);
  // Six steps of 100 ms are half of the 1200 ms fade, so the background and the texts should both
  // be at half opacity.
  EXPECT_NEAR(w().get<BackgroundColor>(root)->color.a, 0.5f, 1e-4f);
  for (const TextColor& c : w().query<const TextColor&, With<LoadingScreenText>>()) EXPECT_NEAR(c.color.a, 0.5f, 1e-4f);
  EXPECT_EQ(screens(), 1u);
  for (int i = 0; i < 5; ++i) frame(100ms);
  // This brings the fade to 600 + 500 + 99 = 1199 ms, where the screen must still exist; the last
  // millisecond removes it.
  frame(99ms);
  EXPECT_EQ(screens(), 1u);
  frame(1ms);
  EXPECT_EQ(screens(), 0u);
  // The flag has to fall with the screen, or the next game would get none.
  EXPECT_FALSE(w().resource<LoadingScreenState>().spawned);
}

TEST_F(LoadingScreenTest, BuiltOnceAndClearedWhenTheGameIsLeft) {
  set_game_state(GameState::Game);
  // Runs the spawning system a second time while a screen is up; the count of one shows that it
  // does not build twice.
  app.world().run_system_once(spawn_loading_screen);
  EXPECT_EQ(screens(), 1u);
  set_game_state(GameState::Menu);
  EXPECT_EQ(screens(), 0u);
  EXPECT_FALSE(w().resource<LoadingScreenState>().spawned);
  // The texts are read when the screen is built, so the next game shows the new language.
  w().insert_resource(shipped_texts("de-DE"));
  set_game_state(GameState::Game);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Tarnwright", "Lädt..."}));
}

TEST_F(LoadingScreenTest, TheWorldIsNotDrawnBehindTheOpaqueScreen) {
  // The presence of the resource alone is the signal; it carries no value to check.
  auto hidden = [&] { return w().contains_resource<tw::render::WorldViewsHidden>(); };
  EXPECT_FALSE(hidden()) << "no loading screen in the menu";
  set_game_state(GameState::Game);
  EXPECT_TRUE(hidden());
  enter(GameMode::StageTwoLoading);
  EXPECT_TRUE(hidden());
  w().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
  frame();
  EXPECT_FALSE(hidden()) << "the fade shows the world from its first frame";
  // With the 16 ms of the frame before, this makes 1316 ms, enough to outlast the fade.
  for (int i = 0; i < 13; ++i) frame(100ms);
  ASSERT_EQ(screens(), 0u);
  EXPECT_FALSE(hidden());
  set_game_state(GameState::Menu);
  set_game_state(GameState::Game);
  EXPECT_TRUE(hidden()) << "the next game's screen hides it again";
  // No fade runs on this path, so leaving the game has to lift the hiding by itself.
  set_game_state(GameState::Menu);
  EXPECT_FALSE(hidden()) << "leaving the game while loading shows it";
}

}  // namespace
}  // namespace tarn::testing
