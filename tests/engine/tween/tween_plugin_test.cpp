#include <gtest/gtest.h>

#include "tween/plugin.hpp"

namespace tw::tween {
namespace {

using namespace std::chrono_literals;

struct SlidePanel {
  bool is_open = true;
};

// The slide-out panel: a press toggles it and starts a 0.3 s exponential-out tween of its left offset that
// starts from the flag, not from where the panel is.
void toggle(ecs::World& w, ecs::Entity panel) {
  auto& p = *w.get_mut<SlidePanel>(panel);
  const bool was_open = p.is_open;
  p.is_open = !p.is_open;
  const ui::Val from = ui::Val::Px(was_open ? 0.0f : -190.0f), to = ui::Val::Px(was_open ? -190.0f : 0.0f);
  w.insert(panel, Animator<ui::Node>(ui_position_tween(EaseFunction::ExponentialOut, 0.3f,
                                                       {from, ui::Val::Auto(), ui::Val::Auto(), ui::Val::Auto()},
                                                       {to, ui::Val::Auto(), ui::Val::Auto(), ui::Val::Auto()})));
}

TEST(TweenPlugin, AnimatesComponentsAndReplacesRunningTweens) {
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, TweenPlugin{});
  auto& w = app.world();
  const auto panel = w.spawn(ui::Node{}, SlidePanel{}).id();
  int completed = 0;
  app.add_systems(app::Last, [&completed](ecs::MessageReader<TweenCompleted> r) {
    for (const auto& m : r.read()) {
      (void)m;
      ++completed;
    }
  });
  app.update(0ms);
  toggle(w, panel);
  app.update(30ms);  // a tenth of the way: half of the distance
  EXPECT_NEAR(w.get<ui::Node>(panel)->left.value, -95.0f, 0.05f);
  // Pressed again mid-way: the new tween starts at -190, where the closed panel would be.
  toggle(w, panel);
  app.update(0ms);
  EXPECT_FLOAT_EQ(w.get<ui::Node>(panel)->left.value, -190.0f);
  for (int i = 0; i < 10; ++i) app.update(50ms);
  EXPECT_FLOAT_EQ(w.get<ui::Node>(panel)->left.value, 0.0f);
  EXPECT_TRUE(w.get<SlidePanel>(panel)->is_open);
  EXPECT_EQ(completed, 1);  // the replaced tween never completed

  const auto icon = w.spawn(transform::Transform{}).id();
  w.insert(icon, Animator<transform::Transform>(
                     transform_scale_tween(EaseFunction::Linear, 1.0f, glm::vec3(1), glm::vec3(2)), 2.0f));
  app.update(250ms);  // half way at double speed
  EXPECT_FLOAT_EQ(w.get<transform::Transform>(icon)->scale.y, 1.5f);

  const auto label = w.spawn(ui::TextColor{ui::Color::white()}).id();
  w.insert(label, Animator<ui::TextColor>(Tween<ui::TextColor>(EaseFunction::Linear, 0.5f, TextColorAlphaLens{1, 0})));
  app.update(200ms);  // virtual time caps a frame at 250 ms, so step in smaller frames
  EXPECT_NEAR(w.get<ui::TextColor>(label)->color.a, 0.6f, 1e-5);
  app.update(200ms);
  app.update(200ms);
  EXPECT_FLOAT_EQ(w.get<ui::TextColor>(label)->color.a, 0.0f);
  EXPECT_FLOAT_EQ(w.get<ui::TextColor>(label)->color.r, 1.0f);
}

}  // namespace
}  // namespace tw::tween
