#pragma once
// One step-back gesture closes exactly one thing: detectors raise the frame's request, the screen in front
// consumes it, and only an unconsumed menu-key request opens the in-game menu.
#include <optional>

#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/shell_resources.hpp"

namespace tarn::core_game {

enum class StepBackSystems { Detect, Handle, Resolve };

// The mode the in-game menu returns to.
struct PausedGameMode {
  std::optional<GameMode> mode;
};

bool step_back_request_active(tw::ecs::Res<StepBackRequest> r);
void reset_step_back_request(tw::ecs::ResMut<StepBackRequest> r);
// Opens the in-game menu for an unhandled menu-key request in Global; then clears the request.
void resolve_step_back(tw::ecs::ResMut<StepBackRequest> r, std::optional<tw::ecs::Res<tw::app::State<GameMode>>> mode,
                       tw::ecs::ResMut<PausedGameMode> paused, tw::ecs::ResMut<tw::app::NextState<GameMode>> next);

struct StepBackPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn::core_game
