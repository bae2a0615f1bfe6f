/*
 * Turns diagnostics into lines of on-screen text. The set-up system makes each newly added root a
 * panel and spawns one child per entry, tagged with PerfOverlayLine. The update system then asks
 * entry_text() for each line's wording, which takes series, statistic and format from spec() and
 * the number from statistic(). The two systems share only the components on those entities, and
 * build() chains their sets so that set-up comes first.
 */
#include "perf_overlay/perf_overlay.hpp"

#include <fmt/format.h>

#include "ui/style.hpp"

namespace tw::perf_overlay {

using ecs::Entity;
namespace d = diagnostic;

namespace {

enum class Stat { Smoothed, Min, Max, Average, Latest };

// What a line shows: its label, the series and statistic, and the number's form.
struct EntrySpec {
  std::string_view label;
  std::string_view path;
  Stat stat;
  int decimals;
  bool per_second = false;  // shown as a rate: 1000 over the milliseconds
};

EntrySpec spec(PerfEntry e) {
  switch (e) {
    // The rates come from the frame times, so they speak of the same frames as the frame-time lines and can
    // neither leave their own min..max nor disagree with "Frame time": a rate's minimum is the longest frame's.
    case PerfEntry::Fps:
      return {"FPS", d::kFrameTime, Stat::Smoothed, 1, true};
    case PerfEntry::FpsMin:
      // Minimum and maximum swap because a rate is the inverse of a time: with frames between 10
      // and 50 ms, the longest gives 20.0 here and the shortest gives 100.0 for FpsMax.
      return {"FPS (min)", d::kFrameTime, Stat::Max, 1, true};
    case PerfEntry::FpsMax:
      return {"FPS (max)", d::kFrameTime, Stat::Min, 1, true};
    case PerfEntry::FrameTime:
      return {"Frame time", d::kFrameTime, Stat::Smoothed, 2};
    case PerfEntry::FrameTimeMin:
      return {"Frame time (min)", d::kFrameTime, Stat::Min, 2};
    case PerfEntry::FrameTimeMax:
      return {"Frame time (max)", d::kFrameTime, Stat::Max, 2};
    case PerfEntry::FrameTimeAverage:
      return {"Frame time (avg)", d::kFrameTime, Stat::Average, 2};
    case PerfEntry::FrameCount:
      return {"Frame count", d::kFrameCount, Stat::Latest, 0};
    case PerfEntry::EntityCount:
      return {"Entity count", d::kEntityCount, Stat::Latest, 0};
    case PerfEntry::SystemCpu:
      return {"System CPU", d::kSystemCpu, Stat::Latest, 1};
    case PerfEntry::SystemMemory:
      return {"System memory", d::kSystemMemory, Stat::Latest, 1};
    case PerfEntry::ProcessCpu:
      return {"Process CPU", d::kProcessCpu, Stat::Latest, 1};
    case PerfEntry::ProcessMemory:
      return {"Process memory", d::kProcessMemory, Stat::Latest, 1};
  }
  return {"?", "", Stat::Latest, 0};
}

// An empty result means there is no figure to show, which entry_text() turns into "-".
std::optional<double> statistic(const d::Diagnostic& series, Stat s) {
  switch (s) {
    case Stat::Smoothed:
      return series.smoothed();
    case Stat::Min:
      return series.min();
    case Stat::Max:
      return series.max();
    case Stat::Average:
      return series.average();
    case Stat::Latest:
      return series.value();
  }
  return std::nullopt;
}

// Gives each new root its panel and its lines.
void setup_perf_overlay(ecs::Query<Entity, const PerfOverlayRoot&, ecs::Added<PerfOverlayRoot>> roots,
                        ecs::Commands cmd) {
  using namespace ui;
  // The Added filter picks a root up only when the component is new, so editing the entries of an
  // existing root creates no lines here.
  for (auto [root, r] : roots) {
    Node panel;
    panel.position_type = PositionType::Absolute;
    panel.left = Val::Px(8);
    panel.top = Val::Px(8);
    panel.padding = UiRect::all(Val::Px(6));
    panel.flex_direction = FlexDirection::Column;
    panel.row_gap = Val::Px(2);
    cmd.entity(root).insert(panel, BackgroundColor{Color::black().with_alpha(0.6f)}, GlobalZIndex{1000000});
    // Lines start with empty text and are filled by update_perf_overlay(), which has wording even
    // for a missing figure.
    for (PerfEntry e : r.entries)
      cmd.spawn(Node{}, Text{}, r.font, TextColor{Color::white()}, PerfOverlayLine{e}, ecs::ChildOf{root});
  }
}

void update_perf_overlay(ecs::Query<const PerfOverlayLine&, ecs::Mut<ui::Text>> lines,
                         std::optional<ecs::Res<d::DiagnosticsStore>> store) {
  // Stands in when there is no store resource, so lines fall back to "-" instead of keeping old
  // numbers.
  static const d::DiagnosticsStore kEmpty;
  const d::DiagnosticsStore& s = store ? **store : kEmpty;
  for (auto [line, text] : lines) {
    std::string want = entry_text(line.entry, s);
    // Compares through the read access and writes only on a difference. A rate going from 59.94 to
    // 59.91 still reads 59.9, so that line is left alone.
    if (text.get().value != want) text->value = std::move(want);
  }
}

}  // namespace

std::vector<PerfEntry> standard_entries() {
  return {PerfEntry::Fps,          PerfEntry::FpsMin,       PerfEntry::FpsMax,           PerfEntry::FrameTime,
          PerfEntry::FrameTimeMin, PerfEntry::FrameTimeMax, PerfEntry::FrameTimeAverage, PerfEntry::FrameCount,
          PerfEntry::EntityCount,  PerfEntry::SystemCpu,    PerfEntry::SystemMemory,     PerfEntry::ProcessCpu,
          PerfEntry::ProcessMemory};
}

std::string entry_text(PerfEntry entry, const d::DiagnosticsStore& store) {
  const EntrySpec s = spec(entry);
  const d::Diagnostic* series = store.get(s.path);
  std::optional<double> v = series ? statistic(*series, s.stat) : std::nullopt;
  // A frame time of 20 ms becomes 50.0. Zero or less has no meaningful rate and shows "-" instead
  // of dividing by it.
  if (v && s.per_second) v = *v > 0.0 ? std::optional(1000.0 / *v) : std::nullopt;
  if (!v) return fmt::format("{}: -", s.label);
  // Must stay below the return above: a value exists only if series is non-null. Rates drop the
  // suffix, which belongs to the frame time and not to its inverse.
  const std::string unit = s.per_second ? "" : series->suffix();
  // The decimals fill the inner braces, so 16.7 with two decimals prints as 16.70. The space
  // appears only when a unit follows.
  return fmt::format("{}: {:.{}f}{}{}", s.label, *v, s.decimals, unit.empty() ? "" : " ", unit);
}

void PerfOverlayPlugin::build(app::App& app) const {
  // Without the chain, the two systems would have no fixed order within a frame.
  app.configure_sets(app::Update, app::sets(PerfOverlaySystems::Setup, PerfOverlaySystems::Update).chain());
  app.add_systems(app::Update, app::systems(setup_perf_overlay).in_set(PerfOverlaySystems::Setup));
  app.add_systems(app::Update, app::systems(update_perf_overlay).in_set(PerfOverlaySystems::Update));
}

}  // namespace tw::perf_overlay
