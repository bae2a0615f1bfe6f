#pragma once
// The tints of the power and productivity views.
#include <glm/vec4.hpp>

#include "core_game/building_management/components.hpp"
#include "core_game/power/components.hpp"
#include "ecs/world.hpp"

namespace tarn {

// sRGB, alpha 1.
inline constexpr glm::vec4 kPoweredColor{0.2f, 0.9f, 0.3f, 1.0f};
inline constexpr glm::vec4 kUnpoweredColor{0.9f, 0.2f, 0.2f, 1.0f};

// The telemetry's rate at `now`, decaying towards zero once samples stop arriving.
float decayed_items_per_min(const ProductionTelemetry& telemetry, double now_secs);

// Red below a fifth of the expected rate, through orange-yellow at half of it to green from 80 % on.
glm::vec4 productivity_ramp(float ratio);

// ratio = decayed rate / expected rate, where expected = 60 / cycle duration * first output amount; red when the
// machine has no cycle, no known recipe, no output or a zero duration. Amount 0 is passed for a missing recipe.
glm::vec4 productivity_color(const BuildingCycle* cycle, const ProductionTelemetry* telemetry,
                             std::optional<std::uint32_t> first_output_amount, double now_secs);

// Powered when the grid of the wire's `from` node (or else of its `to` node) has power.
glm::vec4 wire_power_color(const tw::ecs::World& world, const PowerWire& wire);

// sRGB to linear for the colour channels; alpha is kept.
glm::vec4 srgb_to_linear(glm::vec4 c);

}  // namespace tarn
