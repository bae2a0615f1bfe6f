#pragma once
// The menus that run while GameState is Menu: the main menu and its sub-screens, one MenuState value each.
//
//   app.add_plugins(menu_plugin);   // after the splash plug-in (assets, texts, input layer)
//
// Entering Menu shows the crash-report screen when the previous run left a report, the connection-lost notice
// when a client's host went away, the load-failed notice when a save could not be loaded, else the main menu; every
// screen is built on entering its value, rebuilt when the language changes while it is shown, and torn down
// (map, focus and focus state cleared) when it is left.
#include <optional>

#include "app/app.hpp"
#include "ecs/ecs.hpp"
#include "game_state.hpp"
#include "networking/joining.hpp"
#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct LoadFailed;

// Stored numbers 0 to 6 as files and tools know them; ConnectionLost and LoadFailed came later and follow Disabled.
enum class MenuState {
  Main,
  JoinGame,
  Settings,
  LoadGame,
  DeleteConfirmation,
  CrashReport,
  Disabled,
  ConnectionLost,
  LoadFailed
};
TW_ENUM(MenuState, Main, JoinGame, Settings, LoadGame, DeleteConfirmation, CrashReport, Disabled, ConnectionLost,
        LoadFailed)
TW_REFLECT(MenuState, "tarnwright::main_menu", tw::reflect::kState)
const char* to_string(MenuState s);

// The focus a screen's visuals were last drawn for.
struct MainMenuFocusState {
  std::optional<tw::ecs::Entity> last_focused;
};
struct CrashReportFocusState {
  std::optional<tw::ecs::Entity> last_focused;
};

// Screen roots.
struct OnMainMenuScreen {};
struct MainMenuBackground {};
struct OnCrashReportScreen {};
struct OnSettingsScreen {};

// The settings screens' back action; in the main menu it returns to Main.
struct SettingsBackPressed {};
// Present while MenuState is Settings.
struct SettingsMenuActive {};

void menu_plugin(tw::app::App& app);

// Entering Menu: the crash-report screen when a report is pending, the connection-lost notice when a host went
// away, the load-failed notice when a load was given up, else the main menu.
void menu_setup(std::optional<tw::ecs::Res<CrashReportPending>> pending,
                std::optional<tw::ecs::Res<ConnectionLost>> lost, std::optional<tw::ecs::Res<LoadFailed>> failed,
                tw::ecs::ResMut<tw::app::NextState<MenuState>> next);

}  // namespace tarn
