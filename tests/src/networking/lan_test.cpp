// The LAN list as browse events fill it: resolved games by full name (latest data wins), removals, the
// searching flag, sorting by name and which games can be joined.
#include <gtest/gtest.h>

#include "networking/lan.hpp"

namespace tarn {
namespace {

using namespace tw::mdns;

// Builds the event for one resolved game. The addresses must be valid, as the parse result is used
// unchecked. An empty version leaves out the TXT entry altogether, which stands for a host that
// announces none.
ServiceResolved resolved(std::string instance, std::vector<std::string> ips, std::string version = "0.1.0") {
  ResolvedService s;
  s.fullname = instance + "._tarnwright._udp.local.";
  s.host_name = "host.local.";
  for (const auto& ip : ips) s.addresses.push_back(*IpAddress::parse(ip));
  s.port = 6000;
  if (!version.empty()) s.txt = {{"version", version}};
  return {s};
}

TEST(LanGames, ResolvedGamesAreListedByNameWithTheirLatestData) {
  DiscoveredLanGames games;
  EXPECT_TRUE(apply_browse_event(games, SearchStarted{"_tarnwright._udp.local."}));
  EXPECT_TRUE(games.searching);
  // The return value tells whether the list changed. A service that is merely found has no address
  // or port yet, so it adds nothing until it is resolved.
  EXPECT_FALSE(apply_browse_event(games, ServiceFound{"_tarnwright._udp.local.", "x._tarnwright._udp.local."}));
  apply_browse_event(games, resolved("beta-1234", {"fe80::1", "192.168.1.20"}));
  apply_browse_event(games, resolved("alpha-99ff", {"10.0.0.2"}));
  // Resolving the same full name again replaces the entry and does not merge into it: the two
  // earlier addresses are gone and the one ending in .21 is left. The list still holds two games.
  apply_browse_event(games, resolved("beta-1234", {"192.168.1.21"}));
  const auto sorted = sorted_lan_games(games);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0]->name, "alpha-99ff");
  EXPECT_EQ(sorted[1]->name, "beta-1234");
  EXPECT_EQ(lan_game_address_text(*sorted[1]), "192.168.1.21");
  apply_browse_event(games, ServiceRemoved{"_tarnwright._udp.local.", "alpha-99ff._tarnwright._udp.local."});
  // Removing a name that is not listed changes nothing, so only the alpha game goes and one
  // remains.
  apply_browse_event(games, ServiceRemoved{"_tarnwright._udp.local.", "never-seen._tarnwright._udp.local."});
  EXPECT_EQ(games.games.size(), 1u);
  apply_browse_event(games, SearchStopped{"_tarnwright._udp.local."});
  EXPECT_FALSE(games.searching);
}

TEST(LanGames, AddressesSortIPv4FirstAndOtherVersionsCannotBeJoined) {
  // The IPv6 address is given first but must end up second, since the first address in the list is
  // the one used for joining.
  const DiscoveredLanGame both = lan_game_from(resolved("a-0001", {"fe80::1", "192.168.1.20"}).service);
  ASSERT_EQ(both.addresses.size(), 2u);
  EXPECT_FALSE(both.addresses[0].v6);
  EXPECT_TRUE(lan_game_compatible(both));
  EXPECT_EQ(lan_join_request(both).host, "192.168.1.20");
  EXPECT_EQ(lan_join_request(both).port, "6000");

  const DiscoveredLanGame v6 = lan_game_from(resolved("b-0002", {"fd00::5"}).service);
  EXPECT_EQ(lan_game_address_text(v6), "fd00::5");
  EXPECT_EQ(lan_join_request(v6).host, "[fd00::5]");  // the resolver takes IPv6 only in brackets

  // The announced version must equal this copy's own, so 0.2.0 is turned down where 0.1.0 was
  // accepted above.
  EXPECT_FALSE(lan_game_compatible(lan_game_from(resolved("c-0003", {"10.0.0.1"}, "0.2.0").service)));
  // With no address the display falls back to the host name, and a missing version counts as a
  // different one.
  const DiscoveredLanGame unversioned = lan_game_from(resolved("d-0004", {}, "").service);
  EXPECT_EQ(unversioned.version, "");
  EXPECT_FALSE(lan_game_compatible(unversioned));
  EXPECT_EQ(lan_game_address_text(unversioned), "host.local.");
}

}  // namespace
}  // namespace tarn
