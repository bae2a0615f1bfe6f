#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "physics/physics.hpp"

using namespace tw;
using namespace tw::physics;
using ecs::Entity;
using transform::Transform;

namespace {

constexpr auto kStep = std::chrono::microseconds(15625);  // the default 64 Hz fixed step

struct PhysicsApp : ::testing::Test {
  app::App app;
  void SetUp() override {
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, PhysicsPlugin{});
    app.update(kStep);  // the start-up frame takes no fixed step
  }
  ecs::World& w() { return app.world(); }
  PhysicsWorld& pw() { return w().resource_mut<PhysicsWorld>(); }
  void run_secs(double s) {
    const int frames = int(std::lround(s / 0.015625));
    for (int i = 0; i < frames; ++i) app.update(kStep);
  }
  glm::vec3 pos(Entity e) { return w().get<Transform>(e)->translation; }
};

TEST_F(PhysicsApp, SphereComesToRestOnAHeightFieldAtItsSurface) {
  // 9 x 9 samples over 16 x 16 m: flat at 2 m, with a 6 m wall along x = -8 so that the height range is not
  // centred on zero (Bullet centres height fields on their range; the collider must not shift).
  const std::uint32_t n = 9;
  std::vector<float> h(n * n, 2.0f);
  for (std::uint32_t z = 0; z < n; ++z) h[z * n + 0] = 6.0f;
  w().spawn(Transform{}, RigidBody::fixed(), Collider::heightfield(n, h, {16.0f, 1.0f, 16.0f}));
  Entity ball = w().spawn(Transform::from_xyz(1.0f, 8.0f, 1.0f), RigidBody::dynamic(), Collider::sphere(0.5f)).id();
  run_secs(3.0);
  EXPECT_NEAR(pos(ball).y, 2.5f, 0.03f);
  EXPECT_NEAR(pos(ball).x, 1.0f, 0.05f);
  EXPECT_LT(glm::length(w().get<LinearVelocity>(ball)->value), 0.05f);
}

TEST_F(PhysicsApp, RaysFindHeightFieldSamplesAtTheirScaledHeights) {
  const std::uint32_t n = 5;
  std::vector<float> h(n * n);
  for (std::uint32_t z = 0; z < n; ++z)
    for (std::uint32_t x = 0; x < n; ++x) h[z * n + x] = 0.25f * float(x) + 0.5f * float(z);
  w().spawn(Transform::from_xyz(10.0f, 1.0f, 0.0f), RigidBody::fixed(),
            Collider::heightfield(n, h, {8.0f, 2.0f, 4.0f}));
  run_secs(0.02);
  for (std::uint32_t z = 0; z < n; ++z) {
    for (std::uint32_t x = 0; x < n; ++x) {
      // Samples on the rim are probed a millimetre inside.
      const float in_x = x == 0 ? 1e-3f : (x == n - 1 ? -1e-3f : 0.0f);
      const float in_z = z == 0 ? 1e-3f : (z == n - 1 ? -1e-3f : 0.0f);
      const float wx = 10.0f - 4.0f + 2.0f * float(x) + in_x, wz = -2.0f + 1.0f * float(z) + in_z;
      auto hit = pw().cast_ray({wx, 50.0f, wz}, {0, -1, 0}, 100.0f, true);
      ASSERT_TRUE(hit) << x << "," << z;
      EXPECT_NEAR(hit->point.y, 1.0f + 2.0f * h[z * n + x], 2e-3f) << x << "," << z;
    }
  }
}

struct RayCase {
  const char* name;
  std::uint32_t mask;
  int exclude;  // index of the box to exclude, -1 for none
  int expect;   // index of the expected box, -1 for no hit
};

TEST_F(PhysicsApp, RayCastsRespectMasksAndExclusions) {
  // Three boxes along +X at 5, 10 and 15 m, in layers 1, 2 and 4.
  Entity box[3];
  for (int i = 0; i < 3; ++i) {
    box[i] = w().spawn(Transform::from_xyz(5.0f * float(i + 1), 0, 0), RigidBody::fixed(),
                       Collider::box(glm::vec3(0.5f)), CollisionLayers{1u << i, kAllLayers})
                 .id();
  }
  run_secs(0.02);
  const RayCase cases[] = {
      {"all layers", kAllLayers, -1, 0}, {"layer 2 only", 2, -1, 1},     {"layers 2 and 4", 6, -1, 1},
      {"layer 4 only", 4, -1, 2},        {"no layer", 8, -1, -1},        {"first excluded", kAllLayers, 0, 1},
      {"hit one excluded", 2, 1, -1},    {"mask 5, first out", 5, 0, 2},
  };
  for (const RayCase& c : cases) {
    QueryFilter f = QueryFilter::from_mask(c.mask);
    if (c.exclude >= 0) f.exclude(box[c.exclude]);
    auto hit = pw().cast_ray({0, 0, 0}, {1, 0, 0}, 100.0f, true, f);
    if (c.expect < 0) {
      EXPECT_FALSE(hit) << c.name;
      continue;
    }
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit->entity, box[c.expect]) << c.name;
    EXPECT_NEAR(hit->distance, 5.0f * float(c.expect + 1) - 0.5f, 1e-3f) << c.name;
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-3f) << c.name;
  }
  // Too short, and degenerate rays.
  EXPECT_FALSE(pw().cast_ray({0, 0, 0}, {1, 0, 0}, 4.0f, true));
  EXPECT_FALSE(pw().cast_ray({0, 0, 0}, {0, 0, 0}, 100.0f, true));
  EXPECT_FALSE(pw().cast_ray({0, 0, 0}, {1, 0, 0}, -1.0f, true));
  EXPECT_FALSE(pw().cast_ray({0, 0, 0}, {NAN, 0, 0}, 100.0f, true));
  // Solid: inside the first box hits it at once; not solid looks past the inside.
  auto inside = pw().cast_ray({5.0f, 0, 0}, {1, 0, 0}, 100.0f, true);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->entity, box[0]);
  EXPECT_FLOAT_EQ(inside->distance, 0.0f);
  auto all = pw().cast_ray_all({0, 0, 0}, {1, 0, 0}, 100.0f);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].entity, box[0]);
  EXPECT_EQ(all[2].entity, box[2]);
}

TEST_F(PhysicsApp, WorldFollowsComponentChangesAndDespawns) {
  Entity e = w().spawn(Transform::from_xyz(0, -5, 0), RigidBody::fixed(), Collider::sphere(1.0f)).id();
  run_secs(0.02);
  EXPECT_EQ(pw().object_count(), 1u);
  auto down = [&] { return pw().cast_ray({0, 0, 0}, {0, -1, 0}, 100.0f, true); };
  ASSERT_TRUE(down());
  EXPECT_NEAR(down()->distance, 4.0f, 1e-3f);

  w().insert(e, Collider::sphere(2.0f));  // replaced shape
  run_secs(0.02);
  EXPECT_NEAR(down()->distance, 3.0f, 1e-3f);

  w().get_mut<Collider>(e)->shape = SphereShape{3.0f};  // changed in place
  run_secs(0.02);
  EXPECT_NEAR(down()->distance, 2.0f, 1e-3f);

  w().get_mut<Transform>(e)->translation.y = -10.0f;  // a moved static collider
  run_secs(0.02);
  EXPECT_NEAR(down()->distance, 7.0f, 1e-3f);

  w().insert(e, CollisionLayers{4, kAllLayers});
  run_secs(0.02);
  EXPECT_FALSE(pw().cast_ray({0, 0, 0}, {0, -1, 0}, 100.0f, true, QueryFilter::from_mask(1)));
  EXPECT_TRUE(pw().cast_ray({0, 0, 0}, {0, -1, 0}, 100.0f, true, QueryFilter::from_mask(4)));

  w().remove<Collider>(e);
  run_secs(0.02);
  EXPECT_FALSE(down());
  EXPECT_EQ(pw().object_count(), 0u);

  w().insert(e, Collider::sphere(1.0f));
  run_secs(0.02);
  EXPECT_TRUE(down());
  w().despawn(e);
  run_secs(0.02);
  EXPECT_FALSE(down());
  EXPECT_EQ(pw().object_count(), 0u);
}

struct PlacementCase {
  const char* name;
  void (*change)(ecs::World&, Entity parent, Entity other_parent, Entity part);
  float distance;      // from the origin straight down to the part's sphere after the change
  std::size_t placed;  // static objects the step after the change places again
};

// Static colliders follow their own and their ancestors' moves and parent links, and the step leaves every
// static collider that nothing moved where it is.
TEST_F(PhysicsApp, StaticCollidersArePlacedAgainOnlyWhenTheyOrAnAncestorMove) {
  const PlacementCase cases[] = {
      {"nothing moved", [](ecs::World&, Entity, Entity, Entity) {}, 7.0f, 0},
      {"its own Transform",
       [](ecs::World& w, Entity, Entity, Entity part) { w.get_mut<Transform>(part)->translation.y = -5; }, 9.0f, 1},
      {"its parent's Transform",
       [](ecs::World& w, Entity parent, Entity, Entity) { w.get_mut<Transform>(parent)->translation.y = -10; }, 12.0f,
       1},
      {"its parent link removed", [](ecs::World& w, Entity, Entity, Entity part) { w.remove<ecs::ChildOf>(part); },
       2.0f, 1},
      {"a new parent", [](ecs::World& w, Entity, Entity other, Entity part) { w.insert(part, ecs::ChildOf{other}); },
       22.0f, 1},
  };
  for (const PlacementCase& c : cases) {
    // A sphere 3 m below its parent at -5 m, and two static spheres far off that never move.
    Entity parent = w().spawn(Transform::from_xyz(0, -5, 0)).id();
    Entity other = w().spawn(Transform::from_xyz(0, -20, 0)).id();
    Entity part =
        w().spawn(Transform::from_xyz(0, -3, 0), RigidBody::fixed(), Collider::sphere(1.0f), ecs::ChildOf{parent}).id();
    Entity far[] = {w().spawn(Transform::from_xyz(50, 0, 0), RigidBody::fixed(), Collider::sphere(1.0f)).id(),
                    w().spawn(Transform::from_xyz(-50, 0, 0), Collider::sphere(1.0f)).id()};
    run_secs(0.04);
    EXPECT_EQ(pw().statics_placed(), 0u) << c.name;
    c.change(w(), parent, other, part);
    run_secs(0.02);
    auto hit = pw().cast_ray({0, 0, 0}, {0, -1, 0}, 100.0f, true);
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit->entity, part) << c.name;
    EXPECT_NEAR(hit->distance, c.distance, 1e-3f) << c.name;
    EXPECT_EQ(pw().statics_placed(), c.placed) << c.name;
    EXPECT_TRUE(pw().cast_ray({50, 5, 0}, {0, -1, 0}, 10.0f, true)) << c.name;
    for (Entity e : {parent, other, far[0], far[1]}) w().despawn(e);
    if (w().contains(part)) w().despawn(part);
    run_secs(0.02);
  }
}

// A static body below a moving one is its own object and follows the moving body, a step behind at most.
TEST_F(PhysicsApp, AStaticBodyBelowAMovingOneFollowsIt) {
  Entity mover = w().spawn(Transform::from_xyz(0, -10, 0), RigidBody::kinematic(), Collider::sphere(0.5f),
                           LinearVelocity{{0, -1, 0}})
                     .id();
  Entity fixed =
      w().spawn(Transform::from_xyz(0, 5, 0), RigidBody::fixed(), Collider::sphere(1.0f), ecs::ChildOf{mover}).id();
  run_secs(1.0);
  EXPECT_LT(pos(mover).y, -10.9f);
  auto hit = pw().cast_ray({0, 0, 0}, {0, -1, 0}, 100.0f, true);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entity, fixed);
  EXPECT_NEAR(hit->distance, -(pos(mover).y + 6.0f), 0.04f);
}

struct PairCase {
  const char* name;
  RigidBody a, b;
  std::size_t pairs;
};

TEST_F(PhysicsApp, OnlyPairsWithAMovingBodyAreKept) {
  const PairCase cases[] = {
      {"fixed and fixed", RigidBody::fixed(), RigidBody::fixed(), 0},
      {"fixed and dynamic", RigidBody::fixed(), RigidBody::dynamic(), 1},
      {"fixed and kinematic", RigidBody::fixed(), RigidBody::kinematic(), 1},
      {"dynamic and kinematic", RigidBody::dynamic(), RigidBody::kinematic(), 1},
  };
  for (const PairCase& c : cases) {
    // Two overlapping boxes without gravity, so neither moves off the other in the one step.
    Entity a = w().spawn(Transform{}, c.a, Collider::box(glm::vec3(1.0f)), GravityScale{0.0f}).id();
    Entity b = w().spawn(Transform::from_xyz(0.5f, 0, 0), c.b, Collider::box(glm::vec3(1.0f)), GravityScale{0.0f}).id();
    run_secs(0.02);
    EXPECT_EQ(pw().pair_count(), c.pairs) << c.name;
    w().get_mut<Transform>(a)->translation.z = 0.25f;  // a moved fixed collider finds no new pair either
    run_secs(0.02);
    EXPECT_EQ(pw().pair_count(), c.pairs) << c.name;
    w().despawn(a);
    w().despawn(b);
    run_secs(0.02);
    EXPECT_EQ(pw().pair_count(), 0u) << c.name;
  }
}

TEST_F(PhysicsApp, ChildCollidersJoinTheirBodyAndTurnStaticWhenTheBodyGoes) {
  // A dynamic body (no gravity) with its collider on a child 2 m below it.
  Entity body = w().spawn(Transform::from_xyz(0, 10, 0), RigidBody::dynamic(), GravityScale{0.0f}).id();
  Entity part = w().spawn(Transform::from_xyz(0, -2, 0), Collider::box(glm::vec3(0.5f)), ecs::ChildOf{body}).id();
  run_secs(0.02);
  EXPECT_EQ(pw().object_count(), 1u);
  auto hit = pw().cast_ray({0, 0, 0}, {0, 1, 0}, 100.0f, true);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entity, part);
  EXPECT_EQ(hit->body, body);
  EXPECT_NEAR(hit->distance, 7.5f, 1e-3f);
  EXPECT_FALSE(pw().cast_ray({0, 0, 0}, {0, 1, 0}, 100.0f, true, QueryFilter{}.exclude(body)));

  w().remove<RigidBody>(body);  // the collider stays as a static one
  run_secs(0.02);
  hit = pw().cast_ray({0, 0, 0}, {0, 1, 0}, 100.0f, true);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entity, part);
  w().despawn(body);  // takes the child with it
  run_secs(0.02);
  EXPECT_EQ(pw().object_count(), 0u);
}

TEST_F(PhysicsApp, BodySettingsShapeTheMotion) {
  auto spawn = [&](float x, auto... extra) {
    return w().spawn(Transform::from_xyz(x, 10, 0), RigidBody::dynamic(), Collider::sphere(0.5f), extra...).id();
  };
  Entity falling = spawn(0.0f);
  Entity floating = spawn(5.0f, GravityScale{0.0f});
  Entity damped = spawn(10.0f, GravityScale{0.0f}, LinearDamping{8.0f}, LinearVelocity{{10, 0, 0}});
  Entity drifting = spawn(-10.0f, GravityScale{0.0f}, LinearVelocity{{0, 0, 2}}, NoTransformInterpolation{});
  Entity spinning_locked = spawn(20.0f, GravityScale{0.0f}, LockedAxes::rotation_locked(), AngularVelocity{{0, 3, 0}});
  Entity kin = w().spawn(Transform::from_xyz(30, 0, 0), RigidBody::kinematic(), Collider::sphere(0.5f),
                         LinearVelocity{{0, 1, 0}}, NoTransformInterpolation{})
                   .id();
  run_secs(1.0);
  EXPECT_NEAR(pos(falling).y, 10.0f - 0.5f * 9.81f, 0.2f);
  EXPECT_FLOAT_EQ(pos(floating).y, 10.0f);
  EXPECT_LT(w().get<LinearVelocity>(damped)->value.x, 0.01f);  // 10 * e^-8 is far below
  EXPECT_GT(w().get<LinearVelocity>(damped)->value.x, 0.0f);
  EXPECT_NEAR(pos(drifting).z, 2.0f, 1e-3f);
  EXPECT_NEAR(glm::length(w().get<AngularVelocity>(spinning_locked)->value), 0.0f, 1e-6f);
  EXPECT_NEAR(pos(kin).y, 1.0f, 1e-3f);

  // A Transform written from outside is a teleport.
  w().get_mut<Transform>(floating)->translation = {100, 0, 0};
  run_secs(0.1);
  EXPECT_NEAR(pos(floating).x, 100.0f, 1e-4f);
}

TEST_F(PhysicsApp, MovingBodiesAreInterpolatedBetweenSteps) {
  Entity a = w().spawn(Transform{}, RigidBody::dynamic(), Collider::sphere(0.5f), GravityScale{0.0f},
                       LinearVelocity{{1, 0, 0}})
                 .id();
  Entity b = w().spawn(Transform::from_xyz(0, 5, 0), RigidBody::dynamic(), Collider::sphere(0.5f), GravityScale{0.0f},
                       LinearVelocity{{1, 0, 0}}, NoTransformInterpolation{})
                 .id();
  const float dt = 0.015625f;
  for (int i = 0; i < 3; ++i) app.update(kStep);
  const float x0 = pos(b).x;
  EXPECT_NEAR(x0, 3 * dt, 1e-5f);
  // Rendering runs one step behind: with no time left over it shows the previous step.
  EXPECT_NEAR(pos(a).x, x0 - dt, 1e-5f);
  app.update(kStep / 2);  // no step; half way to the next
  EXPECT_NEAR(pos(b).x, x0, 1e-5f);
  EXPECT_NEAR(pos(a).x, x0 - 0.5f * dt, 1e-4f);  // between the last two steps
  EXPECT_NEAR(w().get<transform::GlobalTransform>(a)->translation().x, pos(a).x, 1e-6f);
  app.update(kStep);  // one step, overstep stays half
  EXPECT_NEAR(pos(b).x, x0 + dt, 1e-4f);
  EXPECT_NEAR(pos(a).x, x0 + 0.5f * dt, 1e-4f);
}

TEST_F(PhysicsApp, ShapeCastsStopAtTheFirstCollider) {
  Entity floor = w().spawn(Transform::from_xyz(0, -1, 0), RigidBody::fixed(), Collider::box({10, 1, 10})).id();
  run_secs(0.02);
  auto hit = pw().cast_shape(SphereShape{0.5f}, {0, 5, 0}, {1, 0, 0, 0}, {0, -1, 0}, 20.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entity, floor);
  EXPECT_NEAR(hit->distance, 4.5f, 0.01f);
  EXPECT_NEAR(hit->normal.y, 1.0f, 1e-3f);
  EXPECT_FALSE(pw().cast_shape(SphereShape{0.5f}, {0, 5, 0}, {1, 0, 0, 0}, {0, -1, 0}, 4.0f));
  EXPECT_FALSE(
      pw().cast_shape(SphereShape{0.5f}, {0, 5, 0}, {1, 0, 0, 0}, {0, -1, 0}, 20.0f, QueryFilter{}.exclude(floor)));
  auto box = pw().cast_shape(BoxShape{{1, 1, 1}}, {0, 5, 0}, {1, 0, 0, 0}, {0, -1, 0}, 20.0f);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->distance, 4.0f, 0.01f);
  // Already touching at the start.
  auto sunk = pw().cast_shape(SphereShape{0.5f}, {0, 0.2f, 0}, {1, 0, 0, 0}, {0, -1, 0}, 5.0f);
  ASSERT_TRUE(sunk);
  EXPECT_EQ(sunk->entity, floor);
  EXPECT_FLOAT_EQ(sunk->distance, 0.0f);
  // Concave shapes do not sweep.
  EXPECT_FALSE(pw().cast_shape(std::get<HeightFieldShape>(Collider::heightfield(2, {0, 0, 0, 0}, {1, 1, 1}).shape),
                               {0, 5, 0}, {1, 0, 0, 0}, {0, -1, 0}, 20.0f));
}

TEST_F(PhysicsApp, NonFiniteAndEmptyDataAreLeftOutWithoutHarm) {
  Entity nan_static = w().spawn(Transform::from_xyz(NAN, 0, 0), RigidBody::fixed(), Collider::sphere(1.0f)).id();
  Entity moving = w().spawn(Transform::from_xyz(0, 5, 0), RigidBody::dynamic(), Collider::sphere(0.5f),
                            GravityScale{0.0f}, NoTransformInterpolation{})
                      .id();
  w().spawn(Transform{}, RigidBody::fixed(), Collider::heightfield(4, {1, 2, 3}, {1, 1, 1}));  // too few heights
  w().spawn(Transform{}, RigidBody::fixed(), Collider::trimesh({}, {}));
  w().spawn(Transform::from_xyz(0, -3, 0), RigidBody::fixed(), Collider::sphere(1.0f));
  run_secs(0.05);
  EXPECT_EQ(pw().object_count(), 2u);                         // the moving sphere and the last one
  w().get_mut<Transform>(moving)->translation = {NAN, 0, 0};  // a non-finite teleport is refused
  w().get_mut<LinearVelocity>(moving)->value = {INFINITY, 0, 0};
  run_secs(0.05);
  EXPECT_FLOAT_EQ(w().get<Transform>(moving)->translation.y, 5.0f);
  EXPECT_TRUE(std::isfinite(w().get<Transform>(moving)->translation.x));
  auto hit = pw().cast_ray({0, 0, 0}, {0, -1, 0}, 10.0f, true);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 2.0f, 1e-3f);
  // Fixed, the static collider appears.
  w().get_mut<Transform>(nan_static)->translation = {0, 4, 0};
  run_secs(0.05);
  EXPECT_EQ(pw().object_count(), 3u);
  auto up = pw().cast_ray({0, 0, 0}, {0, 1, 0}, 10.0f, true);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->entity, nan_static);
}

TEST_F(PhysicsApp, TriangleMeshCollider) {
  // One quad at y = 0 spanning [-5, 5]^2.
  w().spawn(Transform{}, RigidBody::fixed(),
            Collider::trimesh({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 2, 1, 0, 3, 2}));
  Entity ball = w().spawn(Transform::from_xyz(0, 3, 0), RigidBody::dynamic(), Collider::sphere(0.5f)).id();
  run_secs(2.0);
  EXPECT_NEAR(pos(ball).y, 0.5f, 0.03f);
}

}  // namespace
