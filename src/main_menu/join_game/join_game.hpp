#pragma once
// The join-game screen (MenuState JoinGame): two tabs, Direct Connect (address and port typed in, Join) and LAN
// (the games announced on the local network, each with its own Join button), and Back to the main menu.
//
// The screen never connects by itself: Join, Enter in the port input and a compatible LAN row's Join write a
// DirectConnectJoinRequest with the texts as typed; the networking layer connects and the game starts once
// ClientConnectionState is Connected. The LAN search runs only while the LAN tab is shown.
//
//   add_join_game_systems(app);   // by menu_plugin; inserts JoinGameScreenPresent
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "localization/runtime/runtime.hpp"
#include "networking/events.hpp"
#include "networking/lan.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/plugin.hpp"

namespace tarn {

enum class JoinGameTab : std::uint8_t { DirectConnect = 0, Lan = 1 };

struct OnJoinGameScreen {};
struct JoinGameTabButton {};
struct JoinGameTabLabel {};
struct JoinGameContentArea {};
struct JoinGameBackButton {};
struct JoinGameJoinButton {};
struct LanGameJoinButton {
  std::string address;
  std::uint16_t port = 0;
  bool compatible = false;
};

struct JoinGameFocusState {
  std::optional<tw::ecs::Entity> last_focused;
  std::optional<tw::ecs::Entity> direct_connect_tab, lan_tab, back_button;
  std::optional<tw::ecs::Entity> join_button;  // the Direct Connect Join button while that content is shown
  JoinGameTab current_tab = JoinGameTab::DirectConnect;
};

// Present only while the Direct Connect content exists.
struct JoinGameDirectConnectUi {
  tw::ecs::Entity address_input, port_input, join_button;
};

// The LAN content: the node the rows go under, present while that content exists.
struct LanTabUi {
  tw::ecs::Entity rows;
};
struct LanSearchingIndicator {};
struct LanNoGamesMessage {};
struct LanGameScrollArea {};
struct LanGameEntry {};

// Tabs in a vertical loop (Direct Connect, LAN), the last tab down to Back, Back up to the first tab; the
// tabs East to the Join button, which leads West back to its tab and South to Back.
void rebuild_join_game_navigation(const JoinGameFocusState& state, tw::ui::DirectionalNavigationMap& map);

// The request of the Direct Connect content from its two inputs' current texts, unchanged.
DirectConnectJoinRequest direct_connect_request(const tw::ecs::World& w, const JoinGameDirectConnectUi& ui);

// The LAN content under `parent`: the searching indicator, the no-games message and the scrolling row list;
// returns the row parent.
tw::ecs::Entity spawn_lan_tab_content(tw::ecs::Commands& cmd, tw::ecs::Entity parent, const LoadedLocalization& texts,
                                      const MainMenuAssets& assets);
// The content of one LAN row under `row`: name, version badge in `version_color`, Join button.
void spawn_lan_game_entry_row(tw::ecs::Commands& cmd, tw::ecs::Entity row, const DiscoveredLanGame& game,
                              const std::string& address, tw::ui::Color version_color, bool compatible,
                              const LoadedLocalization& texts, const MainMenuAssets& assets);
// The badge colour: green for this build's version, red otherwise.
tw::ui::Color lan_version_color(bool compatible);

// Registers the screen and its LAN list (called by menu_plugin).
void add_join_game_systems(tw::app::App& app);
void add_lan_list_systems(tw::app::App& app);

}  // namespace tarn
