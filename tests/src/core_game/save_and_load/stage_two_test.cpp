// Stage two's save and visuals reports: when a pending load starts and is confirmed, and the visuals report
// following the StillLoading markers, over the board and in a running app.
#include <gtest/gtest.h>

#include "core_game/game_modes.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "core_game/save_and_load/save_and_load_plugin.hpp"
#include "core_game/save_and_load/stage_two.hpp"
#include "game_state.hpp"

namespace tarn {
namespace {

using F = StageTwoActivities;
using namespace std::chrono_literals;

StageTwoActivities with_setup_reports() {
  StageTwoActivities a;
  for (std::size_t f :
       {F::WorldSetup, F::InitialTerrain, F::MusicReady, F::ExtractionLocationsReady, F::ExtractionMarkersReady,
        F::BuildPermissionsReady, F::RecipePermissionsReady, F::Tier1CatalogReady})
    a.set(f);
  return a;
}

TEST(StageTwoSaveLoad, StartRule) {
  const StageTwoActivities ready = with_setup_reports();
  StageTwoActivities no_catalog = ready;
  no_catalog.set(F::Tier1CatalogReady, false);
  StageTwoActivities started = ready;
  started.set(F::SaveLoadInProgress);
  struct Case {
    const char* name;
    StageTwoActivities acts;
    bool pending;
    GameSaveIO io;
    SaveLoadStep want;
  };
  const Case cases[] = {
      {"no load pending", StageTwoActivities{}, false, GameSaveIO::Idle, SaveLoadStep::NoLoadPending},
      {"no load pending while saving", ready, false, GameSaveIO::Saving, SaveLoadStep::NoLoadPending},
      {"pending, all set-up reports, idle", ready, true, GameSaveIO::Idle, SaveLoadStep::StartLoad},
      {"pending while a save runs", ready, true, GameSaveIO::Saving, SaveLoadStep::Nothing},
      {"pending, the catalog missing", no_catalog, true, GameSaveIO::Idle, SaveLoadStep::Nothing},
      {"pending, already started", started, true, GameSaveIO::Idle, SaveLoadStep::Nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(next_save_load_step(c.acts, c.pending, c.io), c.want) << c.name;
}

TEST(StageTwoSaveLoad, CompletionRule) {
  StageTwoActivities started = with_setup_reports();
  started.set(F::SaveLoadInProgress);
  StageTwoActivities finished = started;
  finished.set(F::SaveLoadFinished);
  EXPECT_TRUE(save_load_completed(started, true, GameSaveIO::Idle));
  EXPECT_FALSE(save_load_completed(started, true, GameSaveIO::Loading)) << "stage one still runs";
  EXPECT_FALSE(save_load_completed(started, false, GameSaveIO::Idle)) << "nothing pending";
  EXPECT_FALSE(save_load_completed(finished, true, GameSaveIO::Idle)) << "already confirmed";
  EXPECT_FALSE(save_load_completed(with_setup_reports(), true, GameSaveIO::Idle)) << "never started";
}

class StageTwoApp : public ::testing::Test {
 protected:
  tw::app::App app;
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.init_state<GameState>();
    app.add_sub_state<GameMode>(GameState::Game);
    app.add_plugins(SaveAndLoad{});
    app.world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    app.update(100ms);
    app.world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::StageTwoLoading);
    app.update(100ms);
  }
  const StageTwoActivities& board() { return app.world().resource<StageTwoActivities>(); }
};

// A new game: the load counts as finished at once, GameSaveIO never leaves Idle, and the visuals report follows
// the markers both ways.
TEST_F(StageTwoApp, NewGameReportsFollowTheWorld) {
  const tw::ecs::Entity loading = app.world().spawn(StillLoading{}).id();
  app.update(100ms);
  EXPECT_TRUE(board().get(F::SaveLoadFinished));
  EXPECT_FALSE(board().get(F::SaveLoadInProgress));
  EXPECT_FALSE(board().get(F::VisualsLoaded)) << "a model is still being instanced";
  app.world().entity_mut(loading).remove<StillLoading>();
  app.update(100ms);
  EXPECT_TRUE(board().get(F::VisualsLoaded));
  app.world().spawn(StillLoading{});
  app.update(100ms);
  EXPECT_FALSE(board().get(F::VisualsLoaded)) << "the report falls back";
  EXPECT_EQ(app.world().resource<tw::app::State<GameSaveIO>>().get(), GameSaveIO::Idle);
}

// A pending load waits for the set-up reports, then starts once. Stage one is the real loader's: a save that
// cannot be read ends the game back at the menu (the confirmation of a read save is the completion rule above,
// and the loaded round trip is test_load_game's).
TEST_F(StageTwoApp, PendingLoadStartsOnceTheSetUpIsIn) {
  app.world().insert_resource(SelectedSaveToLoad{"/nonexistent/tarnwright/save.meksave"});
  app.world().resource_mut<PendingSaveLoadRequest>().pending = true;
  app.update(100ms);
  EXPECT_FALSE(board().get(F::SaveLoadFinished));
  EXPECT_FALSE(board().get(F::SaveLoadInProgress)) << "the set-up has not reported";
  EXPECT_EQ(app.world().resource<tw::app::State<GameSaveIO>>().get(), GameSaveIO::Idle);
  app.world().resource_mut<StageTwoActivities>() = with_setup_reports();
  app.update(100ms);
  EXPECT_TRUE(board().get(F::SaveLoadInProgress));
  EXPECT_FALSE(board().get(F::SaveLoadFinished));
  app.update(100ms);
  app.update(100ms);
  EXPECT_EQ(app.world().resource<tw::app::State<GameState>>().get(), GameState::Menu) << "the unreadable save";
  EXPECT_EQ(app.world().resource<tw::app::State<GameSaveIO>>().get(), GameSaveIO::Idle);
}

}  // namespace
}  // namespace tarn
