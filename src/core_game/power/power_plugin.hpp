#pragma once
// The power feature: singletons, the dirty-marking observers and the per-frame grid chain.
#include "app/app.hpp"

namespace tarn {

// True on a host and in single player: no client connection is connecting or connected.
bool power_is_authoritative(const tw::ecs::World& world);

// Spawns the dirty singleton (false) and the wire-connection singleton (empty).
void spawn_power_singletons(tw::ecs::Commands commands);

struct PowerPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
