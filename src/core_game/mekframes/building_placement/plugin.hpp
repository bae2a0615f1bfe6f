#pragma once
// Build mode: choosing a building in the build menu and placing it with a ghost (MekframeStates::Building).
#include "app/app.hpp"

namespace tarn {

struct MekframeBuildingPlacement {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
