#pragma once
// What the settings mean for their owners: the window set-up, the frame pacer's limit and the UI scale.
// The systems in systems.hpp and ui_scaling/ui_scaling.hpp apply them to the window, the frame pacer and the UI scale.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "settings/settings.hpp"
#include "window/window.hpp"

namespace tarn {

inline constexpr const char* kWindowTitle = "Tarnwright";

using PresentMode = tw::window::PresentMode;

struct WindowSetup {
  bool resizable = false;
  bool decorations = true;
  PresentMode present_mode = PresentMode::AutoVsync;
  std::string title = kWindowTitle;
  std::uint32_t width = 0;  // physical pixels
  std::uint32_t height = 0;
  float scale_factor_override = 1.0f;
  float scale_factor = 1.0f;
  WindowMode mode{};
};

// The start-up window parameters. `current_width`/`current_height` is the window's physical size, used for a
// native resolution; a zero size (or a fixed one with a zero side) falls back to 1280 × 720 with a warning.
WindowSetup window_setup_from_settings(const Graphics& g, std::uint32_t current_width, std::uint32_t current_height);

// The frame pacer's frame time: 1/fps to the nearest nanosecond when capped; nothing (limiter off) when
// unlimited or capped at 0, which has no frame time.
std::optional<std::chrono::nanoseconds> frame_time_from_settings(const FrameLimitSetting& limit);

// The set-up written into the window component: size in physical pixels at scale 1 (override 1), borderless
// fullscreen on the chosen monitor or windowed. Position, cursor, icon and visibility stay as they are.
void apply_window_setup(const WindowSetup& setup, tw::window::Window& window);
// The pacer for a frame limit: manual at the frame time, off when there is none.
tw::window::FramePacer frame_pacer_from_settings(const FrameLimitSetting& limit);

// UI scale factor of a fixed preset (1.0, 1.25, 1.5, 2.0); nothing for auto.
std::optional<float> ui_scale_factor(UiScalePreset p);
// The factor in effect: `preset`, or `auto_preset` when preset is auto; nothing when both are auto.
std::optional<float> resolve_ui_scale(const UiScaleSettings& ui);
// The preset for a window of this physical size (long side against 1280/1920/2560/3840, short side against
// 800/1200/1440/2160).
UiScalePreset auto_ui_scale_preset_for_size(std::uint32_t width, std::uint32_t height);

// The factor a UI scale comes to in a viewport of this physical size: `factor`, shrunk to the largest one at
// which the 1280 x 720 logical pixels every screen is laid out for at 100 % still fit, never below 1; a zero
// size (no window yet) leaves it.
float ui_scale_that_fits(float factor, float width, float height);

// Stores the factor of the settings in `ui_scale` when it differs by more than the f32 epsilon; true when it
// was stored. Both presets auto: logs "Attempted to resolve Auto UI scale without resolution context" and
// leaves the scale alone.
bool store_ui_scale(const UiScaleSettings& ui, float& ui_scale, float width = 0, float height = 0);

struct AutoScaleResult {
  bool touched = false;              // auto_preset was written (the record counts as changed)
  bool auto_preset_changed = false;  // its value changed: the file is to be saved once
  bool scale_changed = false;        // the UI scale was stored
};

// The resize handling for one frame: `resized` are the windows named by the pending resize messages (in
// order), `primary` the primary window and `width`/`height` its current physical size.
AutoScaleResult auto_scale_for_resizes(UiScaleSettings& ui, float& ui_scale, std::span<const std::uint64_t> resized,
                                       std::uint64_t primary, std::uint32_t width, std::uint32_t height,
                                       float viewport_width = 0, float viewport_height = 0);

}  // namespace tarn
