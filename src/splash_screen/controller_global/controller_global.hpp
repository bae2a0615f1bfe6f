#pragma once
// The input layer: action bindings and action map, the glyph family in use and the device tracking.
//
//   app.add_plugins(ControllerGlobalPlugin{});   // the splash plug-in adds it
//
// `ActiveActionBindings` exists from the start with the default bindings; from the moment the fast asset set
// is in (`SplashLoadingTracker` Loaded) every system here runs for the rest of the run, and the bindings,
// the action map and the glyph set follow the settings, the pads and the device used last.
#include "app/app.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "splash_screen/controller_global/glyphs.hpp"
#include "splash_screen/controller_global/input_devices.hpp"

namespace tarn {

struct ControllerGlobalPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
