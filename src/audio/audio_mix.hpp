#pragma once
// The audio mix: every sound of the game belongs to one channel (menu, machine, music, dialogue, ambient), marked
// by a component on its audio entity, and plays at that channel's volume from the sound settings times the
// master volume, lowered by the music duck on every channel but dialogue.
//
//   cmd.spawn(AudioPlayer{clip}, PlaybackSettings::once(), MenuAudio{});   // gets its mixed volume on start
//   world.resource_mut<AudioMixSettings>().music_duck = 0.75f;             // every marked sink follows
//
// An entity with no marker, or with more than one, is left at the volume it was spawned with.
#include <optional>

#include "app/app.hpp"
#include "settings/settings.hpp"

namespace tarn {

// Channel markers.
struct MenuAudio {};
struct MachineAudio {};
struct MusicAudio {};
struct DialogueAudio {};
struct AmbientAudio {};

enum class AudioChannel { Menu, Machine, Music, Dialogue, Ambient };

// The mix volumes: six copies of the sound settings and the duck the music engine writes.
struct AudioMixSettings {
  float master_volume = 1.0f;
  float menu_volume = 1.0f;
  float machine_volume = 1.0f;
  float music_volume = 0.7f;
  float dialogue_volume = 1.0f;
  float ambient_volume = 0.35f;
  float music_duck = 0.0f;  // fraction by which every channel but dialogue is lowered
};

// The channel of an entity with these markers: exactly one marker, else none.
std::optional<AudioChannel> channel_of_markers(bool menu, bool machine, bool music, bool dialogue, bool ambient);

// Linear volume of a sound on `channel` under `mix`.
float effective_volume(const AudioMixSettings& mix, AudioChannel channel);

// The six volumes of the settings' sound section, keeping the duck.
void copy_sound_settings(const Sound& sound, AudioMixSettings& mix);

// Registers AudioMixSettings, the settings sync, the volume update of playing sounds and the observer that mixes
// every sound as it starts. The first of the game's top-level plug-ins.
void audio_engine_plugin(tw::app::App& app);

}  // namespace tarn
