/*
 * Keeps UiScale in step with the [ui] settings through two systems. One recomputes the factor when
 * the settings or the viewport change; the other answers window resizes, which may also store a
 * new auto preset and save the file. Both calculate on local copies and write back only what
 * changed. Storing the preset changes SettingsGlobal, which in turn meets the first system's run
 * condition.
 */
#include "ui_scaling/ui_scaling.hpp"

#include <vector>

#include "app/conditions.hpp"
#include "settings/apply.hpp"

namespace tarn {

namespace {

// Without a viewport, 0x0 is passed to the scale rules in place of a size.
tw::ui::Vec2 viewport_size(const std::optional<tw::ecs::Res<tw::ui::UiViewport>>& viewport) {
  return viewport ? (*viewport)->size : tw::ui::Vec2{0, 0};
}

}  // namespace

void apply_ui_scale_from_settings(tw::ecs::Res<SettingsGlobal> settings, tw::ecs::ResMut<tw::ui::UiScale> scale,
                                  std::optional<tw::ecs::Res<tw::ui::UiViewport>> viewport) {
  float factor = scale.get().factor;
  const tw::ui::Vec2 size = viewport_size(viewport);
  // Only a real change goes through the marking access, so watchers of the scale see no false change.
  if (store_ui_scale(settings->ui, factor, size.x, size.y)) scale->factor = factor;
}

void update_auto_scale_on_window_resize(
    tw::ecs::MessageReader<tw::window::WindowResized> resized,
    tw::ecs::Query<tw::ecs::Entity, const tw::window::Window&, tw::ecs::With<tw::window::PrimaryWindow>> primary,
    std::optional<tw::ecs::ResMut<SettingsGlobal>> settings, tw::ecs::ResMut<tw::ui::UiScale> scale,
    std::optional<tw::ecs::Res<SettingsEnvironment>> environment,
    std::optional<tw::ecs::Res<tw::ui::UiViewport>> viewport) {
  if (!settings) return;  // not loaded yet: the record's insertion sets the scale
  auto one = primary.single();
  if (!one) return;
  auto [entity, window] = *one;

  // Read only after the checks above, because reading consumes the messages for this system.
  std::vector<std::uint64_t> windows;
  for (const tw::window::WindowResized& m : resized.read()) windows.push_back(m.window.to_bits());
  if (windows.empty()) return;

  UiScaleSettings ui = settings->get().ui;
  float factor = scale.get().factor;
  const tw::ui::Vec2 size = viewport_size(viewport);
  // Uses the window's present size, not the sizes in the messages, so three pending resizes need
  // one calculation and at most one save.
  const AutoScaleResult r =
      auto_scale_for_resizes(ui, factor, windows, entity.to_bits(), window.resolution.physical_width(),
                             window.resolution.physical_height(), size.x, size.y);
  if (r.touched) (*settings)->ui = ui;
  if (r.scale_changed) scale->factor = factor;
  if (r.auto_preset_changed) {
    // Copied after the new ui section was stored above, so the saved file includes the new
    // auto_preset.
    const SettingsGlobal copy = settings->get();
    if (environment) {
      save_settings_file(copy, (*environment)->env);
    } else {
      save_settings_file(copy);
    }
  }
}

void ui_scaling_plugin(tw::app::App& app) {
  using namespace tw::app;
  // Both systems take UiScale as a required resource, so it has to exist before they run.
  app.init_resource<tw::ui::UiScale>();
  app.add_message<tw::window::WindowResized>();
  // A new viewport size (the window's drawable) may let the chosen scale fit, or no longer.
  app.add_systems(Update, systems(apply_ui_scale_from_settings)
                              .run_if(resource_added<SettingsGlobal>() || resource_changed<SettingsGlobal>() ||
                                      resource_exists_and_changed<tw::ui::UiViewport>()));
  app.add_systems(Update, systems(update_auto_scale_on_window_resize).run_if(on_message<tw::window::WindowResized>()));
}

}  // namespace tarn
