#pragma once
// Time resources (real, virtual, fixed), the clock strategy tests inject, and timers.
#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace tw::app {

using Duration = std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

// Seconds to a duration, rounded to the nearest nanosecond; negative and non-finite values give zero.
Duration duration_from_secs(double secs);
inline double as_secs(Duration d) { return std::chrono::duration<double>(d).count(); }

struct Real {
  Clock::time_point startup = Clock::now();
  std::optional<Clock::time_point> last_update;
};
struct Virtual {
  Duration max_delta = std::chrono::milliseconds(250);
  bool paused = false;
  double relative_speed = 1.0;
  double effective_speed = 1.0;  // 0 while paused
};
struct Fixed {
  Duration timestep = std::chrono::microseconds(15625);  // 64 Hz
  Duration overstep{0};
};
struct Empty {};

// Time<> is the generic clock systems read: virtual time in the frame schedules, fixed time inside the
// fixed-step schedules.
template <class Ctx = Empty>
class Time {
 public:
  Time() = default;
  Duration delta() const noexcept { return delta_; }
  float delta_secs() const noexcept { return float(as_secs(delta_)); }
  double delta_secs_f64() const noexcept { return as_secs(delta_); }
  Duration elapsed() const noexcept { return elapsed_; }
  float elapsed_secs() const noexcept { return float(as_secs(elapsed_)); }
  double elapsed_secs_f64() const noexcept { return as_secs(elapsed_); }
  Ctx& context() noexcept { return ctx_; }
  const Ctx& context() const noexcept { return ctx_; }
  void advance_by(Duration d) noexcept {
    delta_ = d;
    elapsed_ += d;
  }
  void advance_to(Duration elapsed) noexcept {
    delta_ = elapsed - elapsed_;
    elapsed_ = elapsed;
  }
  Time<Empty> as_generic() const noexcept {
    Time<Empty> t;
    t.set(delta_, elapsed_);
    return t;
  }
  void set(Duration delta, Duration elapsed) noexcept {
    delta_ = delta;
    elapsed_ = elapsed;
  }

  // ---- Time<Virtual>
  void pause() noexcept requires std::is_same_v<Ctx, Virtual> { ctx_.paused = true; }
  void unpause() noexcept requires std::is_same_v<Ctx, Virtual> { ctx_.paused = false; }
  bool is_paused() const noexcept requires std::is_same_v<Ctx, Virtual> { return ctx_.paused; }
  double relative_speed() const noexcept requires std::is_same_v<Ctx, Virtual> { return ctx_.relative_speed; }
  void set_relative_speed(double s) noexcept requires std::is_same_v<Ctx, Virtual> {
    ctx_.relative_speed = s >= 0.0 ? s : 0.0;
  }
  double effective_speed() const noexcept requires std::is_same_v<Ctx, Virtual> { return ctx_.effective_speed; }
  Duration max_delta() const noexcept requires std::is_same_v<Ctx, Virtual> { return ctx_.max_delta; }
  void set_max_delta(Duration d) noexcept requires std::is_same_v<Ctx, Virtual> { ctx_.max_delta = d; }

  // ---- Time<Fixed>
  Duration timestep() const noexcept requires std::is_same_v<Ctx, Fixed> { return ctx_.timestep; }
  // Zero or negative steps are refused (they would run the fixed schedules forever).
  bool set_timestep(Duration d) noexcept requires std::is_same_v<Ctx, Fixed> {
    if (d <= Duration::zero()) return false;
    ctx_.timestep = d;
    return true;
  }
  bool set_timestep_hz(double hz) noexcept requires std::is_same_v<Ctx, Fixed> {
    if (!(hz > 0.0)) return false;
    return set_timestep(duration_from_secs(1.0 / hz));
  }
  bool set_timestep_secs(double s) noexcept requires std::is_same_v<Ctx, Fixed> {
    return set_timestep(duration_from_secs(s));
  }
  Duration overstep() const noexcept requires std::is_same_v<Ctx, Fixed> { return ctx_.overstep; }
  double overstep_fraction() const noexcept requires std::is_same_v<Ctx, Fixed> {
    return as_secs(ctx_.overstep) / as_secs(ctx_.timestep);
  }
  void accumulate(Duration d) noexcept requires std::is_same_v<Ctx, Fixed> { ctx_.overstep += d; }
  // Takes one step from the accumulator when there is enough; advances fixed time by the step.
  bool expend() noexcept requires std::is_same_v<Ctx, Fixed> {
    if (ctx_.overstep < ctx_.timestep) return false;
    ctx_.overstep -= ctx_.timestep;
    advance_by(ctx_.timestep);
    return true;
  }

 private:
  Duration delta_{0};
  Duration elapsed_{0};
  Ctx ctx_{};
};

// How the time plug-in advances real time each frame. Tests use ManualDuration for a fixed frame time.
struct TimeUpdateStrategy {
  enum class Kind { Automatic, ManualDuration, ManualInstant };
  Kind kind = Kind::Automatic;
  Duration duration{0};
  Clock::time_point instant{};
  static TimeUpdateStrategy automatic() { return {}; }
  static TimeUpdateStrategy manual_duration(Duration d) { return {Kind::ManualDuration, d, {}}; }
  static TimeUpdateStrategy manual_instant(Clock::time_point t) { return {Kind::ManualInstant, {}, t}; }
};

enum class TimerMode { Once, Repeating };

// Counts up to a duration. A repeating timer that overshoots several periods in one tick reports how many
// times it finished and keeps the remainder.
class Timer {
 public:
  Timer() = default;
  Timer(Duration duration, TimerMode mode) : duration_(duration), mode_(mode) {}
  static Timer from_seconds(double secs, TimerMode mode) { return Timer(duration_from_secs(secs), mode); }

  Timer& tick(Duration delta);
  bool finished() const noexcept { return finished_; }
  bool is_finished() const noexcept { return finished_; }
  bool just_finished() const noexcept { return times_finished_this_tick_ > 0; }
  std::uint32_t times_finished_this_tick() const noexcept { return times_finished_this_tick_; }
  Duration elapsed() const noexcept { return elapsed_; }
  double elapsed_secs() const noexcept { return as_secs(elapsed_); }
  // Takes effect on the next tick (finished() is not updated here).
  void set_elapsed(Duration d) noexcept { elapsed_ = d; }
  Duration duration() const noexcept { return duration_; }
  void set_duration(Duration d) noexcept { duration_ = d; }
  TimerMode mode() const noexcept { return mode_; }
  void set_mode(TimerMode m) noexcept;
  Duration remaining() const noexcept { return elapsed_ >= duration_ ? Duration::zero() : duration_ - elapsed_; }
  double remaining_secs() const noexcept { return as_secs(remaining()); }
  // elapsed / duration, 1 for a zero duration.
  double fraction() const noexcept;
  double fraction_remaining() const noexcept { return 1.0 - fraction(); }
  void pause() noexcept { paused_ = true; }
  void unpause() noexcept { paused_ = false; }
  bool paused() const noexcept { return paused_; }
  bool is_paused() const noexcept { return paused_; }
  void reset() noexcept {
    elapsed_ = Duration::zero();
    finished_ = false;
    times_finished_this_tick_ = 0;
  }
  // Elapsed one nanosecond short of the duration.
  void almost_finish() noexcept {
    elapsed_ = duration_ > Duration::zero() ? duration_ - Duration(1) : Duration::zero();
  }

 private:
  Duration duration_{0};
  Duration elapsed_{0};
  TimerMode mode_ = TimerMode::Once;
  bool paused_ = false;
  bool finished_ = false;
  std::uint32_t times_finished_this_tick_ = 0;
};

// Measures elapsed time while not paused.
class Stopwatch {
 public:
  Stopwatch& tick(Duration d) noexcept {
    if (!paused_) elapsed_ += d;
    return *this;
  }
  Duration elapsed() const noexcept { return elapsed_; }
  double elapsed_secs() const noexcept { return as_secs(elapsed_); }
  void set_elapsed(Duration d) noexcept { elapsed_ = d; }
  void pause() noexcept { paused_ = true; }
  void unpause() noexcept { paused_ = false; }
  bool is_paused() const noexcept { return paused_; }
  void reset() noexcept { elapsed_ = Duration::zero(); }

 private:
  Duration elapsed_{0};
  bool paused_ = false;
};

}  // namespace tw::app
