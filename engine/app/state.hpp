#pragma once
// States: root states, sub-states (exist only while the parent has given values), computed states, their
// enter/exit/transition schedules and state-scoped despawn markers. Transitions are applied in the
// StateTransition schedule: all new values are computed first, then exit schedules run (children before
// parents), then transition schedules, then enter schedules (parents before children).
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/schedule.hpp"

namespace tw::app {

using ecs::Entity;
using ecs::Res;
using ecs::ResMut;

template <class S>
class State {
 public:
  explicit State(S v) : v_(std::move(v)) {}
  const S& get() const noexcept { return v_; }
  const S& operator*() const noexcept { return v_; }
  const S* operator->() const noexcept { return &v_; }
  friend bool operator==(const State& a, const S& b) { return a.v_ == b; }

 private:
  template <class>
  friend struct StateAccess;
  S v_;
};

// Request for the next state; applied at the next StateTransition step. Requesting the current value is
// no transition (no exit or enter schedules run).
template <class S>
class NextState {
 public:
  void set(S v) { pending_ = std::move(v); }
  void reset() { pending_.reset(); }
  const std::optional<S>& pending() const noexcept { return pending_; }
  std::optional<S> take() { return std::exchange(pending_, std::nullopt); }

 private:
  std::optional<S> pending_;
};

template <class S>
struct OnEnter {
  S value;
};
template <class S>
OnEnter(S) -> OnEnter<S>;
template <class S>
struct OnExit {
  S value;
};
template <class S>
OnExit(S) -> OnExit<S>;
template <class S>
struct OnTransition {
  S exited;
  S entered;
};
template <class S>
OnTransition(S, S) -> OnTransition<S>;

// Message written for every transition of S (exited/entered are empty when the state did not / does not exist).
template <class S>
struct StateTransitionEvent {
  std::optional<S> exited;
  std::optional<S> entered;
};

// Entities carrying these are despawned (with descendants) when S exits / enters `value`.
template <class S>
struct DespawnOnExit {
  S value;
};
template <class S>
DespawnOnExit(S) -> DespawnOnExit<S>;
template <class S>
struct DespawnOnEnter {
  S value;
};
template <class S>
DespawnOnEnter(S) -> DespawnOnEnter<S>;

// Enter/exit/transition schedules of one state type, matched by value.
template <class S>
class StateSchedules {
 public:
  Schedule& enter(const S& v) { return find_or_add(enter_, v, "OnEnter"); }
  Schedule& exit(const S& v) { return find_or_add(exit_, v, "OnExit"); }
  Schedule& transition(const S& from, const S& to) {
    for (auto& [f, t, s] : transition_)
      if (f == from && t == to) return *s;
    transition_.emplace_back(from, to, std::make_unique<Schedule>("OnTransition"));
    return *std::get<2>(transition_.back());
  }
  Schedule* find_enter(const S& v) { return find(enter_, v); }
  Schedule* find_exit(const S& v) { return find(exit_, v); }
  Schedule* find_transition(const S& from, const S& to) {
    for (auto& [f, t, s] : transition_)
      if (f == from && t == to) return s.get();
    return nullptr;
  }

 private:
  using List = std::vector<std::pair<S, std::unique_ptr<Schedule>>>;
  static Schedule* find(List& l, const S& v) {
    for (auto& [k, s] : l)
      if (k == v) return s.get();
    return nullptr;
  }
  static Schedule& find_or_add(List& l, const S& v, const char* what) {
    if (Schedule* s = find(l, v)) return *s;
    l.emplace_back(v, std::make_unique<Schedule>(what));
    return *l.back().second;
  }
  List enter_, exit_;
  std::vector<std::tuple<S, S, std::unique_ptr<Schedule>>> transition_;
};

namespace detail {

class StateDriverBase {
 public:
  virtual ~StateDriverBase() = default;
  virtual ecs::TypeId state_type() const = 0;
  // Phase 1: compute and store the new value; returns whether the state changed (appeared, vanished or
  // took another value).
  virtual bool compute(World& w) = 0;
  virtual void run_exit(World& w) = 0;
  virtual void run_transition(World& w) = 0;
  virtual void run_enter(World& w) = 0;
  bool changed = false;
};

struct StateRegistry {
  std::vector<std::unique_ptr<StateDriverBase>> drivers;  // parents before dependents
  StateDriverBase* find(ecs::TypeId t) {
    for (auto& d : drivers)
      if (d->state_type() == t) return d.get();
    return nullptr;
  }
};

template <class S>
std::optional<S> current(World& w) {
  if (const State<S>* s = w.get_resource<State<S>>()) return s->get();
  return std::nullopt;
}

template <class S>
void despawn_scoped(World& w, const S& v, bool on_exit) {
  std::vector<Entity> doomed;
  if (on_exit) {
    for (auto [e, m] : w.query<Entity, const DespawnOnExit<S>&>())
      if (m.value == v) doomed.push_back(e);
  } else {
    for (auto [e, m] : w.query<Entity, const DespawnOnEnter<S>&>())
      if (m.value == v) doomed.push_back(e);
  }
  for (Entity e : doomed) w.despawn(e);
}

template <class S>
class TypedDriver : public StateDriverBase {
 public:
  ecs::TypeId state_type() const override { return ecs::type_id<S>(); }
  void run_exit(World& w) override {
    if (!changed || !old_) return;
    if (auto* ss = w.get_resource_untracked<StateSchedules<S>>())
      if (Schedule* s = ss->find_exit(*old_)) s->run(w);
    despawn_scoped<S>(w, *old_, true);
  }
  void run_transition(World& w) override {
    if (!changed || !old_ || !new_) return;
    if (auto* ss = w.get_resource_untracked<StateSchedules<S>>())
      if (Schedule* s = ss->find_transition(*old_, *new_)) s->run(w);
  }
  void run_enter(World& w) override {
    if (!changed || !new_) return;
    despawn_scoped<S>(w, *new_, false);
    if (auto* ss = w.get_resource_untracked<StateSchedules<S>>())
      if (Schedule* s = ss->find_enter(*new_)) s->run(w);
  }

 protected:
  // Stores the result of phase 1 and updates State<S>.
  bool settle(World& w, std::optional<S> before, std::optional<S> after) {
    old_ = std::move(before);
    new_ = std::move(after);
    changed = old_ != new_;
    if (!changed) return false;
    if (new_)
      w.insert_resource(State<S>(*new_));
    else
      w.remove_resource<State<S>>();
    if (auto* m = w.get_resource_mut<ecs::Messages<StateTransitionEvent<S>>>())
      m->write(StateTransitionEvent<S>{old_, new_});
    return true;
  }
  std::optional<S> old_, new_;
};

template <class S>
class RootDriver final : public TypedDriver<S> {
 public:
  explicit RootDriver(bool initial) : initial_(initial) {}
  bool compute(World& w) override {
    std::optional<S> cur = current<S>(w);
    if (initial_) {  // first step: enter the initial value (or a value requested before the first frame)
      initial_ = false;
      auto* next = w.get_resource_untracked<NextState<S>>();
      std::optional<S> n = next ? next->take() : std::nullopt;
      return this->settle(w, std::nullopt, n ? n : cur);
    }
    auto* next = w.get_resource_untracked<NextState<S>>();
    std::optional<S> n = next ? next->take() : std::nullopt;
    if (!n || !cur) return this->settle(w, cur, cur);
    return this->settle(w, cur, n);
  }

 private:
  bool initial_;
};

template <class S, class P>
class SubDriver final : public TypedDriver<S> {
 public:
  SubDriver(StateDriverBase* parent, std::function<bool(const P&)> pred, S initial)
      : parent_(parent), pred_(std::move(pred)), initial_(std::move(initial)) {}
  bool compute(World& w) override {
    std::optional<S> cur = current<S>(w);
    auto* next = w.get_resource_untracked<NextState<S>>();
    std::optional<S> n = next ? next->take() : std::nullopt;
    if (!parent_->changed) {
      if (!cur || !n) return this->settle(w, cur, cur);
      return this->settle(w, cur, n);
    }
    std::optional<P> p = current<P>(w);
    if (!p || !pred_(*p)) return this->settle(w, cur, std::nullopt);
    std::optional<S> v = n ? n : cur ? cur : std::optional<S>(initial_);
    return this->settle(w, cur, v);
  }

 private:
  StateDriverBase* parent_;
  std::function<bool(const P&)> pred_;
  S initial_;
};

template <class C, class Src>
class ComputedDriver final : public TypedDriver<C> {
 public:
  ComputedDriver(StateDriverBase* src, std::function<std::optional<C>(const Src&)> fn)
      : src_(src), fn_(std::move(fn)) {}
  bool compute(World& w) override {
    std::optional<C> cur = current<C>(w);
    if (!src_->changed) return this->settle(w, cur, cur);
    std::optional<Src> s = current<Src>(w);
    return this->settle(w, cur, s ? fn_(*s) : std::nullopt);
  }

 private:
  StateDriverBase* src_;
  std::function<std::optional<C>(const Src&)> fn_;
};

// The exclusive system of the StateTransition schedule.
void apply_state_transitions(World& w);

}  // namespace detail

// ---- conditions on states

template <class S>
Condition in_state(S value) {
  return Condition([value](std::optional<Res<State<S>>> s) { return s && (*s)->get() == value; });
}
template <class S>
Condition state_exists() {
  return Condition([](std::optional<Res<State<S>>> s) { return s.has_value(); });
}
// True when State<S> was set (a transition happened) since the condition last ran.
template <class S>
Condition state_changed() {
  return Condition([](std::optional<Res<State<S>>> s) { return s && s->is_changed(); });
}

}  // namespace tw::app
