/*
 * Drives a frame: update() finishes plug-ins once, runs the startup schedules on the first call,
 * then runs the main schedules in order. In First, the time system advances the real clock,
 * derives the virtual one from it and publishes that as Time<>. The fixed loop later feeds the
 * virtual delta to the fixed clock and runs the fixed schedules for each step it yields. Those
 * steps also set the flag that lets message buffers swap at the start of a later frame.
 */
#include "app/app.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace tw::app {

namespace detail {
std::string plugin_function_name(const void* fn) {
  std::string n = ecs::detail::symbol_name(fn);
  return n.empty() ? fmt::format("plugin@{}", fn) : n;
}

// Drivers are registered parents first, since a sub-state or computed state needs its source
// registered. Computing and entering follow that order, while exits run in reverse so that
// children leave before their parents. All changed flags are cleared before the first compute, so
// none is left over from the last run.
void apply_state_transitions(World& w) {
  auto* reg = w.get_resource_untracked<StateRegistry>();
  if (!reg) return;
  for (auto& d : reg->drivers) d->changed = false;
  for (auto& d : reg->drivers) d->compute(w);
  for (auto it = reg->drivers.rbegin(); it != reg->drivers.rend(); ++it) (*it)->run_exit(w);
  for (auto& d : reg->drivers) d->run_transition(w);
  for (auto& d : reg->drivers) d->run_enter(w);
}
}  // namespace detail

App::App() : world_(std::make_unique<World>()) {
  world_->insert_resource(Schedules{});
  world_->register_message<AppExit>();
  main_order_ = {First, PreUpdate, StateTransition, RunFixedMainLoop, Update, SpawnScene, PostUpdate, Last};
  startup_order_ = {PreStartup, Startup, PostStartup};
  // Message buffers swap at the very start of the frame.
  world_->insert_resource(MessageUpdatePolicy{});
  add_systems(First, [](World& w) {
    auto* policy = w.get_resource_untracked<MessageUpdatePolicy>();
    // While virtual time stands still (paused) no fixed step can come; keep swapping so messages do not pile up.
    const Time<Virtual>* virt = w.get_resource<Time<Virtual>>();
    bool stalled = virt && virt->delta() == Duration::zero();
    // The swap is skipped only if the policy waits for fixed steps, none ran since the last swap
    // and virtual time is moving. Without a policy, buffers swap every frame.
    if (policy && !policy->every_frame && !policy->fixed_step_ran && !stalled) return;
    w.update_messages();
    if (policy) policy->fixed_step_ran = false;
  });
}

App::~App() {
  // Schedules hold systems whose states refer to the world; drop them first.
  if (world_) world_->remove_resource<Schedules>();
}

const std::string& PluginInfo::name() const {
  // Only plug-in functions arrive with an empty name; the symbol lookup is cached in name_, so it
  // is not repeated.
  if (name_.empty() && fn_) const_cast<std::string&>(name_) = detail::plugin_function_name(fn_);
  return name_;
}

void App::record_plugin(PluginKey key, std::string name, const void* fn) {
  PluginInfo info{key, std::move(name), fn};
  // Runs before the plug-in's build, so a duplicate throws without having changed the world.
  if (has_plugin(key)) throw std::logic_error(fmt::format("plug-in {} was already added", info.name()));
  plugins_.push_back(std::move(info));
}

bool App::has_plugin(PluginKey k) const { return index_of(k) >= 0; }

int App::index_of(PluginKey k) const {
  for (std::size_t i = 0; i < plugins_.size(); ++i)
    if (plugins_[i].key == k) return int(i);
  return -1;
}

detail::StateRegistry& App::state_registry() { return world_->resource_mut<detail::StateRegistry>(); }

void App::ensure_state_machinery() {
  // The registry doubles as the marker that the transition system is installed; adding it twice
  // would run every transition pass twice.
  if (world_->contains_resource<detail::StateRegistry>()) return;
  world_->insert_resource(detail::StateRegistry{});
  add_systems(StateTransition, &detail::apply_state_transitions);
}

void App::insert_schedule_after(const ScheduleLabel& after, const ScheduleLabel& label) {
  auto it = std::find(main_order_.begin(), main_order_.end(), after);
  if (it == main_order_.end()) throw std::logic_error("insert_schedule_after: unknown schedule");
  // The label lands directly behind its anchor, so inserting A and then B after Update gives
  // Update, B, A.
  main_order_.insert(it + 1, label);
}

void App::finish() {
  if (finished_) return;
  // Set before the loop so that a finisher calling finish() or update() does not start the pass
  // again.
  finished_ = true;
  for (std::size_t i = 0; i < finishers_.size(); ++i) finishers_[i](*this);
}

void App::update() {
  finish();
  World& w = *world_;
  if (!started_) {
    started_ = true;
    // Initial states are entered before any startup system runs; StateTransition then runs again
    // in this same frame as part of the main order.
    run_schedule(w, StateTransition);
    for (const auto& l : startup_order_) run_schedule(w, l);
  }
  for (std::size_t i = 0; i < main_order_.size(); ++i) run_schedule(w, main_order_[i]);
  // Change tracking is cleared only after the last schedule, so every schedule of the frame can
  // still see it.
  w.clear_trackers();
  ++frame_;
}

void App::update(Duration frame_time) {
  world_->insert_resource(TimeUpdateStrategy::manual_duration(frame_time));
  update();
}

std::optional<AppExit> App::should_exit() {
  auto* m = world_->get_resource_untracked<ecs::Messages<AppExit>>();
  if (!m) return std::nullopt;
  std::optional<AppExit> out;
  // The cursor persists between calls, so a message counts once. Success, error 2, error 3 yields
  // error 2: an error replaces a success, but not an earlier error.
  for (const AppExit& e : ecs::read_messages(*m, exit_cursor_))
    if (!out || (out->is_success() && e.is_error())) out = e;
  return out;
}

AppExit App::run() {
  // Moved into a local so that a set_runner() call during the run cannot destroy the runner being
  // executed.
  Runner r = std::move(runner_);
  if (!r)
    r = [](App& a) {
      for (;;) {
        a.update();
        if (auto e = a.should_exit()) return *e;
      }
    };
  return r(*this);
}

// ---- time

namespace {
void time_system(World& w) {
  auto& real = w.resource_mut<Time<Real>>();
  auto& virt = w.resource_mut<Time<Virtual>>();
  const TimeUpdateStrategy* strat = w.get_resource<TimeUpdateStrategy>();
  TimeUpdateStrategy s = strat ? *strat : TimeUpdateStrategy{};
  Duration real_delta{0};
  auto& ctx = real.context();
  switch (s.kind) {
    case TimeUpdateStrategy::Kind::Automatic: {
      auto now = Clock::now();
      // The first frame has no earlier instant to measure from, so its delta stays zero.
      if (ctx.last_update) real_delta = std::chrono::duration_cast<Duration>(now - *ctx.last_update);
      ctx.last_update = now;
      break;
    }
    case TimeUpdateStrategy::Kind::ManualDuration:
      real_delta = s.duration;
      ctx.last_update = ctx.last_update.value_or(ctx.startup) + std::chrono::duration_cast<Clock::duration>(s.duration);
      break;
    case TimeUpdateStrategy::Kind::ManualInstant:
      if (ctx.last_update) real_delta = std::chrono::duration_cast<Duration>(s.instant - *ctx.last_update);
      // Time never runs backwards, but the earlier instant is still stored: 10 s, 8 s, 9 s gives
      // deltas of 0, 0 and 1 s after the first frame's zero.
      if (real_delta < Duration::zero()) real_delta = Duration::zero();
      ctx.last_update = s.instant;
      break;
  }
  real.advance_by(real_delta);
  Duration vd{0};
  auto& vc = virt.context();
  if (vc.paused) {
    vc.effective_speed = 0.0;
  } else {
    vc.effective_speed = vc.relative_speed;
    // The clamp comes before the speed: a 1 s hitch with a 250 ms limit at speed 2 advances 500
    // ms. Speed 1 skips the rounding through double.
    Duration clamped = std::min(real_delta, vc.max_delta);
    vd = vc.relative_speed == 1.0 ? clamped : Duration(Duration::rep(double(clamped.count()) * vc.relative_speed));
  }
  virt.advance_by(vd);
  w.insert_resource(virt.as_generic());
}

void run_fixed_main_loop(World& w) {
  auto& fixed = w.resource_mut<Time<Fixed>>();
  fixed.accumulate(w.resource<Time<Virtual>>().delta());
  while (w.resource_mut<Time<Fixed>>().expend()) {
    // During a step Time<> mirrors the fixed clock, so systems reading it see the fixed delta.
    w.insert_resource(w.resource<Time<Fixed>>().as_generic());
    run_schedule(w, FixedFirst);
    run_schedule(w, FixedPreUpdate);
    run_schedule(w, FixedUpdate);
    run_schedule(w, FixedPostUpdate);
    run_schedule(w, FixedLast);
    if (auto* policy = w.get_resource_untracked<MessageUpdatePolicy>()) policy->fixed_step_ran = true;
  }
  // Gives Time<> back to the virtual clock; otherwise Update would read the fixed step's time.
  w.insert_resource(w.resource<Time<Virtual>>().as_generic());
}
}  // namespace

void TimePlugin::build(App& app) const {
  app.init_resource<Time<Real>>()
      .init_resource<Time<Virtual>>()
      .init_resource<Time<Fixed>>()
      .init_resource<Time<>>()
      .init_resource<TimeUpdateStrategy>();
  // Relies on the policy that App's constructor inserts.
  app.world().resource_mut<MessageUpdatePolicy>().every_frame = false;
  app.add_systems(First, &time_system);
  app.add_systems(RunFixedMainLoop, &run_fixed_main_loop);
}

void ScheduleRunnerPlugin::build(App& app) const {
  // Copied out because the runner may be called after this plug-in object is gone.
  Duration frame = wait;
  bool once = run_once;
  app.set_runner([frame, once](App& a) -> AppExit {
    if (once) {
      a.update();
      return a.should_exit().value_or(AppExit::success());
    }
    for (;;) {
      auto start = Clock::now();
      a.update();
      if (auto e = a.should_exit()) return *e;
      auto spent = Clock::now() - start;
      // With a 16 ms wait, a 5 ms update sleeps for 11 ms; a longer one does not sleep, and the
      // excess is not made up later.
      if (spent < frame) std::this_thread::sleep_for(frame - spent);
    }
  });
}

void FrameCountPlugin::build(App& app) const {
  app.init_resource<FrameCount>();
  // Counted in Last, so earlier schedules of the first frame still read 0.
  app.add_systems(Last, [](ecs::ResMut<FrameCount> f) { ++f->value; });
}

MinimalPlugins::MinimalPlugins() {
  add(FrameCountPlugin{});
  add(TimePlugin{});
  add(ScheduleRunnerPlugin{});
}

}  // namespace tw::app
