#pragma once
// Stand-in for the splash screen until its feature lands: loads the fast asset set while GameState is Splash
// and moves on to the menu once it is loaded. It shows nothing.
#include "app/app.hpp"

namespace tarn::splash_screen {

struct SplashStandInPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn::splash_screen
