#pragma once
// The mekframe plug-in: the entity, mode and claims, piloting input, movement, camera shake and hand mining.
#include "app/app.hpp"

namespace tarn {

struct Mekframes {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
