/*
 * Maps linear progress to a curved value with closed formulas and no stored state. ease clamps the
 * input, answers the two end points itself and then picks one formula by enumerator. The power
 * curves come from the pow_in and pow_out factories, and in_out joins an in and an out curve, each
 * running at double speed over half the range. bounce_out serves the three bounce curves, which
 * mirror or halve it.
 */
#include "tween/ease.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw::tween {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Four parabolas of equal curvature, each shifted to its own stretch of t and lifted to touch 1 at
// its edges. For t = 0.5 the second applies: t becomes about -0.045, n * t * t is 0.0156 and the
// result is 0.7656.
float bounce_out(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// Both halves meet at 0.5 when in(1) is 1 and out(0) is 0. With the cubic pair, t = 0.25 gives
// in(0.5) * 0.5 = 0.0625.
template <class In, class Out>
float in_out(float t, In in, Out out) {
  return t < 0.5f ? in(2 * t) * 0.5f : 0.5f + out(2 * t - 1) * 0.5f;
}

}  // namespace

float ease(EaseFunction f, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  // The formulas miss the end points in places: ExponentialIn would give 2^-10 at 0, not 0.
  if (t == 0.0f) return 0.0f;
  if (t == 1.0f) return 1.0f;
  auto pow_in = [](float k) { return [k](float x) { return std::pow(x, k); }; };
  auto pow_out = [](float k) { return [k](float x) { return 1 - std::pow(1 - x, k); }; };
  // c1 sets how far the Back curves overshoot: BackIn dips to about -0.1 near t = 0.42.
  constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1, c4 = 2 * kPi / 3;
  switch (f) {
    case EaseFunction::Linear:
      return t;
    case EaseFunction::QuadraticIn:
      return pow_in(2)(t);
    case EaseFunction::QuadraticOut:
      return pow_out(2)(t);
    case EaseFunction::QuadraticInOut:
      return in_out(t, pow_in(2), pow_out(2));
    case EaseFunction::CubicIn:
      return pow_in(3)(t);
    case EaseFunction::CubicOut:
      return pow_out(3)(t);
    case EaseFunction::CubicInOut:
      return in_out(t, pow_in(3), pow_out(3));
    case EaseFunction::QuarticIn:
      return pow_in(4)(t);
    case EaseFunction::QuarticOut:
      return pow_out(4)(t);
    case EaseFunction::QuarticInOut:
      return in_out(t, pow_in(4), pow_out(4));
    case EaseFunction::QuinticIn:
      return pow_in(5)(t);
    case EaseFunction::QuinticOut:
      return pow_out(5)(t);
    case EaseFunction::QuinticInOut:
      return in_out(t, pow_in(5), pow_out(5));
    case EaseFunction::SineIn:
      return 1 - std::cos(t * kPi / 2);
    case EaseFunction::SineOut:
      return std::sin(t * kPi / 2);
    case EaseFunction::SineInOut:
      return -(std::cos(kPi * t) - 1) / 2;
    case EaseFunction::CircularIn:
      return 1 - std::sqrt(1 - t * t);
    case EaseFunction::CircularOut:
      return std::sqrt(1 - (t - 1) * (t - 1));
    case EaseFunction::CircularInOut:
      return in_out(
          t, [](float x) { return 1 - std::sqrt(1 - x * x); },
          [](float x) { return std::sqrt(1 - (x - 1) * (x - 1)); });
    case EaseFunction::ExponentialIn:
      return std::pow(2.0f, 10 * t - 10);
    case EaseFunction::ExponentialOut:
      return 1 - std::pow(2.0f, -10 * t);
    case EaseFunction::ExponentialInOut:
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case EaseFunction::ElasticIn:
      return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
    case EaseFunction::ElasticOut:
      return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    case EaseFunction::ElasticInOut: {
      constexpr float c5 = 2 * kPi / 4.5f;
      return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                      : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5)) / 2 + 1;
    }
    case EaseFunction::BackIn:
      return c3 * t * t * t - c1 * t * t;
    case EaseFunction::BackOut:
      return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
    case EaseFunction::BackInOut:
      return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.0f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    case EaseFunction::BounceIn:
      return 1 - bounce_out(1 - t);
    case EaseFunction::BounceOut:
      return bounce_out(t);
    case EaseFunction::BounceInOut:
      return t < 0.5f ? (1 - bounce_out(1 - 2 * t)) / 2 : (1 + bounce_out(2 * t - 1)) / 2;
  }
  // Reached only when f holds a value outside the enumerators; it then acts as Linear.
  return t;
}

}  // namespace tw::tween
