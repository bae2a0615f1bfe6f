#pragma once
// The local player: the entity standing for the person at this keyboard, linked to the mekframe it drives.
#include <cstdint>

#include "app/app.hpp"

namespace tarn {

struct Player {};
struct LocalPlayer {};
struct PlayerId {
  std::uint64_t value = 0;
};
struct ControlledMekframe {
  tw::ecs::Entity entity;
};
// Marks the mekframe this copy drives (set by the mekframe subsystem).
struct ActiveMekFrame {};

void spawn_local_player(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<LocalPlayer>> existing, tw::ecs::Commands cmd);
// Keeps the local player's ControlledMekframe on the entity that carries ActiveMekFrame.
void seed_controlled_mekframe_from_active_marker(
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Opt<const ControlledMekframe>, tw::ecs::With<LocalPlayer>> players,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<ActiveMekFrame>> active, tw::ecs::Commands cmd);

struct PlayersPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
