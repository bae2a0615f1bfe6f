/*
 * Turns stored settings into values the window, frame pacer and UI can use. Window settings pass
 * through two steps, first a plain WindowSetup and then the window component, while a frame limit
 * becomes a frame time and then a pacer. UI scale starts from a preset, either chosen or derived
 * from the window size, and is shrunk to what the viewport can hold before it is stored. The
 * functions keep no state of their own; results are returned or written through the caller's
 * references.
 */
#include "settings/apply.hpp"

#include <cfloat>
#include <cmath>

#include "log/log.hpp"

namespace tarn {

namespace {

std::shared_ptr<spdlog::logger> logger() { return tw::log::target("tarnwright::settings"); }

// Leaves the stored value untouched for differences within epsilon and reports whether it wrote,
// so callers can tell a real change from a repeat.
bool store_if_different(float factor, float& ui_scale) {
  if (std::fabs(factor - ui_scale) <= FLT_EPSILON) return false;
  ui_scale = factor;
  return true;
}

}  // namespace

// Takes the size from the fixed resolution if one is set, otherwise from the current window. The
// size is filled in for borderless mode too.
WindowSetup window_setup_from_settings(const Graphics& g, std::uint32_t current_width, std::uint32_t current_height) {
  WindowSetup w;
  w.resizable = g.window_resizable;
  w.decorations = true;
  w.present_mode = g.vsync == VSyncSetting::On ? PresentMode::AutoVsync : PresentMode::AutoNoVsync;
  if (const auto* fixed = std::get_if<ResolutionFixed>(&g.resolution.value)) {
    w.width = fixed->width;
    w.height = fixed->height;
    // One zero side replaces both, so 1920x0 becomes 1280x720 and not 1920x720.
    if (w.width == 0 || w.height == 0) {
      logger()->warn("Fixed resolution {}x{} has a zero side; defaulting to 1280x720", w.width, w.height);
      w.width = 1280;
      w.height = 720;
    }
  } else {
    w.width = current_width;
    w.height = current_height;
    if (w.width == 0 || w.height == 0) {
      logger()->warn("Window reported zero resolution with no monitor; defaulting to 1280x720");
      w.width = 1280;
      w.height = 720;
    }
  }
  if (g.window_mode.kind == WindowMode::Windowed) {
    w.mode = WindowMode::windowed();
  } else {
    // The monitor choice counts only outside windowed mode; anything other than an explicit index
    // means the primary monitor.
    const auto* index = std::get_if<MonitorIndex>(&g.monitor.value);
    w.mode = WindowMode::borderless(index ? MonitorSelection::at(index->value) : MonitorSelection::primary());
  }
  return w;
}

// Divides in floating point and then rounds: 60 fps gives 16,666,667 ns. The zero check must come
// before the division.
std::optional<std::chrono::nanoseconds> frame_time_from_settings(const FrameLimitSetting& limit) {
  const auto* capped = std::get_if<FrameLimitCapped>(&limit.value);
  if (!capped || capped->fps == 0) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(1e9 / capped->fps)));
}

void apply_window_setup(const WindowSetup& setup, tw::window::Window& window) {
  namespace win = tw::window;
  window.resizable = setup.resizable;
  window.decorations = setup.decorations;
  window.present_mode = setup.present_mode;
  window.title = setup.title;
  window.resolution.width = static_cast<float>(setup.width);
  window.resolution.height = static_cast<float>(setup.height);
  window.resolution.scale_factor = setup.scale_factor;
  window.resolution.scale_factor_override = setup.scale_factor_override;
  // Returns before the monitor switch, so a windowed set-up keeps whatever monitor the component
  // already held.
  if (setup.mode.kind == WindowMode::Windowed) {
    window.mode = win::WindowMode::Windowed;
    return;
  }
  // The settings never hold exclusive fullscreen (the file cannot name it); it is shown borderless too.
  window.mode = win::WindowMode::BorderlessFullscreen;
  switch (setup.mode.monitor.kind) {
    case MonitorSelection::Current:
      window.monitor = win::MonitorSelection::current();
      break;
    case MonitorSelection::Primary:
      window.monitor = win::MonitorSelection::primary();
      break;
    case MonitorSelection::Index:
      window.monitor = win::MonitorSelection::at(setup.mode.monitor.index);
      break;
  }
}

tw::window::FramePacer frame_pacer_from_settings(const FrameLimitSetting& limit) {
  const auto frame_time = frame_time_from_settings(limit);
  return frame_time ? tw::window::FramePacer::manual(*frame_time) : tw::window::FramePacer::off();
}

// Auto has no factor of its own and falls out of the switch to the empty result.
std::optional<float> ui_scale_factor(UiScalePreset p) {
  switch (p) {
    case UiScalePreset::Percent100:
      return 1.0f;
    case UiScalePreset::Percent125:
      return 1.25f;
    case UiScalePreset::Percent150:
      return 1.5f;
    case UiScalePreset::Percent200:
      return 2.0f;
    case UiScalePreset::Auto:
      break;
  }
  return std::nullopt;
}

std::optional<float> resolve_ui_scale(const UiScaleSettings& ui) {
  return ui_scale_factor(ui.preset == UiScalePreset::Auto ? ui.auto_preset : ui.preset);
}

// Compares long and short side, so a portrait window gets the same preset as its landscape twin.
// Both limits must hold: 1920x1080 gives 125 %, but 2560x1080 fails the 1920 limit and gives 150
// %. Anything beyond 2560x1440 gets 200 %, with no upper bound.
UiScalePreset auto_ui_scale_preset_for_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t lo = std::min(width, height), hi = std::max(width, height);
  if (hi <= 1280 && lo <= 800) return UiScalePreset::Percent100;
  if (hi <= 1920 && lo <= 1200) return UiScalePreset::Percent125;
  if (hi <= 2560 && lo <= 1440) return UiScalePreset::Percent150;
  return UiScalePreset::Percent200;
}

float ui_scale_that_fits(float factor, float width, float height) {
  constexpr float kLaidOutWidth = 1280, kLaidOutHeight = 720;
  // Written as negated comparisons so that NaN is caught along with zero and negative sizes.
  if (!(width > 0) || !(height > 0)) return factor;
  // The tighter side decides. For 1920x1080 both ratios are 1.5, so a factor of 2 becomes 1.5
  // while 1.25 passes unchanged. The floor of 1 applies to viewports smaller than the layout.
  const float fits = std::max(1.0f, std::min(width / kLaidOutWidth, height / kLaidOutHeight));
  return std::min(factor, fits);
}

// With the default zero viewport the factor is stored without shrinking. A false result means
// either an unchanged scale or an unresolved preset; only the latter is logged.
bool store_ui_scale(const UiScaleSettings& ui, float& ui_scale, float width, float height) {
  const auto factor = resolve_ui_scale(ui);
  if (!factor) {
    logger()->error("Attempted to resolve Auto UI scale without resolution context");
    return false;
  }
  return store_if_different(ui_scale_that_fits(*factor, width, height), ui_scale);
}

// Every matching message sees the same current size, so repeats settle on the same preset and the
// scale is stored at most once, after the loop. A fixed preset ends the loop with nothing written.
AutoScaleResult auto_scale_for_resizes(UiScaleSettings& ui, float& ui_scale, std::span<const std::uint64_t> resized,
                                       std::uint64_t primary, std::uint32_t width, std::uint32_t height,
                                       float viewport_width, float viewport_height) {
  AutoScaleResult r;
  std::optional<float> pending;
  for (std::uint64_t window : resized) {
    if (window != primary) continue;
    if (ui.preset != UiScalePreset::Auto) break;
    if (width == 0 || height == 0) {
      logger()->warn("Primary window reported invalid physical dimensions {}x{}", width, height);
      continue;
    }
    const UiScalePreset p = auto_ui_scale_preset_for_size(width, height);
    // Compared before the assignment below, which would hide the change. The flag is never
    // cleared, so a second message for the same window can't undo it.
    if (p != ui.auto_preset) r.auto_preset_changed = true;
    ui.auto_preset = p;
    r.touched = true;
    pending = ui_scale_factor(p);
  }
  // Empty if no message named the primary window, the preset is fixed or the size was zero; the
  // scale then stays as it was.
  if (pending)
    r.scale_changed = store_if_different(ui_scale_that_fits(*pending, viewport_width, viewport_height), ui_scale);
  return r;
}

}  // namespace tarn
