#include "transform/transform.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

using namespace tw;
using namespace tw::transform;
using ecs::Entity;

namespace {

void expect_near(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

struct Counter {
  int changed = 0;
};

app::App make_app() {
  app::App app;
  app.add_plugins(TransformPlugin{});
  app.init_resource<Counter>();
  app.add_systems(app::Last, [](ecs::Query<ecs::Entity, ecs::Changed<GlobalTransform>> q, ecs::ResMut<Counter> c) {
    for ([[maybe_unused]] auto e : q) c->changed++;
  });
  return app;
}

}  // namespace

TEST(Transform, DirectionsAndLookAt) {
  Transform t = Transform::from_xyz(0, 0, 0);
  expect_near(t.forward(), {0, 0, -1});
  t.rotate_y(glm::half_pi<float>());
  expect_near(t.forward(), {-1, 0, 0});
  expect_near(t.right(), {0, 0, -1});

  Transform cam = Transform::from_xyz(0, 10, 10);
  cam.look_at({0, 0, 0});
  expect_near(cam.forward(), glm::normalize(glm::vec3(0, -1, -1)));
  EXPECT_GT(cam.up().y, 0.0f);
  // Looking straight down must not give NaNs.
  Transform down = Transform::from_xyz(0, 5, 0);
  down.look_at({0, 0, 0});
  expect_near(down.forward(), {0, -1, 0});
}

TEST(Transform, MatrixRoundTripAndComposition) {
  Transform a = Transform::from_xyz(1, 2, 3).with_scale({2, 2, 2});
  a.rotate_y(0.7f);
  Transform b = Transform::from_xyz(0.5f, 0, -1);
  b.rotate_x(0.3f);
  const Transform ab = a.mul_transform(b);
  const glm::vec3 p(0.25f, -0.5f, 1.0f);
  expect_near(ab.transform_point(p), a.transform_point(b.transform_point(p)));
  expect_near(glm::vec3((a.compute_matrix() * b.compute_matrix()) * glm::vec4(p, 1)), ab.transform_point(p));
  const Transform back = Transform::from_matrix(a.compute_matrix());
  expect_near(back.translation, a.translation);
  expect_near(back.scale, a.scale);
  EXPECT_NEAR(std::abs(glm::dot(back.rotation, a.rotation)), 1.0f, 1e-5f);
}

TEST(TransformPropagation, ChildrenFollowParentsAndReparenting) {
  auto app = make_app();
  auto& w = app.world();
  Entity parent = w.spawn(Transform::from_xyz(10, 0, 0)).id();
  Entity child = w.spawn(Transform::from_xyz(0, 1, 0)).id();
  Entity grandchild = w.spawn(Transform::from_xyz(0, 0, 2)).id();
  ecs::add_child(w, parent, child);
  ecs::add_child(w, child, grandchild);
  ASSERT_NE(w.get<GlobalTransform>(child), nullptr) << "GlobalTransform comes with Transform";
  app.update(std::chrono::milliseconds(16));
  expect_near(w.get<GlobalTransform>(grandchild)->translation(), {10, 1, 2});

  w.get_mut<Transform>(parent)->rotate_y(glm::half_pi<float>());
  app.update(std::chrono::milliseconds(16));
  // Rotating the parent by 90 degrees about +Y turns the child's +Z offset into +X.
  expect_near(w.get<GlobalTransform>(grandchild)->translation(), {12, 1, 0});

  Entity other = w.spawn(Transform::from_xyz(-5, 0, 0)).id();
  ecs::add_child(w, other, child);
  app.update(std::chrono::milliseconds(16));
  expect_near(w.get<GlobalTransform>(grandchild)->translation(), {-5, 1, 2});
}

TEST(TransformPropagation, GlobalTransformMarkedChangedOnlyWhenItMoves) {
  auto app = make_app();
  auto& w = app.world();
  Entity a = w.spawn(Transform::from_xyz(1, 0, 0)).id();
  w.spawn(Transform::from_xyz(2, 0, 0));
  app.update(std::chrono::milliseconds(16));
  const int after_spawn = w.resource<Counter>().changed;
  EXPECT_EQ(after_spawn, 2);
  app.update(std::chrono::milliseconds(16));
  EXPECT_EQ(w.resource<Counter>().changed, after_spawn) << "still entities must not look changed";
  w.get_mut<Transform>(a)->translation.x = 3;
  app.update(std::chrono::milliseconds(16));
  EXPECT_EQ(w.resource<Counter>().changed, after_spawn + 1);
}
