/*
 * Lays out image levels in memory, completes mesh data that came without normals or tangents, and
 * builds simple shapes. Normals have to be filled before tangents, since
 * generate_tangents_if_missing does nothing without a normal and a UV for each vertex. The shape
 * builders write every vertex stream, the indices and the bounding box themselves, so both fill-in
 * steps leave their meshes as they are. Front faces wind counter-clockwise seen from outside.
 */
#include <algorithm>
#include <cmath>

#include "render/render.hpp"

namespace tw::render {

// The flag only selects how the four bytes are interpreted; they are stored unconverted.
Image Image::solid(glm::u8vec4 c, bool srgb) {
  Image i;
  i.width = i.height = 1;
  i.format = srgb ? Format::Rgba8Srgb : Format::Rgba8Unorm;
  i.data = {c.r, c.g, c.b, c.a};
  return i;
}

std::size_t Image::level_size(std::uint32_t level) const {
  // Each side halves per level but stays at least 1: 256 by 64 at level 7 is 2 by 1. The result
  // covers one face.
  const std::size_t w = std::max<std::uint32_t>(1, width >> level), h = std::max<std::uint32_t>(1, height >> level);
  return w * h * (format == Format::Rgba32Float ? 16 : 4);
}

std::size_t Image::level_offset(std::uint32_t level, std::uint32_t face) const {
  std::size_t off = 0;
  // All faces of a level lie together before the next level. For a 4 by 4 image of 4-byte texels
  // with 6 faces, level 1, face 2 starts at 64 * 6 + 16 * 2 = 416.
  for (std::uint32_t l = 0; l < level; ++l) off += level_size(l) * faces;
  return off + level_size(level) * face;
}

void Mesh::compute_aabb() {
  if (positions.empty()) {
    // An empty mesh gets a zero-sized box at the origin, as there is no first vertex to start
    // from.
    aabb_min = aabb_max = glm::vec3(0);
    return;
  }
  aabb_min = aabb_max = positions[0];
  for (const auto& p : positions) {
    aabb_min = glm::min(aabb_min, p);
    aabb_max = glm::max(aabb_max, p);
  }
}

void Mesh::compute_flat_normals_if_missing() {
  // A partial set of normals counts as missing and is replaced whole.
  if (normals.size() == positions.size()) return;
  // Up is the fallback for vertices that no valid triangle with an area touches.
  normals.assign(positions.size(), glm::vec3(0, 1, 0));
  auto tri = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a >= positions.size() || b >= positions.size() || c >= positions.size()) return;
    glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
    float l = glm::length(n);
    // A vertex shared by several triangles keeps the normal of the last one; there is no
    // averaging.
    if (l > 0) normals[a] = normals[b] = normals[c] = n / l;
  };
  if (indices.empty())
    for (std::uint32_t i = 0; i + 2 < positions.size(); i += 3) tri(i, i + 1, i + 2);
  else
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) tri(indices[i], indices[i + 1], indices[i + 2]);
}

void Mesh::generate_tangents_if_missing() {
  const std::size_t n = positions.size();
  if (n == 0 || tangents.size() == n || normals.size() != n || uvs.size() != n) return;
  std::vector<glm::vec3> tan(n, glm::vec3(0)), bit(n, glm::vec3(0));
  auto tri = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a >= n || b >= n || c >= n) return;
    glm::vec3 e1 = positions[b] - positions[a], e2 = positions[c] - positions[a];
    glm::vec2 d1 = uvs[b] - uvs[a], d2 = uvs[c] - uvs[a];
    float det = d1.x * d2.y - d2.x * d1.y;
    // Triangles with no area in UV space give no direction and would divide by zero, so they add
    // nothing.
    if (std::abs(det) < 1e-12f) return;
    // Area-weighted by leaving the edge lengths in: larger triangles count more.
    glm::vec3 t = (e1 * d2.y - e2 * d1.y) / det, bv = (e2 * d1.x - e1 * d2.x) / det;
    // Shared vertices sum the directions of all their triangles, which smooths tangents across
    // them.
    for (std::uint32_t i : {a, b, c}) tan[i] += t, bit[i] += bv;
  };
  if (indices.empty())
    for (std::uint32_t i = 0; i + 2 < n; i += 3) tri(i, i + 1, i + 2);
  else
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) tri(indices[i], indices[i + 1], indices[i + 2]);
  tangents.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    glm::vec3 nn = normals[i];
    // Removes the part along the normal, so the tangent lies in the surface; this relies on unit
    // normals.
    glm::vec3 t = tan[i] - nn * glm::dot(nn, tan[i]);
    float l = glm::length(t);
    if (l < 1e-8f) {
      // No usable UV gradient: any unit vector across the normal.
      t = glm::cross(nn, std::abs(nn.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0));
      l = glm::length(t);
    }
    t = l > 0 ? t / l : glm::vec3(1, 0, 0);
    // The shader's bitangent cross(n, t) * w points towards decreasing v (texture rows run top first).
    float w = glm::dot(glm::cross(nn, t), bit[i]) < 0.0f ? 1.0f : -1.0f;
    tangents[i] = glm::vec4(t, w);
  }
}

// h holds half extents, so (1, 1, 1) spans -1 to 1 on each axis. Faces do not share corners,
// because each needs its own normal: 24 vertices in all.
Mesh Mesh::cuboid(glm::vec3 h) {
  Mesh m;
  const glm::vec3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const glm::vec3& f : n) {
    // The helper axis must not be parallel to the face normal, or the cross product below would
    // vanish.
    glm::vec3 u = std::abs(f.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    glm::vec3 v = glm::cross(f, u);
    auto base = static_cast<std::uint32_t>(m.positions.size());
    const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const glm::vec2& c : corners) {
      // For the +X face u is Y and v is Z, so the first corner with h = (2, 1, 3) lands at (2, -1,
      // -3).
      m.positions.push_back((f + u * c.x + v * c.y) * h);
      m.normals.push_back(f);
      m.uvs.push_back(c * 0.5f + 0.5f);
      m.tangents.emplace_back(u, 1.0f);
    }
    // Counter-clockwise seen from outside: (u x v) == f, so a, b, c in (u, v) order face outwards.
    bool ccw = glm::dot(glm::cross(u, v), f) > 0;
    if (ccw)
      m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    else
      m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  m.compute_aabb();
  return m;
}

// Lies in the XZ plane around the origin, facing +Y; size is the full edge length, and uv_scale
// sets how often the texture repeats along it.
Mesh Mesh::plane(float size, float uv_scale) {
  Mesh m;
  float s = size * 0.5f;
  m.positions = {{-s, 0, -s}, {s, 0, -s}, {s, 0, s}, {-s, 0, s}};
  m.normals.assign(4, glm::vec3(0, 1, 0));
  m.uvs = {{0, 0}, {uv_scale, 0}, {uv_scale, uv_scale}, {0, uv_scale}};
  m.tangents.assign(4, glm::vec4(1, 0, 0, 1));
  m.indices = {0, 2, 1, 0, 3, 2};
  m.compute_aabb();
  return m;
}

Mesh Mesh::uv_sphere(float r, int sectors, int stacks) {
  Mesh m;
  const float pi = 3.14159265f;
  for (int i = 0; i <= stacks; ++i) {
    float phi = pi * static_cast<float>(i) / static_cast<float>(stacks);
    // The last column repeats the first position with u = 1, so the final sector does not run the
    // texture backwards to 0. Rings therefore hold sectors + 1 vertices.
    for (int j = 0; j <= sectors; ++j) {
      float th = 2 * pi * static_cast<float>(j) / static_cast<float>(sectors);
      glm::vec3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
      m.positions.push_back(n * r);
      m.normals.push_back(n);
      m.uvs.emplace_back(static_cast<float>(j) / sectors, static_cast<float>(i) / stacks);
      // Taken from the angle alone, so it keeps unit length even at the poles, where the ring
      // shrinks to a point.
      m.tangents.emplace_back(-std::sin(th), 0, std::cos(th), 1);
    }
  }
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < sectors; ++j) {
      // b is the vertex one ring below a, with rings running from the +Y pole down.
      auto a = static_cast<std::uint32_t>(i * (sectors + 1) + j), b = a + static_cast<std::uint32_t>(sectors) + 1;
      m.indices.insert(m.indices.end(), {a, a + 1, b, b, a + 1, b + 1});
    }
  m.compute_aabb();
  return m;
}

Mesh Mesh::cone(float r, float h, int segments) {
  Mesh m;
  const float pi = 3.14159265f;
  // Tilts the side normal until it is perpendicular to the slant: for r = 1 and h = 2, (1, 0.5)
  // against (-1, 2) gives 0.
  const float slope = r / h;
  // Side: per segment a base vertex pair and the tip, each with the side's outward normal.
  for (int j = 0; j <= segments; ++j) {
    const float th = 2 * pi * static_cast<float>(j) / static_cast<float>(segments);
    const glm::vec3 n = glm::normalize(glm::vec3(std::cos(th), slope, std::sin(th)));
    m.positions.push_back({r * std::cos(th), -h / 2, r * std::sin(th)});
    m.positions.push_back({0, h / 2, 0});
    m.normals.insert(m.normals.end(), {n, n});
    m.uvs.insert(m.uvs.end(), {{static_cast<float>(j) / segments, 0}, {static_cast<float>(j) / segments, 1}});
  }
  for (int j = 0; j < segments; ++j) {
    const auto a = static_cast<std::uint32_t>(2 * j);
    // Joins base vertex j, its tip and base vertex j + 1; segment 3 uses 6, 7, 8.
    m.indices.insert(m.indices.end(), {a, a + 1, a + 2});
  }
  // Base: a fan around its centre, facing -Y.
  const auto centre = static_cast<std::uint32_t>(m.positions.size());
  m.positions.push_back({0, -h / 2, 0});
  m.normals.push_back({0, -1, 0});
  m.uvs.push_back({0.5f, 0.5f});
  for (int j = 0; j <= segments; ++j) {
    const float th = 2 * pi * static_cast<float>(j) / static_cast<float>(segments);
    // The rim is stored again for the base, since its normals point down while the side's point
    // outwards.
    m.positions.push_back({r * std::cos(th), -h / 2, r * std::sin(th)});
    m.normals.push_back({0, -1, 0});
    m.uvs.push_back({0.5f + 0.5f * std::cos(th), 0.5f + 0.5f * std::sin(th)});
  }
  for (int j = 0; j < segments; ++j) {
    // Rim vertices follow directly after the centre, and the extra one at the end closes the fan
    // without wrapping the index.
    const auto a = centre + 1 + static_cast<std::uint32_t>(j);
    m.indices.insert(m.indices.end(), {centre, a, a + 1});
  }
  m.tangents.assign(m.positions.size(), glm::vec4(1, 0, 0, 1));
  m.compute_aabb();
  return m;
}

Mesh Mesh::blade(float w, float h) {
  Mesh m;
  // The base is centred on the origin at y = 0, so placing or scaling the blade keeps its foot on
  // the ground point.
  m.positions = {{-w / 2, 0, 0}, {w / 2, 0, 0}, {0, h, 0}};
  m.normals.assign(3, glm::vec3(0, 0, 1));
  m.uvs = {{0, 0}, {1, 0}, {0.5f, 1}};
  m.tangents.assign(3, glm::vec4(1, 0, 0, 1));
  m.indices = {0, 1, 2};
  m.compute_aabb();
  return m;
}

}  // namespace tw::render
