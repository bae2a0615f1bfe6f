/*
 * Spawns one local player when stage two starts loading and then, on every Update, points that
 * player at the mekframe carrying the active marker.
 */
#include "core_game/players.hpp"

#include "core_game/game_modes.hpp"

namespace tarn {

using namespace tw::ecs;

void spawn_local_player(Query<Entity, With<LocalPlayer>> existing, Commands cmd) {
  // Entering the stage again while a local player exists adds no second one.
  if (!existing.is_empty()) return;
  cmd.spawn(Player{}, LocalPlayer{}, PlayerId{0}, Name{"local_player"}, tw::app::DespawnOnExit(GameState::Game));
}

void seed_controlled_mekframe_from_active_marker(
    Query<Entity, Opt<const ControlledMekframe>, With<LocalPlayer>> players, Query<Entity, With<ActiveMekFrame>> active,
    Commands cmd) {
  auto player = players.single();
  if (!player) return;
  auto mek = active.single();
  if (!mek) return;
  auto [p, controlled] = *player;
  // Writes only when the target differs, so an unchanged link is not inserted again each frame.
  if (controlled && controlled->entity == *mek) return;
  cmd.entity(p).insert(ControlledMekframe{*mek});
}

void PlayersPlugin::build(tw::app::App& app) const {
  app.add_systems(tw::app::OnEnter(GameMode::StageTwoLoading), spawn_local_player);
  app.add_systems(tw::app::Update, seed_controlled_mekframe_from_active_marker);
}

}  // namespace tarn
