/*
 * Turns the saved graphics settings and the reported monitors into one set-up for the primary
 * window. finalize_window_setup waits for its resources, puts the icon on the windows, then
 * gathers a MonitorReport for plan_window_setup, which works on a copy of the settings and touches
 * no ECS state. The plan's steps run in a fixed order because each reads what the earlier ones
 * corrected: monitor, window mode, resolution, final size. Corrections reach SettingsGlobal and
 * the file only when the plan is dirty.
 */
#include "splash_screen/window_setup.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "asset/image.hpp"
#include "asset/plugin.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

auto logger() { return tw::log::target("tarnwright::splash_screen"); }

std::string monitor_setting_text(const MonitorSetting& m) {
  if (const auto* i = std::get_if<MonitorIndex>(&m.value)) return fmt::format("Index {{ value: {} }}", i->value);
  return "Primary";
}

struct MonitorChoice {
  // A position in MonitorReport::sizes, in range whenever it is set; empty only when no monitor
  // was reported.
  std::optional<std::uint32_t> monitor;
  MonitorSetting setting;
};

// The monitor to take the size from and the monitor setting that choice implies.
MonitorChoice choose_monitor(const MonitorSetting& saved, const MonitorReport& report,
                             std::vector<std::string>& warnings) {
  const auto n = static_cast<std::uint32_t>(report.sizes.size());
  const auto* index = std::get_if<MonitorIndex>(&saved.value);
  if (n == 0) {
    // A saved Primary needs no warning here: the fallback is the same setting, so the plan does
    // not become dirty for it.
    if (index)
      warnings.push_back(fmt::format("Saved monitor selection {} unavailable; falling back to primary display",
                                     monitor_setting_text(saved)));
    return {std::nullopt, MonitorSetting{MonitorPrimary{}}};
  }
  if (index) {
    // With two monitors, a saved index 1 is kept, while index 2 fails 2 < 2 and becomes Index 0;
    // the caller sees the setting differ and marks the plan dirty.
    if (index->value < n) return {index->value, saved};
    warnings.push_back(fmt::format("Configured monitor index {} missing; using display 0", index->value));
    return {0, MonitorSetting{MonitorIndex{0}}};
  }
  // From here on the saved setting is Primary. It is returned unchanged even when the current
  // monitor steps in, so that substitution is not written to the file; only the last resort below
  // replaces it with Index 0.
  if (report.primary && *report.primary < n) return {report.primary, saved};
  if (report.current && *report.current < n) return {report.current, saved};
  warnings.push_back(fmt::format("Primary monitor not reported; using display 0 ({} total)", n));
  return {0, MonitorSetting{MonitorIndex{0}}};
}

// Borderless fullscreen names the monitor of the setting; without monitors only a window can be had.
bool agree_window_mode(Graphics& g, std::size_t monitors, std::vector<std::string>& warnings) {
  if (monitors == 0) {
    if (g.window_mode.kind == WindowMode::Windowed) return false;
    warnings.push_back("No monitor handles available; switching to windowed mode");
    g.window_mode = WindowMode::windowed();
    return true;
  }
  if (g.window_mode.kind != WindowMode::BorderlessFullscreen) return false;
  // Reads the monitor setting after plan_window_setup has corrected it. If the mode still names
  // display 1 and the setting has become Index 0, the mode is moved to display 0 and the change
  // reported.
  const auto* index = std::get_if<MonitorIndex>(&g.monitor.value);
  const MonitorSelection want = index ? MonitorSelection::at(index->value) : MonitorSelection::primary();
  if (g.window_mode.monitor == want) return false;
  g.window_mode.monitor = want;
  return true;
}

// A fixed resolution the chosen display cannot show (larger than it, or with a zero side) becomes native.
bool fit_resolution(Graphics& g, const MonitorReport& report, std::optional<std::uint32_t> chosen,
                    std::vector<std::string>& warnings) {
  const auto* fixed = std::get_if<ResolutionFixed>(&g.resolution.value);
  // Without a chosen display there is nothing to measure against, so a fixed resolution stays as
  // saved.
  if (!fixed || !chosen) return false;
  const glm::uvec2 display = report.sizes[*chosen];
  // Both sides must fit, and equality counts: on a 1920x1080 display, 1920x1080 is kept, but
  // 2560x1080 is replaced although its height fits.
  if (fixed->width != 0 && fixed->height != 0 && fixed->width <= display.x && fixed->height <= display.y) return false;
  warnings.push_back(
      fmt::format("Configured resolution {}x{} does not fit display {} ({}x{}); using its native resolution",
                  fixed->width, fixed->height, *chosen, display.x, display.y));
  g.resolution = ResolutionSetting{};
  return true;
}

// Sources in falling priority: the fixed resolution, the chosen display, the window's present
// size, then 1280x720. It runs after fit_resolution, so a fixed size that was rejected there no
// longer counts.
glm::uvec2 window_resolution(const Graphics& g, const MonitorReport& report, std::optional<std::uint32_t> chosen,
                             glm::uvec2 window_size, std::vector<std::string>& warnings) {
  if (const auto* fixed = std::get_if<ResolutionFixed>(&g.resolution.value)) return {fixed->width, fixed->height};
  if (chosen) return report.sizes[*chosen];
  if (window_size.x != 0 && window_size.y != 0) return window_size;
  warnings.push_back("Window reported zero resolution with no monitor; defaulting to 1280x720");
  return {1280, 720};
}

// Turns the layer's monitor indices into positions in a sorted list. Monitors with indices 0 and 2
// get positions 0 and 1, so a window currently on index 2 reports current = 1.
MonitorReport report_monitors(const SetupMonitors& monitors, const SetupCurrentMonitors& current) {
  struct Entry {
    std::uint32_t index;
    glm::uvec2 size;
    bool primary;
  };
  std::vector<Entry> all;
  // Either the PrimaryMonitor marker or the monitor's own flag makes it primary; should several
  // qualify, the lowest index wins in the loop below.
  for (auto [m, primary] : monitors) all.push_back({m.index, m.physical_size, primary || m.primary});
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
  MonitorReport r;
  std::optional<std::uint32_t> current_index;
  for (const auto& c : current) current_index = c.index;
  for (std::uint32_t pos = 0; pos < all.size(); ++pos) {
    r.sizes.push_back(all[pos].size);
    if (all[pos].primary && !r.primary) r.primary = pos;
    if (current_index && all[pos].index == *current_index) r.current = pos;
  }
  return r;
}

tw::window::WindowIcon embedded_window_icon(const tw::asset::EmbeddedAssetSource* source) {
  // A missing source, a source without a reader and a failed read all end in the same stop.
  const auto bytes = source && source->reader ? source->reader->read(kWindowIconPath) : std::nullopt;
  if (!bytes) tw::asset::stop_program(fmt::format("The embedded window icon '{}' is missing", kWindowIconPath));
  return decode_window_icon(*bytes);
}

}  // namespace

WindowSetupPlan plan_window_setup(const Graphics& graphics, const MonitorReport& monitors, glm::uvec2 window_size) {
  WindowSetupPlan plan;
  plan.graphics = graphics;
  const MonitorChoice choice = choose_monitor(graphics.monitor, monitors, plan.warnings);
  plan.chosen_monitor = choice.monitor;
  // Compared before assigning, so a setting that was already right does not cause the file to be
  // saved.
  if (!(choice.setting == plan.graphics.monitor)) {
    plan.graphics.monitor = choice.setting;
    plan.dirty = true;
  }
  if (agree_window_mode(plan.graphics, monitors.sizes.size(), plan.warnings)) plan.dirty = true;
  if (fit_resolution(plan.graphics, monitors, choice.monitor, plan.warnings)) plan.dirty = true;
  const glm::uvec2 size = window_resolution(plan.graphics, monitors, choice.monitor, window_size, plan.warnings);
  plan.setup = window_setup_from_settings(plan.graphics, size.x, size.y);
  return plan;
}

tw::window::WindowIcon decode_window_icon(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr std::uint8_t kKtx2[] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB};
  // The length is checked first, so input shorter than the signature is never read past its end.
  auto starts_with = [&](std::span<const std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  // The leading bytes choose the decoder, not the file name, so a KTX2 image stored under a .png
  // path still decodes.
  tw::serial::Result<tw::asset::Image> image = starts_with(kKtx2) ? tw::asset::decode_ktx2(bytes)
                                               : starts_with(kPng)
                                                   ? tw::asset::decode_stb_image(bytes, true)
                                                   : tw::serial::Result<tw::asset::Image>(tw::serial::Error(
                                                         tw::serial::ErrorKind::Custom, "unrecognised image format"));
  if (!image) tw::asset::stop_program(fmt::format("The window icon cannot be decoded: {}", image.error().message));
  const tw::asset::Image& img = *image;
  if (img.format == tw::asset::ImageFormat::Rgba32Float || img.width == 0 || img.height == 0)
    tw::asset::stop_program("The window icon is not an 8-bit image");
  tw::window::WindowIcon icon;
  icon.width = img.width;
  icon.height = img.height;
  // Copies only level 0, the one that width and height describe; smaller mip levels after it would
  // make the pixel buffer too long for the icon.
  icon.rgba.assign(img.data.begin(), img.data.begin() + static_cast<std::ptrdiff_t>(img.level_size(0)));
  return icon;
}

void finalize_window_setup(std::optional<Res<WindowSetupDone>> done,
                           std::optional<Res<tw::window::NativeWindowOpen>> native,
                           std::optional<ResMut<SettingsGlobal>> settings, std::optional<Res<SettingsEnvironment>> env,
                           std::optional<Res<tw::asset::EmbeddedAssetSource>> source, SetupWindows windows,
                           SetupMonitors monitors, SetupCurrentMonitors current, Commands cmd) {
  // These early returns leave no done flag, so the system tries again in the next Splash frame.
  if (done || !native) return;
  if (!settings) return;  // inserted by load_settings on entering Splash; one frame later at most

  const tw::window::WindowIcon icon = embedded_window_icon(get_ptr(source));
  std::optional<Entity> primary;
  std::size_t primaries = 0;
  for (auto [e, window, is_primary] : windows) {
    window->icon = icon;
    if (!is_primary) continue;
    primary = e;
    ++primaries;
  }
  // Exactly one primary window is required. The check also guards the dereference of `primary`
  // below, which is empty when the count is 0.
  if (primaries != 1) tw::asset::stop_program("Primary window missing while finalizing window setup");

  auto [e, primary_window, is_primary] = *windows.get(*primary);
  tw::window::Window& window = *primary_window;
  // Taken before apply_window_setup changes the window, since the plan may fall back on the
  // present size.
  const glm::uvec2 size{window.resolution.physical_width(), window.resolution.physical_height()};
  const WindowSetupPlan plan = plan_window_setup(settings->get().graphics, report_monitors(monitors, current), size);
  for (const std::string& w : plan.warnings) logger()->warn("{}", w);
  apply_window_setup(plan.setup, window);
  if (plan.dirty) {
    // Mutable access is taken only for a real correction. The whole record is saved, so the
    // sections outside graphics go back to the file along with it.
    SettingsGlobal& s = **settings;
    s.graphics = plan.graphics;
    save_settings_file(s, env ? (*env)->env : tw::platform::process_env());
  }
  // Set last, once the set-up has been applied; later runs then stop at the first check.
  cmd.insert_resource(WindowSetupDone{});
}

}  // namespace tarn
