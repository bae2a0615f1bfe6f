#pragma once
// The settings record as a world resource: its start-up insertion and the settings screens' undo copy.

#include <optional>

#include "ecs/ecs.hpp"
#include "settings/file.hpp"
#include "window/window.hpp"

namespace tarn::settings {

// A whole copy of `SettingsGlobal`, the settings screens' undo point.
struct SettingsSnapshot {
  SettingsGlobal settings;
};

// The splash state's start-up system. Reads "config.toml" (see read_settings_file; the monitors of the window
// layer count for the small-display preset of a first start), sets up the primary window from the graphics
// settings, sets the frame pacer (inserting one when the window layer has none) and queues the insertion of
// `SettingsGlobal`, visible from the next command flush. Without a window the record is still inserted.
// A `SettingsEnvironment` resource, when present, replaces the process environment (tests).
void load_settings(tw::ecs::Commands cmd,
                   std::optional<tw::ecs::Single<tw::window::Window&, tw::ecs::With<tw::window::PrimaryWindow>>> window,
                   std::optional<tw::ecs::ResMut<tw::window::FramePacer>> pacer,
                   tw::ecs::Query<const tw::window::Monitor&> monitors,
                   std::optional<tw::ecs::Res<SettingsEnvironment>> environment);

// Queues a `SettingsSnapshot` holding a copy of the current record.
void capture_settings_snapshot(tw::ecs::Commands cmd, tw::ecs::Res<SettingsGlobal> settings);

}  // namespace tarn::settings
