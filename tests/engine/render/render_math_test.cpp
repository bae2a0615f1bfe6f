/*
 * Checks the CPU side of the renderer by comparing results with values worked out by hand. One
 * group covers pure maths: camera rays, cascade bounds, grading and tone mapping, reversed depth
 * and atmospheric scattering. Another runs the draw path, where collect_draws turns world entities
 * into instance matrices, bounds and batches, and cull_draws then appends the instances a frustum
 * sees to a list that views share. The rest covers tangent generation, occlusion by reduced depth
 * tiles, and the stores whose entries are released by id or along with an owning component. Each
 * test builds its own world and data, so no state passes from one test to another.
 */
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
  // The pixel is the middle of a 200 x 100 viewport, so the ray must follow the unrotated camera's
  // forward axis, -Z.
  auto ray = viewport_to_world(p, gt, {200, 100}, {100, 50});
  ASSERT_TRUE(ray);
  EXPECT_NEAR(ray->direction.z, -1.0f, 1e-5);
  // The ray starts on the near plane, not at the eye, hence z = 3 - near.
  EXPECT_NEAR(glm::distance(ray->origin, glm::vec3(1, 2, 3 - p.near)), 0.0f, 1e-4);
  // Top edge, centre column: 45 degrees up for a 90 degree vertical FOV.
  auto top = viewport_to_world(p, gt, {200, 100}, {100, 0});
  ASSERT_TRUE(top);
  // Pixel y grows downwards, so y = 0 is the top. The normalised direction is (0, s, -s) with s =
  // sqrt(0.5), about 0.707.
  EXPECT_NEAR(top->direction.y, std::sqrt(0.5f), 1e-4);
  // A viewport with no width has no valid ray, so the result is empty instead of a division by
  // zero.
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
  // The bounds grow by a constant ratio from 10 to 90. With three cascades that is (90 / 10)^(1/2)
  // = 3 per step, giving 10, 30, 90.
  EXPECT_NEAR(far[1], 30, 1e-3);
  EXPECT_FLOAT_EQ(far[2], 90);
  auto near = cascade_near_bounds(c);
  EXPECT_FLOAT_EQ(near[0], c.minimum_distance);
  // Each later cascade starts before the previous one ends, at (1 - 0.2) times its far bound: 0.8
  // * 10 = 8 and 0.8 * 30 = 24.
  EXPECT_FLOAT_EQ(near[1], 8);
  EXPECT_NEAR(near[2], 24, 1e-3);
  c.num_cascades = 1;
  // A lone cascade has to reach the maximum distance, so the first bound of 10 is ignored.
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
  // Full desaturation keeps the luminance, a weighted sum and not a plain average: here about
  // 0.128 + 0.215 + 0.007 = 0.349.
  EXPECT_NEAR(grey.r, 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b, 1e-5);
  // Start again from neutral, or the zero saturation above would also affect the exposure check.
  g = ColorGrading{};
  g.exposure = 1;
  // Exposure counts in stops, so 1 doubles the linear colour.
  EXPECT_NEAR(glm::distance(apply_color_grading(c, g), c * 2.0f), 0.0f, 1e-5);
  EXPECT_NEAR(tonemap_filmic(glm::vec3(0.0f)).r, 0.0f, 1e-5);
}

// Filmic: mid-grey shows at display 0.5, white about 6.5 stops up, rising all the way without clipping early.
TEST(GradingMaths, FilmicPutsMidGreyAtDisplayHalfAndRisesSmoothlyToWhite) {
  // The curve returns linear light, so it is sRGB-encoded before being compared with display
  // values. The input is grey, so one channel is enough.
  auto display = [](float x) { return linear_to_srgb(tonemap_filmic(glm::vec3(x)).r); };
  EXPECT_NEAR(display(0.18f), 0.5f, 1e-4f);
  EXPECT_GT(display(0.18f * std::exp2(6.5f)), 0.99f);
  EXPECT_LT(display(0.18f * std::exp2(-6.0f)), 0.1f);
  EXPECT_GT(display(0.18f * std::exp2(-6.0f)), 0.0f) << "a toe, not a cut";
  float last = 0.0f;
  // A step of 0.25 is exact in binary floating point, so the loop lands on 8.0 and includes it.
  for (float stops = -10.0f; stops <= 8.0f; stops += 0.25f) {
    const float y = display(0.18f * std::exp2(stops));
    // Equality is allowed because the curve may flatten out at its ends.
    EXPECT_GE(y, last) << stops;
    EXPECT_LT(y - last, 0.06f) << "no jump at " << stops;
    last = y;
  }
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
  // These ids are made up and no Meshes resource exists in this world, so collection has to work
  // from the ids alone.
  Id<Mesh> m1{1}, m2{2};
  for (int i = 0; i < 50; ++i)
    w.spawn(Mesh3d{m1}, MeshMaterial3d{a},
            transform::GlobalTransform{glm::translate(glm::mat4(1), glm::vec3(i, 0, 0))});
  for (int i = 0; i < 7; ++i) w.spawn(Mesh3d{m2}, MeshMaterial3d{a}, transform::GlobalTransform{}, NotShadowCaster{});
  // Two children follow: the first inherits Hidden and is dropped, the second overrides it with
  // its own Visible and is drawn.
  ecs::Entity parent = w.spawn(Visibility::Hidden).id();
  w.spawn(Mesh3d{m1}, MeshMaterial3d{a}, transform::GlobalTransform{}, ecs::ChildOf{parent});
  w.spawn(Mesh3d{m1}, MeshMaterial3d{a}, transform::GlobalTransform{}, ecs::ChildOf{parent}, Visibility::Visible);
  // Spawned near before far, the reverse of the expected order, so the blended check below only
  // passes if the draws are sorted.
  w.spawn(Mesh3d{m1}, MeshMaterial3d{b}, transform::GlobalTransform{glm::translate(glm::mat4(1), glm::vec3(0, 0, -5))});
  w.spawn(Mesh3d{m1}, MeshMaterial3d{b}, transform::GlobalTransform{glm::translate(glm::mat4(1), glm::vec3(0, 0, -9))});
  DrawList dl;
  collect_draws(w, dl, glm::vec3(0), true);
  // One batch for m1 with a, one for m2 with a, and one for each of the two blended instances.
  ASSERT_EQ(dl.batches.size(), 4u);
  EXPECT_EQ(dl.batches[0].mesh, m1);
  EXPECT_EQ(dl.batches[0].count, 51u);  // 50 + the explicitly visible child
  EXPECT_EQ(dl.batches[1].count, 7u);
  EXPECT_FALSE(dl.batches[1].casts_shadow);
  // Blended: one item each, far to near.
  EXPECT_TRUE(dl.batches[2].blend);
  EXPECT_FLOAT_EQ(dl.batches[2].sort_depth, 9);
  EXPECT_FLOAT_EQ(dl.batches[3].sort_depth, 5);
  // 51 + 7 + 1 + 1 = 60; the hidden child leaves no matrix behind.
  EXPECT_EQ(dl.matrices.size(), 60u);
  // Every matrix of the first batch is one of the 50 row positions or the child's.
  for (std::uint32_t i = 0; i < 50; ++i) EXPECT_LT(dl.matrices[dl.batches[0].first + i][3].x, 50.0f);
}

TEST(DrawCulling, ViewKeepsSpheresInsideDropsThoseBehindBeyondFarOrScaledAway) {
  ecs::World w;
  w.init_resource<Materials>();
  w.init_resource<Meshes>();
  Id<Material> mat = w.resource_mut<Materials>().add(StandardMaterial{});
  Id<Mesh> cube = w.resource_mut<Meshes>().add(Mesh::cuboid({1, 1, 1}));
  Id<Mesh> unbounded = w.resource_mut<Meshes>().add(Mesh{});  // no bounding box: never culled
  // Scaling is applied after the translation in the matrix product, so the position stays unscaled
  // in column 3 and m[0][0] holds the scale. The lookup below relies on both.
  auto at = [](glm::vec3 p, float scale = 1.0f) {
    return transform::GlobalTransform{glm::scale(glm::translate(glm::mat4(1), p), glm::vec3(scale))};
  };
  // Camera at the origin looking down -Z, 90 degree fov, far 100.
  PerspectiveProjection proj;
  proj.fov = glm::radians(90.0f);
  proj.far = 100.0f;
  // With the camera at the origin and unrotated, the projection alone serves as the world-to-clip
  // matrix.
  const Frustum view = Frustum::from_matrix(perspective_matrix(proj, 1.0f));
  struct Case {
    const char* what;
    glm::vec3 pos;
    float scale;
    bool seen;
  };
  // At 90 degrees the side plane is x = -z, so a centre at (50, 0, -10) lies (50 - 10) / sqrt(2),
  // about 28.3, outside it. At scale 1 the bounding sphere falls short of that; at scale 40 it
  // reaches in.
  const Case cases[] = {
      {"straight ahead", {0, 0, -10}, 1, true},
      {"behind", {0, 0, 10}, 1, false},
      {"just behind, corner reaching in front", {0, 0, 0.5f}, 1, true},
      {"far off to the side", {50, 0, -10}, 1, false},
      {"off to the side but scaled to reach in", {50, 0, -10}, 40, true},
      {"beyond the far plane", {0, 0, -120}, 1, false},
  };
  for (const Case& c : cases) w.spawn(Mesh3d{cube}, MeshMaterial3d{mat}, at(c.pos, c.scale));
  // Placed behind the camera, so it can only survive because it has no bounds to test.
  w.spawn(Mesh3d{unbounded}, MeshMaterial3d{mat}, at({0, 0, 50}));
  DrawList all;
  collect_draws(w, all, glm::vec3(0));
  // Bounds and matrices are parallel arrays; the lookup below uses one index for both.
  ASSERT_EQ(all.bounds.size(), all.matrices.size());
  for (const Case& c : cases) {
    // Find the instance by its transform, so the test does not depend on collection order. Two
    // cases share a position, so the scale is compared as well.
    auto it = std::find_if(all.matrices.begin(), all.matrices.end(),
                           [&](const glm::mat4& m) { return glm::vec3(m[3]) == c.pos && m[0][0] == c.scale; });
    ASSERT_NE(it, all.matrices.end()) << c.what;
    EXPECT_EQ(view.sees(all.bounds[static_cast<std::size_t>(it - all.matrices.begin())]), c.seen) << c.what;
  }
  std::vector<glm::mat4> matrices{glm::mat4(2)};  // an earlier view's instance stays first
  std::vector<DrawBatch> batches;
  cull_draws(all, view, matrices, batches);
  ASSERT_EQ(batches.size(), 2u) << "the cube batch and the unbounded one";
  // Culling appends to the shared matrix list, so the first batch starts after the existing entry,
  // at index 1.
  EXPECT_EQ(batches[0].first, 1u);
  std::uint32_t total = 0;
  for (const DrawBatch& b : batches) total += b.count;
  // Those straight ahead, just behind the camera and scaled up to reach in, plus the unbounded
  // one. With the earlier view's matrix the list holds 1 + 4 = 5.
  EXPECT_EQ(total, 4u) << "three cases seen plus the unbounded mesh";
  EXPECT_EQ(matrices.size(), 5u);
}

TEST(MeshTangents, GeneratedFollowTheUvLayoutAndKeepAuthoredOnes) {
  // The plane's authored tangents follow +U with the handedness the shader expects; generation must agree.
  Mesh authored = Mesh::plane(2.0f);
  Mesh stripped = authored;
  // Generation leaves a mesh that already has tangents alone, so they must be cleared first.
  stripped.tangents.clear();
  stripped.generate_tangents_if_missing();
  ASSERT_EQ(stripped.tangents.size(), authored.tangents.size());
  for (std::size_t i = 0; i < authored.tangents.size(); ++i) {
    EXPECT_NEAR(glm::distance(stripped.tangents[i], authored.tangents[i]), 0.0f, 1e-5f) << i;
  }
  // Mirrored V flips the handedness, not the tangent.
  Mesh mirrored = stripped;
  mirrored.tangents.clear();
  for (auto& uv : mirrored.uvs) uv.y = 1.0f - uv.y;
  mirrored.generate_tangents_if_missing();
  EXPECT_NEAR(glm::distance(glm::vec3(mirrored.tangents[0]), glm::vec3(1, 0, 0)), 0.0f, 1e-5f);
  EXPECT_EQ(mirrored.tangents[0].w, -1.0f);
  // Degenerate UVs still give a unit tangent across the normal.
  Mesh flat = Mesh::plane(2.0f);
  flat.tangents.clear();
  // With the same UV at every vertex, the UV area of each triangle is zero and no direction can be
  // derived from it, so a fallback is needed to avoid dividing by zero.
  for (auto& uv : flat.uvs) uv = glm::vec2(0.5f);
  flat.generate_tangents_if_missing();
  for (const glm::vec4& t : flat.tangents) {
    EXPECT_NEAR(glm::length(glm::vec3(t)), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(glm::vec3(t), glm::vec3(0, 1, 0)), 0.0f, 1e-5f);
  }
  // Existing tangents are kept.
  Mesh keep = Mesh::cuboid({1, 1, 1});
  const auto before = keep.tangents;
  keep.generate_tangents_if_missing();
  EXPECT_EQ(keep.tangents, before);
}

TEST(RenderStores, FreedSlotsAreReusedAndStaleIdsResolveToNothing) {
  Meshes store;
  const Id<Mesh> a = store.add(Mesh::cuboid({1, 1, 1}));
  const Id<Mesh> b = store.add(Mesh::plane(2));
  EXPECT_EQ(store.size(), 2u);
  // Only a change in this counter is checked, not by how much it moves.
  const std::uint64_t removals = store.removals();
  EXPECT_TRUE(store.remove(a));
  EXPECT_FALSE(store.remove(a)) << "a second release of the same id does nothing";
  EXPECT_EQ(store.size(), 1u);
  EXPECT_NE(store.removals(), removals);
  EXPECT_EQ(store.get(a), nullptr);
  EXPECT_EQ(store.get_mut(a), nullptr);
  // A stale id reports version 0 instead of the version of whatever its slot holds.
  EXPECT_EQ(store.version(a), 0u);
  const Id<Mesh> c = store.add(Mesh::uv_sphere(1));
  // An id packs a slot index in the kSlotMask bits and a generation in the rest. Reuse keeps the
  // slot bits and changes the generation, which is how an old id is told apart from the new entry.
  EXPECT_EQ(c.value & Meshes::kSlotMask, a.value & Meshes::kSlotMask) << "the freed slot is reused";
  EXPECT_NE(c, a) << "with a new generation";
  EXPECT_EQ(store.get(a), nullptr) << "the stale id does not reach the new entry";
  ASSERT_NE(store.get(c), nullptr);
  EXPECT_EQ(store.get(c)->positions.size(), Mesh::uv_sphere(1).positions.size());
  EXPECT_NE(store.get(b), nullptr);
  // A default id and one that was never handed out both resolve to null.
  EXPECT_EQ(store.get(Id<Mesh>{}), nullptr);
  EXPECT_EQ(store.get(Id<Mesh>{99}), nullptr);
}

TEST(RenderStores, OwnedEntriesAreFreedWithTheirComponentOrEntity) {
  ecs::World w;
  w.init_resource<Materials>();
  auto& mats = w.resource_mut<Materials>();
  const Id<Material> shared = mats.add(StandardMaterial{});
  const Id<Material> first = mats.add(StandardMaterial{}), second = mats.add(StandardMaterial{});
  const Id<Material> third = mats.add(StandardMaterial{});
  // The entity merely uses the shared material but owns the first one; only ownership ties an
  // entry's lifetime to the entity.
  ecs::Entity e = w.spawn(MeshMaterial3d{shared}, OwnedMaterial{first}).id();
  w.insert(e, OwnedMaterial{second});  // replacing frees the first
  EXPECT_EQ(w.resource<Materials>().get(first), nullptr);
  EXPECT_NE(w.resource<Materials>().get(second), nullptr);
  w.despawn(e);
  EXPECT_EQ(w.resource<Materials>().get(second), nullptr) << "despawn frees the owned entry";
  EXPECT_NE(w.resource<Materials>().get(shared), nullptr) << "a merely used entry stays";
  ecs::Entity f = w.spawn(OwnedMaterial{third}).id();
  // Removing the component is enough to free the entry, even though the entity lives on.
  w.remove<OwnedMaterial>(f);
  EXPECT_EQ(w.resource<Materials>().get(third), nullptr);
  // Of the four materials added, three were owned and freed, so only the shared one is left.
  EXPECT_EQ(w.resource<Materials>().size(), 1u);
}

TEST(OcclusionTiles, BoxesBehindTheDepthAreHiddenOthersConservativelyShown) {
  PerspectiveProjection proj;
  proj.fov = glm::radians(90.0f);
  // Projects a point straight ahead and divides by w, giving the value a depth buffer would hold
  // at that distance.
  const glm::mat4 vp = perspective_matrix(proj, 1.0f);  // camera at the origin looking down -Z
  // A wall 10 m ahead covers the left half of the screen; the right half is empty (far).
  auto window_depth = [&](float dist) {
    glm::vec4 c = vp * glm::vec4(0, 0, -dist, 1);
    return c.z / c.w;
  };
  const glm::uvec2 size{32, 32};
  std::vector<float> depth(std::size_t{size.x} * size.y, kFarDepth);
  // Columns 0 to 15 get the wall. At 32 / 8 = 4 pixels per tile the edge falls between tile
  // columns 3 and 4, so no tile mixes wall and empty space.
  for (std::uint32_t y = 0; y < size.y; ++y)
    for (std::uint32_t x = 0; x < size.x / 2; ++x) depth[std::size_t{y} * size.x + x] = window_depth(10.0f);
  const DepthTiles tiles = reduce_depth(depth, size, {8, 8}, vp);
  ASSERT_EQ(tiles.tiles, glm::uvec2(8, 8));
  struct Case {
    const char* what;
    glm::vec4 sphere;
    bool occluded;
  };
  // Spheres are centre plus radius. The first projects to x = -10 / 30, about -0.33, in the left
  // half, and its nearest point is 29 m away, behind the wall at 10 m. The third straddles x = 0,
  // so it touches empty tiles and must be shown. The last repeats the first position, but its
  // negative radius means no bounds, so it is never hidden.
  const Case cases[] = {
      {"behind the wall", {-10, 0, -30, 1}, true},
      {"in front of the wall", {-3, 0, -5, 1}, false},
      {"behind, but reaching into the empty half", {0, 0, -30, 2}, false},
      {"in the empty half", {10, 0, -30, 1}, false},
      {"around the camera", {0, 0, 0, 1}, false},
      {"behind the camera", {0, 0, 30, 1}, false},
      {"unbounded", {-10, 0, -30, -1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(tiles.occludes(c.sphere), c.occluded) << c.what;
  EXPECT_FALSE(DepthTiles{}.occludes({-10, 0, -30, 1})) << "no previous frame: nothing is hidden";
}

// Reversed depth: the near plane maps to 1, the far plane to 0 and a point at distance d to n (f - d) / (d (f - n)),
// for the camera's perspective and the cascades' orthographic projection alike.
TEST(ReversedDepth, PerspectiveAndOrthoPutNearAtOneAndFarAtZero) {
  PerspectiveProjection p;
  p.near = 0.1f;
  p.far = 1000.0f;
  const glm::mat4 proj = perspective_matrix(p, 16.0f / 9.0f);
  auto depth = [&](const glm::mat4& m, float d) {
    glm::vec4 c = m * glm::vec4(0, 0, -d, 1);
    return c.z / c.w;
  };
  EXPECT_NEAR(depth(proj, p.near), kNearDepth, 1e-6f);
  EXPECT_NEAR(depth(proj, p.far), kFarDepth, 1e-6f);
  // For example, d = 10 gives 0.1 * 990 / (10 * 999.9), about 0.0099: perspective depth falls off
  // quickly with distance.
  for (float d : {0.5f, 10.0f, 250.0f, 999.0f})
    EXPECT_NEAR(depth(proj, d), p.near * (p.far - d) / (d * (p.far - p.near)), 1e-6f) << d;
  const glm::mat4 ortho = reversed_ortho(-1, 1, -1, 1, 5.0f, 105.0f);
  EXPECT_NEAR(depth(ortho, 5.0f), kNearDepth, 1e-6f);
  EXPECT_NEAR(depth(ortho, 105.0f), kFarDepth, 1e-6f);
  // Orthographic depth is linear, so the midpoint gives (105 - 55) / 100 = 0.5.
  EXPECT_NEAR(depth(ortho, 55.0f), 0.5f, 1e-6f);
  // The frustum planes follow the same convention: just inside near and far is seen, just outside is not.
  const Frustum f = Frustum::from_matrix(perspective_matrix(p, 1.0f));
  // The radii are small enough to keep each sphere wholly on one side of its plane: the second
  // ends at 0.06, short of near = 0.1, and the last begins at 1000.5, past far = 1000.
  EXPECT_TRUE(f.sees({0, 0, -0.2f, 0.01f}));
  EXPECT_FALSE(f.sees({0, 0, -0.05f, 0.01f}));
  EXPECT_TRUE(f.sees({0, 0, -999.0f, 0.5f}));
  EXPECT_FALSE(f.sees({0, 0, -1001.0f, 0.5f}));
}

// The atmosphere's CPU maths: transmittance falls towards the horizon and is zero through the ground; red is
// scattered least; a longer path through the air in-scatters more and lets less through.
TEST(AtmosphereMaths, TransmittanceAndScatteringFollowThePathThroughTheAir) {
  const Atmosphere a;
  const ScatteringMedium m;
  // The last two arguments are the height and the cosine of the angle from straight up: 1 is
  // vertical, 0.05 nearly level, and negative values point down.
  const glm::vec3 up = atmosphere_transmittance(a, m, 0.0f, 1.0f);
  const glm::vec3 low = atmosphere_transmittance(a, m, 0.0f, 0.05f);
  EXPECT_GT(up.r, up.b) << "blue is scattered most";
  EXPECT_GT(up.b, low.b) << "a grazing ray crosses more air";
  EXPECT_GT(atmosphere_transmittance(a, m, 5000.0f, 0.05f).b, low.b) << "less air above a higher point";
  EXPECT_EQ(atmosphere_transmittance(a, m, 100.0f, -0.5f), glm::vec3(0.0f)) << "through the ground";
  // Vertical optical depth of an exponential layer is beta * H (the layer is thin against the top).
  const float rayleigh_only = std::exp(-(m.rayleigh_scattering.b * m.rayleigh_scale_height +
                                         (m.mie_scattering + m.mie_absorption) * m.mie_scale_height));
  EXPECT_NEAR(up.b, rayleigh_only, 0.01f);
  const glm::vec3 to_sun = glm::normalize(glm::vec3(0, 1, -1));
  // Both samples share height, view direction and sun, and differ only in path length, so any
  // difference comes from the extra air.
  const AtmosphereSample near = atmosphere_scattering(a, m, 10.0f, {0, 0, -1}, to_sun, 1000.0f);
  const AtmosphereSample far = atmosphere_scattering(a, m, 10.0f, {0, 0, -1}, to_sun, 20000.0f);
  EXPECT_GT(far.inscattering.b, near.inscattering.b);
  EXPECT_LT(far.transmittance.b, near.transmittance.b);
  EXPECT_GT(near.inscattering.b, near.inscattering.r) << "the air looks blue";
  const AtmosphereSample none = atmosphere_scattering(a, m, 10.0f, {0, 0, -1}, to_sun, 0.0f);
  // A path of zero length must add no light and remove none, so the comparison is exact.
  EXPECT_EQ(none.inscattering, glm::vec3(0.0f));
  EXPECT_EQ(none.transmittance, glm::vec3(1.0f));
}
