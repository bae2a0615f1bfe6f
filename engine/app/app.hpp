#pragma once
// The application: a world, its schedules, plug-ins, states and the main loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/conditions.hpp"
#include "app/schedule.hpp"
#include "app/state.hpp"
#include "app/time.hpp"

namespace tw::app {

using ecs::Commands;
using ecs::Local;
using ecs::MessageReader;
using ecs::MessageWriter;
using ecs::Query;

// Written to end the main loop. code 0 is success.
struct AppExit {
  int code = 0;
  static AppExit success() { return {0}; }
  static AppExit error(int code = 1) { return {code == 0 ? 1 : code}; }
  bool is_success() const noexcept { return code == 0; }
  bool is_error() const noexcept { return code != 0; }
  friend bool operator==(const AppExit&, const AppExit&) = default;
};

// When message buffers swap. With the time plug-in they swap only in frames after at least one fixed step
// ran, so readers in FixedUpdate (0..n runs a frame) never miss a message.
struct MessageUpdatePolicy {
  bool every_frame = true;
  bool fixed_step_ran = false;
};

// Number of completed frames.
struct FrameCount {
  std::uint64_t value = 0;
};

class App;

// Identity of an added plug-in: its type, or the address of a build function.
struct PluginKey {
  std::uint64_t kind = 0;
  std::uint64_t value = 0;
  friend bool operator==(const PluginKey&, const PluginKey&) = default;
};
struct PluginInfo {
  PluginKey key;
  // Type name of a record, or the function's name (looked up from the executable's symbols on first use).
  const std::string& name() const;
  std::string name_;
  const void* fn_ = nullptr;
};

template <class P>
concept PluginRecord = requires(P& p, App& a) {
  p.build(a);
};
template <class P>
concept PluginFunction = std::is_convertible_v<P, void (*)(App&)>;

template <class P>
PluginKey plugin_key(const P& p) {
  if constexpr (PluginFunction<P> && !PluginRecord<P>) {
    void (*fn)(App&) = p;
    return PluginKey{1, std::uint64_t(reinterpret_cast<std::uintptr_t>(fn))};
  } else {
    return PluginKey{2, std::uint64_t(ecs::type_id<std::decay_t<P>>())};
  }
}
template <class P>
PluginKey plugin_key() {
  return PluginKey{2, std::uint64_t(ecs::type_id<P>())};
}

// An ordered set of plug-ins that can be configured before it is added: set() replaces a member,
// disable() leaves one out, add_before/add_after insert relative to a member.
class PluginGroup {
 public:
  struct Entry {
    PluginKey key;
    std::string name;
    std::function<void(App&)> add;
    bool enabled = true;
  };
  template <class P>
  PluginGroup& add(P p) {
    entries_.push_back(make_entry(std::move(p)));
    return *this;
  }
  template <class P>
  PluginGroup& set(P p) {
    for (auto& e : entries_)
      if (e.key == plugin_key(p)) {
        bool en = e.enabled;
        e = make_entry(std::move(p));
        e.enabled = en;
        return *this;
      }
    throw std::logic_error("PluginGroup::set: plug-in is not a member of the group");
  }
  template <class P>
  PluginGroup& disable() {
    for (auto& e : entries_)
      if (e.key == plugin_key<P>()) e.enabled = false;
    return *this;
  }
  template <class Target, class P>
  PluginGroup& add_before(P p) {
    auto it = find(plugin_key<Target>());
    entries_.insert(it, make_entry(std::move(p)));
    return *this;
  }
  template <class Target, class P>
  PluginGroup& add_after(P p) {
    auto it = find(plugin_key<Target>());
    entries_.insert(it == entries_.end() ? it : it + 1, make_entry(std::move(p)));
    return *this;
  }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  template <class P>
  static Entry make_entry(P p);
  std::vector<Entry>::iterator find(PluginKey k) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->key == k) return it;
    throw std::logic_error("PluginGroup: plug-in is not a member of the group");
  }
  std::vector<Entry> entries_;
};

using Runner = std::function<AppExit(App&)>;

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;

  World& world() noexcept { return *world_; }
  const World& world() const noexcept { return *world_; }

  // ---- plug-ins: records with build(App&) (optional finish(App&), name()), functions void(App&), groups.
  template <class... Ps>
  App& add_plugins(Ps&&... plugins) {
    (add_one_plugin(std::forward<Ps>(plugins)), ...);
    return *this;
  }
  // Plug-ins in the order they were added (members of groups individually).
  const std::vector<PluginInfo>& plugins() const noexcept { return plugins_; }
  template <class P>
  bool is_plugin_added() const {
    return has_plugin(plugin_key<P>());
  }
  bool is_plugin_added(void (*fn)(App&)) const { return has_plugin(plugin_key(fn)); }
  // Position of a plug-in in plugins(), or -1.
  template <class P>
  int plugin_index(const P& p) const {
    return index_of(plugin_key(p));
  }
  template <class P>
  int plugin_index() const {
    return index_of(plugin_key<P>());
  }

  // ---- systems
  template <class... Fs>
  App& add_systems(const ScheduleLabel& label, Fs&&... fs) {
    schedules().get_or_create(label).add_systems(systems(std::forward<Fs>(fs)...));
    return *this;
  }
  template <class S, class... Fs>
  App& add_systems(const OnEnter<S>& on, Fs&&... fs) {
    state_schedules<S>().enter(on.value).add_systems(systems(std::forward<Fs>(fs)...));
    return *this;
  }
  template <class S, class... Fs>
  App& add_systems(const OnExit<S>& on, Fs&&... fs) {
    state_schedules<S>().exit(on.value).add_systems(systems(std::forward<Fs>(fs)...));
    return *this;
  }
  template <class S, class... Fs>
  App& add_systems(const OnTransition<S>& on, Fs&&... fs) {
    state_schedules<S>().transition(on.exited, on.entered).add_systems(systems(std::forward<Fs>(fs)...));
    return *this;
  }
  App& configure_sets(const ScheduleLabel& label, SetConfigs c) {
    schedules().get_or_create(label).configure_sets(std::move(c));
    return *this;
  }
  template <class F>
  App& add_observer(F&& f) {
    world_->add_observer(std::forward<F>(f));
    return *this;
  }
  Schedules& schedules() { return world_->resource_mut<Schedules>(); }
  Schedule& schedule(const ScheduleLabel& l) { return schedules().get_or_create(l); }

  // ---- resources and messages
  template <class R>
  App& insert_resource(R r) {
    world_->insert_resource(std::move(r));
    return *this;
  }
  template <class R>
  App& init_resource() {
    world_->init_resource<R>();
    return *this;
  }
  template <class M>
  App& add_message() {
    world_->register_message<M>();
    return *this;
  }

  // ---- states
  // Root state starting at S{} (the first enumerator).
  template <class S>
  App& init_state() {
    return insert_state<S>(S{});
  }
  template <class S>
  App& insert_state(S initial);
  // Sub-state S that exists while the parent state equals `parent_value`; created with S{} (or a pending
  // NextState<S>) each time the parent enters such a value, removed when it leaves.
  template <class S, class P>
  App& add_sub_state(P parent_value) {
    return add_sub_state_if<S, P>([parent_value](const P& p) { return p == parent_value; });
  }
  template <class S, class P>
  App& add_sub_state_if(std::function<bool(const P&)> exists_when, S initial = S{});
  // State C computed from Src whenever Src changes; empty result means C does not exist.
  template <class C, class Src>
  App& add_computed_state(std::function<std::optional<C>(const Src&)> compute);
  template <class S>
  StateSchedules<S>& state_schedules() {
    return world_->init_resource<StateSchedules<S>>();
  }

  // ---- main loop
  // One frame: (first time: StateTransition, PreStartup, Startup, PostStartup) First, PreUpdate,
  // StateTransition, RunFixedMainLoop, Update, SpawnScene, PostUpdate, Last.
  void update();
  // One frame with a fixed real-time step; the step stays in effect for later update() calls.
  void update(Duration frame_time);
  // Runs the runner (default: update until AppExit) and returns the exit value.
  AppExit run();
  App& set_runner(Runner r) {
    runner_ = std::move(r);
    return *this;
  }
  // First AppExit written since the last check, if any (an error exit wins over success).
  std::optional<AppExit> should_exit();
  // Main schedule order, editable by plug-ins (e.g. to insert a schedule after Update).
  std::vector<ScheduleLabel>& main_schedule_order() noexcept { return main_order_; }
  void insert_schedule_after(const ScheduleLabel& after, const ScheduleLabel& label);
  // Calls finish(App&) of plug-ins that have one; done automatically before the first update.
  void finish();
  std::uint64_t frame() const noexcept { return frame_; }

 private:
  template <class P>
  void add_one_plugin(P&& p);
  void record_plugin(PluginKey key, std::string name, const void* fn = nullptr);
  bool has_plugin(PluginKey k) const;
  int index_of(PluginKey k) const;
  detail::StateRegistry& state_registry();
  void ensure_state_machinery();

  std::unique_ptr<World> world_;
  std::vector<PluginInfo> plugins_;
  std::vector<std::function<void(App&)>> finishers_;
  std::vector<ScheduleLabel> main_order_;
  std::vector<ScheduleLabel> startup_order_;
  Runner runner_;
  ecs::MessageCursor exit_cursor_;
  bool started_ = false;
  bool finished_ = false;
  std::uint64_t frame_ = 0;
  int plugin_depth_ = 0;
};

// ---- plug-ins of the framework

// Time<Real>, Time<Virtual>, Time<Fixed>, Time<> and the fixed-step loop.
struct TimePlugin {
  void build(App& app) const;
};
// Replaces the runner with a loop that updates until AppExit, sleeping to keep at most one frame per `wait`.
struct ScheduleRunnerPlugin {
  Duration wait = std::chrono::milliseconds(16);
  bool run_once = false;
  void build(App& app) const;
};
struct FrameCountPlugin {
  void build(App& app) const;
};
// Time, frame count and the headless loop.
struct MinimalPlugins : PluginGroup {
  MinimalPlugins();
};

// ---- template definitions

template <class P>
PluginGroup::Entry PluginGroup::make_entry(P p) {
  Entry e;
  e.key = plugin_key(p);
  e.add = [p = std::move(p)](App& a) mutable { a.add_plugins(std::move(p)); };
  return e;
}

namespace detail {
std::string plugin_function_name(const void* fn);
template <class P>
std::string plugin_name(const P& p) {
  if constexpr (requires { p.name(); })
    return std::string(p.name());
  else if constexpr (PluginFunction<P> && !PluginRecord<P>)
    return plugin_function_name(reinterpret_cast<const void*>(static_cast<void (*)(App&)>(p)));
  else
    return std::string(ecs::type_name<std::decay_t<P>>());
}
}  // namespace detail

template <class P>
void App::add_one_plugin(P&& p) {
  using D = std::decay_t<P>;
  if constexpr (std::is_base_of_v<PluginGroup, D>) {
    for (const auto& e : static_cast<const PluginGroup&>(p).entries())
      if (e.enabled) e.add(*this);
  } else if constexpr (ecs::detail::is_tuple<D>::value) {
    std::apply([&](auto&&... parts) { (add_one_plugin(std::forward<decltype(parts)>(parts)), ...); }, p);
  } else if constexpr (PluginRecord<D>) {
    record_plugin(plugin_key(p), detail::plugin_name(p));
    auto held = std::make_shared<D>(std::forward<P>(p));
    ++plugin_depth_;
    struct Depth {
      int* d;
      ~Depth() { --*d; }
    } g{&plugin_depth_};
    held->build(*this);
    if constexpr (requires(D & d, App & a) { d.finish(a); }) finishers_.push_back([held](App& a) { held->finish(a); });
  } else {
    static_assert(PluginFunction<D>, "a plug-in is a record with build(App&), a function void(App&) or a group");
    void (*fn)(App&) = p;
    record_plugin(plugin_key(fn), {}, reinterpret_cast<const void*>(fn));
    fn(*this);
  }
}

template <class S>
App& App::insert_state(S initial) {
  ensure_state_machinery();
  auto& reg = state_registry();
  if (reg.find(ecs::type_id<S>())) throw std::logic_error("init_state: state already registered");
  world_->insert_resource(State<S>(initial));
  world_->init_resource<NextState<S>>();
  world_->register_message<StateTransitionEvent<S>>();
  state_schedules<S>();
  reg.drivers.push_back(std::make_unique<detail::RootDriver<S>>(true));
  return *this;
}

template <class S, class P>
App& App::add_sub_state_if(std::function<bool(const P&)> exists_when, S initial) {
  ensure_state_machinery();
  auto& reg = state_registry();
  detail::StateDriverBase* parent = reg.find(ecs::type_id<P>());
  if (!parent) throw std::logic_error("add_sub_state: register the parent state first");
  if (reg.find(ecs::type_id<S>())) throw std::logic_error("add_sub_state: state already registered");
  world_->init_resource<NextState<S>>();
  world_->register_message<StateTransitionEvent<S>>();
  state_schedules<S>();
  reg.drivers.push_back(std::make_unique<detail::SubDriver<S, P>>(parent, std::move(exists_when), std::move(initial)));
  return *this;
}

template <class C, class Src>
App& App::add_computed_state(std::function<std::optional<C>(const Src&)> compute) {
  ensure_state_machinery();
  auto& reg = state_registry();
  detail::StateDriverBase* src = reg.find(ecs::type_id<Src>());
  if (!src) throw std::logic_error("add_computed_state: register the source state first");
  world_->register_message<StateTransitionEvent<C>>();
  state_schedules<C>();
  reg.drivers.push_back(std::make_unique<detail::ComputedDriver<C, Src>>(src, std::move(compute)));
  return *this;
}

}  // namespace tw::app
