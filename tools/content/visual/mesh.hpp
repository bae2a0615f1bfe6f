#pragma once
// Low-poly mesh building blocks for the generated models. Every shape is appended with a transform, carries
// flat-shaded normals and box- or length-mapped texture coordinates.

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace tw::content {

struct MeshData {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<std::uint32_t> indices;

  bool empty() const { return indices.empty(); }
  void append(const MeshData& other);
  void transform(const glm::mat4& m);
  // Adds one triangle with a flat normal (counter-clockwise seen from the front).
  void tri(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec2 ua, glm::vec2 ub, glm::vec2 uc);
  void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec2 ua = {0, 0}, glm::vec2 ub = {1, 0},
            glm::vec2 uc = {1, 1}, glm::vec2 ud = {0, 1});
  glm::vec3 min() const;
  glm::vec3 max() const;
};

glm::mat4 translate(glm::vec3 t);
glm::mat4 rotate_y(float radians);
glm::mat4 rotate_x(float radians);
glm::mat4 rotate_z(float radians);

// Axis-aligned box between lo and hi; uv per face spans the face in metres (1 m = 1 uv unit).
MeshData box(glm::vec3 lo, glm::vec3 hi);
// Box by centre and size.
MeshData box_c(glm::vec3 centre, glm::vec3 size);
// Cylinder along +Y from y0 to y1 around (x, z) with `sides` faces, capped.
MeshData cylinder(glm::vec3 base, float radius, float height, int sides = 12, bool caps = true);
// Cone/frustum along +Y.
MeshData frustum(glm::vec3 base, float r0, float r1, float height, int sides = 12);
// Low-poly sphere (latitude/longitude).
MeshData sphere(glm::vec3 centre, float radius, int rings = 6, int sides = 10);
// Torus in the XZ plane (around +Y).
MeshData torus(glm::vec3 centre, float major, float minor, int sides = 16, int tube = 6);
// A rock: a sphere with seeded per-vertex jitter, flattened by `squash` on Y.
MeshData rock(glm::vec3 centre, float radius, float squash, unsigned seed, float jitter = 0.3f);
// A strip of quads following a polyline in the XZ plane at height y, width w; v runs along the strip in metres
// from v0, u across it from 0 to 1. Used for belt surfaces, whose texture scrolls along v.
MeshData strip(const std::vector<glm::vec3>& centre_line, float width, float v0 = 0.0f);
// Thick curved band (quarter-circle track) around `pivot` in the XZ plane, from angle a0 to a1, radius r, width
// w, thickness t, with `segments` segments: the frame of a curved belt or pipe.
MeshData arc_box(glm::vec3 pivot, float r, float w, float y0, float y1, float a0, float a1, int segments);
// Flat annulus sector at height y facing up, radius r, width w, from angle a0 to a1 (the direction of travel);
// u runs across from the a0-side's left edge, v along the centre line in metres.
MeshData arc_strip(glm::vec3 pivot, float r, float w, float y, float a0, float a1, int segments);
// Flat upward triangle pointing along dir (in the XZ plane) at pos: a direction mark.
MeshData chevron(glm::vec3 pos, glm::vec3 dir, float size);
// Points of an arc in the XZ plane.
std::vector<glm::vec3> arc_points(glm::vec3 pivot, float r, float y, float a0, float a1, int segments);

}  // namespace tw::content
