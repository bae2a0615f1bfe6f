#include "core_game/item_logistics/logistics_networks/logistics_networks_plugin.hpp"

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/authority.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/lifters.hpp"
#include "core_game/item_logistics/logistics_networks/belt_item_visuals.hpp"
#include "core_game/item_logistics/logistics_networks/logistics_records.hpp"
#include "core_game/item_logistics/logistics_networks/network_destruction.hpp"
#include "core_game/item_logistics/logistics_networks/network_formation.hpp"
#include "core_game/item_logistics/logistics_networks/network_systems.hpp"
#include "core_game/item_logistics/mergers.hpp"
#include "game_state.hpp"
#include "replication/conditions.hpp"
#include "replication/replication.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

void LogisticsNetworks::build(App& app) {
  const Condition gate = in_game_not_loading ? in_game_not_loading : Condition([] { return true; });
  add_per_game_resource<PendingBeltDeposits>(app);
  app.init_resource<NextBeltItemId>()
      .init_resource<BeltNetworkTeardown>()
      .init_resource<BeltNetworkRevision>()
      .init_resource<SegmentWalk>()
      .init_resource<BuildingWaking>()
      .init_resource<SegmentChangeFeed>()
      .init_resource<SplitterTurns>();
  // A client receives segments, their items and the belt links from the host.
  replicate_belt_network(app);

  // The observers act on the world at once: each placed building of a drag sees what the previous one formed,
  // and a deleted belt is still whole while its segment is repaired.
  app.add_observer([](On<Add, BeltConnectableThingAdded> ev, World& world) {
    ++world.resource_mut<BeltNetworkRevision>().value;
    on_connectable_placement(world, ev.entity());
  });
  app.add_observer([](On<Remove, BelongToSegment> ev, World& world) {
    ++world.resource_mut<BeltNetworkRevision>().value;
    on_belt_deletion(world, ev.entity());
  });
  // A belt joining or changing its segment moves what devices find next to them.
  app.add_observer([](On<Insert, BelongToSegment>, ResMut<BeltNetworkRevision> r) { ++r->value; });
  // So does a building starting, changing or ending feeding or taking from a segment (a fed segment gives
  // items only while full); the sleeping sources and sinks are looked at again.
  app.add_observer([](On<Insert, LogisticsSource>, ResMut<BeltNetworkRevision> r) { ++r->value; });
  app.add_observer([](On<Remove, LogisticsSource>, ResMut<BeltNetworkRevision> r) { ++r->value; });
  app.add_observer([](On<Insert, LogisticsSink>, ResMut<BeltNetworkRevision> r) { ++r->value; });
  app.add_observer([](On<Remove, LogisticsSink>, ResMut<BeltNetworkRevision> r) { ++r->value; });
  app.add_observer([](On<Add, Merger> ev, Commands cmd) { cmd.entity(ev.entity()).insert_if_new(DeviceNeighbours{}); });
  app.add_observer(
      [](On<Add, Splitter> ev, Commands cmd) { cmd.entity(ev.entity()).insert_if_new(DeviceNeighbours{}); });
  // A buffer arriving from a file, a peer or the editor is made sound before any device system reads it.
  app.add_observer(repair_inserted_merger);
  app.add_observer(repair_inserted_splitter);
  // A machine going away needs no repair: its relations go with it and its segments keep their items.
  app.add_observer([](On<Remove, BeltOutputBuffer>) {});

  // Leaving the game despawns belts and segments together; nothing of that is a player's deletion.
  app.add_systems(OnExit(GameState::Game), [](ResMut<BeltNetworkTeardown> t) { t->active = true; });
  app.add_systems(OnEnter(GameState::Game), [](ResMut<BeltNetworkTeardown> t) { t->active = false; });

  app.configure_sets(
      Update, sets(LogisticsSystems::Curves, LogisticsSystems::Simulation, LogisticsSystems::Presentation).chain());
  app.add_systems(Update, systems(trigger_spline_update_on_source_change, update_segment_splines)
                              .chain()
                              .in_set(LogisticsSystems::Curves)
                              .run_if(gate));
  app.add_systems(Update, systems(note_segment_changes, collect_merger_inputs, collect_splitter_inputs,
                                  drive_merger_output, drive_splitter_outputs, handle_source_push_transfers,
                                  handle_sink_pull_transfers, move_items_through_segments)
                              .chain()
                              .in_set(LogisticsSystems::Simulation)
                              .run_if(gate && authoritative()));
  app.add_systems(Update, systems(update_segment_motion_flags).in_set(LogisticsSystems::Presentation).run_if(gate));

  // The item models follow this frame's motion, before the flags mark resting segments; items taken at a tail
  // slide into the building that took them.
  app.configure_sets(
      Update, sets(LogisticsSystems::Simulation, BeltItemVisualSystems::Sync, LogisticsSystems::Presentation).chain());
  app.insert_resource(belt_sink_lookup_from<LogisticsSink>());
}

void ItemLogistics::build(App& app) {
  // The item registry's loading (ItemsPlugin) is added by the items feature; until then the registry is empty.
  app.init_resource<ItemRegistry>();
  app.add_plugins(LogisticsNetworks{in_game_not_loading}, LifterLevel1Plugin{}, LowererLevel1Plugin{});
}

}  // namespace tarn
