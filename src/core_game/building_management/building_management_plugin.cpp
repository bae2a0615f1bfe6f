/*
 * Wires the building code into the app: definition assets, registries, messages, client requests
 * and the schedule of the systems. Once loading reaches Loaded, the definition files are turned
 * into the BuildingRegistry, which core spawning and cost validation read. During play, the
 * authoritative side runs production and crafting, while a connected client keeps its grid and
 * timer copies in step with replicated data. Most per-frame systems share one gate, which holds in
 * the Game state outside GameMode::Loading.
 */
#include "core_game/building_management/building_management_plugin.hpp"

#include <fmt/format.h>

#include "core_game/asset_handles/canonical_gltf.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/authority.hpp"
#include "core_game/building_management/building_assets.hpp"
#include "core_game/building_management/building_replication.hpp"
#include "core_game/building_management/client_grid.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/definitions_loading.hpp"
#include "core_game/building_management/machine_audio.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/panic.hpp"
#include "core_game/power/components.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "reflect/type_info.hpp"
#include "replication/conditions.hpp"
#include "replication/replication.hpp"

namespace tarn {

// The recipe grants, read and written through the editor link as the story's triggers write them, so a scripted
// run can hand out what a player would have earned; nothing else reflects them.
TW_REFLECT(RecipePermissions, "tarnwright::core_game::building_management::components", tw::reflect::kComponent)

// The building model's types, and the mekframe and client records it holds, in the app's type registry.
TW_REFLECT_REGISTER(PlayerDeletable)
TW_REFLECT_REGISTER(MachineProduction)
TW_REFLECT_REGISTER(Tier1CoreInventory)
TW_REFLECT_REGISTER(CraftingSession)
TW_REFLECT_REGISTER(Tier1CoreCrafters)
TW_REFLECT_REGISTER(RecipePermissions)
TW_REFLECT_REGISTER(BeltDirection)
TW_REFLECT_REGISTER(BeltConnectionPoint)
TW_REFLECT_REGISTER(BeltConnections)
TW_REFLECT_REGISTER(BeltInputBuffer)
TW_REFLECT_REGISTER(BeltOutputBuffer)
TW_REFLECT_REGISTER(BuildingRotation)
TW_REFLECT_REGISTER(GasExtractor)
TW_REFLECT_REGISTER(StraightBelt)
TW_REFLECT_REGISTER(CurvedBelt)
TW_REFLECT_REGISTER(LifterStage)
TW_REFLECT_REGISTER(LifterLevel1)
TW_REFLECT_REGISTER(LowererLevel1)
TW_REFLECT_REGISTER(NeedsBuildingMaterialFix)
TW_REFLECT_REGISTER(PositionOffset)
TW_REFLECT_REGISTER(Building)
TW_REFLECT_REGISTER(GridAnchor)
TW_REFLECT_REGISTER(Fabricator)
TW_REFLECT_REGISTER(BuildingType)
TW_REFLECT_REGISTER(SerializableClientId)
TW_REFLECT_REGISTER(Mekframe)
TW_REFLECT_REGISTER(MekframeInventory)
TW_REFLECT_REGISTER(NextMekframeId)
TW_REFLECT_REGISTER(NextMekframeIdSingleton)
TW_REFLECT_REGISTER(MekframeMiningTask)
TW_REFLECT_REGISTER(MekframeAnimationState)

using namespace tw::ecs;
using namespace tw::app;

namespace {

auto logger() { return tw::log::target("tarnwright::building_management"); }

void validate_building_costs_system(ResMut<BuildingCostValidationState> state, Res<BuildingRegistry> registry,
                                    std::optional<Res<ItemRegistry>> items) {
  // Called each frame under the gate, but does nothing while the item registry is absent or once
  // the validated flag is set.
  if (state.get().validated || !items) return;
  validate_building_costs_once(*state, *registry, **items);
}

void clear_spatial_grid(ResMut<SpatialGrid> grid) { spatial_grid_clear(*grid); }

Condition game_state_changed() {
  // The state resource is optional: where it does not exist, the condition is false.
  return Condition([](std::optional<Res<State<GameState>>> s) { return s && s->is_changed(); });
}

// Some replicated building appeared, moved, turned or went away since the last run.
Condition building_placement_changed() {
  return Condition(
      [](Query<Entity, Or<Changed<Building>, Changed<GridAnchor>, Changed<BuildingRotation>, Changed<PositionOffset>>>
             changed,
         RemovedComponents<Building> removed) {
        // Removals are read on every evaluation, even when a change alone would decide the result,
        // so that they are not left over to trigger a later run.
        bool any = !removed.read().empty();
        return any || !changed.is_empty();
      });
}

}  // namespace

// Only GameMode::Loading is shut out; systems behind this gate can already run during
// StageTwoLoading.
Condition in_game_not_loading() { return in_state(GameState::Game) && !in_state(GameMode::Loading); }

// Needs a filled registry. A missing core definition comes back as an error result, so the caller
// has to check what it gets.
BuildingSpawnResult spawn_new_world_tier1_core(World& world) {
  const auto& registry = world.resource<BuildingRegistry>();
  const BuildingDefinition* def = registry.definition(BuildingType::Tier1Core);
  if (!def) return BuildingSpawnError{BuildingSpawnError::Kind::DefinitionNotFound, "tier1_core", {}};
  const glm::ivec3 anchor{kCoreCellX, kCoreCellY, kCoreCellZ};
  BuildingSpawnRequest req;
  req.anchor = anchor;
  // The centre is computed for Degrees0 and must agree with the rotation of 0 set below, or the
  // model would not sit on its footprint.
  req.world_position = footprint_centre(*def, anchor, BuildingRotation::Degrees0);
  req.kind = BuildingType::Tier1Core;
  req.rotation = 0;
  req.cast_support_platforms = false;
  req.player_placed = false;
  return spawn_building(world, req);
}

void populate_building_registry_from_assets(World& world) {
  const auto* assets = world.get_resource<BuildingAssets>();
  const auto* server = world.get_resource<tw::asset::AssetServer>();
  // Both resources are required, so this may run only after the building collection has finished
  // loading.
  if (!assets || !server)
    panic("BuildingAssets missing; ensure the building asset collection is loaded before LoadingTracker::Loaded");
  auto& registry = world.resource_mut<BuildingRegistry>();
  // The registry is filled before its assets are resolved, since the next step works on the
  // entries added here.
  populate_building_registry(registry, {server->get(assets->production), server->get(assets->extraction),
                                        server->get(assets->special), server->get(assets->logistics)});
  if (auto* canonical = world.get_resource_mut<CanonicalGltfRegistry>())
    resolve_building_registry_assets(registry, *canonical, *server);
  else
    logger()->warn("CanonicalGltfRegistry missing: building models load by path");
}

void add_building_assets(App& app) {
  add_game_collection<BuildingAssets>(app);
  // The loader is registered only if the asset server already exists at this point, so the server
  // has to be set up before this plug-in is built.
  if (const auto* server = app.world().get_resource<tw::asset::AssetServer>())
    register_building_definition_loader(*server);
}

void add_building_client_messages(App& app) {
  // The plug-in may have been added elsewhere, so it is added only if absent. This comes before
  // the message registrations, which build on it.
  if (!app.is_plugin_added<tw::replication::ReplicationPlugin>()) app.add_plugins(tw::replication::ReplicationPlugin{});
  register_building_replication(app);
  receive_client_requests<PlaceBuildingMessage>(app, handle_building_placement);
  receive_client_requests<DeleteBuildingMessage>(app, handle_building_deletion);
}

void BuildingManagement::build(App& app) {
  // One condition is reused for the Update systems below and handed to the audio plug-in, so they
  // all start and stop together.
  const Condition gate = in_game_not_loading();
  add_building_assets(app);
  add_per_game_resource<BuildingCostValidationState>(app);
  app.init_resource<BuildingRegistry>()
      .init_resource<ItemRegistry>()    // filled by the items plug-in; the core's storage reads it
      .init_resource<RecipeRegistry>()  // filled by the recipes plug-in; the machine cycles read it
      .init_resource<SpatialGrid>()
      .init_resource<StageTwoActivities>()
      .add_message<BuildingCycleCompleteEvent>()
      .add_message<BuildingBuilt>()
      .add_message<ItemProduced>()
      .add_message<MekframeBuilt>();

  // Has to stay ahead of the PreUpdate systems below: this call adds the replication plug-in if it
  // is absent, and their place after its receive step depends on that.
  add_building_client_messages(app);
  // The tier-1 core's crafting requests, from any peer.
  receive_client_requests<StartTier1CoreCraftRequest>(app, handle_start_tier1_core_craft);
  receive_client_requests<StopTier1CoreCraftRequest>(app, handle_stop_tier1_core_craft);

  // A connected client rebuilds its grid when the connection comes up and whenever GameState changes, and
  // follows replicated changes. Added after the replication plug-in, so after its receive step.
  app.add_systems(OnEnter(tw::replication::ClientState::Connected), rebuild_spatial_grid_cache_on_connect);
  // Covers a client that is already connected when the game state changes, for whom entering
  // Connected does not happen again.
  app.add_systems(
      PreUpdate, systems(rebuild_spatial_grid_cache_on_connect)
                     .run_if(tw::replication::client_connected() && in_state(GameState::Game) && game_state_changed()));
  // Between full rebuilds the grid is updated only on frames where a building was placed, moved,
  // turned or removed.
  app.add_systems(PreUpdate, systems(update_spatial_grid_cache_from_replication)
                                 .run_if(tw::replication::client_connected() && building_placement_changed()));

  // Until this has run, the registry has no definitions from the assets, and spawning the tier-1
  // core fails with DefinitionNotFound.
  app.add_systems(OnEnter(LoadingTracker::Loaded), populate_building_registry_from_assets);
  // Only the authoritative side spawns the permission singletons; a connected client waits for
  // replicated ones in the StageTwoLoading system below.
  app.add_systems(OnEnter(GameState::Game), systems(spawn_permissions_singletons).run_if(authoritative()));
  app.add_systems(OnEnter(GameMode::StageTwoLoading), initialize_build_permissions, initialize_recipe_permissions);
  app.add_systems(Update, systems(mark_replicated_permissions_ready)
                              .run_if(in_state(GameMode::StageTwoLoading) && tw::replication::client_connected()));
  // Empties the grid on leaving the game, so that cells taken in one game do not count as occupied
  // in the next.
  app.add_systems(OnExit(GameState::Game), clear_spatial_grid);

  // The order matters: power is distributed first, then machines are set active or idle, then
  // cycles advance, and completed cycles are handled last. Without the chain, a cycle could
  // advance on the previous frame's activity or its completion could wait a frame.
  app.add_systems(Update,
                  systems(update_machine_production_active, update_building_cycles, handle_building_cycle_complete)
                      .chain()
                      .after(PowerSystems::Distribute)
                      .run_if(gate && authoritative()));
  // Clients do not run the production chain; they only move their own copies of the cycle timers
  // forward.
  app.add_systems(Update, systems(advance_cycle_timer_copies).run_if(gate && tw::replication::client_connected()));
  app.add_systems(Update, systems(tick_tier1_core_crafting).run_if(gate && authoritative()));
  // Not behind the gate, so the core's inventory can be set up while the game is still loading.
  app.add_systems(Update, systems(initialize_tier1_core_inventory).run_if(authoritative()));
  // Has no authority condition: physics is added to buildings on the authoritative side and on
  // clients alike.
  app.add_systems(Update, systems(add_building_physics_deferred).run_if(gate));
  app.add_systems(Update, systems(validate_building_costs_system).run_if(gate));

  app.add_plugins(MachineAudioPlugin{gate});
}

}  // namespace tarn
