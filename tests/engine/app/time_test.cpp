/*
 * Drives the engine's clocks and timers with chosen frame durations, so results depend on the
 * numbers passed in and not on how fast the machine runs. The app tests pass a duration to
 * app.update, let systems in Update or FixedUpdate record what they saw, and then compare those
 * records with values worked out by hand. The Timer table tests call tick directly without an app.
 * The last two tests cover messages passing between the per-frame schedule and the fixed schedule,
 * whose rates differ.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/app.hpp"

using namespace tw::ecs;
using namespace tw::app;
using namespace std::chrono_literals;
using tw::ecs::Messages;

namespace {
// Filled in by the systems under test and read back after the last update; each case starts with a
// fresh one.
struct Steps {
  int fixed = 0;
  int frames = 0;
  double fixed_delta = 0;
};
}  // namespace

TEST(FixedStep, RunsPerFrameForGivenFrameTime) {
  struct Case {
    double hz;
    Duration frame;
    int frames;
    int want_steps;
  };
  // The expected count is the clamped frame times added up, divided by the step, rounded down. At
  // 64 Hz a step is 15.625 ms: four 5 ms frames make 20 ms, which pays for one step and leaves
  // 4.375 ms over. A 400 ms frame counts as 250 ms, and 250 / 15.625 is 16.
  const Case cases[] = {
      {64, 15625us, 10, 10},            // exactly one step a frame
      {64, Duration(1s) / 30, 30, 63},  // 30 x 33.333333 ms is 10 ns short of 1 s: 63 steps, not 64
      {64, 5ms, 3, 0},                  // below one step
      {64, 5ms, 4, 1},                  // 20 ms
      {50, 100ms, 2, 10},               // several steps a frame
      {64, 400ms, 1, 16},               // clamped by the 250 ms maximum delta
  };
  for (const Case& c : cases) {
    App app;
    app.add_plugins(MinimalPlugins{});
    app.world().resource_mut<Time<Fixed>>().set_timestep_hz(c.hz);
    app.insert_resource(Steps{});
    // The generic Time<> read inside FixedUpdate must report the fixed step, not the frame's
    // delta, so its last value is kept for the check below.
    app.add_systems(FixedUpdate, [](ResMut<Steps> s, Res<Time<>> t) {
      ++s->fixed;
      s->fixed_delta = t->delta_secs_f64();
    });
    app.add_systems(Update, [](ResMut<Steps> s) { ++s->frames; });
    for (int i = 0; i < c.frames; ++i) app.update(c.frame);
    const Steps& s = app.world().resource<Steps>();
    EXPECT_EQ(s.fixed, c.want_steps) << c.hz << " Hz, frame " << c.frame.count() << " ns x" << c.frames;
    EXPECT_EQ(s.frames, c.frames);
    // The case of three 5 ms frames runs no step and leaves fixed_delta at 0, so there is nothing
    // to compare.
    if (s.fixed) {
      EXPECT_NEAR(s.fixed_delta, 1.0 / c.hz, 1e-9);
    }
  }
}

TEST(Time, VirtualPauseSpeedAndGenericClock) {
  App app;
  app.add_plugins(MinimalPlugins{});
  // -1 cannot come from the clock, so a later reading of 0 proves that the system ran.
  double seen = -1;
  app.add_systems(Update, [&](Res<Time<>> t) { seen = t->delta_secs_f64(); });
  app.update(100ms);
  EXPECT_NEAR(seen, 0.1, 1e-12);
  app.world().resource_mut<Time<Virtual>>().set_relative_speed(2.0);
  app.update(100ms);
  EXPECT_NEAR(seen, 0.2, 1e-12);
  app.world().resource_mut<Time<Virtual>>().pause();
  app.update(100ms);
  // Update still runs while virtual time is paused; it just sees a delta of exactly zero.
  EXPECT_EQ(seen, 0.0);
  // Both clocks end at 0.3 s by different routes. Real time adds 0.1 three times, while virtual
  // time adds 0.1, then 0.2 at double speed, then 0 while paused.
  EXPECT_NEAR(app.world().resource<Time<Real>>().elapsed_secs_f64(), 0.3, 1e-12);
  EXPECT_NEAR(app.world().resource<Time<Virtual>>().elapsed_secs_f64(), 0.3, 1e-12);
  // A zero step or a zero rate is refused through the return value, not by throwing.
  EXPECT_FALSE(app.world().resource_mut<Time<Fixed>>().set_timestep(0ns));
  EXPECT_FALSE(app.world().resource_mut<Time<Fixed>>().set_timestep_hz(0));
}

TEST(Timer, OnceAndRepeatingTable) {
  struct Case {
    TimerMode mode;
    Duration duration;
    std::vector<Duration> ticks;
    std::vector<std::uint32_t> times;  // times_finished_this_tick after each tick
    bool finished;
    Duration elapsed;
  };
  // ticks and times are walked by one index and need equal lengths. A repeating timer carries its
  // overshoot: three 400 ms ticks reach 1200 ms, which is one finish with 200 ms left. The fourth
  // tick brings it to 600 ms and finished turns false again, because for a repeating timer it
  // describes the latest tick. A one-shot timer stays finished and its elapsed time stops at the
  // duration.
  const Case cases[] = {
      {TimerMode::Once, 1s, {400ms, 400ms, 400ms, 400ms}, {0, 0, 1, 0}, true, 1s},
      {TimerMode::Repeating, 1s, {400ms, 400ms, 400ms}, {0, 0, 1}, true, 200ms},
      {TimerMode::Repeating, 1s, {400ms, 400ms, 400ms, 400ms}, {0, 0, 1, 0}, false, 600ms},
      {TimerMode::Repeating, 1s, {3500ms}, {3}, true, 500ms},  // overshoot of several periods
      {TimerMode::Repeating, 1s, {1s, 1s}, {1, 1}, true, 0ms},
      {TimerMode::Once, 0s, {0s}, {1}, true, 0s},
  };
  for (const Case& c : cases) {
    Timer t(c.duration, c.mode);
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      t.tick(c.ticks[i]);
      EXPECT_EQ(t.times_finished_this_tick(), c.times[i]) << "tick " << i;
      EXPECT_EQ(t.just_finished(), c.times[i] > 0);
    }
    EXPECT_EQ(t.finished(), c.finished);
    EXPECT_EQ(t.elapsed(), c.elapsed);
  }
}

TEST(Timer, PauseResetSetElapsedRemaining) {
  Timer t = Timer::from_seconds(1.0, TimerMode::Once);
  t.tick(250ms);
  EXPECT_EQ(t.remaining(), 750ms);
  EXPECT_DOUBLE_EQ(t.fraction(), 0.25);
  t.pause();
  t.tick(5s);
  EXPECT_EQ(t.elapsed(), 250ms);
  EXPECT_FALSE(t.finished());
  t.unpause();
  // Jumping to 999 ms leaves the timer 1 ms short, so the 1 ms tick below is the one that finishes
  // it.
  t.set_elapsed(999ms);
  EXPECT_FALSE(t.finished()) << "set_elapsed takes effect on the next tick";
  t.tick(1ms);
  EXPECT_TRUE(t.just_finished());
  // One more tick separates the two queries: finished stays true for a one-shot timer, while
  // just_finished holds only for the tick that reached the end.
  t.tick(1ms);
  EXPECT_TRUE(t.finished());
  EXPECT_FALSE(t.just_finished());
  t.reset();
  EXPECT_FALSE(t.finished());
  EXPECT_EQ(t.elapsed(), 0ms);
  Timer r(1s, TimerMode::Repeating);
  r.tick(1s);
  r.pause();
  r.tick(1s);
  EXPECT_FALSE(r.finished()) << "a paused repeating timer is not finished";
  EXPECT_EQ(r.times_finished_this_tick(), 0u);
  // Negative and NaN seconds both become zero instead of an undefined integer conversion.
  EXPECT_EQ(duration_from_secs(-1.0), 0ns);
  EXPECT_EQ(duration_from_secs(std::nan("")), 0ns);
}

// A one-shot 1.0 s timer ticked by frame time inside systems, as loading delays use it.
TEST(Timer, OneSecondDelayInAnApp) {
  App app;
  app.add_plugins(MinimalPlugins{});
  struct Delay {
    Timer t = Timer::from_seconds(1.0, TimerMode::Once);
    int done_frame = -1;
  };
  app.insert_resource(Delay{});
  app.add_systems(Update, [](ResMut<Delay> d, Res<Time<>> time, Res<FrameCount> f) {
    if (d->t.tick(time->delta()).just_finished()) d->done_frame = int(f->value);
  });
  for (int i = 0; i < 20; ++i) app.update(100ms);
  // Ten deltas of 100 ms add up to exactly 1 s on the tenth update, during which FrameCount reads
  // 9.
  EXPECT_EQ(app.world().resource<Delay>().done_frame, 9);
}

// Frames faster than the fixed step: a message written in Update reaches a FixedUpdate reader even when the
// next fixed step comes several frames later.
TEST(FixedStep, MessagesSurviveUntilAFixedStepRan) {
  struct Jump {};
  App app;
  app.add_plugins(MinimalPlugins{});
  app.add_message<Jump>();
  app.world().resource_mut<Time<Fixed>>().set_timestep_hz(10);
  int jumps_seen = 0, frames = 0;
  app.add_systems(Update, [&](MessageWriter<Jump> w) {
    // Writes one message, in the second frame.
    if (frames++ == 1) w.write(Jump{});
  });
  int steps = 0;
  app.add_systems(FixedUpdate, [&](MessageReader<Jump> r) {
    ++steps;
    for (const Jump& j : r.read()) {
      (void)j;
      ++jumps_seen;
    }
  });
  // At 10 Hz a step needs 100 ms, so the first one runs in the seventh frame (112 ms), five frames
  // after the write. 40 x 16 ms is 640 ms, hence six steps, and the five later ones must not see
  // the message again.
  for (int i = 0; i < 40; ++i) app.update(std::chrono::milliseconds(16));  // a fixed step every 6-7 frames
  EXPECT_EQ(steps, 6);
  EXPECT_EQ(jumps_seen, 1);
}

TEST(FixedStep, MessagesDoNotPileUpWhilePaused) {
  struct Tick {};
  App app;
  app.add_plugins(MinimalPlugins{});
  app.add_message<Tick>();
  app.add_systems(Update, [](MessageWriter<Tick> w) { w.write(Tick{}); });
  app.update(16ms);
  app.world().resource_mut<Time<Virtual>>().pause();
  // Update writes one message in each of these frames although no fixed step runs to let old ones
  // go. The small bound proves that the buffer is still trimmed, where keeping everything would
  // give 51.
  for (int i = 0; i < 50; ++i) app.update(16ms);
  EXPECT_LE(app.world().resource<Messages<Tick>>().len(), 3u);
}
