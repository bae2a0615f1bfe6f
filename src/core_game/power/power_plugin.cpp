#include "core_game/power/power_plugin.hpp"

#include <optional>
#include <string_view>

#include "core_game/power/components.hpp"
#include "core_game/power/grid_evaluation.hpp"
#include "core_game/power/grid_rebuild.hpp"
#include "log/log.hpp"
#include "replication/registry.hpp"
#include "replication/replication.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::replication::ClientTransport;

namespace {

bool transport_disconnected(const ClientTransport* ct) {
  if (!ct || !ct->client) return true;
  return ct->client->state() == tw::net::ClientState::Disconnected;
}

void mark_dirty(std::string_view message, Entity target, const std::optional<Res<ClientTransport>>& transport,
                Query<Mut<PowerGridDirty>, With<PowerGridDirtySingleton>>& dirty) {
  if (!transport_disconnected(transport ? &**transport : nullptr)) return;  // clients never rebuild
  tw::log::target("power")->trace(fmt::runtime(message), target);
  for (auto d : dirty) {
    d->value = true;  // always counts as a change
    break;
  }
}

using DirtyQuery = Query<Mut<PowerGridDirty>, With<PowerGridDirtySingleton>>;
using Transport = std::optional<Res<ClientTransport>>;

}  // namespace

bool power_is_authoritative(const World& world) {
  return transport_disconnected(world.get_resource<ClientTransport>());
}

void spawn_power_singletons(Commands commands) {
  commands.spawn(PowerGridDirtySingleton{}, PowerGridDirty{false}, tw::replication::Replicated{});
  commands.spawn(PowerWireConnectionsSingleton{}, PowerWireConnections{}, tw::replication::Replicated{});
}

void PowerPlugin::build(tw::app::App& app) {
  app.add_observer([](On<Add, PowerGridNode> ev, Transport t, DirtyQuery d) {
    mark_dirty("[power] PowerGridNode added to {}, marking grids dirty", ev.entity(), t, d);
  });
  app.add_observer([](On<Remove, PowerGridNode> ev, Transport t, DirtyQuery d) {
    mark_dirty("[power] PowerGridNode removed from {}, marking grids dirty", ev.entity(), t, d);
  });
  app.add_observer([](On<Add, PowerConsumer> ev, Transport t, DirtyQuery d) {
    mark_dirty("[power] PowerConsumer added to {}, marking grids dirty", ev.entity(), t, d);
  });
  app.add_observer([](On<Remove, PowerConsumer> ev, Transport t, DirtyQuery d) {
    mark_dirty("[power] PowerConsumer removed from {}, marking grids dirty", ev.entity(), t, d);
  });
  app.add_observer([](On<Add, PowerProducer> ev, Transport t, DirtyQuery d) {
    mark_dirty("[power] PowerProducer added to {}, marking grids dirty", ev.entity(), t, d);
  });
  app.add_observer([](On<Remove, PowerProducer> ev, Transport t, DirtyQuery d) {
    mark_dirty("[power] PowerProducer removed from {}, marking grids dirty", ev.entity(), t, d);
  });
  app.add_systems(tw::app::Update,
                  tw::app::systems(rebuild_grids_if_dirty, sync_consumer_drawing_state, recalculate_all_grid_totals,
                                   update_consumer_powered_state)
                      .chain()
                      .run_if(tw::app::Condition([](Transport t) {
                        return transport_disconnected(t ? &**t : nullptr);
                      })));
}

}  // namespace tarn
