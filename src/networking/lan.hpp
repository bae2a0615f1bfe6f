#pragma once
// LAN discovery: while the join screen's LAN tab is open it starts a browse (start_lan_browse) for the game's
// mDNS service; poll_mdns_events drains what the daemon's thread resolved and removed into DiscoveredLanGames
// each frame, never waiting. Games of every version are listed; only those of this build's version can be
// joined (lan_game_compatible). Leaving the tab stops the browse (stop_lan_browse).
//
//   start_lan_browse(world);
//   for (const auto& [name, game] : world.resource<DiscoveredLanGames>().games) ...
//   if (lan_game_compatible(game)) writer.write(lan_join_request(game));
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ecs/ecs.hpp"
#include "mdns/service.hpp"
#include "networking/events.hpp"

namespace tarn {

struct MdnsService;

struct DiscoveredLanGame {
  std::string name;                            // the instance name, e.g. kitchen-pc-0a3f
  std::string fullname;                        // instance name and service type (the key)
  std::string host;                            // e.g. kitchen-pc.local.
  std::vector<tw::mdns::IpAddress> addresses;  // IPv4 first, each family ascending
  std::string version;                         // empty when the TXT property is missing
  std::uint16_t port = 0;
  friend bool operator==(const DiscoveredLanGame&, const DiscoveredLanGame&) = default;
};

struct DiscoveredLanGames {
  std::map<std::string, DiscoveredLanGame> games;
  bool searching = false;
};

// The record a resolved service gives.
DiscoveredLanGame lan_game_from(const tw::mdns::ResolvedService& service);
// Applies one browse event; false for a found-but-unresolved service, which changes nothing.
bool apply_browse_event(DiscoveredLanGames& games, const tw::mdns::BrowseEvent& event);
bool lan_game_compatible(const DiscoveredLanGame& game);
// The games sorted by name, byte by byte (stable).
std::vector<const DiscoveredLanGame*> sorted_lan_games(const DiscoveredLanGames& games);
// The first address in text form, or the host name when it announced none.
std::string lan_game_address_text(const DiscoveredLanGame& game);
DirectConnectJoinRequest lan_join_request(const DiscoveredLanGame& game);

// Per frame: every waiting browse event into DiscoveredLanGames (marked changed for each but found ones).
void poll_mdns_events(std::optional<tw::ecs::ResMut<MdnsService>> mdns, tw::ecs::ResMut<DiscoveredLanGames> games);
// The join screen's LAN tab: browse while it is open. False (with a warning) without an mDNS daemon.
bool start_lan_browse(tw::ecs::World& world);
void stop_lan_browse(tw::ecs::World& world);

// Creates the daemon; without one the game runs without LAN announcement and list.
void init_mdns_service(tw::ecs::World& world);

}  // namespace tarn
