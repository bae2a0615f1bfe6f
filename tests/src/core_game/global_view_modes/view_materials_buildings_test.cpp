// The view materials on buildings spawned from the shipped definitions (their power and production records),
// each with one mesh standing in for its model.
#include <gtest/gtest.h>

#include "core_game/building_management/spawn.hpp"
#include "core_game/global_view_modes/view_materials.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/global_view_modes/view_passes.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using tw::render::Id;
using tw::render::Material;
using tw::render::Materials;
using tw::render::MeshMaterial3d;
using B = BuildingType;

// Tests place the buildings first, run a frame so that their records settle, and then change the
// view with mode() and read each mesh's current material through kind_of().
class ShippedBuildingsInViews : public test::BuildingWorld {
 protected:
  void SetUp() override {
    test::BuildingWorld::SetUp();
    // `app` belongs to the base class, so the base set-up has to run before the plug-ins can be
    // added to it.
    app->add_plugins(ViewMaterialsPlugin{}, ViewModeMaskPlugin{}, MaskRenderPhasePlugin{}, MekframeLensPlugin{},
                     SelectiveSaturationPlugin{});
    shared = world().resource_mut<Materials>().add(tw::render::StandardMaterial{});
  }
  // The building and the mesh under it (all meshes share one material, as instanced models do).
  std::pair<Entity, Entity> place(B kind, glm::ivec3 anchor) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    const auto r = spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false});
    // ADD_FAILURE does not end the function. On an error the std::get below throws, so no test
    // goes on with a building that was not spawned.
    if (const auto* err = std::get_if<BuildingSpawnError>(&r)) ADD_FAILURE() << err->message();
    const Entity b = std::get<Entity>(r);
    // The mesh is a child of the building, so a view has to walk down the hierarchy to convert it.
    const Entity m = world().spawn(tw::render::Mesh3d{}, MeshMaterial3d{shared}, tw::ecs::ChildOf{b}).id();
    return {b, m};
  }
  void mode(GlobalViewMode m) {
    world().resource_mut<GlobalViewModeState>().current = m;
    frame();
  }
  ViewMaterialKind kind_of(Entity mesh) {
    return view_material_kind(world().resource<Materials>(), world().get<MeshMaterial3d>(mesh)->material);
  }
  Id<Material> shared;
};

TEST_F(ShippedBuildingsInViews, ConsumersTakeThePowerViewMachinesTheProductivityViewAndAllComeBack) {
  const auto [fabricator, fab_mesh] = place(B::Fabricator, {0, 0, 0});
  const auto [furnace, furnace_mesh] = place(B::Furnace, {10, 0, 0});
  const auto [core, core_mesh] = place(B::Tier1Core, {20, 0, 20});
  const auto [pole, pole_mesh] = place(B::PowerPole, {0, 0, 10});
  frame();
  // Both are preconditions. The core must carry telemetry, or its exclusion from the productivity
  // view below would prove nothing.
  ASSERT_TRUE(world().has<PowerConsumer>(fabricator));
  ASSERT_TRUE(world().has<ProductionTelemetry>(core));

  mode(GlobalViewMode::Power);
  EXPECT_EQ(kind_of(fab_mesh), ViewMaterialKind::PowerView);
  EXPECT_EQ(kind_of(furnace_mesh), ViewMaterialKind::PowerView);
  EXPECT_EQ(kind_of(core_mesh), ViewMaterialKind::Standard) << "the core produces, it does not consume";
  EXPECT_EQ(kind_of(pole_mesh), ViewMaterialKind::Standard);

  // There is no return to Normal in between, so the meshes still hold power-view materials when
  // this conversion starts.
  mode(GlobalViewMode::Productivity);
  EXPECT_EQ(kind_of(fab_mesh), ViewMaterialKind::ProductivityView);
  EXPECT_EQ(kind_of(furnace_mesh), ViewMaterialKind::ProductivityView);
  EXPECT_EQ(kind_of(core_mesh), ViewMaterialKind::Standard) << "never the tier-1 core";
  EXPECT_TRUE(world().has<ViewModeHighlighted>(fab_mesh));

  mode(GlobalViewMode::Normal);
  for (Entity m : {fab_mesh, furnace_mesh, core_mesh, pole_mesh}) {
    // The handles are compared, not the looks: a copy with equal values would fail here.
    EXPECT_EQ(world().get<MeshMaterial3d>(m)->material, shared);
    EXPECT_FALSE(world().has<ViewModeHighlighted>(m));
  }
  EXPECT_TRUE(world().resource<OriginalMaterialStorage>().building_materials.empty());
}

}  // namespace
}  // namespace tarn
