#pragma once
// The build and recipe permission singletons: spawned on the server, reset when a world is set up.
#include <optional>

#include "core_game/authority.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// The build permissions of the running game, on their singleton; nothing before the singleton exists.
const BuildPermissions* find_build_permissions(tw::ecs::World& world);

// Both singletons, replicated and despawned when the game is left.
void spawn_permissions_singletons(tw::ecs::Commands cmd);

void initialize_build_permissions(
    tw::ecs::Single<tw::ecs::Mut<BuildPermissions>, tw::ecs::With<BuildPermissionsSingleton>> permissions,
    tw::ecs::Res<BuildingRegistry> registry, tw::ecs::ResMut<StageTwoActivities> stage_two, Authority authority);

void initialize_recipe_permissions(
    tw::ecs::Single<tw::ecs::Mut<RecipePermissions>, tw::ecs::With<RecipePermissionsSingleton>> permissions,
    tw::ecs::ResMut<StageTwoActivities> stage_two, Authority authority);

// Per frame of a joining client's stage two: the host's sets may arrive after stage two was entered (the two
// above then never ran), so each counts as ready once its replicated singleton is here.
void mark_replicated_permissions_ready(
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<BuildPermissionsSingleton>, tw::ecs::With<BuildPermissions>> builds,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<RecipePermissionsSingleton>, tw::ecs::With<RecipePermissions>>
        recipes,
    tw::ecs::ResMut<StageTwoActivities> stage_two);

}  // namespace tarn
