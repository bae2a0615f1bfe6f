#pragma once
// The recipe feature: owns RecipeRegistry, which every production-related system reads.
#include "app/app.hpp"

namespace tarn {

struct RecipesPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
