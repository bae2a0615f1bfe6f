#pragma once
// Easing curves: map linear progress in [0, 1] to eased progress (may overshoot for Back and Elastic).
#include <cstdint>

namespace tw::tween {

enum class EaseFunction : std::uint8_t {
  Linear,
  QuadraticIn,
  QuadraticOut,
  QuadraticInOut,
  CubicIn,
  CubicOut,
  CubicInOut,
  QuarticIn,
  QuarticOut,
  QuarticInOut,
  QuinticIn,
  QuinticOut,
  QuinticInOut,
  SineIn,
  SineOut,
  SineInOut,
  CircularIn,
  CircularOut,
  CircularInOut,
  ExponentialIn,
  ExponentialOut,
  ExponentialInOut,
  ElasticIn,
  ElasticOut,
  ElasticInOut,
  BackIn,
  BackOut,
  BackInOut,
  BounceIn,
  BounceOut,
  BounceInOut,
};

// t is clamped to [0, 1]; every curve returns exactly 0 at 0 and 1 at 1.
float ease(EaseFunction f, float t);

}  // namespace tw::tween
