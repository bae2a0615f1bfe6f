#include <gtest/gtest.h>

#include "scene/animation.hpp"
#include "transform/transform.hpp"

using namespace tw;
using namespace tw::scene;

namespace {

// A clip moving target 0 along X from 0 to 10 over 2 s (linear), and one holding Y = 4.
AnimationClip slide_x() {
  AnimationClip c;
  c.curves.push_back(
      Curve{0, AnimatedProperty::Translation, Interpolation::Linear, {0, 2}, {{0, 0, 0, 0}, {10, 0, 0, 0}}});
  c.compute_duration();
  return c;
}
AnimationClip hold_y() {
  AnimationClip c;
  c.curves.push_back(
      Curve{0, AnimatedProperty::Translation, Interpolation::Linear, {0, 1}, {{0, 4, 0, 0}, {0, 4, 0, 0}}});
  c.compute_duration();
  return c;
}

struct Anim : ::testing::Test {
  ecs::World w;
  ecs::Entity player{}, target{};
  AnimationNodeIndex slide = 0, hold = 0;
  void SetUp() override {
    w.init_resource<AnimationClips>();
    w.init_resource<AnimationGraphs>();
    auto a = w.resource_mut<AnimationClips>().add(slide_x());
    auto b = w.resource_mut<AnimationClips>().add(hold_y());
    auto [g, nodes] = AnimationGraph::from_clips({a, b});
    slide = nodes[0];
    hold = nodes[1];
    auto gid = w.resource_mut<AnimationGraphs>().add(std::move(g));
    player = w.spawn(AnimationPlayer{}, AnimationGraphHandle{gid}, AnimationTransitions{}).id();
    target = w.spawn(transform::Transform{}, AnimationTarget{0, player}).id();
  }
  AnimationPlayer& p() { return *w.get_mut<AnimationPlayer>(player); }
  void step(float dt) {
    advance_animations(w, dt);
    animate_targets(w);
  }
  glm::vec3 pos() { return w.get<transform::Transform>(target)->translation; }
};

}  // namespace

TEST(Curves, LinearStepCubicAndRotationSampling) {
  Curve lin{0, AnimatedProperty::Translation, Interpolation::Linear, {1, 3}, {{0, 0, 0, 0}, {4, 8, 0, 0}}};
  EXPECT_EQ(glm::vec3(lin.sample(0)), glm::vec3(0));  // before the first key: first value
  EXPECT_EQ(glm::vec3(lin.sample(2)), glm::vec3(2, 4, 0));
  EXPECT_EQ(glm::vec3(lin.sample(9)), glm::vec3(4, 8, 0));
  Curve step = lin;
  step.interpolation = Interpolation::Step;
  EXPECT_EQ(glm::vec3(step.sample(2.9f)), glm::vec3(0));
  // Cubic with zero tangents is a smoothstep between the values.
  Curve cub{0,
            AnimatedProperty::Translation,
            Interpolation::CubicSpline,
            {0, 1},
            {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}};
  EXPECT_NEAR(cub.sample(0.25f).x, 0.25f * 0.25f * (3 - 2 * 0.25f), 1e-5);
  // Rotation: slerp halfway of a 90 degree turn about Y is 45 degrees.
  glm::quat q90 = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  Curve rot{0, AnimatedProperty::Rotation, Interpolation::Linear, {0, 1}, {{0, 0, 0, 1}, {q90.x, q90.y, q90.z, q90.w}}};
  glm::vec4 h = rot.sample(0.5f);
  EXPECT_NEAR(glm::angle(glm::quat(h.w, h.x, h.y, h.z)), glm::radians(45.0f), 1e-4);
  // Mismatched keys never read out of range.
  Curve bad{0, AnimatedProperty::Translation, Interpolation::CubicSpline, {0, 1, 2}, {{1, 0, 0, 0}}};
  EXPECT_EQ(bad.sample(1.5f), glm::vec4(0));
}

TEST_F(Anim, ClipTimesRepeatAndFinish) {
  p().play(slide);
  step(0.5f);
  EXPECT_NEAR(pos().x, 2.5f, 1e-5);
  step(2.0f);  // past the end, no repeat: clamps at the end and finishes
  EXPECT_NEAR(pos().x, 10.0f, 1e-5);
  EXPECT_TRUE(p().animation(slide)->is_finished(2.0f));
  EXPECT_EQ(p().animation(slide)->completions, 1u);
  p().start(slide).repeat_forever();
  step(2.5f);
  EXPECT_NEAR(p().animation(slide)->seek_time, 0.5f, 1e-5);
  EXPECT_TRUE(p().animation(slide)->just_completed);
  step(0.1f);
  EXPECT_FALSE(p().animation(slide)->just_completed);
  p().start(slide).set_repeat({RepeatAnimation::Count, 2});
  step(3.0f);
  EXPECT_FALSE(p().animation(slide)->is_finished(2.0f));
  step(3.0f);
  EXPECT_TRUE(p().animation(slide)->is_finished(2.0f));
  EXPECT_FLOAT_EQ(p().animation(slide)->seek_time, 2.0f);
}

TEST_F(Anim, SpeedAndPausedPlayersKeepTheirTime) {
  p().play(slide).set_speed(2.0f).repeat_forever();
  step(0.25f);
  EXPECT_NEAR(p().animation(slide)->seek_time, 0.5f, 1e-6);
  p().animation(slide)->pause();
  step(1.0f);
  EXPECT_NEAR(p().animation(slide)->seek_time, 0.5f, 1e-6);
  EXPECT_NEAR(pos().x, 2.5f, 1e-5);
  p().pause_all();
  p().animation(slide)->resume();
  step(1.0f);
  EXPECT_NEAR(p().animation(slide)->seek_time, 0.5f, 1e-6) << "pause_all holds every animation";
  p().resume_all();
  step(0.25f);
  EXPECT_NEAR(p().animation(slide)->seek_time, 1.0f, 1e-6);
  // play() of a playing node keeps its time; start() restarts it.
  p().play(slide);
  EXPECT_NEAR(p().animation(slide)->seek_time, 1.0f, 1e-6);
  p().start(slide);
  EXPECT_EQ(p().animation(slide)->seek_time, 0.0f);
}

TEST_F(Anim, CrossFadeWeightsDeclineLinearlyAndTheOldClipStops) {
  p().play(slide).repeat_forever().seek_to(1.0f);  // x = 5
  auto& tr = *w.get_mut<AnimationTransitions>(player);
  tr.play(p(), hold, 1.0f);
  step(0.5f);
  // Weights 0.5 (fading) and 1 (new): the blend is their weighted mean.
  EXPECT_NEAR(p().animation(slide)->weight, 0.5f, 1e-5);
  EXPECT_NEAR(p().animation(hold)->weight, 1.0f, 1e-5);
  float slide_x_now = 5.0f + 0.5f * 5.0f;  // the fading clip still plays: seek 1.5 s
  EXPECT_NEAR(pos().x, slide_x_now * 0.5f / 1.5f, 1e-4);
  EXPECT_NEAR(pos().y, 4.0f * 1.0f / 1.5f, 1e-4);
  step(0.6f);
  EXPECT_FALSE(p().is_playing(slide)) << "a faded-out animation is removed";
  EXPECT_EQ(tr.main_animation, hold);
  step(0.1f);
  EXPECT_NEAR(pos().y, 4.0f, 1e-5);
  // Zero duration: immediate switch.
  tr.play(p(), slide, 0.0f);
  step(0.0f);
  EXPECT_FALSE(p().is_playing(hold));
}

namespace {
// Entities whose Transform the step marked changed.
std::vector<ecs::Entity> changed_by_step(Anim& a, float dt) {
  const ecs::Tick since = a.w.increment_change_tick();
  a.w.increment_change_tick();
  a.step(dt);
  std::vector<ecs::Entity> out;
  for (ecs::Entity e : ecs::Query<ecs::Entity, ecs::Changed<transform::Transform>>(&a.w, since, a.w.change_tick()))
    out.push_back(e);
  return out;
}
}  // namespace

// A pose that did not move is not written: a target no clip reaches, or one a clip holds still, stays unchanged for
// the systems that follow changed Transforms.
TEST_F(Anim, OnlyTargetsThatMoveAreMarkedChanged) {
  const ecs::Entity idle = w.spawn(transform::Transform{}, AnimationTarget{7, player}).id();
  p().play(hold).repeat_forever();
  EXPECT_EQ(changed_by_step(*this, 0.1f), std::vector<ecs::Entity>{target});  // moved to y = 4
  EXPECT_EQ(changed_by_step(*this, 0.1f), std::vector<ecs::Entity>{});        // held there
  p().stop(hold);
  p().play(slide).repeat_forever();
  EXPECT_EQ(changed_by_step(*this, 0.1f), std::vector<ecs::Entity>{target});
  EXPECT_EQ(changed_by_step(*this, 0.1f), std::vector<ecs::Entity>{target});
  EXPECT_EQ(w.get<transform::Transform>(idle)->translation, glm::vec3(0));
}
