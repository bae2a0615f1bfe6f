#pragma once
// Built-in run conditions. Each attached copy keeps its own last-run tick.
#include <optional>

#include "app/schedule.hpp"
#include "app/state.hpp"

namespace tw::app {

template <class T>
Condition resource_exists() {
  return Condition([](std::optional<Res<T>> r) { return r.has_value(); });
}
// The resource was inserted since the condition last ran.
template <class T>
Condition resource_added() {
  return Condition([](std::optional<Res<T>> r) { return r && r->is_added(); });
}
// The resource was changed (or inserted) since the condition last ran; false while it does not exist.
template <class T>
Condition resource_changed() {
  return Condition([](std::optional<Res<T>> r) { return r && r->is_changed(); });
}
template <class T>
Condition resource_exists_and_changed() {
  return resource_changed<T>();
}
// The resource existed at the previous check and is gone now.
template <class T>
Condition resource_removed() {
  return Condition([](std::optional<Res<T>> r, ecs::Local<bool> existed) {
    bool gone = *existed && !r;
    *existed = r.has_value();
    return gone;
  });
}
template <class T>
Condition any_with_component() {
  return Condition([](ecs::Query<ecs::With<T>> q) { return !q.is_empty(); });
}
template <class T>
Condition any_component_removed() {
  return Condition([](ecs::RemovedComponents<T> r) {
    bool any = !r.is_empty();
    r.clear();
    return any;
  });
}
// New messages of type M since the condition last ran (it consumes them for itself only).
template <class M>
Condition on_message() {
  return Condition([](ecs::MessageReader<M> r) {
    bool any = !r.is_empty();
    r.clear();
    return any;
  });
}
// True the first time only.
inline Condition run_once() {
  return Condition([](ecs::Local<bool> done) {
    if (*done) return false;
    *done = true;
    return true;
  });
}

}  // namespace tw::app
