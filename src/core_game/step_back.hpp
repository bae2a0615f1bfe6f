#pragma once
// One step-back gesture closes exactly one thing: detectors raise the frame's request, the screen in front
// consumes it, and only an unconsumed menu-key request opens the in-game menu (the in-game menu's plug-in
// adds that opening step to Resolve).
#include <optional>

#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/shell_resources.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"

namespace tarn {

enum class StepBackSystems { Detect, Handle, Resolve };

// The rows of the Handle step, in the order the screens in front take a press: the information panel, then a
// building panel, then the pilot's build and delete modes. Each handler leaves a press already taken alone.
enum class StepBackRow { MekframeInfo, BuildingPanel, Pilot };

// The mode the in-game menu returns to.
struct PausedGameMode {
  std::optional<GameMode> mode;
};

bool step_back_request_active(tw::ecs::Res<StepBackRequest> r);
void reset_step_back_request(tw::ecs::ResMut<StepBackRequest> r);

// The `step_back` binding raises a request, unless the story layer blocks the menu and no pop-up is shown (a
// pop-up can always be stepped back from).
void detect_mouse_step_back(tw::ecs::Res<ActiveActionBindings> bindings,
                            tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                            tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                            tw::ecs::Query<const tw::input::Gamepad&> pads,
                            std::optional<tw::ecs::Res<InputOverrideState>> overrides,
                            tw::ecs::ResMut<StepBackRequest> request);

struct StepBackPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
