#include "physics/physics.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include "log/log.hpp"
#include "transform/transform.hpp"

namespace tw::physics {

using ecs::Entity;
using ecs::World;
using transform::Transform;

namespace {

btVector3 bt(glm::vec3 v) { return {v.x, v.y, v.z}; }
glm::vec3 gl(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }
btQuaternion bt(glm::quat q) { return {q.x, q.y, q.z, q.w}; }
glm::quat gl(const btQuaternion& q) { return glm::quat(float(q.w()), float(q.x()), float(q.y()), float(q.z())); }

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A Bullet shape and the data Bullet reads through pointers. Immutable once built; every collider built from the
// same shared data at the same scale uses the same one.
struct Shape {
  std::unique_ptr<btCollisionShape> bt;
  btTransform offset = btTransform::getIdentity();  // height fields are centred on their height range by Bullet
  std::shared_ptr<const void> source;               // the collider's shared data, kept while Bullet reads it
  std::vector<float> heights;                       // only when the source had non-finite samples
  std::vector<int> indices;                         // only when the source had out-of-range indices
  std::unique_ptr<btTriangleIndexVertexArray> mesh;
};

// One collider of an object.
struct Part {
  Entity entity;
  std::shared_ptr<Shape> shape;
};

// Cache key of a shape built from shared data: the data, its size parameters and the scale.
struct ShapeKey {
  const void* a = nullptr;
  const void* b = nullptr;
  glm::vec3 scale{1.0f};
  glm::vec3 extra{0.0f};
  std::uint32_t n = 0;
  bool operator==(const ShapeKey&) const = default;
};
struct ShapeKeyHash {
  std::size_t operator()(const ShapeKey& k) const {
    std::size_t h = std::hash<const void*>{}(k.a) * 31 + std::hash<const void*>{}(k.b);
    for (float f : {k.scale.x, k.scale.y, k.scale.z, k.extra.x, k.extra.y, k.extra.z})
      h = h * 1000003u ^ std::hash<float>{}(f);
    return h ^ k.n;
  }
};
using ShapeCache = std::unordered_map<ShapeKey, std::weak_ptr<Shape>, ShapeKeyHash>;

}  // namespace

// A Bullet object: a dynamic or kinematic body with all its colliders, or one static collider.
struct Object {
  Entity entity;  // the body's entity, or the static collider's
  Entity body;    // the entity holding the RigidBody (== entity when there is none)
  RigidBody::Kind kind = RigidBody::Kind::Static;
  std::vector<Part> parts;
  // Several colliders, or one placed off a moving body's origin, go into a compound; a single collider is the
  // body's shape itself, and a static object then carries the collider's placement in `local`.
  std::unique_ptr<btCompoundShape> compound;
  btTransform local = btTransform::getIdentity();
  std::unique_ptr<btRigidBody> rb;
  std::uint32_t memberships = 1;
  // Poses of the last two steps (moving bodies), for interpolation.
  glm::vec3 prev_pos{0.0f}, cur_pos{0.0f};
  glm::quat prev_rot{1, 0, 0, 0}, cur_rot{1, 0, 0, 0};
  // The Transform we last wrote; any other value means somebody moved the entity.
  Transform last_written;
  glm::vec3 static_scale{1.0f};

  Entity part_entity(int index) const {
    if (parts.size() == 1) return parts[0].entity;
    if (index >= 0 && std::size_t(index) < parts.size()) return parts[std::size_t(index)].entity;
    return entity;
  }
};

namespace {
// Two fixed objects never move by simulation and Bullet never makes contacts between two resting objects, so
// they get no broadphase pair. Without this every building pairs with the terrain and its neighbours, and each
// removal (which scans every pair) grows with the size of the factory. Otherwise Bullet's own layer test.
struct FixedPairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
    if ((a->m_collisionFilterGroup & b->m_collisionFilterMask) == 0) return false;
    if ((b->m_collisionFilterGroup & a->m_collisionFilterMask) == 0) return false;
    return !(fixed(a) && fixed(b));
  }
  static bool fixed(const btBroadphaseProxy* p) {
    const auto* o =
        static_cast<const Object*>(static_cast<const btCollisionObject*>(p->m_clientObject)->getUserPointer());
    return o != nullptr && o->kind == RigidBody::Kind::Static;
  }
};
}  // namespace

struct PhysicsWorld::Impl {
  FixedPairFilter pair_filter;  // outlives the world that calls it
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::unordered_map<Entity, std::unique_ptr<Object>> objects;
  std::vector<Object*> movers;  // the dynamic and kinematic ones of `objects`: only they step and interpolate
  // Entities whose Transform or parent changed since the last step: only the static objects at or below them can
  // have moved. Static objects elsewhere are left where they are.
  std::unordered_set<Entity> moved;
  std::size_t statics_placed = 0;                 // static objects the last step placed again
  std::unordered_map<Entity, Entity> part_owner;  // collider entity -> key of the object holding it
  std::unordered_set<Entity> dirty;
  std::unordered_set<Entity> invalid;  // not built: non-finite transform
  // Every entity with a RigidBody seen so far, and whether it was moving: only a new, removed or re-classed body
  // changes which object its descendants' colliders belong to.
  std::unordered_map<Entity, bool> bodies;
  ShapeCache shapes;
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};

  Impl() {
    world.setGravity(bt(gravity));
    // Static objects sleep and are moved only by place_static, which updates their bounds itself; Bullet's
    // default would recompute the bounds of every one of them at every step.
    world.setForceUpdateAllAabbs(false);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&pair_filter);
  }
  // Drops every pair first, newest first so none moves in the cache: each object's removal then finds no pair to
  // scan, where removing objects one by one among all their pairs grows with the square of the objects.
  ~Impl() {
    btOverlappingPairCache& pairs = *broadphase.getOverlappingPairCache();
    btBroadphasePairArray& all = pairs.getOverlappingPairArray();
    while (all.size() > 0) {
      const btBroadphasePair& last = all[all.size() - 1];
      pairs.removeOverlappingPair(last.m_pProxy0, last.m_pProxy1, &dispatcher);
    }
    for (auto& [e, o] : objects) world.removeRigidBody(o->rb.get());
  }

  // Takes the object out of the world; the caller keeps it (and so its shapes) alive while it rebuilds.
  std::unique_ptr<Object> destroy(Entity key) {
    auto it = objects.find(key);
    if (it == objects.end()) return nullptr;
    world.removeRigidBody(it->second->rb.get());
    if (it->second->kind != RigidBody::Kind::Static) std::erase(movers, it->second.get());
    for (auto& p : it->second->parts) {
      auto po = part_owner.find(p.entity);
      if (po != part_owner.end() && po->second == key) part_owner.erase(po);
    }
    std::unique_ptr<Object> out = std::move(it->second);
    objects.erase(it);
    return out;
  }

  void forget_unused_shapes() {
    std::erase_if(shapes, [](const auto& entry) { return entry.second.expired(); });
  }
};

namespace {

// Local-to-world matrix from the Transforms along the ChildOf chain (GlobalTransform may be a frame old).
glm::mat4 world_matrix(const World& w, Entity e) {
  glm::mat4 m(1.0f);
  int guard = 0;
  while (w.contains(e) && guard++ < 1024) {
    if (const Transform* t = w.get<Transform>(e)) m = t->compute_matrix() * m;
    const ecs::ChildOf* c = w.get<ecs::ChildOf>(e);
    if (c == nullptr) break;
    e = c->parent;
  }
  return m;
}

struct Pose {
  glm::vec3 pos{0.0f};
  glm::quat rot{1, 0, 0, 0};
  glm::vec3 scale{1.0f};
};

Pose decompose(const glm::mat4& m) {
  Transform t = Transform::from_matrix(m);
  return Pose{t.translation, t.rotation, t.scale};
}

btTransform bt_transform(glm::vec3 p, glm::quat q) { return btTransform(bt(glm::normalize(q)), bt(p)); }

std::optional<Entity> body_owner(const World& w, Entity e) {
  int guard = 0;
  while (w.contains(e) && guard++ < 1024) {
    if (w.has<RigidBody>(e)) return e;
    const ecs::ChildOf* c = w.get<ecs::ChildOf>(e);
    if (c == nullptr) break;
    e = c->parent;
  }
  return std::nullopt;
}

std::shared_ptr<Shape> make_convex(const ConvexHullShape& s, glm::vec3 scale) {
  if (!s.points || s.points->empty()) return nullptr;
  auto out = std::make_shared<Shape>();
  auto hull = std::make_unique<btConvexHullShape>();
  for (glm::vec3 p : *s.points)
    if (finite(p)) hull->addPoint(bt(p), false);
  hull->recalcLocalAabb();
  hull->optimizeConvexHull();
  hull->setMargin(0.001f);  // the default margin would grow the hull by 4 cm
  hull->setLocalScaling(bt(scale));
  out->bt = std::move(hull);
  return out;
}

std::shared_ptr<Shape> make_trimesh(const TriangleMeshShape& s, glm::vec3 scale) {
  if (!s.vertices || !s.indices) return nullptr;
  const std::size_t tris = s.indices->size() / 3;
  const std::size_t nv = s.vertices->size();
  if (tris == 0 || nv == 0) return nullptr;
  static_assert(sizeof(glm::vec3) == 3 * sizeof(float) && sizeof(int) == sizeof(std::uint32_t));
  auto out = std::make_shared<Shape>();
  out->source = s.vertices;
  const int* index_base = reinterpret_cast<const int*>(s.indices->data());
  if (std::any_of(s.indices->begin(), s.indices->begin() + std::ptrdiff_t(tris * 3),
                  [nv](std::uint32_t ix) { return ix >= nv; })) {
    out->indices.reserve(tris * 3);
    for (std::size_t i = 0; i < tris * 3; ++i) {
      const std::uint32_t ix = (*s.indices)[i];
      out->indices.push_back(ix < nv ? int(ix) : 0);  // out-of-range index: a degenerate triangle
    }
    index_base = out->indices.data();
  } else {
    out->source = std::shared_ptr<const void>(
        std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(s.vertices, s.indices));
  }
  btIndexedMesh m;
  m.m_numTriangles = int(tris);
  m.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(index_base);
  m.m_triangleIndexStride = 3 * sizeof(int);
  m.m_numVertices = int(nv);
  m.m_vertexBase = reinterpret_cast<const unsigned char*>(s.vertices->data());
  m.m_vertexStride = sizeof(glm::vec3);
  m.m_indexType = PHY_INTEGER;
  m.m_vertexType = PHY_FLOAT;
  out->mesh = std::make_unique<btTriangleIndexVertexArray>();
  out->mesh->addIndexedMesh(m, PHY_INTEGER);
  auto tri = std::make_unique<btBvhTriangleMeshShape>(out->mesh.get(), true);
  tri->setLocalScaling(bt(scale));
  out->bt = std::move(tri);
  return out;
}

std::shared_ptr<Shape> make_heightfield(const HeightFieldShape& s, glm::vec3 scale) {
  const std::size_t count = std::size_t(s.n) * s.n;
  if (s.n < 2 || !s.heights || s.heights->size() < count) return nullptr;
  auto out = std::make_shared<Shape>();
  const float* data = s.heights->data();
  if (!std::all_of(data, data + count, [](float h) { return std::isfinite(h); })) {
    out->heights.assign(data, data + count);
    for (float& h : out->heights)
      if (!std::isfinite(h)) h = 0.0f;
    data = out->heights.data();
  } else {
    out->source = s.heights;  // Bullet reads the shared samples directly
  }
  const auto [lo, hi] = std::minmax_element(data, data + count);
  auto hf = std::make_unique<btHeightfieldTerrainShape>(int(s.n), int(s.n), data, *lo, *hi, 1, false);
  const float step = 1.0f / float(s.n - 1);
  hf->setLocalScaling(btVector3(s.scale.x * step * scale.x, s.scale.y * scale.y, s.scale.z * step * scale.z));
  out->offset.setOrigin(btVector3(0, (*lo + *hi) * 0.5f * s.scale.y * scale.y, 0));
  out->bt = std::move(hf);
  return out;
}

// The Bullet shape of one collider at a scale. Shapes over shared data come from (and go into) `cache` when one is
// given, so copies of a collider share one Bullet shape.
std::shared_ptr<Shape> make_shape(const ColliderShape& shape, glm::vec3 scale, ShapeCache* cache) {
  ShapeKey key;
  key.scale = scale;
  bool shared = true;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ConvexHullShape>)
          key.a = s.points.get();
        else if constexpr (std::is_same_v<S, TriangleMeshShape>)
          key = {s.vertices.get(), s.indices.get(), scale, {}, 0};
        else if constexpr (std::is_same_v<S, HeightFieldShape>)
          key = {s.heights.get(), nullptr, scale, s.scale, s.n};
        else
          shared = false;
      },
      shape);
  shared = shared && cache != nullptr && key.a != nullptr;
  if (shared) {
    if (auto it = cache->find(key); it != cache->end())
      if (auto found = it->second.lock()) return found;
  }
  std::shared_ptr<Shape> out = std::visit(
      [&](const auto& s) -> std::shared_ptr<Shape> {
        using S = std::decay_t<decltype(s)>;
        auto simple = [&](std::unique_ptr<btCollisionShape> b) {
          b->setLocalScaling(bt(scale));
          auto o = std::make_shared<Shape>();
          o->bt = std::move(b);
          return o;
        };
        if constexpr (std::is_same_v<S, BoxShape>) {
          return simple(std::make_unique<btBoxShape>(bt(glm::max(s.half_extents, glm::vec3(1e-4f)))));
        } else if constexpr (std::is_same_v<S, SphereShape>) {
          return simple(std::make_unique<btSphereShape>(std::max(s.radius, 1e-4f)));
        } else if constexpr (std::is_same_v<S, CapsuleShape>) {
          return simple(std::make_unique<btCapsuleShape>(std::max(s.radius, 1e-4f), std::max(s.half_height, 0.0f) * 2));
        } else if constexpr (std::is_same_v<S, CylinderShape>) {
          const float r = std::max(s.radius, 1e-4f);
          return simple(std::make_unique<btCylinderShape>(btVector3(r, std::max(s.half_height, 1e-4f), r)));
        } else if constexpr (std::is_same_v<S, ConvexHullShape>) {
          return make_convex(s, scale);
        } else if constexpr (std::is_same_v<S, TriangleMeshShape>) {
          return make_trimesh(s, scale);
        } else {
          return make_heightfield(s, scale);
        }
      },
      shape);
  if (out && shared) (*cache)[key] = out;
  return out;
}

void build_object(World& w, PhysicsWorld::Impl& pw, Entity key) {
  if (!w.contains(key)) return;
  const RigidBody* rb = w.get<RigidBody>(key);
  const bool moving = rb != nullptr && !rb->is_static();
  std::vector<Entity> colliders;
  Entity body = key;
  if (moving) {
    // Own collider plus those of descendants that have no body of their own.
    std::vector<Entity> stack{key};
    while (!stack.empty()) {
      Entity e = stack.back();
      stack.pop_back();
      if (w.has<Collider>(e)) colliders.push_back(e);
      if (const auto* ch = w.get<ecs::Children>(e)) {
        const auto& list = ch->list();
        for (auto it = list.rbegin(); it != list.rend(); ++it)
          if (!w.has<RigidBody>(*it)) stack.push_back(*it);
      }
    }
  } else {
    if (!w.has<Collider>(key)) return;
    if (auto owner = body_owner(w, key)) {
      const RigidBody* orb = w.get<RigidBody>(*owner);
      if (orb != nullptr && !orb->is_static()) return;  // part of that body's object
      body = *owner;
    }
    colliders.push_back(key);
  }
  if (colliders.empty()) return;

  auto obj = std::make_unique<Object>();
  obj->entity = key;
  obj->body = body;
  obj->kind = moving ? rb->kind : RigidBody::Kind::Static;
  const glm::mat4 key_world = world_matrix(w, key);
  const Pose key_pose = decompose(key_world);
  if (!finite(key_pose.pos) || !finite(key_pose.scale)) {
    if (pw.invalid.insert(key).second)
      tw::log::target("physics")->warn("{} has a non-finite transform; its colliders wait until it is fixed", key);
    return;
  }
  const glm::mat4 key_tr_inv = glm::inverse(Transform{key_pose.pos, key_pose.rot, glm::vec3(1.0f)}.compute_matrix());
  std::vector<btTransform> placements;
  for (Entity c : colliders) {
    const Collider* col = w.get<Collider>(c);
    const Pose rel = decompose(key_tr_inv * world_matrix(w, c));
    auto shape = make_shape(col->shape, rel.scale, &pw.shapes);
    if (!shape) {
      tw::log::target("physics")->warn(
          "Collider of {} has no usable shape data (empty mesh or height field of the "
          "wrong size); it is left out",
          c);
      continue;
    }
    placements.push_back(bt_transform(rel.pos, rel.rot) * shape->offset);
    obj->parts.push_back(Part{c, std::move(shape)});
  }
  if (obj->parts.empty()) return;
  for (const Part& part : obj->parts) pw.part_owner[part.entity] = key;
  btCollisionShape* body_shape = nullptr;
  const bool placed_off_origin = !(placements[0] == btTransform::getIdentity());
  if (obj->parts.size() == 1 && (!moving || !placed_off_origin)) {
    body_shape = obj->parts[0].shape->bt.get();
    obj->local = placements[0];
  } else {
    obj->compound = std::make_unique<btCompoundShape>(true, int(obj->parts.size()));
    for (std::size_t i = 0; i < obj->parts.size(); ++i)
      obj->compound->addChildShape(placements[i], obj->parts[i].shape->bt.get());
    body_shape = obj->compound.get();
  }

  // Layers: the object's own, else the body's, else any collider's, else the defaults.
  CollisionLayers layers{};
  if (const auto* l = w.get<CollisionLayers>(key))
    layers = *l;
  else if (const auto* lb = w.get<CollisionLayers>(body))
    layers = *lb;
  else {
    for (Entity c : colliders)
      if (const auto* lc = w.get<CollisionLayers>(c)) {
        layers = *lc;
        break;
      }
  }
  obj->memberships = layers.memberships;

  float mass = 0.0f;
  btVector3 inertia(0, 0, 0);
  if (obj->kind == RigidBody::Kind::Dynamic) {
    mass = 1.0f;
    if (const Mass* m = w.get<Mass>(key); m != nullptr && m->value > 0.0f && std::isfinite(m->value)) mass = m->value;
    body_shape->calculateLocalInertia(mass, inertia);
  }
  btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, body_shape, inertia);
  info.m_startWorldTransform = bt_transform(key_pose.pos, key_pose.rot) * obj->local;
  info.m_friction = 0.5f;
  if (const Friction* f = w.get<Friction>(key)) info.m_friction = f->value;
  if (const Restitution* r = w.get<Restitution>(key)) info.m_restitution = r->value;
  obj->rb = std::make_unique<btRigidBody>(info);
  obj->rb->setUserPointer(obj.get());
  if (obj->kind == RigidBody::Kind::Kinematic) {
    obj->rb->setCollisionFlags(obj->rb->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
  }
  if (obj->kind != RigidBody::Kind::Static) {
    obj->rb->setActivationState(DISABLE_DEACTIVATION);
    obj->rb->setFlags(obj->rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  }
  pw.world.addRigidBody(obj->rb.get(), int(layers.memberships), int(layers.filters));
  obj->prev_pos = obj->cur_pos = key_pose.pos;
  obj->prev_rot = obj->cur_rot = key_pose.rot;
  obj->static_scale = key_pose.scale;
  if (const Transform* t = w.get<Transform>(key)) obj->last_written = *t;
  if (obj->kind != RigidBody::Kind::Static) {
    if (!w.has<LinearVelocity>(key)) w.insert(key, LinearVelocity{});
    if (!w.has<AngularVelocity>(key)) w.insert(key, AngularVelocity{});
  }
  if (obj->kind != RigidBody::Kind::Static) pw.movers.push_back(obj.get());
  pw.objects[key] = std::move(obj);
}

void mark_with_owner(World& w, PhysicsWorld::Impl& pw, Entity e) {
  pw.dirty.insert(e);
  if (auto owner = body_owner(w, e)) pw.dirty.insert(*owner);
}

// Which other objects a change of `e` touches: those holding it, its body's, and, when a body appeared, went or
// changed between static and moving, every collider below it (they move between its object and static ones).
void collect_affected(World& w, PhysicsWorld::Impl& pw, Entity e, std::unordered_set<Entity>& keys) {
  keys.insert(e);
  if (auto obj = pw.objects.find(e); obj != pw.objects.end())
    for (const auto& part : obj->second->parts) keys.insert(part.entity);
  if (auto po = pw.part_owner.find(e); po != pw.part_owner.end()) keys.insert(po->second);
  if (!w.contains(e)) {
    pw.bodies.erase(e);
    return;
  }
  if (auto owner = body_owner(w, e)) keys.insert(*owner);
  bool regroup = false;
  if (const RigidBody* rb = w.get<RigidBody>(e)) {
    auto [it, added] = pw.bodies.try_emplace(e, !rb->is_static());
    regroup = added || it->second != !rb->is_static();
    it->second = !rb->is_static();
  } else {
    regroup = pw.bodies.erase(e) > 0;
  }
  if (!regroup) return;
  for (Entity d : ecs::descendants(w, e))
    if (w.has<Collider>(d) || w.has<RigidBody>(d)) keys.insert(d);
}

void rebuild_dirty(World& w, PhysicsWorld::Impl& pw) {
  if (pw.dirty.empty()) return;
  std::unordered_set<Entity> keys;
  for (Entity e : pw.dirty) collect_affected(w, pw, e, keys);
  pw.dirty.clear();
  // The old objects live until the new ones are built, so unchanged shapes are reused rather than rebuilt.
  std::vector<std::unique_ptr<Object>> old;
  for (Entity k : keys)
    if (auto o = pw.destroy(k)) old.push_back(std::move(o));
  for (Entity k : keys) build_object(w, pw, k);
  old.clear();
  pw.forget_unused_shapes();
}

float fixed_dt(const World& w) {
  if (const auto* t = w.get_resource<app::Time<app::Fixed>>()) return float(app::as_secs(t->timestep()));
  return 1.0f / 64.0f;
}

void write_pose(World& w, Object& o, glm::vec3 pos, glm::quat rot) {
  Transform* t = w.get_mut<Transform>(o.entity);
  if (t == nullptr) return;
  if (const ecs::ChildOf* c = w.get<ecs::ChildOf>(o.entity)) {
    glm::mat4 parent = world_matrix(w, c->parent);
    Transform local = Transform::from_matrix(glm::inverse(parent) * Transform{pos, rot, t->scale}.compute_matrix());
    t->translation = local.translation;
    t->rotation = local.rotation;
  } else {
    t->translation = pos;
    t->rotation = rot;
  }
  o.last_written = *t;
}

// A write that changed only the rotation of a moving body (a game setting its yaw each frame, say): the body takes
// the new rotation and keeps its simulated position, velocity and interpolation. False for any other write, which
// the callers treat as a teleport.
bool adopt_rotation_write(World& w, Object& o, const Transform& t) {
  if (t == o.last_written || t.translation != o.last_written.translation || t.scale != o.last_written.scale)
    return false;
  const glm::quat rot = glm::normalize(decompose(world_matrix(w, o.entity)).rot);
  if (!std::isfinite(rot.w) || !std::isfinite(rot.x) || !std::isfinite(rot.y) || !std::isfinite(rot.z)) return false;
  btTransform now = o.rb->getWorldTransform();
  now.setRotation(bt(rot));
  o.rb->setWorldTransform(now);
  btTransform before = o.rb->getInterpolationWorldTransform();
  before.setRotation(bt(rot));
  o.rb->setInterpolationWorldTransform(before);
  o.prev_rot = o.cur_rot = rot;
  o.last_written = t;
  return true;
}

// Moves a static object to where its entity's Transforms now put it; a changed scale rebuilds it.
void place_static(World& w, PhysicsWorld::Impl& pw, Object& o) {
  const Pose p = decompose(world_matrix(w, o.entity));
  if (!finite(p.pos)) return;
  btRigidBody& rb = *o.rb;
  const btTransform want = bt_transform(p.pos, p.rot) * o.local;
  if (!(want == rb.getWorldTransform())) {
    rb.setWorldTransform(want);
    pw.world.updateSingleAabb(&rb);
  }
  if (glm::any(glm::greaterThan(glm::abs(p.scale - o.static_scale), glm::vec3(1e-5f)))) pw.dirty.insert(o.entity);
}

// Places again the static objects at or below the entities that moved since the last step, each once.
void place_moved_statics(World& w, PhysicsWorld::Impl& pw) {
  pw.statics_placed = 0;
  if (pw.moved.empty()) return;
  std::unordered_set<Entity> placed;
  auto place = [&](Entity e) {
    auto it = pw.objects.find(e);
    if (it == pw.objects.end() || it->second->kind != RigidBody::Kind::Static || !placed.insert(e).second) return;
    place_static(w, pw, *it->second);
  };
  for (Entity root : pw.moved) {
    if (!w.contains(root)) continue;
    place(root);
    if (w.has<ecs::Children>(root))
      for (Entity d : ecs::descendants(w, root)) place(d);
  }
  pw.moved.clear();
  pw.statics_placed = placed.size();
}

void push_state(World& w, PhysicsWorld::Impl& pw, float dt) {
  place_moved_statics(w, pw);
  for (Object* op : pw.movers) {
    Object& o = *op;
    const Entity key = o.entity;
    btRigidBody& rb = *o.rb;
    const Transform* t = w.get<Transform>(key);
    // A Transform we did not write is a teleport, unless only its rotation changed.
    if (t != nullptr && !(*t == o.last_written) && !adopt_rotation_write(w, o, *t)) {
      const Pose p = decompose(world_matrix(w, key));
      if (finite(p.pos)) {
        rb.setWorldTransform(bt_transform(p.pos, p.rot));
        rb.setInterpolationWorldTransform(rb.getWorldTransform());
        o.prev_pos = o.cur_pos = p.pos;
        o.prev_rot = o.cur_rot = p.rot;
      }
      o.last_written = *t;
    }
    glm::vec3 lv(0.0f), av(0.0f);
    if (const auto* v = w.get<LinearVelocity>(key); v != nullptr && finite(v->value)) lv = v->value;
    if (const auto* v = w.get<AngularVelocity>(key); v != nullptr && finite(v->value)) av = v->value;
    btVector3 lin_factor(1, 1, 1), ang_factor(1, 1, 1);
    if (const auto* la = w.get<LockedAxes>(key)) {
      lin_factor = btVector3(la->locked(LockedAxes::TranslationX) ? 0 : 1, la->locked(LockedAxes::TranslationY) ? 0 : 1,
                             la->locked(LockedAxes::TranslationZ) ? 0 : 1);
      ang_factor = btVector3(la->locked(LockedAxes::RotationX) ? 0 : 1, la->locked(LockedAxes::RotationY) ? 0 : 1,
                             la->locked(LockedAxes::RotationZ) ? 0 : 1);
    }
    lv *= gl(lin_factor);
    av *= gl(ang_factor);
    if (o.kind == RigidBody::Kind::Kinematic) {
      // Kinematic bodies move by their velocities; Bullet derives the contact velocities from the poses.
      btTransform cur = rb.getWorldTransform();
      btTransform next;
      btTransformUtil::integrateTransform(cur, bt(lv), bt(av), dt, next);
      rb.setInterpolationWorldTransform(cur);
      rb.setWorldTransform(next);
      rb.setLinearVelocity(bt(lv));
      rb.setAngularVelocity(bt(av));
      continue;
    }
    rb.setLinearFactor(lin_factor);
    rb.setAngularFactor(ang_factor);
    rb.setLinearVelocity(bt(lv));
    rb.setAngularVelocity(bt(av));
    float lin_d = 0.0f, ang_d = 0.0f;
    if (const auto* d = w.get<LinearDamping>(key)) lin_d = d->value;
    if (const auto* d = w.get<AngularDamping>(key)) ang_d = d->value;
    // Bullet damps by (1 - d)^dt with d in [0, 1]; we take damping as a rate: v' = -d v, i.e. v *= 1/(1 + d dt),
    // so convert to the per-second factor Bullet wants.
    auto to_bullet = [dt](float d) {
      if (!(d > 0.0f) || dt <= 0.0f) return 0.0f;
      float per_step = 1.0f / (1.0f + d * dt);
      return std::clamp(1.0f - std::pow(per_step, 1.0f / dt), 0.0f, 1.0f);
    };
    rb.setDamping(to_bullet(lin_d), to_bullet(ang_d));
    float gs = 1.0f;
    if (const auto* g = w.get<GravityScale>(key); g != nullptr && std::isfinite(g->value)) gs = g->value;
    rb.setGravity(bt(pw.gravity * gs));
    if (const Mass* m = w.get<Mass>(key); m != nullptr && m->value > 0.0f && std::isfinite(m->value) &&
                                          std::abs(1.0f / m->value - float(rb.getInvMass())) > 1e-6f) {
      btVector3 inertia;
      rb.getCollisionShape()->calculateLocalInertia(m->value, inertia);
      rb.setMassProps(m->value, inertia);
      rb.updateInertiaTensor();
    }
  }
}

void pull_state(World& w, PhysicsWorld::Impl& pw) {
  for (Object* op : pw.movers) {
    Object& o = *op;
    const Entity key = o.entity;
    const btTransform& tr = o.rb->getWorldTransform();
    o.prev_pos = o.cur_pos;
    o.prev_rot = o.cur_rot;
    o.cur_pos = gl(tr.getOrigin());
    o.cur_rot = glm::normalize(gl(tr.getRotation()));
    write_pose(w, o, o.cur_pos, o.cur_rot);
    if (o.kind == RigidBody::Kind::Dynamic) {
      if (auto* v = w.get_mut<LinearVelocity>(key)) v->value = gl(o.rb->getLinearVelocity());
      if (auto* v = w.get_mut<AngularVelocity>(key)) v->value = gl(o.rb->getAngularVelocity());
    }
  }
}

const Object* object_of(const btCollisionObject* co) { return static_cast<const Object*>(co->getUserPointer()); }

bool passes(const btCollisionObject* co, const QueryFilter& f) {
  const Object* o = object_of(co);
  if (o == nullptr) return false;
  if ((o->memberships & f.mask) == 0) return false;
  for (Entity x : f.excluded) {
    if (x == o->entity || x == o->body) return false;
  }
  return true;
}

struct RayClosest : btCollisionWorld::ClosestRayResultCallback {
  const QueryFilter& filter;
  int part = -1;
  RayClosest(const btVector3& a, const btVector3& b, const QueryFilter& f)
      : ClosestRayResultCallback(a, b), filter(f) {}
  bool needsCollision(btBroadphaseProxy* p) const override {
    return passes(static_cast<const btCollisionObject*>(p->m_clientObject), filter);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
    btScalar f = ClosestRayResultCallback::addSingleResult(r, normal_in_world);
    part = (r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart == -1) ? r.m_localShapeInfo->m_triangleIndex : -1;
    return f;
  }
};

struct RayAll : btCollisionWorld::RayResultCallback {
  const QueryFilter& filter;
  btVector3 from, to;
  std::vector<std::pair<float, RayHit>> hits;
  RayAll(const btVector3& a, const btVector3& b, const QueryFilter& f) : filter(f), from(a), to(b) {}
  bool needsCollision(btBroadphaseProxy* p) const override {
    return passes(static_cast<const btCollisionObject*>(p->m_clientObject), filter);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
    const Object* o = object_of(r.m_collisionObject);
    int part = (r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart == -1) ? r.m_localShapeInfo->m_triangleIndex : -1;
    btVector3 n =
        normal_in_world ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    RayHit h{o->part_entity(part), o->body, 0.0f, gl(from.lerp(to, r.m_hitFraction)), glm::normalize(gl(n))};
    hits.emplace_back(float(r.m_hitFraction), h);
    return m_closestHitFraction;  // keep collecting
  }
};

struct InsideTest : btCollisionWorld::ContactResultCallback {
  const QueryFilter& filter;
  const btCollisionObject* probe;
  const btCollisionObject* found = nullptr;
  int part = -1;
  InsideTest(const QueryFilter& f, const btCollisionObject* p) : filter(f), probe(p) {}
  bool needsCollision(btBroadphaseProxy* p) const override {
    auto* co = static_cast<const btCollisionObject*>(p->m_clientObject);
    return co != probe && passes(co, filter);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int ia,
                           const btCollisionObjectWrapper* b, int, int ib) override {
    if (found != nullptr || cp.getDistance() > 0) return 0;
    const bool a_is_probe = a->getCollisionObject() == probe;
    found = a_is_probe ? b->getCollisionObject() : a->getCollisionObject();
    part = a_is_probe ? ib : ia;
    return 0;
  }
};

struct SweepClosest : btCollisionWorld::ClosestConvexResultCallback {
  const QueryFilter& filter;
  int part = -1;
  SweepClosest(const btVector3& a, const btVector3& b, const QueryFilter& f)
      : ClosestConvexResultCallback(a, b), filter(f) {}
  bool needsCollision(btBroadphaseProxy* p) const override {
    return passes(static_cast<const btCollisionObject*>(p->m_clientObject), filter);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
    btScalar f = ClosestConvexResultCallback::addSingleResult(r, normal_in_world);
    part = (r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart == -1) ? r.m_localShapeInfo->m_triangleIndex : -1;
    return f;
  }
};

}  // namespace

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

void PhysicsWorld::set_gravity(glm::vec3 g) {
  impl_->gravity = g;
  impl_->world.setGravity(bt(g));
}
glm::vec3 PhysicsWorld::gravity() const { return impl_->gravity; }
std::size_t PhysicsWorld::object_count() const { return impl_->objects.size(); }
std::size_t PhysicsWorld::statics_placed() const { return impl_->statics_placed; }
std::size_t PhysicsWorld::pair_count() const {
  return std::size_t(impl_->broadphase.getOverlappingPairCache()->getNumOverlappingPairs());
}

std::optional<RayHit> PhysicsWorld::cast_ray(glm::vec3 origin, glm::vec3 direction, float max_distance, bool solid,
                                             const QueryFilter& filter) const {
  const float len = glm::length(direction);
  if (!finite(origin) || !std::isfinite(len) || len < 1e-12f || !(max_distance >= 0.0f)) return std::nullopt;
  const glm::vec3 dir = direction / len;
  if (solid) {
    btSphereShape point(1e-3f);
    btCollisionObject probe;
    probe.setCollisionShape(&point);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(origin)));
    InsideTest cb(filter, &probe);
    impl_->world.contactTest(&probe, cb);
    if (cb.found != nullptr) {
      const Object* o = object_of(cb.found);
      return RayHit{o->part_entity(cb.part), o->body, 0.0f, origin, glm::vec3(0.0f)};
    }
  }
  const float dist = std::min(max_distance, 1e7f);
  const btVector3 from = bt(origin), to = bt(origin + dir * dist);
  RayClosest cb(from, to, filter);
  impl_->world.rayTest(from, to, cb);
  if (!cb.hasHit()) return std::nullopt;
  const Object* o = object_of(cb.m_collisionObject);
  return RayHit{o->part_entity(cb.part), o->body, float(cb.m_closestHitFraction) * dist, gl(cb.m_hitPointWorld),
                glm::normalize(gl(cb.m_hitNormalWorld))};
}

std::vector<RayHit> PhysicsWorld::cast_ray_all(glm::vec3 origin, glm::vec3 direction, float max_distance,
                                               const QueryFilter& filter) const {
  std::vector<RayHit> out;
  const float len = glm::length(direction);
  if (!finite(origin) || !std::isfinite(len) || len < 1e-12f || !(max_distance >= 0.0f)) return out;
  const glm::vec3 dir = direction / len;
  const float dist = std::min(max_distance, 1e7f);
  const btVector3 from = bt(origin), to = bt(origin + dir * dist);
  RayAll cb(from, to, filter);
  impl_->world.rayTest(from, to, cb);
  std::stable_sort(cb.hits.begin(), cb.hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [f, h] : cb.hits) {
    h.distance = f * dist;
    out.push_back(h);
  }
  return out;
}

std::optional<ShapeHit> PhysicsWorld::cast_shape(const ColliderShape& shape, glm::vec3 origin, glm::quat rotation,
                                                 glm::vec3 direction, float max_distance,
                                                 const QueryFilter& filter) const {
  const float len = glm::length(direction);
  if (!finite(origin) || !std::isfinite(len) || len < 1e-12f || !(max_distance >= 0.0f)) return std::nullopt;
  if (std::holds_alternative<TriangleMeshShape>(shape) || std::holds_alternative<HeightFieldShape>(shape))
    return std::nullopt;  // only convex shapes sweep
  auto made = make_shape(shape, glm::vec3(1.0f), nullptr);
  auto* convex = made ? dynamic_cast<btConvexShape*>(made->bt.get()) : nullptr;
  if (convex == nullptr) return std::nullopt;
  const glm::vec3 dir = direction / len;
  const float dist = std::min(max_distance, 1e7f);
  const btTransform from = bt_transform(origin, rotation);
  const btTransform to = bt_transform(origin + dir * dist, rotation);
  SweepClosest cb(from.getOrigin(), to.getOrigin(), filter);
  impl_->world.convexSweepTest(convex, from, to, cb, 0.0f);
  if (!cb.hasHit()) return std::nullopt;
  const Object* o = object_of(cb.m_hitCollisionObject);
  return ShapeHit{o->part_entity(cb.part), o->body, float(cb.m_closestHitFraction) * dist, gl(cb.m_hitPointWorld),
                  glm::normalize(gl(cb.m_hitNormalWorld))};
}

void construct_hierarchy_colliders(World& w) {
  std::vector<Entity> roots;
  for (Entity e : w.query<Entity, ecs::With<ColliderConstructorHierarchy>>()) roots.push_back(e);
  auto* pw = w.get_resource_mut<PhysicsWorld>();
  for (Entity root : roots) {
    const ColliderConstructorHierarchy cfg = *w.get<ColliderConstructorHierarchy>(root);
    std::vector<Entity> all{root};
    for (Entity d : ecs::descendants(w, root)) all.push_back(d);
    for (Entity e : all) {
      const MeshData* mesh = w.get<MeshData>(e);
      if (mesh == nullptr || !mesh->geometry || mesh->geometry->positions.empty() || w.has<Collider>(e)) continue;
      const std::shared_ptr<const MeshGeometry>& g = mesh->geometry;
      // The colliders alias the shared geometry: no copy per spawned model, one Bullet shape per mesh.
      std::shared_ptr<const std::vector<glm::vec3>> positions(g, &g->positions);
      Collider c;
      if (cfg.kind == ColliderConstructorHierarchy::Kind::ConvexHull) {
        c.shape = ConvexHullShape{positions};
      } else if (!g->indices.empty()) {
        c.shape = TriangleMeshShape{positions, std::shared_ptr<const std::vector<std::uint32_t>>(g, &g->indices)};
      } else {
        std::vector<std::uint32_t> idx;
        for (std::uint32_t i = 0; i + 2 < g->positions.size(); i += 3) idx.insert(idx.end(), {i, i + 1, i + 2});
        c.shape = TriangleMeshShape{positions, std::make_shared<const std::vector<std::uint32_t>>(std::move(idx))};
      }
      w.insert(e, std::move(c));
      if (cfg.set_layers) w.insert(e, cfg.layers);
      if (pw != nullptr) pw->impl().dirty.insert(e);
    }
    w.remove<ColliderConstructorHierarchy>(root);
  }
}

void physics_fixed_step(World& w) {
  auto* res = w.get_resource_mut<PhysicsWorld>();
  if (res == nullptr) return;
  PhysicsWorld::Impl& pw = res->impl();
  const float dt = fixed_dt(w);
  for (auto it = pw.invalid.begin(); it != pw.invalid.end();) {
    if (!w.contains(*it) || finite(decompose(world_matrix(w, *it)).pos)) {
      pw.dirty.insert(*it);
      it = pw.invalid.erase(it);
    } else {
      ++it;
    }
  }
  rebuild_dirty(w, pw);
  push_state(w, pw, dt);
  rebuild_dirty(w, pw);  // statics whose scale changed
  if (dt > 0.0f) pw.world.stepSimulation(dt, 0, dt);
  pull_state(w, pw);
}

void interpolate_transforms(World& w) {
  auto* res = w.get_resource_mut<PhysicsWorld>();
  const auto* fixed = w.get_resource<app::Time<app::Fixed>>();
  if (res == nullptr || fixed == nullptr) return;
  const float a = std::clamp(float(fixed->overstep_fraction()), 0.0f, 1.0f);
  for (Object* op : res->impl().movers) {
    Object& o = *op;
    if (w.has<NoTransformInterpolation>(o.entity)) continue;
    const Transform* t = w.get<Transform>(o.entity);
    if (t == nullptr) continue;
    if (!(*t == o.last_written) && !adopt_rotation_write(w, o, *t)) continue;  // teleported since the step: leave it
    const glm::vec3 p = glm::mix(o.prev_pos, o.cur_pos, a);
    const glm::quat r = glm::slerp(o.prev_rot, o.cur_rot, a);
    write_pose(w, o, p, r);
  }
}

namespace {
// Inserted and changed components, by change ticks.
void mark_changed_objects(
    ecs::Query<Entity, ecs::Or<ecs::Added<Collider>, ecs::Changed<Collider>, ecs::Changed<RigidBody>,
                               ecs::Changed<CollisionLayers>, ecs::Changed<ecs::ChildOf>, ecs::Changed<Friction>,
                               ecs::Changed<Restitution>>>
        q,
    ecs::ResMut<PhysicsWorld> pw) {
  for (Entity e : q) pw.get_mut().impl().dirty.insert(e);
}

// Moved and re-parented entities, by change ticks; a parent link removed is seen by the observer below.
void mark_moved_entities(ecs::Query<Entity, ecs::Or<ecs::Changed<Transform>, ecs::Changed<ecs::ChildOf>>> q,
                         ecs::ResMut<PhysicsWorld> pw) {
  for (Entity e : q) pw.get_mut().impl().moved.insert(e);
}
}  // namespace

void restore_step_transforms(World& w) {
  auto* res = w.get_resource_mut<PhysicsWorld>();
  if (res == nullptr) return;
  for (Object* op : res->impl().movers) {
    Object& o = *op;
    const Transform* t = w.get<Transform>(o.entity);
    if (t == nullptr) continue;
    if (!(*t == o.last_written) && !adopt_rotation_write(w, o, *t)) continue;  // a teleport, kept
    if (t->translation == o.cur_pos && t->rotation == o.cur_rot) continue;
    write_pose(w, o, o.cur_pos, o.cur_rot);
  }
}

void PhysicsPlugin::build(app::App& app) {
  PhysicsWorld physics_world;
  physics_world.set_gravity(gravity);
  app.insert_resource(std::move(physics_world));
  // Structural changes the change ticks cannot show: removals and despawns.
  app.add_observer([](ecs::On<ecs::Remove, Collider> ev, World& w) {
    if (auto* pw = w.get_resource_mut<PhysicsWorld>()) mark_with_owner(w, pw->impl(), ev.entity());
  });
  app.add_observer([](ecs::On<ecs::Remove, RigidBody> ev, World& w) {
    if (auto* pw = w.get_resource_mut<PhysicsWorld>()) mark_with_owner(w, pw->impl(), ev.entity());
  });
  app.add_observer([](ecs::On<ecs::Replace, ecs::ChildOf> ev, World& w) {
    if (auto* pw = w.get_resource_mut<PhysicsWorld>()) {
      mark_with_owner(w, pw->impl(), ev.entity());
      pw->impl().moved.insert(ev.entity());
    }
  });
  app.add_systems(app::FixedPostUpdate, app::systems(construct_hierarchy_colliders, mark_changed_objects,
                                                     mark_moved_entities, physics_fixed_step)
                                            .chain()
                                            .in_set(PhysicsSystems::Step));
  app.add_systems(app::FixedFirst, app::systems(restore_step_transforms).in_set(PhysicsSystems::Prepare));
  app.add_systems(app::PostUpdate, app::systems(interpolate_transforms)
                                       .in_set(PhysicsSystems::Interpolate)
                                       .before(transform::TransformSystems::Propagate));
}

}  // namespace tw::physics
