#pragma once

#include <cstdint>

namespace tw::render {

// Render targets (colour, depth, multisampled) and shadow maps the renderer allocated in its last frame, warm-ups
// behind hidden views included. A software rasteriser clears each new target's memory, so the first frame shown
// after a covered warm-up should find every target of its size already made.
struct RenderTargetStats {
  std::uint32_t made = 0;
};

}  // namespace tw::render
