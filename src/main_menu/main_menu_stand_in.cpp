/*
 * Shows a plain panel and leaves the menu on a key press or a start-up option. The plug-in copies
 * its two flags into a resource, which the two chained systems read every frame in
 * GameState::Menu, the start request before the continue request.
 */
#include "main_menu/main_menu_stand_in.hpp"

#include <utility>

#include "core_game/save_and_load/load_game.hpp"
#include "core_game/save_and_load/raw_load_io.hpp"
#include "game_state.hpp"
#include "input/input.hpp"
#include "log/log.hpp"
#include "settings/file.hpp"
#include "ui/plugin.hpp"

namespace tarn::main_menu {

using namespace tw::ecs;
using namespace tw::app;

namespace {

auto menu_log() { return tw::log::target("tarnwright::menu"); }

void spawn_stand_in_menu(Commands cmd) {
  cmd.spawn(tw::ui::UiCamera{}, DespawnOnExit(GameState::Menu));
  tw::ui::Node panel;
  panel.width = tw::ui::Val::Percent(50);
  panel.height = tw::ui::Val::Percent(50);
  // Auto margins on all sides centre the half-size panel.
  panel.margin = tw::ui::UiRect::all(tw::ui::Val::Auto());
  cmd.spawn(panel, tw::ui::BackgroundColor{kStandInPanelColor}, DespawnOnExit(GameState::Menu));
  menu_log()->info("Main menu (stand-in): press Enter to start a game, C to continue the newest save");
}

void start_game_on_request(Res<MainMenuStandInOptions> options, Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                           ResMut<NextState<GameState>> next) {
  // The option is read but not cleared, so it applies on every visit of the menu.
  if (!options->start_game && !keys->just_pressed(tw::input::KeyCode::Enter)) return;
  menu_log()->info("Starting a single-player game");
  next->set(GameState::Game);
}

// Continue: the newest save into a new game. Asked for once per visit of the menu (a failed load comes back here).
void continue_on_request(World& w) {
  auto& options = w.resource_mut<MainMenuStandInOptions>();
  // The exchange clears the option before saves are searched, so a missing save is not reported
  // again each frame.
  const bool asked = std::exchange(options.continue_game, false) ||
                     w.resource<tw::input::ButtonInput<tw::input::KeyCode>>().just_pressed(tw::input::KeyCode::KeyC);
  if (!asked) return;
  const auto* env = w.get_resource<settings::SettingsEnvironment>();
  // A SettingsEnvironment resource takes precedence over the process environment in the search.
  const auto newest = latest_save_path(env ? env->env : tw::platform::process_env());
  if (!newest) {
    menu_log()->info("No save to continue");
    return;
  }
  menu_log()->info("Continuing the newest save");
  request_save_load(w, std::nullopt);
}

}  // namespace

void MainMenuStandInPlugin::build(App& app) const {
  app.insert_resource(MainMenuStandInOptions{start_game, continue_game});
  // Both systems need this resource; one that already exists is kept.
  if (!app.world().contains_resource<tw::input::ButtonInput<tw::input::KeyCode>>())
    app.init_resource<tw::input::ButtonInput<tw::input::KeyCode>>();
  app.add_systems(OnEnter(GameState::Menu), spawn_stand_in_menu);
  app.add_systems(Update,
                  systems(start_game_on_request, continue_on_request).chain().run_if(in_state(GameState::Menu)));
}

}  // namespace tarn::main_menu
