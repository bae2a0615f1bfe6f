// The networking plug-in as a table: the mDNS daemon and the LAN list, the replication layer and the slots this
// subsystem fills in the fixed replication order, the server's observers of arrivals, departures and requests,
// hosting and joining, and the per-frame systems.
#include "networking/networking_plugin.hpp"

#include "core_game/asset_handles/canonical_gltf.hpp"
#include "core_game/authority.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "game_state.hpp"
#include "networking/client.hpp"
#include "networking/events.hpp"
#include "networking/hosting.hpp"
#include "networking/joining.hpp"
#include "networking/lan.hpp"
#include "networking/replication_order/replication_order.hpp"
#include "networking/server_handlers.hpp"
#include "replication/motion_codecs.hpp"
#include "replication/replication.hpp"
#include "settings/settings.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using tw::replication::Channel;
using S = ReplicationSlot;

namespace {

void fill_networking_slots(App& app) {
  using namespace tw::replication;
  fill_replication_slot(app, S::kTransform, [](App& a) {
    replicate<tw::transform::Transform>(a, ReplicationMode::OnChange, transform_codec());
  });
  fill_replication_slot(app, S::kClientIdAssigned,
                        [](App& a) { add_server_event<ClientIdAssigned>(a, Channel::ReliableOrdered); });
  fill_replication_slot(app, S::kSelectRecipeRequest,
                        [](App& a) { add_client_message<SelectRecipeRequest>(a, Channel::ReliableOrdered); });
  fill_replication_slot(app, S::kInventoryTransferRequest, [](App& a) {
    add_client_message<InventoryTransferRequest>(a, Channel::ReliableOrdered, inventory_transfer_codec());
  });
  fill_replication_slot(app, S::kResetGridRequest,
                        [](App& a) { add_client_message<ResetGridRequest>(a, Channel::ReliableOrdered); });
}

void add_server_observers(App& app) {
  app.add_observer(handle_client_connect);
  // At once: the connection entity still names the departing client.
  app.add_observer(
      [](On<Remove, tw::replication::ConnectedClient> ev, World& w) { handle_client_disconnect(w, ev.entity()); });
  receive_client_requests<SelectRecipeRequest>(app, handle_select_recipe_request);
  receive_client_requests<InventoryTransferRequest>(app, handle_inventory_transfer);
  receive_client_requests<ResetGridRequest>(app, handle_reset_grid_request);
}

}  // namespace

void NetworkingPlugin::build(App& app) const {
  // LAN discovery: the daemon for the whole process, the list of games found.
  if (lan_discovery) init_mdns_service(app.world());
  app.init_resource<DiscoveredLanGames>();

  if (!app.is_plugin_added<tw::replication::ReplicationPlugin>()) app.add_plugins(tw::replication::ReplicationPlugin{});
  if (!app.is_plugin_added<ReplicationOrderPlugin>()) app.add_plugins(ReplicationOrderPlugin{});
  app.add_plugins(ClientNetworkingPlugin{});

  fill_networking_slots(app);
  add_server_observers(app);

  // Hosting and joining.
  app.add_message<DirectConnectJoinRequest>();
  app.init_resource<ClientConnectionState>();
  // Queued: starting or stopping the server inserts and removes the transports and the LAN announcement.
  app.add_observer(
      [](On<ToggleServerRequest> ev, Commands cmd) { cmd.queue([r = *ev](World& w) { toggle_server(w, r); }); });
  app.add_systems(OnEnter(GameState::Game), systems(init_local_client_id_singleplayer).run_if(authoritative()));
  app.add_systems(OnExit(GameState::Game),
                  systems([](Commands cmd) { cmd.remove_resource<LocalClientId>(); }, leave_host_on_game_exit));

  // The status first, so a transport made from this frame's request is in place before it is next looked at.
  app.add_systems(Update, systems(handle_client_events, handle_direct_connect_requests).chain());
  // A client whose host went away has no game to stay in.
  app.add_systems(Update, systems(leave_game_after_lost_connection).after(handle_client_events));
  app.add_systems(Update, systems(poll_mdns_events));
}

void ClientNetworkingPlugin::build(App& app) const {
  app.add_systems(Update, systems(client_attach_replicated_building_scenes)
                              .run_if(!authoritative() && resource_exists<BuildingRegistry>()));
  app.add_systems(Update, systems(client_attach_replicated_mekframe_scenes)
                              .run_if(!authoritative() && resource_exists<CanonicalGltfRegistry>() &&
                                      resource_exists<TerrainAssets>() && resource_exists<SettingsGlobal>()));
  app.add_observer([](On<ClientIdAssigned> ev, World& w) { handle_client_id_assigned(w, ev->client_id_bits); });
}

}  // namespace tarn
