#pragma once
// Machines sound while they work: a start-up sound once when the cycle turns active, then the running loop once
// the start-up sound has played (timed on the real clock the sound plays on, not on game time, which slow frames
// hold back); both stop at once when it turns inactive. The tier-1 core works while a handcraft session runs
// there, whose sounds its cycle would otherwise never start. The sounds play from children of the building.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "audio/audio.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "ecs/ecs.hpp"
#include "scene/scene.hpp"

namespace tarn {

enum class MachineAudioState : std::uint8_t { Idle, Starting, Running };

// Presentation only: neither saved nor replicated.
struct MachineAudioEmitter {
  MachineAudioState state = MachineAudioState::Idle;
  tw::app::Timer startup_timer;  // one-shot, the start-up sound's duration, while starting
  std::optional<tw::ecs::Entity> startup_entity;
  std::optional<tw::ecs::Entity> running_entity;
  std::optional<BuildingSoundHandle> startup;
  std::optional<BuildingSoundHandle> running;
  BuildingType kind{};
};

// Marks a sound entity with the sound it plays (the asset path).
struct MachineSound {
  BuildingAssetHandle handle;
};

// Turns a sound's asset path into its clip; installed by the asset layer. Without it the players start with
// no clip, which the audio layer treats as still loading.
struct MachineSoundClips {
  std::function<std::shared_ptr<const tw::audio::AudioClip>(const std::string&)> resolve;
};

inline constexpr float kMachineSoundSpatialScale = 0.12f;

// Observer: a building whose kind names sounds gets its emitter once its model's scene is ready.
void attach_machine_audio(tw::ecs::On<tw::scene::SceneInstanceReady> ev, tw::ecs::Query<const Building&> buildings,
                          std::optional<tw::ecs::Res<BuildingRegistry>> registry, tw::ecs::Commands cmd);

// Whether a building's machine sound plays: its cycle is active, or (the core) a handcraft session is running,
// not waiting for inputs or room.
bool machine_sounding(const BuildingCycle& cycle, const Tier1CoreCrafters* crafters);

using MachineAudioEmitters =
    tw::ecs::Query<tw::ecs::Entity, const BuildingCycle&, tw::ecs::Opt<const Tier1CoreCrafters>, MachineAudioEmitter&>;

void drive_machine_audio_state(MachineAudioEmitters emitters, tw::ecs::Commands cmd,
                               std::optional<tw::ecs::Res<MachineSoundClips>> clips);

void advance_machine_audio_timers(MachineAudioEmitters emitters, tw::ecs::Res<tw::app::Time<tw::app::Real>> time,
                                  tw::ecs::Commands cmd, std::optional<tw::ecs::Res<MachineSoundClips>> clips);

struct MachineAudioPlugin {
  tw::app::Condition in_game_not_loading;
  void build(tw::app::App& app);
};

}  // namespace tarn
