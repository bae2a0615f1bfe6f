#include "core_game/building_management/permissions.hpp"

#include "core_game/panic.hpp"

namespace tarn {

namespace {
bool connected(const std::optional<tw::ecs::Res<ClientConnectionStatus>>& client) {
  return client && (*client)->connected;
}
}  // namespace

void spawn_permissions_singletons(tw::ecs::Commands cmd) {
  cmd.spawn(BuildPermissionsSingleton{}, BuildPermissions{});
  cmd.spawn(RecipePermissionsSingleton{}, RecipePermissions{});
}

void initialize_build_permissions(
    tw::ecs::Single<tw::ecs::Mut<BuildPermissions>, tw::ecs::With<BuildPermissionsSingleton>> permissions,
    tw::ecs::Res<BuildingRegistry> registry, tw::ecs::ResMut<StageTwoActivities> stage_two,
    std::optional<tw::ecs::Res<ClientConnectionStatus>> client) {
  stage_two->build_permissions = false;
  if (!connected(client)) {
    if (registry->empty()) panic("BuildingRegistry definitions missing during build permission init");
    (*permissions)->kinds.clear();
  }
  stage_two->build_permissions = true;
}

void initialize_recipe_permissions(
    tw::ecs::Single<tw::ecs::Mut<RecipePermissions>, tw::ecs::With<RecipePermissionsSingleton>> permissions,
    tw::ecs::ResMut<StageTwoActivities> stage_two, std::optional<tw::ecs::Res<ClientConnectionStatus>> client) {
  stage_two->recipe_permissions = false;
  if (!connected(client)) {
    auto& set = (*permissions)->recipes;
    set.clear();
    set.insert(GivenRecipe::HandcraftMekframe);
  }
  stage_two->recipe_permissions = true;
}

}  // namespace tarn
