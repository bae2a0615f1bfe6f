#include "main_menu/menu_plugin.hpp"

#include "core_game/save_and_load/load_game.hpp"
#include "main_menu/connection_lost.hpp"
#include "main_menu/crash_report.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/join_game/join_game.hpp"
#include "main_menu/load_failed.hpp"
#include "main_menu/load_game_ui/load_game_ui.hpp"
#include "main_menu/main_menu.hpp"
#include "main_menu/monitor_catalog.hpp"
#include "reflect/type_info.hpp"
#include "ui/plugin.hpp"

namespace tarn {

// Read through the editor link by its state resource.
TW_REFLECT_REGISTER(MenuState)

using namespace tw::ecs;
using namespace tw::app;

const char* to_string(MenuState s) {
  constexpr const char* names[] = {"Main",        "JoinGame", "Settings",       "LoadGame",  "DeleteConfirmation",
                                   "CrashReport", "Disabled", "ConnectionLost", "LoadFailed"};
  return names[std::size_t(s)];
}

void menu_setup(std::optional<Res<CrashReportPending>> pending, std::optional<Res<ConnectionLost>> lost,
                std::optional<Res<LoadFailed>> failed, ResMut<NextState<MenuState>> next) {
  next->set(pending  ? MenuState::CrashReport
            : lost   ? MenuState::ConnectionLost
            : failed ? MenuState::LoadFailed
                     : MenuState::Main);
}

namespace {

void disable_menu_state(ResMut<NextState<MenuState>> next) { next->set(MenuState::Disabled); }

// Settings opened from the running game returns through the in-game menu instead.
void on_settings_back_main_menu(On<SettingsBackPressed>, std::optional<Res<State<GameState>>> game,
                                ResMut<NextState<MenuState>> next) {
  if (game && (*game)->get() == GameState::Menu) next->set(MenuState::Main);
}

// The screens whose focus moves along the map with keys, pad and stick.
Condition directional_screen() {
  return Condition([](std::optional<Res<State<MenuState>>> s) {
    if (!s) return false;
    const MenuState m = (*s)->get();
    return m == MenuState::Main || m == MenuState::CrashReport || m == MenuState::LoadGame ||
           m == MenuState::DeleteConfirmation;
  });
}

}  // namespace

void menu_plugin(App& app) {
  app.insert_state(MenuState::Disabled);
  app.init_resource<MonitorCatalog>().init_resource<MainMenuFocusState>().init_resource<UiNavRepeatState>();
  if (!app.world().contains_resource<PendingSaveLoadRequest>()) app.init_resource<PendingSaveLoadRequest>();
  app.add_systems(OnEnter(GameState::Menu), menu_setup);
  app.add_systems(OnExit(GameState::Menu), systems(despawn_screen<MainMenuBackground>, disable_menu_state));
  add_main_menu_systems(app);
  // The settings screens build themselves after these steps (their own plug-in adds to the same schedules).
  app.add_systems(
      OnEnter(MenuState::Settings),
      systems([](Commands cmd) { cmd.insert_resource(SettingsMenuActive{}); }, refresh_monitor_catalog).chain());
  app.add_systems(OnExit(MenuState::Settings), systems([](Commands cmd) { cmd.remove_resource<SettingsMenuActive>(); },
                                                       despawn_screen<OnSettingsScreen>));
  app.add_systems(Update,
                  systems(refresh_monitor_catalog).run_if(in_state(GameState::Menu) && in_state(MenuState::Settings)));
  app.add_observer(on_settings_back_main_menu);
  add_crash_report_systems(app);
  add_connection_lost_systems(app);
  add_load_failed_systems(app);
  add_load_game_systems(app);
  add_join_game_systems(app);
  // One directional step a frame for whichever screen is shown; each screen's set-up fills the map.
  app.add_systems(
      Update,
      systems(navigate_menu_focus).run_if(in_state(GameState::Menu) && directional_screen() && input_layer_ready()));
}

}  // namespace tarn
