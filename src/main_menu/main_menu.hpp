#pragma once
// The main menu: seven buttons (New Game, Continue, Load Game, Join Game, Settings on the left; Exit and Wiki on
// the right) over the menu background, driven by the pointer and by keyboard and gamepad focus.
//
// Continue and Load Game need a save file: without one their labels are grey, they are left out of the
// focus map and pressing them only colours and sounds. Whether saves exist is read afresh at each use.
#include <optional>

#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "localization/runtime/runtime.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/menu_plugin.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/plugin.hpp"

namespace tarn {

enum class MenuButtonAction : std::uint8_t {
  NewGame,
  Continue,
  LoadGame,
  JoinGame,
  Settings,
  BackToMainMenu,
  Exit,
  Wiki
};

// Every button of the screen (and the join screen's Back and Join buttons).
struct MainMenuButton {};
struct ContinueButton {};
struct LoadGameButton {};
// A button shown as the selected option (none on this screen; the colouring honours it).
struct SelectedOption {};

inline constexpr const char* kWikiUrl = "https://wiki.tarnwright.invalid/";

// Where an action lands.
struct MainMenuActionTargets {
  tw::app::NextState<MenuState>& menu;
  tw::app::NextState<GameState>& game;
  PendingSaveLoadRequest& load;
  tw::ecs::MessageWriter<tw::app::AppExit>& exit;
  tw::ecs::Commands& cmd;
};
// Carries out one action; Continue and LoadGame do nothing without saves, Settings and JoinGame without their
// screen (`available` says whether that holds).
void perform_main_menu_action(MenuButtonAction action, bool available, MainMenuActionTargets targets);

// Inserted by the join-game screen's plug-in; until then Join Game is grey and does nothing.
struct JoinGameScreenPresent {};

// The focus map of the screen's buttons, in the order New Game, Continue, Load Game, Join Game, Settings, Exit,
// Wiki; Continue and Load Game are left out without saves.
struct MainMenuButtons {
  tw::ecs::Entity new_game, continue_game, load_game, join_game, settings, exit, wiki;
};
void link_main_menu_buttons(const MainMenuButtons& b, bool saves_exist, tw::ui::DirectionalNavigationMap& map);

// Background colour of a button for its interaction, as the pointer colours it.
tw::ui::Color main_menu_button_color(tw::ui::Interaction i, bool disabled, bool selected);

void main_menu_setup(tw::ecs::Commands cmd, tw::ecs::Res<LoadedLocalization> texts, tw::ecs::Res<MainMenuAssets> assets,
                     tw::ecs::ResMut<tw::ui::DirectionalNavigationMap> map, tw::ecs::ResMut<tw::ui::InputFocus> focus,
                     tw::ecs::ResMut<MainMenuFocusState> state,
                     tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<MainMenuBackground>> background,
                     std::optional<tw::ecs::Res<SettingsScreensPresent>> settings,
                     std::optional<tw::ecs::Res<JoinGameScreenPresent>> join);

// Registers the screen's systems (called by menu_plugin).
void add_main_menu_systems(tw::app::App& app);

// "--start-game": the main menu's New Game action runs once the main menu is first shown.
struct StartNewGameAtMenu {};

}  // namespace tarn
