#pragma once
// Piloting input: mouse and look stick turn the mekframe's heading (LocalYaw, shown at once by apply_local_yaw)
// and its camera's pitch; movement keys, movement stick and jump become one MekframeMovementInput per frame for
// the server, which alone moves the body. Moving or jumping also asks the server to stop hand mining.
#include <optional>

#include <glm/vec2.hpp>

#include "app/app.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/messages.hpp"
#include "core_game/shell_resources.hpp"
#include "ecs/ecs.hpp"
#include "input/input.hpp"
#include "settings/settings.hpp"

namespace tarn {

// One frame of look input.
struct MekframeLookInput {
  glm::vec2 mouse{0.0f};  // summed mouse motion
  glm::vec2 stick{0.0f};  // the look stick, before its dead zone
  float speed_factor = 1.0f;
  float mouse_sensitivity = 1.0f;
  float stick_sensitivity = 1.0f;
  float dt = 0.0f;
};
struct YawPitch {
  float yaw = 0.0f;
  float pitch = 0.0f;
};
// The new heading and pitch (pitch clamped to a quarter turn); none when there was nothing to apply.
std::optional<YawPitch> apply_mekframe_look(YawPitch current, const MekframeLookInput& in);

// One frame of movement input.
struct MekframeMoveInput {
  bool up = false, down = false, left = false, right = false, jump = false;
  glm::vec2 stick{0.0f};  // the movement stick, y forward
  bool blocked = false;   // movement blocked or a pop-up shown
};
struct MekframeMoveMessages {
  MekframeMovementInput movement;
  bool stop_mining = false;
};
// What the pilot's copy sends this frame, at heading yaw with the controller's speed and the debug speed factor.
MekframeMoveMessages mekframe_move_messages(const MekframeMoveInput& in, float yaw, float speed, float speed_factor);

// The view's horizontal forward and right at a heading (the camera looks along the machine's +z).
glm::vec3 view_forward(float yaw);
glm::vec3 view_right(float yaw);

// The mekframe being piloted: the one with ActiveMekFrame (none when there are several).
using ActivePilot =
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Opt<const LocalYaw>, tw::ecs::Opt<const MekframeController>,
                   tw::ecs::Opt<const tw::ecs::Children>, tw::ecs::With<ActiveMekFrame>, tw::ecs::With<Mekframe>>;
// The camera riding a mekframe (a child that is not itself a mekframe).
using PilotCameras =
    tw::ecs::Query<tw::ecs::Mut<MekframeCamera>, tw::ecs::Mut<tw::transform::Transform>, tw::ecs::Without<Mekframe>>;

// Movement input, or a still one while movement input is not open.
void collect_mekframe_input(ActivePilot active, MekframeActions actions,
                            std::optional<tw::ecs::Res<InputOverrideState>> overrides,
                            std::optional<tw::ecs::Res<CameraSpeedState>> speed,
                            tw::ecs::MessageWriter<StopMiningRequest> stop,
                            tw::ecs::MessageWriter<MekframeMovementInput> movement);
// Look input; the motion of frames in which camera input is not open is dropped.
void handle_mouse_look(tw::ecs::MessageReader<tw::input::MouseMotion> motion, ActivePilot active,
                       tw::ecs::Query<tw::ecs::Mut<LocalYaw>> yaws, PilotCameras cameras, MekframeActions actions,
                       std::optional<tw::ecs::Res<InputOverrideState>> overrides,
                       std::optional<tw::ecs::Res<CameraSpeedState>> speed,
                       std::optional<tw::ecs::Res<SettingsGlobal>> settings, tw::ecs::Res<tw::app::Time<>> time);
void apply_local_yaw(tw::ecs::Query<const LocalYaw&, tw::transform::Transform&, tw::ecs::With<ActiveMekFrame>> active);

}  // namespace tarn
