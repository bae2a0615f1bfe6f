#pragma once
// Small sound-synthesis toolkit for the content generators: deterministic noise, RBJ biquads, oscillators,
// envelopes, a stereo reverb and helpers that make rendered loops periodic (so their end joins their start).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::content_audio {

inline constexpr double kSampleRate = 48000.0;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

inline std::size_t ms_to_frames(double ms) { return static_cast<std::size_t>(std::llround(ms * 48.0)); }

// splitmix64: tiny, fast and identical on every machine, so generated content is reproducible.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double bipolar() { return uniform() * 2.0 - 1.0; }
  double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

// Biquad sections after the RBJ cookbook, transposed direct form II with double state.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;

  double process(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
  void reset() { z1 = z2 = 0; }

  static Biquad make(double b0, double b1, double b2, double a0, double a1, double a2) {
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
  }
  static double clamp_freq(double f) { return std::clamp(f, 5.0, kSampleRate * 0.45); }
  static Biquad lowpass(double f, double q = 0.7071) {
    const double w = kTwoPi * clamp_freq(f) / kSampleRate, c = std::cos(w), a = std::sin(w) / (2 * q);
    return make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a);
  }
  static Biquad highpass(double f, double q = 0.7071) {
    const double w = kTwoPi * clamp_freq(f) / kSampleRate, c = std::cos(w), a = std::sin(w) / (2 * q);
    return make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a);
  }
  // Band-pass with 0 dB peak gain.
  static Biquad bandpass(double f, double q) {
    const double w = kTwoPi * clamp_freq(f) / kSampleRate, c = std::cos(w), a = std::sin(w) / (2 * q);
    return make(a, 0, -a, 1 + a, -2 * c, 1 - a);
  }
  static Biquad peaking(double f, double q, double gain_db) {
    const double A = std::pow(10.0, gain_db / 40.0);
    const double w = kTwoPi * clamp_freq(f) / kSampleRate, c = std::cos(w), a = std::sin(w) / (2 * q);
    return make(1 + a * A, -2 * c, 1 - a * A, 1 + a / A, -2 * c, 1 - a / A);
  }
  // Updates coefficients in place, keeping the state (for swept filters).
  void retune(const Biquad& other) {
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    a1 = other.a1;
    a2 = other.a2;
  }
};

struct OnePole {
  double a = 0, z = 0;
  static OnePole lowpass(double f) {
    OnePole p;
    p.a = std::exp(-kTwoPi * f / kSampleRate);
    return p;
  }
  double process(double x) { return z = x + a * (z - x); }
};

// Runs a stateful processor over a loop twice and keeps the second pass: the processor's state at the start of
// the kept pass is the state it reaches at the loop's end, so the output is periodic without a seam.
template <class Process>
void process_circular(std::vector<float>& buf, Process&& process) {
  for (float x : buf) (void)process(static_cast<double>(x));
  for (float& x : buf) x = static_cast<float>(process(static_cast<double>(x)));
}

// Phase (0..1) of a component that completes `cycles` whole cycles over a loop of `length` frames.
inline double loop_phase(std::int64_t cycles, std::size_t i, std::size_t length) {
  const auto n = static_cast<std::int64_t>(length);
  std::int64_t m = (cycles * static_cast<std::int64_t>(i)) % n;
  if (m < 0) m += n;
  return static_cast<double>(m) / static_cast<double>(n);
}
// The whole number of cycles over `length` frames closest to frequency `hz`.
inline std::int64_t loop_cycles(double hz, std::size_t length) {
  return std::max<std::int64_t>(1, std::llround(hz * static_cast<double>(length) / kSampleRate));
}
inline double loop_sin(std::int64_t cycles, std::size_t i, std::size_t length) {
  return std::sin(kTwoPi * loop_phase(cycles, i, length));
}

inline std::vector<float> white_noise(std::size_t n, Rng& rng) {
  std::vector<float> v(n);
  for (auto& x : v) x = static_cast<float>(rng.bipolar());
  return v;
}

// Adds src into dst starting at offset, wrapping around the end when circular (loops) or cutting otherwise.
inline void mix_into(std::vector<float>& dst, const std::vector<float>& src, std::int64_t offset, double gain,
                     bool circular) {
  const auto n = static_cast<std::int64_t>(dst.size());
  if (n == 0) return;
  for (std::size_t k = 0; k < src.size(); ++k) {
    std::int64_t i = offset + static_cast<std::int64_t>(k);
    if (circular) {
      i %= n;
      if (i < 0) i += n;
    } else if (i < 0 || i >= n) {
      continue;
    }
    dst[static_cast<std::size_t>(i)] += static_cast<float>(src[k] * gain);
  }
}

struct StereoBuffer {
  std::vector<float> l, r;
  explicit StereoBuffer(std::size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  std::size_t size() const { return l.size(); }
  // Equal-power pan, -1 (left) .. 1 (right).
  void add_panned(const std::vector<float>& mono, std::int64_t offset, double gain, double pan, bool circular) {
    const double a = (std::clamp(pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
    mix_into(l, mono, offset, gain * std::cos(a), circular);
    mix_into(r, mono, offset, gain * std::sin(a), circular);
  }
  std::vector<float> interleaved() const {
    std::vector<float> out(l.size() * 2);
    for (std::size_t i = 0; i < l.size(); ++i) {
      out[2 * i] = l[i];
      out[2 * i + 1] = r[i];
    }
    return out;
  }
};

inline double peak_of(const std::vector<float>& v) {
  double p = 0;
  for (float x : v) p = std::max(p, static_cast<double>(std::fabs(x)));
  return p;
}
inline double rms_of(const std::vector<float>& v) {
  if (v.empty()) return 0;
  double s = 0;
  for (float x : v) s += static_cast<double>(x) * x;
  return std::sqrt(s / static_cast<double>(v.size()));
}

// Scales so the peak sits at `peak` (linear); lossy coding overshoots slightly, so targets stay below 1.
inline void normalize_peak(std::vector<float>& v, double peak) {
  const double p = peak_of(v);
  if (p <= 0) return;
  const double g = peak / p;
  for (auto& x : v) x = static_cast<float>(x * g);
}
inline void normalize_peak(StereoBuffer& b, double peak) {
  const double p = std::max(peak_of(b.l), peak_of(b.r));
  if (p <= 0) return;
  const double g = peak / p;
  for (auto& x : b.l) x = static_cast<float>(x * g);
  for (auto& x : b.r) x = static_cast<float>(x * g);
}
// Scales to an RMS level, then lowers the gain if that would push the peak above `max_peak`.
inline void normalize_loudness(StereoBuffer& b, double rms, double max_peak) {
  const double cur = std::sqrt(0.5 * (rms_of(b.l) * rms_of(b.l) + rms_of(b.r) * rms_of(b.r)));
  if (cur <= 0) return;
  double g = rms / cur;
  const double p = std::max(peak_of(b.l), peak_of(b.r)) * g;
  if (p > max_peak) g *= max_peak / p;
  for (auto& x : b.l) x = static_cast<float>(x * g);
  for (auto& x : b.r) x = static_cast<float>(x * g);
}

// Smooth (raised-cosine) fade in over the first `in` frames and fade out over the last `out` frames.
inline void fade_edges(std::vector<float>& v, std::size_t in, std::size_t out) {
  const std::size_t n = v.size();
  in = std::min(in, n);
  out = std::min(out, n);
  for (std::size_t i = 0; i < in; ++i) v[i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * double(i) / double(in)));
  for (std::size_t i = 0; i < out; ++i) {
    v[n - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * double(i) / double(out)));
  }
}
inline void fade_edges(StereoBuffer& b, std::size_t in, std::size_t out) {
  fade_edges(b.l, in, out);
  fade_edges(b.r, in, out);
}

// Soft saturation that keeps small signals linear.
inline double soft_clip(double x) { return std::tanh(x); }

// Attack-decay envelope value at time t (seconds): linear attack, exponential decay with time constant `decay`.
inline double ad_env(double t, double attack, double decay) {
  if (t < 0) return 0;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / decay);
}

// Stereo reverb: eight parallel feedback combs with damping and four series all-passes per channel, the right
// channel with spread delays. Small, dense and cheap enough for six-minute tracks.
class Reverb {
 public:
  Reverb(double room = 0.84, double damp = 0.25, double spread = 23) {
    static constexpr std::array<int, 8> kCombs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr std::array<int, 4> kAllpasses = {556, 441, 341, 225};
    for (int ch = 0; ch < 2; ++ch) {
      const int add = ch == 0 ? 0 : static_cast<int>(spread);
      for (std::size_t k = 0; k < kCombs.size(); ++k) {
        combs_[ch][k].buf.assign(static_cast<std::size_t>((kCombs[k] + add) * 48000 / 44100), 0.0f);
      }
      for (std::size_t k = 0; k < kAllpasses.size(); ++k) {
        allpasses_[ch][k].buf.assign(static_cast<std::size_t>((kAllpasses[k] + add) * 48000 / 44100), 0.0f);
      }
    }
    feedback_ = room;
    damp_ = damp;
  }
  // Returns the wet signal only.
  void process(double in_l, double in_r, double& out_l, double& out_r) {
    const double input = (in_l + in_r) * 0.015;
    double o[2] = {0, 0};
    for (int ch = 0; ch < 2; ++ch) {
      for (auto& c : combs_[ch]) {
        float& slot = c.buf[c.pos];
        const double y = slot;
        c.filter = y * (1 - damp_) + c.filter * damp_;
        slot = static_cast<float>(input + c.filter * feedback_);
        if (++c.pos == c.buf.size()) c.pos = 0;
        o[ch] += y;
      }
      for (auto& a : allpasses_[ch]) {
        float& slot = a.buf[a.pos];
        const double b = slot;
        slot = static_cast<float>(o[ch] + b * 0.5);
        o[ch] = b - o[ch];
        if (++a.pos == a.buf.size()) a.pos = 0;
      }
    }
    out_l = o[0];
    out_r = o[1];
  }

 private:
  struct Comb {
    std::vector<float> buf;
    std::size_t pos = 0;
    double filter = 0;
  };
  struct Allpass {
    std::vector<float> buf;
    std::size_t pos = 0;
  };
  std::array<std::array<Comb, 8>, 2> combs_;
  std::array<std::array<Allpass, 4>, 2> allpasses_;
  double feedback_ = 0.84, damp_ = 0.25;
};

// Adds reverb (wet gain `wet`) to a buffer; for loops the reverb runs twice round so its tail wraps seamlessly.
inline void add_reverb(StereoBuffer& b, double wet, bool circular, double room = 0.84, double damp = 0.25) {
  Reverb rv(room, damp);
  const std::size_t n = b.size();
  double wl = 0, wr = 0;
  if (circular) {
    for (std::size_t i = 0; i < n; ++i) rv.process(b.l[i], b.r[i], wl, wr);
  }
  for (std::size_t i = 0; i < n; ++i) {
    rv.process(b.l[i], b.r[i], wl, wr);
    b.l[i] += static_cast<float>(wl * wet);
    b.r[i] += static_cast<float>(wr * wet);
  }
}

}  // namespace tw::content_audio
