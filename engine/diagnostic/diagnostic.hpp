#pragma once
// Diagnostics: named measurement series (frame rate, frame time, entity count, processor and memory use) kept
// in one store with a bounded history and an exponential moving average. Plug-ins measure; readers (the
// performance overlay, logs, tests) look a series up by its path.
//
//   app.add_plugins(tw::diagnostic::FrameTimeDiagnosticsPlugin{120, 2.0 / 121.0});
//   const auto* fps = app.world().resource<tw::diagnostic::DiagnosticsStore>().get(tw::diagnostic::kFps);
//   if (fps && fps->smoothed()) draw(*fps->smoothed());
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace tw::diagnostic {

inline constexpr std::size_t kDefaultMaxHistory = 120;
inline constexpr double kDefaultSmoothing = 2.0 / 21.0;

// One series: the latest `max_history` measurements (seconds since start, value) and their moving average.
class Diagnostic {
 public:
  Diagnostic(std::string path, std::string suffix, std::size_t max_history = kDefaultMaxHistory,
             double smoothing = kDefaultSmoothing);

  const std::string& path() const noexcept { return path_; }
  const std::string& suffix() const noexcept { return suffix_; }  // the unit shown after a value ("ms", "%")
  std::size_t max_history() const noexcept { return max_history_; }
  double smoothing_factor() const noexcept { return smoothing_; }

  // A measurement older than the history bound drops out; a non-finite value is ignored.
  void add(double time_secs, double value);
  std::optional<double> value() const;  // the latest
  // Moving average over the history: from its oldest value on, each value weighs `smoothing` and the rest decays;
  // so it lies between min() and max() of the same measurements.
  std::optional<double> smoothed() const;
  std::optional<double> average() const;  // over the history
  std::optional<double> min() const;
  std::optional<double> max() const;
  std::size_t history_len() const noexcept { return history_.size(); }
  void clear();

 private:
  std::string path_, suffix_;
  std::size_t max_history_;
  double smoothing_;
  std::deque<std::pair<double, double>> history_;
  double sum_ = 0.0;
};

// Every registered series, by path.
class DiagnosticsStore {
 public:
  // Registers `d` unless its path is taken; returns the registered series.
  Diagnostic& add(Diagnostic d);
  const Diagnostic* get(std::string_view path) const;
  Diagnostic* get_mut(std::string_view path);
  // Adds a measurement at `time_secs` to the series at `path`, if it is registered.
  void measure(std::string_view path, double time_secs, double value);
  const std::map<std::string, Diagnostic, std::less<>>& all() const noexcept { return series_; }

 private:
  std::map<std::string, Diagnostic, std::less<>> series_;
};

// Paths of the standard series.
inline constexpr std::string_view kFps = "fps";
inline constexpr std::string_view kFrameTime = "frame_time";
inline constexpr std::string_view kFrameCount = "frame_count";
inline constexpr std::string_view kEntityCount = "entity_count";
inline constexpr std::string_view kSystemCpu = "system/cpu_usage";
inline constexpr std::string_view kSystemMemory = "system/mem_usage";
inline constexpr std::string_view kProcessCpu = "process/cpu_usage";
inline constexpr std::string_view kProcessMemory = "process/mem_usage";

// Frame rate (frames per second), frame time (milliseconds) and frame count, from the real clock, each frame.
struct FrameTimeDiagnosticsPlugin {
  std::size_t max_history = kDefaultMaxHistory;
  double smoothing = kDefaultSmoothing;
  void build(app::App& app) const;
};

// The world's entity count, each frame.
struct EntityCountDiagnosticsPlugin {
  std::size_t max_history = kDefaultMaxHistory;
  void build(app::App& app) const;
};

// Processor use (percent of all cores) and memory use (percent of physical memory) of the machine and of this
// process, sampled once a second from /proc; the processor series start with the second sample.
struct SystemInformationDiagnosticsPlugin {
  void build(app::App& app) const;
};

// One reading of the counters the system series are computed from.
struct SystemSample {
  double busy_ticks = 0, total_ticks = 0;  // all processors, since boot
  double process_ticks = 0;                // this process, user and system
  double memory_total_kib = 0, memory_available_kib = 0, process_resident_kib = 0;
  int processors = 1;
};
std::optional<SystemSample> read_system_sample();
// Percentages between two readings: machine processor, process processor (of all cores). Nothing without time.
std::optional<std::pair<double, double>> cpu_usage_between(const SystemSample& before, const SystemSample& after);

}  // namespace tw::diagnostic
