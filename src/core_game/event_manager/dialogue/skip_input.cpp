/*
 * Collects the frame's devices, bindings and dialogue phase from the world and hands them to
 * skip_requested, which decides from its arguments alone. A yes becomes one message, however many
 * devices were pressed.
 */
#include "core_game/event_manager/dialogue/skip_input.hpp"

#include <vector>

namespace tarn {

using namespace tw::ecs;
using namespace tw::input;

bool skip_requested(const ActionBinding& skip, DialoguePhase phase, const ButtonInput<KeyCode>& keys,
                    const ButtonInput<MouseButton>& mouse, std::span<const Gamepad* const> pads) {
  // A press in a phase that refuses skips is dropped here, not kept for the next line.
  return phase_accepts_skip(phase) && action_just_pressed(skip, keys, mouse, pads);
}

void dialogue_skip_input(std::optional<Res<ButtonInput<KeyCode>>> keys,
                         std::optional<Res<ButtonInput<MouseButton>>> mouse, Query<const Gamepad&> gamepads,
                         std::optional<Res<ActiveActionBindings>> bindings, Res<DialogueDisplayState> state,
                         MessageWriter<SkipLineRequest> skips) {
  if (!bindings) return;
  const std::vector<const Gamepad*> pads = listed_gamepads(**bindings, gamepads);
  // A device the input layer does not track (yet) presses nothing.
  static const ButtonInput<KeyCode> no_keys;
  // These empty inputs stand in for an absent keyboard or mouse, so a pad can still skip.
  static const ButtonInput<MouseButton> no_mouse;
  if (skip_requested((*bindings)->skip_dialogue, state->phase, keys ? **keys : no_keys, mouse ? **mouse : no_mouse,
                     pads))
    skips.write(SkipLineRequest{});
}

}  // namespace tarn
