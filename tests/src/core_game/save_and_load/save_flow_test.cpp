// The saving path in a running app: requests become one save at a time, the indicator stays at least a
// second and holds the guard meanwhile, and the autosave timer counts only while the game is played, moving
// through its slots. Virtual time, 100 ms frames.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/debug_tools.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/save_and_load/save_and_load_plugin.hpp"
#include "core_game/save_and_load/saving_indicator.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"
#include "save_world.hpp"
#include "settings/file.hpp"
#include "support/data_home.hpp"
#include "ui/text_style.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh app and data directory for each test. A test calls `start` first, since the resources
// the helpers read are put in place there; after that, nothing moves until `frame` runs. `home` is
// declared before `app` so that the app is destroyed while its directory object still exists.
class SaveFlow : public ::testing::Test {
 protected:
  tw::test::DataHome home;
  tw::app::App app;

  // Leaves the app in play, in GameMode::Global, with the state changes having taken two frames.
  // With `fonts` false the BaseUiAssets resource is left out, and no indicator appears.
  void start(AutosaveSettings autosave = {}, bool fonts = true) {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.init_state<GameState>();
    app.add_sub_state<GameMode>(GameState::Game);
    SettingsGlobal s;
    s.autosave = autosave;
    app.insert_resource(s);
    app.insert_resource(SettingsEnvironment{home.env, {}});
    LoadedLocalization texts;
    texts.core.root_menu.saving_in_progress = "Saving...";
    app.insert_resource(texts);
    if (fonts) app.insert_resource(BaseUiAssets{});
    app.add_plugins(SaveAndLoad{});
    test::populate_save_world(app.world());
    set(GameState::Game);
    // Has to follow the switch to GameState::Game: GameMode is a sub-state that exists only within
    // it.
    mode(GameMode::Global);
  }
  tw::ecs::World& world() { return app.world(); }
  void frame() { app.update(100ms); }
  // Adding 0.5 rounds to the nearest frame, so a product just under a whole number does not lose
  // one: 2.3 s is 23 frames.
  void run_secs(double secs) {
    for (int i = 0; i < static_cast<int>(secs * 10 + 0.5); ++i) frame();
  }
  // The new state is only queued by the first line; the frame applies it. Each change thus costs
  // 100 ms of virtual time.
  void set(GameState s) {
    world().resource_mut<tw::app::NextState<GameState>>().set(s);
    frame();
  }
  void mode(GameMode m) {
    world().resource_mut<tw::app::NextState<GameMode>>().set(m);
    frame();
  }
  // Only writes the message. Nothing is taken up before the next `frame`, so two calls in a row
  // land in the same frame.
  void request(SaveKind k) { world().resource_mut<tw::ecs::Messages<SaveRequest>>().write({k}); }
  bool guard() { return world().resource<SaveRequestGuard>().value; }
  GameSaveIO phase() { return world().resource<tw::app::State<GameSaveIO>>().get(); }
  // Names of the save files that match the whole pattern, sorted, or nothing when no save has
  // created the directory yet.
  std::vector<std::string> saves(const std::string& pattern) {
    std::vector<std::string> out;
    const fs::path dir = home.root / "tarnwright";
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
      if (std::regex_match(e.path().filename().string(), std::regex(pattern)))
        out.push_back(e.path().filename().string());
    // Directory iteration has no defined order.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The component pool may not exist before the first indicator is made, which counts as zero.
  std::size_t indicators() {
    const auto* pool = world().pool<SavingIndicator>();
    return pool ? pool->size() : 0;
  }
};

// The pattern has to match the entire name, so "autosave_..." files are not counted as manual
// ones.
const std::string kManual = R"(save_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.meksave)";
// The underscore after the number keeps slot 1 from matching a slot such as 12.
std::string autosave_in(int slot) {
  return "autosave_" + std::to_string(slot) + R"(_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.meksave)";
}
const std::string kAnyAutosave = R"(autosave_.*\.meksave)";

TEST_F(SaveFlow, RequestsOfOneFrameMakeOneSaveOfTheLaterKind) {
  start();
  request(SaveKind::Autosave);
  request(SaveKind::Manual);
  frame();  // taken: the guard rises
  EXPECT_TRUE(guard());
  EXPECT_EQ(world().resource<PendingSaveRequest>().kind, SaveKind::Manual);
  frame();  // entered Saving: indicator, then the save, in this frame
  EXPECT_EQ(indicators(), 1u);
  frame();
  EXPECT_EQ(phase(), GameSaveIO::Idle);
  EXPECT_EQ(saves(kManual).size(), 1u);
  EXPECT_TRUE(saves(kAnyAutosave).empty());
  // Slots count from 1, and only an autosave moves on to the next.
  EXPECT_EQ(world().resource<AutosaveState>().slot, 1) << "a manual save leaves the autosave slot alone";
}

TEST_F(SaveFlow, IndicatorStaysASecondAndHoldsTheGuard) {
  start();
  request(SaveKind::Manual);
  frame();
  frame();
  ASSERT_EQ(indicators(), 1u);
  std::vector<std::string> texts;
  for (auto [e, t] : world().query<tw::ecs::Entity, const tw::ui::Text&>())
    if (world().has<SavingIndicatorText>(e)) texts.push_back(t.value);
  EXPECT_EQ(texts, (std::vector<std::string>{"Saving..."}));
  // Indexing the first entity relies on the ASSERT above, which has found exactly one indicator.
  EXPECT_TRUE(world().has<HudElement>(world().pool<SavingIndicator>()->entities()[0]))
      << "the HUD toggle hides it with the HUD";

  request(SaveKind::Autosave);  // while the indicator shows: not carried out
  run_secs(0.7);
  EXPECT_EQ(indicators(), 1u);
  EXPECT_TRUE(guard());
  // The pending kind is still the first request's: the second did not overwrite it.
  EXPECT_EQ(world().resource<PendingSaveRequest>().kind, SaveKind::Manual);
  // With the 0.7 s above this makes 1.1 s since the indicator was seen, just past its second.
  run_secs(0.4);
  EXPECT_EQ(indicators(), 0u) << "gone once the second is over";
  EXPECT_FALSE(guard());
  EXPECT_TRUE(saves(kAnyAutosave).empty()) << "the request made meanwhile was dropped";

  request(SaveKind::Autosave);  // accepted again
  run_secs(0.3);
  // It goes to slot 1, which shows that the dropped autosave did not use up a slot either.
  EXPECT_EQ(saves(autosave_in(1)).size(), 1u);
}

TEST_F(SaveFlow, ExistingIndicatorIsReused) {
  start();
  // Called directly, without a save request; the frame between the calls lets the first indicator
  // settle before the second call looks for one.
  show_saving_feedback(world());
  frame();
  show_saving_feedback(world());
  frame();
  EXPECT_EQ(indicators(), 1u);
}

TEST_F(SaveFlow, WithoutFontsTheGuardFallsAsSoonAsTheSaveIsWritten) {
  start({}, /*fonts=*/false);
  request(SaveKind::Manual);
  frame();
  frame();
  EXPECT_EQ(indicators(), 0u);
  frame();
  // With no indicator to wait for, the guard falls in the third frame instead of after a second.
  EXPECT_FALSE(guard());
  EXPECT_EQ(saves(kManual).size(), 1u);
}

TEST(AutosaveSlots, RotateUpToTheSlotCount) {
  struct Case {
    std::uint8_t slot, count, next;
  };
  // 3 of 5 goes to 4, and 5 of 5 wraps to 1, not 0. A count of 0 also gives 1, so the slot stays
  // valid when the setting is zero.
  for (const Case c : {Case{3, 5, 4}, Case{5, 5, 1}, Case{1, 1, 1}, Case{1, 0, 1}, Case{4, 5, 5}})
    EXPECT_EQ(advance_autosave_slot(c.slot, c.count), c.next) << int(c.slot) << " of " << int(c.count);
}

TEST_F(SaveFlow, AutosavesMoveThroughTheirSlotsEachKeepingOneFile) {
  // Autosave on, an interval of 2 s and two slots.
  start({true, 2, 2});
  // The interval plus three frames, since a request needs a few frames to be taken up and written.
  run_secs(2.3);
  EXPECT_EQ(saves(autosave_in(1)).size(), 1u);
  EXPECT_EQ(world().resource<AutosaveState>().slot, 2);
  run_secs(2.0);
  EXPECT_EQ(saves(autosave_in(2)).size(), 1u);
  EXPECT_EQ(world().resource<AutosaveState>().slot, 1);
  // The third autosave comes back to slot 1 and replaces the file there, so two files remain in
  // all, not three.
  run_secs(2.0);
  EXPECT_EQ(saves(autosave_in(1)).size(), 1u) << "the slot's older save is superseded";
  EXPECT_EQ(saves(kAnyAutosave).size(), 2u);
}

TEST_F(SaveFlow, AutosaveTimeCountsOnlyWhileTheGameIsPlayed) {
  start({true, 2, 5});
  run_secs(1.5);
  mode(GameMode::MainMenu);
  run_secs(5.0);
  EXPECT_TRUE(saves(kAnyAutosave).empty()) << "the in-game menu stops the clock";
  // Mekframe mode counts as play just as Global does. The 1.5 s from before the menu are kept, so
  // the save comes within the next 0.8 s and not after a whole new interval.
  mode(GameMode::Mekframe);
  run_secs(0.3);
  EXPECT_TRUE(saves(kAnyAutosave).empty());
  run_secs(0.5);
  EXPECT_EQ(saves(autosave_in(1)).size(), 1u) << "falls due once the rest of the interval is played";
}

TEST_F(SaveFlow, DisabledAutosaveNeverSaves) {
  start({false, 1, 5});
  // Six seconds is six times the interval of 1 s, so an ignored switch would show.
  run_secs(6.0);
  EXPECT_TRUE(saves(kAnyAutosave).empty());
}

// A save whose file cannot take its place: every name it could get in the coming seconds is a full directory.
void block_manual_saves(const fs::path& dir) {
  const std::time_t now = std::time(nullptr);
  // File names carry the time to the second, so one directory is made per second, from one second
  // ago to 29 s ahead.
  for (int s = -1; s < 30; ++s) {
    const std::time_t t = now + s;
    // Names are built from local time by the same `save_file_name` the save uses, so they
    // coincide. The inner "occupied" directory keeps each one from being removed as an empty
    // directory.
    std::tm local{};
    localtime_r(&t, &local);
    fs::create_directories(dir / save_file_name(SaveKind::Manual, std::nullopt, local) / "occupied");
  }
}

TEST_F(SaveFlow, AFailedSaveSaysSoForASecond) {
  start();
  world().resource_mut<LoadedLocalization>().core.root_menu.saving_failed = "Saving failed";
  // Has to come before the request, and the save must happen within the next half minute, the span
  // the directories cover.
  block_manual_saves(save_directory(home.env));
  request(SaveKind::Manual);
  for (int i = 0; i < 3; ++i) frame();  // taken, saved, Saving left
  ASSERT_EQ(indicators(), 1u);
  std::vector<std::string> shown;
  for (const tw::ui::Text& t : world().query<const tw::ui::Text&, tw::ecs::With<SavingIndicatorText>>())
    shown.push_back(t.value);
  EXPECT_EQ(shown, std::vector<std::string>{"Saving failed"});
  EXPECT_TRUE(world().resource<PendingSaveRequest>().failed);
  // At 0.8 s after the failure the message is still up; 0.3 s later its second has passed and the
  // guard is down.
  run_secs(0.8);
  EXPECT_EQ(indicators(), 1u) << "the failure stays a full second";
  run_secs(0.3);
  EXPECT_EQ(indicators(), 0u);
  EXPECT_FALSE(guard());
}

TEST_F(SaveFlow, LeavingTheGameRemovesTheIndicator) {
  start();
  request(SaveKind::Autosave);
  frame();
  frame();
  ASSERT_EQ(indicators(), 1u);
  set(GameState::Menu);
  // `set` has already run the frame that changes state; this one lets the removal finish before
  // counting.
  frame();
  EXPECT_EQ(indicators(), 0u) << "the indicator belongs to the game";
}

}  // namespace
}  // namespace tarn
