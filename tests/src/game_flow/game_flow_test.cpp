// The road of a game: Game → Loading → Loaded → StageTwoLoading → Global, and leaving it for a second game.
#include <gtest/gtest.h>

#include <functional>

#include "core_game/building_management/building_assets.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/selected_building.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/core_game.hpp"
#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "core_game/item_logistics/logistics_networks/network_destruction.hpp"
#include "core_game/loading_screen/loading_screen.hpp"
#include "core_game/mekframes/building_placement/belt_drag.hpp"
#include "core_game/mekframes/building_placement/menu.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/delete_mode/delete_mode.hpp"
#include "core_game/mekframes/hud/hud.hpp"
#include "core_game/mekframes/mining.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "core_game/shell_resources.hpp"
#include "core_game/step_back.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "game_fixture.hpp"
#include "game_state.hpp"
#include "transform/transform.hpp"

using namespace tarn;
using tw::app::NextState;
using tw::app::State;

namespace {

// Runs the whole game plugin on a small set of embedded content, one hand-driven frame at a time.
// Each test gets a new app; the helpers carry it into the game and through the asset loading, and
// set_all_flags() then stands in for the reports that would end the second loading stage.
class GameFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    tarn::testing::add_game_content(fixture_);
    // Taken after the content has been added, because the table refers to the fixture's bytes and
    // the asset plugin is built from it next.
    table_ = fixture_.table();
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table_}, tw::asset::AssetPlugin{});
    app_.init_state<GameState>();
    app_.add_plugins(game_plugin);
    // One frame before each test lets the initial state settle, so that a later request is a real
    // transition.
    app_.update(std::chrono::milliseconds(1));
  }

  tw::ecs::World& world() { return app_.world(); }
  // Reads a state that may not exist: GameMode has no resource outside the game, and then the
  // result is empty. An empty optional equals no state value, so callers can compare directly
  // without checking for presence first.
  template <class S>
  std::optional<S> state() {
    const auto* s = world().get_resource<State<S>>();
    return s ? std::optional<S>(s->get()) : std::nullopt;
  }
  // Requests the game and runs the frame that applies the request, so on return the enter-game
  // systems have run once.
  void enter_game() {
    world().resource_mut<NextState<GameState>>().set(GameState::Game);
    app_.update(std::chrono::milliseconds(1));
  }
  // Until stage two has started (the loading state runs on worker threads, so the frame count varies).
  bool reach_stage_two() {
    // The result tells whether the stage came within the helper's patience. Callers assert it,
    // since everything after it depends on the loaded collections.
    return tarn::testing::step_until(app_, [&] { return state<GameMode>() == GameMode::StageTwoLoading; });
  }
  // The tier-1 cores in the world (the game set-up spawns one per new world).
  std::vector<tw::ecs::Entity> cores() {
    std::vector<tw::ecs::Entity> found;
    for (auto [e, b] : world().query<tw::ecs::Entity, const Building&>())
      if (b.kind == BuildingType::Tier1Core) found.push_back(e);
    return found;
  }
  // Every report in: the visuals report follows the loading markers each frame, and this fixture instances no
  // scenes, so their markers go too.
  void set_all_flags() {
    // The entities are gathered first and changed afterwards, because removing a component while
    // the query is still walking would alter the storage under it.
    std::vector<tw::ecs::Entity> loading;
    for (tw::ecs::Entity e : world().query<tw::ecs::Entity, tw::ecs::With<StillLoading>>()) loading.push_back(e);
    for (tw::ecs::Entity e : loading) world().entity_mut(e).remove<StillLoading>();
    auto& a = world().resource_mut<StageTwoActivities>();
    // Raises all fourteen flags, including index 12, which the completion check does not consult.
    for (std::size_t i = 0; i < 14; ++i) a.set(i);
  }

  tw::asset::testing::FixtureTable fixture_;  // owns the bytes the table points at
  tw::asset::EmbeddedTable table_;
  // Declared last and so destroyed first: the app goes while the table and the bytes behind it are
  // still alive. Keep this order.
  tw::app::App app_;
};

}  // namespace

TEST_F(GameFlow, WalksThroughBothLoadingStagesIntoGlobal) {
  world().resource_mut<StageTwoActivities>().set(3);  // a stale flag from before
  enter_game();
  EXPECT_EQ(state<GameMode>(), GameMode::Loading);
  EXPECT_FALSE(world().resource<StageTwoActivities>().get(3)) << "entering the game clears every flag";
  // The loading tracker is checked one frame after GameMode, as its own move to Loading needs a
  // further transition step.
  app_.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state<LoadingTracker>(), LoadingTracker::Loading);

  ASSERT_TRUE(reach_stage_two());
  EXPECT_EQ(state<LoadingTracker>(), LoadingTracker::NotLoading);
  EXPECT_TRUE(world().contains_resource<BuildingAssets>());
  EXPECT_TRUE(world().contains_resource<CanonicalGltfRegistry>());

  // game_setup ran once: the core exists at its fixed transform and its three flags are set.
  const auto spawned = cores();
  // Fatal on purpose, because the next line indexes the first element.
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(world().get<tw::transform::Transform>(spawned[0])->translation, glm::vec3(256.0f, 2.0f, 256.0f));
  const auto& acts = world().resource<StageTwoActivities>();
  EXPECT_TRUE(acts.get(StageTwoActivities::WorldSetup));
  EXPECT_TRUE(acts.get(StageTwoActivities::SegmentRestore));
  EXPECT_TRUE(acts.get(StageTwoActivities::LoadedBuildings));

  // All flags set between frames: the frame that sees them starts the delay, and Global comes exactly 1.0 s of
  // frame time after it (ten more 100 ms frames), not sooner.
  set_all_flags();
  // Frame 0 sees the flags and starts the delay, and frames 1 to 10 add 100 ms each. The state is
  // checked before each update, so the last check still sees the old mode with 0.9 s counted.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(state<GameMode>(), GameMode::StageTwoLoading) << "frame " << i;
    app_.update(std::chrono::milliseconds(100));
  }
  // The request from the eleventh frame takes effect at the next transition step.
  app_.update(std::chrono::milliseconds(100));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
}

// Frames slower than the virtual clock's 0.25 s cap (a software rasteriser building programs behind the loading
// screen): the second is wall-clock time, so two 600 ms frames finish it where the capped clock needed four.
TEST_F(GameFlow, SlowFramesDoNotStretchTheDelay) {
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  set_all_flags();
  app_.update(std::chrono::milliseconds(600));  // sees every flag: starts the delay
  // After the first pass 0.6 s have been counted, which is too little; after the second 1.2 s,
  // which is enough. With frames capped at 0.25 s the two passes would give just 0.5 s.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(state<GameMode>(), GameMode::StageTwoLoading) << "frame " << i;
    app_.update(std::chrono::milliseconds(600));
  }
  // Applies the request made when the delay ran out.
  app_.update(std::chrono::milliseconds(600));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
}

TEST_F(GameFlow, FlagFallingBackRestartsTheDelay) {
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  set_all_flags();
  // The first frame starts the delay and the other five count 0.5 s, so the flag falls halfway
  // through.
  for (int i = 0; i < 6; ++i) app_.update(std::chrono::milliseconds(100));
  world().resource_mut<StageTwoActivities>().set(5, false);
  // This frame has to run while the flag is down. If the flag were raised again before any update,
  // no system would see the gap and the delay would simply go on.
  app_.update(std::chrono::milliseconds(100));
  set_all_flags();
  // 1.0 s counted again from zero, from the frame after the one that sees every flag again.
  for (int i = 0; i < 11; ++i) {
    // Had the earlier 0.5 s been kept, Global would arrive about halfway through this loop and the
    // later checks would fail.
    EXPECT_EQ(state<GameMode>(), GameMode::StageTwoLoading) << "frame " << i;
    app_.update(std::chrono::milliseconds(100));
  }
  app_.update(std::chrono::milliseconds(100));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
}

TEST_F(GameFlow, ThirteenthFlagIsNotRequired) {
  StageTwoActivities a;
  // Flags are indexed from zero, so the thirteenth is index 12. It is the one left down here, and
  // the stage still counts as done.
  for (std::size_t i = 0; i < 14; ++i) a.set(i, i != 12);
  EXPECT_TRUE(a.stage_two_done());
  // The last flag is required, so the exception covers index 12 alone and not everything from
  // there on.
  a.set(13, false);
  EXPECT_FALSE(a.stage_two_done());
}

TEST_F(GameFlow, SecondGameInOneRunStartsClean) {
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  // Kept by value so the ids can be compared with the second game's core after the first world
  // content is gone.
  const auto first_cores = cores();
  ASSERT_EQ(first_cores.size(), 1u);
  // Dirty the per-game resources.
  world().resource_mut<CameraSpeedState>() = {0.2f, true};
  world().resource_mut<HudHidden>().value = true;
  world().resource_mut<StepBackRequest>() = {true, true, true};
  world().resource_mut<CameraBoundsGrid>().chunks[{1, 2}] = {};
  world().resource_mut<PendingSaveLoadRequest>().pending = true;
  world().insert_resource(ConnectingClient{});
  // A failed connection with a message: both the phase and the text have to be cleared, or the
  // next game would begin with an old error.
  world().resource_mut<ClientConnectionState>() = {ClientConnectionState::Phase::Failed, "refused"};
  set_all_flags();
  // One frame is enough to start the delay and far too short to finish it, so the game is left
  // with the delay running.
  app_.update(std::chrono::milliseconds(100));
  ASSERT_TRUE(world().resource<StageTwoCompletionDelay>().running);

  world().resource_mut<NextState<GameState>>().set(GameState::Menu);
  // The checks that follow allow leaving the game a single frame for all of its clean-up.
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
  // The collections are dropped as well, so finding them again in the second game proves that they
  // were loaded anew.
  EXPECT_FALSE(world().contains_resource<BuildingAssets>());
  EXPECT_FALSE(world().contains_resource<CanonicalGltfRegistry>());

  // The second game loads its collections again and reaches Global.
  enter_game();
  EXPECT_EQ(state<GameMode>(), GameMode::Loading);
  ASSERT_TRUE(reach_stage_two());
  EXPECT_TRUE(world().contains_resource<BuildingAssets>());
  const auto second_cores = cores();
  ASSERT_EQ(second_cores.size(), 1u) << "the first game's core went with the first game";
  // Compares whole entity ids, so a core that survived from the first game would be caught even
  // though the count is one.
  EXPECT_NE(second_cores[0], first_cores[0]) << "the second game's set-up spawns its own core";
  set_all_flags();
  // Twelve frames: one sees the flags, ten count the second, and one applies the transition.
  for (int i = 0; i < 12; ++i) app_.update(std::chrono::milliseconds(100));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
}

// Every per-game resource this build has: played with, then the game is left (each back at its initial value)
// and another one started.
TEST_F(GameFlow, LeavingAGameResetsEveryPerGameResourceBeforeTheNext) {
  using tw::ecs::World;
  // One row per resource: dirty moves it away from its starting value, initial tells whether it is
  // back there, and name labels a failure. A new per-game resource needs a row here, and its
  // initial check must turn false after dirty.
  struct Entry {
    const char* name;
    std::function<void(World&)> dirty;
    std::function<bool(World&)> initial;
  };
  // Just a recognisable value for fields that hold an entity; the test does not spawn anything
  // under this id.
  const tw::ecs::Entity someone = tw::ecs::Entity::from_bits(77);
  const Entry entries[] = {
      {"SpatialGrid",
       [&](World& w) {
         w.resource_mut<SpatialGrid>().cells[{1, 2, 3}] = someone;
         // Both directions of the grid are filled, because a reset that emptied one map and kept
         // the other would leave them disagreeing.
         w.resource_mut<SpatialGrid>().cells_by_entity[someone] = {{1, 2, 3}};
       },
       [](World& w) {
         return w.resource<SpatialGrid>().cells.empty() && w.resource<SpatialGrid>().cells_by_entity.empty();
       }},
      {"StageTwoActivities", [](World& w) { w.resource_mut<StageTwoActivities>().set(4); },
       [](World& w) { return !w.resource<StageTwoActivities>().get(4); }},
      {"PendingSaveLoadRequest", [](World& w) { w.resource_mut<PendingSaveLoadRequest>().pending = true; },
       [](World& w) { return !w.resource<PendingSaveLoadRequest>().pending; }},
      {"StageTwoCompletionDelay",
       [](World& w) {
         auto& d = w.resource_mut<StageTwoCompletionDelay>();
         d.running = true;
         // Advances the timer as well as setting the flag. Clearing running alone would leave 0.6
         // s on the clock, and the next game's delay would end after 0.4 s.
         d.timer.tick(std::chrono::milliseconds(600));
       },
       [](World& w) {
         const auto& d = w.resource<StageTwoCompletionDelay>();
         // The duration is checked along with the elapsed time, since a timer reset to a default
         // value would also show zero elapsed but might no longer last one second.
         return !d.running && d.timer.elapsed_secs() == 0.0 && d.timer.duration() == tw::app::duration_from_secs(1.0);
       }},
      {"InputOverrideState",
       [](World& w) {
         InputOverrideState o;
         // All four switches are thrown, so one that is missed by the reset cannot hide behind the
         // others.
         o.popup_open = o.movement_disabled = o.camera_disabled = o.menu_disabled = true;
         w.insert_resource(o);
       },
       [](World& w) {
         const auto& o = w.resource<InputOverrideState>();
         return !o.popup_open && !o.movement_disabled && !o.camera_disabled && !o.menu_disabled;
       }},
      {"CameraSpeedState",
       [](World& w) {
         w.resource_mut<CameraSpeedState>() = {0.2f, true};
       },
       [](World& w) {
         return w.resource<CameraSpeedState>().speed_multiplier == 1.0f && !w.resource<CameraSpeedState>().slow_mode;
       }},
      {"HudHidden", [](World& w) { w.resource_mut<HudHidden>().value = true; },
       [](World& w) { return !w.resource<HudHidden>().value; }},
      {"TutorialStageTracker",
       [](World& w) {
         // The whole tracker is compared with a default one, so each field that takes part in its
         // equality is covered.
         w.insert_resource(TutorialStageTracker{true, true, TutorialState::FirstOre, TutorialState::FirstMekframe});
       },
       [](World& w) { return w.resource<TutorialStageTracker>() == TutorialStageTracker{}; }},
      {"DialogueDisplayState",
       [&](World& w) {
         auto& d = w.resource_mut<DialogueDisplayState>();
         d.moment_index = 2;
         d.line_index = 1;
         // The window is an entity of the game being left; a handle kept here would point at
         // nothing in the next one.
         d.window = someone;
         d.phase = DialoguePhase::WindowFadeIn;
       },
       [](World& w) {
         const auto& d = w.resource<DialogueDisplayState>();
         return d.moment_index == 0 && d.line_index == 0 && !d.window && !d.scene && d.phase == DialoguePhase::Idle;
       }},
      {"PendingBeltDeposits", [&](World& w) { w.resource_mut<PendingBeltDeposits>().targets[someone] = someone; },
       [](World& w) { return w.resource<PendingBeltDeposits>().targets.empty(); }},
      {"StepBackRequest",
       [](World& w) {
         w.resource_mut<StepBackRequest>() = {true, true, true};
       },
       [](World& w) { return !w.resource<StepBackRequest>().active && !w.resource<StepBackRequest>().handled; }},
      {"GlobalViewModeState",
       [](World& w) {
         // The saved mode is set too: a leftover would offer the next game a view to return to
         // that it had never been in.
         w.resource_mut<GlobalViewModeState>() = {GlobalViewMode::Power, GlobalViewMode::Productivity};
       },
       [](World& w) {
         return w.resource<GlobalViewModeState>().current == GlobalViewMode::Normal &&
                !w.resource<GlobalViewModeState>().saved;
       }},
      {"PlacementVisualizationState", [](World& w) { w.resource_mut<PlacementVisualizationState>().active = true; },
       [](World& w) { return !w.resource<PlacementVisualizationState>().active; }},
      {"CameraBoundsGrid",
       [](World& w) {
         w.resource_mut<CameraBoundsGrid>().chunks[{1, 2}] = {};
       },
       [](World& w) {
         return w.resource<CameraBoundsGrid>().chunks.empty() && w.resource<CameraBoundsGrid>().footprints.empty();
       }},
      {"PausedGameMode", [](World& w) { w.resource_mut<PausedGameMode>().mode = GameMode::Global; },
       [](World& w) { return !w.resource<PausedGameMode>().mode; }},
      {"PendingMusicRestore",
       [](World& w) {
         auto& r = w.resource_mut<PendingMusicRestore>();
         // The pending flag and the stored duck amount are separate fields, and both have to go.
         r.restore_pending = true;
         r.duck = 0.5f;
       },
       [](World& w) {
         return !w.resource<PendingMusicRestore>().restore_pending && !w.resource<PendingMusicRestore>().duck;
       }},
      {"MusicDuckState",
       [](World& w) {
         // Sets the amount together with the ducked mark, as either one left behind would start
         // the next game's music in the wrong state.
         w.resource_mut<MusicDuckState>() = {0.5f, true};
       },
       [](World& w) { return w.resource<MusicDuckState>().amount == 0.0f && !w.resource<MusicDuckState>().ducked; }},
      {"ActiveTiles",
       [&](World& w) {
         // A tile entry that names an entity, standing for terrain that belongs to the game being
         // left.
         w.resource_mut<ActiveTiles>().tiles[{3, 4}] = {someone, 1, {}};
       },
       [](World& w) { return w.resource<ActiveTiles>().tiles.empty(); }},
      {"CameraStreamingState",
       [](World& w) {
         // Current and previous tile are both filled; the initial state is to have neither.
         w.resource_mut<CameraStreamingState>() = {TileCoord{1, 1}, TileCoord{0, 1}};
       },
       [](World& w) {
         const auto& c = w.resource<CameraStreamingState>();
         return !c.current_tile && !c.previous_tile;
       }},
      {"TerrainBootstrapState",
       [](World& w) {
         // If these marks stayed set, the next game would take its terrain start-up as already
         // done.
         w.resource_mut<TerrainBootstrapState>() = {true, true};
       },
       [](World& w) {
         const auto& b = w.resource<TerrainBootstrapState>();
         return !b.library_ready && !b.initial_tiles_spawned;
       }},
      {"BuildingCostValidationState", [](World& w) { w.resource_mut<BuildingCostValidationState>().validated = true; },
       [](World& w) { return !w.resource<BuildingCostValidationState>().validated; }},
      {"WindAudioState", [](World& w) { w.resource_mut<WindAudioState>().spawned = true; },
       [](World& w) { return !w.resource<WindAudioState>().spawned && !w.resource<WindAudioState>().entity; }},
      {"SaveRequestGuard", [](World& w) { w.resource_mut<SaveRequestGuard>().value = true; },
       [](World& w) { return !w.resource<SaveRequestGuard>().value; }},
      {"PendingSaveRequest",
       [](World& w) {
         // Autosave is chosen because Manual is the starting kind, so the change is visible.
         w.resource_mut<PendingSaveRequest>() = {SaveKind::Autosave, true};
       },
       [](World& w) {
         return w.resource<PendingSaveRequest>().kind == SaveKind::Manual && !w.resource<PendingSaveRequest>().failed;
       }},
      {"PendingLoadedBuildings", [](World& w) { w.resource_mut<PendingLoadedBuildings>().buildings.emplace(); },
       [](World& w) { return !w.resource<PendingLoadedBuildings>().buildings; }},
      {"SelectedBuilding", [&](World& w) { w.resource_mut<SelectedBuilding>().entity = someone; },
       [](World& w) { return !w.resource<SelectedBuilding>().entity && !w.resource<SelectedBuilding>().definition; }},
      {"MekframeBuildMenuResource",
       [&](World& w) {
         auto& m = w.resource_mut<MekframeBuildMenuResource>();
         m.building_buttons.push_back(someone);
         // Any category but Production would do here, since Production is the one the menu starts
         // with.
         m.active_category = MekframeBuildMenuState::Logistics;
         m.previewed_building = BuildingType::Fabricator;
       },
       [](World& w) {
         const auto& m = w.resource<MekframeBuildMenuResource>();
         return m.building_buttons.empty() && m.active_category == MekframeBuildMenuState::Production &&
                !m.previewed_building;
       }},
      {"BuildingRotationState",
       [](World& w) {
         w.resource_mut<BuildingRotationState>() = {true, BuildingRotation::Degrees90};
       },
       [](World& w) {
         return !w.resource<BuildingRotationState>().mirrored &&
                w.resource<BuildingRotationState>().rotation == BuildingRotation::Degrees0;
       }},
      {"BeltDragState",
       [](World& w) {
         // An active drag with one piece in it: the reset has to end the drag and also drop its
         // pieces.
         auto& d = w.resource_mut<BeltDragState>();
         d.active = true;
         d.pieces.emplace_back();
       },
       [](World& w) { return !w.resource<BeltDragState>().active && w.resource<BeltDragState>().pieces.empty(); }},
      {"DeleteModeState",
       [&](World& w) {
         auto& d = w.resource_mut<DeleteModeState>();
         d.target = DeleteTarget{{}, someone, DeleteHighlight::Hold};
         // The hold timer is optional, and merely having one counts as changed, whatever time it
         // shows.
         d.hold_timer.emplace(tw::app::duration_from_secs(1.0), tw::app::TimerMode::Once);
       },
       [](World& w) { return !w.resource<DeleteModeState>().target && !w.resource<DeleteModeState>().hold_timer; }},
      {"BuildStatusOverrideState",
       [](World& w) {
         auto& o = w.resource_mut<BuildStatusOverrideState>();
         // The override from a mode and the preview from the menu are held apart, so each gets a
         // value of its own.
         o.mode_override = BuildStatusOverride{"Delete", {}, false, false, {}};
         o.menu_preview = BuildStatusOverride{"Preview", {}, true, false, {}};
       },
       [](World& w) {
         const auto& o = w.resource<BuildStatusOverrideState>();
         return !o.mode_override && !o.menu_preview;
       }},
      {"MiningUiState", [&](World& w) { w.resource_mut<MiningUiState>().root = someone; },
       [](World& w) { return !w.resource<MiningUiState>().root; }},
      {"UnifiedDragState", [](World& w) { w.resource_mut<UnifiedDragState>().ctrl_held = true; },
       [](World& w) { return !w.resource<UnifiedDragState>().ctrl_held; }},
      {"LoadingScreenState", [](World& w) { w.resource_mut<LoadingScreenState>().spawned = true; },
       [](World& w) { return !w.resource<LoadingScreenState>().spawned; }},
      {"GameMainMenuFocusState",
       [&](World& w) {
         // Remembers an entity as last focused; in the next game that menu entry no longer exists.
         w.resource_mut<GameMainMenuFocusState>() = {someone, true};
       },
       [](World& w) {
         return !w.resource<GameMainMenuFocusState>().last_focused && !w.resource<GameMainMenuFocusState>().initialized;
       }},
      {"PreviousGameMode", [](World& w) { w.resource_mut<PreviousGameMode>().mode = GameMode::Mekframe; },
       [](World& w) { return !w.resource<PreviousGameMode>().mode; }},
  };

  enter_game();
  ASSERT_TRUE(reach_stage_two());
  set_all_flags();
  // The game is played through to Global first, so the resources are dirtied after whatever the
  // loading stages write to them.
  for (int i = 0; i < 12; ++i) app_.update(std::chrono::milliseconds(100));
  ASSERT_EQ(state<GameMode>(), GameMode::Global);
  for (const Entry& e : entries) {
    e.dirty(world());
    // Checks the check itself: if dirty had no effect, or initial were always true, the comparison
    // after leaving would prove nothing. No frame runs between this loop and the request to leave,
    // so no system can put a value back early.
    ASSERT_FALSE(e.initial(world())) << e.name << " was not changed by the game";
  }
  // Present only during a game: removed on leaving.
  world().insert_resource(StartDialogueRequest{});
  world().insert_resource(TerrainGenAssets1m8x8{});
  world().insert_resource(TerrainGenAssets2m8x8{});
  world().insert_resource(TerrainGenAssets4m8x8{});
  // The running game may already have made its own controller. It is then left in place, and the
  // placeholder is added just to make sure there is something to remove.
  if (!world().contains_resource<MusicController>()) world().insert_resource(MusicController{someone});
  if (!world().contains_resource<MusicRepeater>()) world().insert_resource(MusicRepeater{});

  world().resource_mut<NextState<GameState>>().set(GameState::Menu);
  // The frame that leaves the game. The resources are checked while the app is in the menu, so a
  // reset done on entering the next game would not be enough.
  app_.update(std::chrono::milliseconds(1));
  EXPECT_FALSE(world().contains_resource<StartDialogueRequest>());
  EXPECT_FALSE(world().contains_resource<TerrainGenAssets1m8x8>());
  EXPECT_FALSE(world().contains_resource<TerrainGenAssets2m8x8>());
  EXPECT_FALSE(world().contains_resource<TerrainGenAssets4m8x8>());
  EXPECT_FALSE(world().contains_resource<MusicController>());
  EXPECT_FALSE(world().contains_resource<MusicRepeater>());
  // Checked before the next game starts: its first frame already moves some of them (the tutorial's first stage
  // closes input categories), as it does in a first game.
  for (const Entry& e : entries) EXPECT_TRUE(e.initial(world())) << e.name;

  enter_game();
  ASSERT_EQ(state<GameMode>(), GameMode::Loading);
}

TEST_F(GameFlow, JoiningClientSkipsWorldGeneration) {
  // Inserted before the game is entered, because the set-up looks at it to decide whether this is
  // a joining client.
  world().insert_resource(ConnectingClient{});
  enter_game();
  // Entering the game clears nothing of the connection; the client's flags are set at once.
  ASSERT_TRUE(reach_stage_two());
  // No core of its own: the client's world set-up flag is raised without the spawn that goes with
  // it in a new game. Were these flags left down, stage two could not finish for a client.
  EXPECT_TRUE(cores().empty());
  const auto& acts = world().resource<StageTwoActivities>();
  EXPECT_TRUE(acts.get(StageTwoActivities::WorldSetup));
  EXPECT_TRUE(acts.get(StageTwoActivities::SegmentRestore));
  EXPECT_TRUE(acts.get(StageTwoActivities::LoadedBuildings));
}

TEST_F(GameFlow, LoadingASaveLeavesRestoreFlagsToTheLoader) {
  // Set before entering, so the request must survive the enter-game step that clears the activity
  // flags.
  world().resource_mut<PendingSaveLoadRequest>().pending = true;
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  // The set-up still spawns the core when a save is pending, and reports its own part as done.
  EXPECT_EQ(cores().size(), 1u);
  const auto& acts = world().resource<StageTwoActivities>();
  EXPECT_TRUE(acts.get(StageTwoActivities::WorldSetup));
  // The difference from a new game, where the set-up raises all three flags at once. Here these
  // two stay down, which keeps stage two open until the restore has reported.
  EXPECT_FALSE(acts.get(StageTwoActivities::SegmentRestore));
  EXPECT_FALSE(acts.get(StageTwoActivities::LoadedBuildings));
}

TEST_F(GameFlow, ConnectedClientEntersTheGameFromTheMenu) {
  world().resource_mut<NextState<GameState>>().set(GameState::Menu);
  app_.update(std::chrono::milliseconds(1));
  world().resource_mut<ClientConnectionState>().phase = ClientConnectionState::Phase::Connecting;
  // Connecting alone must not start the game, so a frame passes in this phase and the menu has to
  // stay.
  app_.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state<GameState>(), GameState::Menu);
  world().resource_mut<ClientConnectionState>().phase = ClientConnectionState::Phase::Connected;
  app_.update(std::chrono::milliseconds(1));
  // The first frame sees the connection and requests the game; the second leaves room for that
  // request to be applied.
  app_.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state<GameState>(), GameState::Game);
}

TEST_F(GameFlow, StaleLoadedOutsideLoadingChangesNothing) {
  enter_game();
  ASSERT_TRUE(reach_stage_two());
  set_all_flags();
  for (int i = 0; i < 12; ++i) app_.update(std::chrono::milliseconds(100));
  ASSERT_EQ(state<GameMode>(), GameMode::Global);
  // Forces the tracker to Loaded long after loading has ended. During loading this value leads on
  // to the next stage; in Global it must not pull the game back.
  world().resource_mut<NextState<LoadingTracker>>().set(LoadingTracker::Loaded);
  app_.update(std::chrono::milliseconds(1));
  // A second frame, so that a mode change requested on reaching Loaded would have been applied and
  // would show.
  app_.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state<GameMode>(), GameMode::Global);
  // Shows that the forced transition really took place, so the unchanged GameMode above means
  // something.
  EXPECT_EQ(state<LoadingTracker>(), LoadingTracker::Loaded);
}

TEST(StageTwoWaitReport, NamesTheOutstandingActivitiesOnceAfterTenSeconds) {
  StageTwoActivities acts;
  for (std::size_t i = 0; i < 14; ++i) acts.set(i);
  acts.set(2, false);
  acts.set(12, false);  // not consulted, so not listed
  acts.set(13, false);
  // The report numbers the flags from one: indices 2 and 13 come out as 3 and 14.
  EXPECT_EQ(outstanding_stage_two_flags(acts), (std::vector<std::size_t>{3, 14}));

  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  app.insert_resource(acts).init_resource<StageTwoWait>();
  // Only the reporting system is installed, on hand-set flags, so no other system can raise a
  // missing flag during the wait.
  app.add_systems(tw::app::Update, report_stalled_stage_two);
  // Frames of 200 ms stay below the cap and count in full: 45 of them give 9 s, just short of the
  // limit.
  for (int i = 0; i < 45; ++i) app.update(std::chrono::milliseconds(200));  // 9 s (a frame counts at most 250 ms)
  EXPECT_FALSE(app.world().resource<StageTwoWait>().reported);
  // Ten more bring the total to 11 s, which passes the ten-second mark with a margin.
  for (int i = 0; i < 10; ++i) app.update(std::chrono::milliseconds(200));
  EXPECT_TRUE(app.world().resource<StageTwoWait>().reported);
}
