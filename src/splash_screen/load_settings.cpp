/*
 * Reads the settings once, applies them to the window and frame pacer where present, then hands
 * the record over as a resource.
 */
#include "splash_screen/load_settings.hpp"

#include "log/log.hpp"
#include "settings/apply.hpp"

namespace tarn {

void load_settings(tw::ecs::Commands cmd,
                   std::optional<tw::ecs::Single<tw::window::Window&, tw::ecs::With<tw::window::PrimaryWindow>>> window,
                   std::optional<tw::ecs::ResMut<tw::window::FramePacer>> pacer,
                   tw::ecs::Query<const tw::window::Monitor&> monitors,
                   std::optional<tw::ecs::Res<SettingsEnvironment>> environment) {
  SettingsEnvironment env = environment ? **environment : SettingsEnvironment{};
  // Must precede read_settings_file, which receives this list. env is a copy, so the resource
  // itself gains no monitors.
  for (const tw::window::Monitor& m : monitors) env.monitors.push_back({m.physical_size.x, m.physical_size.y});
  SettingsGlobal s = read_settings_file(env);

  if (window) {
    tw::window::Window& w = **window;
    // The setup is computed from the window's current physical size, before apply_window_setup
    // changes the window.
    const WindowSetup setup =
        window_setup_from_settings(s.graphics, w.resolution.physical_width(), w.resolution.physical_height());
    apply_window_setup(setup, w);
  }
  const tw::window::FramePacer frame_pacer = frame_pacer_from_settings(s.graphics.frame_limit);
  if (pacer) {
    **pacer = frame_pacer;
  } else {
    cmd.insert_resource(frame_pacer);
  }
  // Moves s away, so every use of s.graphics has to stay above this line.
  cmd.insert_resource(std::move(s));
  tw::log::target("tarnwright::splash_screen")->info("Settings read; primary window set up from them");
}

}  // namespace tarn
