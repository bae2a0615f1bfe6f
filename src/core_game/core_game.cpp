#include "core_game/core_game.hpp"

#include "asset/server.hpp"
#include "core_game/asset_handles/canonical_gltf.hpp"
#include "core_game/authority.hpp"
#include "core_game/base_ui/base_ui.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/building_visuals_plugin.hpp"
#include "core_game/camera_bounds.hpp"
#include "core_game/camera_settings.hpp"
#include "core_game/debug_tools.hpp"
#include "core_game/emotional_core/emotional_core_plugin.hpp"
#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/emotional_core/trigger_catalog.hpp"
#include "core_game/event_manager/dialogue/dialogue_library.hpp"
#include "core_game/event_manager/dialogue/dialogue_loading.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/event_manager/event_manager.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/global_camera.hpp"
#include "core_game/global_mode_ui/global_mode_ui.hpp"
#include "core_game/global_view_modes/view_materials.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/global_view_modes/view_passes.hpp"
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "core_game/in_game_settings/in_game_settings.hpp"
#include "core_game/item_logistics/items/items_plugin.hpp"
#include "core_game/item_logistics/logistics_networks/belt_item_visuals.hpp"
#include "core_game/item_logistics/logistics_networks/logistics_networks_plugin.hpp"
#include "core_game/item_logistics/logistics_networks/network_destruction.hpp"
#include "core_game/loading_screen/loading_screen.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "core_game/mekframes/control.hpp"
#include "core_game/mekframes/info_ui/info_ui.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui.hpp"
#include "core_game/mekframes/mekframe_plugin.hpp"
#include "core_game/music_engine/music_assets.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "core_game/panic.hpp"
#include "core_game/players.hpp"
#include "core_game/power/power_plugin.hpp"
#include "core_game/power/volume_entities.hpp"
#include "core_game/production/recipes_plugin.hpp"
#include "core_game/save_and_load/save_and_load_plugin.hpp"
#include "core_game/shell_resources.hpp"
#include "core_game/step_back.hpp"
#include "core_game/terrain_v3/setup.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"
#include "core_game/terrain_v3/terrain_plugin.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "diagnostic/diagnostic.hpp"
#include "input/input.hpp"
#include "log/log.hpp"
#include "perf_overlay/perf_overlay.hpp"
#include "settings/settings.hpp"
#include "transform/transform.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game"); }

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
  if (!is_authoritative(world)) {  // the host's world arrives by replication
    logger()->info("Connecting client setup: Skipping single-player world generation.");
    acts.set(StageTwoActivities::WorldSetup);
    acts.set(StageTwoActivities::SegmentRestore);
    acts.set(StageTwoActivities::LoadedBuildings);
    return;
  }
  const BuildingSpawnResult spawned = spawn_new_world_tier1_core(world);
  if (const auto* err = std::get_if<BuildingSpawnError>(&spawned)) {
    if (err->kind == BuildingSpawnError::Kind::DefinitionNotFound) panic("tier1_core definition missing during spawn");
    panic(fmt::format("Failed to spawn tier1_core: {}", err->message()));
  }
  const Entity core = std::get<Entity>(spawned);
  if (!world.contains(core)) panic("tier1_core entity despawned during setup");
  world.commands().entity(core).insert(
      tw::transform::Transform::from_xyz(float(kCoreCellX), float(kCoreCellY), float(kCoreCellZ)));
  world.flush();

  const bool loading_save =
      world.contains_resource<PendingSaveLoadRequest>() && world.resource<PendingSaveLoadRequest>().pending;
  auto& flags = world.resource_mut<StageTwoActivities>();
  flags.set(StageTwoActivities::WorldSetup);
  flags.set(StageTwoActivities::SegmentRestore, !loading_save);
  if (!loading_save) flags.set(StageTwoActivities::LoadedBuildings);
}

void cleanup_game_state(Commands cmd, ResMut<NextState<LoadingTracker>> loading,
                        std::optional<ResMut<ClientConnectionState>> connection) {
  loading->set(LoadingTracker::NotLoading);
  if (connection) **connection = ClientConnectionState{};
  cmd.remove_resource<ConnectingClient>();
}

void toggle_fps_stats(std::optional<Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                      std::optional<Res<SettingsGlobal>> settings, std::optional<Res<BaseUiAssets>> ui,
                      Query<Entity, With<tw::perf_overlay::PerfOverlayRoot>> overlays, Commands cmd) {
  if (!keys || !settings) return;
  if (!(*keys)->just_pressed((*settings)->key_bindings.toggle_fps_stats)) return;
  if (const auto one = overlays.single()) {
    cmd.entity(*one).despawn();  // with its lines
  } else {
    tw::perf_overlay::PerfOverlayRoot root{tw::perf_overlay::standard_entries()};
    if (ui) root.font.asset = (*ui)->iosevka_aile_medium;
    cmd.spawn(std::move(root));
  }
}

void game_plugin_with_loading(App& app, tw::asset::LoadingState<LoadingTracker> loading) {
  app.add_sub_state<GameMode>(GameState::Game);
  app.init_state<LoadingTracker>();
  // Each feature's plug-in below adds its own collections and loaders to this state.
  tw::asset::add_loading_state(app, std::move(loading));

  add_per_game_resource<StageTwoActivities>(app);
  add_per_game_resource<StageTwoCompletionDelay>(app);
  add_per_game_resource<PendingSaveLoadRequest>(app);
  add_per_game_resource<CameraSpeedState>(app);
  add_per_game_resource<HudHidden>(app);
  add_per_game_resource<StepBackRequest>(app);
  app.init_resource<ClientConnectionState>();
  // The loading state's own collection and registry; each feature removes its own collections.
  remove_on_leaving_game<CanonicalGltfRegistry>(app);
  remove_on_leaving_game<CanonicalGltfBases>(app);

  // Frame-time diagnostics with a 120-sample history and a smoothing of 2/121, the entity count, the machine's
  // and the process's processor and memory use, and the overlay that shows them.
  app.add_plugins(tw::diagnostic::FrameTimeDiagnosticsPlugin{120, 2.0 / 121.0},
                  tw::diagnostic::EntityCountDiagnosticsPlugin{120},
                  tw::diagnostic::SystemInformationDiagnosticsPlugin{}, tw::perf_overlay::PerfOverlayPlugin{});

  app.add_systems(OnEnter(LoadingTracker::Loaded), loading_finished);
  app.add_systems(OnEnter(GameMode::StageTwoLoading), game_setup);
  app.add_systems(OnEnter(GameState::Game), setup_game_state);
  // The overview camera and piloting lock the cursor, and the UI ignores a locked pointer: whatever way the game
  // is left, the menus get the cursor back.
  app.add_systems(OnExit(GameState::Game), cleanup_game_state, release_cursor);
  app.add_systems(Update, systems(start_loading).run_if(in_state(GameMode::Loading)));
  // Before the overlay's set-up, so a root spawned by the key gets its lines in the same frame.
  app.add_systems(
      Update,
      systems(toggle_fps_stats).before(tw::perf_overlay::PerfOverlaySystems::Setup).run_if(in_state(GameState::Game)));
  app.add_systems(Update, systems(transition_on_connect).run_if(!in_state(GameState::Game)));
  // The overview camera's systems need the physics world and its controller's plug-in (main adds both).
  if (app.is_plugin_added<tw::physics::PhysicsPlugin>()) app.add_plugins(GlobalCameraPlugin{});
  app.add_plugins(CameraSettingsPlugin{});
  // Global one second after every stage-two report is in (the save load's reports included).
  app.add_systems(Update, systems(check_stage_two_completion).run_if(in_state(GameMode::StageTwoLoading)));
  app.init_resource<StageTwoWait>();
  app.add_systems(OnEnter(GameMode::StageTwoLoading), [](ResMut<StageTwoWait> w) { *w = StageTwoWait{}; });
  app.add_systems(Update, systems(report_stalled_stage_two).run_if(in_state(GameMode::StageTwoLoading)));

  // The feature plug-ins in their fixed order. A plug-in that another one would host stands right after its host
  // where the module graph keeps the host from adding it itself (the building panels need the mekframe aim, the
  // mekframe screens the mekframes, the item and building visuals the renderer).
  app.add_plugins(DebugHacks{}, EventManager{}, PlayersPlugin{}, ExtractionLocationsPlugin{}, EmotionalCore{},
                  StepBackPlugin{}, DebugToolsPlugin{}, InGameMainMenu{}, InGameSettingsPlugin{});
  app.add_plugins(
      BuildingManagement{}, BuildingUI{},
      BuildingVisualsPlugin{in_state(GameState::Game) && !in_state(GameMode::Loading), !in_state(GameMode::Loading)});
  app.add_plugins(PowerPlugin{}, PowerVolumesPlugin{});
  app.add_plugins(
      ItemsPlugin{},
      ItemLogistics{in_state(GameState::Game) && !in_state(GameMode::Loading) && !in_state(GameMode::StageTwoLoading)},
      BeltItemVisualsPlugin{}, RecipesPlugin{});
  // Mekframe cameras get the same render set as the overview camera.
  app.insert_resource(MekframeCameraRenderer{insert_camera_render_settings});
  app.add_plugins(Mekframes{}, MekframeModeUI{}, MekframeInfoUi{});
  app.add_plugins(BaseUi{}, GlobalModeUI{}, InventoryGridPlugin{}, CameraBoundsPlugin{}, MusicEngine{}, LoadingScreen{},
                  SaveAndLoad{});
  // The terrain's start-up spawns the overview camera through the shell's spawn.
  app.insert_resource(GlobalCameraSpawner{spawn_global_camera});
  app.add_plugins(TerrainManagement{});
  app.add_plugins(GlobalViewModesPlugin{}, ViewMaterialsPlugin{}, ViewModeMaskPlugin{}, MaskRenderPhasePlugin{});
}

void game_plugin(App& app) { game_plugin_with_loading(app, game_loading_state()); }

}  // namespace tarn
