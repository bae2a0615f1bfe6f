/*
 * Synthesizes the game's effects from sines, filtered noise and envelopes. One static table ties
 * each asset path to its format, a renderer function and a loudness target; render_sound looks the
 * path up, runs the renderer and applies the finishing steps. Renderers build short mono layers
 * and mix them into a stereo buffer, usually followed by reverb and DC removal. Each seeds its own
 * Rng with a constant, so adding or reordering random draws changes everything drawn afterwards in
 * that sound. Loop renderers mix and filter with the wrap flag set so that the end meets the
 * start, while one-shot renderers leave it off and fade their edges.
 */
#include "sounds.hpp"

#include "dsp.hpp"
#include "ogg_vorbis_writer.hpp"

#include <functional>
#include <stdexcept>

namespace tw::content_audio {
namespace {

using Mono = std::vector<float>;

// ---- building blocks ---------------------------------------------------------------------------------------

// Periodic harmonic hum: partial k has amplitude amps[k-1]; every partial completes whole cycles over the loop.
Mono loop_hum(std::size_t n, double base_hz, const std::vector<double>& amps, Rng& rng) {
  Mono out(n, 0.0f);
  // The base is turned into a whole number of cycles once, and the partials multiply that number.
  // Converting each partial separately could pull it off the exact harmonic.
  const std::int64_t base = loop_cycles(base_hz, n);
  for (std::size_t k = 0; k < amps.size(); ++k) {
    const std::int64_t cycles = base * static_cast<std::int64_t>(k + 1);
    // One random phase per partial, drawn even when its amplitude is 0, so silencing a partial
    // leaves the later draws unchanged.
    const double phase = rng.uniform();
    for (std::size_t i = 0; i < n; ++i) {
      out[i] += static_cast<float>(amps[k] * std::sin(kTwoPi * (loop_phase(cycles, i, n) + phase)));
    }
  }
  return out;
}

// Slow periodic modulation in 1 +- depth, built from a few loop-locked sines.
Mono loop_lfo(std::size_t n, const std::vector<double>& rates_hz, double depth, Rng& rng) {
  Mono out(n, 1.0f);
  // No rates means no modulation: a flat 1.0. It also avoids dividing by zero in scale.
  if (rates_hz.empty()) return out;
  std::vector<std::int64_t> cycles;
  std::vector<double> phases;
  for (double r : rates_hz) {
    cycles.push_back(loop_cycles(r, n));
    phases.push_back(rng.uniform());
  }
  // Sharing the depth among the sines keeps the sum within 1 +- depth however many there are.
  // Depth 0.6 with three rates gives 0.2 each, so the curve stays between 0.4 and 1.6.
  const double scale = depth / static_cast<double>(rates_hz.size());
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0;
    for (std::size_t k = 0; k < cycles.size(); ++k) s += std::sin(kTwoPi * (loop_phase(cycles[k], i, n) + phases[k]));
    out[i] = static_cast<float>(1.0 + scale * s);
  }
  return out;
}

// White noise through a biquad chain; for loops the chain runs circularly so the result is periodic.
Mono filtered_noise(std::size_t n, Rng& rng, std::vector<Biquad> chain, bool circular) {
  Mono v = white_noise(n, rng);
  // The filters keep their state from sample to sample, which is why run works on chain by
  // reference. The chain itself is a by-value parameter, so that state ends with this call.
  auto run = [&](double x) {
    for (auto& b : chain) x = b.process(x);
    return x;
  };
  if (circular) {
    process_circular(v, run);
  } else {
    for (auto& x : v) x = static_cast<float>(run(x));
  }
  return v;
}

// Scales v in place, sample by sample; m must be at least as long as v.
void multiply(Mono& v, const Mono& m) {
  for (std::size_t i = 0; i < v.size(); ++i) v[i] *= m[i];
}

// A thump: a sine whose pitch falls from f_start to f_end, with a soft click of filtered noise on top.
Mono thump(double seconds, double f_start, double f_end, double decay, double click, Rng& rng) {
  const std::size_t n = static_cast<std::size_t>(seconds * kSampleRate);
  Mono out(n);
  Biquad bp = Biquad::bandpass(1800, 0.8);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    // The pitch drops with a time constant of 30 ms. From 160 to 58 Hz it has reached about 95.5
    // Hz after 0.03 s (58 + 102 * 0.368).
    const double f = f_end + (f_start - f_end) * std::exp(-t / 0.03);
    // Phase is summed up frame by frame because the frequency changes; computing sin(f * t) from
    // the current f would bend the pitch wrongly.
    phase += f / kSampleRate;
    const double body = std::sin(kTwoPi * phase) * ad_env(t, 0.002, decay);
    const double noise = bp.process(rng.bipolar()) * ad_env(t, 0.0005, 0.012) * click;
    out[i] = static_cast<float>(body + noise);
  }
  return out;
}

// A metallic clank: inharmonic partials of a struck bar/plate, each with its own decay.
Mono clank(double seconds, double f0, double decay, Rng& rng) {
  static constexpr double kRatios[] = {1.0, 2.76, 5.40, 8.93, 13.34};
  static constexpr double kAmps[] = {1.0, 0.6, 0.35, 0.2, 0.1};
  const std::size_t n = static_cast<std::size_t>(seconds * kSampleRate);
  Mono out(n, 0.0f);
  for (std::size_t k = 0; k < 5; ++k) {
    // Each partial is mistuned by up to 1 percent, so repeated clanks differ slightly. For f0 =
    // 330 the second partial lies around 910.8 Hz.
    const double f = f0 * kRatios[k] * rng.range(0.99, 1.01);
    // Higher partials die sooner, as in struck metal: with decay 0.18 the fifth gets 0.18 / 3.4,
    // about 0.053.
    const double d = decay / (1.0 + 0.6 * static_cast<double>(k));
    const double ph = rng.uniform();
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kSampleRate;
      out[i] += static_cast<float>(kAmps[k] * std::sin(kTwoPi * (f * t + ph)) * ad_env(t, 0.0008, d));
    }
  }
  Biquad click_bp = Biquad::highpass(2500);
  // The strike's noise click has faded by e^-5 or so after 480 frames; the min covers clanks
  // shorter than that.
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 480); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    out[i] += static_cast<float>(0.5 * click_bp.process(rng.bipolar()) * std::exp(-t / 0.002));
  }
  return out;
}

// A burst of filtered noise with an attack/decay envelope (hiss, puff, crunch).
Mono noise_burst(double seconds, double attack, double decay, std::vector<Biquad> chain, Rng& rng) {
  const std::size_t n = static_cast<std::size_t>(seconds * kSampleRate);
  Mono out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double x = rng.bipolar();
    // The chain runs on the raw noise and the envelope is applied afterwards, so the filters are
    // already excited during the attack and the envelope alone shapes the level.
    for (auto& b : chain) x = b.process(x);
    out[i] = static_cast<float>(x * ad_env(t, attack, decay));
  }
  fade_edges(out, 0, n * 3 / 10);  // never end a burst abruptly, whatever its decay
  return out;
}

// A servo move: a whine whose pitch glides between two values with a bell-shaped envelope.
Mono servo(double seconds, double f_from, double f_to, Rng& rng) {
  const std::size_t n = static_cast<std::size_t>(seconds * kSampleRate);
  Mono out(n);
  double phase = rng.uniform();
  for (std::size_t i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(n);
    // Smoothstep easing: the glide starts and ends with zero slope. A quarter of the way in, s is
    // 0.156, so a move from 380 to 520 Hz stands at about 402 Hz.
    const double s = u * u * (3 - 2 * u);
    const double f = f_from + (f_to - f_from) * s;
    phase += f / kSampleRate;
    const double env = std::sin(kPi * u);
    const double x =
        std::sin(kTwoPi * phase) + 0.3 * std::sin(2 * kTwoPi * phase) + 0.12 * std::sin(3 * kTwoPi * phase);
    // The squared half sine starts and ends at zero with no slope, so a servo needs no extra fade
    // at its edges.
    out[i] = static_cast<float>(x * env * env);
  }
  return out;
}

// A gas bubble: a short sine chirp rising in pitch.
Mono bubble(double f0, double seconds, Rng& rng) {
  const std::size_t n = static_cast<std::size_t>(seconds * kSampleRate);
  Mono out(n);
  double phase = rng.uniform();
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    // The pitch climbs linearly from f0 to 2.5 * f0 at the end, while the decay of 0.3 * seconds
    // makes the last part faint.
    const double f = f0 * (1.0 + 1.5 * t / seconds);
    phase += f / kSampleRate;
    out[i] = static_cast<float>(std::sin(kTwoPi * phase) * ad_env(t, 0.002, seconds * 0.3));
  }
  return out;
}

// Sets the bass free of DC and rumble below 25 Hz; circular for loops.
void remove_dc(StereoBuffer& b, bool circular) {
  for (auto* ch : {&b.l, &b.r}) {
    // A fresh filter per channel, so the left channel's state cannot leak into the right.
    Biquad hp = Biquad::highpass(25);
    auto run = [&](double x) { return hp.process(x); };
    if (circular) {
      process_circular(*ch, run);
    } else {
      for (auto& x : *ch) x = static_cast<float>(run(x));
    }
  }
}

// Positions of `count` evenly spaced events over a loop of n frames, with a small deterministic jitter.
std::vector<std::int64_t> loop_grid(std::size_t n, int count, double jitter_s, Rng& rng) {
  std::vector<std::int64_t> at;
  for (int k = 0; k < count; ++k) {
    // Computed from k each time, so rounding does not add up: 96000 frames and 4 events give 0,
    // 24000, 48000 and 72000.
    const double base = static_cast<double>(n) * k / count;
    // Jitter can move an event before frame 0 or push its tail past the end, so the callers mix
    // these events with wrap on. One number is drawn per event even when the jitter is 0.
    at.push_back(static_cast<std::int64_t>(base + rng.bipolar() * jitter_s * kSampleRate));
  }
  return at;
}

// ---- machine loops -----------------------------------------------------------------------------------------

StereoBuffer fabricator_loop(std::size_t n) {
  Rng rng(0xFAB1);
  StereoBuffer b(n);
  Mono hum = loop_hum(n, 98, {0.5, 0.28, 0.16, 0.09, 0.05, 0.03}, rng);
  multiply(hum, loop_lfo(n, {0.21, 0.47}, 0.15, rng));
  b.add_panned(hum, 0, 0.55, 0.0, true);
  // Each channel gets its own noise. The same noise on both sides would collapse to the centre
  // instead of sounding wide.
  for (int ch = 0; ch < 2; ++ch) {
    Mono air = filtered_noise(n, rng, {Biquad::lowpass(500), Biquad::highpass(80)}, true);
    mix_into(ch == 0 ? b.l : b.r, air, 0, 0.12, true);
  }
  // One arm cycle per grid slot: servo move, press clank, pneumatic release.
  const int cycles = 16;
  // A slot lasts 22905 / 16, about 1432 ms. The servo is done at 550 ms, the press lands at 620
  // and the release runs from 900 to 1350, so the moves finish before the next slot while the
  // clank may ring into it.
  for (auto at : loop_grid(n, cycles, 0.0, rng)) {
    const double pan = rng.range(-0.5, 0.5);
    const double up = rng.range(520, 620);
    b.add_panned(servo(0.55, up, up * 1.45, rng), at, 0.12, pan, true);
    b.add_panned(clank(0.9, rng.range(310, 360), 0.18, rng), at + ms_to_frames(620), 0.22, pan * 0.6, true);
    // Same delay and pan as the clank, so the two are heard as one blow.
    b.add_panned(thump(0.3, 140, 70, 0.07, 0.6, rng), at + ms_to_frames(620), 0.35, pan * 0.6, true);
    b.add_panned(noise_burst(0.45, 0.01, 0.12, {Biquad::highpass(3000), Biquad::lowpass(9000)}, rng),
                 at + ms_to_frames(900), 0.18, -pan, true);
  }
  add_reverb(b, 0.18, true, 0.78);
  // DC removal comes after the reverb so that it also catches low frequencies the reverb builds
  // up. The other loops keep this order.
  remove_dc(b, true);
  return b;
}

StereoBuffer furnace_loop(std::size_t n) {
  Rng rng(0xF0E4);
  StereoBuffer b(n);
  // One flicker curve drives the roar on both sides, so the fire swells as a whole although the
  // noise under it differs per channel. With depth 0.5 it moves between 0.5 and 1.5.
  Mono flicker = loop_lfo(n, {0.13, 0.31, 0.57, 1.1}, 0.5, rng);
  for (int ch = 0; ch < 2; ++ch) {
    auto& dst = ch == 0 ? b.l : b.r;
    Mono rumble = filtered_noise(n, rng, {Biquad::lowpass(140), Biquad::lowpass(140)}, true);
    mix_into(dst, rumble, 0, 1.4, true);
    Mono roar = filtered_noise(n, rng, {Biquad::bandpass(480, 0.8), Biquad::lowpass(2000)}, true);
    multiply(roar, flicker);
    mix_into(dst, roar, 0, 0.55, true);
    Mono blower = filtered_noise(n, rng, {Biquad::bandpass(250, 2.0)}, true);
    mix_into(dst, blower, 0, 0.35, true);
  }
  b.add_panned(loop_hum(n, 50, {0.12, 0.1, 0.04}, rng), 0, 1.0, 0.0, true);
  // Crackles of burning charge, scattered at random through the loop (they wrap around its end).
  const int crackles = static_cast<int>(static_cast<double>(n) / kSampleRate * 5.0);
  // The count follows the length at five crackles per second: 36.886 s gives 184 after truncation.
  for (int k = 0; k < crackles; ++k) {
    const auto at = static_cast<std::int64_t>(rng.uniform() * static_cast<double>(n));
    // len is the decay time; the burst is rendered four times as long, 16 to 80 ms, to leave room
    // for the tail.
    const double len = rng.range(0.004, 0.02);
    b.add_panned(noise_burst(len * 4, 0.0003, len, {Biquad::highpass(rng.range(1500, 4000))}, rng), at,
                 rng.range(0.05, 0.22), rng.range(-0.8, 0.8), true);
  }
  add_reverb(b, 0.15, true, 0.8);
  remove_dc(b, true);
  return b;
}

StereoBuffer miner_loop(std::size_t n) {
  Rng rng(0x3141);
  StereoBuffer b(n);
  const int strikes = 24;
  Mono motor = loop_hum(n, 73, {0.4, 0.2, 0.13, 0.1, 0.08, 0.06, 0.05, 0.04, 0.03, 0.02}, rng);
  // The motor labours with each strike: amplitude follows the strike rate.
  Mono labour(n);
  const std::int64_t strike_cycles = strikes;
  for (std::size_t i = 0; i < n; ++i) {
    // The cosine completes one cycle per strike, so the level is 1.0 on the strike and drops to
    // 0.6 halfway to the next. It uses the same count as the strike grid below; changing only one
    // of them would put the motor out of step.
    labour[i] = static_cast<float>(0.8 + 0.2 * std::cos(kTwoPi * loop_phase(strike_cycles, i, n)));
  }
  multiply(motor, labour);
  b.add_panned(motor, 0, 0.5, 0.0, true);
  for (int ch = 0; ch < 2; ++ch) {
    Mono grind = filtered_noise(n, rng, {Biquad::bandpass(900, 2.5), Biquad::bandpass(1100, 1.5)}, true);
    Mono g(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double p = loop_phase(strike_cycles, i, n);
      // The grinding is loudest at the strike: gain 1.0 for p = 0, falling to about 0.354 as p
      // nears 1. The floor of 0.35 keeps the drill audible between strikes.
      g[i] = static_cast<float>(0.35 + 0.65 * std::exp(-p * 5.0));
    }
    multiply(grind, g);
    mix_into(ch == 0 ? b.l : b.r, grind, 0, 0.5, true);
  }
  // The strikes come about 957 ms apart (22975 / 24), moved by a jitter scaled to 4 ms. That is
  // small enough for the motor and grind curves, which have no jitter, to still line up.
  for (auto at : loop_grid(n, strikes, 0.004, rng)) {
    b.add_panned(thump(0.35, 160, 58, 0.09, 0.9, rng), at, 0.6, rng.range(-0.15, 0.15), true);
    b.add_panned(noise_burst(0.25, 0.002, 0.05, {Biquad::bandpass(1500, 1.0)}, rng), at, 0.3, rng.range(-0.4, 0.4),
                 true);
    // Rock debris falling after the strike.
    const int bits = 3 + rng.pick(4);
    for (int d = 0; d < bits; ++d) {
      // The chips reuse the clank with high pitches and a very short decay, spread over 60 to 380
      // ms after the impact.
      b.add_panned(clank(0.08, rng.range(1800, 3600), 0.012, rng), at + ms_to_frames(rng.range(60, 380)),
                   rng.range(0.02, 0.06), rng.range(-0.7, 0.7), true);
    }
  }
  add_reverb(b, 0.16, true, 0.8);
  remove_dc(b, true);
  return b;
}

StereoBuffer gas_extractor_loop(std::size_t n) {
  Rng rng(0x6A5E);
  StereoBuffer b(n);
  const int pumps = 20;
  b.add_panned(loop_hum(n, 120, {0.1, 0.05, 0.03}, rng), 0, 1.0, 0.0, true);
  for (int ch = 0; ch < 2; ++ch) {
    Mono flow = filtered_noise(n, rng, {Biquad::highpass(1800), Biquad::lowpass(6500)}, true);
    multiply(flow, loop_lfo(n, {0.17, 0.43}, 0.3, rng));
    mix_into(ch == 0 ? b.l : b.r, flow, 0, 0.1, true);
  }
  // One pump cycle takes about 1182 ms (23645 / 20). The thump opens it, the compression hiss
  // swells from 80 ms on, the valve clank comes at 610 and the release puff follows at 620.
  for (auto at : loop_grid(n, pumps, 0.0, rng)) {
    b.add_panned(thump(0.4, 110, 48, 0.12, 0.4, rng), at, 0.55, 0.0, true);
    // Compression stroke, then the release puff.
    b.add_panned(noise_burst(0.6, 0.35, 0.06, {Biquad::bandpass(700, 1.2), Biquad::lowpass(3000)}, rng),
                 at + ms_to_frames(80), 0.35, -0.3, true);
    b.add_panned(noise_burst(0.35, 0.004, 0.09, {Biquad::highpass(2500)}, rng), at + ms_to_frames(620), 0.22, 0.35,
                 true);
    b.add_panned(clank(0.25, rng.range(600, 700), 0.05, rng), at + ms_to_frames(610), 0.06, 0.2, true);
  }
  // Four bubbles per second of loop: 23.645 s gives 94.
  const int bubbles = static_cast<int>(static_cast<double>(n) / kSampleRate * 4.0);
  for (int k = 0; k < bubbles; ++k) {
    const auto at = static_cast<std::int64_t>(rng.uniform() * static_cast<double>(n));
    b.add_panned(bubble(rng.range(280, 700), rng.range(0.03, 0.08), rng), at, rng.range(0.04, 0.1),
                 rng.range(-0.6, 0.6), true);
  }
  add_reverb(b, 0.2, true, 0.82);
  remove_dc(b, true);
  return b;
}

StereoBuffer core_crafting_loop(std::size_t n) {
  Rng rng(0xC07E);
  StereoBuffer b(n);
  // A bright A-major energy chord, each voice breathing at its own loop-locked rate.
  const double chord[] = {110.0, 164.81, 220.0, 277.18, 329.63, 440.0};
  const double gains[] = {0.3, 0.18, 0.16, 0.1, 0.08, 0.05};
  for (std::size_t v = 0; v < 6; ++v) {
    for (int ch = 0; ch < 2; ++ch) {
      // Left and right are tuned 0.1 percent below and above the chord note, so their phases drift
      // apart and the chord slowly moves in the stereo field. Each side is still locked to whole
      // cycles by loop_hum.
      const double detune = ch == 0 ? 0.999 : 1.001;
      Mono voice = loop_hum(n, chord[v] * detune, {1.0, 0.2, 0.05}, rng);
      // The rate is drawn anew for each voice and channel, so the twelve layers do not swell
      // together. Depth 0.5 keeps every layer between half and one and a half times its gain.
      multiply(voice, loop_lfo(n, {rng.range(0.15, 0.5)}, 0.5, rng));
      mix_into(ch == 0 ? b.l : b.r, voice, 0, gains[v], true);
    }
  }
  // Shimmer: high partials with a fast tremolo.
  for (int ch = 0; ch < 2; ++ch) {
    Mono sh = loop_hum(n, 1760 * (ch == 0 ? 1.0 : 1.003), {0.05, 0.0, 0.02}, rng);
    // Two rates share the depth of 0.9, so the tremolo runs from 0.1 to 1.9 and never quite
    // closes.
    multiply(sh, loop_lfo(n, {5.3, 7.1}, 0.9, rng));
    mix_into(ch == 0 ? b.l : b.r, sh, 0, 1.0, true);
  }
  // Eight swelling pulses per loop with a sparkle on each.
  for (auto at : loop_grid(n, 8, 0.0, rng)) {
    Mono swell(static_cast<std::size_t>(1.2 * kSampleRate));
    double phase = 0;
    for (std::size_t i = 0; i < swell.size(); ++i) {
      const double u = static_cast<double>(i) / static_cast<double>(swell.size());
      // The pitch rises by 2 percent over the swell, from 440 to 448.8 Hz.
      phase += 440.0 * (1 + 0.02 * u) / kSampleRate;
      // The sine squared is zero at both ends and peaks at 600 ms, shortly after the sparkle at
      // 500 ms. At 1.2 s a swell fits into its slot of about 1406 ms.
      swell[i] = static_cast<float>(std::sin(kTwoPi * phase) * std::pow(std::sin(kPi * u), 2.0));
    }
    b.add_panned(swell, at, 0.12, rng.range(-0.3, 0.3), true);
    b.add_panned(clank(0.6, rng.range(2200, 2600), 0.12, rng), at + ms_to_frames(500), 0.035, rng.range(-0.7, 0.7),
                 true);
  }
  for (int ch = 0; ch < 2; ++ch) {
    Mono air = filtered_noise(n, rng, {Biquad::bandpass(3000, 0.7)}, true);
    multiply(air, loop_lfo(n, {0.36}, 0.8, rng));
    mix_into(ch == 0 ? b.l : b.r, air, 0, 0.06, true);
  }
  add_reverb(b, 0.35, true, 0.86, 0.2);
  remove_dc(b, true);
  return b;
}

// ---- machine start-ups -------------------------------------------------------------------------------------

// The machine spinning up: a motor whose pitch and level rise to their running values, a relay click at the
// start and a short fade at the end so the running loop can take over.
struct StartRecipe {
  std::uint64_t seed;
  double motor_hz;
  // Number of harmonics; machine_start gives harmonic k the amplitude 1 / k.
  int partials;
  double noise_center_hz;
  // Optional layers of one machine. Called once with the buffer, the recipe's running Rng and the
  // length in frames; an empty function is skipped.
  std::function<void(StereoBuffer&, Rng&, std::size_t)> extras;
};

StereoBuffer machine_start(std::size_t n, const StartRecipe& r) {
  Rng rng(r.seed);
  StereoBuffer b(n);
  const double total = static_cast<double>(n) / kSampleRate;
  // Full speed is reached after 70 percent of the sound; the rest holds the running pitch. For
  // 4080 ms the ramp ends at 2.856 s.
  const double ramp = total * 0.7;
  Mono motor(n), noise_l(n), noise_r(n);
  double phase = 0;
  Biquad bl = Biquad::bandpass(r.noise_center_hz, 1.0), br = Biquad::bandpass(r.noise_center_hz, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double u = std::min(1.0, t / ramp);
    const double s = u * u * (3 - 2 * u);
    // The motor starts at a fifth of its speed rather than at 0 Hz: a 98 Hz motor begins at 19.6
    // Hz. To meet the running loop, motor_hz has to match the base frequency of that machine's
    // loop_hum.
    const double f = r.motor_hz * (0.2 + 0.8 * s);
    phase += f / kSampleRate;
    double x = 0;
    // All harmonics come from one shared phase times an integer, so they stay locked together
    // while the pitch rises.
    for (int k = 1; k <= r.partials; ++k) x += std::sin(kTwoPi * phase * k) / k;
    const double level = 0.15 + 0.85 * s;
    motor[i] = static_cast<float>(x * level);
    // The extra factor s lets the noise grow from silence, whereas the motor is already audible at
    // level 0.15.
    noise_l[i] = static_cast<float>(bl.process(rng.bipolar()) * level * s);
    noise_r[i] = static_cast<float>(br.process(rng.bipolar()) * level * s);
  }
  b.add_panned(motor, 0, 0.45, 0.0, false);
  mix_into(b.l, noise_l, 0, 0.35, false);
  mix_into(b.r, noise_r, 0, 0.35, false);
  b.add_panned(clank(0.3, 900, 0.03, rng), ms_to_frames(15), 0.25, -0.2, false);
  b.add_panned(thump(0.3, 120, 60, 0.06, 0.8, rng), ms_to_frames(15), 0.3, 0.0, false);
  // Extras go in before the reverb, DC removal and fades, so they share the room and end with the
  // rest of the sound.
  if (r.extras) r.extras(b, rng, n);
  add_reverb(b, 0.15, false, 0.8);
  remove_dc(b, false);
  fade_edges(b, ms_to_frames(2), ms_to_frames(150));
  return b;
}

StereoBuffer fabricator_start(std::size_t n) {
  return machine_start(n, {0xFAB2, 98, 6, 450, [](StereoBuffer& b, Rng& rng, std::size_t len) {
                             // Power-up chirp of the arm servos, then the first arm move near the end.
                             b.add_panned(servo(1.4, 200, 900, rng), ms_to_frames(300), 0.15, 0.3, false);
                             const auto end = static_cast<std::int64_t>(len);
                             // Timed from the end, so a changed length keeps the hand-over. The
                             // servo starts 1500 ms and the clank 880 ms before the end, the same
                             // 620 ms gap as in fabricator_loop.
                             b.add_panned(servo(0.55, 560, 810, rng), end - ms_to_frames(1500), 0.12, -0.2, false);
                             b.add_panned(clank(0.9, 330, 0.18, rng), end - ms_to_frames(880), 0.22, -0.1, false);
                           }});
}

StereoBuffer furnace_start(std::size_t n) {
  return machine_start(n, {0xF0E5, 50, 3, 480, [](StereoBuffer& b, Rng& rng, std::size_t len) {
                             // Ignition: a rising whoomph of filtered noise.
                             Mono w(static_cast<std::size_t>(2.5 * kSampleRate));
                             Biquad lp = Biquad::lowpass(200);
                             for (std::size_t i = 0; i < w.size(); ++i) {
                               const double t = static_cast<double>(i) / kSampleRate;
                               // The cutoff opens from 150 Hz towards 1950 Hz and stands near 1288
                               // Hz after 0.4 s. Updating it once per 32 frames saves computing
                               // new coefficients for each sample; the update at i = 0 already
                               // replaces the initial 200 Hz.
                               if (i % 32 == 0) lp.retune(Biquad::lowpass(150 + 1800 * (1 - std::exp(-t / 0.4))));
                               w[i] = static_cast<float>(lp.process(rng.bipolar()) * ad_env(t, 0.25, 0.9));
                             }
                             b.add_panned(w, ms_to_frames(700), 0.9, 0.0, false);
                             const auto total = static_cast<double>(len) / kSampleRate;
                             for (int k = 0; k < 14; ++k) {
                               // Crackles start after the first second and leave the last 0.3 s
                               // free, so this needs a sound longer than 1.3 s.
                               const double at = rng.range(1.0, total - 0.3);
                               b.add_panned(noise_burst(0.05, 0.0003, 0.01, {Biquad::highpass(2500)}, rng),
                                            static_cast<std::int64_t>(at * kSampleRate), rng.range(0.05, 0.2),
                                            rng.range(-0.8, 0.8), false);
                             }
                           }});
}

StereoBuffer miner_start(std::size_t n) {
  return machine_start(n, {0x3142, 73, 10, 950, [](StereoBuffer& b, Rng& rng, std::size_t len) {
                             // The drill bites: strikes that speed up towards the running rate.
                             const double total = static_cast<double>(len) / kSampleRate;
                             double t = total * 0.45;
                             double gap = 0.9 * 2.0;
                             while (t < total - 0.3) {
                               b.add_panned(thump(0.35, 160, 58, 0.09, 0.9, rng),
                                            static_cast<std::int64_t>(t * kSampleRate), 0.55, 0.0, false);
                               t += gap;
                               // The gap shrinks by 30 percent per strike but not below 0.957 s,
                               // the strike spacing of miner_loop. With 5.399 s in total, strikes
                               // land at about 2.43 and 4.23 s; the next, after a gap of 1.26 s,
                               // would fall at 5.49 s, past the limit of 5.099 s.
                               gap = std::max(0.957, gap * 0.7);
                             }
                           }});
}

StereoBuffer gas_extractor_start(std::size_t n) {
  return machine_start(n, {0x6A5F, 120, 3, 2500, [](StereoBuffer& b, Rng& rng, std::size_t len) {
                             // Valves open: building hiss and the first, slow pump strokes.
                             const double total = static_cast<double>(len) / kSampleRate;
                             // The hiss starts at 0.5 s and lasts total - 1.0, so it ends half a
                             // second before the sound does. The total must therefore be longer
                             // than one second.
                             b.add_panned(noise_burst(total - 1.0, total * 0.5, 2.0, {Biquad::highpass(1800)}, rng),
                                          ms_to_frames(500), 0.12, 0.3, false);
                             // For 6.455 s the strokes fall at 1.8, 3.3 and 4.8 s, since 6.3 s is
                             // past the limit of 6.055 s. The 1.5 s spacing is slower than the
                             // 1.18 s of the running loop.
                             for (double t = 1.8; t < total - 0.4; t += 1.5) {
                               b.add_panned(thump(0.4, 110, 48, 0.12, 0.4, rng),
                                            static_cast<std::int64_t>(t * kSampleRate), 0.5, 0.0, false);
                               b.add_panned(noise_burst(0.35, 0.004, 0.09, {Biquad::highpass(2500)}, rng),
                                            static_cast<std::int64_t>((t + 0.6) * kSampleRate), 0.2, 0.35, false);
                             }
                           }});
}

// ---- mekframe ----------------------------------------------------------------------------------------------

// Four heavy steps per loop (0.6 s apart): thud, metal clink, hydraulic sigh and the servo lifting the leg.
StereoBuffer mekframe_walk(std::size_t n, double gain, double lowpass_hz) {
  Rng rng(0x3EC0);
  StereoBuffer b(n);
  const int steps = 4;
  int side = 0;
  for (auto at : loop_grid(n, steps, 0.006, rng)) {
    // side flips the pan on each step, so the two feet are heard on opposite sides. The even step
    // count lets the alternation carry on across the loop seam.
    const double pan = side++ % 2 == 0 ? -0.25 : 0.25;
    b.add_panned(thump(0.45, 120, 46, 0.11, 0.7, rng), at, 0.8, pan, true);
    b.add_panned(clank(0.3, rng.range(420, 480), 0.05, rng), at + ms_to_frames(8), 0.12, pan, true);
    b.add_panned(noise_burst(0.3, 0.02, 0.07, {Biquad::highpass(2500), Biquad::lowpass(8000)}, rng),
                 at + ms_to_frames(90), 0.12, pan * 1.5, true);
    // The leg servo runs from 250 to 570 ms after the step and pans to the other side, finishing
    // before the next step at 600 ms.
    b.add_panned(servo(0.32, 380, 520, rng), at + ms_to_frames(250), 0.07, -pan, true);
  }
  for (int ch = 0; ch < 2; ++ch) {
    Mono gravel = filtered_noise(n, rng, {Biquad::bandpass(700, 0.9)}, true);
    Mono env(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double p = loop_phase(steps, i, n);
      // Gravel crunches at the footfall and is nearly gone by mid-step, where the gain is e^-6,
      // about 0.0025.
      env[i] = static_cast<float>(std::exp(-p * 12.0));
    }
    multiply(gravel, env);
    mix_into(ch == 0 ? b.l : b.r, gravel, 0, 0.12, true);
  }
  add_reverb(b, 0.14, true, 0.75);
  remove_dc(b, true);
  // Levelling happens here, before the gain. The table gives both walk variants a target of 0 so
  // that render_sound does not level them again, which would cancel the quieter one's gain.
  normalize_loudness(b, 0.13, 0.84);
  for (auto* ch : {&b.l, &b.r}) {
    // A cutoff of 0 means no filter. Otherwise each channel gets its own low-pass, run circularly
    // so the seam stays continuous.
    if (lowpass_hz > 0) {
      Biquad lp = Biquad::lowpass(lowpass_hz);
      process_circular(*ch, [&](double x) { return lp.process(x); });
    }
    for (auto& x : *ch) x = static_cast<float>(x * gain);
  }
  return b;
}

// Hand mining: a whirring mining tool with chips of rock breaking off at random.
StereoBuffer hand_mining(std::size_t n) {
  Rng rng(0x4A3D);
  StereoBuffer b(n);
  Mono whirr = loop_hum(n, 140, {0.3, 0.2, 0.15, 0.1, 0.08, 0.05, 0.04}, rng);
  // Modulation at 9 and 13 Hz is fast enough to be heard as a rough whirr instead of a slow swell;
  // the level stays between 0.65 and 1.35.
  multiply(whirr, loop_lfo(n, {9.0, 13.0}, 0.35, rng));
  b.add_panned(whirr, 0, 0.45, 0.0, true);
  for (int ch = 0; ch < 2; ++ch) {
    Mono grind = filtered_noise(n, rng, {Biquad::bandpass(2100, 2.0), Biquad::lowpass(5000)}, true);
    multiply(grind, loop_lfo(n, {2.5, 6.25}, 0.6, rng));
    mix_into(ch == 0 ? b.l : b.r, grind, 0, 0.45, true);
  }
  // Eight hits in 3.2 s are 400 ms apart. The jitter scale of 50 ms is far larger than in the
  // machine loops, so the work sounds done by hand.
  for (auto at : loop_grid(n, 8, 0.05, rng)) {
    b.add_panned(noise_burst(0.2, 0.001, 0.03, {Biquad::bandpass(rng.range(1200, 2200), 1.2)}, rng), at, 0.45,
                 rng.range(-0.4, 0.4), true);
    b.add_panned(thump(0.2, 200, 90, 0.04, 0.5, rng), at, 0.3, 0.0, true);
    for (int d = 0; d < 3; ++d) {
      b.add_panned(clank(0.06, rng.range(2500, 4500), 0.01, rng), at + ms_to_frames(rng.range(30, 250)),
                   rng.range(0.02, 0.05), rng.range(-0.8, 0.8), true);
    }
  }
  add_reverb(b, 0.12, true, 0.75);
  remove_dc(b, true);
  return b;
}

// ---- building placement ------------------------------------------------------------------------------------

StereoBuffer build_sound(std::size_t n) {
  Rng rng(0xB17D);
  StereoBuffer b(n);
  b.add_panned(thump(0.5, 150, 55, 0.12, 0.8, rng), ms_to_frames(5), 0.8, 0.0, false);
  b.add_panned(clank(0.9, 260, 0.2, rng), ms_to_frames(8), 0.25, -0.15, false);
  b.add_panned(clank(0.7, 395, 0.14, rng), ms_to_frames(60), 0.15, 0.2, false);
  b.add_panned(noise_burst(0.4, 0.01, 0.08, {Biquad::highpass(3000)}, rng), ms_to_frames(70), 0.12, 0.0, false);
  // A soft rising confirmation: two sine notes a fifth apart.
  for (int k = 0; k < 2; ++k) {
    const double f = k == 0 ? 880.0 : 1318.5;
    Mono note(static_cast<std::size_t>(0.5 * kSampleRate));
    for (std::size_t i = 0; i < note.size(); ++i) {
      const double t = static_cast<double>(i) / kSampleRate;
      note[i] =
          static_cast<float>((std::sin(kTwoPi * f * t) + 0.15 * std::sin(2 * kTwoPi * f * t)) * ad_env(t, 0.004, 0.12));
    }
    // The first note enters at 140 ms and the second at 230 ms, after the thud and clanks. Both
    // are over by 730 ms, within the 1100 ms of the sound.
    b.add_panned(note, ms_to_frames(140 + 90 * k), 0.09, k == 0 ? -0.2 : 0.2, false);
  }
  add_reverb(b, 0.25, false, 0.8);
  remove_dc(b, false);
  // Fading is the last step because the reverb tail may still be sounding at the cut; fading
  // before the reverb would leave that tail chopped.
  fade_edges(b, ms_to_frames(1), ms_to_frames(120));
  return b;
}

StereoBuffer rotate_woosh(std::size_t n) {
  Rng rng(0x5051);
  StereoBuffer b(n);
  Biquad bp1 = Biquad::bandpass(400, 1.6), bp2 = bp1;
  const double total = static_cast<double>(n) / kSampleRate;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double u = t / total;
    if (i % 16 == 0) {
      // The centre sweeps from 350 Hz up to 2550 Hz at u = 0.385 and is back at 350 Hz by u =
      // 0.77. The min holds it there; without it the sine would turn negative and pull the centre
      // lower.
      const double f = 350 + 2200 * std::sin(kPi * std::min(1.0, u * 1.3));
      bp1.retune(Biquad::bandpass(f, 1.6));
      bp2.retune(Biquad::bandpass(f * 1.02, 1.6));
    }
    // The min matters here too: past u = 0.95 the sine would become negative, and a negative base
    // with exponent 1.5 gives NaN. With it the envelope simply stays at about zero.
    const double env = std::pow(std::sin(kPi * std::min(1.0, u * 1.05)), 1.5);
    // Two band-passes in series, the second tuned 2 percent higher, cut the noise more steeply
    // than one would.
    const double x = bp2.process(bp1.process(rng.bipolar())) * env;
    const double pan = -0.7 + 1.4 * u;
    // Equal-power panning: the angle moves between the channels so that the squared gains add up
    // to 1. At the centre both are 0.707, which keeps the loudness steady while the sound crosses
    // over.
    const double a = (pan + 1.0) * kPi / 4.0;
    b.l[i] = static_cast<float>(x * std::cos(a));
    b.r[i] = static_cast<float>(x * std::sin(a));
  }
  add_reverb(b, 0.2, false, 0.7);
  remove_dc(b, false);
  fade_edges(b, ms_to_frames(2), ms_to_frames(60));
  return b;
}

// ---- ambience ----------------------------------------------------------------------------------------------

// Wind: decorrelated noise per channel through band-passes whose centre and level drift with loop-locked LFOs,
// plus a faint whistle; coefficients move every 32 frames and the filters run circularly.
StereoBuffer wind_loop(std::size_t n) {
  Rng rng(0x5714D);
  StereoBuffer b(n);
  // The three curves are drawn once and shared by both channels, so a gust rises on both sides
  // together; only the noise and a small tuning offset differ.
  Mono gust = loop_lfo(n, {0.037, 0.083, 0.19}, 0.6, rng);
  Mono centre = loop_lfo(n, {0.029, 0.071}, 0.5, rng);
  Mono whistle_mod = loop_lfo(n, {0.05, 0.11}, 0.7, rng);
  for (int ch = 0; ch < 2; ++ch) {
    Mono noise = white_noise(n, rng);
    // With centre at 1.0 the body band sits at 475 Hz on the left and 525 Hz on the right. The
    // whistle divides by the offset, so it is shifted the opposite way.
    const double offset = ch == 0 ? 0.95 : 1.05;
    Biquad body = Biquad::bandpass(500, 0.6), whistle = Biquad::bandpass(1200, 18);
    Biquad lp = Biquad::lowpass(3500);
    std::size_t i = 0;
    auto run = [&](double x) {
      if (i % 32 == 0) {
        body.retune(Biquad::bandpass(500 * centre[i] * offset, 0.6));
        whistle.retune(Biquad::bandpass(1150 * centre[i] / offset, 18));
      }
      // The whistle is heard only while its curve is above 0.6. The curve runs from 0.3 to 1.7, so
      // the whistle gain goes from 0 to at most 0.44 and drops out completely at times.
      const double y =
          lp.process(body.process(x) * gust[i] + whistle.process(x) * 0.4 * std::max(0.0f, whistle_mod[i] - 0.6f));
      // The callback receives just the sample, so it counts frames itself. Wrapping at n lets it
      // run over the buffer more than once without reading past the curves.
      if (++i == n) i = 0;
      return y;
    };
    process_circular(noise, run);
    mix_into(ch == 0 ? b.l : b.r, noise, 0, 1.0, true);
  }
  remove_dc(b, true);
  return b;
}

// ---- menu --------------------------------------------------------------------------------------------------

StereoBuffer menu_blip(std::size_t n, bool click) {
  Rng rng(click ? 0xC11C : 0x0BE7);
  Mono m(n, 0.0f);
  // Adds one note to m, so several calls can overlap. start delays the note in seconds, and the
  // frames before it are left untouched.
  auto tone = [&](double f, double start, double decay, double gain) {
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kSampleRate - start;
      if (t < 0) continue;
      m[i] += static_cast<float>(gain * (std::sin(kTwoPi * f * t) + 0.2 * std::sin(2 * kTwoPi * f * t)) *
                                 ad_env(t, 0.001, decay));
    }
  };
  if (click) {
    Biquad hp = Biquad::highpass(3000);
    // A tick of high-passed noise for the press: it fades by a factor of e per 40 frames and stops
    // after 240, or earlier if the sound is shorter.
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 240); ++i) {
      m[i] += static_cast<float>(0.5 * hp.process(rng.bipolar()) * std::exp(-static_cast<double>(i) / 40.0));
    }
    tone(1046.5, 0.0, 0.02, 0.7);
    // The second note enters 35 ms later and about a fifth higher, over the tail of the first.
    tone(1568.0, 0.035, 0.03, 0.6);
  } else {
    tone(1760.0, 0.0, 0.012, 0.6);
    tone(2637.0, 0.0, 0.006, 0.15);
  }
  // The fades come before the peak is set, so that 0.5 is the peak of what is actually heard.
  fade_edges(m, ms_to_frames(0.5), ms_to_frames(10));
  normalize_peak(m, 0.5);
  // Only the left channel is filled and r stays empty. That suits the one-channel table rows, for
  // which render_sound returns b.l alone.
  StereoBuffer b(0);
  b.l = std::move(m);
  return b;
}

// Lossy coding is least exact at a stream's two ends, where it lacks the neighbouring block. Turning a loop so
// that its seam falls into its quietest 20 ms keeps that error inaudible; a periodic signal may start anywhere.
void rotate_seam_to_quietest(StereoBuffer& b) {
  const std::size_t n = b.size(), window = ms_to_frames(20), step = 48;
  // Anything shorter than 80 ms is left as it is. This also guarantees that n is larger than half
  // a window, which the index below depends on.
  if (n < 4 * window) return;
  std::vector<double> energy(n);
  for (std::size_t i = 0; i < n; ++i) energy[i] = double(b.l[i]) * b.l[i] + double(b.r[i]) * b.r[i];
  std::size_t best = 0;
  double best_energy = -1;
  for (std::size_t at = 0; at < n; at += step) {
    double e = 0;
    // Sums a window centred on the candidate seam, wrapping at both ends. Adding n before
    // subtracting keeps the unsigned index from underflowing at at = 0.
    for (std::size_t k = 0; k < window; ++k) e += energy[(at + n - window / 2 + k) % n];
    // The negative start value means nothing has been measured yet. The strict comparison keeps
    // the earliest of equally quiet places.
    if (best_energy < 0 || e < best_energy) {
      best_energy = e;
      best = at;
    }
  }
  // Both channels have to turn by the same amount, or the stereo image would shift; a mono sound
  // has no right channel to turn.
  std::rotate(b.l.begin(), b.l.begin() + static_cast<std::ptrdiff_t>(best), b.l.end());
  if (!b.r.empty()) std::rotate(b.r.begin(), b.r.begin() + static_cast<std::ptrdiff_t>(best), b.r.end());
}

using Renderer = StereoBuffer (*)(std::size_t);

struct Entry {
  SoundSpec spec;
  Renderer render;
  double rms;  // loudness target before the peak limit
};

// The table stores plain function pointers that take only a frame count, so these wrappers fix the
// remaining arguments of the shared renderers.
StereoBuffer walk_normal(std::size_t n) { return mekframe_walk(n, 1.0, 0); }
StereoBuffer walk_quieter(std::size_t n) { return mekframe_walk(n, 0.45, 3200); }
StereoBuffer mouse_over(std::size_t n) { return menu_blip(n, false); }
StereoBuffer mouse_click(std::size_t n) { return menu_blip(n, true); }

const std::vector<Entry>& entries() {
  // Built once on first use and not changed afterwards, so pointers into it stay valid while the
  // program runs. Rows give path, channels, frames and loop flag, then the renderer and its
  // target. A target of 0 skips levelling, for the walks and menu sounds that set their own level.
  static const std::vector<Entry> kEntries = {
      {{"core/audio/machines/SD_TW_FabricatorStart_4080.ogg", 2, ms_to_frames(4080), false}, fabricator_start, 0.12},
      {{"core/audio/machines/SD_TW_FabricatorLoop_22905.ogg", 2, ms_to_frames(22905), true}, fabricator_loop, 0.12},
      {{"core/audio/machines/SD_TW_FurnaceStart_5488.ogg", 2, ms_to_frames(5488), false}, furnace_start, 0.12},
      {{"core/audio/machines/SD_TW_FurnaceLoop_36886.ogg", 2, ms_to_frames(36886), true}, furnace_loop, 0.12},
      {{"core/audio/machines/SD_TW_MinerStart_5399.ogg", 2, ms_to_frames(5399), false}, miner_start, 0.12},
      {{"core/audio/machines/SD_TW_MinerLoop_22975.ogg", 2, ms_to_frames(22975), true}, miner_loop, 0.12},
      {{"core/audio/machines/SD_TW_GasExtractorStart_6455.ogg", 2, ms_to_frames(6455), false},
       gas_extractor_start,
       0.12},
      {{"core/audio/machines/SD_TW_GasExtractorLoop_23645.ogg", 2, ms_to_frames(23645), true},
       gas_extractor_loop,
       0.12},
      {{"core/audio/machines/SD_TW_CoreCrafting_11251.ogg", 2, ms_to_frames(11251), true}, core_crafting_loop, 0.12},
      {{"core/audio/mekframes/SD_TW_MekframeWalk.ogg", 2, ms_to_frames(2400), true}, walk_normal, 0},
      {{"core/audio/mekframes/SD_TW_MekframeWalk_quieter.ogg", 2, ms_to_frames(2400), true}, walk_quieter, 0},
      {{"core/audio/mekframes/SD_TW_Handmining.ogg", 2, ms_to_frames(3200), true}, hand_mining, 0.13},
      {{"core/audio/menu/SD_TW_build.ogg", 2, ms_to_frames(1100), false}, build_sound, 0.1},
      {{"core/audio/menu/SD_TW_rotateWoosh.ogg", 2, ms_to_frames(450), false}, rotate_woosh, 0.1},
      {{"core/audio/ambient/SD_TW_wind.ogg", 2, ms_to_frames(48000), true}, wind_loop, 0.1},
      {{"main_menu/sound/mouse_over.ogg", 1, ms_to_frames(70), false}, mouse_over, 0},
      {{"main_menu/sound/mouse_click.ogg", 1, ms_to_frames(140), false}, mouse_click, 0},
  };
  return kEntries;
}

const Entry* find_entry(const std::string& path) {
  // A linear search with exact comparison; if a path were listed twice, the first row would win.
  for (const auto& e : entries()) {
    if (e.spec.path == path) return &e;
  }
  return nullptr;
}

}  // namespace

const std::vector<SoundSpec>& sound_specs() {
  // A separate copy of the specs in table order, made once. find_sound points into the table
  // itself, so the two return different objects for the same sound.
  static const std::vector<SoundSpec> kSpecs = [] {
    std::vector<SoundSpec> v;
    for (const auto& e : entries()) v.push_back(e.spec);
    return v;
  }();
  return kSpecs;
}

const SoundSpec* find_sound(const std::string& path) {
  const Entry* e = find_entry(path);
  return e ? &e->spec : nullptr;
}

std::vector<float> render_sound(const SoundSpec& spec) {
  // Only the path of the argument is used. Frames, channels and loop flag come from the table row,
  // so changing them in a copied spec has no effect.
  const Entry* e = find_entry(spec.path);
  if (e == nullptr) throw std::runtime_error("unknown sound " + spec.path);
  StereoBuffer b = e->render(e->spec.frames);
  // Callers pass spec.frames to the encoder along with these samples, so a shorter buffer would
  // make it read past the end.
  if (b.l.size() != e->spec.frames) throw std::runtime_error("renderer returned a wrong length for " + spec.path);
  if (e->rms > 0) normalize_loudness(b, e->rms, 0.84);
  // Turning the loop comes last because it only reorders samples; the level set above stays as it
  // was.
  if (e->spec.loop) rotate_seam_to_quietest(b);
  if (e->spec.channels == 1) return b.l;
  return b.interleaved();
}

}  // namespace tw::content_audio
