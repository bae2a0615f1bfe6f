// LAN discovery between two network namespaces made by the test: a hosting copy's announcement appears in the
// other copy's LAN list with its name and version, and goes when the host stops; python-zeroconf sees it too.
#include <chrono>
#include <thread>

#include "engine/mdns/daemon_fixture.hpp"
#include "game_state.hpp"
#include "net/socket.hpp"
#include "networking/hosting.hpp"
#include "networking/lan.hpp"
#include "networking/networking_plugin.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;

// A port free on the loopback just now (the host binds it again at once).
std::uint16_t free_port() {
  // Binding port 0 makes the system pick a port. The probe socket is released on return, which
  // leaves the number free for the host. The result is 0 if the bind fails.
  std::string err;
  auto probe = tw::net::UdpSocket::bind(*tw::net::Address::parse("127.0.0.1:0"), err);
  return probe ? probe->local_address().port() : 0;
}

class LanNetns : public tw::mdns::test::NetnsDaemons {
 protected:
  // The app itself runs in the test's process; what places it in a namespace is the daemon it is
  // given. The game socket stays on the loopback, so only the discovery traffic passes between the
  // namespaces.
  std::unique_ptr<tw::app::App> copy_in(const std::string& ns) {
    auto app = std::make_unique<tw::app::App>();
    app->add_plugins(tw::app::MinimalPlugins{});
    app->init_state<GameState>();
    app->add_plugins(NetworkingPlugin{false});
    SettingsGlobal s;
    s.multiplayer.server.bind_ip = "127.0.0.1";
    // A concrete port, not 0, because the tests compare the announced port with this setting.
    s.multiplayer.server.bind_port = free_port();
    app->insert_resource(std::move(s));
    // The daemon must be in place before hosting or browsing is asked for, since both go through
    // this resource.
    app->insert_resource(MdnsService{std::nullopt, daemon_in(ns), std::nullopt});
    app->update(0ms);
    return app;
  }
  // Like the pump of the hosting tests, with a longer pause per round: the daemons need real time
  // to exchange packets, which app time cannot hurry.
  bool pump_until(tw::app::App& a, tw::app::App& b, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      a.update(16ms);
      b.update(16ms);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(LanNetns, AnAnnouncedHostAppearsInTheOtherCopysListAndGoes) {
  auto host = copy_in(ns_.a());
  auto browser = copy_in(ns_.b());
  // Browsing starts before the host announces, so the game has to turn up in a search that is
  // already running.
  ASSERT_TRUE(start_lan_browse(browser->world()));
  host->world().trigger(ToggleServerRequest{true});
  host->update(16ms);
  // The name is recorded on the host's side within one frame; nothing has to come back from the
  // other namespace for this.
  ASSERT_TRUE(host->world().resource<MdnsService>().registered_service);
  const auto& games = browser->world().resource<DiscoveredLanGames>();
  ASSERT_TRUE(pump_until(*host, *browser, [&] { return !games.games.empty(); }));
  EXPECT_TRUE(games.searching);
  // Refers to an entry inside the list, which is gone once the host withdraws. The checks on it
  // must therefore come before the second toggle.
  const DiscoveredLanGame& g = games.games.begin()->second;
  EXPECT_EQ(g.fullname, *host->world().resource<MdnsService>().registered_service);
  // The last five characters are the hyphen and four hex digits added to the label, so
  // kitchen-pc-0a3f would leave kitchen-pc.
  EXPECT_EQ(g.name.substr(0, g.name.size() - 5), mdns_host_label().substr(0, 32));
  EXPECT_EQ(g.version, "0.1.0");
  EXPECT_TRUE(lan_game_compatible(g));
  EXPECT_EQ(g.port, host->world().resource<SettingsGlobal>().multiplayer.server.bind_port);
  EXPECT_FALSE(g.addresses.empty());

  host->world().trigger(ToggleServerRequest{true});  // withdraw and stop
  // The list empties only when the withdrawal has reached the browser, so this checks the goodbye
  // and not just the host's own state.
  ASSERT_TRUE(pump_until(*host, *browser, [&] { return games.games.empty(); }));
  stop_lan_browse(browser->world());
}

TEST_F(LanNetns, PythonZeroconfSeesTheHostsAnnouncement) {
  if (!python_has_zeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
  auto host = copy_in(ns_.a());
  host->world().trigger(ToggleServerRequest{true});
  host->update(16ms);
  const auto& announced = host->world().resource<MdnsService>().registered_service;
  ASSERT_TRUE(announced);
  // An independent mDNS implementation resolves the service from the other namespace. Its output
  // is matched as text, so the spacing and quotes in the searches below must be those the helper
  // prints.
  const std::string line = zeroconf_resolve_line(ns_.b());
  EXPECT_NE(line.find("\"name\": \"" + *announced + "\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"server\": \"" + mdns_host_label() + ".local.\""), std::string::npos) << line;
  const auto port = host->world().resource<SettingsGlobal>().multiplayer.server.bind_port;
  EXPECT_NE(line.find("\"port\": " + std::to_string(port)), std::string::npos) << line;
  EXPECT_NE(line.find("\"props\": {\"version\": \"0.1.0\"}"), std::string::npos) << line;
  // The announced address differs from bind_ip, which is the loopback and would be of no use to
  // another machine.
  EXPECT_NE(line.find("10.231.0.1"), std::string::npos) << line;
}

}  // namespace
}  // namespace tarn
