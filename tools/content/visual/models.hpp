#pragma once

#include <functional>
#include <string>
#include <vector>

#include "visual/model.hpp"

namespace tw::content {

struct ModelEntry {
  std::string path;  // content path of the GLB
  std::function<ModelDef()> build;
  bool grass = false;  // meshes kept only in GPU memory (different loader settings)
};

// Every generated model, buildings first. Paths that share bytes with another (the power pole's copy of the
// sensor post) are not listed; the caller writes those copies.
std::vector<ModelEntry> model_catalogue();

// The belt surface texture embedded in every belt model (a KTX2 file).
std::vector<std::uint8_t> belt_surface_texture();

}  // namespace tw::content
