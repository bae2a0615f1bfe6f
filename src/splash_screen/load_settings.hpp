#pragma once
// The splash state's start-up system that reads the settings file and sets up the primary window from it.
//
//   app.add_systems(OnEnter(GameState::Splash), load_settings);   // splash_plugin registers it
//
// The window set-up is finished once the native window exists (finalize_window_setup, window_setup.hpp).
#include <optional>

#include "ecs/ecs.hpp"
#include "settings/file.hpp"
#include "window/window.hpp"

namespace tarn {

// Reads "config.toml" (read_settings_file; the monitors of the window layer count for the small-display preset
// of a first start), sets up the primary window from the graphics settings, sets the frame pacer (inserting one
// when the window layer has none) and queues the insertion of `SettingsGlobal`, visible from the next command
// flush. Without a window the record is still inserted. A `SettingsEnvironment` resource, when present,
// replaces the process environment (tests).
void load_settings(tw::ecs::Commands cmd,
                   std::optional<tw::ecs::Single<tw::window::Window&, tw::ecs::With<tw::window::PrimaryWindow>>> window,
                   std::optional<tw::ecs::ResMut<tw::window::FramePacer>> pacer,
                   tw::ecs::Query<const tw::window::Monitor&> monitors,
                   std::optional<tw::ecs::Res<SettingsEnvironment>> environment);

}  // namespace tarn
