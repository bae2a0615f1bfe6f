#pragma once
// Mekframe mode: the keys that ask the server for a mekframe, cycle to another one and return to the overview;
// the switch between the overview camera and the active mekframe's camera; the cursor grab while piloting and
// its release around pop-ups; and the release of the mekframe when the mode is left.
//
// A copy never takes a mekframe itself: it sends ClaimMekframeRequest, and the server's MekframeClaimed answer
// moves ActiveMekFrame and the local player's ControlledMekframe, reports a move from one mekframe to another as
// CameraSwitch::BetweenMekframe and sets GameMode Mekframe (handle_mekframe_claimed).
#include "app/app.hpp"
#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/messages.hpp"
#include "core_game/shell_resources.hpp"
#include "ecs/ecs.hpp"
#include "window/window.hpp"

namespace tarn {

// The heading of a rotation: its angle about +y.
float yaw_of(const glm::quat& rotation);

// The mode keys; their plug-in gates them on the input categories (entering and leaving are movement input,
// cycling pauses only behind a pop-up).
void keyboard_enter_mekframe_mode(MekframeActions in, tw::ecs::MessageWriter<ClaimMekframeRequest> claims);
void cycle_active_mekframe(MekframeActions in, tw::ecs::MessageWriter<ClaimMekframeRequest> claims);
void keyboard_exit_to_root_mode(MekframeActions in, tw::ecs::ResMut<tw::app::NextState<GameMode>> next);

using PrimaryWindows = tw::ecs::Query<tw::ecs::Mut<tw::window::Window>, tw::ecs::With<tw::window::PrimaryWindow>>;
void grab_cursor_on_mekframe_mode(PrimaryWindows windows);
void release_cursor(PrimaryWindows windows);
// Frees the cursor once when a pop-up comes up (the system keeps last frame's pop-up flag).
void handle_popup_cursor_release(std::optional<tw::ecs::Res<InputOverrideState>> overrides,
                                 tw::ecs::Local<bool> shown_last_frame, PrimaryWindows windows);
// Locks it again during the grace period after a pop-up closed (`popup_closing`), unless another one is open.
void handle_popup_cursor_recapture(std::optional<tw::ecs::Res<InputOverrideState>> overrides, PrimaryWindows windows);

void reset_mekframe_state(tw::ecs::ResMut<tw::app::NextState<MekframeStates>> next);
void activate_global_camera(tw::ecs::World& world);
void release_mekframe_on_exit(tw::ecs::World& world);

// LocalYaw from the machine's heading, and the mekframe's camera as the only active one (with the UI camera
// marker).
void on_active_mekframe_added(tw::ecs::World& world, tw::ecs::Entity mekframe);

// The claimant's side of MekframeClaimed (an observer) and NoMekframeAvailable.
using ClaimableMekframes = tw::ecs::Query<tw::ecs::Entity, const Mekframe&>;
void handle_mekframe_claimed(tw::ecs::On<MekframeClaimed> ev, ClaimableMekframes mekframes,
                             tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<ActiveMekFrame>> holders,
                             tw::ecs::Query<tw::ecs::Mut<ControlledMekframe>, tw::ecs::With<LocalPlayer>> players,
                             tw::ecs::MessageWriter<CameraSwitch> switches,
                             tw::ecs::ResMut<tw::app::NextState<GameMode>> next, tw::ecs::Commands cmd);
void handle_no_mekframe_available();

}  // namespace tarn
