/*
 * Works out which power wires to remove or build, and shapes the mesh of a single cable. The
 * planner compares wires and recorded connections purely as (from, to) pairs and returns entities
 * and indices, changing nothing itself. The mesh builder sees the ground only through the probe
 * handed to it, so it runs without a physics world; an empty probe leaves the cable on the
 * straight line between its anchors, just lifted.
 */
#include "core_game/power/wires.hpp"

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "physics/physics.hpp"

namespace tarn {

namespace {

// The negated comparison also catches NaN. Callers get either a unit vector or exactly zero, which
// the mesh builder uses to detect a missing direction.
glm::vec3 normalize_or_zero(glm::vec3 v) {
  const float len = glm::length(v);
  if (!(len > 0.0f) || !std::isfinite(len)) return glm::vec3(0.0f);
  const glm::vec3 n = v / len;
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return glm::vec3(0.0f);
  return n;
}

}  // namespace

WireSyncPlan plan_wire_sync(std::span<const ExistingWire> existing, std::span<const WireConnection> connections) {
  using Pair = std::pair<tw::ecs::Entity, tw::ecs::Entity>;
  std::set<Pair> recorded;
  for (const auto& c : connections) recorded.emplace(c.from, c.to);
  std::set<Pair> before;
  WireSyncPlan plan;
  for (const auto& w : existing) {
    before.emplace(w.from, w.to);
    // Pairs are directed: a wire A to B is despawned if only B to A is recorded. With a wire A-B
    // and records A-B, B-C, B-C, nothing is despawned and build is {1}.
    if (!recorded.count({w.from, w.to})) plan.despawn.push_back(w.entity);
  }
  std::set<Pair> planned;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const Pair key{connections[i].from, connections[i].to};
    if (before.count(key)) continue;            // that wire and its mesh stay
    if (!planned.insert(key).second) continue;  // one wire per pair
    plan.build.push_back(i);
  }
  return plan;
}

GroundProbe physics_ground_probe(const tw::physics::PhysicsWorld& physics, std::span<const tw::ecs::Entity> excluded) {
  tw::physics::QueryFilter filter;
  filter.excluded.assign(excluded.begin(), excluded.end());
  // The world is captured by reference, so the probe must not outlive it. The excluded entities
  // are copied into the filter, so the caller's span may go once this returns.
  return [&physics, filter = std::move(filter)](glm::vec3 origin, float max_distance) -> std::optional<float> {
    auto hit = physics.cast_ray(origin, glm::vec3(0.0f, -1.0f, 0.0f), max_distance, true, filter);
    if (!hit) return std::nullopt;
    return hit->distance;
  };
}

TriangleMeshData build_power_wire_mesh(glm::vec3 a, glm::vec3 b, const GroundProbe& probe) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  const float length = std::sqrt(dx * dx + dz * dz);
  // Negative or undefined lengths count as zero; the cable still gets its two end points.
  std::size_t points = 0;
  // A length of 3.2 gives 4 points and 3 segments of about 1.07; a length of exactly 3 gives 3
  // points 1.5 apart.
  if (length > 0.0f && std::isfinite(length)) points = static_cast<std::size_t>(std::ceil(length));
  if (points < 2) points = 2;
  // At least 1, so the divisions by segments below never divide by zero.
  const std::size_t segments = points - 1;

  std::vector<glm::vec3> samples(points);
  for (std::size_t k = 0; k < points; ++k) {
    const float t = float(k) / float(segments);
    glm::vec3 p = a * (1.0f - t) + b * t;
    if (probe) {
      // The ray covers 100 above to 100 below the straight line. With p.y = 5 it starts at 105; a
      // hit at distance 103 puts the ground at 2 and the sample at 2.05 after the lift. Without a
      // hit the sample keeps its height on the line.
      if (auto d = probe(glm::vec3(p.x, p.y + kWireRayStartAbove, p.z), kWireRayLength)) {
        p.y = p.y + kWireRayStartAbove - *d;
      }
    }
    p.y += kWireLift;
    samples[k] = p;
  }

  TriangleMeshData mesh;
  mesh.positions.reserve(points * 4);
  mesh.normals.reserve(points * 4);
  mesh.uvs.reserve(points * 4);
  const glm::vec3 up(0.0f, kWireHalfHeight, 0.0f);
  for (std::size_t k = 0; k < points; ++k) {
    glm::vec3 dir;
    if (k == 0) {
      dir = samples[1] - samples[0];
    } else if (k == segments) {
      dir = samples[k] - samples[k - 1];
    } else {
      // Inner samples take the direction between both neighbours, so adjoining segments share one
      // cross-section and meet without a gap. The factor 0.5 cancels out in the normalisation.
      dir = (samples[k + 1] - samples[k - 1]) * 0.5f;
    }
    const glm::vec3 d = normalize_or_zero(dir);
    // Horizontal perpendicular of the direction. Normalising again after dropping the height keeps
    // the cable at full width on slopes.
    glm::vec3 side = normalize_or_zero(glm::vec3(-d.z, 0.0f, d.x));
    if (glm::dot(side, side) < kWireSideThreshold) {
      side = glm::vec3(kWireHalfWidth, 0.0f, 0.0f);  // vertical link: no horizontal direction to be beside
    } else {
      side *= kWireHalfWidth;
    }
    const glm::vec3 p = samples[k];
    const float u = float(k) / float(segments);
    // Each sample adds four vertices in a fixed order the index table depends on: 0 bottom and 1
    // bottom on the opposite side, then 2 and 3 above them.
    mesh.positions.push_back(p - side - up);
    mesh.normals.emplace_back(0.0f, -1.0f, 0.0f);
    mesh.uvs.emplace_back(u, 0.0f);
    mesh.positions.push_back(p + side - up);
    mesh.normals.emplace_back(0.0f, -1.0f, 0.0f);
    mesh.uvs.emplace_back(u, 0.25f);
    mesh.positions.push_back(p - side + up);
    mesh.normals.emplace_back(0.0f, 1.0f, 0.0f);
    mesh.uvs.emplace_back(u, 0.75f);
    mesh.positions.push_back(p + side + up);
    mesh.normals.emplace_back(0.0f, 1.0f, 0.0f);
    mesh.uvs.emplace_back(u, 1.0f);
  }

  mesh.indices.reserve(segments * 24);
  for (std::size_t k = 0; k < segments; ++k) {
    // First vertex of this sample's four; n + 4 to n + 7 belong to the next sample. For k = 2 the
    // segment joins vertices 8-11 to 12-15.
    const auto n = static_cast<std::uint32_t>(4 * k);
    const std::uint32_t tris[24] = {
        n + 2, n + 6, n + 3, n + 3, n + 6, n + 7,  // top
        n,     n + 1, n + 4, n + 1, n + 5, n + 4,  // bottom
        n,     n + 4, n + 2, n + 2, n + 4, n + 6,  // one side
        n + 1, n + 3, n + 5, n + 3, n + 7, n + 5,  // the other side
    };
    mesh.indices.insert(mesh.indices.end(), std::begin(tris), std::end(tris));
  }
  return mesh;
}

}  // namespace tarn
