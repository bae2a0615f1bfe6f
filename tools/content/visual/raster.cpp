/*
 * Turns a model description into a small square picture on the CPU. Node transforms are chained
 * into world matrices, a yaw and pitch camera carries them into view space, and each triangle
 * there gets one flat linear colour from a fixed light. The bounds of the collected triangles then
 * set scale and centre, so drawing has to wait until all of them are gathered. A depth buffer
 * settles overlaps on a grid four times finer than the icon, which is shrunk at the end.
 */
#include "visual/raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

namespace tw::content {

namespace {

// Lit colours can exceed 1, so the clamp comes first: 1.7 becomes 1.0, and the caller's 255.5 then
// truncates to 255 instead of overflowing a byte.
float to_srgb(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

struct Tri {
  glm::vec3 p[3];  // view space: x right, y up, z towards the viewer
  glm::vec3 colour;
};

// Scale acts first, then rotation, then translation, so a node's scale does not stretch its own
// offset.
glm::mat4 local_matrix(const ModelNode& n) {
  return glm::translate(glm::mat4(1.0f), n.translation) * glm::mat4_cast(n.rotation) *
         glm::scale(glm::mat4(1.0f), n.scale);
}

}  // namespace

Image render_icon(const ModelDef& model, int size, const IconView& view) {
  const int ss = 4;
  const int n = size * ss;
  // world matrices in the rest pose
  std::vector<glm::mat4> world(model.nodes.size());
  // A parent must stand before its children in the node list, because its world matrix is read
  // here as already computed.
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const auto& node = model.nodes[i];
    world[i] = node.parent < 0 ? local_matrix(node) : world[static_cast<std::size_t>(node.parent)] * local_matrix(node);
  }
  const glm::mat4 cam = glm::rotate(glm::mat4(1.0f), view.pitch, glm::vec3(1, 0, 0)) *
                        glm::rotate(glm::mat4(1.0f), -view.yaw, glm::vec3(0, 1, 0));
  const glm::vec3 light = glm::normalize(glm::vec3(0.4f, 0.8f, 0.45f));  // view space, from upper right front
  std::vector<Tri> tris;
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const glm::mat4 m = cam * world[i];
    // The inverse transpose keeps normals perpendicular to their surfaces under uneven scaling.
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (const auto& prim : model.nodes[i].primitives) {
      const Material& mat = model.materials[static_cast<std::size_t>(prim.material)];
      glm::vec3 base = glm::vec3(mat.base_color) * view.tint;
      if (mat.base_color_texture == kBeltTexture) base = glm::vec3(0.03f) * view.tint;
      const auto& mesh = prim.mesh;
      for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        Tri t;
        for (int v = 0; v < 3; ++v) t.p[v] = glm::vec3(m * glm::vec4(mesh.positions[mesh.indices[k + v]], 1.0f));
        // The first corner's normal shades the whole triangle. Back faces are not culled; the
        // depth test hides them behind nearer ones.
        glm::vec3 nrm = glm::normalize(nm * mesh.normals[mesh.indices[k]]);
        if (mat.double_sided && nrm.z < 0) nrm = -nrm;
        const float diffuse = std::max(0.0f, glm::dot(nrm, light));
        // metals look dark under a single light; lift them with a fake environment term
        const float env = 0.35f + 0.25f * mat.metallic + 0.2f * std::max(0.0f, nrm.y);
        // a cool rim on faces turned away from the light keeps dark materials readable on dark panels
        const float rim = 0.12f * std::max(0.0f, 1.0f - diffuse) * (1.0f - std::abs(nrm.z));
        glm::vec3 c = base * (env + 0.85f * diffuse) + glm::vec3(0.55f, 0.6f, 0.7f) * rim +
                      mat.emissive * std::min(mat.emissive_strength, 2.0f) * 0.6f;
        t.colour = c;
        tris.push_back(t);
      }
    }
  }
  Image out(size, size, view.background);
  if (tris.empty()) return out;
  glm::vec2 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
  for (const auto& t : tris)
    for (const auto& p : t.p) {
      lo = glm::min(lo, glm::vec2(p));
      hi = glm::max(hi, glm::vec2(p));
    }
  const float extent = std::max(hi.x - lo.x, hi.y - lo.y);
  // With size 64, n is 256 and the longer side spans about 220 samples, leaving about 18 free at
  // either end. The lower bound on extent avoids dividing by zero.
  const float scale = n * 0.86f / std::max(extent, 1e-4f);
  const glm::vec2 centre = (lo + hi) * 0.5f;
  std::vector<float> depth(static_cast<std::size_t>(n) * n, -std::numeric_limits<float>::max());
  Image big(n, n, view.background);
  for (const auto& t : tris) {
    glm::vec3 s[3];
    for (int v = 0; v < 3; ++v)
      s[v] = {(t.p[v].x - centre.x) * scale + n / 2.0f, n / 2.0f - (t.p[v].y - centre.y) * scale, t.p[v].z};
    const float area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
    if (std::abs(area) < 1e-8f) continue;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
    const int x1 = std::min(n - 1, static_cast<int>(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
    const int y1 = std::min(n - 1, static_cast<int>(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
    const Color c{static_cast<std::uint8_t>(to_srgb(t.colour.r) * 255.0f + 0.5f),
                  static_cast<std::uint8_t>(to_srgb(t.colour.g) * 255.0f + 0.5f),
                  static_cast<std::uint8_t>(to_srgb(t.colour.b) * 255.0f + 0.5f), 255};
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        // Dividing by the signed area makes the weights of inside points positive for either
        // winding, so triangles need no consistent orientation.
        const float w0 = ((s[1].x - px) * (s[2].y - py) - (s[2].x - px) * (s[1].y - py)) / area;
        const float w1 = ((s[2].x - px) * (s[0].y - py) - (s[0].x - px) * (s[2].y - py)) / area;
        const float w2 = 1.0f - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const float z = w0 * s[0].z + w1 * s[1].z + w2 * s[2].z;
        float& d = depth[static_cast<std::size_t>(y) * n + x];
        // Larger z is nearer; on a tie the triangle drawn first stays.
        if (z <= d) continue;
        d = z;
        big.set(x, y, c);
      }
  }
  return big.downsample(ss);
}

}  // namespace tw::content
