/*
 * Turns a model definition into GLB bytes and supplies the keyframe channels for its looping
 * motions. write_glb feeds materials, nodes, the scene and then the clips to a GltfBuilder in
 * model order, so indices stored in the model remain valid in the output. Clips first pass through
 * looped, which stretches shorter channels to the clip length by repetition. The channel makers
 * below end in the pose they start from, which that repetition depends on.
 */
#include "visual/model.hpp"

#include <cmath>
#include <stdexcept>

namespace tw::content {

std::vector<Primitive> Parts::primitives() const {
  std::vector<Primitive> out;
  for (const auto& [mat, mesh] : by_material_) out.push_back({mesh, mat});
  return out;
}

// The longest channel sets the clip length and the others must fit into it a whole number of
// times. In a 4 second clip a 2 second channel is doubled, while one of 3 seconds throws.
Clip looped(const Clip& clip) {
  float length = 0;
  for (const auto& c : clip.channels)
    if (!c.times.empty()) length = std::max(length, c.times.back());
  Clip out = clip;
  for (auto& c : out.channels) {
    if (c.times.size() < 2) continue;
    const float l = c.times.back();
    const int copies = static_cast<int>(std::lround(length / l));
    if (copies < 1 || std::abs(copies * l - length) > 1e-4f)
      throw std::runtime_error("clip " + clip.name + ": channel length " + std::to_string(l) +
                               " does not divide the clip length " + std::to_string(length));
    // Fixed before the arrays grow. Copies start at key 1 because key 0 repeats the pose of the
    // previous last key: times 0, 1, 2 become 0, 1, 2, 3, 4.
    const std::size_t n = c.times.size();
    for (int k = 1; k < copies; ++k)
      for (std::size_t i = 1; i < n; ++i) {
        c.times.push_back(c.times[i] + l * k);
        if (c.path == Channel::Path::Rotation)
          c.quat_values.push_back(c.quat_values[i]);
        else
          c.vec3_values.push_back(c.vec3_values[i]);
      }
    // Keep neighbouring rotation keys in the same hemisphere so every interpolation takes the short way.
    for (std::size_t i = 1; i < c.quat_values.size(); ++i)
      if (glm::dot(c.quat_values[i - 1], c.quat_values[i]) < 0) c.quat_values[i] = -c.quat_values[i];
  }
  return out;
}

std::vector<std::uint8_t> write_glb(const ModelDef& model, const std::string& scene_name,
                                    const std::vector<std::uint8_t>& belt_texture_ktx2) {
  GltfBuilder b;
  int belt_tex = -1;
  for (const auto& m : model.materials) {
    Material copy = m;
    // kBeltTexture is a marker to be replaced by a real index. The texture is embedded on first
    // use and then shared, so a model without it carries no image.
    if (copy.base_color_texture == kBeltTexture) {
      if (belt_tex < 0) belt_tex = b.add_texture_ktx2(belt_texture_ktx2, "Belt_01_surface");
      copy.base_color_texture = belt_tex;
    }
    b.add_material(copy);
  }
  std::vector<int> roots;
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const ModelNode& mn = model.nodes[i];
    Node n;
    n.name = mn.name;
    n.translation = mn.translation;
    n.rotation = mn.rotation;
    n.scale = mn.scale;
    n.extras = mn.extras;
    if (!mn.primitives.empty()) n.mesh = b.add_mesh(mn.name, mn.primitives);
    b.add_node(n);
    if (mn.parent < 0)
      roots.push_back(static_cast<int>(i));
    else
      b.node(mn.parent).children.push_back(static_cast<int>(i));
  }
  b.add_scene(scene_name, roots);
  for (const auto& c : model.clips) b.add_animation(c.name, looped(c).channels);
  return b.glb();
}

// Eight keys per turn keep each step at 45 degrees, so interpolation cannot take the other way
// round. The period covers all turns: 2 turns in 4 seconds give 17 keys, 0.25 seconds apart.
Channel spin(int node, glm::vec3 axis, float period, glm::quat base, int turns) {
  Channel c;
  c.node = node;
  c.path = Channel::Path::Rotation;
  const int keys = 8 * turns;
  for (int i = 0; i <= keys; ++i) {
    c.times.push_back(period * i / keys);
    c.quat_values.push_back(glm::angleAxis(6.28318530718f * i / 8, glm::normalize(axis)) * base);
  }
  return c;
}

// Swings by angle to both sides of base. The phase is a fraction of the period; at phase 0 key 3
// reaches the full angle.
Channel swing(int node, glm::vec3 axis, float angle, float period, glm::quat base, float phase) {
  Channel c;
  c.node = node;
  c.path = Channel::Path::Rotation;
  const int keys = 12;
  for (int i = 0; i <= keys; ++i) {
    const float t = static_cast<float>(i) / keys;
    c.times.push_back(period * t);
    c.quat_values.push_back(glm::angleAxis(angle * std::sin(6.28318530718f * (t + phase)), glm::normalize(axis)) *
                            base);
  }
  return c;
}

// The cosine term eases from 0 to 1 and back, reaching base + delta at half the period; a phase of
// 0.5 starts there.
Channel slide(int node, glm::vec3 base, glm::vec3 delta, float period, float phase) {
  Channel c;
  c.node = node;
  c.path = Channel::Path::Translation;
  const int keys = 12;
  for (int i = 0; i <= keys; ++i) {
    const float t = static_cast<float>(i) / keys;
    c.times.push_back(period * t);
    c.vec3_values.push_back(base + delta * (0.5f - 0.5f * std::cos(6.28318530718f * (t + phase))));
  }
  return c;
}

// Grows from base_scale and returns to it: an amount of 0.1 peaks at 1.1 times the base on key 6.
Channel pulse(int node, glm::vec3 base_scale, float amount, float period) {
  Channel c;
  c.node = node;
  c.path = Channel::Path::Scale;
  const int keys = 12;
  for (int i = 0; i <= keys; ++i) {
    const float t = static_cast<float>(i) / keys;
    c.times.push_back(period * t);
    c.vec3_values.push_back(base_scale * (1.0f + amount * (0.5f - 0.5f * std::cos(6.28318530718f * t))));
  }
  return c;
}

}  // namespace tw::content
