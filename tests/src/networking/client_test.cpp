// The joining client's completion of a replicated building, which arrives as records only: its model scene,
// and once the scene is in, the colliders by which the local player's rays select it (a panel opens only on a
// building a ray hits).
#include <gtest/gtest.h>

#include "asset/gltf.hpp"
#include "networking/client.hpp"
#include "physics/physics.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;

class ClientCompletion : public test::BuildingWorld {};

TEST_F(ClientCompletion, AReplicatedBuildingGetsItsSceneOnceAndItsCollidersWhenTheSceneIsIn) {
  // The model stands in for the pole's loaded one: only its presence counts here.
  world().resource_mut<BuildingRegistry>().assets.scenes[BuildingType::PowerPole] = {};
  const Entity pole = world().spawn(Building{BuildingType::PowerPole}, tw::transform::Transform{}).id();

  world().run_system_once(client_attach_replicated_building_scenes);
  ASSERT_TRUE(world().has<tw::scene::SceneRoot>(pole));
  EXPECT_TRUE(world().has<ClientBuildingSceneAttached>(pole));
  EXPECT_FALSE(world().has<tw::physics::RigidBody>(pole)) << "no colliders before the scene is in";

  world().trigger_targets(tw::scene::SceneInstanceReady{pole}, pole);
  world().flush();
  frame();
  EXPECT_TRUE(world().has<tw::physics::RigidBody>(pole));
  EXPECT_TRUE(world().has<tw::physics::ColliderConstructorHierarchy>(pole));
}

}  // namespace
}  // namespace tarn
