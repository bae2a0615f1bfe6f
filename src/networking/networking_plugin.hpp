#pragma once
// The networking plug-in: everything a copy needs to play alone, host or join, set up before any game starts.
// The application adds it after the menus and before the game. Its entry points for the menus:
//   hosting        world.trigger(ToggleServerRequest{announce_on_lan})      (hosting.hpp)
//   joining        MessageWriter<DirectConnectJoinRequest>, ClientConnectionState  (joining.hpp)
//   LAN list       start_lan_browse / stop_lan_browse, DiscoveredLanGames   (lan.hpp)
// Simulation systems stay off a connected client under !tw::replication::client_connected().
#include "app/app.hpp"

namespace tarn {

// `lan_discovery` off runs without the mDNS daemon (tests that do not want the multicast sockets).
struct NetworkingPlugin {
  bool lan_discovery = true;
  void build(tw::app::App& app) const;
};

// A joining client's completion of replicated buildings and mekframes, and its own id.
struct ClientNetworkingPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
