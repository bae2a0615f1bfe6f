// The power plug-in inside the running game: its singletons follow GameState, its chain follows GameMode,
// and grids form from buildings made by the real spawn.
#include "src/core_game/power/power_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;

class PowerInGame : public test::PowerWorld {};

TEST_F(PowerInGame, SingletonsLiveExactlyWhileTheGameRuns) {
  EXPECT_EQ(all_with<PowerGridDirtySingleton>().size(), 1u);
  EXPECT_EQ(all_with<PowerWireConnectionsSingleton>().size(), 1u);
  place(B::PowerPole, {0, 0, 0});
  place(B::PowerPole, {10, 0, 0});
  frame();
  ASSERT_EQ(grids().size(), 1u);
  ASSERT_EQ(all_with<PowerWire>().size(), 1u);

  state(GameState::Menu);
  EXPECT_TRUE(all_with<PowerGridDirtySingleton>().empty());
  EXPECT_TRUE(all_with<PowerWireConnectionsSingleton>().empty());
  EXPECT_TRUE(grids().empty());
  EXPECT_TRUE(all_with<PowerWire>().empty());

  state(GameState::Game);
  EXPECT_EQ(all_with<PowerGridDirtySingleton>().size(), 1u) << "one fresh pair, never a second one";
  EXPECT_EQ(all_with<PowerWireConnectionsSingleton>().size(), 1u);
}

TEST_F(PowerInGame, AJoiningClientSpawnsNoSingletons) {
  state(GameState::Menu);
  world().insert_resource(ConnectingClient{});
  state(GameState::Game);
  EXPECT_TRUE(all_with<PowerGridDirtySingleton>().empty());
  EXPECT_TRUE(all_with<PowerWireConnectionsSingleton>().empty());
}

TEST_F(PowerInGame, MarksMadeWhileLoadingWaitForTheFirstFrameAfter) {
  state(GameState::Menu);
  state(GameState::Game);  // GameMode starts at Loading
  ASSERT_EQ(world().resource<tw::app::State<GameMode>>().get(), GameMode::Loading);
  const Entity pole = place(B::PowerPole, {0, 0, 0});
  frame();
  frame();
  EXPECT_TRUE(dirty());
  EXPECT_TRUE(grids().empty());
  mode(GameMode::StageTwoLoading);
  EXPECT_FALSE(dirty());
  ASSERT_EQ(grids().size(), 1u);
  EXPECT_EQ(world().get<PowerGridNode>(pole)->grid_id, grids()[0]);
}

// Buildings spawned right before the frame are placed by their real position, not the origin their
// not-yet-propagated global transform would give.
TEST_F(PowerInGame, GridsUseThePositionOfBuildingsSpawnedThisFrame) {
  const Entity a = place(B::PowerPole, {0, 0, 0});
  const Entity b = place(B::PowerPole, {16, 0, 0});
  const Entity c = place(B::PowerPole, {31, 0, 0});
  frame();
  EXPECT_EQ(grids().size(), 2u);
  EXPECT_NE(world().get<PowerGridNode>(a)->grid_id, world().get<PowerGridNode>(b)->grid_id);
  EXPECT_EQ(world().get<PowerGridNode>(b)->grid_id, world().get<PowerGridNode>(c)->grid_id);
}

// After the first rebuild a placed pole goes the short way: it joins what it reaches from where it was spawned, in
// the frame it was spawned, and one out of reach makes a grid of its own.
TEST_F(PowerInGame, APoleSpawnedAfterTheFirstRebuildJoinsWhatItReaches) {
  const Entity core = place(B::Tier1Core, {0, 0, 0});
  frame();
  ASSERT_EQ(grids().size(), 1u);
  const Entity grid = *world().get<PowerGridNode>(core)->grid_id;
  const Entity near = place(B::PowerPole, {12, 0, 0});
  const Entity far = place(B::PowerPole, {200, 0, 0});
  frame();
  EXPECT_EQ(world().get<PowerGridNode>(near)->grid_id, grid);
  ASSERT_TRUE(world().get<PowerGridNode>(far)->grid_id);
  EXPECT_NE(world().get<PowerGridNode>(far)->grid_id, grid);
  EXPECT_EQ(grids().size(), 2u);
  EXPECT_EQ(world().get<PowerGrid>(grid)->nodes.size(), 2u);
}

struct OverloadCase {
  const char* name;
  int fabricators;
  bool trips;
};

class Overload : public test::PowerWorld, public ::testing::WithParamInterface<OverloadCase> {};

// A pole with a 100 MW generator and a row of running fabricators of 10 MW each.
TEST_P(Overload, FabricatorsOnAHundredMegawattGrid) {
  const OverloadCase& c = GetParam();
  const Entity pole = place(B::PowerPole, {0, 0, 0});
  place(B::Generator, {-3, 0, 5});
  const glm::ivec3 spots[] = {{-10, 0, -2}, {-6, 0, -2}, {-2, 0, -2}, {2, 0, -2}, {6, 0, -2}, {-10, 0, -4},
                              {-6, 0, -4},  {-2, 0, -4}, {2, 0, -4},  {6, 0, -4}, {-10, 0, 2}};
  std::vector<Entity> fabs;
  for (int i = 0; i < c.fabricators; ++i) {
    const Entity f = place(B::Fabricator, spots[i]);
    world().get_mut<MachineProduction>(f)->selected_recipe_id = GivenRecipe::FabricateScrews;
    *world().get_mut<BeltInputBuffer>(f) = {ItemType::IronIngot, 500};
    fabs.push_back(f);
  }
  for (int i = 0; i < 20; ++i) frame(std::chrono::milliseconds(50));
  ASSERT_EQ(grids().size(), 1u);
  const PowerGrid& g = grid_of(pole);
  EXPECT_FLOAT_EQ(g.total_capacity_mw, 100.0f);
  EXPECT_EQ(g.tripped, c.trips);
  for (Entity f : fabs) {
    EXPECT_EQ(world().get<PowerConsumer>(f)->powered, !c.trips);
    EXPECT_EQ(world().get<BuildingCycle>(f)->active, !c.trips) << "an unpowered machine stops";
  }
  if (c.trips) {
    EXPECT_FLOAT_EQ(g.total_demand_mw, 0.0f) << "the stopped machines draw nothing, yet the trip holds";
  } else {
    EXPECT_FLOAT_EQ(g.total_demand_mw, 10.0f * float(c.fabricators));
  }
}

INSTANTIATE_TEST_SUITE_P(Power, Overload,
                         ::testing::Values(OverloadCase{"TenRunAtFullCapacity", 10, false},
                                           OverloadCase{"ElevenTripItForGood", 11, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PowerInGame, OneRebuildPerDirtyFrame) {
  int grids_made = 0;
  app->add_observer([&](tw::ecs::On<tw::ecs::Add, PowerGridMarker>) { ++grids_made; });
  // The core carries a node and a producer; with three poles and two machines that is eight marks.
  const Entity core = place(B::Tier1Core, {0, 0, 0});
  place(B::PowerPole, {10, 0, 0});
  place(B::PowerPole, {20, 0, 0});
  place(B::PowerPole, {0, 0, 10});
  const Entity fab = place(B::Fabricator, {4, 0, 4});
  place(B::Furnace, {12, 0, 4});
  EXPECT_TRUE(dirty());
  frame();
  EXPECT_FALSE(dirty());
  EXPECT_EQ(grids_made, 1) << "one rebuild made the one grid";
  frame();
  frame();
  EXPECT_EQ(grids_made, 1) << "no rebuild without a mark";

  // Later changes touch only the grid they belong to, which keeps its entity.
  const Entity grid = grids()[0];
  world().despawn(fab);
  frame();
  EXPECT_FALSE(dirty());
  world().despawn(core);  // two components removed, two marks; the three poles still reach each other
  frame();
  EXPECT_FALSE(dirty());
  EXPECT_EQ(grids_made, 1);
  EXPECT_EQ(grids(), std::vector<Entity>{grid});
  EXPECT_EQ(world().get<PowerGrid>(grid)->nodes.size(), 3u);
}

// A grid id that comes with a node names a grid of another run; it is dropped on arrival and the rebuild sets
// the real one.
TEST_F(PowerInGame, ArrivingGridIdIsForgotten) {
  const Entity stranger = world().spawn(tw::transform::Transform{}).id();
  const Entity pole = place(B::PowerPole, {0, 0, 0});
  const Entity loaded = world().spawn(tw::transform::Transform{}, PowerGridNode{stranger, 15.0f, 6.0f}).id();
  EXPECT_FALSE(world().get<PowerGridNode>(loaded)->grid_id.has_value());
  frame();
  ASSERT_EQ(grids().size(), 1u);
  EXPECT_EQ(world().get<PowerGridNode>(loaded)->grid_id, grids()[0]);
  EXPECT_EQ(world().get<PowerGridNode>(pole)->grid_id, grids()[0]);
}

}  // namespace
}  // namespace tarn
