/*
 * Instantiates the notice screen template with the load-failed types, menu state and texts, adding
 * no logic.
 */
#include "main_menu/load_failed.hpp"

#include "core_game/save_and_load/load_game.hpp"
#include "main_menu/notice.hpp"

namespace tarn {

void add_load_failed_systems(tw::app::App& app) {
  add_notice_systems<LoadFailed, OnLoadFailedScreen, LoadFailedButton, MenuState::LoadFailed, &MainMenu::load_failed>(
      app);
}

}  // namespace tarn
