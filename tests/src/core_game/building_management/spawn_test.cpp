// Spawning buildings into a headless world: components, footprint, support platforms over gaps, camera
// bounds, and what a player placement announces.
#include <cmath>

#include "audio/audio_mix.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "physics/components.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;

class Spawn : public test::BuildingWorld {
 protected:
  // Takes the rotation as an index from 0 to 3 and works out the footprint centre that the request
  // must carry. The definition is dereferenced unchecked, so the kind must still be registered; a
  // test that erases a definition has to call spawn_building itself.
  BuildingSpawnResult spawn(B kind, glm::ivec3 anchor, std::uint8_t rot, bool platforms, bool player) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    return spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, rotation_from_index(rot)), kind, rot, platforms, player});
  }
  // On an error this records the message first, then std::get throws and ends the test, so the
  // reason for the failure is not lost.
  Entity spawned(const BuildingSpawnResult& r) {
    if (const auto* err = std::get_if<BuildingSpawnError>(&r)) ADD_FAILURE() << err->message();
    return std::get<Entity>(r);
  }
  // Counts by parent link, so platforms belonging to other buildings in the same world are left
  // out.
  std::size_t platforms_of(Entity e) {
    std::size_t n = 0;
    for (auto [p, parent] : world().query<const SupportPlatform&, const tw::ecs::ChildOf&>()) {
      (void)p;
      if (parent.parent == e) ++n;
    }
    return n;
  }
  std::size_t built_messages() {
    // The cursor is new on each call, so the count does not depend on earlier calls to this
    // helper.
    tw::ecs::MessageCursor c;
    std::size_t n = 0;
    for (const auto& m : read_messages(world().resource<tw::ecs::Messages<BuildingBuilt>>(), c)) {
      (void)m;
      ++n;
    }
    return n;
  }
};

TEST_F(Spawn, NewGameCoreAtItsFixedCellCarriesItsStartingRecords) {
  const Entity core = spawned(spawn(B::Tier1Core, {256, 2, 256}, 0, false, false));
  auto& w = world();
  EXPECT_EQ(w.get<GridAnchor>(core)->cell, glm::ivec3(256, 2, 256));
  EXPECT_EQ(*w.get<Building>(core), (Building{B::Tier1Core, 2, 2, 2}));
  // The translation is the footprint centre in x and z but the anchor height in y. Two cells
  // starting at 256 have their middle at 256.5, so cell centres lie on whole coordinates.
  EXPECT_EQ(w.get<tw::transform::Transform>(core)->translation, glm::vec3(256.5f, 2.0f, 256.5f));
  const BuildingCycle cycle = *w.get<BuildingCycle>(core);
  // Having a cycle and running it are separate: the core knows its 5 second duration but stays
  // inactive until something starts it.
  EXPECT_TRUE(cycle.has_cycle);
  EXPECT_FALSE(cycle.active);  // no auto-start
  EXPECT_FLOAT_EQ(cycle.cycle_duration_secs, 5.0f);
  EXPECT_TRUE(w.has<Tier1CoreStorage>(core));
  EXPECT_TRUE(w.has<PowerProducer>(core));
  EXPECT_TRUE(w.has<MachineAudio>(core));
  EXPECT_FALSE(w.has<BeltConnectableThingAdded>(core));  // both connection lists are empty
  EXPECT_FALSE(w.has<PlayerDeletable>(core));
  EXPECT_EQ(w.resource<SpatialGrid>().cells_by_entity.at(core).size(), 8u);
  // The spawn was made with player set to false, and only a player's placement is announced.
  EXPECT_EQ(built_messages(), 0u);
}

TEST_F(Spawn, FabricatorAtRotationOneTakesItsRotatedCells) {
  const Entity f = spawned(spawn(B::Fabricator, {10, 0, 5}, 1, true, true));
  auto& w = world();
  const auto& t = *w.get<tw::transform::Transform>(f);
  EXPECT_NEAR(t.rotation.x, 0.0f, 1e-6);
  // A turn of 90 degrees about y has the quaternion (0, sin 45, 0, cos 45), hence the half angle
  // here.
  EXPECT_NEAR(t.rotation.y, std::sin(M_PI / 4), 1e-6);
  EXPECT_NEAR(t.rotation.z, 0.0f, 1e-6);
  EXPECT_NEAR(t.rotation.w, std::cos(M_PI / 4), 1e-6);
  // A quarter turn takes +X to -Z.
  const glm::vec3 turned = t.rotation * glm::vec3(1, 0, 0);
  EXPECT_NEAR(turned.z, -1.0f, 1e-6);
  // The stored extents stay unrotated. The turn is kept in BuildingRotation, and only the grid
  // cells show the swapped box, so applying the rotation to these extents again elsewhere is
  // correct, while storing them turned would swap them twice.
  EXPECT_EQ(*w.get<Building>(f), (Building{B::Fabricator, 3, 2, 1}));
  EXPECT_EQ(*w.get<BuildingRotation>(f), BuildingRotation::Degrees90);
  const auto& grid = w.resource<SpatialGrid>();
  for (int y = 0; y < 2; ++y)
    for (int z = 5; z <= 7; ++z) EXPECT_EQ(grid.at({10, y, z}), f) << y << "," << z;
  EXPECT_FALSE(grid.at({11, 0, 5}));
  EXPECT_EQ(w.get<BeltConnectableThingAdded>(f)->cell, glm::ivec3(10, 0, 5));
  EXPECT_EQ(built_messages(), 1u);
  // Camera bounds: the footprint rectangle with the 20-cell allowance.
  const auto& cam = *w.get<CameraBoundsFootprint>(f);
  // The turned footprint spans x 10 to 11 and z 5 to 8. Taking 20 from the low edges gives -10 and
  // -15; adding 20 to the high edges gives 31 and 28.
  EXPECT_EQ(cam.min, (std::array<float, 2>{-10.0f, -15.0f}));
  EXPECT_EQ(cam.max, (std::array<float, 2>{31.0f, 28.0f}));
}

TEST_F(Spawn, ABuildingIsInTheGridWhenItJoinsTheBeltNetwork) {
  // What the belt-network observer sees of the grid at the moment the building joins.
  std::vector<std::optional<Entity>> seen;
  // The observer runs when the component is added, so it catches the order of steps inside the
  // spawn. If the grid were filled after the component, the lookup at the anchor would find
  // nothing and seen would hold empty optionals.
  world().add_observer([&](tw::ecs::On<tw::ecs::Add, BeltConnectableThingAdded> ev, tw::ecs::World& w) {
    seen.push_back(w.resource<SpatialGrid>().at(w.get<BeltConnectableThingAdded>(ev.entity())->cell));
  });
  const Entity belt = spawned(spawn(B::BeltStraightLevel0, {4, 0, 4}, 0, false, true));
  const Entity furnace = spawned(spawn(B::Furnace, {8, 0, 4}, 0, false, true));
  EXPECT_EQ(seen, (std::vector<std::optional<Entity>>{belt, furnace}));
}

TEST_F(Spawn, PlayerPlacementOverTakenCellsIsRefusedButALoadTakesThemOver) {
  const Entity first = spawned(spawn(B::BasePlate, {0, 0, 0}, 0, false, true));
  // Only the player flag differs between this spawn and the later one that succeeds. With it set,
  // occupied cells refuse the placement before any entity exists; without it, the grid insert
  // takes the cell from its owner.
  const auto refused = spawn(B::BeltStraightLevel0, {2, 0, 2}, 0, false, true);
  ASSERT_TRUE(std::holds_alternative<BuildingSpawnError>(refused));
  EXPECT_EQ(std::get<BuildingSpawnError>(refused).message(), "Area is occupied by another building");
  EXPECT_EQ(count_buildings(B::BeltStraightLevel0), 0u);
  const Entity loaded = spawned(spawn(B::BeltStraightLevel0, {2, 0, 2}, 0, false, false));
  EXPECT_EQ(world().resource<SpatialGrid>().at({2, 0, 2}), loaded);
  // The plate had 25 cells and loses just the one under the belt. It remains a building with an
  // entry in the grid.
  EXPECT_EQ(world().resource<SpatialGrid>().cells_by_entity.at(first).size(), 24u);
}

TEST_F(Spawn, LevelOneBeltOccupiesTheCellAboveItsAnchorAndCastsFromItsOwnColumn) {
  // Ground heights must be set before the spawn, since the rays are cast during it.
  ground->heights[{4, 4}] = -1.0f;
  const Entity belt = spawned(spawn(B::BeltCurveLevel1, {4, 0, 4}, 3, true, false));
  // The definition's offset lifts the belt one cell, from y = 0 to y = 1. The offset has no x or z
  // part, so even at rotation 3 the single ray goes down the anchor's own column.
  EXPECT_EQ(world().resource<SpatialGrid>().cells_by_entity.at(belt), (std::vector<glm::ivec3>{{4, 1, 4}}));
  EXPECT_EQ(ground->rays, 1);
  EXPECT_EQ(platforms_of(belt), 1u);
}

// One ground profile and the number of platforms it should produce under a building three columns
// wide.
struct GroundCase {
  const char* name;
  float lowered;  // how far one column under the building lies below the anchor
  std::size_t platforms;
};

// The decision is made for the whole footprint: one low column is enough to put a platform under
// all three. The tolerance lies between 0.005, which still counts as flat, and 0.02, which counts
// as a gap.
TEST_F(Spawn, PlatformsAppearUnderEveryCellOnlyWhenSomeGroundLiesLower) {
  const GroundCase cases[] = {{"flat", 0.0f, 0}, {"within tolerance", 0.005f, 0}, {"gap", 0.02f, 3}, {"deep", 4.0f, 3}};
  int x = 0;
  for (const auto& c : cases) {
    // Lowers the middle of the three columns. Each case moves 10 cells along x, so neither its
    // ground nor its building meets those of the previous case.
    ground->heights[{x + 1, 0}] = -c.lowered;
    const Entity f = spawned(spawn(B::Fabricator, {x, 0, 0}, 0, true, false));
    EXPECT_EQ(platforms_of(f), c.platforms) << c.name;
    x += 10;
  }
}

TEST_F(Spawn, PlatformsSitAtTheAnchorHeightInTheBuildingsFrame) {
  ground->heights[{10, 6}] = -3.0f;
  const Entity f = spawned(spawn(B::Fabricator, {10, 0, 5}, 1, true, false));
  const auto& building = *world().get<tw::transform::Transform>(f);
  std::vector<glm::vec3> in_world;
  for (Entity child : *world().get<tw::ecs::Children>(f)) {
    if (!world().has<SupportPlatform>(child)) continue;
    const glm::vec3 local = world().get<tw::transform::Transform>(child)->translation;
    // The ground is 3 below, yet the platform stays level with the anchor: its height does not
    // follow the ground.
    EXPECT_NEAR(local.y, 0.0f, 1e-5);
    // Takes the platform from the building's frame back to the world. The building's centre is
    // (10, 0, 6), so column (10, 0, 5) is (0, 0, -1) away in the world and (1, 0, 0) in the
    // building's frame, because the quarter turn takes +X to -Z.
    in_world.push_back(building.translation + building.rotation * local);
  }
  // Each platform, carried by the turned building, lands on the column its ray was cast over, in casting order
  // (a platform placed with the rotation instead of its inverse lands on the mirrored column).
  const std::vector<glm::vec3> columns{{10, 0, 5}, {10, 0, 6}, {10, 0, 7}};
  ASSERT_EQ(in_world.size(), columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_NEAR(in_world[i].x, columns[i].x, 1e-5) << i;
    EXPECT_NEAR(in_world[i].y, columns[i].y, 1e-5) << i;
    EXPECT_NEAR(in_world[i].z, columns[i].z, 1e-5) << i;
  }
}

TEST_F(Spawn, MiningMachineCastsOnlyAlongTheRimOfItsFootprint) {
  spawned(spawn(B::MiningMachine, {0, 0, 0}, 0, true, false));
  // The rim of a footprint w by d columns has 2w + 2d - 4 of them, which is 20 when w + d = 12.
  // Casting under the whole footprint would take w * d rays.
  EXPECT_EQ(ground->rays, 20);
}

// Neither a peer's placement nor a building read from a save stops the program over a gap in the ground.
TEST_F(Spawn, MissingGroundIsAnErrorAndSpawnsNothing) {
  // The hole is under the middle of the three columns, so the failure arrives partway through the
  // footprint, and the message has to name that tile and not the anchor.
  ground->holes[{1, 0}] = true;
  for (bool player : {true, false}) {
    SCOPED_TRACE(player ? "player placement" : "loaded building");
    const auto r = spawn(B::Fabricator, {0, 0, 0}, 0, true, player);
    ASSERT_TRUE(std::holds_alternative<BuildingSpawnError>(r));
    EXPECT_EQ(std::get<BuildingSpawnError>(r).message(),
              "fabricator: missing terrain collider under tile (1, 0, 0) for support platform");
    // No entity and no cells remain after the error, so the second pass starts from the same empty
    // world as the first.
    EXPECT_EQ(count_buildings(B::Fabricator), 0u);
    EXPECT_TRUE(world().resource<SpatialGrid>().cells.empty());
  }
}

TEST_F(Spawn, UnknownDefinitionAndMissingModelAreReported) {
  // Only the model is erased here. The definition stays, so the spawn gets past its definition
  // lookup and fails on the scene.
  world().resource_mut<BuildingRegistry>().scenes.erase(B::Merger);
  const auto no_model = spawn(B::Merger, {0, 0, 0}, 0, false, true);
  EXPECT_EQ(std::get<BuildingSpawnError>(no_model).message(), "Model handle not found for building: merger");
  world().resource_mut<BuildingRegistry>().index.definitions.erase(B::Splitter);
  // Calls spawn_building directly because the fixture's helper would dereference the erased
  // definition. The centre can stay zero, as the request fails before a building is placed.
  const auto no_def = spawn_building(world(), {{0, 0, 0}, {}, B::Splitter, 0, false, true});
  EXPECT_EQ(std::get<BuildingSpawnError>(no_def).message(), "Building definition not found: splitter");
  EXPECT_TRUE(world().resource<SpatialGrid>().cells.empty());
}

TEST_F(Spawn, DefinitionRecordsAreInsertedAndAutoStartExtractorsRun) {
  const Entity m = spawned(spawn(B::MiningMachine, {0, 0, 0}, 0, false, false));
  auto& w = world();
  EXPECT_EQ(w.get<MachineProduction>(m)->selected_recipe_id, GivenRecipe::ExtractIronOre);
  // The extractor runs from the moment it is spawned, with its recipe already chosen, whereas the
  // core has a cycle that waits.
  EXPECT_TRUE(w.get<BuildingCycle>(m)->active);
  EXPECT_FLOAT_EQ(w.get<PowerConsumer>(m)->demand_mw, 15.0f);
  EXPECT_FALSE(w.has<BeltInputBuffer>(m));
  const Entity belt = spawned(spawn(B::BeltStraightLevel0, {20, 0, 0}, 0, false, false));
  EXPECT_FALSE(w.has<BeltOutputBuffer>(belt));
  // A belt still carries a BuildingCycle record, so code that looks for machines has to test
  // has_cycle and not just whether the component is there.
  EXPECT_FALSE(w.get<BuildingCycle>(belt)->has_cycle);
}

// Scene ready on a building: its loading marker goes, and its colliders come one frame later; on a platform
// only the marker goes. A building that already has a body is left as it is.
TEST_F(Spawn, SceneReadyClearsLoadingAndAddsTheBuildingsPhysicsAFrameLater) {
  // One low column gives the building three platforms, whose own loading markers are needed
  // further down.
  ground->heights[{1, 0}] = -1.0f;
  const Entity f = spawned(spawn(B::Fabricator, {0, 0, 0}, 0, true, false));
  std::vector<Entity> platforms;
  for (auto [e, p] : world().query<Entity, const SupportPlatform&>()) {
    (void)p;
    platforms.push_back(e);
  }
  ASSERT_EQ(platforms.size(), 3u);
  EXPECT_TRUE(world().has<StillLoading>(f));
  world().trigger_targets(tw::scene::SceneInstanceReady{f}, f);
  world().flush();
  // These checks come before the next frame: the event and the flush alone clear the marker and
  // leave the request for physics, which the frame then turns into a body and colliders.
  EXPECT_FALSE(world().has<StillLoading>(f));
  EXPECT_TRUE(world().has<NeedsBuildingPhysics>(f));
  EXPECT_TRUE(world().has<StillLoading>(platforms[0])) << "each scene clears only its own entity";
  frame();
  EXPECT_FALSE(world().has<NeedsBuildingPhysics>(f));
  EXPECT_TRUE(world().has<tw::physics::RigidBody>(f));
  EXPECT_TRUE(world().has<tw::physics::ColliderConstructorHierarchy>(f));
  EXPECT_EQ(*world().get<tw::physics::CollisionLayers>(f), (tw::physics::CollisionLayers{2, 27}));

  world().trigger_targets(tw::scene::SceneInstanceReady{platforms[0]}, platforms[0]);
  world().flush();
  EXPECT_FALSE(world().has<StillLoading>(platforms[0]));
  EXPECT_FALSE(world().has<NeedsBuildingPhysics>(platforms[0]));

  // A second scene-ready event (the model re-instanced) finds the body and adds nothing.
  world().trigger_targets(tw::scene::SceneInstanceReady{f}, f);
  world().flush();
  EXPECT_FALSE(world().has<NeedsBuildingPhysics>(f));
}

// The new world's core as the game set-up spawns it: its fixed cell, the footprint centre, no announcement;
// without a definition the set-up is told so.
TEST_F(Spawn, TheNewWorldSpawnPlacesTheCoreOrReportsAMissingDefinition) {
  const BuildingSpawnResult r = spawn_new_world_tier1_core(world());
  ASSERT_TRUE(std::holds_alternative<Entity>(r)) << std::get<BuildingSpawnError>(r).message();
  const Entity core = std::get<Entity>(r);
  EXPECT_EQ(world().get<GridAnchor>(core)->cell, glm::ivec3(256, 2, 256));
  EXPECT_EQ(world().get<tw::transform::Transform>(core)->translation, glm::vec3(256.5f, 2.0f, 256.5f));
  // Rays are cast only to decide on platforms, so a count of zero shows that none were asked for.
  EXPECT_EQ(ground->rays, 0) << "no support platforms for the core";
  EXPECT_EQ(built_messages(), 0u);

  // The core spawned above still exists; the second call fails purely because of the lookup, and
  // the error carries both a kind to branch on and a text.
  world().resource_mut<BuildingRegistry>().index.definitions.erase(B::Tier1Core);
  const BuildingSpawnResult missing = spawn_new_world_tier1_core(world());
  ASSERT_TRUE(std::holds_alternative<BuildingSpawnError>(missing));
  EXPECT_EQ(std::get<BuildingSpawnError>(missing).kind, BuildingSpawnError::Kind::DefinitionNotFound);
  EXPECT_EQ(std::get<BuildingSpawnError>(missing).message(), "Building definition not found: tier1_core");
}

TEST(CameraBounds, ChunksUseTwiceTheMarginOrderedByZThenX) {
  const CameraBoundsFootprint f = camera_bounds_footprint_from_rect(0, 0, 2, 2, 8);
  // The margin of 8 widens the rectangle once here, from 0..2 to -8..10, while the chunk range
  // below widens it by 16, to -16..18.
  EXPECT_EQ(f.min, (std::array<float, 2>{-8, -8}));
  EXPECT_EQ(f.max, (std::array<float, 2>{10, 10}));
  // x and z from floor(-16) >> 4 = -1 to floor(17.9999) >> 4 = 1.
  ASSERT_EQ(f.chunks.size(), 9u);
  EXPECT_EQ(f.chunks.front(), ChunkCoord(-1, -1));
  // The second entry moves in x while z stays at -1, so x is the inner loop and the 3 by 3 block
  // ends at (1, 1).
  EXPECT_EQ(f.chunks[1], ChunkCoord(0, -1));
  EXPECT_EQ(f.chunks.back(), ChunkCoord(1, 1));
  EXPECT_TRUE(camera_bounds_footprint_from_rect(40, 40, 4, 4, 0).chunks.empty());
}

}  // namespace
}  // namespace tarn
