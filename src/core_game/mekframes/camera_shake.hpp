#pragma once
// First-person camera shake: a trauma value per mekframe camera that placement requests raise and time lowers.
// While above zero the camera is displaced and rolled by smooth noise. Presentation only: the steady transform is
// restored at the start of every frame (PreUpdate), look control changes it (Update), and the shake is added on
// top after it was stored again (PostUpdate).
#include "app/app.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// Written by placing a building: true for a strong shake (trauma +1.0), false for a weak one (+0.6).
struct MekframePlacementShakeRequested {
  bool strong = false;
};

// One-dimensional gradient noise over the reference permutation table, in [-0.5, 0.5].
float shake_noise(float x);

// The trauma a frame's requests add: 1.0 per strong request, 0.6 per weak one.
float requested_trauma(std::size_t strong, std::size_t weak);

// The shaken local transform of a camera whose steady transform is `base`, at elapsed seconds `t`.
tw::transform::Transform shaken_transform(const tw::transform::Transform& base, float trauma,
                                          const MekframeCameraShakeConfig& config, float t);

void reset_mekframe_camera_transforms(
    tw::ecs::Query<tw::transform::Transform&, const MekframeCameraShakeState&, tw::ecs::With<MekframeCamera>> cameras);
void apply_placement_shake_requests(
    tw::ecs::MessageReader<MekframePlacementShakeRequested> requests,
    tw::ecs::Query<const tw::render::Camera3d&, MekframeCameraShakeState&, tw::ecs::With<MekframeCamera>> cameras);
void apply_mekframe_camera_shake(
    tw::ecs::Res<tw::app::Time<>> time,
    tw::ecs::Query<tw::transform::Transform&, MekframeCameraShakeState&, const MekframeCameraShakeConfig&,
                   const tw::render::Camera3d&, tw::ecs::With<MekframeCamera>>
        cameras);

// The steady transform on a camera whose mekframe became the active one, with no trauma.
void clear_shake_on_active_mekframe_added(
    tw::ecs::On<tw::ecs::Add, ActiveMekFrame> ev, tw::ecs::Query<const tw::ecs::Children&> children,
    tw::ecs::Query<const tw::transform::Transform&, MekframeCameraShakeState&> cameras);

// Message, the three systems in GameMode Mekframe (PreUpdate, Update, PostUpdate before transform propagation)
// and the observer.
struct MekframeCameraShakePlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
