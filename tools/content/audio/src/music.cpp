/*
 * Renders a whole piece of stereo music from fixed seeds, so the same build gives the same samples
 * whatever the thread count. A table of sections and two chord progressions drive everything: the
 * instrument renderers look up the chord for a bar and write their notes into long buffers, mostly
 * without regard to section loudness. Worker threads then multiply each buffer by a gain curve
 * built from the section table. Once all the workers have finished, the buffers are summed in list
 * order and the mix gets reverb, edge fades and loudness scaling, in that order.
 */
#include "music.hpp"

#include "dsp.hpp"

#include <functional>
#include <mutex>
#include <thread>

namespace tw::content_audio {
namespace {

// All musical positions are whole frames: a beat is 37500, an eighth 18750 and a sixteenth 9375. A
// new bar length should stay divisible by 16, or the integer divisions round and notes drift off
// the grid.
constexpr std::size_t kBar = 150'000;    // 3.125 s
constexpr std::size_t kBeat = kBar / 4;  // 0.78125 s
constexpr std::size_t kEighth = kBeat / 2;
constexpr int kBars = 116;
// Buffers are sized with kMusicFrames while note positions come from kBar, so both must describe
// the same length: 116 bars of 150000 frames are 17400000 frames, or 362.5 s.
static_assert(kBar * kBars == kMusicFrames);

// Equal temperament around note 69 = 440 Hz, doubling every 12 notes; note 57 gives 220 Hz.
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

struct Chord {
  // render_bass plays this note 12 semitones higher and takes its fifth and octave from it. In
  // kDoverFs it is the F sharp, so the bass moves around that note and not around D.
  int bass;              // MIDI note of the bass root
  std::vector<int> pad;  // pad voicing, ascending
};

// Two-bar chords. The verse walks I-vi-IV-V colours of D major; the bridge leans on ii and IV.
const Chord kD{38, {50, 57, 61, 64, 66}};
const Chord kBm{35, {54, 57, 59, 62, 66}};
const Chord kG{31, {55, 59, 62, 66, 69}};
const Chord kAsus{33, {57, 62, 64, 69, 71}};
const Chord kA{33, {57, 61, 64, 69, 71}};
const Chord kFsm{42, {54, 57, 61, 64, 69}};
const Chord kEm{40, {52, 55, 59, 62, 66}};
const Chord kDoverFs{42, {54, 57, 62, 64, 66}};

// Eight chords of two bars make a 16-bar cycle. A shorter section uses only the start of it: the
// 12-bar bridge ends after its sixth chord.
const std::vector<const Chord*> kVerse = {&kD, &kBm, &kG, &kAsus, &kD, &kFsm, &kG, &kA};
const std::vector<const Chord*> kBridge = {&kEm, &kG, &kDoverFs, &kA, &kBm, &kG, &kEm, &kAsus};

// Section plan, in bars: which progression plays and how loud each instrument is (0..1).
struct Section {
  // Sections must follow each other without gaps and add up to kBars. They start on even bars
  // because render_pad steps through the track two bars at a time and expects a chord to begin at
  // each step.
  int first_bar, bars;
  bool bridge;
  // These levels become gain curves in automation. For melody and bells a zero also decides that
  // notes are left out, so switching between zero and non-zero changes which notes exist and not
  // just their loudness.
  double pad, bass, arp, melody, perc, bells;
};
const std::vector<Section> kSections = {
    {0, 8, false, 0.8, 0.0, 0.0, 0.0, 0.0, 0.5},    // intro: pad and bells
    {8, 16, false, 1.0, 0.8, 0.7, 0.0, 0.0, 0.0},   // verse: bass and arpeggio enter
    {24, 16, false, 0.9, 0.9, 0.6, 1.0, 0.0, 0.0},  // melody
    {40, 16, true, 0.9, 1.0, 0.7, 0.9, 0.7, 0.0},   // bridge with the soft machine rhythm
    {56, 8, false, 1.0, 0.0, 0.0, 0.0, 0.0, 0.8},   // breakdown: pad and bells
    {64, 16, false, 0.9, 0.9, 0.8, 0.0, 0.8, 0.0},  // verse with rhythm
    {80, 16, false, 0.9, 1.0, 0.7, 1.0, 0.9, 0.0},  // melody again, everything
    {96, 12, true, 0.9, 0.9, 0.6, 0.9, 0.5, 0.3},   // bridge, thinning out
    {108, 8, false, 0.8, 0.5, 0.5, 0.0, 0.0, 0.5},  // outro
};

const Section& section_at(int bar) {
  for (const auto& s : kSections) {
    if (bar >= s.first_bar && bar < s.first_bar + s.bars) return s;
  }
  // A bar past the end of the plan counts as part of the last section.
  return kSections.back();
}
const Chord& chord_at(int bar) {
  const Section& s = section_at(bar);
  const auto& prog = s.bridge ? kBridge : kVerse;
  // Counting restarts with each section. Bar 45 lies in the bridge that starts at bar 40, so (45 -
  // 40) / 2 = 2 picks kDoverFs.
  const int index = ((bar - s.first_bar) / 2) % static_cast<int>(prog.size());
  return *prog[static_cast<std::size_t>(index)];
}

// Instrument level automation: per-bar targets, interpolated over the first bar of a change so entries fade in.
std::vector<float> automation(double Section::*field) {
  std::vector<float> curve(kMusicFrames);
  // Starting from bar 0's own level makes the first bar flat, so an instrument present from the
  // start does not ramp up from silence here.
  double prev = section_at(0).*field;
  for (int bar = 0; bar < kBars; ++bar) {
    const double target = section_at(bar).*field;
    for (std::size_t i = 0; i < kBar; ++i) {
      const double u = static_cast<double>(i) / kBar;
      // The ramp lies inside the first bar of the new section. For the melody going from 0 to 1 at
      // bar 24, the gain is 0 on the first frame of that bar, 0.5 halfway through and 1 from bar
      // 25.
      curve[static_cast<std::size_t>(bar) * kBar + i] = static_cast<float>(prev + (target - prev) * u);
    }
    prev = target;
  }
  return curve;
}

// Band-limited sawtooth (PolyBLEP).
struct Saw {
  double phase = 0;
  // Here inc is the frequency in cycles per frame. It must be above zero and well below one, since
  // the phase is wrapped by a single subtraction and inc is also a divisor.
  double next(double inc) {
    phase += inc;
    if (phase >= 1) phase -= 1;
    double v = 2 * phase - 1;
    // A plain saw drops from 1 to -1 at the wrap, which aliases. The two branches bend the frame
    // just after and the frame just before the drop so that both sides head for 0: at phase 0 the
    // raw -1 is corrected by +1.
    if (phase < inc) {
      const double t = phase / inc;
      v -= t + t - t * t - 1;
    } else if (phase > 1 - inc) {
      const double t = (phase - 1) / inc;
      v -= t * t + t + t + 1;
    }
    return v;
  }
};

// Topology-preserving state-variable low-pass.
struct Svf {
  double ic1 = 0, ic2 = 0, g = 0, k = 0, a1 = 0, a2 = 0, a3 = 0;
  // Call this before lowpass, because with the zero defaults the filter puts out silence. It
  // leaves ic1 and ic2 alone, so the cutoff can move during a note without a click from cleared
  // state.
  void set(double cutoff, double q) {
    // The tangent compensates for the frequency warping of the discrete filter. It grows without
    // bound towards half the sample rate, hence the upper limit of 20000 Hz.
    g = std::tan(kPi * std::clamp(cutoff, 20.0, 20000.0) / kSampleRate);
    k = 1 / q;
    a1 = 1 / (1 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }
  double lowpass(double v0) {
    const double v3 = v0 - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    // ic1 and ic2 are the memories of two trapezoidal integrators; v1 is the band-pass and v2 the
    // low-pass output. Both outputs must be computed from the old memories before these are
    // updated.
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    return v2;
  }
};

// Whatever would land past the end of dst is dropped, so the last notes of the track may ring out
// without a length check by the caller.
void add_at(std::vector<float>& dst, std::size_t at, const std::vector<float>& src, double gain) {
  for (std::size_t k = 0; k < src.size() && at + k < dst.size(); ++k) dst[at + k] += static_cast<float>(src[k] * gain);
}

// ---- instruments -------------------------------------------------------------------------------------------

// A rendered stretch of one instrument: `audio` starts at frame `offset` of the track.
struct Rendered {
  StereoBuffer audio;
  std::size_t offset = 0;
};

// Warm pad: two detuned saws per note and channel through a slowly breathing low-pass; 1.6 s attack, 2.4 s release.
// Renders the chords of bars [first_bar, end_bar) (the pad is the costliest part, so it renders in pieces).
Rendered render_pad(int first_bar, int end_bar) {
  const double attack = 1.6, release = 2.4;
  const std::size_t offset = static_cast<std::size_t>(first_bar) * kBar;
  // The piece runs past end_bar to hold the release of its last chord, 2.5 s or 120000 frames, and
  // overlaps the next piece, where the mix adds the two. The limit at kMusicFrames keeps later
  // indexing into the gain curve in range.
  const std::size_t end = std::min(
      kMusicFrames, static_cast<std::size_t>(end_bar) * kBar + static_cast<std::size_t>((release + 0.1) * kSampleRate));
  StereoBuffer out(end - offset);
  // The seed depends on the piece and not on shared state, so pieces can render in any order.
  // Changing how the track is cut into pieces changes the random phases and thus the exact
  // samples.
  Rng rng(0x9AD + static_cast<std::uint64_t>(first_bar));
  for (int bar = first_bar; bar < end_bar; bar += 2) {
    const Chord& c = chord_at(bar);
    const std::size_t start = static_cast<std::size_t>(bar) * kBar - offset;
    // A chord holds for two bars, 6.25 s, and then releases while the next one attacks, so
    // neighbouring chords crossfade.
    const double hold = 2.0 * kBar / kSampleRate;
    const std::size_t len = static_cast<std::size_t>((hold + release) * kSampleRate);
    for (std::size_t v = 0; v < c.pad.size(); ++v) {
      const double f = midi_hz(c.pad[v]);
      for (int ch = 0; ch < 2; ++ch) {
        Saw s1, s2;
        s1.phase = rng.uniform();
        s2.phase = rng.uniform();
        // Each channel plays f * d and f / d, about 6 cents either side of the note. The factors
        // nearly mirror each other, so the stereo width comes mainly from the separate random
        // phases and filter sweeps.
        const double d = ch == 0 ? 0.9965 : 1.0035;
        Svf filter;
        std::vector<float> note(len);
        const double lfo_rate = rng.range(0.07, 0.15), lfo_phase = rng.uniform();
        for (std::size_t i = 0; i < len; ++i) {
          const double t = static_cast<double>(i) / kSampleRate;
          // The cutoff sweeps between 400 and 1400 Hz. Updating it every 64 frames saves most of
          // the tangent and sine calls, and i = 0 makes sure the filter is set before its first
          // sample.
          if (i % 64 == 0) filter.set(900 + 500 * std::sin(kTwoPi * (lfo_rate * t + lfo_phase)), 0.8);
          double env = t < attack ? 0.5 - 0.5 * std::cos(kPi * t / attack) : 1.0;
          // The time constant is 0.6 s, so after the 2.4 s release the level is exp(-4), about 2
          // percent, when the note is cut.
          if (t > hold) env *= std::exp(-(t - hold) / (release / 4.0));
          const double x = s1.next(f * d / kSampleRate) + s2.next(f / d / kSampleRate);
          note[i] = static_cast<float>(filter.lowpass(x) * env);
        }
        add_at(ch == 0 ? out.l : out.r, start, note, 0.05);
      }
    }
  }
  return {std::move(out), offset};
}

// Round bass: sine with a touch of saturation; root on beat one, fifth or octave on beat four.
StereoBuffer render_bass() {
  std::vector<float> mono(kMusicFrames, 0.0f);
  Rng rng(0xBA55);
  auto note = [&](double midi, std::size_t at, double seconds, double vel) {
    const std::size_t len = static_cast<std::size_t>((seconds + 0.4) * kSampleRate);
    std::vector<float> buf(len);
    const double f = midi_hz(midi);
    for (std::size_t i = 0; i < len; ++i) {
      const double t = static_cast<double>(i) / kSampleRate;
      // A 12 ms attack avoids a click, and the level then sinks towards 65 percent. The 0.4 s
      // added to the buffer is five release time constants of 0.08 s.
      double env = std::min(1.0, t / 0.012) * (0.65 + 0.35 * std::exp(-t / 0.3));
      if (t > seconds) env *= std::exp(-(t - seconds) / 0.08);
      const double x = std::sin(kTwoPi * f * t) + 0.25 * std::sin(2 * kTwoPi * f * t);
      buf[i] = static_cast<float>(std::tanh(1.4 * x) * env * vel);
    }
    add_at(mono, at, buf, 1.0);
  };
  for (int bar = 0; bar < kBars; ++bar) {
    const Chord& c = chord_at(bar);
    const std::size_t start = static_cast<std::size_t>(bar) * kBar;
    note(c.bass + 12, start, 2.2, 0.9);
    // Measured from the sounding root at bass + 12, these are a fifth (7 semitones) and an octave
    // up.
    const int alt = rng.uniform() < 0.5 ? c.bass + 19 : c.bass + 24;
    note(alt, start + 3 * kBeat, 0.6, 0.6);
  }
  StereoBuffer out(0);
  Biquad lp = Biquad::lowpass(900);
  for (auto& x : mono) x = static_cast<float>(lp.process(x) * 0.13);
  // The left channel must be copied before the right one takes over the storage of mono.
  out.l = mono;
  out.r = std::move(mono);
  return out;
}

// Plucked arpeggio (Karplus-Strong) in eighths across the chord, with a dotted-eighth ping-pong echo.
StereoBuffer render_arp() {
  std::vector<float> mono(kMusicFrames, 0.0f);
  Rng rng(0xA4B);
  static constexpr int kPattern[] = {0, 2, 4, 1, 3, 5, 4, 2};
  for (int bar = 0; bar < kBars; ++bar) {
    const Chord& c = chord_at(bar);
    std::vector<int> tones = c.pad;
    for (int p : c.pad) tones.push_back(p + 12);
    for (int e = 0; e < 8; ++e) {
      // Odd bars start the pattern three steps in, so they play indices 1, 3, 5, 4, 2, 0, 2, 4.
      // Index 5 is the lowest chord note raised an octave, which is why the tones are doubled
      // above.
      const int idx = kPattern[(e + (bar % 2) * 3) % 8] % static_cast<int>(tones.size());
      const double f = midi_hz(tones[static_cast<std::size_t>(idx)] + 12);
      const std::size_t at = static_cast<std::size_t>(bar) * kBar + static_cast<std::size_t>(e) * kEighth;
      const double vel = (e % 2 == 0 ? 0.8 : 0.55) * rng.range(0.85, 1.0);
      // The length of the noise loop sets the pitch, and the averaging below adds half a frame.
      // For 293.66 Hz the delay is 163, so the string repeats every 163.5 frames, about 293.6 Hz.
      const std::size_t delay = static_cast<std::size_t>(kSampleRate / f);
      const std::size_t len = static_cast<std::size_t>(1.4 * kSampleRate);
      std::vector<float> line(delay), buf(len);
      Biquad excite = Biquad::lowpass(3000);
      for (auto& x : line) x = static_cast<float>(excite.process(rng.bipolar()));
      std::size_t pos = 0;
      float prev = 0;
      for (std::size_t i = 0; i < len; ++i) {
        const float cur = line[pos];
        // Averaging neighbouring samples takes away more treble on every round and 0.996 takes
        // away a little of everything, which gives the plucked decay from bright to dull.
        line[pos] = 0.996f * 0.5f * (cur + prev);
        prev = cur;
        if (++pos == delay) pos = 0;
        const double t = static_cast<double>(i) / kSampleRate;
        buf[i] = static_cast<float>(cur * (t > 1.2 ? (1.4 - t) / 0.2 : 1.0));
      }
      add_at(mono, at, buf, vel * 0.5);
    }
  }
  StereoBuffer out(kMusicFrames);
  const std::size_t echo = kEighth * 3 / 2;
  for (std::size_t i = 0; i < kMusicFrames; ++i) {
    // Each side is fed from the other side's finished output 28125 frames earlier, so echoes swap
    // sides and shrink to 0.4 each time. The loop must run forwards because it reads its own
    // results.
    const double dl = i >= echo ? out.r[i - echo] : 0.0;
    const double dr = i >= echo ? out.l[i - echo] : 0.0;
    out.l[i] = static_cast<float>(mono[i] * 0.8 + dl * 0.4);
    out.r[i] = static_cast<float>(mono[i] * 0.6 + dr * 0.4);
  }
  return out;
}

// The melody: an eight-bar theme drawn once from D major pentatonic, leaning on chord tones on strong beats,
// played twice per melodic section (the repeat varies its last phrase).
struct Note {
  int bar;
  int eighth;  // position in the bar
  int length;  // eighths
  int midi;
};

std::vector<Note> compose_theme(std::uint64_t seed, int first_bar, int repeats) {
  static const std::vector<int> kScale = {62, 64, 66, 69, 71, 74, 76, 78, 81};
  // Each rhythm lists lengths in eighths and must add up to 16, the two bars of a phrase. The
  // picks below use 5, the number of rhythms, so adding one means changing them too.
  static const std::vector<std::vector<int>> kRhythms = {
      {4, 2, 2, 6, 2}, {3, 1, 4, 4, 4}, {2, 2, 2, 2, 8}, {6, 2, 4, 4}, {4, 4, 2, 2, 4},
  };
  Rng rng(seed);
  std::vector<Note> theme;
  std::vector<std::vector<int>> phrase_rhythms;
  for (int p = 0; p < 4; ++p) phrase_rhythms.push_back(kRhythms[static_cast<std::size_t>(rng.pick(5))]);
  phrase_rhythms[2] = phrase_rhythms[0];  // the third phrase answers the first
  // Takes and returns an index into kScale, not a MIDI note. Among scale notes that share a pitch
  // class with the chord, it picks the nearest, with a 30 percent chance of one extra step of
  // distance to vary the choice. Without a match it returns the current index.
  auto near_chord_tone = [&](int bar, int current) {
    const Chord& c = chord_at(bar);
    int best = current, best_d = 100;
    for (std::size_t k = 0; k < kScale.size(); ++k) {
      for (int p : c.pad) {
        if ((kScale[k] - p) % 12 == 0) {
          const int d = std::abs(static_cast<int>(k) - current) + (rng.uniform() < 0.3 ? 1 : 0);
          if (d < best_d) {
            best_d = d;
            best = static_cast<int>(k);
          }
        }
      }
    }
    return best;
  };
  for (int r = 0; r < repeats; ++r) {
    int degree = 3;
    Rng var(seed * 31 + static_cast<std::uint64_t>(r));
    for (int p = 0; p < 4; ++p) {
      const int phrase_bar = first_bar + r * 8 + p * 2;
      int pos = 0;
      const auto& rhythm = (r > 0 && p == 3) ? kRhythms[static_cast<std::size_t>(var.pick(5))]
                                             : phrase_rhythms[static_cast<std::size_t>(p)];
      // Seeding by phrase makes a repeat draw the same steps and rests as the first pass; the last
      // phrase of a repeat gets another seed and may get another rhythm.
      Rng notes(seed + static_cast<std::uint64_t>(p) * 977 + (r > 0 && p == 3 ? 5 : 0));
      for (std::size_t k = 0; k < rhythm.size(); ++k) {
        const int bar = phrase_bar + pos / 8;
        // Strong positions are eighths 0 and 4, the first and third beats. Other notes move up to
        // two scale steps from the previous degree.
        const bool strong = pos % 4 == 0;
        if (strong) {
          degree = near_chord_tone(bar, degree);
        } else {
          degree += notes.pick(5) - 2;
        }
        degree = std::clamp(degree, 0, static_cast<int>(kScale.size()) - 1);
        // The last note of a phrase is never a rest, so each phrase has an ending. A rest still
        // moves degree and pos, so the notes after it stay in place.
        const bool rest = k == rhythm.size() - 1 ? false : notes.uniform() < 0.12;
        if (!rest) {
          // Notes longer than a beat end one eighth early to leave a breath, while pos still
          // advances by the full length: a 4 sounds for 3.
          const int len = rhythm[k] > 2 ? rhythm[k] - 1 : rhythm[k];
          theme.push_back({bar, pos % 8, len, kScale[static_cast<std::size_t>(degree)]});
        }
        pos += rhythm[k];
      }
    }
  }
  return theme;
}

StereoBuffer render_melody() {
  std::vector<float> mono(kMusicFrames, 0.0f);
  std::vector<Note> notes;
  for (const auto& s : kSections) {
    if (s.melody <= 0) continue;
    // The seed depends only on the kind of section, so both verse melodies get the same tune.
    // Integer division gives the 12-bar bridge one pass of eight bars, and its last four bars have
    // no new notes.
    auto part = compose_theme(0x3E10D1 + static_cast<std::uint64_t>(s.bridge ? 7 : 0), s.first_bar, s.bars / 8);
    notes.insert(notes.end(), part.begin(), part.end());
  }
  for (const auto& n : notes) {
    const std::size_t at = static_cast<std::size_t>(n.bar) * kBar + static_cast<std::size_t>(n.eighth) * kEighth;
    const double seconds = n.length * static_cast<double>(kEighth) / kSampleRate;
    const std::size_t len = static_cast<std::size_t>((seconds + 0.5) * kSampleRate);
    const double f = midi_hz(n.midi);
    std::vector<float> buf(len);
    double phase = 0;
    for (std::size_t i = 0; i < len; ++i) {
      const double t = static_cast<double>(i) / kSampleRate;
      const double vib = 1 + 0.003 * std::min(1.0, t / 0.4) * std::sin(kTwoPi * 5.0 * t);
      // Adding up the phase keeps the wave continuous while the vibrato bends the frequency by up
      // to 0.3 percent.
      phase += f * vib / kSampleRate;
      double env = std::min(1.0, t / 0.04) * (0.75 + 0.25 * std::exp(-t / 0.25));
      if (t > seconds) env *= std::exp(-(t - seconds) / 0.12);
      const double x =
          std::sin(kTwoPi * phase) + 0.18 * std::sin(2 * kTwoPi * phase) + 0.06 * std::sin(3 * kTwoPi * phase);
      buf[i] = static_cast<float>(x * env);
    }
    add_at(mono, at, buf, 0.11);
  }
  StereoBuffer out(kMusicFrames);
  const std::size_t echo = kBeat * 3 / 4;
  for (std::size_t i = 0; i < kMusicFrames; ++i) {
    // The echo feeds back the average of both sides, so it stays near the centre and falls to
    // about 0.32 of its level per repeat.
    const double d = i >= echo ? (out.l[i - echo] + out.r[i - echo]) * 0.5 : 0.0;
    out.l[i] = static_cast<float>(mono[i] + d * 0.3);
    out.r[i] = static_cast<float>(mono[i] + d * 0.34);
  }
  return out;
}

// Soft machine rhythm: a round kick on one and three, a closed tick on the off-beats, a faint shaker in
// sixteenths and a distant clank every other bar.
StereoBuffer render_perc() {
  StereoBuffer out(kMusicFrames);
  Rng rng(0x9E5C);
  std::vector<float> kick(static_cast<std::size_t>(0.5 * kSampleRate));
  {
    double phase = 0;
    for (std::size_t i = 0; i < kick.size(); ++i) {
      const double t = static_cast<double>(i) / kSampleRate;
      // The pitch falls from 118 Hz towards 48 Hz with a 40 ms time constant, which gives the
      // thump its attack.
      phase += (48 + 70 * std::exp(-t / 0.04)) / kSampleRate;
      kick[i] = static_cast<float>(std::sin(kTwoPi * phase) * ad_env(t, 0.003, 0.16));
    }
  }
  // Each call draws fresh noise from the shared generator, so no two ticks are identical, and
  // adding or moving a call changes all the noise after it.
  auto burst = [&](double seconds, double decay, double hp, double lp) {
    std::vector<float> b(static_cast<std::size_t>(seconds * kSampleRate));
    Biquad h = Biquad::highpass(hp), l = Biquad::lowpass(lp);
    for (std::size_t i = 0; i < b.size(); ++i) {
      const double t = static_cast<double>(i) / kSampleRate;
      b[i] = static_cast<float>(l.process(h.process(rng.bipolar())) * ad_env(t, 0.001, decay));
    }
    return b;
  };
  auto metal = [&](double f0) {
    std::vector<float> b(static_cast<std::size_t>(1.5 * kSampleRate));
    static constexpr double kRatios[] = {1.0, 2.76, 5.4, 8.93};
    for (int k = 0; k < 4; ++k) {
      const double f = f0 * kRatios[k];
      for (std::size_t i = 0; i < b.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        // Higher partials are quieter and die sooner: the fourth starts at a quarter of the level
        // and decays in 0.125 s against 0.5 s for the first. The ratios are not whole numbers,
        // hence the metallic sound.
        b[i] += static_cast<float>(std::sin(kTwoPi * f * t) * ad_env(t, 0.001, 0.5 / (1 + k)) / (1 + k));
      }
    }
    return b;
  };
  for (int bar = 0; bar < kBars; ++bar) {
    const std::size_t start = static_cast<std::size_t>(bar) * kBar;
    out.add_panned(kick, static_cast<std::int64_t>(start), 0.35, 0.0, false);
    out.add_panned(kick, static_cast<std::int64_t>(start + 2 * kBeat), 0.3, 0.0, false);
    for (int e = 1; e < 8; e += 2) {
      out.add_panned(burst(0.08, 0.018, 6000, 12000), static_cast<std::int64_t>(start + e * kEighth), 0.09, 0.3, false);
    }
    for (int s = 0; s < 16; ++s) {
      // The louder shaker hits, s = 2, 6, 10 and 14, fall on the same off-beat eighths as the tick
      // above.
      out.add_panned(burst(0.05, 0.01, 8000, 14000), static_cast<std::int64_t>(start + s * kEighth / 2),
                     s % 4 == 2 ? 0.05 : 0.025, -0.35, false);
    }
    if (bar % 2 == 1) {
      out.add_panned(metal(rng.range(380, 420)), static_cast<std::int64_t>(start + kBeat + kEighth), 0.05,
                     rng.range(-0.6, 0.6), false);
    }
  }
  return out;
}

// FM bells: sparse, high chord tones with long decays.
StereoBuffer render_bells() {
  StereoBuffer out(kMusicFrames);
  Rng rng(0xBE11);
  for (int bar = 0; bar < kBars; ++bar) {
    const Section& s = section_at(bar);
    // The bar before a bell section is rendered too, so that bells struck in it are still ringing
    // when the gain rises. Skipped bars draw no random numbers, so changing which bars have bells
    // also changes the later hits.
    if (s.bells <= 0 && section_at(std::min(bar + 1, kBars - 1)).bells <= 0) continue;
    const Chord& c = chord_at(bar);
    for (int hit = 0; hit < 2; ++hit) {
      const double f = midi_hz(c.pad[static_cast<std::size_t>(rng.pick(static_cast<int>(c.pad.size())))] + 24);
      const std::size_t at = static_cast<std::size_t>(bar) * kBar + static_cast<std::size_t>(rng.pick(8)) * kEighth;
      std::vector<float> buf(static_cast<std::size_t>(3.0 * kSampleRate));
      for (std::size_t i = 0; i < buf.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double index = 1.6 * std::exp(-t / 0.6);
        // The modulator runs at 3.5 times the pitch, which puts the sidebands off the harmonic
        // series. Its depth fades faster than the note, so a bright strike settles into a nearly
        // pure tone.
        const double m = std::sin(kTwoPi * f * 3.5 * t) * index;
        buf[i] = static_cast<float>(std::sin(kTwoPi * f * t + m) * ad_env(t, 0.002, 0.9));
      }
      out.add_panned(buf, static_cast<std::int64_t>(at), 0.12, rng.range(-0.7, 0.7), false);
    }
  }
  return out;
}

// Distant machinery bed under the intro and breakdown: band-passed noise, very low.
StereoBuffer render_bed() {
  StereoBuffer out(kMusicFrames);
  Rng rng(0xBED);
  // Both channels draw from one running generator but have their own filters, so their noise is
  // unrelated and sounds wide, while the 25 s swell moves them together.
  for (auto* ch : {&out.l, &out.r}) {
    Biquad bp = Biquad::bandpass(300, 0.7), lp = Biquad::lowpass(1200);
    for (std::size_t i = 0; i < kMusicFrames; ++i) {
      const double t = static_cast<double>(i) / kSampleRate;
      const double swell = 0.6 + 0.4 * std::sin(kTwoPi * t / 25.0);
      (*ch)[i] = static_cast<float>(lp.process(bp.process(rng.bipolar())) * swell * 0.03);
    }
  }
  return out;
}

}  // namespace

std::vector<float> render_music(unsigned threads) {
  struct Track {
    std::function<Rendered()> render;
    double Section::*level;  // null: constant level
  };
  // Adapts a renderer of the full track to the Track interface, with offset 0.
  auto whole = [](StereoBuffer (*f)()) { return [f] { return Rendered{f(), 0}; }; };
  std::vector<Track> tracks;
  // Gives four pad pieces, starting at bars 0, 30, 60 and 90. The step must stay even so that no
  // piece starts in the middle of a chord.
  for (int bar = 0; bar < kBars; bar += 30) {
    tracks.push_back({[bar] { return render_pad(bar, std::min(kBars, bar + 30)); }, &Section::pad});
  }
  tracks.push_back({whole(render_bass), &Section::bass});
  tracks.push_back({whole(render_arp), &Section::arp});
  tracks.push_back({whole(render_melody), &Section::melody});
  tracks.push_back({whole(render_perc), &Section::perc});
  tracks.push_back({whole(render_bells), &Section::bells});
  tracks.push_back({whole(render_bed), nullptr});
  StereoBuffer mix(kMusicFrames);
  std::mutex mix_mutex;
  std::vector<Rendered> done(tracks.size());
  // Tracks render in parallel; they are summed in a fixed order afterwards so the result never depends on timing.
  std::size_t next = 0;
  auto worker = [&] {
    for (;;) {
      std::size_t k;
      {
        // The lock covers only the choice of the next track. Rendering needs none: each worker
        // writes its own slot in done, which has its final size before the threads start, and the
        // tables it reads are constant.
        std::lock_guard<std::mutex> lock(mix_mutex);
        if (next >= tracks.size()) return;
        k = next++;
      }
      Rendered r = tracks[k].render();
      if (tracks[k].level != nullptr) {
        const auto curve = automation(tracks[k].level);
        for (std::size_t i = 0; i < r.audio.size(); ++i) {
          r.audio.l[i] *= curve[r.offset + i];
          r.audio.r[i] *= curve[r.offset + i];
        }
      }
      done[k] = std::move(r);
    }
  };
  std::vector<std::thread> pool;
  // At least one worker runs even when threads is 0, and never more than there are tracks.
  const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(tracks.size())));
  for (unsigned t = 0; t < n; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  // Float sums depend on the order of addition, so this waits for the joins and follows the list
  // order.
  for (auto& r : done) {
    for (std::size_t i = 0; i < r.audio.size() && r.offset + i < kMusicFrames; ++i) {
      mix.l[r.offset + i] += r.audio.l[i];
      mix.r[r.offset + i] += r.audio.r[i];
    }
    // Frees each buffer as soon as it is added; a full-length stereo track takes about 139 MB.
    r = Rendered{StereoBuffer(0), 0};
  }
  add_reverb(mix, 0.55, false, 0.86, 0.3);
  // Gentle end: the last four seconds fade to silence; a few milliseconds fade in at the start.
  fade_edges(mix, ms_to_frames(20), ms_to_frames(4000));
  // This comes last so that the peak limit holds for the finished signal. The limit wins over the
  // level: if reaching an RMS of 0.12 would put the peak at 1.0, the gain is cut by 0.84 and the
  // RMS ends near 0.10.
  normalize_loudness(mix, 0.12, 0.84);
  return mix.interleaved();
}

}  // namespace tw::content_audio
