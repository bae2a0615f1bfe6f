#pragma once
// The dialogue skip input: one press of the skip_dialogue binding (its key, mouse button or pad button on any
// pad) while a line plays or pauses becomes one SkipLineRequest. Registered first in the playback chain
// (display_dialogue.hpp), so the request is handled in the frame of the press.
#include <optional>

#include "app/app.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "input/input.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"

namespace tarn {

// Whether this frame's input asks to skip the line: the binding went down and the phase allows a skip.
bool skip_requested(const ActionBinding& skip, DialoguePhase phase,
                    const tw::input::ButtonInput<tw::input::KeyCode>& keys,
                    const tw::input::ButtonInput<tw::input::MouseButton>& mouse,
                    std::span<const tw::input::Gamepad* const> pads);

// Without ActiveActionBindings nothing is asked. It does not consult the input overrides: the skip works while
// the story layer blocks other input.
void dialogue_skip_input(std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                         std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
                         tw::ecs::Query<const tw::input::Gamepad&> gamepads,
                         std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                         tw::ecs::Res<DialogueDisplayState> state, tw::ecs::MessageWriter<SkipLineRequest> skips);

}  // namespace tarn
