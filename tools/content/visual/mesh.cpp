/*
 * Builds flat-shaded triangle meshes from a few basic shapes. The shapes come down to tri and
 * quad, which compute a normal from the corner order and add fresh vertices for each face, so
 * neighbouring faces never share a vertex and edges stay hard. Positions, normals and uvs run in
 * parallel and must keep equal lengths, while indices hold triples into them. A shape function
 * returns a new mesh, which can then be moved with transform and merged with append.
 */
#include "visual/mesh.hpp"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace tw::content {

// The vertex count is taken before anything is inserted, since it is the shift for the incoming
// indices: onto a mesh of 24 vertices, index 2 arrives as 26.
void MeshData::append(const MeshData& o) {
  const auto base = static_cast<std::uint32_t>(positions.size());
  positions.insert(positions.end(), o.positions.begin(), o.positions.end());
  normals.insert(normals.end(), o.normals.begin(), o.normals.end());
  uvs.insert(uvs.end(), o.uvs.begin(), o.uvs.end());
  for (auto i : o.indices) indices.push_back(base + i);
}

// Normals use the inverse transpose so that they stay perpendicular to their faces under uneven
// scaling, and are normalised again because scaling changes their length. The upper 3x3 part must
// therefore be invertible.
void MeshData::transform(const glm::mat4& m) {
  const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(m)));
  for (auto& p : positions) p = glm::vec3(m * glm::vec4(p, 1.0f));
  for (auto& v : normals) v = glm::normalize(n * v);
}

// The cross product gives the normal by the right-hand rule, and its length is twice the area. A
// triangle with practically no area adds nothing, so a caller cannot assume that three vertices
// were appended.
void MeshData::tri(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec2 ua, glm::vec2 ub, glm::vec2 uc) {
  glm::vec3 n = glm::cross(b - a, c - a);
  const float len = glm::length(n);
  if (len < 1e-12f) return;  // degenerate
  n /= len;
  const auto base = static_cast<std::uint32_t>(positions.size());
  positions.insert(positions.end(), {a, b, c});
  normals.insert(normals.end(), {n, n, n});
  uvs.insert(uvs.end(), {ua, ub, uc});
  indices.insert(indices.end(), {base, base + 1, base + 2});
}

// Takes the corners in order around the face and splits it along a-c. The single normal assumes a
// flat quad. If a, b and c lie on a line, or two of them coincide, the normal comes from a, c and
// d instead; if that fails too, nothing is added. A stored quad has exactly 4 vertices and 6
// indices, which arc_box relies on.
void MeshData::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec2 ua, glm::vec2 ub, glm::vec2 uc,
                    glm::vec2 ud) {
  glm::vec3 n = glm::cross(b - a, c - a);
  if (glm::length(n) < 1e-12f) n = glm::cross(c - a, d - a);
  const float len = glm::length(n);
  if (len < 1e-12f) return;
  n /= len;
  const auto base = static_cast<std::uint32_t>(positions.size());
  positions.insert(positions.end(), {a, b, c, d});
  normals.insert(normals.end(), {n, n, n, n});
  uvs.insert(uvs.end(), {ua, ub, uc, ud});
  indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// An empty mesh returns the start value 1e30 here and -1e30 from max(), so test empty() before
// using the bounds.
glm::vec3 MeshData::min() const {
  glm::vec3 m(1e30f);
  for (const auto& p : positions) m = glm::min(m, p);
  return m;
}

glm::vec3 MeshData::max() const {
  glm::vec3 m(-1e30f);
  for (const auto& p : positions) m = glm::max(m, p);
  return m;
}

glm::mat4 translate(glm::vec3 t) { return glm::translate(glm::mat4(1.0f), t); }
glm::mat4 rotate_y(float r) { return glm::rotate(glm::mat4(1.0f), r, glm::vec3(0, 1, 0)); }
glm::mat4 rotate_x(float r) { return glm::rotate(glm::mat4(1.0f), r, glm::vec3(1, 0, 0)); }
glm::mat4 rotate_z(float r) { return glm::rotate(glm::mat4(1.0f), r, glm::vec3(0, 0, 1)); }

// Expects lo below hi on each axis. The corner order is fixed, so swapping the two on one axis
// would turn the faces inward. The result has 24 vertices and 36 indices, four vertices per face,
// so that each face has its own normal and uvs.
MeshData box(glm::vec3 lo, glm::vec3 hi) {
  MeshData m;
  const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  const float sx = x1 - x0, sy = y1 - y0, sz = z1 - z0;
  // +X, -X, +Y, -Y, +Z, -Z (counter-clockwise seen from outside)
  m.quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {0, sy}, {sz, sy}, {sz, 0}, {0, 0});
  m.quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {0, sy}, {sz, sy}, {sz, 0}, {0, 0});
  m.quad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, {0, sz}, {sx, sz}, {sx, 0}, {0, 0});
  m.quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, 0}, {sx, 0}, {sx, sz}, {0, sz});
  m.quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, sy}, {sx, sy}, {sx, 0}, {0, 0});
  m.quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {0, sy}, {sx, sy}, {sx, 0}, {0, 0});
  return m;
}

MeshData box_c(glm::vec3 c, glm::vec3 s) { return box(c - s * 0.5f, c + s * 0.5f); }

// Makes only the side wall, without end caps. The minus sign on the sine makes the angle run
// counter-clockwise seen from above, which gives outward normals with this corner order. Across
// the wall u goes once from 0 to 1, while v is h at the bottom and 0 at the top.
MeshData frustum(glm::vec3 base, float r0, float r1, float h, int sides) {
  MeshData m;
  const float tau = 6.28318530718f;
  for (int i = 0; i < sides; ++i) {
    const float a0 = tau * i / sides, a1 = tau * (i + 1) / sides;
    const glm::vec3 d0(std::cos(a0), 0, -std::sin(a0)), d1(std::cos(a1), 0, -std::sin(a1));
    const glm::vec3 p0 = base + d0 * r0, p1 = base + d1 * r0;
    const glm::vec3 q0 = base + d0 * r1 + glm::vec3(0, h, 0), q1 = base + d1 * r1 + glm::vec3(0, h, 0);
    const float u0 = static_cast<float>(i) / sides, u1 = static_cast<float>(i + 1) / sides;
    // With a top radius near zero q0 and q1 coincide, so one triangle is enough and the quad's
    // empty second half is avoided.
    if (r1 > 1e-6f)
      m.quad(p0, p1, q1, q0, {u0, h}, {u1, h}, {u1, 0}, {u0, 0});
    else
      m.tri(p0, p1, q0, {u0, h}, {u1, h}, {u0, 0});
  }
  return m;
}

MeshData cylinder(glm::vec3 base, float r, float h, int sides, bool caps) {
  MeshData m = frustum(base, r, r, h, sides);
  if (caps) {
    const float tau = 6.28318530718f;
    const glm::vec3 top = base + glm::vec3(0, h, 0);
    for (int i = 0; i < sides; ++i) {
      const float a0 = tau * i / sides, a1 = tau * (i + 1) / sides;
      const glm::vec3 d0(std::cos(a0), 0, -std::sin(a0)), d1(std::cos(a1), 0, -std::sin(a1));
      // Maps the unit circle into the 0 to 1 square around its middle: direction (1, 0, 0) becomes
      // (1, 0.5).
      const glm::vec2 t0(0.5f + d0.x * 0.5f, 0.5f + d0.z * 0.5f), t1(0.5f + d1.x * 0.5f, 0.5f + d1.z * 0.5f);
      // The two fans run in opposite directions so that the top faces up and the bottom faces
      // down.
      m.tri(top, top + d0 * r, top + d1 * r, {0.5f, 0.5f}, t0, t1);
      m.tri(base, base + d1 * r, base + d0 * r, {0.5f, 0.5f}, t1, t0);
    }
  }
  return m;
}

// Ring 0 is the pole at +Y and the last ring the one at -Y. With the default 6 rings and 10 sides,
// the two pole rows give 10 triangles each and the four rows between give 80, 100 in all.
MeshData sphere(glm::vec3 c, float r, int rings, int sides) {
  MeshData m;
  const float pi = 3.14159265359f;
  auto pt = [&](int ring, int side) {
    const float th = pi * ring / rings, ph = 2 * pi * side / sides;
    return c + r * glm::vec3(std::sin(th) * std::cos(ph), std::cos(th), -std::sin(th) * std::sin(ph));
  };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const glm::vec2 ua(static_cast<float>(j) / sides, static_cast<float>(i) / rings);
      const glm::vec2 ub(static_cast<float>(j + 1) / sides, static_cast<float>(i + 1) / rings);
      const glm::vec3 a = pt(i, j), b = pt(i + 1, j), cc = pt(i + 1, j + 1), d = pt(i, j + 1);
      // At the first pole a and d are the same point, and at the last b and cc are, so each pole
      // row needs just one triangle per side.
      if (i == 0)
        m.tri(a, b, cc, ua, {ua.x, ub.y}, ub);
      else if (i == rings - 1)
        m.tri(a, b, d, ua, {ua.x, ub.y}, {ub.x, ua.y});
      else
        m.quad(a, b, cc, d, ua, {ua.x, ub.y}, ub, {ub.x, ua.y});
    }
  return m;
}

// Index i walks around the ring and j around the tube. The end indices reach a full turn, so the
// last faces meet the first in position while their uvs end at 1 instead of jumping back to 0.
MeshData torus(glm::vec3 c, float major, float minor, int sides, int tube) {
  MeshData m;
  const float tau = 6.28318530718f;
  auto pt = [&](int i, int j) {
    const float a = tau * i / sides, b = tau * j / tube;
    const glm::vec3 dir(std::cos(a), 0, -std::sin(a));
    return c + dir * (major + minor * std::cos(b)) + glm::vec3(0, minor * std::sin(b), 0);
  };
  for (int i = 0; i < sides; ++i)
    for (int j = 0; j < tube; ++j) {
      const glm::vec2 ua(static_cast<float>(i) / sides, static_cast<float>(j) / tube);
      const glm::vec2 ub(static_cast<float>(i + 1) / sides, static_cast<float>(j + 1) / tube);
      m.quad(pt(i, j), pt(i + 1, j), pt(i + 1, j + 1), pt(i, j + 1), ua, {ub.x, ua.y}, ub, {ua.x, ub.y});
    }
  return m;
}

MeshData rock(glm::vec3 c, float r, float squash, unsigned seed, float jitter) {
  const int rings = 6, sides = 9;
  // One radius factor per grid point: 7 rings of 9 make 63.
  std::vector<float> k((rings + 1) * sides);
  // The generator uses unsigned wraparound and nothing but the seed, so the same arguments repeat
  // the same rock.
  unsigned s = seed * 2654435761u + 1u;
  for (auto& v : k) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Maps the draw to a factor from 1 - jitter to just below 1 + jitter. With jitter 0.3, a
    // remainder of 750 gives 1 + 0.3 * 0.25 * 2 = 1.15.
    v = 1.0f + jitter * ((s % 1000) / 1000.0f - 0.5f) * 2.0f;
  }
  for (int j = 0; j < sides; ++j) {  // poles share one radius
    // All points of a pole ring lie on the axis; different radii would pull them apart and open
    // the surface.
    k[j] = k[0];
    k[rings * sides + j] = k[rings * sides];
  }
  MeshData m;
  const float pi = 3.14159265359f;
  auto pt = [&](int ring, int side) {
    const float th = pi * ring / rings, ph = 2 * pi * side / sides;
    // The modulo gives the closing column the radius of column 0. Without it the seam would crack,
    // and the index would run on into the next ring.
    const float rr = r * k[ring * sides + (side % sides)];
    return c +
           glm::vec3(rr * std::sin(th) * std::cos(ph), rr * std::cos(th) * squash, -rr * std::sin(th) * std::sin(ph));
  };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const glm::vec3 a = pt(i, j), b = pt(i + 1, j), cc = pt(i + 1, j + 1), d = pt(i, j + 1);
      const glm::vec2 ua(a.x + a.z, a.y), ub(b.x + b.z, b.y), uc(cc.x + cc.z, cc.y), ud(d.x + d.z, d.y);
      // Jittered corners are rarely in one plane, so each half gets its own normal. The half that
      // collapses at a pole is left out.
      if (i != rings - 1) m.tri(a, b, cc, ua, ub, uc);
      if (i != 0) m.tri(a, cc, d, ua, uc, ud);
    }
  return m;
}

MeshData strip(const std::vector<glm::vec3>& line, float w, float v0) {
  MeshData m;
  float v = v0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const glm::vec3 a = line[i], b = line[i + 1];
    glm::vec3 dir = b - a;
    const float len = glm::length(dir);
    if (len < 1e-6f) continue;
    dir /= len;
    // side vector for the start and end of the segment: average with neighbours for a seamless joint
    auto side_at = [&](std::size_t k) {
      // Adding the unit directions on both sides of a point gives the bisector. For a turn from +X
      // to +Z it is (0.71, 0, 0.71), and its cross product with up points to the right of travel.
      // Both segments at a joint get the same vector, so their edges meet.
      glm::vec3 d(0);
      if (k > 0) d += glm::normalize(line[k] - line[k - 1]);
      if (k + 1 < line.size()) d += glm::normalize(line[k + 1] - line[k]);
      d = glm::normalize(d);
      return glm::normalize(glm::cross(d, glm::vec3(0, 1, 0)));
    };
    const glm::vec3 sa = side_at(i) * (w / 2), sb = side_at(i + 1) * (w / 2);
    // left edge u = 0, right edge u = 1, v grows along the direction of travel
    m.quad(a - sa, a + sa, b + sb, b - sb, {0, v}, {1, v}, {1, v + len}, {0, v + len});
    // Carries the length on, so segments of 2 and 3 metres cover v from v0 to v0 + 2 and then to
    // v0 + 5.
    v += len;
  }
  // Front faces must look up: fix the winding if the strip came out facing down.
  if (!m.normals.empty() && m.normals[0].y < 0) {
    for (std::size_t i = 0; i < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
    for (auto& n : m.normals) n = -n;
  }
  return m;
}

MeshData arc_strip(glm::vec3 pivot, float r, float w, float y, float a0, float a1, int segments) {
  MeshData m;
  const float step = (a1 - a0) / segments;
  // The absolute value lets v grow in the direction of travel for either turn. It is measured at
  // radius r: a quarter circle of radius 1 ends at v = 1.57.
  const float seg_len = std::abs(step) * r;
  auto P = [&](float rad, float a) { return pivot + glm::vec3(rad * std::cos(a), y, rad * std::sin(a)); };
  for (int i = 0; i < segments; ++i) {
    const float b0 = a0 + step * i, b1 = b0 + step;
    const float v0 = seg_len * i, v1 = seg_len * (i + 1);
    m.quad(P(r - w / 2, b0), P(r + w / 2, b0), P(r + w / 2, b1), P(r - w / 2, b1), {0, v0}, {1, v0}, {1, v1}, {0, v1});
  }
  // With these corners a rising angle yields faces that look down and a falling one faces that
  // look up. The whole strip faces one way, so the first normal decides. Winding and normals must
  // be flipped together to stay in agreement.
  if (!m.normals.empty() && m.normals[0].y < 0) {
    for (std::size_t i = 0; i < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
    for (auto& n : m.normals) n = -n;
  }
  return m;
}

// The vertical part of dir is dropped, so dir needs a horizontal component. The size sets both the
// length and the width of the base.
MeshData chevron(glm::vec3 pos, glm::vec3 dir, float size) {
  dir = glm::normalize(glm::vec3(dir.x, 0, dir.z));
  const glm::vec3 side = glm::cross(dir, glm::vec3(0, 1, 0)) * (size * 0.5f);
  const glm::vec3 tip = pos + dir * (size * 0.5f), back = pos - dir * (size * 0.5f);
  MeshData m;
  m.tri(back - side, back + side, tip, {0, 0}, {1, 0}, {0.5f, 1});
  if (!m.normals.empty() && m.normals[0].y < 0) {
    std::swap(m.indices[1], m.indices[2]);
    for (auto& n : m.normals) n = -n;
  }
  return m;
}

// Includes both ends, so 6 segments return 7 points.
std::vector<glm::vec3> arc_points(glm::vec3 pivot, float r, float y, float a0, float a1, int segments) {
  std::vector<glm::vec3> pts;
  for (int i = 0; i <= segments; ++i) {
    const float a = a0 + (a1 - a0) * i / segments;
    pts.push_back(pivot + glm::vec3(r * std::cos(a), y, r * std::sin(a)));
  }
  return pts;
}

MeshData arc_box(glm::vec3 pivot, float r, float w, float y0, float y1, float a0, float a1, int segments) {
  MeshData m;
  const float ri = r - w / 2, ro = r + w / 2;
  for (int i = 0; i < segments; ++i) {
    const float b0 = a0 + (a1 - a0) * i / segments, b1 = a0 + (a1 - a0) * (i + 1) / segments;
    auto P = [&](float rad, float a, float y) { return pivot + glm::vec3(rad * std::cos(a), y, rad * std::sin(a)); };
    // one box-like segment; quads are wound so normals face outward, fixed below by orientation checks
    MeshData s;
    s.quad(P(ri, b0, y1), P(ro, b0, y1), P(ro, b1, y1), P(ri, b1, y1));  // top
    s.quad(P(ri, b0, y0), P(ri, b1, y0), P(ro, b1, y0), P(ro, b0, y0));  // bottom
    s.quad(P(ro, b0, y0), P(ro, b1, y0), P(ro, b1, y1), P(ro, b0, y1));  // outer
    s.quad(P(ri, b0, y0), P(ri, b0, y1), P(ri, b1, y1), P(ri, b1, y0));  // inner
    // End faces are added only at the two ends of the arc, so no hidden walls remain between
    // segments.
    if (i == 0) s.quad(P(ri, b0, y0), P(ro, b0, y0), P(ro, b0, y1), P(ri, b0, y1));
    if (i == segments - 1) s.quad(P(ri, b1, y0), P(ri, b1, y1), P(ro, b1, y1), P(ro, b1, y0));
    // make every face point away from the segment centre
    const glm::vec3 centre = P(r, (b0 + b1) / 2, (y0 + y1) / 2);
    // Steps one quad at a time, 6 indices each. A collapsed face, such as the inner wall when r
    // equals w / 2, was never stored and does not disturb the stride.
    for (std::size_t f = 0; f < s.indices.size(); f += 6) {
      const auto i0 = s.indices[f];
      // The midpoint of the a-c diagonal is the centre of the face.
      const glm::vec3 fc = (s.positions[i0] + s.positions[i0 + 2]) * 0.5f;
      // A normal pointing back towards the segment centre is reversed. This needs steps fine
      // enough that the middle of the outer chord stays beyond r: with r 1, w 0.2 and 15 degree
      // steps it lies at about 1.09.
      if (glm::dot(s.normals[i0], fc - centre) < 0) {
        std::swap(s.indices[f + 1], s.indices[f + 2]);
        std::swap(s.indices[f + 4], s.indices[f + 5]);
        for (int k = 0; k < 4; ++k) s.normals[i0 + k] = -s.normals[i0 + k];
      }
    }
    m.append(s);
  }
  return m;
}

}  // namespace tw::content
