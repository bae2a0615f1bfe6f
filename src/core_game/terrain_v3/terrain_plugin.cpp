#include "core_game/terrain_v3/terrain_plugin.hpp"

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/terrain_v3/config.hpp"
#include "core_game/terrain_v3/decorations.hpp"
#include "core_game/terrain_v3/decorations_assets.hpp"
#include "core_game/terrain_v3/load_library.hpp"
#include "core_game/terrain_v3/setup.hpp"
#include "core_game/terrain_v3/streaming.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"
#include "core_game/terrain_v3/terrain_material.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "game_state.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"

namespace tarn {

using namespace tw::app;

namespace {

// The first assignment of the camera's tile has no previous tile: the initial spawn owns that window.
Condition camera_changed_tile() {
  return Condition(
      [](std::optional<tw::ecs::Res<CameraStreamingState>> s) { return s && (*s).is_changed() && !(*s).is_added(); });
}

}  // namespace

void add_terrain_assets(App& app) {
  add_game_collection<TerrainAssets>(app);
  add_game_collection<TerrainGenAssetsSmall1m>(app);
  add_game_collection<TerrainWorldCreatorAssets>(app);
  if (const auto* server = app.world().get_resource<tw::asset::AssetServer>()) register_world_creator_loaders(*server);
}

void TerrainManagement::build(App& app) const {
  add_terrain_assets(app);
  app.insert_resource(TerrainRuntimeConfig{});
  app.init_resource<TerrainLibrary>()
      .init_resource<DecorationStreaming>()
      .init_resource<TerrainTextureSettings>()
      .init_resource<StageTwoActivities>()
      .init_resource<SettingsGlobal>()
      .init_resource<TerrainMaterials>()
      .init_resource<TerrainRenderMaterials>()
      .init_resource<tw::render::Images>()
      .init_resource<tw::render::Meshes>()
      .init_resource<tw::render::Materials>();

  // The extended material's plug-in: render materials follow the terrain materials before drawing.
  app.add_systems(PostUpdate, prepare_terrain_materials);

  // Stage two: camera, library and shadow-map size, in no particular order among themselves.
  app.add_systems(OnEnter(GameMode::StageTwoLoading), setup_global_camera, populate_terrain_library,
                  apply_shadow_settings);
  add_per_game_resource<ActiveTiles>(app);
  add_per_game_resource<CameraStreamingState>(app);
  add_per_game_resource<TerrainBootstrapState>(app);
  add_per_game_resource<DecorationStreaming>(app);
  // The 8x8 generator image sets are loaded on demand, not as a game collection.
  remove_on_leaving_game<TerrainGenAssets1m8x8>(app);
  remove_on_leaving_game<TerrainGenAssets2m8x8>(app);
  remove_on_leaving_game<TerrainGenAssets4m8x8>(app);

  // Streaming runs in every state: the window exists only while a library is ready and a camera moves.
  app.add_systems(Update, track_camera_tile_changes, try_spawn_initial_tiles);
  app.add_systems(Update, systems(update_terrain).run_if(camera_changed_tile()));
  // After the crossing's own frame's window move, so a tile entered this frame starts filling at once.
  app.add_systems(Update, systems(stream_decorations).after(update_terrain));
  app.add_systems(Update, systems(rebuild_terrain_materials).run_if(resource_changed<SettingsGlobal>()));
  // With the overview camera's other settings syncs: only while a game runs.
  app.add_systems(
      Update,
      systems(sync_shadows_from_settings).run_if(in_state(GameState::Game) && resource_changed<SettingsGlobal>()));
}

}  // namespace tarn
