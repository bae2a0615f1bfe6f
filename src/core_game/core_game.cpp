#include "core_game/core_game.hpp"

#include "asset/server.hpp"
#include "core_game/asset_handles/canonical_gltf.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/building_assets.hpp"
#include "core_game/camera_bounds.hpp"
#include "core_game/camera_settings.hpp"
#include "core_game/debug_tools.hpp"
#include "core_game/players.hpp"
#include "core_game/step_back.hpp"
#include "core_game/emotional_core/emotional_triggers/tiered/tier1_trigger_assets.hpp"
#include "core_game/event_manager/dialogue/dialogue_collection.hpp"
#include "core_game/extraction_sites/extraction_location_assets.hpp"
#include "core_game/global_mode_ui/global_mode_ui_assets.hpp"
#include "core_game/item_logistics/items/item_assets.hpp"
#include "core_game/item_logistics/logistics_networks/logistics_networks_plugin.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/mekframe_mode_ui_assets.hpp"
#include "core_game/music_engine/music_assets.hpp"
#include "core_game/panic.hpp"
#include "core_game/production/recipe_assets.hpp"
#include "core_game/shell_resources.hpp"
#include "core_game/terrain_v3/decorations_assets.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"
#include "log/log.hpp"
#include "transform/transform.hpp"

namespace tarn::core_game {

using namespace tw::ecs;
using namespace tw::app;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game"); }

template <class R>
void remove_res(Commands& cmd) {
  cmd.remove_resource<R>();
}

// Back to the value the resource has when first inserted (inserting also marks it changed).
template <class R>
void reset_res(World& w) {
  w.insert_resource(R{});
}

}  // namespace

void setup_game_state(ResMut<StageTwoActivities> acts, ResMut<NextState<GameMode>> mode,
                      ResMut<NextState<LoadingTracker>> tracker) {
  acts->clear();
  mode->set(GameMode::Loading);
  tracker->set(LoadingTracker::NotLoading);
}

void start_loading(Res<State<LoadingTracker>> tracker, ResMut<NextState<LoadingTracker>> next) {
  if (tracker->get() == LoadingTracker::NotLoading) next->set(LoadingTracker::Loading);
}

void loading_finished(std::optional<Res<State<GameMode>>> mode, ResMut<NextState<GameMode>> next_mode,
                      ResMut<NextState<LoadingTracker>> next_tracker) {
  if (!mode || (*mode)->get() != GameMode::Loading) return;
  next_mode->set(GameMode::StageTwoLoading);
  next_tracker->set(LoadingTracker::NotLoading);
}

void transition_on_connect(Res<ClientConnectionState> conn, ResMut<NextState<GameState>> next) {
  if (conn->phase != ClientConnectionState::Phase::Connected) return;
  logger()->info("Client connected! Transitioning to game...");
  next->set(GameState::Game);
}

void game_setup(World& world) {
  auto& acts = world.resource_mut<StageTwoActivities>();
  if (world.contains_resource<ConnectingClient>()) {
    logger()->info("Connecting client setup: Skipping single-player world generation.");
    acts.set(StageTwoActivities::WorldSetup);
    acts.set(StageTwoActivities::SegmentRestore);
    acts.set(StageTwoActivities::LoadedBuildings);
    return;
  }
  const auto* spawner = world.get_resource<Tier1CoreSpawner>();
  if (spawner == nullptr || !spawner->spawn) panic("tier1_core definition missing during spawn");
  Tier1CoreSpawner::Result r = spawner->spawn(world);
  if (r.definition_missing) panic("tier1_core definition missing during spawn");
  if (!r.entity) panic(fmt::format("Failed to spawn tier1_core: {}", r.error));
  if (!world.contains(*r.entity)) panic("tier1_core entity despawned during setup");
  world.commands().entity(*r.entity).insert(
      tw::transform::Transform::from_xyz(float(kCoreCellX), float(kCoreCellY), float(kCoreCellZ)));
  world.flush();

  const bool loading_save = world.contains_resource<PendingSaveLoadRequest>() &&
                            world.resource<PendingSaveLoadRequest>().pending;
  auto& flags = world.resource_mut<StageTwoActivities>();
  flags.set(StageTwoActivities::WorldSetup);
  flags.set(StageTwoActivities::SegmentRestore, !loading_save);
  if (!loading_save) flags.set(StageTwoActivities::LoadedBuildings);
}

void cleanup_game_state(World& world) {
  world.resource_mut<NextState<LoadingTracker>>().set(LoadingTracker::NotLoading);
  if (auto* conn = world.get_resource_mut<ClientConnectionState>()) *conn = ClientConnectionState{};
  Commands cmd = world.commands();
  cmd.remove_resource<ConnectingClient>();

  remove_res<BuildingAssets>(cmd);
  remove_res<asset_handles::CanonicalGltfRegistry>(cmd);
  remove_res<asset_handles::CanonicalGltfBases>(cmd);
  remove_res<item_logistics::items::item_assets::ItemAssets>(cmd);
  remove_res<production::RecipeAssets>(cmd);
  remove_res<extraction_sites::ExtractionLocationAssets>(cmd);
  remove_res<mekframes::MekframeAssets>(cmd);
  remove_res<mekframes::building_placement::audio::BuildingPlacementAudioAssets>(cmd);
  remove_res<mekframes::mekframe_mode_ui::MekframeModeUiAssets>(cmd);
  remove_res<music_engine::MusicAssets>(cmd);
  remove_res<base_ui::ui::BaseUiAssets>(cmd);
  remove_res<event_manager::dialogue::dialogue_data::DialogueCollection>(cmd);
  remove_res<emotional_core::emotional_triggers::tiered::tier1::Tier1TriggerAssets>(cmd);
  remove_res<terrain_v3::materials::TerrainAssets>(cmd);
  remove_res<global_mode_ui::GlobalModeUiAssets>(cmd);
  remove_res<terrain_v3::terrain_gen_assets::TerrainGenAssetsSmall1m>(cmd);
  remove_res<terrain_v3::decorations::TerrainWorldCreatorAssets>(cmd);

  reset_res<StageTwoActivities>(world);
  reset_res<PendingSaveLoadRequest>(world);
  reset_res<StageTwoCompletionDelay>(world);
  reset_res<CameraSpeedState>(world);
  reset_res<HudHidden>(world);
  reset_res<StepBackRequest>(world);
  reset_res<PausedGameMode>(world);
  reset_res<CameraBoundsGrid>(world);
}

void game_plugin_with_loading(App& app, tw::asset::LoadingState<LoadingTracker> loading) {
  app.add_sub_state<GameMode>(GameState::Game);
  app.init_state<LoadingTracker>();
  tw::asset::add_loading_state(app, std::move(loading));

  app.init_resource<StageTwoActivities>()
      .init_resource<StageTwoCompletionDelay>()
      .init_resource<PendingSaveLoadRequest>()
      .init_resource<ClientConnectionState>()
      .init_resource<CameraSpeedState>()
      .init_resource<HudHidden>()
      .init_resource<StepBackRequest>()
      ;

  app.add_systems(OnEnter(LoadingTracker::Loaded), loading_finished);
  app.add_systems(OnEnter(GameMode::StageTwoLoading), game_setup);
  app.add_systems(OnEnter(GameState::Game), setup_game_state);
  app.add_systems(OnExit(GameState::Game), cleanup_game_state);
  app.add_systems(Update, systems(start_loading).run_if(in_state(GameMode::Loading)));
  app.add_systems(Update, systems(sync_camera_fov_from_settings)
                              .run_if(in_state(GameState::Game) && resource_changed<settings::SettingsGlobal>()));
  app.add_systems(Update, systems(transition_on_connect).run_if(!in_state(GameState::Game)));
  // Stands in for the save-game subsystem's end of stage two until that subsystem lands.
  app.add_plugins(DebugHacks{}, PlayersPlugin{}, StepBackPlugin{}, DebugToolsPlugin{}, CameraBoundsPlugin{});
  app.add_systems(Update, systems(check_stage_two_completion).run_if(in_state(GameMode::StageTwoLoading)));
  app.add_plugins(ItemLogistics{in_state(GameState::Game) && !in_state(GameMode::Loading) &&
                                !in_state(GameMode::StageTwoLoading)});
}

void game_plugin(App& app) { game_plugin_with_loading(app, asset_handles::game_loading_state()); }

}  // namespace tarn::core_game
