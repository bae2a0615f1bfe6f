#pragma once
// CPU-side triangle-list mesh data built by the power visuals (cables, coverage volumes).
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tarn {

struct TriangleMeshData {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;  // empty when the mesh has no texture coordinates
  std::vector<std::uint32_t> indices;
};

}  // namespace tarn
