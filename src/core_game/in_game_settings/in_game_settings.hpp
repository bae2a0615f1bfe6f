#pragma once
// The settings screen inside a running game: open while GameMode is Settings (the in-game menu's Settings
// button sets it); its back action rebuilds the in-game menu and returns to GameMode MainMenu.
//
//   app.add_plugins(InGameSettingsPlugin{});   // by the game plug-in, after InGameMainMenu
#include "app/app.hpp"

namespace tarn {

struct InGameSettingsPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
