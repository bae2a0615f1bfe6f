#include "audio/audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <cstdlib>
#include <filesystem>

#include <AL/al.h>
#include <AL/alc.h>
#include <vorbis/vorbisfile.h>

#include "log/log.hpp"

namespace tw::audio {

using ecs::Entity;
using ecs::World;

namespace {

auto logger() { return tw::log::target("audio"); }

// Decoded output larger than this is refused: a damaged or hostile header must not exhaust memory.
constexpr std::size_t kMaxDecodedSamples = std::size_t(1) << 30;  // 2 GiB of 16-bit samples

struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

size_t mem_read(void* ptr, size_t size, size_t nmemb, void* src) {
  auto* r = static_cast<MemoryReader*>(src);
  if (size == 0) return 0;
  const std::size_t want = size * nmemb;
  const std::size_t n = std::min(want, r->bytes.size() - r->pos);
  if (n > 0) std::memcpy(ptr, r->bytes.data() + r->pos, n);
  r->pos += n;
  return n / size;
}

int mem_seek(void* src, ogg_int64_t off, int whence) {
  auto* r = static_cast<MemoryReader*>(src);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(r->pos) : ogg_int64_t(r->bytes.size());
  ogg_int64_t p = base + off;
  if (p < 0 || p > ogg_int64_t(r->bytes.size())) return -1;
  r->pos = std::size_t(p);
  return 0;
}

long mem_tell(void* src) { return long(static_cast<MemoryReader*>(src)->pos); }

}  // namespace

DecodeResult decode_ogg_vorbis(std::span<const std::uint8_t> bytes) {
  DecodeResult out;
  MemoryReader reader{bytes, 0};
  OggVorbis_File vf;
  ov_callbacks cb{mem_read, mem_seek, nullptr, mem_tell};
  if (ov_open_callbacks(&reader, &vf, nullptr, 0, cb) != 0) {
    out.error = "not an Ogg Vorbis stream";
    return out;
  }
  const vorbis_info* info = ov_info(&vf, -1);
  if (info == nullptr || info->channels < 1 || info->channels > 8 || info->rate < 1) {
    ov_clear(&vf);
    out.error = "unsupported channel count or sample rate";
    return out;
  }
  DecodedAudio a;
  a.channels = std::uint32_t(info->channels);
  a.sample_rate = std::uint32_t(info->rate);
  char buf[16384];
  int section = 0;
  for (;;) {
    long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the data: skip it, as players do
    if (n < 0) {
      ov_clear(&vf);
      out.error = "damaged Ogg Vorbis stream";
      return out;
    }
    const vorbis_info* now = ov_info(&vf, section);
    if (now == nullptr || std::uint32_t(now->channels) != a.channels) {
      ov_clear(&vf);
      out.error = "channel count changes within the stream";
      return out;
    }
    if (a.samples.size() + std::size_t(n) / 2 > kMaxDecodedSamples) {
      ov_clear(&vf);
      out.error = "decoded sound too long";
      return out;
    }
    const std::size_t at = a.samples.size();
    a.samples.resize(at + std::size_t(n) / 2);
    std::memcpy(a.samples.data() + at, buf, std::size_t(n) / 2 * 2);
  }
  ov_clear(&vf);
  a.samples.resize(a.samples.size() / a.channels * a.channels);
  out.audio = std::move(a);
  return out;
}

// ---- Device

namespace {

// OpenAL Soft settles on its first back end that loads, even when that one then has no device to open, so
// a machine without sound hardware or sound server would get no output at all. There, unless the user chose the
// drivers, it is pointed at its null output before its first use.
void choose_driver_for_headless() {
  if (std::getenv("ALSOFT_DRIVERS") != nullptr) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (std::getenv("PULSE_SERVER") != nullptr) return;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
    if (fs::exists(fs::path(run) / "pulse" / "native", ec) || fs::exists(fs::path(run) / "pipewire-0", ec)) return;
  }
  if (fs::is_directory("/dev/snd", ec)) {
    for (const auto& entry : fs::directory_iterator("/dev/snd", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("pcm", 0) == 0 && !name.empty() && name.back() == 'p') return;  // a playback device
    }
  }
  setenv("ALSOFT_DRIVERS", "null", 0);
  logger()->info("No sound device or server found; audio plays to the null output");
}

}  // namespace

struct AudioOutput::Impl {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::string name;

  struct Buffer {
    ALuint id = 0;
    ~Buffer() {
      if (id != 0) alDeleteBuffers(1, &id);
    }
  };
  // One OpenAL buffer per clip and channel layout (spatial sounds play mono).
  struct CacheKey {
    const AudioClip* clip;
    bool mono;
    bool operator==(const CacheKey&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const CacheKey& k) const { return std::hash<const void*>{}(k.clip) ^ (k.mono ? 1 : 0); }
  };
  struct Cached {
    std::weak_ptr<const AudioClip> clip;
    std::weak_ptr<Buffer> buffer;
  };
  std::unordered_map<CacheKey, Cached, KeyHash> cache;
  std::unordered_map<const AudioClip*, std::weak_ptr<const AudioClip>> failed;

  Impl() {
    choose_driver_for_headless();
    device = alcOpenDevice(nullptr);
    if (device == nullptr) {
      logger()->warn("No audio device could be opened; sound is off");
      return;
    }
    context = alcCreateContext(device, nullptr);
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
      logger()->warn("The audio device refused a context; sound is off");
      if (context) alcDestroyContext(context);
      alcCloseDevice(device);
      context = nullptr;
      device = nullptr;
      return;
    }
    const ALCchar* n = alcGetString(device, ALC_DEVICE_SPECIFIER);
    name = n ? n : "";
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    logger()->info("Audio output: {}", name);
  }
  ~Impl() {
    cache.clear();
    if (context) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
  }

  // The buffer holding the clip, decoding it on first use; null if it cannot be decoded.
  std::shared_ptr<Buffer> buffer_for(const std::shared_ptr<const AudioClip>& clip, bool mono) {
    CacheKey key{clip.get(), mono};
    if (auto it = cache.find(key); it != cache.end()) {
      if (auto b = it->second.buffer.lock(); b && it->second.clip.lock() == clip) return b;
      cache.erase(it);
    }
    if (auto f = failed.find(clip.get()); f != failed.end()) {
      if (f->second.lock() == clip) return nullptr;
      failed.erase(f);
    }
    DecodeResult d = decode_ogg_vorbis(clip->encoded);
    if (!d.audio || d.audio->samples.empty()) {
      logger()->error("Cannot play sound: {}", d.audio ? std::string("no samples") : d.error);
      failed[clip.get()] = clip;
      return nullptr;
    }
    DecodedAudio& a = *d.audio;
    std::vector<std::int16_t> pcm;
    ALenum format;
    if (mono || a.channels > 2) {
      // Mix down: OpenAL places only mono sources in space (and plays no more than stereo here).
      const std::size_t frames = a.samples.size() / a.channels;
      pcm.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (std::uint32_t c = 0; c < a.channels; ++c) sum += a.samples[i * a.channels + c];
        pcm[i] = std::int16_t(sum / int(a.channels));
      }
      format = AL_FORMAT_MONO16;
    } else {
      pcm = std::move(a.samples);
      format = a.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    }
    auto b = std::make_shared<Buffer>();
    alGetError();
    alGenBuffers(1, &b->id);
    alBufferData(b->id, format, pcm.data(), ALsizei(pcm.size() * sizeof(std::int16_t)), ALsizei(a.sample_rate));
    if (alGetError() != AL_NO_ERROR) {
      logger()->error("Cannot play sound: the device refused its samples");
      failed[clip.get()] = clip;
      return nullptr;
    }
    cache[key] = Cached{clip, b};
    return b;
  }
};

AudioOutput::AudioOutput() : impl_(std::make_shared<Impl>()) {}
AudioOutput::~AudioOutput() = default;
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;
bool AudioOutput::available() const { return impl_ && impl_->context != nullptr; }
std::string AudioOutput::device_name() const { return impl_ ? impl_->name : std::string(); }

// ---- Voices and sinks

namespace detail {
struct Voice {
  std::shared_ptr<AudioOutput::Impl> output;  // keeps the device open while the voice lives
  std::shared_ptr<AudioOutput::Impl::Buffer> buffer;
  ALuint source = 0;
  bool paused = false;
  bool stopped = false;
  float speed = 1.0f;
  ~Voice() {
    if (source != 0) {
      alSourceStop(source);
      alDeleteSources(1, &source);
    }
  }
  ALint state() const {
    ALint s = AL_STOPPED;
    if (source != 0) alGetSourcei(source, AL_SOURCE_STATE, &s);
    return s;
  }
};
}  // namespace detail

void AudioSink::play() {
  if (!voice_ || voice_->stopped) return;
  alSourcePlay(voice_->source);
  voice_->paused = false;
}
void AudioSink::pause() {
  if (!voice_ || voice_->stopped) return;
  if (voice_->state() == AL_PLAYING) alSourcePause(voice_->source);
  voice_->paused = true;
}
void AudioSink::stop() {
  if (!voice_) return;
  alSourceStop(voice_->source);
  voice_->stopped = true;
  voice_->paused = false;
}
bool AudioSink::is_paused() const { return voice_ && voice_->paused; }
bool AudioSink::is_empty() const {
  if (!voice_ || voice_->stopped) return true;
  const ALint s = voice_->state();
  return s == AL_STOPPED || (s == AL_INITIAL && !voice_->paused);
}
void AudioSink::set_volume(float linear) {
  if (!voice_) return;
  alSourcef(voice_->source, AL_GAIN, std::isfinite(linear) ? std::max(linear, 0.0f) : 0.0f);
}
float AudioSink::volume() const {
  if (!voice_) return 0.0f;
  ALfloat g = 0.0f;
  alGetSourcef(voice_->source, AL_GAIN, &g);
  return g;
}
void AudioSink::set_speed(float s) {
  if (!voice_) return;
  voice_->speed = std::isfinite(s) && s > 0.0f ? s : voice_->speed;
  alSourcef(voice_->source, AL_PITCH, voice_->speed);
}
float AudioSink::speed() const { return voice_ ? voice_->speed : 0.0f; }
glm::vec3 AudioSink::source_position() const {
  if (!voice_) return glm::vec3(0.0f);
  ALfloat p[3] = {0, 0, 0};
  alGetSourcefv(voice_->source, AL_POSITION, p);
  return {p[0], p[1], p[2]};
}

namespace {

struct ListenerPose {
  glm::vec3 position{0.0f};
  glm::quat rotation{1, 0, 0, 0};
};

ListenerPose find_listener(World& w) {
  for (auto [l, g] : w.query<const SpatialListener&, const transform::GlobalTransform&>()) {
    const transform::Transform t = g.compute_transform();
    const glm::vec3 mid = (l.left_ear + l.right_ear) * 0.5f;
    return ListenerPose{g.transform_point(mid), t.rotation};
  }
  return {};
}

// Positions a spatial source relative to the listener (OpenAL's listener stays at the origin facing -Z).
void place(ALuint source, const PlaybackSettings& s, const transform::GlobalTransform* g, const ListenerPose& l) {
  glm::vec3 rel(0.0f);
  if (s.spatial && g != nullptr) {
    rel = glm::inverse(l.rotation) * (g->translation() - l.position) * s.spatial_scale;
    if (!(std::isfinite(rel.x) && std::isfinite(rel.y) && std::isfinite(rel.z))) rel = glm::vec3(0.0f);
  }
  alSource3f(source, AL_POSITION, rel.x, rel.y, rel.z);
}

}  // namespace

void start_playback(World& w) {
  auto* out = w.get_resource<AudioOutput>();
  if (out == nullptr || !out->available()) return;
  std::vector<Entity> waiting;
  for (auto [e, p] : w.query<Entity, const AudioPlayer&, ecs::Without<AudioSink>>()) {
    if (p.clip) waiting.push_back(e);
  }
  if (waiting.empty()) return;
  const ListenerPose listener = find_listener(w);
  for (Entity e : waiting) {
    const AudioPlayer* p = w.get<AudioPlayer>(e);
    if (p == nullptr || !p->clip) continue;  // an earlier observer changed it
    const PlaybackSettings s = w.get<PlaybackSettings>(e) ? *w.get<PlaybackSettings>(e) : PlaybackSettings{};
    auto buffer = out->impl()->buffer_for(p->clip, s.spatial);
    if (!buffer) continue;
    auto voice = std::make_shared<detail::Voice>();
    voice->output = out->impl();
    voice->buffer = buffer;
    alGetError();
    alGenSources(1, &voice->source);
    if (alGetError() != AL_NO_ERROR) {
      voice->source = 0;
      logger()->warn("No free audio source; a sound is dropped");
      continue;
    }
    alSourcei(voice->source, AL_BUFFER, ALint(buffer->id));
    alSourcei(voice->source, AL_LOOPING, s.mode == PlaybackMode::Loop ? AL_TRUE : AL_FALSE);
    alSourcei(voice->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(voice->source, AL_GAIN, std::isfinite(s.volume) ? std::max(s.volume, 0.0f) : 0.0f);
    voice->speed = std::isfinite(s.speed) && s.speed > 0.0f ? s.speed : 1.0f;
    alSourcef(voice->source, AL_PITCH, voice->speed);
    place(voice->source, s, w.get<transform::GlobalTransform>(e), listener);
    voice->paused = s.paused;
    if (!s.paused) alSourcePlay(voice->source);
    w.insert(e, AudioSink(std::move(voice)));  // add observers run here
  }
}

void update_audio(World& w) {
  auto* out = w.get_resource<AudioOutput>();
  if (out == nullptr || !out->available()) return;
  const ListenerPose listener = find_listener(w);
  std::vector<Entity> ended_despawn, ended_remove;
  for (auto [e, sink, ps, g] : w.query<Entity, const AudioSink&, ecs::Opt<const PlaybackSettings>,
                                       ecs::Opt<const transform::GlobalTransform>>()) {
    const PlaybackSettings s = ps ? *ps : PlaybackSettings{};
    if (s.spatial && sink.voice()) place(sink.voice()->source, s, g, listener);
    if ((s.mode == PlaybackMode::Despawn || s.mode == PlaybackMode::Remove) && !sink.is_paused() && sink.is_empty()) {
      (s.mode == PlaybackMode::Despawn ? ended_despawn : ended_remove).push_back(e);
    }
  }
  for (Entity e : ended_despawn) w.despawn(e);
  for (Entity e : ended_remove) w.remove<AudioPlayer, AudioSink, PlaybackSettings>(e);
}

void AudioPlugin::build(app::App& app) {
  app.insert_resource(AudioOutput{});
  // Taking the player away stops its sound.
  app.add_observer([](ecs::On<ecs::Remove, AudioPlayer> ev, ecs::Commands cmd) {
    if (auto e = cmd.get_entity(ev.entity())) e->remove<AudioSink>();
  });
  app.add_systems(app::PostUpdate, app::systems(start_playback).in_set(AudioSystems::StartPlayback)
                                       .after(transform::TransformSystems::Propagate));
  app.add_systems(app::PostUpdate, app::systems(update_audio).in_set(AudioSystems::Update)
                                       .after(AudioSystems::StartPlayback));
}

}  // namespace tw::audio
