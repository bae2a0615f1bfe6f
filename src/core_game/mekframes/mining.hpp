#pragma once
// Hand mining: the pilot aims the mekframe's camera at an extraction-site marker within 3 m and presses interact;
// the server (a host or single player through the local loop) gives the mekframe a MekframeMiningTask, which
// yields one item of the site's ore into its inventory per cycle until the pilot moves or jumps or the
// inventory is full. A looping sound follows the task on every peer; a panel shows its progress to the pilot.
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/extraction_sites/systems.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/messages.hpp"
#include "ecs/ecs.hpp"
#include "localization/runtime/runtime.hpp"
#include "physics/physics.hpp"
#include "ui/plugin.hpp"

namespace tarn {

class ItemRegistry;

using MarkerLineage = Lineage<ExtractionSiteMarkerData>;
// The local player's ControlledMekframe (one while a game runs).
using LocalPilots = tw::ecs::Query<const ControlledMekframe&, tw::ecs::With<LocalPlayer>>;
using MekframeCameras =
    tw::ecs::Query<const tw::render::Camera3d&, const tw::transform::GlobalTransform&, tw::ecs::With<MekframeCamera>>;

// The entity itself or its nearest ancestor that carries ExtractionSiteMarkerData.
std::optional<tw::ecs::Entity> marker_ancestor(tw::ecs::World& world, tw::ecs::Entity e);

// The extraction site a camera aims at: the first solid hit straight ahead within kHandMiningReach (the
// mekframe's own collider excluded), when it belongs to a marker.
std::optional<ExtractionSiteMarkerData> aimed_extraction_site(
    const tw::physics::PhysicsWorld& physics, const MarkerLineage& lineage,
    const tw::ecs::Query<const ExtractionSiteMarkerData&>& markers, const tw::transform::GlobalTransform& camera,
    tw::ecs::Entity mekframe);

// Whether a building stands on the site (extractors take the cells one level above it). Interact there belongs
// to the building's panel, so the same press does not also mine the marker inside it.
bool site_under_building(const SpatialGrid& grid, const ExtractionSiteMarkerData& site);

// What one frame of a task did: the items it added, and whether it ended because nothing more fitted.
struct MiningTickResult {
  std::uint32_t produced = 0;
  bool inventory_full = false;
};
// Advances a task by dt seconds; every completed cycle adds one item (stacked first, else into the first empty
// slot). Requires cycle_duration > 0.
MiningTickResult advance_mining_task(MekframeMiningTask& task, Inventory& inventory, const ItemRegistry& items,
                                     float dt);

// The panel's progress (0..100) and its percent and count texts.
float mining_progress_percent(const MekframeMiningTask& task);
std::string mining_percent_text(float percent);
std::uint32_t total_quantity(const Inventory& inventory, ItemType item);

// The panel's entities while one is shown.
struct MiningUiState {
  std::optional<tw::ecs::Entity> root;
  std::optional<tw::ecs::Entity> mekframe;
  std::optional<tw::ecs::Entity> fill;
  std::optional<tw::ecs::Entity> percent_text;
  std::optional<tw::ecs::Entity> count_text;
};
struct MiningUiRoot {};
struct MiningUiFill {};
struct MiningUiPercentText {};
struct MiningUiCountText {};

// Runs while interact at the world is open for movement.
void start_mining_on_interact(MekframeActions in, MekframeCameras cameras, LocalPilots players,
                              tw::ecs::Query<tw::ecs::Entity> alive,
                              std::optional<tw::ecs::Res<tw::physics::PhysicsWorld>> physics, MarkerLineage lineage,
                              tw::ecs::Query<const ExtractionSiteMarkerData&> markers,
                              tw::ecs::Query<tw::ecs::Has<MekframeMiningTask>> mining,
                              std::optional<tw::ecs::Res<SpatialGrid>> grid,
                              tw::ecs::MessageWriter<StartMiningRequest> requests);
void tick_mining_tasks(
    std::optional<tw::ecs::Res<ItemRegistry>> items, tw::ecs::Res<tw::app::Time<>> time,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<MekframeMiningTask>, tw::ecs::Mut<MekframeInventory>> tasks,
    tw::ecs::MessageWriter<ItemProduced> produced, tw::ecs::Commands cmd);
void start_mining_audio_on_task_added(
    tw::ecs::Res<MekframeAssets> assets, tw::ecs::Res<tw::asset::AssetServer> server,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Opt<MekframeAudioState>, tw::ecs::Added<MekframeMiningTask>> added,
    tw::ecs::Commands cmd);
void stop_mining_audio_on_task_removed(
    tw::ecs::RemovedComponents<MekframeMiningTask> removed,
    tw::ecs::Query<tw::ecs::Mut<MekframeAudioState>, tw::ecs::Has<MekframeMiningTask>> mekframes,
    tw::ecs::Commands cmd);
void sync_mining_ui_presence(LocalPilots players, tw::ecs::Query<tw::ecs::Entity> alive,
                             tw::ecs::Query<const MekframeMiningTask&> tasks, tw::ecs::ResMut<MiningUiState> state,
                             std::optional<tw::ecs::Res<LoadedLocalization>> loc, tw::ecs::Commands cmd);
void update_mining_ui(tw::ecs::Res<MiningUiState> state,
                      tw::ecs::Query<const MekframeMiningTask&, tw::ecs::Opt<const MekframeInventory>> tasks,
                      std::optional<tw::ecs::Res<LoadedLocalization>> loc,
                      tw::ecs::Query<tw::ecs::Mut<tw::ui::Node>, tw::ecs::With<MiningUiFill>> fills,
                      tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>> texts);
void cleanup_mining_ui(tw::ecs::ResMut<MiningUiState> state, tw::ecs::Commands cmd);

// Interact in mekframe mode, the task's tick where the world is authoritative, its sound, and its panel.
struct MekframeMining {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
