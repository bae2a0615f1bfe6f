#include "audio/audio.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <cstdlib>
#include <filesystem>

#include <AL/al.h>
#include <AL/alc.h>
#include <vorbis/vorbisfile.h>

#include "asset/ogg_memory.hpp"
#include "log/log.hpp"

namespace tw::audio {

using ecs::Entity;
using ecs::World;

namespace {

auto logger() { return tw::log::target("audio"); }

// Decoded output larger than this is refused: a damaged or hostile header must not exhaust memory.
constexpr std::size_t kMaxDecodedSamples = std::size_t(1) << 30;  // 2 GiB of 16-bit samples

// One open Ogg Vorbis stream over bytes in memory, read block by block. Used by the whole-clip decoder and by
// the streaming worker, so both read a file the same way.
class VorbisReader {
 public:
  VorbisReader() = default;
  VorbisReader(const VorbisReader&) = delete;
  VorbisReader& operator=(const VorbisReader&) = delete;
  ~VorbisReader() {
    if (open_) ov_clear(&vf_);
  }

  // An error text, or empty when the stream is open.
  std::string open(std::span<const std::uint8_t> bytes) {
    reader_ = tw::asset::OggMemoryStream{bytes, 0};
    if (ov_open_callbacks(&reader_, &vf_, nullptr, 0, tw::asset::ogg_memory_callbacks()) != 0)
      return "not an Ogg Vorbis stream";
    open_ = true;
    const vorbis_info* info = ov_info(&vf_, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 8 || info->rate < 1)
      return "unsupported channel count or sample rate";
    channels_ = std::uint32_t(info->channels);
    rate_ = std::uint32_t(info->rate);
    return {};
  }
  std::uint32_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return rate_; }

  // Appends up to `max_samples` interleaved samples; returns how many, 0 at the end, -1 on damage (`error` says).
  long read(std::vector<std::int16_t>& out, std::size_t max_samples, std::string& error) {
    char buf[16384];
    std::size_t got = 0;
    while (got + 8 <= max_samples) {
      const std::size_t want = std::min(sizeof buf, (max_samples - got) * 2);
      int section = 0;
      const long n = ov_read(&vf_, buf, int(want), 0, 2, 1, &section);
      if (n == 0) break;
      if (n == OV_HOLE) continue;  // a gap in the data: skip it, as players do
      if (n < 0) {
        error = "damaged Ogg Vorbis stream";
        return -1;
      }
      const vorbis_info* now = ov_info(&vf_, section);
      if (now == nullptr || std::uint32_t(now->channels) != channels_) {
        error = "channel count changes within the stream";
        return -1;
      }
      const std::size_t at = out.size();
      out.resize(at + std::size_t(n) / 2);
      std::memcpy(out.data() + at, buf, std::size_t(n) / 2 * 2);
      got += std::size_t(n) / 2;
    }
    return long(got);
  }
  bool rewind() { return ov_pcm_seek(&vf_, 0) == 0; }

 private:
  tw::asset::OggMemoryStream reader_;
  OggVorbis_File vf_{};
  bool open_ = false;
  std::uint32_t channels_ = 0, rate_ = 0;
};

// Samples as OpenAL takes them: mono for spatial sounds (OpenAL places only mono sources) and for more than two
// channels (not played here), else as decoded.
ALenum to_playable(std::vector<std::int16_t>& samples, std::uint32_t channels, bool mono) {
  if (!mono && channels <= 2) return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  const std::size_t frames = samples.size() / channels;
  for (std::size_t i = 0; i < frames; ++i) {
    int sum = 0;
    for (std::uint32_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
    samples[i] = std::int16_t(sum / int(channels));
  }
  samples.resize(frames);
  return AL_FORMAT_MONO16;
}

}  // namespace

DecodeResult decode_ogg_vorbis(std::span<const std::uint8_t> bytes) {
  DecodeResult out;
  VorbisReader r;
  if (out.error = r.open(bytes); !out.error.empty()) return out;
  DecodedAudio a;
  a.channels = r.channels();
  a.sample_rate = r.sample_rate();
  for (;;) {
    const long n = r.read(a.samples, std::size_t(1) << 16, out.error);
    if (n < 0) return out;
    if (n == 0) break;
    if (a.samples.size() > kMaxDecodedSamples) {
      out.error = "decoded sound too long";
      return out;
    }
  }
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

namespace detail {

// A long sound decoded ahead on the worker, one block at a time. The worker alone touches `reader`; the main
// thread takes finished blocks out of `ready` and queues them on the voice's source.
struct Stream {
  struct Block {
    std::vector<std::int16_t> pcm;
    ALenum format = AL_FORMAT_MONO16;
    ALsizei rate = 0;
    std::size_t frames = 0;
  };
  static constexpr std::size_t kBlockFrames = 4096;  // about 85 ms at 48 kHz
  static constexpr std::size_t kReadyBlocks = 8;     // decoded ahead of what the source holds

  std::shared_ptr<const AudioClip> clip;  // keeps the encoded bytes alive while the worker reads them
  bool mono = false;
  bool loop = false;
  std::atomic<bool> cancelled{false};

  std::mutex m;
  std::deque<Block> ready;
  bool finished = false;  // no more blocks will come

  // Worker side.
  VorbisReader reader;
  bool opened = false;
  bool read_since_rewind = false;

  // Decodes one block if fewer than kReadyBlocks wait; false when there was nothing to do.
  bool decode_ahead() {
    if (cancelled.load(std::memory_order_relaxed)) return false;
    {
      std::lock_guard lock(m);
      if (finished || ready.size() >= kReadyBlocks) return false;
    }
    std::string error;
    if (!opened) {
      opened = true;
      error = reader.open(clip->encoded);
    }
    Block b;
    long n = error.empty() ? 0 : -1;
    bool end = false;
    while (error.empty() && b.pcm.size() < kBlockFrames * reader.channels()) {
      n = reader.read(b.pcm, kBlockFrames * reader.channels() - b.pcm.size(), error);
      if (n > 0) read_since_rewind = true;
      if (n != 0) continue;
      // The end: a loop starts over (unless the stream holds no samples at all), anything else is done.
      if (!loop || !read_since_rewind || !reader.rewind()) {
        end = true;
        break;
      }
      read_since_rewind = false;
    }
    if (!error.empty()) logger()->error("Cannot play sound: {}", error);
    if (error.empty() && !b.pcm.empty()) {
      b.pcm.resize(b.pcm.size() / reader.channels() * reader.channels());
      b.format = to_playable(b.pcm, reader.channels(), mono);
      b.rate = ALsizei(reader.sample_rate());
      b.frames = b.pcm.size() / (b.format == AL_FORMAT_MONO16 ? 1 : 2);
    }
    std::lock_guard lock(m);
    if (!b.pcm.empty() && error.empty()) ready.push_back(std::move(b));
    finished = finished || end || !error.empty();
    return true;
  }
};

}  // namespace detail

struct AudioOutput::Impl {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::string name;
  double stream_above_secs = 8.0;

  struct Buffer {
    ALuint id = 0;
    std::size_t frames = 0;
    ALsizei rate = 0;
    ~Buffer() {
      if (id != 0) alDeleteBuffers(1, &id);
    }
  };
  // One OpenAL buffer per short clip and channel layout (spatial sounds play mono), kept while the clip lives, so a
  // sound that restarts often (a walk loop) decodes once.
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
    std::shared_ptr<Buffer> buffer;
  };
  std::unordered_map<CacheKey, Cached, KeyHash> cache;
  std::unordered_map<const AudioClip*, std::weak_ptr<const AudioClip>> failed;
  bool out_of_voices = false;  // logged once until a voice is free again

  // The streaming worker.
  std::mutex worker_m;
  std::condition_variable worker_cv;
  std::vector<std::weak_ptr<detail::Stream>> streams;
  bool quit = false;
  std::thread worker;

  // The device opens on a thread of its own, which a sound server can keep waiting, while start-up goes on. The
  // driver choice stays here: it changes the environment, which other threads read.
  std::thread opener;
  std::mutex opener_m;              // systems reading the output may ask from several threads at once
  std::atomic<bool> opened{false};  // set once the opening has ended, with or without a device

  Impl() {
    choose_driver_for_headless();
    opener = std::thread([this] {
      open_device();
      opened.store(true, std::memory_order_release);
    });
  }
  // Waits for the opening to end; after it the device, the context and the name no longer change.
  void wait_opened() {
    std::lock_guard lock(opener_m);
    if (opener.joinable()) opener.join();
  }

  void open_device() {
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
    worker = std::thread([this] { run_worker(); });
  }
  ~Impl() {
    wait_opened();
    if (worker.joinable()) {
      {
        std::lock_guard lock(worker_m);
        quit = true;
      }
      worker_cv.notify_all();
      worker.join();
    }
    cache.clear();
    if (context) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
  }

  void run_worker() {
    std::unique_lock lock(worker_m);
    while (!quit) {
      std::vector<std::shared_ptr<detail::Stream>> live;
      std::erase_if(streams, [&](const std::weak_ptr<detail::Stream>& w) {
        auto st = w.lock();
        if (!st || st->cancelled.load(std::memory_order_relaxed)) return true;
        live.push_back(std::move(st));
        return false;
      });
      lock.unlock();
      bool worked = false;
      for (auto& st : live) worked = st->decode_ahead() || worked;
      live.clear();  // a stream's last owner may be the worker: it goes here, not under the lock
      lock.lock();
      if (!worked && !quit) worker_cv.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  void add_stream(const std::shared_ptr<detail::Stream>& st) {
    {
      std::lock_guard lock(worker_m);
      streams.push_back(st);
    }
    worker_cv.notify_one();
  }
  void wake_worker() { worker_cv.notify_one(); }

  bool streams_clip(const AudioClip& clip) const {
    if (clip.frames > 0 && clip.sample_rate > 0) return clip.duration_secs() > stream_above_secs;
    // Facts not probed: judge by size (Vorbis runs about 16 kB per second of stereo sound).
    return double(clip.encoded.size()) > stream_above_secs * 16000.0;
  }

  // Frees the decoded buffers of clips nobody holds any more (a voice still playing one keeps its buffer).
  void forget_released_clips() {
    std::erase_if(cache, [](const auto& entry) { return entry.second.clip.expired(); });
  }

  // The decoded buffer of a short clip, decoding it on first use; null if it cannot be decoded.
  std::shared_ptr<Buffer> buffer_for(const std::shared_ptr<const AudioClip>& clip, bool mono) {
    forget_released_clips();
    CacheKey key{clip.get(), mono};
    if (auto it = cache.find(key); it != cache.end()) {
      if (it->second.clip.lock() == clip) return it->second.buffer;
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
    const ALenum format = to_playable(a.samples, a.channels, mono);
    auto b = std::make_shared<Buffer>();
    b->rate = ALsizei(a.sample_rate);
    b->frames = a.samples.size() / (format == AL_FORMAT_MONO16 ? 1 : 2);
    alGetError();
    alGenBuffers(1, &b->id);
    alBufferData(b->id, format, a.samples.data(), ALsizei(a.samples.size() * sizeof(std::int16_t)), b->rate);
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
bool AudioOutput::opened() const { return impl_ && impl_->opened.load(std::memory_order_acquire); }
bool AudioOutput::available() const {
  if (!impl_) return false;
  impl_->wait_opened();
  return impl_->context != nullptr;
}
std::string AudioOutput::device_name() const { return available() ? impl_->name : std::string(); }
std::size_t AudioOutput::cached_sounds() const { return impl_ ? impl_->cache.size() : 0; }
void AudioOutput::set_stream_above_secs(double secs) {
  if (impl_ && std::isfinite(secs) && secs >= 0.0) impl_->stream_above_secs = secs;
}

// ---- Voices and sinks

namespace detail {
struct Voice {
  std::shared_ptr<AudioOutput::Impl> output;          // keeps the device open while the voice lives
  std::shared_ptr<AudioOutput::Impl::Buffer> buffer;  // a short sound, whole
  std::shared_ptr<Stream> stream;                     // or a long one, streamed
  std::vector<ALuint> free_buffers;                   // the stream's buffers not on the source
  std::deque<std::pair<ALuint, std::size_t>> queued;  // and those on it, with their frames
  ALsizei stream_rate = 0;
  bool drained = false;  // the stream has ended and the source played all of it
  ALuint source = 0;
  bool paused = false;
  bool stopped = false;
  float speed = 1.0f;
  ~Voice() {
    if (source != 0) {
      alSourceStop(source);
      alSourcei(source, AL_BUFFER, 0);
      alDeleteSources(1, &source);
    }
    for (auto& [b, frames] : queued) free_buffers.push_back(b);
    if (!free_buffers.empty()) alDeleteBuffers(ALsizei(free_buffers.size()), free_buffers.data());
    if (stream) stream->cancelled = true;
  }
  ALint state() const {
    ALint s = AL_STOPPED;
    if (source != 0) alGetSourcei(source, AL_SOURCE_STATE, &s);
    return s;
  }

  // Moves played buffers back, queues newly decoded blocks and keeps the source playing (also after an
  // underrun) unless it was paused or stopped. Main thread, once a frame.
  void pump() {
    if (!stream || stopped) return;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !queued.empty(); --processed) {
      ALuint b = 0;
      alSourceUnqueueBuffers(source, 1, &b);
      free_buffers.push_back(b);
      queued.pop_front();
    }
    std::vector<Stream::Block> take;
    bool finished = false;
    {
      std::lock_guard lock(stream->m);
      while (!stream->ready.empty() && take.size() < free_buffers.size()) {
        take.push_back(std::move(stream->ready.front()));
        stream->ready.pop_front();
      }
      finished = stream->finished && stream->ready.empty();
    }
    if (!take.empty()) output->wake_worker();
    for (Stream::Block& blk : take) {
      const ALuint b = free_buffers.back();
      free_buffers.pop_back();
      alBufferData(b, blk.format, blk.pcm.data(), ALsizei(blk.pcm.size() * sizeof(std::int16_t)), blk.rate);
      alSourceQueueBuffers(source, 1, &b);
      queued.emplace_back(b, blk.frames);
      stream_rate = blk.rate;
    }
    if (!paused && !queued.empty() && state() != AL_PLAYING) alSourcePlay(source);
    drained = finished && queued.empty();
  }
};
}  // namespace detail

void AudioSink::play() {
  if (!voice_ || voice_->stopped) return;
  if (!voice_->stream || !voice_->queued.empty()) alSourcePlay(voice_->source);  // a stream starts once fed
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
  if (voice_->stream) voice_->stream->cancelled = true;
}
bool AudioSink::is_paused() const { return voice_ && voice_->paused; }
bool AudioSink::is_empty() const {
  if (!voice_ || voice_->stopped) return true;
  if (voice_->stream) return voice_->drained;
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
bool AudioSink::is_streamed() const { return voice_ && voice_->stream; }
double AudioSink::buffered_secs() const {
  if (!voice_) return 0.0;
  if (voice_->buffer) return voice_->buffer->rate ? double(voice_->buffer->frames) / voice_->buffer->rate : 0.0;
  std::size_t frames = 0;
  for (const auto& q : voice_->queued) frames += q.second;
  return voice_->stream_rate ? double(frames) / voice_->stream_rate : 0.0;
}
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

// A voice for the clip: a source with the whole decoded clip (short sounds) or fed by a stream (long ones).
// Null when the clip cannot be decoded or the device has no voice left (logged once until one is free again).
std::shared_ptr<detail::Voice> make_voice(const AudioOutput& out, const std::shared_ptr<const AudioClip>& clip,
                                          const PlaybackSettings& s) {
  AudioOutput::Impl& impl = *out.impl();
  auto voice = std::make_shared<detail::Voice>();
  voice->output = out.impl();
  alGetError();
  alGenSources(1, &voice->source);
  if (alGetError() != AL_NO_ERROR) {
    voice->source = 0;
    if (!impl.out_of_voices)
      logger()->warn("More sounds at once than the device has voices; the rest wait until one is free");
    impl.out_of_voices = true;
    return nullptr;
  }
  if (impl.streams_clip(*clip)) {
    auto st = std::make_shared<detail::Stream>();
    st->clip = clip;
    st->mono = s.spatial;
    st->loop = s.mode == PlaybackMode::Loop;
    voice->stream = st;
    voice->free_buffers.resize(12);  // about a second of sound on the source
    alGenBuffers(ALsizei(voice->free_buffers.size()), voice->free_buffers.data());
    alSourcei(voice->source, AL_LOOPING, AL_FALSE);
    impl.add_stream(st);
    return voice;
  }
  voice->buffer = impl.buffer_for(clip, s.spatial);
  if (!voice->buffer) return nullptr;
  alSourcei(voice->source, AL_BUFFER, ALint(voice->buffer->id));
  alSourcei(voice->source, AL_LOOPING, s.mode == PlaybackMode::Loop ? AL_TRUE : AL_FALSE);
  return voice;
}

void start_playback(World& w) {
  auto* out = w.get_resource<AudioOutput>();
  // Players wait while the device is still opening, and start in the frame it is there.
  if (out == nullptr || !out->opened() || !out->available()) return;
  std::vector<Entity> waiting;
  for (auto [e, p] : w.query<Entity, const AudioPlayer&, ecs::Without<AudioSink>>()) {
    if (p.clip) waiting.push_back(e);
  }
  if (waiting.empty()) return;
  const ListenerPose listener = find_listener(w);
  bool short_of_voices = false;
  for (Entity e : waiting) {
    const AudioPlayer* p = w.get<AudioPlayer>(e);
    if (p == nullptr || !p->clip) continue;  // an earlier observer changed it
    const PlaybackSettings s = w.get<PlaybackSettings>(e) ? *w.get<PlaybackSettings>(e) : PlaybackSettings{};
    auto voice = make_voice(*out, p->clip, s);
    if (!voice) {
      if (out->impl()->out_of_voices) {
        short_of_voices = true;
        break;  // the others would not find a voice either
      }
      continue;
    }
    alSourcei(voice->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(voice->source, AL_GAIN, std::isfinite(s.volume) ? std::max(s.volume, 0.0f) : 0.0f);
    voice->speed = std::isfinite(s.speed) && s.speed > 0.0f ? s.speed : 1.0f;
    alSourcef(voice->source, AL_PITCH, voice->speed);
    place(voice->source, s, w.get<transform::GlobalTransform>(e), listener);
    voice->paused = s.paused;
    if (!s.paused && !voice->stream) alSourcePlay(voice->source);  // a stream starts once its first block is in
    w.insert(e, AudioSink(std::move(voice)));                      // add observers run here
  }
  out->impl()->out_of_voices = short_of_voices;  // once everybody has a voice, a new shortage is news again
}

void update_audio(World& w) {
  auto* out = w.get_resource<AudioOutput>();
  if (out == nullptr || !out->opened() || !out->available()) return;
  out->impl()->forget_released_clips();
  const ListenerPose listener = find_listener(w);
  std::vector<Entity> ended_despawn, ended_remove;
  for (auto [e, sink, ps, g] : w.query<Entity, const AudioSink&, ecs::Opt<const PlaybackSettings>,
                                       ecs::Opt<const transform::GlobalTransform>>()) {
    const PlaybackSettings s = ps ? *ps : PlaybackSettings{};
    if (sink.voice()) sink.voice()->pump();
    if (s.spatial && sink.voice()) place(sink.voice()->source, s, g, listener);
    if ((s.mode == PlaybackMode::Despawn || s.mode == PlaybackMode::Remove) && !sink.is_paused() && sink.is_empty()) {
      (s.mode == PlaybackMode::Despawn ? ended_despawn : ended_remove).push_back(e);
    }
  }
  for (Entity e : ended_despawn) w.despawn(e);
  for (Entity e : ended_remove) w.remove<AudioPlayer, AudioSink, PlaybackSettings>(e);
}

void AudioPlugin::build(app::App& app) {
  AudioOutput out;
  out.set_stream_above_secs(stream_above_secs);
  app.insert_resource(std::move(out));
  // Taking the player away stops its sound.
  app.add_observer([](ecs::On<ecs::Remove, AudioPlayer> ev, ecs::Commands cmd) {
    if (auto e = cmd.get_entity(ev.entity())) e->remove<AudioSink>();
  });
  app.add_systems(
      app::PostUpdate,
      app::systems(start_playback).in_set(AudioSystems::StartPlayback).after(transform::TransformSystems::Propagate));
  app.add_systems(app::PostUpdate,
                  app::systems(update_audio).in_set(AudioSystems::Update).after(AudioSystems::StartPlayback));
}

}  // namespace tw::audio
