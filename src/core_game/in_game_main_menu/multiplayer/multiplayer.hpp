#pragma once
// The in-game multiplayer submenu: it replaces the pause menu when Multiplayer is pressed (GameMode stays
// MainMenu) and opens the running game to others. Tabs Direct Connect and LAN each hold one Start/Stop
// Server button (LAN also announces the game over mDNS), Steam only an explanation; Back returns to the pause
// menu. The buttons trigger ToggleServerRequest; the label after a press predicts the state the request makes,
// and every rebuild shows the live state again.
//
//   add_in_game_multiplayer_systems(app);   // by InGameMainMenu; inserts InGameMultiplayerScreenPresent
#include <cstdint>
#include <optional>

#include "app/app.hpp"
#include "localization/runtime/runtime.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct MdnsService;

struct InGameMultiplayerMenu {};
// Present exactly while the submenu is shown.
struct InGameMultiplayerMenuR {};
enum class InGameMultiplayerMenuTab : std::uint8_t { DirectConnect = 0, Lan = 1, Steam = 2 };
struct InGameMultiplayerMenuFocusState {
  std::optional<tw::ecs::Entity> last_focused;
  std::optional<tw::ecs::Entity> direct_connect_tab, lan_tab, steam_tab, back_button;
  std::optional<tw::ecs::Entity> toggle_button;  // the current tab's Start/Stop Server button, if it has one
  InGameMultiplayerMenuTab current_tab = InGameMultiplayerMenuTab::DirectConnect;
};
struct InGameMultiplayerTabButton {};
struct MultiplayerTabLabel {};
struct MultiplayerContentArea {};
struct InGameMultiplayerMenuButton {};
enum class InGameMultiplayerButtonAction : std::uint8_t { ToggleServer = 0, ToggleLanServer = 1, Back = 2 };
struct InGameMultiplayerToggleServerButtonText {};

// What the buttons show: a server runs; the game is announced on the LAN.
struct HostingState {
  bool server_running = false;
  bool announced = false;
};
HostingState hosting_state(const tw::ecs::World& w);
// The same from a system's resources: whether the server transport exists, and the LAN announcement, if any.
HostingState hosting_state(bool server_transport, const MdnsService* mdns);

void build_in_game_multiplayer_menu(tw::ecs::Commands& cmd, const LoadedLocalization& texts,
                                    const MainMenuAssets& assets, HostingState hosting);

// Tabs in a vertical loop (Direct Connect, LAN, Steam), the last tab down to Back, Back up to the first tab;
// the tabs East to the current tab's Start/Stop button, which leads West back to its tab and South to Back.
void link_multiplayer_menu_navigation(const InGameMultiplayerMenuFocusState& state,
                                      tw::ui::DirectionalNavigationMap& map);

// Whether a press shows "stop" afterwards: the request about to be sent flips the state it toggles.
bool toggle_label_shows_stop(InGameMultiplayerButtonAction action, HostingState before);

// Removes the submenu without building anything in its place (the toggle key resumes the game).
void remove_in_game_multiplayer_menu(tw::ecs::World& w);

void add_in_game_multiplayer_systems(tw::app::App& app);

}  // namespace tarn
