#pragma once
// The settings record as a world resource: its start-up insertion and the settings screens' undo copy.

#include <optional>

#include "ecs/ecs.hpp"
#include "settings/file.hpp"

namespace tarn::settings {

// A whole copy of `SettingsGlobal`, the settings screens' undo point.
struct SettingsSnapshot {
  SettingsGlobal settings;
};

// Start-up: reads "config.toml" (see load_settings) and queues the insertion of `SettingsGlobal`, visible from
// the next command flush. A `SettingsEnvironment` resource, when present, replaces the process environment
// (tests; the splash stage fills in the monitors).
void load_settings_system(tw::ecs::Commands cmd, std::optional<tw::ecs::Res<SettingsEnvironment>> environment);

// Queues a `SettingsSnapshot` holding a copy of the current record.
void capture_settings_snapshot(tw::ecs::Commands cmd, tw::ecs::Res<SettingsGlobal> settings);

}  // namespace tarn::settings
