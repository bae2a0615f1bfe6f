#include "settings/systems.hpp"

namespace tarn::settings {

void load_settings_system(tw::ecs::Commands cmd, std::optional<tw::ecs::Res<SettingsEnvironment>> environment) {
  SettingsGlobal s = environment ? load_settings(**environment) : load_settings(SettingsEnvironment{});
  cmd.insert_resource(std::move(s));
}

void capture_settings_snapshot(tw::ecs::Commands cmd, tw::ecs::Res<SettingsGlobal> settings) {
  cmd.insert_resource(SettingsSnapshot{*settings});
}

}  // namespace tarn::settings
