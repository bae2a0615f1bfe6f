// The start-up flow headless: settings, the fast asset set and the locale texts gate the move to the menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "asset/plugin.hpp"
#include "engine/asset/fixtures.hpp"
#include "localization/runtime/runtime.hpp"
#include "settings/file.hpp"
#include "splash_screen/controller_global/controller_global.hpp"
#include "splash_screen/splash_screen.hpp"
#include "support/data_home.hpp"
#include "ui/plugin.hpp"

namespace tarn::testing {
namespace {

namespace fs = std::filesystem;
using tw::asset::testing::FixtureTable;
using Ms = std::chrono::milliseconds;

// Runs the splash flow without a window and counts frames to see when the game state moves on to
// the menu. Splash uses the whole plugin over an in-memory asset table made from the shipped asset
// list, and finishes pending loads after each frame so that the frame count does not depend on
// machine speed. Countdown runs only the timer system and sets the loading state by hand. In both,
// a state change that is asked for in one frame is seen in the next, which is why the tests run a
// frame more than the timer needs.
std::string shipped_fast_assets() {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/assets/fast.assets.ron", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The fast asset list (optionally edited) with placeholder files for its 154 paths, and the logo.
void add_fast_assets(FixtureTable& t, const std::string& list) {
  t.add("fast.assets.ron", std::string_view(list));
  // Uses the program's own parser, so the placeholders follow the paths in the list, edited or
  // not. Entries of a kind other than a file get none.
  const auto parsed = tw::asset::parse_dynamic_asset_file(list);
  if (parsed)
    for (const auto& [key, entry] : parsed->entries)
      if (const auto* f = std::get_if<tw::asset::DynamicFile>(&entry.kind)) t.add_placeholder(f->path);
  t.add(kSplashLogoPath, tw::asset::testing::make_ktx2(200, 200));
}

class Splash : public ::testing::Test {
 protected:
  // Called by each test rather than from SetUp, so that a test can first write a config file or
  // pass an edited asset list.
  void build(const std::string& list = shipped_fast_assets()) {
    add_fast_assets(fixtures, list);
    app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{fixtures.table()},
                    tw::asset::AssetPlugin{});
    // Settings paths are resolved from `home.env`, as in write_config, so the plugin finds the
    // file a test has written.
    app.insert_resource(SettingsEnvironment{home.env, {}});
    app.init_state<GameState>();
    app.add_plugins(splash_plugin);
  }
  // One frame, then the loads it started are finished on the loader threads (however slow the machine), so
  // the number of frames, each of `dt` on the timer, is all that decides what happens.
  void frame(Ms dt = Ms(100)) {
    app.update(dt);
    EXPECT_TRUE(app.world().resource<tw::asset::AssetServer>().wait_idle()) << "the loader threads hung";
  }
  GameState state() { return app.world().resource<tw::app::State<GameState>>().get(); }
  SplashLoadingTracker tracker() { return app.world().resource<tw::app::State<SplashLoadingTracker>>().get(); }
  // Has to be called before the first frame, since the settings are read on entering the splash
  // state. The directory is created here because nothing else has made it by then.
  void write_config(const SettingsGlobal& s) {
    const auto dir = settings_directory(home.env);
    ASSERT_TRUE(dir);
    fs::create_directories(*dir);
    auto text = serialize_settings_global(s);
    ASSERT_TRUE(text);
    std::ofstream(*dir / kSettingsFileName) << *text;
  }
  tw::test::DataHome home;
  FixtureTable fixtures;
  tw::app::App app;
};

TEST_F(Splash, TheMenuWaitsASecondFromTheLocaleTextsAndNeedsTheFastAssets) {
  SettingsGlobal s = default_settings();
  s.key_bindings.jump = tw::input::KeyCode::KeyJ;
  write_config(s);
  build();
  // The limit of 50 frames makes a load that never completes fail at the assertion below instead
  // of looping for ever.
  for (int i = 0; i < 50 && tracker() != SplashLoadingTracker::Loaded; ++i) frame();
  ASSERT_EQ(tracker(), SplashLoadingTracker::Loaded);
  for (int i = 0; i < 20; ++i) frame();  // two seconds without locale texts
  EXPECT_EQ(state(), GameState::Splash);
  // Zero shows that the timer has not started at all; had it run during these two seconds, it
  // would be past its end.
  EXPECT_EQ(app.world().resource<SplashTimer>().timer.elapsed(), tw::app::Duration::zero());
  EXPECT_EQ(app.world().query<tw::ecs::With<OnSplashScreen>>().count(), 1u);
  // The binding written in config.toml is the one in force.
  EXPECT_EQ(app.world().resource<ActiveActionBindings>().jump.key, tw::input::KeyCode::KeyJ);
  EXPECT_TRUE(app.world().contains_resource<ActionMapResource>());

  // The presence of this resource is what lets the second begin.
  app.world().insert_resource(LoadedLocalization{});
  int frames = 0;
  while (state() == GameState::Splash && frames < 30) {
    frame();
    ++frames;
    // With 100 ms frames, the first one with texts only starts the timer and the next ten add up
    // to one second. The menu is thus asked for in frame 11 and entered in frame 12, so frame 10
    // must still be on the splash screen and the limit of 13 below leaves one to spare.
    if (frames <= 10) {
      ASSERT_EQ(state(), GameState::Splash) << "after " << frames * 100 << " ms of locale texts";
    }
  }
  EXPECT_EQ(state(), GameState::Menu);
  EXPECT_LE(frames, 13);
  EXPECT_EQ(app.world().query<tw::ecs::With<OnSplashScreen>>().count(), 0u) << "the splash root and its logo went";
  EXPECT_EQ(app.world().query<tw::ecs::With<tw::ui::ImageNode>>().count(), 0u);
  EXPECT_EQ(app.world().query<tw::ecs::With<tw::ui::UiCamera>>().count(), 1u) << "the UI camera stays";
  EXPECT_EQ(tracker(), SplashLoadingTracker::Loaded) << "independent of GameState";
  // The menu's assets must already be there when its state begins.
  EXPECT_TRUE(app.world().contains_resource<MainMenuAssets>());
}

TEST_F(Splash, TheLogoIsACentred200PixelImageUnderAFullWindowRoot) {
  build();
  frame();
  auto roots = app.world().query<const tw::ui::Node&, const tw::ecs::Children&, tw::ecs::With<OnSplashScreen>>();
  auto root = roots.single();
  ASSERT_TRUE(root);
  auto [node, children] = *root;
  EXPECT_EQ(node.width, tw::ui::Val::Percent(100));
  EXPECT_EQ(node.height, tw::ui::Val::Percent(100));
  EXPECT_EQ(node.align_items, tw::ui::AlignItems::Center);
  EXPECT_EQ(node.justify_content, tw::ui::JustifyContent::Center);
  ASSERT_EQ(children.size(), 1u);
  const auto* logo = app.world().get<tw::ui::ImageNode>(children[0]);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->image.path(), kSplashLogoPath);
  EXPECT_EQ(app.world().get<tw::ui::Node>(children[0])->width, tw::ui::Val::Px(200));
  EXPECT_EQ(app.world().get<tw::ui::Node>(children[0])->height, tw::ui::Val::Auto());
}

TEST_F(Splash, AMissingFastAssetKeyStopsTheProgram) {
  std::string list = shipped_fast_assets();
  // The leading spaces are part of the search, so the erased range starts at the beginning of the
  // entry's line.
  const auto at = list.find("    \"xbox_view\"");
  ASSERT_NE(at, std::string::npos);
  // The text searched for is 6 characters long, so adding 7 also takes the character after the
  // closing parenthesis, where the separating comma stands, and the list still parses.
  list.erase(at, list.find("\n    )", at) + 7 - at);
  build(list);
  std::string stop;
  // The stop comes out of a frame as an exception once loading gets that far, so frames are run
  // until one throws, 200 at most.
  for (int i = 0; i < 200 && stop.empty(); ++i) {
    try {
      frame();
    } catch (const tw::asset::InvariantViolation& e) {
      stop = e.what();
    }
  }
  EXPECT_EQ(stop, "Failed to get asset for key 'xbox_view'");
}

// The countdown alone, with the tracker under the test's control.
class Countdown : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.init_state<GameState>();
    app.insert_state(SplashLoadingTracker::Loading);
    app.insert_resource(SplashTimer{});
    // The texts are there from the start, so the timer can run while the tracker still says
    // Loading.
    app.insert_resource(LoadedLocalization{});
    app.add_systems(tw::app::Update, countdown);
  }
  GameState state() { return app.world().resource<tw::app::State<GameState>>().get(); }
  tw::app::App app;
};

TEST_F(Countdown, AFinishedTimerWaitsForTheFastAssets) {
  // Three seconds pass, well over the one the timer needs, so only the tracker can be holding back
  // the menu.
  for (int i = 0; i < 30; ++i) app.update(Ms(100));
  EXPECT_TRUE(app.world().resource<SplashTimer>().timer.finished());
  EXPECT_EQ(state(), GameState::Splash);
  // This only files a request; the tracker changes during the next update.
  app.world().resource_mut<tw::app::NextState<SplashLoadingTracker>>().set(SplashLoadingTracker::Loaded);
  app.update(Ms(100));  // the tracker turns Loaded; the countdown asks for the menu in the same frame
  // The request for the menu is applied one update after it was made.
  app.update(Ms(100));
  EXPECT_EQ(state(), GameState::Menu);
}

TEST_F(Countdown, SlowFramesDoNotStretchTheSecond) {
  // The assets are out of the way from the first update, so only the timer decides here.
  app.world().resource_mut<tw::app::NextState<SplashLoadingTracker>>().set(SplashLoadingTracker::Loaded);
  app.update(Ms(600));  // the texts' first frame: the second starts
  // Long frames must count in full. A clock that cut each to 0.25 s, for example, would stand at
  // 0.5 s after this frame and the next, and the menu would not be reached at the end.
  app.update(Ms(600));
  EXPECT_FALSE(app.world().resource<SplashTimer>().timer.finished()) << "0.6 s of the second";
  app.update(Ms(600));  // 1.2 s of wall-clock time: the menu is asked for
  app.update(Ms(600));
  EXPECT_EQ(state(), GameState::Menu);
}

}  // namespace
}  // namespace tarn::testing
