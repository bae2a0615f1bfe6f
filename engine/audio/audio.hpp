#pragma once
// Audio on OpenAL Soft. An entity with an AudioPlayer (a clip) and PlaybackSettings plays; its AudioSink appears
// in the frame playback starts (PostUpdate; its add observers see it at once) and controls the sound. Spatial
// sounds follow their entity's GlobalTransform relative to the entity with a SpatialListener. Despawning the
// entity, or removing its AudioPlayer, stops the sound.
//
// Short clips are decoded whole the first time they play and the decoded buffer is kept while the clip lives;
// long ones (music, ambience) stream: a worker thread decodes about a second ahead and the main thread only
// queues finished blocks, so starting, repeating or looping a long sound never stalls a frame. A device that runs
// out of voices keeps the rest of the sounds waiting (logged once per shortage).
//
// Without a sound device the program still runs: set ALSOFT_DRIVERS=null (or the "wave" driver with a file in
// the OpenAL Soft configuration, ALSOFT_CONF) for headless use.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "asset/audio.hpp"

#include <glm/glm.hpp>

#include "app/app.hpp"
#include "transform/transform.hpp"

namespace tw::audio {

// The asset system's sound asset: the encoded file plus its stream facts. Players hold it shared
// (AssetServer::get_shared), so a clip outlives its handle while it plays.
using AudioClip = tw::asset::AudioClip;

struct DecodedAudio {
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::vector<std::int16_t> samples;  // interleaved
  double duration_secs() const {
    return channels && sample_rate ? double(samples.size() / channels) / sample_rate : 0.0;
  }
};

// Decodes a whole Ogg Vorbis stream; an error text for anything unreadable (never throws).
struct DecodeResult {
  std::optional<DecodedAudio> audio;
  std::string error;
};
DecodeResult decode_ogg_vorbis(std::span<const std::uint8_t> bytes);

// The clip to play; a null clip (still loading) starts playback as soon as it is set.
struct AudioPlayer {
  std::shared_ptr<const AudioClip> clip;
};

enum class PlaybackMode : std::uint8_t {
  Once,     // play once; the entity and its sink stay
  Loop,     // repeat forever
  Despawn,  // play once, then despawn the entity
  Remove,   // play once, then remove the audio components
};

struct PlaybackSettings {
  PlaybackMode mode = PlaybackMode::Once;
  float volume = 1.0f;  // linear
  float speed = 1.0f;   // also changes the pitch
  bool paused = false;  // start paused
  bool spatial = false;
  glm::vec3 spatial_scale{1.0f};  // world distances to the listener are scaled by this

  static PlaybackSettings once() { return {}; }
  static PlaybackSettings loop() { return {PlaybackMode::Loop}; }
  static PlaybackSettings despawn() { return {PlaybackMode::Despawn}; }
  static PlaybackSettings remove() { return {PlaybackMode::Remove}; }
  PlaybackSettings& with_volume(float v) {
    volume = v;
    return *this;
  }
  PlaybackSettings& with_speed(float s) {
    speed = s;
    return *this;
  }
  PlaybackSettings& start_paused() {
    paused = true;
    return *this;
  }
  PlaybackSettings& with_spatial(bool s) {
    spatial = s;
    return *this;
  }
  PlaybackSettings& with_spatial_scale(glm::vec3 s) {
    spatial_scale = s;
    return *this;
  }
};

namespace detail {
struct Voice;
}

// Control of a playing sound. Copies control the same sound.
class AudioSink {
 public:
  AudioSink() = default;
  explicit AudioSink(std::shared_ptr<detail::Voice> v) : voice_(std::move(v)) {}

  void play();
  void pause();
  void stop();  // ends playback for good: the sink is empty afterwards
  bool is_paused() const;
  bool is_empty() const;  // nothing left to play (finished or stopped)
  void set_volume(float linear);
  float volume() const;  // as the source has it
  void set_speed(float s);
  float speed() const;
  // Where the source sits relative to the listener (after spatial scaling), as OpenAL has it.
  glm::vec3 source_position() const;
  // Long sounds stream: decoded ahead on a worker and fed to the source a block at a time.
  bool is_streamed() const;
  // Seconds of decoded sound the source holds now: a short sound's whole length, a stream's queued blocks.
  double buffered_secs() const;

  const std::shared_ptr<detail::Voice>& voice() const { return voice_; }

 private:
  std::shared_ptr<detail::Voice> voice_;
};

// The ears of the listener, in its entity's local frame. The source positions are taken relative to their
// midpoint, in the listener's orientation; the gap tells left from right.
struct SpatialListener {
  glm::vec3 left_ear{-0.5f, 0.0f, 0.0f};
  glm::vec3 right_ear{0.5f, 0.0f, 0.0f};
  static SpatialListener with_gap(float gap) { return {{-gap * 0.5f, 0, 0}, {gap * 0.5f, 0, 0}}; }
};

// The open OpenAL device (resource). `available()` is false when no device could be opened; then no sound plays
// and no sinks appear. The device opens on a thread of its own from construction on: `opened()` tells, without
// waiting, whether that has ended; `available()` and `device_name()` wait for it.
class AudioOutput {
 public:
  AudioOutput();
  ~AudioOutput();
  AudioOutput(AudioOutput&&) noexcept;
  AudioOutput& operator=(AudioOutput&&) noexcept;
  bool opened() const;
  bool available() const;
  std::string device_name() const;
  // Clips longer than this stream instead of being decoded whole (default 8 s).
  void set_stream_above_secs(double secs);
  // Short clips decoded and kept for their next start (each until its clip is released; freed the frame after).
  std::size_t cached_sounds() const;

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

enum class AudioSystems { StartPlayback, Update };

void start_playback(ecs::World& world);
void update_audio(ecs::World& world);

struct AudioPlugin {
  double stream_above_secs = 8.0;  // longer clips stream (music, ambience); shorter ones are decoded and cached
  void build(app::App& app);
};

}  // namespace tw::audio
