#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "render/render.hpp"

using namespace tw;
using namespace tw::render;

TEST(CameraMaths, ViewportCentreRayLooksForwardAndCornersSpreadByTheFov) {
  PerspectiveProjection p;
  p.fov = glm::radians(90.0f);
  transform::Transform t = transform::Transform::from_xyz(1, 2, 3);
  auto gt = transform::GlobalTransform::from(t);
  auto ray = viewport_to_world(p, gt, {200, 100}, {100, 50});
  ASSERT_TRUE(ray);
  EXPECT_NEAR(ray->direction.z, -1.0f, 1e-5);
  EXPECT_NEAR(glm::distance(ray->origin, glm::vec3(1, 2, 3 - p.near)), 0.0f, 1e-4);
  // Top edge, centre column: 45 degrees up for a 90 degree vertical FOV.
  auto top = viewport_to_world(p, gt, {200, 100}, {100, 0});
  ASSERT_TRUE(top);
  EXPECT_NEAR(top->direction.y, std::sqrt(0.5f), 1e-4);
  EXPECT_FALSE(viewport_to_world(p, gt, {0, 100}, {0, 0}));
}

TEST(CascadeBounds, FirstBoundThenGeometricUpToTheMaximumWithOverlap) {
  CascadeShadowConfig c;
  c.num_cascades = 3;
  c.first_cascade_far_bound = 10;
  c.maximum_distance = 90;
  c.overlap_proportion = 0.2f;
  auto far = cascade_far_bounds(c);
  ASSERT_EQ(far.size(), 3u);
  EXPECT_FLOAT_EQ(far[0], 10);
  EXPECT_NEAR(far[1], 30, 1e-3);
  EXPECT_FLOAT_EQ(far[2], 90);
  auto near = cascade_near_bounds(c);
  EXPECT_FLOAT_EQ(near[0], c.minimum_distance);
  EXPECT_FLOAT_EQ(near[1], 8);
  EXPECT_NEAR(near[2], 24, 1e-3);
  c.num_cascades = 1;
  EXPECT_EQ(cascade_far_bounds(c), std::vector<float>{90});
  c.num_cascades = 9;  // more than the map holds
  EXPECT_EQ(cascade_far_bounds(c).size(), 4u);
}

TEST(GradingMaths, NeutralGradingIsIdentityAndSaturationZeroIsGrey) {
  glm::vec3 c(0.6f, 0.3f, 0.1f);
  glm::vec3 same = apply_color_grading(c, ColorGrading{});
  EXPECT_NEAR(glm::distance(same, c), 0.0f, 1e-5);
  ColorGrading g;
  g.post_saturation = 0;
  glm::vec3 grey = apply_color_grading(c, g);
  EXPECT_NEAR(grey.r, grey.g, 1e-5);
  EXPECT_NEAR(grey.g, grey.b, 1e-5);
  EXPECT_NEAR(grey.r, 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b, 1e-5);
  g = ColorGrading{};
  g.exposure = 1;
  EXPECT_NEAR(glm::distance(apply_color_grading(c, g), c * 2.0f), 0.0f, 1e-5);
  EXPECT_NEAR(tonemap_filmic(glm::vec3(11.2f)).r, 1.0f, 1e-5);
  EXPECT_NEAR(tonemap_filmic(glm::vec3(0.0f)).r, 0.0f, 1e-5);
  EXPECT_NEAR(linear_to_srgb(srgb_to_linear(0.5f)), 0.5f, 1e-5);
}

TEST(DrawCollection, SharedMeshAndMaterialBecomeOneInstancedBatchHiddenAreSkipped) {
  ecs::World w;
  w.init_resource<Materials>();
  auto& mats = w.resource_mut<Materials>();
  Id<Material> a = mats.add(StandardMaterial{});
  StandardMaterial glass;
  glass.alpha_mode = AlphaMode::Blend;
  Id<Material> b = mats.add(glass);
  Id<Mesh> m1{1}, m2{2};
  for (int i = 0; i < 50; ++i)
    w.spawn(Mesh3d{m1}, MeshMaterial3d{a}, transform::GlobalTransform{glm::translate(glm::mat4(1), glm::vec3(i, 0, 0))});
  for (int i = 0; i < 7; ++i) w.spawn(Mesh3d{m2}, MeshMaterial3d{a}, transform::GlobalTransform{}, NotShadowCaster{});
  ecs::Entity parent = w.spawn(Visibility::Hidden).id();
  w.spawn(Mesh3d{m1}, MeshMaterial3d{a}, transform::GlobalTransform{}, ecs::ChildOf{parent});
  w.spawn(Mesh3d{m1}, MeshMaterial3d{a}, transform::GlobalTransform{}, ecs::ChildOf{parent}, Visibility::Visible);
  w.spawn(Mesh3d{m1}, MeshMaterial3d{b}, transform::GlobalTransform{glm::translate(glm::mat4(1), glm::vec3(0, 0, -5))});
  w.spawn(Mesh3d{m1}, MeshMaterial3d{b}, transform::GlobalTransform{glm::translate(glm::mat4(1), glm::vec3(0, 0, -9))});
  DrawList dl;
  collect_draws(w, dl, glm::vec3(0), true);
  ASSERT_EQ(dl.batches.size(), 4u);
  EXPECT_EQ(dl.batches[0].mesh, m1);
  EXPECT_EQ(dl.batches[0].count, 51u);  // 50 + the explicitly visible child
  EXPECT_EQ(dl.batches[1].count, 7u);
  EXPECT_FALSE(dl.batches[1].casts_shadow);
  // Blended: one item each, far to near.
  EXPECT_TRUE(dl.batches[2].blend);
  EXPECT_FLOAT_EQ(dl.batches[2].sort_depth, 9);
  EXPECT_FLOAT_EQ(dl.batches[3].sort_depth, 5);
  EXPECT_EQ(dl.matrices.size(), 60u);
  // Every matrix of the first batch is one of the 50 row positions or the child's.
  for (std::uint32_t i = 0; i < 50; ++i) EXPECT_LT(dl.matrices[dl.batches[0].first + i][3].x, 50.0f);
}
