#pragma once
// Tweens: a lens writes an interpolated value into a target; an animator plays one tween at a speed.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "tween/ease.hpp"

namespace tw::tween {

enum class TweenState { Active, Completed };

// One animation of a T. The lens is called with the eased ratio (0 at start, 1 at the end).
template <class T>
class Tween {
 public:
  using Lens = std::function<void(T&, float)>;

  Tween() = default;
  Tween(EaseFunction ease_fn, float duration_seconds, Lens lens)
      : ease_(ease_fn), duration_(duration_seconds), lens_(std::move(lens)) {}

  // Advances by dt seconds (already scaled by speed) and writes the value. Returns the state after the step.
  TweenState tick(float dt, T& target) {
    if (!lens_) return TweenState::Completed;
    if (std::isfinite(dt) && dt > 0) elapsed_ += dt;
    const float progress = duration_ > 0 ? std::min(elapsed_ / duration_, 1.0f) : 1.0f;
    lens_(target, ease(ease_, progress));
    return progress >= 1.0f ? TweenState::Completed : TweenState::Active;
  }

  float elapsed() const { return elapsed_; }
  float duration() const { return duration_; }
  float progress() const { return duration_ > 0 ? std::min(elapsed_ / duration_, 1.0f) : 1.0f; }
  void rewind() { elapsed_ = 0; }

 private:
  EaseFunction ease_ = EaseFunction::Linear;
  float duration_ = 0;
  float elapsed_ = 0;
  Lens lens_;
};

enum class AnimatorState { Playing, Paused };

// Plays one tween once. Inserting a new animator on the same target replaces the running one.
template <class T>
class Animator {
 public:
  Animator() = default;
  explicit Animator(Tween<T> tween, float speed = 1.0f) : tween_(std::move(tween)), speed_(speed) {}

  // Returns true on the step in which the tween completes.
  bool tick(float dt_seconds, T& target) {
    if (state_ == AnimatorState::Paused || completed_) return false;
    const float step = std::isfinite(speed_) && speed_ > 0 ? dt_seconds * speed_ : 0.0f;
    completed_ = tween_.tick(step, target) == TweenState::Completed;
    return completed_;
  }

  bool completed() const { return completed_; }
  float speed() const { return speed_; }
  void set_speed(float s) { speed_ = s; }
  AnimatorState state() const { return state_; }
  void set_state(AnimatorState s) { state_ = s; }
  const Tween<T>& tween() const { return tween_; }

 private:
  Tween<T> tween_;
  float speed_ = 1.0f;
  AnimatorState state_ = AnimatorState::Playing;
  bool completed_ = false;
};

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace tw::tween
