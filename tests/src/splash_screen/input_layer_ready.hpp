#pragma once
// The input layer as it stands once the fast asset set is in, without loading it: empty glyph collections,
// `SplashLoadingTracker` at Loaded and ControllerGlobalPlugin. Needs `SettingsGlobal` in the world.
#include "app/app.hpp"
#include "input/input.hpp"
#include "splash_screen/controller_global/controller_global.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn::testing {

inline void add_ready_input_layer(tw::app::App& app) {
  app.insert_resource(KeyboardMouseAssets{}).insert_resource(XboxSeriesAssets{}).insert_resource(SteamDeckAssets{});
  app.insert_state(SplashLoadingTracker::Loaded);
  app.add_plugins(ControllerGlobalPlugin{});
}

// A pad entity as the platform's input layer makes it, announced by its connection message.
inline tw::ecs::Entity connect_pad(tw::app::App& app, tw::input::Gamepad pad = {}) {
  std::optional<std::string> name = pad.name;
  const tw::ecs::Entity e = app.world().spawn(std::move(pad)).id();
  app.world().write_message(tw::input::GamepadConnectionEvent{e, true, std::move(name)});
  return e;
}

}  // namespace tarn::testing
