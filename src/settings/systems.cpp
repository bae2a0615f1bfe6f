/*
 * Copies the record by value, so later edits leave it alone.
 */
#include "settings/systems.hpp"

namespace tarn {

void capture_settings_snapshot(tw::ecs::Commands cmd, tw::ecs::Res<SettingsGlobal> settings) {
  cmd.insert_resource(SettingsSnapshot{*settings});
}

}  // namespace tarn
