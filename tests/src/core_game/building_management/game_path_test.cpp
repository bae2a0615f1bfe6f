// The real game plug-in with the buildings: a new game loads the shipped definitions, spawns the tier-1 core
// through the building spawn, reports the permission flags and reaches Global; leaving the game takes the
// buildings and their cells away.
#include <gtest/gtest.h>

#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/core_game.hpp"
#include "core_game/item_logistics/items/items_plugin.hpp"
#include "core_game/production/recipes_plugin.hpp"
#include "game_fixture.hpp"
#include "game_state.hpp"
#include "physics/components.hpp"
#include "scene/scene.hpp"
#include "transform/transform.hpp"

namespace tarn {
namespace {

using tw::app::NextState;
using tw::app::State;
using tw::ecs::Entity;

class BuildingGamePath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shipped definition files as they are; every other file of the collections as a placeholder.
    testing::add_game_content(fixture_);
    table_ = fixture_.table();
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table_}, tw::asset::AssetPlugin{},
                     tw::scene::ScenePlugin{});
    app_.init_state<GameState>();
    app_.add_plugins(game_plugin);
    // Until the game plug-in hosts them.
    if (!app_.is_plugin_added<ItemsPlugin>()) app_.add_plugins(ItemsPlugin{});
    if (!app_.is_plugin_added<RecipesPlugin>()) app_.add_plugins(RecipesPlugin{});
    app_.update(std::chrono::milliseconds(1));
  }
  tw::ecs::World& world() { return app_.world(); }
  template <class S>
  std::optional<S> state() {
    const auto* s = world().get_resource<State<S>>();
    return s ? std::optional<S>(s->get()) : std::nullopt;
  }
  std::vector<Entity> cores() {
    std::vector<Entity> out;
    for (auto [e, b] : world().query<Entity, const Building&>())
      if (b.kind == BuildingType::Tier1Core) out.push_back(e);
    return out;
  }
  void enter_game() {
    world().resource_mut<NextState<GameState>>().set(GameState::Game);
    ASSERT_TRUE(testing::step_until(app_, [&] { return state<GameMode>() == GameMode::StageTwoLoading; }));
  }

  tw::asset::testing::FixtureTable fixture_;
  tw::asset::EmbeddedTable table_;
  tw::app::App app_;
};

TEST_F(BuildingGamePath, NewGameSpawnsTheCoreAndReachesGlobal) {
  enter_game();
  const auto& registry = world().resource<BuildingRegistry>();
  EXPECT_EQ(registry.index.definitions.size(), 23u);
  // The registry's handles are the canonical ones of the loaded models.
  ASSERT_TRUE(registry.assets.scene(BuildingType::Tier1Core));
  const auto& canonical = world().resource<CanonicalGltfRegistry>();
  EXPECT_EQ(*registry.assets.scene(BuildingType::Tier1Core),
            canonical.scenes.at("core/buildings/lost_ai_core/LostAICore_01_Rig.glb#Scene0"));
  EXPECT_EQ(*registry.assets.animation(BuildingType::Tier1Core),
            canonical.animations.at("core/buildings/lost_ai_core/LostAICore_01_Rig.glb#Animation1"));
  EXPECT_FALSE(registry.assets.animation(BuildingType::BeltStraightLevel0));
  ASSERT_TRUE(registry.assets.support_platform_scene);
  EXPECT_TRUE(registry.assets.belt_source_material);
  EXPECT_TRUE(registry.assets.sounds.at(BuildingType::Tier1Core).startup);

  const auto found = cores();
  ASSERT_EQ(found.size(), 1u);
  const Entity core = found[0];
  EXPECT_EQ(world().get<GridAnchor>(core)->cell, glm::ivec3(256, 2, 256));
  EXPECT_EQ(world().get<tw::transform::Transform>(core)->translation, glm::vec3(256.0f, 2.0f, 256.0f));
  EXPECT_EQ(world().resource<SpatialGrid>().at({257, 3, 257}), core);
  EXPECT_TRUE(world().has<tw::replication::Replicated>(core));

  const auto& acts = world().resource<StageTwoActivities>();
  EXPECT_TRUE(acts.get(kBuildPermissionsReadyFlag));
  EXPECT_TRUE(acts.get(kRecipePermissionsReadyFlag));
  EXPECT_TRUE(acts.get(StageTwoActivities::WorldSetup));

  // The core's model is instanced: its loading marker goes and its colliders follow a frame later.
  ASSERT_TRUE(testing::step_until(app_, [&] { return !world().has<StillLoading>(core); }));
  ASSERT_TRUE(testing::step_until(app_, [&] { return world().has<tw::physics::RigidBody>(core); }));
  EXPECT_FALSE(world().has<NeedsBuildingPhysics>(core));
  EXPECT_EQ(*world().get<tw::physics::CollisionLayers>(core),
            (tw::physics::CollisionLayers{kBuildingColliderMembership, kBuildingColliderFilters}));
  // The storage of its record.
  ASSERT_TRUE(world().has<Tier1CoreInventory>(core));
  EXPECT_EQ(world().get<Tier1CoreInventory>(core)->inner.slots.size(), 16u);

  // The activities other subsystems own, then the stage-two delay.
  auto& flags = world().resource_mut<StageTwoActivities>();
  for (std::size_t i = 0; i < 14; ++i) flags.set(i);
  ASSERT_TRUE(testing::step_until(app_, [&] { return state<GameMode>() == GameMode::Global; }));
  EXPECT_EQ(cores().size(), 1u);
  EXPECT_TRUE(world().resource<BuildingCostValidationState>().validated) << "costs checked against the loaded items";
}

TEST_F(BuildingGamePath, LeavingTheGameTakesBuildingsAndCellsAway) {
  enter_game();
  ASSERT_EQ(cores().size(), 1u);
  std::size_t permission_sets = 0;
  for (auto p : world().query<const BuildPermissions&>()) {
    (void)p;
    ++permission_sets;
  }
  EXPECT_EQ(permission_sets, 1u);
  world().resource_mut<NextState<GameState>>().set(GameState::Menu);
  app_.update(std::chrono::milliseconds(1));
  EXPECT_TRUE(cores().empty());
  EXPECT_TRUE(world().resource<SpatialGrid>().cells.empty());
  for (auto p : world().query<const BuildPermissions&>()) {
    (void)p;
    ADD_FAILURE() << "a permission set outlived the game";
  }

  // A second game gets exactly one new core.
  enter_game();
  EXPECT_EQ(cores().size(), 1u);
}

}  // namespace
}  // namespace tarn
