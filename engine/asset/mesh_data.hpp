#pragma once
// Triangle data of a model's mesh kept on the main side, for whoever needs the shape rather than the drawing
// (colliders). The scene spawner puts a MeshData on every entity it gives a mesh; all spawns of one model share one
// immutable geometry per glTF primitive, so nothing is copied per spawn.
//
//   if (const auto* m = world.get<asset::MeshData>(e)) use(m->geometry->positions, m->geometry->indices);
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

namespace tw::asset {

struct MeshGeometry {
  std::vector<glm::vec3> positions;    // in the mesh entity's local frame
  std::vector<std::uint32_t> indices;  // three per triangle; empty: positions are a triangle list
};

struct MeshData {
  std::shared_ptr<const MeshGeometry> geometry;
};

}  // namespace tw::asset
