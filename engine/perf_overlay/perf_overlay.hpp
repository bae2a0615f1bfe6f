#pragma once
// The performance overlay: a panel at the top left listing diagnostics (frame rate, frame time, entity count,
// processor and memory use), one line per entry. Spawning an entity with PerfOverlayRoot shows it; the set-up
// step gives the root its panel and one text line per entry, and the lines follow the DiagnosticsStore each
// frame. Despawning the root (with its children) hides it.
//
//   app.add_plugins(tw::perf_overlay::PerfOverlayPlugin{});
//   cmd.spawn(tw::perf_overlay::PerfOverlayRoot{tw::perf_overlay::standard_entries()});
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "diagnostic/diagnostic.hpp"
#include "ui/text_style.hpp"

namespace tw::perf_overlay {

enum class PerfEntry : std::uint8_t {
  Fps,
  FpsMin,
  FpsMax,
  FrameTime,
  FrameTimeMin,
  FrameTimeMax,
  FrameTimeAverage,
  FrameCount,
  EntityCount,
  SystemCpu,
  SystemMemory,
  ProcessCpu,
  ProcessMemory
};

// The thirteen standard entries, in display order.
std::vector<PerfEntry> standard_entries();

struct PerfOverlayRoot {
  std::vector<PerfEntry> entries;
  ui::TextFont font = default_font();  // of every line
  static ui::TextFont default_font() {
    ui::TextFont f;
    f.font_size = 14.0f;
    return f;
  }
};
// One line of the panel; its text is rewritten when the shown value changes.
struct PerfOverlayLine {
  PerfEntry entry{};
};

// An entry's line as shown ("FPS: 59.9", "Frame time: 16.7 ms"); "-" until its diagnostic has a value.
std::string entry_text(PerfEntry entry, const diagnostic::DiagnosticsStore& store);

enum class PerfOverlaySystems { Setup, Update };

// Needs the UI plug-in; the diagnostics plug-ins provide the figures (missing ones show "-").
struct PerfOverlayPlugin {
  void build(app::App& app) const;
};

}  // namespace tw::perf_overlay
