/*
 * Gives buildings that have sounds an emitter and moves it between Idle, Starting and Running as
 * the building works or rests. The scene observer copies the sound handles into the emitter; after
 * that drive_machine_audio_state starts and stops the sounds, and advance_machine_audio_timers
 * turns a finished start-up into the loop. The two systems share the emitter, which also remembers
 * the sound entities they spawn and despawn through commands.
 */
#include "core_game/building_management/machine_audio.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "audio/audio_mix.hpp"
#include "core_game/panic.hpp"
#include "scene/scene.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Commands;
using tw::ecs::Entity;

namespace {

Entity spawn_sound(Commands& cmd, Entity building, BuildingType kind, const BuildingSoundHandle& sound, bool loop,
                   const std::optional<tw::ecs::Res<MachineSoundClips>>& clips) {
  std::shared_ptr<const tw::audio::AudioClip> clip;
  // The clip stays null without a resolver; the path kept in MachineSound lets
  // supply_machine_sound_clips fill it in later.
  if (clips && (*clips)->resolve) clip = (*clips)->resolve(sound.handle);
  tw::audio::PlaybackSettings settings =
      loop ? tw::audio::PlaybackSettings::loop() : tw::audio::PlaybackSettings::despawn();
  settings.with_volume(1.0f).with_speed(1.0f).with_spatial(true).with_spatial_scale(
      glm::vec3(kMachineSoundSpatialScale));
  const std::string name = fmt::format("{}::{}", building_type_id(kind), loop ? "running_audio" : "startup_audio");
  return cmd
      .spawn(tw::ecs::Name{name}, tw::audio::AudioPlayer{std::move(clip)}, settings, MachineSound{sound.handle},
             MachineAudio{}, tw::transform::Transform{}, tw::ecs::ChildOf{building})
      .id();
}

// Clears the handle whether or not the entity still exists, so a second call does nothing.
void despawn_if_alive(Commands& cmd, std::optional<Entity>& e) {
  if (e) cmd.entity(*e).try_despawn();
  e.reset();
}

void start_running(Commands& cmd, Entity building, MachineAudioEmitter& em,
                   const std::optional<tw::ecs::Res<MachineSoundClips>>& clips) {
  // attach_machine_audio inserts no emitter without a running sound, so this catches emitters made
  // any other way.
  if (!em.running)
    panic(fmt::format("{}: running_sound missing; machines must define running_sound", building_type_id(em.kind)));
  em.running_entity = spawn_sound(cmd, building, em.kind, *em.running, true, clips);
  em.state = MachineAudioState::Running;
}

}  // namespace

void attach_machine_audio(tw::ecs::On<tw::scene::SceneInstanceReady> ev, tw::ecs::Query<const Building&> buildings,
                          std::optional<tw::ecs::Res<BuildingRegistry>> registry, Commands cmd) {
  const Entity building = ev->root;
  const auto b = buildings.get(building);
  // Scenes become ready for other things than buildings; those roots are passed over.
  if (!b) return;
  if (!registry) panic(fmt::format("{}: missing audio metadata in BuildingRegistry", building_type_id(b->kind)));
  const BuildingSoundHandles* sounds = (*registry)->sound(b->kind);
  if (!sounds) panic(fmt::format("{}: missing audio metadata in BuildingRegistry", building_type_id(b->kind)));
  // A kind with neither sound gets no emitter, so the two systems never visit it. A start-up sound
  // alone is a data error and stops the program below.
  if (!sounds->startup && !sounds->running) return;
  if (!sounds->running)
    panic(fmt::format("{}: running_sound not defined; machines must declare running_sound", building_type_id(b->kind)));
  MachineAudioEmitter em;
  em.startup = sounds->startup;
  em.running = sounds->running;
  em.kind = b->kind;
  cmd.entity(building).insert(std::move(em));
}

bool machine_sounding(const BuildingCycle& cycle, const Tier1CoreCrafters* crafters) {
  if (cycle.active) return true;
  if (!crafters) return false;
  // Sessions with durations 0 and 2.5 count as working; a lone session at 0 is waiting and does
  // not.
  return std::any_of(crafters->sessions.begin(), crafters->sessions.end(),
                     [](const auto& s) { return s.second.cycle_duration_secs != 0; });
}

void drive_machine_audio_state(MachineAudioEmitters emitters, Commands cmd,
                               std::optional<tw::ecs::Res<MachineSoundClips>> clips) {
  for (auto [e, cycle, crafters, em] : emitters) {
    const bool sounding = machine_sounding(cycle, crafters);
    if (em.state == MachineAudioState::Idle && sounding) {
      if (em.startup) {
        em.startup_entity = spawn_sound(cmd, e, em.kind, *em.startup, false, clips);
        // Timed by the duration in the definition, not by the clip, so the loop follows on time
        // even if the clip has not arrived.
        em.startup_timer = tw::app::Timer(em.startup->duration, tw::app::TimerMode::Once);
        em.state = MachineAudioState::Starting;
      } else {
        start_running(cmd, e, em, clips);
      }
    } else if (em.state != MachineAudioState::Idle && !sounding) {
      // Leaving Starting finds only the start-up entity set, leaving Running only the loop;
      // clearing both covers either case.
      despawn_if_alive(cmd, em.startup_entity);
      despawn_if_alive(cmd, em.running_entity);
      em.state = MachineAudioState::Idle;
    }
  }
}

void advance_machine_audio_timers(MachineAudioEmitters emitters, tw::ecs::Res<tw::app::Time<tw::app::Real>> time,
                                  Commands cmd, std::optional<tw::ecs::Res<MachineSoundClips>> clips) {
  for (auto [e, cycle, crafters, em] : emitters) {
    if (em.state != MachineAudioState::Starting || !machine_sounding(cycle, crafters)) continue;
    em.startup_timer.tick(time->delta());
    if (!em.startup_timer.finished()) continue;
    // The start-up player goes first so that it cannot sound over the loop.
    despawn_if_alive(cmd, em.startup_entity);
    start_running(cmd, e, em, clips);
  }
}

void MachineAudioPlugin::build(tw::app::App& app) {
  using namespace tw::app;
  Condition gate = in_game_not_loading ? in_game_not_loading : Condition([] { return true; });
  // Outside the gate, so scenes that become ready during loading still get their emitters.
  app.add_observer(attach_machine_audio);
  // Chained, so a machine that starts this frame is ticked in the same frame; a delta as long as
  // the start-up sound leads straight to the loop.
  app.add_systems(Update, systems(drive_machine_audio_state, advance_machine_audio_timers).chain().run_if(gate));
}

}  // namespace tarn
