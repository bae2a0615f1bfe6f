#pragma once
// The pause menu of a running game: Resume, Save Game, Settings, Multiplayer, Exit to Main Menu, Exit to
// Desktop. The `toggle_menu` binding raises a step-back request that may open it (a screen in front consumes
// the request first); while it is shown GameMode is MainMenu and PausedGameMode holds the mode to return to.
//
//   app.add_plugins(InGameMainMenu{});   // by the game plug-in, after StepBackPlugin
#include <optional>

#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/step_back.hpp"
#include "localization/runtime/runtime.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/plugin.hpp"

namespace tarn {

// Present exactly while the menu is shown.
struct GameMainMenuR {};
struct GameMainMenuFocusState {
  std::optional<tw::ecs::Entity> last_focused;
  bool initialized = false;
};
struct GameMainMenu {};
struct GameMainMenuButton {};
enum class GameMainMenuButtonAction : std::uint8_t {
  Resume = 0,
  SaveGame = 1,
  Settings = 2,
  Multiplayer = 3,
  ExitToMainMenu = 5,
  ExitToDesktop = 6
};
// A greyed-out button that ignores presses and activation.
struct DisabledMenuButton {};

// Which buttons are greyed out: a connected client neither saves nor hosts; Settings needs the settings
// screens and Multiplayer the hosting screen, each offered only once its plug-in is added.
struct InGameMenuAvailability {
  bool is_client = false;
  bool settings_screen = false;
  bool multiplayer_screen = false;
};
bool game_menu_button_disabled(GameMainMenuButtonAction a, const InGameMenuAvailability& avail);
// The availability in this world: connected as a client, settings screens and hosting screen present.
InGameMenuAvailability in_game_menu_availability(const tw::ecs::World& w);
// The same from a system's resources: the client connection state, if any, and which screens are present.
InGameMenuAvailability in_game_menu_availability(const ClientConnectionState* connection, bool settings_screen,
                                                 bool multiplayer_screen);

// Inserted by the multiplayer submenu's systems (multiplayer/multiplayer.hpp); the submenu observes
// OpenInGameMultiplayerMenu, which the Multiplayer button triggers after removing this menu.
struct InGameMultiplayerScreenPresent {};
struct OpenInGameMultiplayerMenu {};

// Spawns the menu (fresh focus state; the navigation is set up by the next frame's systems).
void build_in_game_main_menu(tw::ecs::Commands& cmd, const LoadedLocalization& texts, const MainMenuAssets& assets,
                             const InGameMenuAvailability& avail);

// The focus loop: Resume, Save Game and Multiplayer when enabled, Settings, Exit to Desktop (Exit to Main
// Menu is reached with the pointer only).
std::vector<tw::ecs::Entity> game_menu_focus_loop(
    const std::vector<std::pair<GameMainMenuButtonAction, tw::ecs::Entity>>& buttons,
    const std::vector<tw::ecs::Entity>& disabled);

// Whether an unhandled menu-key request opens the menu from this mode.
bool menu_opens_from(GameMode mode, std::optional<MekframeStates> mekframe);

struct InGameMainMenu {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
