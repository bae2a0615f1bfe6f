#include "core_game/building_management/building_management_plugin.hpp"

#include "core_game/building_management/machine_audio.hpp"

#include "core_game/building_management/client_grid.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

Condition not_a_client() {
  return Condition([](std::optional<Res<ClientConnectionStatus>> s, std::optional<Res<ConnectingClient>> c) {
    return !(s && (*s)->connected) && !c;
  });
}

namespace {

void validate_building_costs_system(ResMut<BuildingCostValidationState> state, Res<BuildingRegistry> registry,
                                    std::optional<Res<ItemRegistry>> items) {
  if (state.get().validated || !items) return;
  validate_building_costs_once(*state, *registry, **items);
}

}  // namespace

void BuildingManagement::build(App& app) {
  Condition gate = in_game_not_loading ? in_game_not_loading : Condition([] { return true; });
  app.init_resource<BuildingRegistry>()
      .init_resource<BuildingCostValidationState>()
      .init_resource<SpatialGrid>()
      .init_resource<StageTwoActivities>()
      .add_message<BuildingCycleCompleteEvent>()
      .add_message<BuildingBuilt>()
      .add_message<ItemProduced>()
      .add_message<MekframeBuilt>();

  app.add_observer([](On<ClientRequest<PlaceBuildingMessage>> ev, Commands cmd) {
    cmd.queue([r = *ev](World& w) { handle_building_placement(w, r.client_id, r.message); });
  });
  app.add_observer([](On<ClientRequest<DeleteBuildingMessage>> ev, Commands cmd) {
    cmd.queue([r = *ev](World& w) { handle_building_deletion(w, r.client_id, r.message); });
  });
  app.add_observer([](On<ClientRequest<StartTier1CoreCraftRequest>> ev, Commands cmd) {
    cmd.queue([r = *ev](World& w) { handle_start_tier1_core_craft(w, r.client_id, r.message); });
  });
  app.add_observer([](On<ClientRequest<StopTier1CoreCraftRequest>> ev, Commands cmd) {
    cmd.queue([r = *ev](World& w) { handle_stop_tier1_core_craft(w, r.client_id); });
  });

  app.add_systems(Update, systems(update_machine_production_active, update_building_cycles,
                                  handle_building_cycle_complete)
                              .chain()
                              .run_if(gate && not_a_client()));
  app.add_systems(Update, systems(tick_tier1_core_crafting).run_if(gate && not_a_client()));
  app.add_systems(Update, systems(initialize_tier1_core_inventory).run_if(not_a_client()));
  app.add_systems(Update, systems(validate_building_costs_system).run_if(gate));

  // A connected client rebuilds its grid when the connection comes up, then follows replicated changes.
  Condition connected([](std::optional<Res<ClientConnectionStatus>> s) { return s && (*s)->connected; });
  Condition just_connected([](std::optional<Res<ClientConnectionStatus>> s, Local<bool> was) {
    const bool now = s && (*s)->connected;
    const bool edge = now && !*was;
    *was = now;
    return edge;
  });
  app.add_systems(PreUpdate, systems(rebuild_spatial_grid_cache_on_connect).run_if(just_connected),
                  systems(update_spatial_grid_cache_from_replication).run_if(connected));

  app.add_plugins(MachineAudioPlugin{in_game_not_loading});
}

}  // namespace tarn
