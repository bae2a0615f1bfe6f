/*
 * Sets up the power feature: entering the game state spawns two singleton entities, and adding or
 * removing a node, consumer or producer becomes work for the grid rebuild. Each observer ends in
 * mark_dirty, which raises the dirty flag and notes the entity in the index on the same singleton.
 * The chained Update systems start with rebuild_grids_if_dirty, so later steps see its result in
 * the same frame. Marking and the chain are limited to the peer with authority, while the wires
 * plug-in is added on every peer.
 */
#include "core_game/power/power_plugin.hpp"

#include <optional>
#include <string_view>

#include "core_game/authority.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/grid_evaluation.hpp"
#include "core_game/power/grid_index.hpp"
#include "core_game/power/grid_rebuild.hpp"
#include "core_game/power/power_records.hpp"
#include "core_game/power/wire_entities.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "reflect/type_info.hpp"
#include "replication/registry.hpp"
#include "replication/replication.hpp"

namespace tarn {

TW_REFLECT_REGISTER(PowerProducer)
TW_REFLECT_REGISTER(PowerConsumer)
TW_REFLECT_REGISTER(PowerGridNode)
TW_REFLECT_REGISTER(PowerGrid)

using namespace tw::ecs;

namespace {

using DirtyQuery = Query<Mut<PowerGridDirty>, With<PowerGridDirtySingleton>>;
using IndexQuery = Query<PowerGridIndex&, With<PowerGridDirtySingleton>>;

// The entity goes into the index too, so that the rebuild can update only the grids it touches.
void mark_dirty(std::string_view message, Entity target, Authority authority, DirtyQuery& dirty, IndexQuery& index) {
  if (!authority) return;  // clients never rebuild
  // The message arrives as a parameter, not a literal, so fmt::runtime is needed to use it as a
  // format string; its single placeholder takes the target.
  tw::log::target("power")->trace(fmt::runtime(message), target);
  // Only the first match is written. With no singleton in the world the loop does nothing, so an
  // observer may fire before the spawn or after leaving the game.
  for (auto d : dirty) {
    d->value = true;  // always counts as a change
    break;
  }
  for (PowerGridIndex& i : index) {
    note_power_change(i, target);
    break;
  }
}

}  // namespace

void spawn_power_singletons(Commands commands) {
  // The flag and the index must sit on the same entity, because DirtyQuery and IndexQuery both
  // filter on PowerGridDirtySingleton. The flag starts false, so the first mark comes from an
  // observer.
  commands.spawn(PowerGridDirtySingleton{}, PowerGridDirty{false}, PowerGridIndex{}, tw::replication::Replicated{},
                 tw::app::DespawnOnExit(GameState::Game));
  commands.spawn(PowerWireConnectionsSingleton{}, PowerWireConnections{}, tw::replication::Replicated{},
                 tw::app::DespawnOnExit(GameState::Game));
}

tw::app::Condition power_in_game_not_loading() {
  return tw::app::in_state(GameState::Game) && !tw::app::in_state(GameMode::Loading);
}

void PowerPlugin::build(tw::app::App& app) {
  if (app.world().contains_resource<tw::replication::ReplicationRegistry>()) register_power_replication(app);

  // Only the authoritative peer spawns the singletons; they carry Replicated, so a client that
  // spawned its own would hold them beside the replicated ones.
  app.add_systems(tw::app::OnEnter(GameState::Game), tw::app::systems(spawn_power_singletons).run_if(authoritative()));
  app.add_plugins(WiresPlugin{});

  app.add_observer(
      [](On<Add, PowerGridNode> ev, Authority a, DirtyQuery d, IndexQuery ix, Query<Mut<PowerGridNode>> nodes) {
        // A grid id that arrives with a new node (a loaded save) names a grid of another run; only the rebuild
        // may set it. Clients keep theirs: replication maps it to the host's live grid.
        if (a) {
          // The id is tested through get() first, so a node that arrives without one is not
          // written to.
          if (auto n = nodes.get(ev.entity()); n && n->get().grid_id) (*n)->grid_id.reset();
        }
        mark_dirty("[power] PowerGridNode added to {}, marking grids dirty", ev.entity(), a, d, ix);
      });
  app.add_observer([](On<Remove, PowerGridNode> ev, Authority a, DirtyQuery d, IndexQuery ix) {
    mark_dirty("[power] PowerGridNode removed from {}, marking grids dirty", ev.entity(), a, d, ix);
  });
  app.add_observer([](On<Add, PowerConsumer> ev, Authority a, DirtyQuery d, IndexQuery ix) {
    mark_dirty("[power] PowerConsumer added to {}, marking grids dirty", ev.entity(), a, d, ix);
  });
  app.add_observer([](On<Remove, PowerConsumer> ev, Authority a, DirtyQuery d, IndexQuery ix) {
    mark_dirty("[power] PowerConsumer removed from {}, marking grids dirty", ev.entity(), a, d, ix);
  });
  app.add_observer([](On<Add, PowerProducer> ev, Authority a, DirtyQuery d, IndexQuery ix) {
    mark_dirty("[power] PowerProducer added to {}, marking grids dirty", ev.entity(), a, d, ix);
  });
  app.add_observer([](On<Remove, PowerProducer> ev, Authority a, DirtyQuery d, IndexQuery ix) {
    mark_dirty("[power] PowerProducer removed from {}, marking grids dirty", ev.entity(), a, d, ix);
  });
  // chain() fixes the listed order. The authority test is added here and is not part of
  // power_in_game_not_loading, because the wires use that condition on clients too.
  app.add_systems(tw::app::Update,
                  tw::app::systems(rebuild_grids_if_dirty, sync_consumer_drawing_state, recalculate_all_grid_totals,
                                   restore_saved_trips, update_consumer_powered_state)
                      .chain()
                      .in_set(PowerSystems::Distribute)
                      .run_if(power_in_game_not_loading() && authoritative()));
}

}  // namespace tarn
