#pragma once
// The UI layer's global scale factor follows the [ui] settings: a fixed preset, or auto, whose preset is
// derived from the primary window's size and remembered in ui.auto_preset.

#include <optional>

#include "app/app.hpp"
#include "ecs/ecs.hpp"
#include "settings/file.hpp"
#include "ui/plugin.hpp"
#include "ui/style.hpp"
#include "window/window.hpp"

namespace tarn {

// Sets the UI scale from the settings' effective preset, shrunk to what fits the UI viewport (when there is
// one); leaves it untouched (not marked changed) when the factor is already within the f32 epsilon.
void apply_ui_scale_from_settings(tw::ecs::Res<SettingsGlobal> settings, tw::ecs::ResMut<tw::ui::UiScale> scale,
                                  std::optional<tw::ecs::Res<tw::ui::UiViewport>> viewport);

// Reads the pending window-resized messages; for the primary window with ui.preset auto it stores the preset
// of the window's current physical size in ui.auto_preset, sets the UI scale, and saves the file once when
// the preset changed. Does nothing (messages left unread) unless exactly one primary window exists.
// A `SettingsEnvironment` resource, when present, replaces the process environment for the save (tests).
void update_auto_scale_on_window_resize(
    tw::ecs::MessageReader<tw::window::WindowResized> resized,
    tw::ecs::Query<tw::ecs::Entity, const tw::window::Window&, tw::ecs::With<tw::window::PrimaryWindow>> primary,
    std::optional<tw::ecs::ResMut<SettingsGlobal>> settings, tw::ecs::ResMut<tw::ui::UiScale> scale,
    std::optional<tw::ecs::Res<SettingsEnvironment>> environment,
    std::optional<tw::ecs::Res<tw::ui::UiViewport>> viewport);

// Registers both in Update: the first when `SettingsGlobal` was added or changed, the second when a
// window-resized message is pending. Makes sure the UI scale resource and the message queue exist.
void ui_scaling_plugin(tw::app::App& app);

}  // namespace tarn
