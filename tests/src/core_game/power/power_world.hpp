#pragma once
// The running game with buildings and power: the shipped definitions, states entered as the game enters
// them (Game, then Global), transform propagation, the power plug-ins and the render stores the wires and
// volumes draw into. Buildings are made with the real spawn.
#include <chrono>

#include "core_game/game_modes.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/power/power_plugin.hpp"
#include "core_game/power/volume_entities.hpp"
#include "game_state.hpp"
#include "render/render.hpp"
#include "src/core_game/building_management/building_test_world.hpp"
#include "transform/transform.hpp"

namespace tarn::test {

class PowerWorld : public BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    app->add_plugins(tw::transform::TransformPlugin{});
    app->add_plugins(PowerPlugin{}, GlobalViewModesPlugin{}, PowerVolumesPlugin{});
    // The building world is already in the game; enter it again so the power plug-in sees the entry.
    state(GameState::Menu);
    state(GameState::Game);
    mode(GameMode::Global);
  }

  void mode(GameMode m) {
    world().resource_mut<tw::app::NextState<GameMode>>().set(m);
    frame();
  }
  void state(GameState s) {
    world().resource_mut<tw::app::NextState<GameState>>().set(s);
    frame();
  }

  tw::ecs::Entity place(BuildingType kind, glm::ivec3 anchor) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    auto r = spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false});
    if (const auto* err = std::get_if<BuildingSpawnError>(&r)) {
      ADD_FAILURE() << err->message();
      return tw::ecs::Entity{};
    }
    return std::get<tw::ecs::Entity>(r);
  }

  template <class T>
  std::vector<tw::ecs::Entity> all_with() {
    std::vector<tw::ecs::Entity> out;
    for (tw::ecs::Entity e : world().query<tw::ecs::Entity, tw::ecs::With<T>>()) out.push_back(e);
    return out;
  }
  std::vector<tw::ecs::Entity> grids() { return all_with<PowerGridMarker>(); }
  bool dirty() {
    for (const PowerGridDirty& d : world().query<const PowerGridDirty&>()) return d.value;
    return false;
  }
  const PowerGrid& grid_of(tw::ecs::Entity node) {
    return *world().get<PowerGrid>(*world().get<PowerGridNode>(node)->grid_id);
  }
  void show(GlobalViewMode m) {
    world().resource_mut<GlobalViewModeState>().current = m;
    frame();
  }
};

}  // namespace tarn::test
