/*
 * Creates the two permission singletons and raises the stage-two flags once their sets can be
 * used. The singletons must exist before the initialisers run, since those take them as Single
 * parameters. Only the authority resets the sets; a joining client waits for the replicated
 * entities, which mark_replicated_permissions_ready looks for.
 */
#include "core_game/building_management/permissions.hpp"

#include "core_game/panic.hpp"
#include "game_state.hpp"

namespace tarn {

// The pointer leads into the world's component storage, so use it before changing the world.
const BuildPermissions* find_build_permissions(tw::ecs::World& world) {
  for (auto [p, marker] : world.query<const BuildPermissions&, const BuildPermissionsSingleton&>()) {
    (void)marker;
    return &p;
  }
  return nullptr;
}

void spawn_permissions_singletons(tw::ecs::Commands cmd) {
  const tw::app::DespawnOnExit scoped{GameState::Game};
  cmd.spawn(BuildPermissionsSingleton{}, BuildPermissions{}, tw::replication::Replicated{}, scoped);
  cmd.spawn(RecipePermissionsSingleton{}, RecipePermissions{}, tw::replication::Replicated{}, scoped);
}

void initialize_build_permissions(
    tw::ecs::Single<tw::ecs::Mut<BuildPermissions>, tw::ecs::With<BuildPermissionsSingleton>> permissions,
    tw::ecs::Res<BuildingRegistry> registry, tw::ecs::ResMut<StageTwoActivities> stage_two, Authority authority) {
  // Lowered first, so a flag left from an earlier world does not vouch for this one.
  stage_two->set(kBuildPermissionsReadyFlag, false);
  // On the host the set ends up empty, and handle_building_placement refuses each kind until it is
  // added.
  if (authority) {  // a joining copy receives the host's sets by replication
    if (registry->empty()) panic("BuildingRegistry definitions missing during build permission init");
    (*permissions)->kinds.clear();
  }
  stage_two->set(kBuildPermissionsReadyFlag);
}

void initialize_recipe_permissions(
    tw::ecs::Single<tw::ecs::Mut<RecipePermissions>, tw::ecs::With<RecipePermissionsSingleton>> permissions,
    tw::ecs::ResMut<StageTwoActivities> stage_two, Authority authority) {
  stage_two->set(kRecipePermissionsReadyFlag, false);
  if (authority) {  // a joining copy receives the host's sets by replication
    auto& set = (*permissions)->recipes;
    set.clear();
    // The one recipe allowed after a reset.
    set.insert(GivenRecipe::HandcraftMekframe);
  }
  stage_two->set(kRecipePermissionsReadyFlag);
}

void mark_replicated_permissions_ready(
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<BuildPermissionsSingleton>, tw::ecs::With<BuildPermissions>> builds,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<RecipePermissionsSingleton>, tw::ecs::With<RecipePermissions>>
        recipes,
    tw::ecs::ResMut<StageTwoActivities> stage_two) {
  // Flags are only raised here, so running each frame does no harm; an empty set counts as ready
  // too.
  if (!builds.is_empty()) stage_two->set(kBuildPermissionsReadyFlag);
  if (!recipes.is_empty()) stage_two->set(kRecipePermissionsReadyFlag);
}

}  // namespace tarn
