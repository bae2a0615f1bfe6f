#pragma once
// Stand-in for the main menu until its feature lands: a plain panel (so the UI pass has something to draw)
// that starts a single-player game when Enter is pressed, or at once with `start_game` (the `--start-game`
// command-line flag); C (or `continue_game`, the `--continue` flag) loads the newest save when there is one.
#include "app/app.hpp"
#include "ui/color.hpp"

namespace tarn::main_menu {

struct MainMenuStandInOptions {
  bool start_game = false;
  bool continue_game = false;
};

// The panel's colour, so a screenshot can find it.
inline const tw::ui::Color kStandInPanelColor = tw::ui::Color::srgb(0.9f, 0.45f, 0.1f);

struct MainMenuStandInPlugin {
  bool start_game = false;
  bool continue_game = false;
  void build(tw::app::App& app) const;
};

}  // namespace tarn::main_menu
