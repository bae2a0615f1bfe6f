// Colliders built from the meshes of shipped models spawned through the scene layer, as the game spawns them: a
// building, a terrain rock and an extraction-site marker, each hit by rays where its meshes are and missed beside.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "asset/plugin.hpp"
#include "asset/source.hpp"
#include "physics/physics.hpp"
#include "render/render.hpp"
#include "scene/scene_root.hpp"

using namespace tw;
using namespace tw::physics;
using ecs::Entity;
using transform::Transform;

namespace {

std::vector<unsigned char> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct MeshInWorld {
  Entity entity;
  std::vector<glm::vec3> points;  // world positions of the mesh's vertices
};

struct ShippedModels : ::testing::TestWithParam<const char*> {
  app::App app;
  std::vector<unsigned char> bytes;
  Entity root;

  void spawn(const char* path, const Transform& at) {
    const std::filesystem::path file = std::filesystem::path(TW_CONTENT_DIR) / path;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "content not generated: " << file;
    bytes = read_file(file);
    asset::EmbeddedEntry entries[] = {{path, bytes.data(), bytes.size()}};
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, render::RenderPlugin{},
                    asset::EmbeddedAssetPlugin{asset::EmbeddedTable{entries, 1}}, asset::AssetPlugin{},
                    scene::ScenePlugin{}, PhysicsPlugin{});
    // As buildings and rocks do: colliders for the whole hierarchy once the scene is there.
    app.add_observer([](ecs::On<scene::SceneInstanceReady> ev, ecs::Commands cmd) {
      cmd.entity(ev.entity())
          .insert(RigidBody::fixed(), ColliderConstructorHierarchy{ColliderConstructorHierarchy::Kind::ConvexHull, true,
                                                                   CollisionLayers{2, 27}});
    });
    auto& server = app.world().resource<asset::AssetServer>();
    root = app.world().spawn(at, scene::SceneRoot{server.load<asset::GltfScene>(std::string(path) + "#Scene0")}).id();
    for (int i = 0; i < 200 && !app.world().has<scene::SceneSpawned>(root); ++i) {
      server.wait_idle();
      app.update(std::chrono::microseconds(15625));
    }
    for (int i = 0; i < 3; ++i) app.update(std::chrono::microseconds(15625));
  }

  std::vector<MeshInWorld> meshes() {
    std::vector<MeshInWorld> out;
    ecs::World& w = app.world();
    for (Entity e : ecs::descendants(w, root)) {
      const MeshData* m = w.get<MeshData>(e);
      const auto* g = w.get<transform::GlobalTransform>(e);
      if (m == nullptr || g == nullptr) continue;
      MeshInWorld mw{e, {}};
      for (glm::vec3 p : m->geometry->positions) mw.points.push_back(g->transform_point(p));
      out.push_back(std::move(mw));
    }
    return out;
  }
};

TEST_P(ShippedModels, RaysHitEveryMeshOfTheSpawnedModelAndMissBesideIt) {
  spawn(GetParam(), Transform::from_xyz(20, 3, -5).with_rotation(glm::angleAxis(0.7f, glm::vec3(0, 1, 0))));
  if (IsSkipped()) return;
  ecs::World& w = app.world();
  ASSERT_TRUE(w.has<scene::SceneSpawned>(root)) << GetParam();
  EXPECT_FALSE(w.has<ColliderConstructorHierarchy>(root));
  const std::vector<MeshInWorld> ms = meshes();
  ASSERT_FALSE(ms.empty()) << GetParam() << ": the spawner gave its meshes no triangle data";
  const PhysicsWorld& pw = w.resource<PhysicsWorld>();
  glm::vec3 lo(1e9f), hi(-1e9f);
  for (const MeshInWorld& m : ms) {
    ASSERT_TRUE(w.has<Collider>(m.entity));
    EXPECT_EQ(w.get<CollisionLayers>(m.entity)->memberships, 2u);
    // The extreme points of a mesh lie on its hull: a ray down onto the highest point (this mesh alone) meets it
    // there, and one from far out along +X onto the point furthest in +X meets it there.
    glm::vec3 top = m.points[0], east = m.points[0];
    for (glm::vec3 p : m.points) {
      top = p.y > top.y ? p : top;
      east = p.x > east.x ? p : east;
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    QueryFilter only_this = QueryFilter::from_mask(2);
    for (const MeshInWorld& other : ms)
      if (other.entity != m.entity) only_this.exclude(other.entity);
    auto down = pw.cast_ray(top + glm::vec3(0, 10, 0), {0, -1, 0}, 20.0f, false, only_this);
    ASSERT_TRUE(down) << GetParam();
    EXPECT_EQ(down->entity, m.entity);
    EXPECT_EQ(down->body, root);
    EXPECT_NEAR(down->point.y, top.y, 0.01f);
    auto west = pw.cast_ray(east + glm::vec3(10, 0, 0), {-1, 0, 0}, 20.0f, false, only_this);
    ASSERT_TRUE(west) << GetParam();
    EXPECT_NEAR(west->point.x, east.x, 0.01f);
    EXPECT_FALSE(pw.cast_ray(top + glm::vec3(0, 10, 0), {0, -1, 0}, 9.9f, false, only_this));
  }
  // From the side, through the middle of the model, as the hand-mining ray looks at it: a hit on the model.
  const glm::vec3 mid = (lo + hi) * 0.5f;
  auto side = pw.cast_ray(mid + glm::vec3(0, 0, 50), {0, 0, -1}, 100.0f, false, QueryFilter::from_mask(2));
  ASSERT_TRUE(side) << GetParam();
  EXPECT_EQ(side->body, root);
  EXPECT_GE(side->point.z, lo.z - 0.01f);
  // Beside the model nothing is hit, and other layers do not see it.
  EXPECT_FALSE(pw.cast_ray(glm::vec3(hi.x + 1.0f, mid.y, mid.z + 50), {0, 0, -1}, 100.0f, false));
  EXPECT_FALSE(pw.cast_ray(mid + glm::vec3(0, 0, 50), {0, 0, -1}, 100.0f, false, QueryFilter::from_mask(1)));
}

INSTANTIATE_TEST_SUITE_P(Models, ShippedModels,
                         ::testing::Values("core/buildings/fabricator/Fabricator_01.glb",
                                           "core/terrain/mid_rock/Mid_Rock_6.glb",
                                           "core/items/raw_resources/IronOre_01.glb"));

// Every spawn of a model shares its geometry and the hull built from it.
TEST(ModelColliders, SpawnsOfOneModelShareTheirGeometry) {
  const char* path = "core/terrain/mid_rock/Mid_Rock_6.glb";
  const std::filesystem::path file = std::filesystem::path(TW_CONTENT_DIR) / path;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "content not generated: " << file;
  std::vector<unsigned char> bytes = read_file(file);
  asset::EmbeddedEntry entries[] = {{path, bytes.data(), bytes.size()}};
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, render::RenderPlugin{},
                  asset::EmbeddedAssetPlugin{asset::EmbeddedTable{entries, 1}}, asset::AssetPlugin{},
                  scene::ScenePlugin{}, PhysicsPlugin{});
  auto& server = app.world().resource<asset::AssetServer>();
  const auto handle = server.load<asset::GltfScene>(std::string(path) + "#Scene0");
  Entity a = app.world().spawn(Transform::from_xyz(0, 0, 0), scene::SceneRoot{handle}).id();
  Entity b = app.world().spawn(Transform::from_xyz(30, 0, 0), scene::SceneRoot{handle}).id();
  for (int i = 0; i < 200 && !(app.world().has<scene::SceneSpawned>(a) && app.world().has<scene::SceneSpawned>(b));
       ++i) {
    server.wait_idle();
    app.update(std::chrono::microseconds(15625));
  }
  ecs::World& w = app.world();
  auto first_mesh = [&](Entity root) -> const MeshData* {
    for (Entity e : ecs::descendants(w, root))
      if (const MeshData* m = w.get<MeshData>(e)) return m;
    return nullptr;
  };
  ASSERT_TRUE(first_mesh(a) && first_mesh(b));
  EXPECT_EQ(first_mesh(a)->geometry.get(), first_mesh(b)->geometry.get());
  for (Entity r : {a, b}) w.insert(r, RigidBody::fixed(), ColliderConstructorHierarchy{});
  app.update(std::chrono::microseconds(15625));
  app.update(std::chrono::microseconds(15625));
  auto hull_of = [&](Entity root) {
    for (Entity e : ecs::descendants(w, root))
      if (const Collider* c = w.get<Collider>(e)) return std::get<ConvexHullShape>(c->shape).points.get();
    return static_cast<const std::vector<glm::vec3>*>(nullptr);
  };
  ASSERT_NE(hull_of(a), nullptr);
  EXPECT_EQ(hull_of(a), hull_of(b));
  EXPECT_EQ(hull_of(a), &first_mesh(a)->geometry->positions);
  // Both are solid where they stand.
  const PhysicsWorld& pw = w.resource<PhysicsWorld>();
  auto hit_a = pw.cast_ray({0, 50, 0}, {0, -1, 0}, 100.0f, false);
  auto hit_b = pw.cast_ray({30, 50, 0}, {0, -1, 0}, 100.0f, false);
  ASSERT_TRUE(hit_a && hit_b);
  EXPECT_EQ(hit_a->body, a);
  EXPECT_EQ(hit_b->body, b);
  EXPECT_NEAR(hit_a->point.y, hit_b->point.y, 1e-3f);
}

}  // namespace
