#pragma once
// Reaching the story's singleton components through the whole world (the story tests; systems use queries): the
// component of the one entity that carries it, or none while there is not exactly one.
#include <optional>

#include "ecs/ecs.hpp"

namespace tarn {

template <class C>
std::optional<tw::ecs::Entity> only_entity_with(tw::ecs::World& w) {
  std::optional<tw::ecs::Entity> found;
  int n = 0;
  for (tw::ecs::Entity e : w.query<tw::ecs::Entity, tw::ecs::With<C>>()) {
    found = e;
    ++n;
  }
  return n == 1 ? found : std::nullopt;
}

// Marks the component changed.
template <class C>
C* single_mut(tw::ecs::World& w) {
  auto e = only_entity_with<C>(w);
  return e ? w.get_mut<C>(*e) : nullptr;
}

template <class C>
const C* single(tw::ecs::World& w) {
  auto e = only_entity_with<C>(w);
  return e ? w.get<C>(*e) : nullptr;
}

}  // namespace tarn
