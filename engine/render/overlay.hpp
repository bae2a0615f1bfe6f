#pragma once
// Performance overlay: frame time, frame rate and entity count, drawn in a corner of every active camera.
#include "app/app.hpp"

namespace tw::render {

struct PerformanceStats {
  double frame_time_ms = 0.0;  // smoothed over recent frames
  double fps = 0.0;
  std::size_t entity_count = 0;
  std::uint64_t frames = 0;
};
// Toggle at run time (the game binds it to its FPS-stats key).
struct PerformanceOverlay {
  bool visible = false;
  float scale = 3.0f;  // screen pixels per font pixel
};

// Updates PerformanceStats in `Last` from the real frame time and adds the overlay's full-screen pass.
struct PerformanceOverlayPlugin {
  bool visible = false;
  void build(app::App& app);
};

}  // namespace tw::render
