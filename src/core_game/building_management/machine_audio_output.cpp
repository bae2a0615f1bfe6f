/*
 * Keeps one listener entity below the active camera and hands loaded clips to waiting sound
 * players. Each run of the listener system finds the active camera, releases cameras that no
 * longer qualify, then refreshes or spawns the listener; CurrentAudioListener carries the pair
 * from one run to the next. The clip supply works from the path in MachineSound and keeps one
 * handle per path in MachineSoundAssets.
 */
#include "core_game/building_management/machine_audio_output.hpp"

#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core_game/panic.hpp"
#include "log/log.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Commands;
using tw::ecs::Entity;

tw::transform::Transform listener_transform(bool mekframe_camera) {
  tw::transform::Transform t;
  // The half turn takes local +X to -X and -Z to +Z, so the ears swap sides relative to the
  // camera.
  if (mekframe_camera) t.rotation = glm::angleAxis(glm::pi<float>(), glm::vec3(0.0f, 1.0f, 0.0f));
  return t;
}

namespace {

Entity spawn_listener(Commands& cmd, Entity camera, bool mekframe_camera) {
  return cmd
      .spawn(tw::ecs::Name{"machine_audio_listener"}, MachineAudioListenerEntity{}, listener_transform(mekframe_camera),
             tw::audio::SpatialListener::with_gap(kMachineAudioEarGap), tw::ecs::ChildOf{camera})
      .id();
}

void release_camera(Commands& cmd, Entity camera) {
  // A camera that has already been despawned yields no entity commands and needs no release.
  if (auto ec = cmd.get_entity(camera)) ec->remove<MachineAudioListener, tw::audio::SpatialListener>();
}

}  // namespace

void attach_spatial_listener_to_active_camera(ListenerCameraQuery cameras,
                                              tw::ecs::ResMut<CurrentAudioListener> current, Commands cmd) {
  // This pass only reads, so a second active camera stops the program before any listener has been
  // moved.
  std::optional<Entity> active;
  bool active_is_mekframe = false;
  bool active_has_marker = false;
  for (auto [e, cam, has_marker, is_mekframe] : cameras) {
    if (!cam.is_active) continue;
    if (active)
      panic(fmt::format("Multiple active cameras detected ({} and {}); ensure only one camera is active", *active, e));
    active = e;
    active_is_mekframe = is_mekframe;
    active_has_marker = has_marker;
  }

  auto drop_listener = [&] {
    if (current.get().listener) {
      if (auto ec = cmd.get_entity(*current.get().listener)) ec->despawn();
    }
    current->listener.reset();
    current->camera.reset();
  };

  // Inactive cameras that still carry the marker lose it, and the listener goes too if one of them
  // hosted it.
  for (auto [e, cam, has_marker, is_mekframe] : cameras) {
    (void)is_mekframe;
    if (cam.is_active || !has_marker) continue;
    release_camera(cmd, e);
    if (current.get().camera == e) drop_listener();
  }
  // Catches a host the loop above could not, such as a despawned camera or one without its marker.
  // With no active camera the comparison also holds, so the listener is dropped.
  if (current.get().camera && current.get().camera != active) {
    release_camera(cmd, *current.get().camera);
    drop_listener();
  }
  if (!active) return;

  // The host is unchanged. Its listener's transform is still rewritten, so a camera that gains or
  // loses MekframeCamera turns the ears, and a listener that vanished is spawned again.
  if (current.get().camera == active) {
    const std::optional<Entity> listener = current.get().listener;
    if (listener && cmd.get_entity(*listener)) {
      cmd.entity(*listener).insert(listener_transform(active_is_mekframe));
    } else {
      current->listener = spawn_listener(cmd, *active, active_is_mekframe);
    }
    return;
  }
  if (!active_has_marker) cmd.entity(*active).insert(MachineAudioListener{});
  // The child entity carries the listener from here on, so the camera must not keep one of its
  // own.
  cmd.entity(*active).remove<tw::audio::SpatialListener>();
  current->camera = active;
  current->listener = spawn_listener(cmd, *active, active_is_mekframe);
}

void supply_machine_sound_clips(tw::ecs::Query<tw::ecs::Mut<tw::audio::AudioPlayer>, const MachineSound&> players,
                                std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
                                tw::ecs::ResMut<MachineSoundAssets> assets) {
  if (!server) return;
  for (auto [player, sound] : players) {
    if (player.get().clip) continue;
    // The first player of a path starts the load; later ones share its handle.
    auto it = assets.get().handles.find(sound.handle);
    if (it == assets.get().handles.end())
      it = assets->handles.emplace(sound.handle, (*server)->load<tw::asset::AudioClip>(sound.handle)).first;
    if (auto clip = (*server)->get_shared(it->second)) {
      player->clip = std::move(clip);
    } else if ((*server)->load_state(it->second.untyped()) == tw::asset::LoadState::Failed &&
               !assets.get().reported.contains(sound.handle)) {
      // Remembering the path limits the warning to one per sound, although the silent players come
      // back here on each run.
      assets->reported.insert(sound.handle);
      tw::log::target("tarnwright::machine_audio")
          ->warn("Machine sound '{}' did not load; it stays silent", sound.handle);
    }
  }
}

void MachineAudioOutputPlugin::build(tw::app::App& app) {
  using namespace tw::app;
  Condition gate = in_game_not_loading ? in_game_not_loading : Condition([] { return true; });
  app.init_resource<CurrentAudioListener>().init_resource<MachineSoundAssets>();
  app.add_systems(Update, systems(attach_spatial_listener_to_active_camera).run_if(gate));
  // Not gated, so clips keep arriving while the game is loading; ordered after the timers, the
  // last system that spawns players.
  app.add_systems(Update, systems(supply_machine_sound_clips).after(advance_machine_audio_timers));
}

}  // namespace tarn
