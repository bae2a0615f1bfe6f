#pragma once
// Finishing the window once the native window exists: the icon, the saved monitor choice and a fixed
// resolution checked against the monitors the windowing layer reports (corrected and saved when they cannot be
// honoured, never a stop), and the window set-up applied again with the chosen monitor's size.
//
// `plan_window_setup` is the rule (settings and monitors in, corrected settings, window set-up and warnings
// out); `finalize_window_setup` applies it once, in the first Splash frame with a native window.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "asset/plugin.hpp"
#include "ecs/ecs.hpp"
#include "settings/apply.hpp"
#include "settings/file.hpp"
#include "window/window.hpp"

namespace tarn {

inline constexpr const char* kWindowIconPath = "branding/game_icon.png";

// What the windowing layer reports: every monitor's physical size in its order (display N is position N), the
// primary monitor and the window's current monitor as positions, each possibly absent.
struct MonitorReport {
  std::vector<glm::uvec2> sizes;
  std::optional<std::uint32_t> primary;
  std::optional<std::uint32_t> current;
};

struct WindowSetupPlan {
  Graphics graphics;                            // the corrected graphics section
  bool dirty = false;                           // a setting was corrected: save the file
  std::optional<std::uint32_t> chosen_monitor;  // decides the native resolution
  WindowSetup setup;                            // what the primary window gets
  std::vector<std::string> warnings;            // in the order they arose
};

// `window_size` is the window's current physical size, used when no monitor can be chosen.
WindowSetupPlan plan_window_setup(const Graphics& graphics, const MonitorReport& monitors, glm::uvec2 window_size);

// The icon from its PNG (or other image) bytes as RGBA; stops the program when they cannot be decoded.
tw::window::WindowIcon decode_window_icon(std::span<const std::uint8_t> bytes);

// The set-up's own flag: it completes once per run.
struct WindowSetupDone {};

using SetupWindows =
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::window::Window>, tw::ecs::Has<tw::window::PrimaryWindow>>;
using SetupMonitors = tw::ecs::Query<const tw::window::Monitor&, tw::ecs::Has<tw::window::PrimaryMonitor>>;
using SetupCurrentMonitors =
    tw::ecs::Query<const tw::window::CurrentMonitor&, tw::ecs::With<tw::window::PrimaryWindow>>;

// Runs every Splash frame until it has completed once (its own done flag); waits for NativeWindowOpen. The icon
// goes on every window; the plan is applied to the primary one.
void finalize_window_setup(std::optional<tw::ecs::Res<WindowSetupDone>> done,
                           std::optional<tw::ecs::Res<tw::window::NativeWindowOpen>> native,
                           std::optional<tw::ecs::ResMut<SettingsGlobal>> settings,
                           std::optional<tw::ecs::Res<SettingsEnvironment>> env,
                           std::optional<tw::ecs::Res<tw::asset::EmbeddedAssetSource>> source, SetupWindows windows,
                           SetupMonitors monitors, SetupCurrentMonitors current, tw::ecs::Commands cmd);

}  // namespace tarn
