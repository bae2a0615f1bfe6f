// The road of a game: Game → Loading → Loaded → StageTwoLoading → Global, and leaving it for a second game.
#include <gtest/gtest.h>

#include "core_game/building_management/building_assets.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/core_game.hpp"
#include "core_game/shell_resources.hpp"
#include "game_fixture.hpp"
#include "game_state.hpp"
#include "transform/transform.hpp"

using namespace tarn;
using namespace tarn::core_game;
using tw::app::NextState;
using tw::app::State;

namespace {

class GameFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    tarn::testing::add_game_content(fixture_);
    table_ = fixture_.table();
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table_}, tw::asset::AssetPlugin{});
    app_.init_state<GameState>();
    app_.add_plugins(game_plugin);
    app_.update(std::chrono::milliseconds(1));
  }

  tw::ecs::World& world() { return app_.world(); }
  template <class S>
  std::optional<S> state() {
    const auto* s = world().get_resource<State<S>>();
    return s ? std::optional<S>(s->get()) : std::nullopt;
  }
  void enter_game() {
    world().resource_mut<NextState<GameState>>().set(GameState::Game);
    app_.update(std::chrono::milliseconds(1));
  }
  // Until stage two has started (the loading state runs on worker threads, so the frame count varies).
  bool reach_stage_two() {
    return tarn::testing::step_until(app_, [&] { return state<GameMode>() == GameMode::StageTwoLoading; });
  }
  // The tier-1 cores in the world (the game set-up spawns one per new world).
  std::vector<tw::ecs::Entity> cores() {
    std::vector<tw::ecs::Entity> found;
    for (auto [e, b] : world().query<tw::ecs::Entity, const Building&>())
      if (b.kind == BuildingType::Tier1Core) found.push_back(e);
    return found;
  }
  void set_all_flags() {
    auto& a = world().resource_mut<StageTwoActivities>();
    for (std::size_t i = 0; i < 14; ++i) a.set(i);
  }

  tw::asset::testing::FixtureTable fixture_;  // owns the bytes the table points at
  tw::asset::EmbeddedTable table_;
  tw::app::App app_;
};

}  // namespace

TEST_F(GameFlow, WalksThroughBothLoadingStagesIntoGlobal) {
  world().resource_mut<StageTwoActivities>().set(3);  // a stale flag from before
  enter_game();
  EXPECT_EQ(state<GameMode>(), GameMode::Loading);
  EXPECT_FALSE(world().resource<StageTwoActivities>().get(3)) << "entering the game clears every flag";
  app_.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state<LoadingTracker>(), LoadingTracker::Loading);

  ASSERT_TRUE(reach_stage_two());
  EXPECT_EQ(state<LoadingTracker>(), LoadingTracker::NotLoading);
  EXPECT_TRUE(world().contains_resource<BuildingAssets>());
  EXPECT_TRUE(world().contains_resource<asset_handles::CanonicalGltfRegistry>());

  // game_setup ran once: the core exists at its fixed transform and its three flags are set.
  const auto spawned = cores();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(world().get<tw::transform::Transform>(spawned[0])->translation, glm::vec3(256.0f, 2.0f, 256.0f));
  const auto& acts = world().resource<StageTwoActivities>();
  EXPECT_TRUE(acts.get(StageTwoActivities::WorldSetup));
  EXPECT_TRUE(acts.get(StageTwoActivities::SegmentRestore));
  EXPECT_TRUE(acts.get(StageTwoActivities::LoadedBuildings));

  // All flags set between frames: Global exactly 1.0 s of frame time later (ten 100 ms frames), not sooner.
  set_all_flags();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(state<GameMode>(), GameMode::StageTwoLoading) << "frame " << i;
    app_.update(std::chrono::milliseconds(100));
  }
  // The request from the tenth frame takes effect at the next transition step.
  app_.update(std::chrono::milliseconds(100));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
}

TEST_F(GameFlow, FlagFallingBackRestartsTheDelay) {
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  set_all_flags();
  for (int i = 0; i < 6; ++i) app_.update(std::chrono::milliseconds(100));
  world().resource_mut<StageTwoActivities>().set(5, false);
  app_.update(std::chrono::milliseconds(100));
  set_all_flags();
  // 1.0 s counted again from zero.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(state<GameMode>(), GameMode::StageTwoLoading) << "frame " << i;
    app_.update(std::chrono::milliseconds(100));
  }
  app_.update(std::chrono::milliseconds(100));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
}

TEST_F(GameFlow, ThirteenthFlagIsNotRequired) {
  StageTwoActivities a;
  for (std::size_t i = 0; i < 14; ++i) a.set(i, i != 12);
  EXPECT_TRUE(a.stage_two_done());
  a.set(13, false);
  EXPECT_FALSE(a.stage_two_done());
}

TEST_F(GameFlow, SecondGameInOneRunStartsClean) {
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  const auto first_cores = cores();
  ASSERT_EQ(first_cores.size(), 1u);
  // Dirty the per-game resources.
  world().resource_mut<CameraSpeedState>() = {0.2f, true};
  world().resource_mut<HudHidden>().value = true;
  world().resource_mut<StepBackRequest>() = {true, true, true};
  world().resource_mut<CameraBoundsGrid>().chunks[{1, 2}] = {};
  world().resource_mut<PendingSaveLoadRequest>().pending = true;
  world().insert_resource(ConnectingClient{});
  world().resource_mut<ClientConnectionState>() = {ClientConnectionState::Phase::Failed, "refused"};
  set_all_flags();
  app_.update(std::chrono::milliseconds(100));
  ASSERT_TRUE(world().resource<StageTwoCompletionDelay>().running);

  world().resource_mut<NextState<GameState>>().set(GameState::Menu);
  app_.update(std::chrono::milliseconds(1));
  EXPECT_FALSE(state<GameMode>().has_value()) << "GameMode exists only inside the game";
  EXPECT_EQ(world().resource<CameraSpeedState>().speed_multiplier, 1.0f);
  EXPECT_FALSE(world().resource<CameraSpeedState>().slow_mode);
  EXPECT_FALSE(world().resource<HudHidden>().value);
  EXPECT_FALSE(world().resource<StepBackRequest>().active);
  EXPECT_TRUE(world().resource<CameraBoundsGrid>().chunks.empty());
  EXPECT_FALSE(world().resource<PendingSaveLoadRequest>().pending);
  EXPECT_FALSE(world().resource<StageTwoCompletionDelay>().running);
  EXPECT_FALSE(world().contains_resource<ConnectingClient>());
  EXPECT_EQ(world().resource<ClientConnectionState>().phase, ClientConnectionState::Phase::Idle);
  EXPECT_TRUE(world().resource<ClientConnectionState>().failure.empty());
  for (std::size_t i = 0; i < 14; ++i) EXPECT_FALSE(world().resource<StageTwoActivities>().get(i));
  EXPECT_FALSE(world().contains_resource<BuildingAssets>());
  EXPECT_FALSE(world().contains_resource<asset_handles::CanonicalGltfRegistry>());

  // The second game loads its collections again and reaches Global.
  enter_game();
  EXPECT_EQ(state<GameMode>(), GameMode::Loading);
  ASSERT_TRUE(reach_stage_two());
  EXPECT_TRUE(world().contains_resource<BuildingAssets>());
  const auto second_cores = cores();
  ASSERT_EQ(second_cores.size(), 1u) << "the first game's core went with the first game";
  EXPECT_NE(second_cores[0], first_cores[0]) << "the second game's set-up spawns its own core";
  set_all_flags();
  for (int i = 0; i < 12; ++i) app_.update(std::chrono::milliseconds(100));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
}

TEST_F(GameFlow, JoiningClientSkipsWorldGeneration) {
  world().insert_resource(ConnectingClient{});
  enter_game();
  // Entering the game clears nothing of the connection; the client's flags are set at once.
  ASSERT_TRUE(reach_stage_two());
  EXPECT_TRUE(cores().empty());
  const auto& acts = world().resource<StageTwoActivities>();
  EXPECT_TRUE(acts.get(StageTwoActivities::WorldSetup));
  EXPECT_TRUE(acts.get(StageTwoActivities::SegmentRestore));
  EXPECT_TRUE(acts.get(StageTwoActivities::LoadedBuildings));
}

TEST_F(GameFlow, LoadingASaveLeavesRestoreFlagsToTheLoader) {
  world().resource_mut<PendingSaveLoadRequest>().pending = true;
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  EXPECT_EQ(cores().size(), 1u);
  const auto& acts = world().resource<StageTwoActivities>();
  EXPECT_TRUE(acts.get(StageTwoActivities::WorldSetup));
  EXPECT_FALSE(acts.get(StageTwoActivities::SegmentRestore));
  EXPECT_FALSE(acts.get(StageTwoActivities::LoadedBuildings));
}

TEST_F(GameFlow, ConnectedClientEntersTheGameFromTheMenu) {
  world().resource_mut<NextState<GameState>>().set(GameState::Menu);
  app_.update(std::chrono::milliseconds(1));
  world().resource_mut<ClientConnectionState>().phase = ClientConnectionState::Phase::Connecting;
  app_.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state<GameState>(), GameState::Menu);
  world().resource_mut<ClientConnectionState>().phase = ClientConnectionState::Phase::Connected;
  app_.update(std::chrono::milliseconds(1));
  app_.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state<GameState>(), GameState::Game);
}

TEST_F(GameFlow, StaleLoadedOutsideLoadingChangesNothing) {
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  set_all_flags();
  for (int i = 0; i < 12; ++i) app_.update(std::chrono::milliseconds(100));
  ASSERT_EQ(state<GameMode>(), GameMode::Global);
  world().resource_mut<NextState<LoadingTracker>>().set(LoadingTracker::Loaded);
  app_.update(std::chrono::milliseconds(1));
  app_.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
  EXPECT_EQ(state<LoadingTracker>(), LoadingTracker::Loaded);
}

TEST(StageTwoWaitReport, NamesTheOutstandingActivitiesOnceAfterTenSeconds) {
  StageTwoActivities acts;
  for (std::size_t i = 0; i < 14; ++i) acts.set(i);
  acts.set(2, false);
  acts.set(12, false);  // not consulted, so not listed
  acts.set(13, false);
  EXPECT_EQ(outstanding_stage_two_flags(acts), (std::vector<std::size_t>{3, 14}));

  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  app.insert_resource(acts).init_resource<StageTwoWait>();
  app.add_systems(tw::app::Update, report_stalled_stage_two);
  for (int i = 0; i < 45; ++i) app.update(std::chrono::milliseconds(200));  // 9 s (a frame counts at most 250 ms)
  EXPECT_FALSE(app.world().resource<StageTwoWait>().reported);
  for (int i = 0; i < 10; ++i) app.update(std::chrono::milliseconds(200));
  EXPECT_TRUE(app.world().resource<StageTwoWait>().reported);
}
