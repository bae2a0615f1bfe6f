#pragma once
// Tweening on the ECS: an Animator<T> component animates the entity's T each frame (Update).
// Inserting a new Animator<T> replaces the running one; the completion is reported once.
#include "app/app.hpp"
#include "transform/transform.hpp"
#include "tween/lenses.hpp"

namespace tw::tween {

struct TweenCompleted {
  ecs::Entity entity;
};

template <class T>
void animate_component(ecs::Query<ecs::Entity, ecs::Mut<Animator<T>>, ecs::Mut<T>> q, ecs::Res<app::Time<>> time,
                       ecs::MessageWriter<TweenCompleted> done) {
  const float dt = time->delta_secs();
  for (auto [e, anim, target] : q) {
    if (anim.get().completed() || anim.get().state() == AnimatorState::Paused) continue;
    if (anim.get_mut().tick(dt, target.get_mut())) done.write(TweenCompleted{e});
  }
}

// Tweens of a node's position offsets, its background colour, its text colour and transforms.
struct TweenPlugin {
  void build(app::App& app) {
    app.add_message<TweenCompleted>();
    app.add_systems(app::Update, animate_component<ui::Node>, animate_component<ui::BackgroundColor>,
                    animate_component<ui::TextColor>, animate_component<transform::Transform>);
  }
};

// The lens types as tweens, for brevity at call sites.
inline Tween<ui::Node> ui_position_tween(EaseFunction ease, float seconds, ui::UiRect from, ui::UiRect to) {
  return Tween<ui::Node>(ease, seconds, UiPositionLens{from, to});
}
inline Tween<transform::Transform> transform_scale_tween(EaseFunction ease, float seconds, glm::vec3 from,
                                                         glm::vec3 to) {
  return Tween<transform::Transform>(ease, seconds, TransformScaleLens<glm::vec3>{from, to});
}

}  // namespace tw::tween
