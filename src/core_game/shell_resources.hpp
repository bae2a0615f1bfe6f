#pragma once
// Per-game resources of the shell's own features (camera speed, HUD toggle, step-back, camera bounds), and the
// input overrides every input system consults.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "ecs/ecs.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct CameraSpeedState {
  float speed_multiplier = 1.0f;
  bool slow_mode = false;
};

struct HudHidden {
  bool value = false;
};

// On the HUD's root nodes; hidden while HudHidden holds.
struct HudElement {};

// One step-back gesture per frame, consumed by the screen in front.
struct StepBackRequest {
  bool active = false;
  bool opens_menu = false;
  bool handled = false;
};

struct ChunkCoordHash {
  std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& c) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t(std::uint32_t(c.first)) << 32) | std::uint32_t(c.second));
  }
};
using ChunkCoord = std::pair<std::int32_t, std::int32_t>;

// The rectangle a building opens up for the overview camera.
// Replicated once with its building; wire bytes: min and max (four f32), then the chunk list.
struct CameraBoundsFootprint {
  std::vector<ChunkCoord> chunks;
  std::array<float, 2> min{};
  std::array<float, 2> max{};
  friend bool operator==(const CameraBoundsFootprint&, const CameraBoundsFootprint&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<CameraBoundsFootprint>) {
  using namespace tw::serial;
  using F = CameraBoundsFootprint;
  return record<F>("CameraBoundsFootprint", field("min", &F::min), field("max", &F::max), field("chunks", &F::chunks));
}

struct CameraBoundsChunk {
  std::array<float, 256> samples{};
  std::vector<tw::ecs::Entity> footprint_entities;
};

struct CameraBoundsGrid {
  std::unordered_map<ChunkCoord, CameraBoundsChunk, ChunkCoordHash> chunks;
  std::unordered_map<tw::ecs::Entity, CameraBoundsFootprint> footprints;
};

}  // namespace tarn
