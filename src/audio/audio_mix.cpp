#include "audio/audio_mix.hpp"

#include "audio/audio.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using tw::audio::AudioSink;

namespace {

using MarkedSinks =
    Query<Entity, Has<MenuAudio>, Has<MachineAudio>, Has<MusicAudio>, Has<DialogueAudio>, Has<AmbientAudio>>;

void initialize_audio_settings(std::optional<Res<SettingsGlobal>> s, ResMut<AudioMixSettings> mix) {
  if (s) copy_sound_settings((*s)->sound, *mix);
}

void sync_settings_to_mix(Res<SettingsGlobal> s, ResMut<AudioMixSettings> mix) { copy_sound_settings(s->sound, *mix); }

void update_existing_volumes(Res<AudioMixSettings> mix, Query<Entity, AudioSink&> sinks, MarkedSinks markers) {
  for (auto [e, sink] : sinks) {
    auto m = markers.get(e);
    if (!m) continue;
    auto [_, menu, machine, music, dialogue, ambient] = *m;
    if (auto ch = channel_of_markers(menu, machine, music, dialogue, ambient))
      sink.set_volume(effective_volume(*mix, *ch));
  }
}

void on_audio_sink_added(On<Add, AudioSink> ev, Query<AudioSink&> sinks, MarkedSinks markers,
                         Res<AudioMixSettings> mix) {
  auto m = markers.get(ev.entity());
  auto sink = sinks.get(ev.entity());
  if (!m || !sink) return;
  auto [_, menu, machine, music, dialogue, ambient] = *m;
  if (auto ch = channel_of_markers(menu, machine, music, dialogue, ambient))
    sink->set_volume(effective_volume(*mix, *ch));
}

}  // namespace

std::optional<AudioChannel> channel_of_markers(bool menu, bool machine, bool music, bool dialogue, bool ambient) {
  if (int(menu) + int(machine) + int(music) + int(dialogue) + int(ambient) != 1) return std::nullopt;
  if (menu) return AudioChannel::Menu;
  if (machine) return AudioChannel::Machine;
  if (music) return AudioChannel::Music;
  if (dialogue) return AudioChannel::Dialogue;
  return AudioChannel::Ambient;
}

float effective_volume(const AudioMixSettings& mix, AudioChannel channel) {
  const float ducked = (1.0f - mix.music_duck) * mix.master_volume;
  switch (channel) {
    case AudioChannel::Menu:
      return ducked * mix.menu_volume;
    case AudioChannel::Machine:
      return ducked * mix.machine_volume;
    case AudioChannel::Music:
      return ducked * mix.music_volume;
    case AudioChannel::Dialogue:
      return mix.dialogue_volume * mix.master_volume;
    case AudioChannel::Ambient:
      return ducked * mix.ambient_volume;
  }
  return 0.0f;
}

void copy_sound_settings(const Sound& sound, AudioMixSettings& mix) {
  mix.master_volume = sound.master_volume;
  mix.menu_volume = sound.menu_volume;
  mix.machine_volume = sound.machine_volume;
  mix.music_volume = sound.music_volume;
  mix.dialogue_volume = sound.dialogue_volume;
  mix.ambient_volume = sound.ambient_volume;
}

void audio_engine_plugin(App& app) {
  app.init_resource<AudioMixSettings>();
  // Resources: AudioMixSettings (built-in values until the settings file has been read).
  // Systems:
  //   Startup  initialize_audio_settings  — the settings may already be in when the app starts
  //   Update   sync_settings_to_mix       — whenever SettingsGlobal is added or changed
  //   Update   update_existing_volumes    — whenever the mix changed; no order against the sync: a settings
  //                                         change reaches playing sounds in the same frame or the next
  // Observers: on_audio_sink_added — a sound gets its mixed volume the moment its sink exists.
  app.add_systems(Startup, initialize_audio_settings);
  app.add_systems(Update, systems(sync_settings_to_mix).run_if(resource_changed<SettingsGlobal>()));
  app.add_systems(Update, systems(update_existing_volumes).run_if(resource_changed<AudioMixSettings>()));
  app.add_observer(on_audio_sink_added);
}

}  // namespace tarn
