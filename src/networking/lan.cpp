/*
 * Keeps the list of games found on the local network in step with mDNS browse events and turns an
 * entry into a join request. init_mdns_service stores the daemon, start_lan_browse obtains a
 * receiver from it, and poll_mdns_events empties that receiver into DiscoveredLanGames through
 * apply_browse_event. The receiver in MdnsService doubles as the sign that a browse is running.
 * Without a daemon the resource is not inserted, and the start, stop and poll functions return
 * early.
 */
#include "networking/lan.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "log/log.hpp"
#include "networking/hosting.hpp"

namespace tarn {

using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("tarnwright::networking::mdns"); }

std::string address_list(const std::vector<tw::mdns::IpAddress>& addresses) {
  std::vector<std::string> texts;
  for (const auto& a : addresses) texts.push_back(a.to_string());
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

}  // namespace

DiscoveredLanGame lan_game_from(const tw::mdns::ResolvedService& s) {
  DiscoveredLanGame g;
  g.fullname = s.fullname;
  // Cuts at the first dot: "kitchen-pc-0a3f._game._udp.local." gives "kitchen-pc-0a3f". Without a
  // dot, find returns npos and the whole text is kept.
  g.name = s.fullname.substr(0, s.fullname.find('.'));
  g.host = s.host_name;
  g.addresses = s.addresses;
  // The order matters beyond display: lan_game_address_text and lan_join_request both take the
  // front address.
  std::sort(g.addresses.begin(), g.addresses.end());
  g.version = s.txt_value("version").value_or("");
  g.port = s.port;
  return g;
}

bool apply_browse_event(DiscoveredLanGames& games, const tw::mdns::BrowseEvent& event) {
  using namespace tw::mdns;
  if (std::holds_alternative<ServiceFound>(event)) return false;
  if (std::holds_alternative<SearchStarted>(event)) games.searching = true;
  if (std::holds_alternative<SearchStopped>(event)) games.searching = false;
  if (const auto* r = std::get_if<ServiceResolved>(&event)) {
    DiscoveredLanGame g = lan_game_from(r->service);
    logger()->info("mDNS: discovered game {} at {}:{}", g.name, address_list(g.addresses), g.port);
    // A service resolved again overwrites its entry under the same full name instead of adding a
    // second one. The log line above must stay ahead of the move, which empties g.
    games.games.insert_or_assign(g.fullname, std::move(g));
  }
  if (const auto* r = std::get_if<ServiceRemoved>(&event)) {
    logger()->info("mDNS: game removed {}", r->fullname);
    // Erasing a name that is not listed does nothing.
    games.games.erase(r->fullname);
  }
  return true;
}

bool lan_game_compatible(const DiscoveredLanGame& game) { return game.version == kGameVersion; }

// The pointers lead into the map, so they hold only while their entries stay in it. Games of equal
// name keep the map's order, which is by full name.
std::vector<const DiscoveredLanGame*> sorted_lan_games(const DiscoveredLanGames& games) {
  std::vector<const DiscoveredLanGame*> out;
  for (const auto& [key, g] : games.games) out.push_back(&g);
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  return out;
}

std::string lan_game_address_text(const DiscoveredLanGame& game) {
  return game.addresses.empty() ? game.host : game.addresses.front().to_string();
}

// An IPv6 address fe80::1 with port 6000 gives host "[fe80::1]" and port "6000", which
// join_by_address puts together as "[fe80::1]:6000".
DirectConnectJoinRequest lan_join_request(const DiscoveredLanGame& game) {
  std::string host = lan_game_address_text(game);
  // The resolver takes an IPv6 address only in brackets.
  if (!game.addresses.empty() && game.addresses.front().v6) host = "[" + host + "]";
  return {host, std::to_string(game.port)};
}

void poll_mdns_events(std::optional<tw::ecs::ResMut<MdnsService>> mdns, tw::ecs::ResMut<DiscoveredLanGames> games) {
  // Draining the channel is no change of the service.
  auto* service = mdns ? &mdns->bypass_change_detection() : nullptr;
  if (!service || !service->browse_events) return;
  while (auto event = service->browse_events->try_recv()) {
    // Only a handled event marks the list changed.
    if (std::holds_alternative<tw::mdns::ServiceFound>(*event)) continue;
    apply_browse_event(*games, *event);
  }
}

bool start_lan_browse(World& world) {
  auto* mdns = world.get_resource_mut<MdnsService>();
  if (!mdns || !mdns->daemon) return false;
  // A second start keeps the running browse and its receiver, so events still waiting there are
  // not lost.
  if (mdns->browse_events) return true;
  std::string err;
  auto receiver = mdns->daemon->browse(kMdnsServiceType, err);
  if (!receiver) {
    logger()->warn("mDNS: failed to start browsing: {}", err);
    return false;
  }
  mdns->browse_events = std::move(*receiver);
  logger()->info("mDNS: started browsing for {}", kMdnsServiceType);
  return true;
}

// Does nothing when no browse is running, so it may be called repeatedly. Games already found stay
// in the list; only the searching flag is cleared.
void stop_lan_browse(World& world) {
  auto* mdns = world.get_resource_mut<MdnsService>();
  if (!mdns || !mdns->browse_events) return;
  mdns->browse_events.reset();
  if (mdns->daemon) mdns->daemon->stop_browse(kMdnsServiceType);
  logger()->info("mDNS: stopped browsing for {}", kMdnsServiceType);
  // The receiver that would have reported the end is gone.
  if (auto* games = world.get_resource_mut<DiscoveredLanGames>(); games && games->searching) games->searching = false;
}

void init_mdns_service(World& world) {
  std::string err;
  auto daemon = tw::mdns::Daemon::create(err);
  if (!daemon) {
    logger()->warn("mDNS: failed to create daemon: {}", err);
    return;
  }
  world.insert_resource(MdnsService{std::nullopt, std::move(daemon), std::nullopt});
}

}  // namespace tarn
