/*
 * Converts seconds to a clamped Duration and advances timers; tick counts how often the period
 * ended in that step and, when repeating, keeps the remainder.
 */
#include "app/time.hpp"

#include <cmath>
#include <limits>

namespace tw::app {

Duration duration_from_secs(double secs) {
  // Infinity becomes zero, while a huge finite value saturates below.
  if (!std::isfinite(secs) || secs <= 0.0) return Duration::zero();
  double ns = std::round(secs * 1e9);
  // A 64-bit limit rounds up to 2^63 as a double, hence >=: the cast below would be undefined
  // there.
  if (ns >= double(std::numeric_limits<Duration::rep>::max())) return Duration::max();
  return Duration(Duration::rep(ns));
}

Timer& Timer::tick(Duration delta) {
  if (paused_) {
    times_finished_this_tick_ = 0;
    if (mode_ == TimerMode::Repeating) finished_ = false;
    return *this;
  }
  if (mode_ != TimerMode::Repeating && finished_) {
    times_finished_this_tick_ = 0;
    return *this;
  }
  elapsed_ += delta;
  finished_ = elapsed_ >= duration_;
  if (finished_) {
    if (mode_ == TimerMode::Repeating) {
      if (duration_ <= Duration::zero()) {
        times_finished_this_tick_ = std::numeric_limits<std::uint32_t>::max();
        elapsed_ = Duration::zero();
      } else {
        // With a duration of 100, elapsed 90 and delta 260 give 350: three finishes, and 50
        // carried over.
        auto n = elapsed_.count() / duration_.count();
        times_finished_this_tick_ = n > std::numeric_limits<std::uint32_t>::max()
                                        ? std::numeric_limits<std::uint32_t>::max()
                                        : std::uint32_t(n);
        elapsed_ = Duration(elapsed_.count() % duration_.count());
      }
    } else {
      times_finished_this_tick_ = 1;
      elapsed_ = duration_;
    }
  } else {
    times_finished_this_tick_ = 0;
  }
  return *this;
}

void Timer::set_mode(TimerMode m) noexcept {
  // A finished one-shot timer turned repeating starts a new period.
  if (mode_ != TimerMode::Repeating && m == TimerMode::Repeating && finished_) {
    // tick left elapsed_ at duration_; without the reset the next tick would finish at once.
    elapsed_ = Duration::zero();
    finished_ = just_finished();
  }
  mode_ = m;
}

double Timer::fraction() const noexcept {
  // A zero-length timer counts as complete, which also avoids dividing by zero.
  if (duration_ <= Duration::zero()) return 1.0;
  double f = as_secs(elapsed_) / as_secs(duration_);
  return f > 1.0 ? 1.0 : f;
}

}  // namespace tw::app
