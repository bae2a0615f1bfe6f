/*
 * Checks the Transform maths on its own, then how local Transforms are multiplied down ChildOf
 * chains into GlobalTransform. Most propagation tests build an app with make_app, let one update
 * settle the spawned entities, edit the world, update again and compare global positions or whole
 * matrices. Forest supplies the usual pair of trees and expected_global an independent answer to
 * compare with. Counter, filled at the end of a frame, shows how many GlobalTransforms were marked
 * changed, so the tests also catch needless writes.
 */
#include "transform/transform.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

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

// The counting system runs in Last so that it sees what propagation marked during the same update.
// The count adds up over frames and is never reset, so tests compare it with an earlier reading.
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
  // A quarter turn about +Y takes -Z to -X and +X to -Z, which fixes the sign of the rotation as
  // well as its size.
  t.rotate_y(glm::half_pi<float>());
  expect_near(t.forward(), {-1, 0, 0});
  expect_near(t.right(), {0, 0, -1});

  Transform cam = Transform::from_xyz(0, 10, 10);
  cam.look_at({0, 0, 0});
  expect_near(cam.forward(), glm::normalize(glm::vec3(0, -1, -1)));
  // The forward vector says nothing about roll, so an upside-down camera would pass the line
  // above; this one rules it out.
  EXPECT_GT(cam.up().y, 0.0f);
  // Looking straight down must not give NaNs.
  Transform down = Transform::from_xyz(0, 5, 0);
  down.look_at({0, 0, 0});
  expect_near(down.forward(), {0, -1, 0});
}

TEST(Transform, MatrixRoundTripAndComposition) {
  // The scale is uniform on purpose. A non-uniform scale over a rotated child gives shear, which a
  // translation, rotation and scale cannot hold, and the comparison with the matrix product would
  // fail.
  Transform a = Transform::from_xyz(1, 2, 3).with_scale({2, 2, 2});
  a.rotate_y(0.7f);
  Transform b = Transform::from_xyz(0.5f, 0, -1);
  b.rotate_x(0.3f);
  const Transform ab = a.mul_transform(b);
  const glm::vec3 p(0.25f, -0.5f, 1.0f);
  // Pins the order of composition: in a.mul_transform(b), b acts on the point first and a second,
  // as in the matrix product a * b.
  expect_near(ab.transform_point(p), a.transform_point(b.transform_point(p)));
  expect_near(glm::vec3((a.compute_matrix() * b.compute_matrix()) * glm::vec4(p, 1)), ab.transform_point(p));
  const Transform back = Transform::from_matrix(a.compute_matrix());
  expect_near(back.translation, a.translation);
  expect_near(back.scale, a.scale);
  // A quaternion and its negative are the same rotation, so the dot product may come out as 1 or
  // -1; comparing components would fail for no reason.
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
  // Asserted before the first update, so propagation cannot be what added the component.
  ASSERT_NE(w.get<GlobalTransform>(child), nullptr) << "GlobalTransform comes with Transform";
  app.update(std::chrono::milliseconds(16));
  expect_near(w.get<GlobalTransform>(grandchild)->translation(), {10, 1, 2});

  w.get_mut<Transform>(parent)->rotate_y(glm::half_pi<float>());
  app.update(std::chrono::milliseconds(16));
  // Rotating the parent by 90 degrees about +Y turns the child's +Z offset into +X.
  expect_near(w.get<GlobalTransform>(grandchild)->translation(), {12, 1, 0});

  Entity other = w.spawn(Transform::from_xyz(-5, 0, 0)).id();
  // Reparenting keeps the local Transform, not the place in the world: the child drops the old
  // parent's offset and rotation, so the grandchild lands at (-5, 0, 0) + (0, 1, 0) + (0, 0, 2).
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

namespace {

void step(app::App& app) { app.update(std::chrono::milliseconds(16)); }

// Dereferences without a check, so the entity must already have a GlobalTransform, which may take
// a propagation first.
glm::vec3 global_at(const ecs::World& w, Entity e) { return w.get<GlobalTransform>(e)->translation(); }

// Two trees: root (10, 0, 0) > mid (0, 1, 0) > leaf (0, 0, 2), and other (-5, 0, 0) > side (0, 3, 0).
struct Forest {
  Entity root, mid, leaf, other, side;
  // Parents are spawned before their children because ChildOf needs the parent's id. Tests that
  // read global positions have to propagate after this.
  explicit Forest(ecs::World& w) {
    root = w.spawn(Transform::from_xyz(10, 0, 0)).id();
    mid = w.spawn(Transform::from_xyz(0, 1, 0), ecs::ChildOf{root}).id();
    leaf = w.spawn(Transform::from_xyz(0, 0, 2), ecs::ChildOf{mid}).id();
    other = w.spawn(Transform::from_xyz(-5, 0, 0)).id();
    side = w.spawn(Transform::from_xyz(0, 3, 0), ecs::ChildOf{other}).id();
  }
};

// The world matrix of `e` computed from scratch, as a walk down from its root multiplies it; empty when no root
// reaches `e` (an ancestor without Transform).
std::optional<glm::mat4> expected_global(const ecs::World& w, Entity e) {
  // Collected from the entity upwards and then walked backwards, so the root's matrix comes first.
  // Float products round differently when grouped differently; multiplying from the root down is
  // what lets callers compare with == instead of a tolerance.
  std::vector<Entity> chain{e};
  for (Entity a : ecs::ancestors(w, e)) chain.push_back(a);
  glm::mat4 m(1.0f);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Transform* t = w.get<Transform>(*it);
    // Applies to the entity itself as well as its ancestors: one missing Transform anywhere on the
    // chain means there is no expected value.
    if (t == nullptr) return std::nullopt;
    m = m * t->compute_matrix();
  }
  return m;
}

}  // namespace

TEST(TransformPropagation, FollowsEachKindOfChangeInTheFrameAfter) {
  struct Case {
    const char* what;
    // The entity to check is returned rather than fixed, because some cases spawn a new one and
    // others look below the node they edit.
    std::function<Entity(ecs::World&, const Forest&)> change;  // returns the entity to look at
    glm::vec3 expected;
  };
  const std::vector<Case> cases = {
      {"a moved parent moves its unchanged children",
       [](ecs::World& w, const Forest& f) {
         w.get_mut<Transform>(f.root)->translation.x = 20;
         return f.leaf;
       },
       {20, 1, 2}},
      {"a moved middle node moves its child, not its parent",
       [](ecs::World& w, const Forest& f) {
         w.get_mut<Transform>(f.mid)->translation.y = 4;
         return f.leaf;
       },
       {10, 4, 2}},
      {"reparenting under an unchanged parent",
       [](ecs::World& w, const Forest& f) {
         // Only the relation changes here. Neither the new parent nor the moved node has its
         // Transform written, so a search for changed Transforms alone would miss this.
         ecs::add_child(w, f.other, f.mid);
         return f.leaf;
       },
       {-5, 1, 2}},
      {"a child that loses its parent becomes a root",
       [](ecs::World& w, const Forest& f) {
         w.remove<ecs::ChildOf>(f.mid);
         return f.leaf;
       },
       {0, 1, 2}},
      {"a child added under an unchanged parent",
       [](ecs::World& w, const Forest& f) { return w.spawn(Transform::from_xyz(1, 1, 1), ecs::ChildOf{f.side}).id(); },
       {-4, 4, 1}},
      {"an entity spawned in a slot a despawned child freed",
       [](ecs::World& w, const Forest& f) {
         // The new entity may reuse the freed index, so nothing remembered for the old leaf may
         // leak into it. Its place comes from side at (-5, 3, 0) plus its own (0, 0, 7).
         w.despawn(f.leaf);
         return w.spawn(Transform::from_xyz(0, 0, 7), ecs::ChildOf{f.side}).id();
       },
       {-5, 3, 7}},
      {"a GlobalTransform written by someone else is put right",
       [](ecs::World& w, const Forest& f) {
         // The leaf's Transform is untouched; the tracked write to GlobalTransform is the only
         // sign that it needs recomputing.
         w.get_mut<GlobalTransform>(f.leaf)->matrix = glm::mat4(0.0f);
         return f.leaf;
       },
       {10, 1, 2}},
      {"a removed GlobalTransform comes back",
       [](ecs::World& w, const Forest& f) {
         w.remove<GlobalTransform>(f.side);
         return f.side;
       },
       {-5, 3, 0}},
      {"a Transform given back to a node reconnects its subtree",
       [](ecs::World& w, const Forest& f) {
         // Both edits fall between two updates, so propagation never runs while the node lacks a
         // Transform, yet the leaf below must still pick up the new y of 6.
         w.remove<Transform>(f.mid);
         w.insert(f.mid, Transform::from_xyz(0, 6, 0));
         return f.leaf;
       },
       {10, 6, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = make_app();
    auto& w = app.world();
    const Forest f(w);
    // Two updates let the marks left by spawning die down, so that the single step after the
    // change has to react to that change alone.
    step(app);
    step(app);
    const Entity look = c.change(w, f);
    step(app);
    ASSERT_NE(w.get<GlobalTransform>(look), nullptr);
    expect_near(global_at(w, look), c.expected);
  }
}

TEST(TransformPropagation, DespawnedParentTakesItsSubtreeAndLeavesTheRest) {
  auto app = make_app();
  auto& w = app.world();
  const Forest f(w);
  step(app);
  const int before = w.resource<Counter>().changed;
  w.despawn(f.root);
  w.get_mut<Transform>(f.other)->translation.z = 1;
  step(app);
  EXPECT_FALSE(w.contains(f.mid));
  EXPECT_FALSE(w.contains(f.leaf));
  expect_near(global_at(w, f.side), {-5, 3, 1});
  // The two are other and side: side did not move locally but inherits the new z of 1.
  EXPECT_EQ(w.resource<Counter>().changed, before + 2) << "only the moved tree is written";
}

TEST(TransformPropagation, StaticTreeIsLeftUntouched) {
  auto app = make_app();
  auto& w = app.world();
  const Forest f(w);
  step(app);
  const auto ticks = w.component_ticks<GlobalTransform>(f.leaf);
  // A value nobody marked changed stays as it is: propagation does not even visit a tree nothing touched.
  const glm::mat4 stale(2.0f);
  // The untracked write changes the value without marking it, so if propagation did visit this
  // leaf, the comparison below would show the matrix overwritten.
  w.get_mut_untracked<GlobalTransform>(f.leaf)->matrix = stale;
  const int before = w.resource<Counter>().changed;
  for (int i = 0; i < 3; ++i) step(app);
  EXPECT_EQ(w.resource<Counter>().changed, before);
  EXPECT_EQ(w.get<GlobalTransform>(f.leaf)->matrix, stale);
  EXPECT_EQ(w.component_ticks<GlobalTransform>(f.leaf)->changed, ticks->changed);
  // Touching its root without moving it recomputes the same values and still marks nothing.
  w.get_mut<Transform>(f.root);
  // Root and mid come out equal to what they hold and stay unmarked, but the walk must still go on
  // below them, or the stale leaf would not be reached.
  step(app);
  EXPECT_EQ(w.resource<Counter>().changed, before + 1) << "only the stale leaf moved back";
  expect_near(global_at(w, f.leaf), {10, 1, 2});
}

TEST(TransformPropagation, CallsOutsideAnAppAndInsideAFrameSeeLaterChanges) {
  ecs::World w;
  const Entity a = w.spawn(Transform::from_xyz(1, 0, 0)).id();
  const Entity b = w.spawn(Transform::from_xyz(0, 2, 0), ecs::ChildOf{a}).id();
  propagate_transforms(w);
  expect_near(global_at(w, b), {1, 2, 0});
  w.get_mut<Transform>(a)->translation.x = 4;  // no system ran in between: the world's tick did not move
  propagate_transforms(w);
  expect_near(global_at(w, b), {4, 2, 0});
  // Also written at the same tick as the propagation before it, so a test for strictly newer
  // changes would miss it.
  w.get_mut<GlobalTransform>(b)->matrix = glm::mat4(0.0f);
  propagate_transforms(w);
  expect_near(global_at(w, b), {4, 2, 0});

  // A system that brings positions up to date part-way and moves things afterwards (as the power rebuild does).
  auto app = make_app();
  auto& aw = app.world();
  const Forest f(aw);
  // The call in the middle deals with the root at 30. The later move to 40 has to be caught by a
  // propagation that still follows in the same update, although one has already run in this frame.
  app.add_systems(app::Update, [f](ecs::World& world) {
    world.get_mut<Transform>(f.root)->translation.x = 30;
    propagate_transforms(world);
    world.get_mut<Transform>(f.other)->translation.x = 40;
  });
  step(app);
  expect_near(global_at(aw, f.leaf), {30, 1, 2});
  expect_near(global_at(aw, f.side), {40, 3, 0});
}

// Only the named entities are brought up to date, each exactly as propagation computes it; the next propagation
// still finishes everything else.
TEST(TransformPropagation, NamedEntitiesAloneComeUpToDate) {
  ecs::World w;
  const Forest f(w);
  propagate_transforms(w);
  const glm::mat4 leaf_before = w.get<GlobalTransform>(f.leaf)->matrix;
  Transform moved = Transform::from_xyz(20, 0, 5);
  moved.rotate_y(0.7f);
  *w.get_mut<Transform>(f.root) = moved;
  // Its chain runs through root, mid and leaf, so its matrix needs the root's new Transform while
  // the stored matrix of leaf, which lies on the way, must stay old.
  const Entity fresh = w.spawn(Transform::from_xyz(0, 0, 3).with_scale(glm::vec3(1.5f)), ecs::ChildOf{f.leaf}).id();
  // The parent is spawned without any component, so the chain ends at an entity with no Transform.
  const Entity cut = w.spawn(Transform::from_xyz(1, 1, 1), ecs::ChildOf{w.spawn().id()}).id();

  // The descendant is listed before its ancestor, so the result must not depend on the order of
  // the list.
  const std::vector<Entity> named{fresh, f.mid, cut};
  propagate_entities(w, named);
  ASSERT_NE(w.get<GlobalTransform>(fresh), nullptr);
  EXPECT_EQ(w.get<GlobalTransform>(fresh)->matrix, *expected_global(w, fresh));
  EXPECT_EQ(w.get<GlobalTransform>(f.mid)->matrix, *expected_global(w, f.mid));
  EXPECT_EQ(w.get<GlobalTransform>(f.leaf)->matrix, leaf_before) << "between two named entities, not named";
  EXPECT_EQ(w.get<GlobalTransform>(cut), nullptr) << "no root reaches it";

  // The partial call must not use up the root's change mark: leaf is still out of date here and
  // only this pass corrects it.
  propagate_transforms(w);
  for (Entity e : {f.root, f.mid, f.leaf, fresh, f.other, f.side}) {
    EXPECT_EQ(w.get<GlobalTransform>(e)->matrix, *expected_global(w, e)) << e;
  }
}

// Random edits of a forest over many frames; after every frame each GlobalTransform a root reaches equals the
// product along its chain exactly, and is marked changed exactly when its value moved.
TEST(TransformPropagation, RandomEditsKeepEveryGlobalExact) {
  auto app = make_app();
  auto& w = app.world();
  std::mt19937 rng(23);
  // The list must not be empty, since size() - 1 would wrap around to a huge index; both kinds of
  // caller check that first.
  auto pick = [&](const std::vector<Entity>& v) {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
  };
  auto coin = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  auto random_transform = [&] {
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    Transform t = Transform::from_xyz(u(rng), u(rng), u(rng));
    t.rotate_y(u(rng));
    t.rotate_x(u(rng));
    return t.with_scale(glm::vec3(1.0f + 0.1f * u(rng)));
  };
  std::vector<Entity> live;
  for (int i = 0; i < 60; ++i) {
    auto e = w.spawn(random_transform());
    // A parent is picked only from entities spawned earlier, so the starting forest cannot contain
    // a cycle.
    if (!live.empty() && coin(80)) e.insert(ecs::ChildOf{pick(live)});
    live.push_back(e.id());
  }
  for (int frame = 0; frame < 80; ++frame) {
    // Despawning takes whole subtrees, and dead ids are dropped only here. Later edits in the same
    // frame can still pick one, hence the checks for null and contains below.
    std::erase_if(live, [&](Entity e) { return !w.contains(e); });
    for (int edit = 0; edit < 6 && !live.empty(); ++edit) {
      const Entity e = pick(live);
      switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
        case 0:
          if (Transform* t = w.get_mut<Transform>(e)) *t = random_transform();
          break;
        case 1:
          w.get_mut<Transform>(e);
          break;  // marked, not moved
        case 2: {
          const Entity p = pick(live);
          const auto below = ecs::descendants(w, e);
          // Hanging an entity under itself or one of its descendants would close a loop that no
          // root reaches.
          if (p != e && std::find(below.begin(), below.end(), p) == below.end()) ecs::add_child(w, p, e);
          break;
        }
        case 3:
          w.remove<ecs::ChildOf>(e);
          break;
        case 4:
          if (coin(30)) w.despawn(e);
          break;
        case 5:
          live.push_back(w.spawn(random_transform(), ecs::ChildOf{e}).id());
          break;
        case 6:
          w.remove<Transform>(e);
          break;
        case 7:
          if (w.has<Transform>(e)) w.insert(e, random_transform());
          break;
      }
      // Giving the Transform back only half of the time yields both subtrees reconnected within a
      // frame and subtrees that stay cut off for several.
      if (!w.has<Transform>(e) && w.contains(e) && coin(50)) w.insert(e, random_transform());
    }
    std::vector<std::pair<Entity, glm::mat4>> before;
    for (auto [e, g] : w.query<Entity, const GlobalTransform&>()) before.emplace_back(e, g.matrix);
    // Read after the edits and before the update, so a later tick on a GlobalTransform means the
    // update marked it, not an edit.
    const ecs::Tick frame_start = w.change_tick();
    step(app);
    for (auto [e, g] : w.query<Entity, const GlobalTransform&>()) {
      const auto want = expected_global(w, e);
      if (!want) continue;  // cut off from every root: left as it was
      ASSERT_EQ(g.matrix, *want) << "frame " << frame << ", entity " << e;
    }
    for (const auto& [e, m] : before) {
      const GlobalTransform* g = w.get<GlobalTransform>(e);
      if (g == nullptr) continue;
      const bool marked = w.component_ticks<GlobalTransform>(e)->changed > frame_start;
      // Compares two booleans, so it fails both for a moved value left unmarked and for a mark on
      // an unmoved one. Entities cut off from a root are included.
      EXPECT_EQ(marked, g->matrix != m) << "frame " << frame << ", entity " << e;
    }
  }
}
