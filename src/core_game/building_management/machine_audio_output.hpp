#pragma once
// The hearing side of machine audio: the listener rides on whichever 3D camera is active, and the machine
// sounds get their clips from the asset server.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/app.hpp"
#include "asset/audio.hpp"
#include "asset/handle.hpp"
#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "core_game/building_management/machine_audio.hpp"
#include "core_game/cameras.hpp"
#include "ecs/ecs.hpp"
#include "render/render.hpp"

namespace tarn {

// Marker on the camera that currently hosts the listener.
struct MachineAudioListener {};

// The camera hosting the listener and the listener entity below it.
struct CurrentAudioListener {
  std::optional<tw::ecs::Entity> camera;
  std::optional<tw::ecs::Entity> listener;
};

// Marks the listener entity.
struct MachineAudioListenerEntity {};

// The listener's ears are 1 m apart on its local x axis.
inline constexpr float kMachineAudioEarGap = 1.0f;

using ListenerCameraQuery = tw::ecs::Query<tw::ecs::Entity, const tw::render::Camera3d&,
                                           tw::ecs::Has<MachineAudioListener>, tw::ecs::Has<MekframeCamera>>;

// The listener's local transform under a camera: none but a half turn about the vertical axis for a mekframe's
// first-person camera.
tw::transform::Transform listener_transform(bool mekframe_camera);

// Keeps the listener a child of the one active 3D camera. Two active cameras stop the program.
void attach_spatial_listener_to_active_camera(ListenerCameraQuery cameras,
                                              tw::ecs::ResMut<CurrentAudioListener> current, tw::ecs::Commands cmd);

// Clip handles of the machine sounds, by path; holding them keeps the clips loaded.
struct MachineSoundAssets {
  std::map<std::string, tw::asset::Handle<tw::asset::AudioClip>> handles;
  std::set<std::string> reported;  // paths whose load failure was logged
};

// Gives every machine sound player that still waits for its clip the clip once the asset server has it.
void supply_machine_sound_clips(tw::ecs::Query<tw::ecs::Mut<tw::audio::AudioPlayer>, const MachineSound&> players,
                                std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
                                tw::ecs::ResMut<MachineSoundAssets> assets);

// Registers the listener and the clip supply. The machine-audio state systems come with MachineAudioPlugin.
struct MachineAudioOutputPlugin {
  tw::app::Condition in_game_not_loading;
  void build(tw::app::App& app);
};

}  // namespace tarn
