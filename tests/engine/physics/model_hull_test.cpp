// Convex hulls built for every mesh of a generated model's node hierarchy.
#include <gtest/gtest.h>

#include <chrono>

#include <tiny_gltf.h>

#include "physics/physics.hpp"

using namespace tw;
using namespace tw::physics;
using ecs::Entity;
using transform::Transform;

namespace {

// Loads a model with tinygltf, spawns its nodes as an entity tree and checks by ray that the hull
// of each mesh ends where its vertices do. spawn_node walks the nodes, gives mesh entities their
// MeshData and works out world positions with its own matrix products. The test then moves the
// root, shifts those positions to match, inserts the collider constructor and runs one update
// before casting. The expected points never pass through the engine's own transform propagation,
// so a mistake there shows as a missed height.
std::vector<glm::vec3> read_positions(const tinygltf::Model& m, const tinygltf::Primitive& p) {
  std::vector<glm::vec3> out;
  auto it = p.attributes.find("POSITION");
  if (it == p.attributes.end()) return out;
  const tinygltf::Accessor& acc = m.accessors[std::size_t(it->second)];
  const tinygltf::BufferView& view = m.bufferViews[std::size_t(acc.bufferView)];
  const auto* base = m.buffers[std::size_t(view.buffer)].data.data() + view.byteOffset + acc.byteOffset;
  const std::size_t stride = view.byteStride ? view.byteStride : sizeof(float) * 3;
  for (std::size_t i = 0; i < acc.count; ++i) {
    const float* f = reinterpret_cast<const float*>(base + i * stride);
    out.push_back({f[0], f[1], f[2]});
  }
  return out;
}

Transform node_transform(const tinygltf::Node& n) {
  Transform t;
  if (n.translation.size() == 3) t.translation = {float(n.translation[0]), float(n.translation[1]), float(n.translation[2])};
  // glTF stores a quaternion as x, y, z, w, while this glm constructor takes w first. An absent
  // property has size 0 and leaves the Transform's default.
  if (n.rotation.size() == 4)
    t.rotation = glm::quat(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]));
  if (n.scale.size() == 3) t.scale = {float(n.scale[0]), float(n.scale[1]), float(n.scale[2])};
  return t;
}

struct Spawned {
  Entity entity;
  std::vector<glm::vec3> world_points;
};

// A default Entity as parent means a scene-level node. The recursion passes nullptr for root, so a
// child never overwrites it.
void spawn_node(ecs::World& w, const tinygltf::Model& m, int index, Entity parent, const glm::mat4& parent_m,
                std::vector<Spawned>& meshes, Entity* root) {
  const tinygltf::Node& n = m.nodes[std::size_t(index)];
  const Transform t = node_transform(n);
  auto em = w.spawn(t);
  if (parent != Entity{}) em.insert(ecs::ChildOf{parent});
  if (root) *root = em.id();
  // The parent's matrix goes on the left, so a point is first placed by its own node and then by
  // each ancestor outwards.
  const glm::mat4 mine = parent_m * t.compute_matrix();
  if (n.mesh >= 0) {
    MeshData data;
    // All primitives of a mesh are merged into one MeshData, so the entity gets a single hull
    // around them together.
    for (const auto& prim : m.meshes[std::size_t(n.mesh)].primitives) {
      auto pts = read_positions(m, prim);
      data.positions.insert(data.positions.end(), pts.begin(), pts.end());
    }
    // The world points are computed from data.positions, so this has to come before data is moved
    // into the entity.
    Spawned s{em.id(), {}};
    for (glm::vec3 p : data.positions) s.world_points.push_back(glm::vec3(mine * glm::vec4(p, 1.0f)));
    meshes.push_back(std::move(s));
    w.insert(em.id(), std::move(data));
  }
  const Entity self = em.id();
  for (int c : n.children) spawn_node(w, m, c, self, mine, meshes, nullptr);
}

TEST(ModelHull, EveryMeshOfAGeneratedModelGetsItsConvexHull) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  const std::string path = std::string(TW_CONTENT_DIR) + "/core/buildings/fabricator/Fabricator_01.glb";
  ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &err, &warn, path)) << path << ": " << err;

  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, PhysicsPlugin{});
  // The start-up frame takes no fixed step. Running it now lets the single update after the insert
  // below do the physics work.
  app.update(std::chrono::microseconds(15625));
  ecs::World& w = app.world();
  std::vector<Spawned> meshes;
  Entity root;
  // tinygltf leaves defaultScene at -1 when the file names none; the first scene is used then.
  const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
  const glm::mat4 placed = Transform::from_xyz(20, 0, -5).compute_matrix();
  for (int n : model.scenes[std::size_t(scene)].nodes) spawn_node(w, model, n, Entity{}, glm::mat4(1.0f), meshes, &root);
  // Has to match placed. This replaces the root's translation while the points are shifted on top
  // of it, so the two agree when the root node has no translation of its own.
  w.get_mut<Transform>(root)->translation = {20, 0, -5};
  for (auto& s : meshes)
    for (glm::vec3& p : s.world_points) p = glm::vec3(placed * glm::vec4(p, 1.0f));
  ASSERT_GE(meshes.size(), 2u) << "the model should have several meshes";

  w.insert(root, RigidBody::fixed(), ColliderConstructorHierarchy{ColliderConstructorHierarchy::Kind::ConvexHull, true,
                                                                   CollisionLayers{2, 27}});
  app.update(std::chrono::microseconds(15625));
  EXPECT_FALSE(w.has<ColliderConstructorHierarchy>(root));
  auto& pw = w.resource_mut<PhysicsWorld>();
  // One object per mesh: nodes without a mesh add none.
  EXPECT_EQ(pw.object_count(), meshes.size());

  for (const Spawned& s : meshes) {
    ASSERT_TRUE(w.has<Collider>(s.entity));
    EXPECT_EQ(w.get<CollisionLayers>(s.entity)->memberships, 2u);
    // The extreme points of a mesh lie on its hull: a ray straight down onto the highest point (this mesh alone)
    // meets it there, and one from far out along +X onto the point furthest in +X meets it there.
    glm::vec3 top = s.world_points[0], east = s.world_points[0];
    for (glm::vec3 p : s.world_points) {
      if (p.y > top.y) top = p;
      if (p.x > east.x) east = p;
    }
    // Mask 2 matches the membership given above. The other meshes are excluded because one of them
    // could cover this mesh's extreme point and be hit first.
    QueryFilter only_this = QueryFilter::from_mask(2);
    for (const Spawned& other : meshes)
      if (other.entity != s.entity) only_this.exclude(other.entity);
    // Starts 10 above the point with a reach of 20, so the hit comes about half way.
    auto down = pw.cast_ray(top + glm::vec3(0, 10, 0), {0, -1, 0}, 20.0f, false, only_this);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->entity, s.entity);
    // The collider sits on the mesh's entity, but the body is the root, which holds the RigidBody.
    EXPECT_EQ(down->body, root);
    EXPECT_NEAR(down->point.y, top.y, 0.01f);
    auto west = pw.cast_ray(east + glm::vec3(10, 0, 0), {-1, 0, 0}, 20.0f, false, only_this);
    ASSERT_TRUE(west);
    EXPECT_NEAR(west->point.x, east.x, 0.01f);
    // Nothing of the hull sticks out above the highest point.
    EXPECT_FALSE(pw.cast_ray(top + glm::vec3(0, 10, 0), {0, -1, 0}, 9.9f, false, only_this));
  }
  // Layers reach the query: the hulls are in layer 2 only.
  const glm::vec3 t0 = meshes[0].world_points[0];
  // Membership 2 and mask 1 share no bit, so the ray finds nothing although it passes through a
  // vertex of the first mesh.
  EXPECT_FALSE(pw.cast_ray(t0 + glm::vec3(0, 50, 0), {0, -1, 0}, 100.0f, false, QueryFilter::from_mask(1)));
}

}  // namespace
