/*
 * Ties the settings screen to GameMode Settings and answers its back event while a game is
 * running. The plug-in registers the screen's entry and exit for that mode, then an observer that
 * queues the in-game menu and requests the mode change.
 */
#include "core_game/in_game_settings/in_game_settings.hpp"

#include "core_game/game_modes.hpp"
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "game_state.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "settings/ui/settings_ui.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

namespace {

// Back from the in-game settings: the in-game menu again, in GameMode MainMenu.
void on_settings_back_in_game(On<SettingsBackPressed>, std::optional<Res<State<GameState>>> game,
                              Res<LoadedLocalization> texts, Res<MainMenuAssets> assets,
                              std::optional<Res<ClientConnectionState>> connection,
                              std::optional<Res<InGameMultiplayerScreenPresent>> multiplayer,
                              ResMut<NextState<GameMode>> next, Commands cmd) {
  // The event is ignored without a GameState or in any state but Game, so no in-game menu is built
  // there.
  if (!game || (*game)->get() != GameState::Game) return;
  const bool client = connection && (*connection)->phase == ClientConnectionState::Phase::Connected;
  // A missing connection resource counts as not being a client.
  build_in_game_main_menu(cmd, *texts, *assets, {client, true, multiplayer.has_value()});
  next->set(GameMode::MainMenu);
}

}  // namespace

void InGameSettingsPlugin::build(App& app) const {
  add_settings_screen_entry_exit(app, GameMode::Settings, true);
  app.add_observer(on_settings_back_in_game);
}

}  // namespace tarn
