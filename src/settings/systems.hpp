#pragma once
// The settings screens' undo copy of the settings record (the record is read at start-up by the splash
// screen's load_settings).

#include "ecs/ecs.hpp"
#include "settings/file.hpp"

namespace tarn {

// A whole copy of `SettingsGlobal`, the settings screens' undo point.
struct SettingsSnapshot {
  SettingsGlobal settings;
};

// Queues a `SettingsSnapshot` holding a copy of the current record.
void capture_settings_snapshot(tw::ecs::Commands cmd, tw::ecs::Res<SettingsGlobal> settings);

}  // namespace tarn
