/*
 * Keeps bounded histories of named measurements and fills them from systems that run in Update.
 * Each plugin first makes sure the shared store exists, then registers its series and adds its
 * measuring system; values reach a series by path, and a path that was never registered drops
 * them. Frame and entity figures are taken on every run, while memory and processor figures come
 * from /proc about once a second. Processor load is a difference between two readings, so the
 * previous one is kept in a resource between runs.
 */
#include "diagnostic/diagnostic.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tw::diagnostic {

// A history length of 0 becomes 1, so an accepted value can always be read back. Smoothing is held
// to 0..1, the range in which the smoothed value stays between old and new readings.
Diagnostic::Diagnostic(std::string path, std::string suffix, std::size_t max_history, double smoothing)
    : path_(std::move(path)),
      suffix_(std::move(suffix)),
      max_history_(std::max<std::size_t>(max_history, 1)),
      smoothing_(std::clamp(smoothing, 0.0, 1.0)) {}

// Keeps sum_ equal to the total of the stored values, so average() need not walk the history. A
// NaN must not get in: subtracting it again on eviction would still leave the sum NaN.
void Diagnostic::add(double time_secs, double value) {
  if (!std::isfinite(value)) return;
  history_.emplace_back(time_secs, value);
  sum_ += value;
  // With room for 3, adding 40 to 10, 20, 30 makes the sum 100; dropping the 10 leaves 90, an
  // average of 30.
  while (history_.size() > max_history_) {
    sum_ -= history_.front().second;
    history_.pop_front();
  }
}

std::optional<double> Diagnostic::value() const {
  if (history_.empty()) return std::nullopt;
  return history_.back().second;
}

// Replays the exponential average over the stored history on each call, starting from the oldest
// value. With smoothing 0.5, the values 10, 20, 40 give 10, then 15, then 27.5. Smoothing 0 stays
// at the oldest value, 1 yields the newest.
std::optional<double> Diagnostic::smoothed() const {
  if (history_.empty()) return std::nullopt;
  double ema = history_.front().second;
  for (auto it = std::next(history_.begin()); it != history_.end(); ++it) ema += smoothing_ * (it->second - ema);
  return ema;
}

std::optional<double> Diagnostic::average() const {
  if (history_.empty()) return std::nullopt;
  return sum_ / static_cast<double>(history_.size());
}

std::optional<double> Diagnostic::min() const {
  if (history_.empty()) return std::nullopt;
  return std::min_element(history_.begin(), history_.end(), [](auto& a, auto& b) { return a.second < b.second; })
      ->second;
}

std::optional<double> Diagnostic::max() const {
  if (history_.empty()) return std::nullopt;
  return std::max_element(history_.begin(), history_.end(), [](auto& a, auto& b) { return a.second < b.second; })
      ->second;
}

void Diagnostic::clear() {
  history_.clear();
  sum_ = 0.0;
}

// The first registration of a path wins: a second one is discarded along with its settings, and
// the caller gets the existing series with its history.
Diagnostic& DiagnosticsStore::add(Diagnostic d) {
  auto it = series_.find(d.path());
  if (it == series_.end()) it = series_.emplace(d.path(), std::move(d)).first;
  return it->second;
}

const Diagnostic* DiagnosticsStore::get(std::string_view path) const {
  auto it = series_.find(path);
  return it == series_.end() ? nullptr : &it->second;
}

Diagnostic* DiagnosticsStore::get_mut(std::string_view path) {
  auto it = series_.find(path);
  return it == series_.end() ? nullptr : &it->second;
}

void DiagnosticsStore::measure(std::string_view path, double time_secs, double value) {
  if (Diagnostic* d = get_mut(path)) d->add(time_secs, value);
}

namespace {

double now_secs(const ecs::World& w) {
  const auto* t = w.get_resource<app::Time<app::Real>>();
  return t ? t->elapsed_secs_f64() : 0.0;
}

void measure_frame(ecs::World& w) {
  const auto* t = w.get_resource<app::Time<app::Real>>();
  auto& store = w.resource_mut<DiagnosticsStore>();
  const double now = now_secs(w);
  Diagnostic* count = store.get_mut(kFrameCount);
  // Continues from the last stored count, so clearing that series restarts it at 1.
  const double frames = count && count->value() ? *count->value() + 1.0 : 1.0;
  store.measure(kFrameCount, now, frames);
  const double dt = t ? t->delta_secs_f64() : 0.0;
  // Also keeps the division below from seeing zero. A step of 0.016 s is stored as 16 ms and 62.5
  // frames per second.
  if (dt <= 0.0) return;  // the first frame has no duration
  store.measure(kFrameTime, now, dt * 1000.0);
  store.measure(kFps, now, 1.0 / dt);
}

void measure_entities(ecs::World& w) {
  const double n = static_cast<double>(w.entity_count());
  const double now = now_secs(w);
  w.resource_mut<DiagnosticsStore>().measure(kEntityCount, now, n);
}

// The last reading and when the next is due; the processor series need two readings.
struct SystemSampler {
  std::optional<SystemSample> last;
  double next_secs = 0.0;
};

void measure_system(ecs::World& w) {
  const double now = now_secs(w);
  auto& sampler = w.resource_mut<SystemSampler>();
  if (now < sampler.next_secs) return;
  // Set before reading, so a failed read also waits a second instead of touching /proc again every
  // frame.
  sampler.next_secs = now + 1.0;
  const auto sample = read_system_sample();
  if (!sample) return;
  auto& store = w.resource_mut<DiagnosticsStore>();
  if (sample->memory_total_kib > 0) {
    store.measure(kSystemMemory, now, 100.0 * (1.0 - sample->memory_available_kib / sample->memory_total_kib));
    store.measure(kProcessMemory, now, 100.0 * sample->process_resident_kib / sample->memory_total_kib);
  }
  // The first sample only sets the baseline; the processor series get values from the second one
  // on.
  if (sampler.last) {
    if (const auto cpu = cpu_usage_between(*sampler.last, *sample)) {
      store.measure(kSystemCpu, now, cpu->first);
      store.measure(kProcessCpu, now, cpu->second);
    }
  }
  sampler.last = sample;
}

void ensure_store(app::App& app) {
  if (!app.world().contains_resource<DiagnosticsStore>()) app.init_resource<DiagnosticsStore>();
}

// The value of `key` in a "Key:   123 kB" line file (/proc/meminfo, /proc/self/status).
std::optional<double> kib_field(const std::string& file, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The key must start the line and be followed directly by the colon, so a longer name with the
    // same beginning does not match.
    if (line.rfind(key, 0) != 0 || line.size() <= key.size() || line[key.size()] != ':') continue;
    std::istringstream v(line.substr(key.size() + 1));
    double kib = 0;
    if (v >> kib) return kib;
  }
  return std::nullopt;
}

}  // namespace

// Gives nothing if the processor totals or the process's own line can't be read. Missing memory
// fields become 0 instead, and measure_system skips both memory series when the total is 0.
std::optional<SystemSample> read_system_sample() {
  SystemSample s;
  std::ifstream stat("/proc/stat");
  std::string cpu;
  if (!(stat >> cpu) || cpu != "cpu") return std::nullopt;
  // user nice system idle iowait irq softirq steal: idle and iowait are the idle time.
  double field[8] = {};
  // Columns absent from the line count as zero. Reading stops before the guest columns, which
  // Linux already includes in user and nice time.
  for (double& f : field) stat >> f;
  for (double f : field) s.total_ticks += f;
  s.busy_ticks = s.total_ticks - field[3] - field[4];

  std::ifstream self("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after its closing parenthesis start at the state (field 3).
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string word;
  double utime = 0, stime = 0;
  // `i` is the field number as /proc numbers them: 14 is user time and 15 system time, in the same
  // ticks as /proc/stat, so the two can be divided.
  for (int i = 3; i <= 15 && rest >> word; ++i) {
    if (i == 14) utime = std::atof(word.c_str());
    if (i == 15) stime = std::atof(word.c_str());
  }
  s.process_ticks = utime + stime;

  s.memory_total_kib = kib_field("/proc/meminfo", "MemTotal").value_or(0);
  s.memory_available_kib = kib_field("/proc/meminfo", "MemAvailable").value_or(0);
  s.process_resident_kib = kib_field("/proc/self/status", "VmRSS").value_or(0);
  s.processors = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  return s;
}

// Both percentages are shares of the whole machine, not of one processor. If the total grows by
// 800 ticks, busy by 200 and the process by 100, the result is 25 and 12.5.
std::optional<std::pair<double, double>> cpu_usage_between(const SystemSample& before, const SystemSample& after) {
  const double total = after.total_ticks - before.total_ticks;
  // Two readings within the same tick would divide by zero.
  if (!(total > 0)) return std::nullopt;
  const double busy = std::clamp((after.busy_ticks - before.busy_ticks) / total, 0.0, 1.0);
  const double own = std::clamp((after.process_ticks - before.process_ticks) / total, 0.0, 1.0);
  return std::pair{100.0 * busy, 100.0 * own};
}

void FrameTimeDiagnosticsPlugin::build(app::App& app) const {
  ensure_store(app);
  auto& store = app.world().resource_mut<DiagnosticsStore>();
  store.add(Diagnostic(std::string(kFps), "", max_history, smoothing));
  store.add(Diagnostic(std::string(kFrameTime), "ms", max_history, smoothing));
  // One entry is enough, since measure_frame needs only the latest count.
  store.add(Diagnostic(std::string(kFrameCount), "", 1, 0.0));
  app.add_systems(app::Update, measure_frame);
}

void EntityCountDiagnosticsPlugin::build(app::App& app) const {
  ensure_store(app);
  app.world().resource_mut<DiagnosticsStore>().add(Diagnostic(std::string(kEntityCount), "", max_history));
  app.add_systems(app::Update, measure_entities);
}

void SystemInformationDiagnosticsPlugin::build(app::App& app) const {
  ensure_store(app);
  auto& store = app.world().resource_mut<DiagnosticsStore>();
  for (std::string_view p : {kSystemCpu, kSystemMemory, kProcessCpu, kProcessMemory})
    store.add(Diagnostic(std::string(p), "%"));
  // measure_system needs this resource on its first run; its due time of 0 lets that run sample at
  // once.
  app.init_resource<SystemSampler>();
  app.add_systems(app::Update, measure_system);
}

}  // namespace tw::diagnostic
