#pragma once
// The terrain plug-in: builds the terrain library and spawns the overview camera on entering stage-two
// loading, streams the 5 x 5 tile window around the camera every frame, keeps materials and shadows in line
// with the settings record and resets the streaming state when the game is left.
#include "app/app.hpp"

namespace tarn {

// The terrain's assets: its three collections (materials, generated tiles, decorations) with every game and the
// decorations' JSON and CSV loaders.
void add_terrain_assets(tw::app::App& app);

struct TerrainManagement {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
