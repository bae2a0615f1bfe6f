/*
 * Checks tween values without an app or world: animators are ticked by hand on a plain ui::Node,
 * and easing curves and lenses are called directly. The animator tests share slide_out, whose
 * tween runs over 0.3 s, and pass tick the time since the previous call.
 */
#include "tween/lenses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tw::tween {
namespace {

// The slide-out panel: 0.3 s exponential-out of the left offset from 0 px to -190 px.
Animator<ui::Node> slide_out(float speed = 1.0f) {
  // Only the left side has a length. The others are Auto at both ends and have to stay Auto while
  // the tween runs.
  ui::UiRect from{ui::Val::Px(0), ui::Val::Auto(), ui::Val::Auto(), ui::Val::Auto()};
  ui::UiRect to{ui::Val::Px(-190), ui::Val::Auto(), ui::Val::Auto(), ui::Val::Auto()};
  return Animator<ui::Node>(Tween<ui::Node>(EaseFunction::ExponentialOut, 0.3f, UiPositionLens{from, to}), speed);
}

// The time counts from the start of the tween, not from the previous sample; the loop turns it
// into steps.
struct Sample {
  float time;
  float left;
};

// At 0.06 s, t is 0.2 and 1 - 2^-2 = 0.75, giving -142.5. At the end the formula alone would stop
// at about -189.81, so the -190 row shows that the curve is pinned to exactly 1 there.
TEST(TweenValues, ExponentialOutLeftOffsetTable) {
  // 1 - 2^(-10 t) at t = time / 0.3
  const std::vector<Sample> table{{0.03f, -95.0f},     {0.06f, -142.5f}, {0.09f, -166.25f}, {0.15f, -184.0625f},
                                  {0.24f, -189.2578f}, {0.3f, -190.0f},  {0.45f, -190.0f}};
  auto anim = slide_out();
  ui::Node node;
  float now = 0;
  for (const Sample& s : table) {
    const bool done = anim.tick(s.time - now, node);
    now = s.time;
    ASSERT_EQ(node.left.kind, ui::Val::Kind::Px);
    EXPECT_NEAR(node.left.value, s.left, 0.01) << "at " << s.time;
    EXPECT_TRUE(node.right.is_auto() && node.top.is_auto() && node.bottom.is_auto());
    // Summed float steps may land a hair before or after 0.3, so not being done is only demanded
    // clearly before the end. For the same reason the 0.45 row is there: it is used if the 0.3 row
    // falls just short.
    if (s.time < 0.3f - 1e-6f) {
      EXPECT_FALSE(done);
    }
    if (done) break;
  }
  EXPECT_TRUE(anim.completed());
  EXPECT_FLOAT_EQ(node.left.value, -190.0f);
}

TEST(TweenValues, SpeedScalesTimeAndCompletionReportsOnce) {
  auto anim = slide_out(2.0f);
  ui::Node node;
  EXPECT_FALSE(anim.tick(0.075f, node));  // half the duration at double speed
  // 0.075 s at speed 2 is 0.15 s of the tween, so t is 0.5 and the offset is -190 * (1 - 2^-5) =
  // -184.0625.
  EXPECT_NEAR(node.left.value, -190.0f * (1 - std::pow(2.0f, -5.0f)), 1e-3);
  EXPECT_TRUE(anim.tick(0.075f, node));
  EXPECT_FALSE(anim.tick(0.1f, node));
  node.left = ui::Val::Px(12);
  anim.tick(0.1f, node);  // a completed animator no longer writes
  EXPECT_FLOAT_EQ(node.left.value, 12);
}

TEST(TweenValues, ReplacingAnimatorStartsFromItsOwnStart) {
  auto anim = slide_out();
  ui::Node node;
  anim.tick(0.05f, node);
  ASSERT_LT(node.left.value, -100);
  // A press mid-way replaces the animation with one from -190 back to 0.
  ui::UiRect from{ui::Val::Px(-190), ui::Val::Auto(), ui::Val::Auto(), ui::Val::Auto()};
  ui::UiRect to{ui::Val::Px(0), ui::Val::Auto(), ui::Val::Auto(), ui::Val::Auto()};
  anim = Animator<ui::Node>(Tween<ui::Node>(EaseFunction::ExponentialOut, 0.3f, UiPositionLens{from, to}));
  // A step of zero must still write the start value; otherwise the node would keep the offset left
  // by the replaced animation for a frame.
  anim.tick(0.0f, node);
  EXPECT_FLOAT_EQ(node.left.value, -190);
  anim.tick(0.3f, node);
  EXPECT_FLOAT_EQ(node.left.value, 0);
}

TEST(TweenValues, PausedAnimatorAndBadTimeStepsDoNotAdvance) {
  auto anim = slide_out();
  ui::Node node;
  anim.set_state(AnimatorState::Paused);
  anim.tick(1.0f, node);
  EXPECT_TRUE(node.left.is_auto());
  anim.set_state(AnimatorState::Playing);
  // A NaN added to the elapsed time would stay there for good, and a negative step would push the
  // end further away. Neither may move the tween from its start.
  anim.tick(std::nanf(""), node);
  anim.tick(-1.0f, node);
  EXPECT_FLOAT_EQ(node.left.value, 0.0f);
  EXPECT_FALSE(anim.completed());
}

struct EaseCase {
  EaseFunction f;
  float t, expected;
};

class EaseTable : public ::testing::TestWithParam<EaseCase> {};

TEST_P(EaseTable, Value) { EXPECT_NEAR(ease(GetParam().f, GetParam().t), GetParam().expected, 1e-5); }

// The expected values follow from the formulas: QuadraticInOut at 0.75 is 1 - 2 * 0.25^2 = 0.875.
// The CubicIn rows at 2 and -1 show that input outside [0, 1] is clamped.
INSTANTIATE_TEST_SUITE_P(
    Curves, EaseTable,
    ::testing::Values(
        EaseCase{EaseFunction::Linear, 0.25f, 0.25f}, EaseCase{EaseFunction::QuadraticIn, 0.5f, 0.25f},
        EaseCase{EaseFunction::QuadraticOut, 0.5f, 0.75f}, EaseCase{EaseFunction::QuadraticInOut, 0.25f, 0.125f},
        EaseCase{EaseFunction::QuadraticInOut, 0.75f, 0.875f}, EaseCase{EaseFunction::CubicOut, 0.5f, 0.875f},
        EaseCase{EaseFunction::ExponentialOut, 0.5f, 0.96875f}, EaseCase{EaseFunction::ExponentialIn, 0.5f, 0.03125f},
        EaseCase{EaseFunction::SineInOut, 0.5f, 0.5f}, EaseCase{EaseFunction::BounceOut, 1.0f, 1.0f},
        EaseCase{EaseFunction::ExponentialOut, 0.0f, 0.0f}, EaseCase{EaseFunction::ExponentialOut, 1.0f, 1.0f},
        EaseCase{EaseFunction::ElasticOut, 1.0f, 1.0f}, EaseCase{EaseFunction::CubicIn, 2.0f, 1.0f},
        EaseCase{EaseFunction::CubicIn, -1.0f, 0.0f}));

TEST(EaseCurves, EveryCurveStartsAtZeroAndEndsAtOne) {
  // Relies on the enumerators running from 0 without gaps and on BounceInOut being the last; a
  // curve added after it would not be covered.
  for (int f = 0; f <= int(EaseFunction::BounceInOut); ++f) {
    EXPECT_EQ(ease(EaseFunction(f), 0.0f), 0.0f) << f;
    EXPECT_EQ(ease(EaseFunction(f), 1.0f), 1.0f) << f;
    // Monotone curves never leave [0, 1]; Back and Elastic may overshoot but stay bounded.
    for (float t = 0.05f; t < 1.0f; t += 0.05f) EXPECT_TRUE(std::fabs(ease(EaseFunction(f), t)) < 1.5f) << f;
  }
}

TEST(TweenLenses, ColourAlphaAndScale) {
  ui::BackgroundColor bg;
  UiBackgroundColorLens{ui::Color::linear(0, 0, 0, 0), ui::Color::linear(1, 0.5f, 0, 1)}(bg, 0.5f);
  EXPECT_EQ(bg.color, ui::Color::linear(0.5f, 0.25f, 0, 0.5f));
  ui::TextColor tc{ui::Color::linear(0.2f, 0.3f, 0.4f, 1)};
  // Fades alpha from 1 to 0, so a quarter of the way leaves 0.75, and the colour channels must
  // keep their values.
  TextColorAlphaLens{1.0f, 0.0f}(tc, 0.25f);
  EXPECT_FLOAT_EQ(tc.color.a, 0.75f);
  EXPECT_FLOAT_EQ(tc.color.r, 0.2f);
  struct V {
    float x, y, z;
  };
  // A local stand-alone type is enough, because the lens only needs a scale member with x, y and
  // z.
  struct Transform {
    V scale{1, 1, 1};
  } tr;
  TransformScaleLens<V>{{1, 1, 1}, {2, 3, 4}}(tr, 0.5f);
  EXPECT_FLOAT_EQ(tr.scale.x, 1.5f);
  EXPECT_FLOAT_EQ(tr.scale.z, 2.5f);
}

}  // namespace
}  // namespace tw::tween
