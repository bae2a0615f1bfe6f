#include <gtest/gtest.h>

#include "core_game/building_management/components.hpp"
#include "core_game/power/grid_evaluation.hpp"
#include "power_fixture.hpp"

namespace tarn {
namespace {

using test::PowerApp;
using tw::ecs::Entity;

// Stands in for the production systems: a machine runs while powered and has work; it stops otherwise.
struct Machines : PowerApp {
  std::vector<Entity> machines;
  bool has_work = true;

  Entity running_machine(glm::vec3 at) {
    const Entity e = machine(at);
    world().insert(e, BuildingCycle{1.0f, 1.0f, true, true});
    machines.push_back(e);
    return e;
  }
  void production_step() {
    for (Entity e : machines) {
      const bool run = has_work && world().get<PowerConsumer>(e)->powered;
      if (world().get<BuildingCycle>(e)->active != run) world().get_mut<BuildingCycle>(e)->active = run;
    }
  }
  void step() {
    frame();
    production_step();
  }
  const PowerGrid& grid() { return *world().get<PowerGrid>(grids().at(0)); }
  const PowerGrid& grid_of(Entity consumer) {
    return *world().get<PowerGrid>(*world().get<PowerConsumer>(consumer)->grid);
  }
  int powered_count() {
    int n = 0;
    for (Entity e : machines) n += world().get<PowerConsumer>(e)->powered ? 1 : 0;
    return n;
  }
};

TEST(PowerEvaluation, ElevenFabricatorsTripAHundredMegawattGridForGood) {
  Machines m;
  m.pole({0, 0, 0});
  m.generator({3, 0, 0});
  for (int i = 0; i < 11; ++i) m.running_machine({float(i) - 5.0f, 0, 5});
  m.step();
  const Entity g = m.grids().at(0);
  EXPECT_TRUE(m.grid().tripped);
  EXPECT_FLOAT_EQ(m.grid().total_demand_mw, 110.0f);
  EXPECT_EQ(m.powered_count(), 0);

  for (int i = 0; i < 5; ++i) m.step();  // machines stop, demand falls, the latch holds
  EXPECT_EQ(m.grids().at(0), g);
  EXPECT_TRUE(m.grid().tripped);
  EXPECT_FLOAT_EQ(m.grid().total_demand_mw, 0.0f);
  EXPECT_EQ(m.powered_count(), 0);

  // The reset of the pole panel clears it; the same machines trip it again.
  ASSERT_TRUE(reset_grid_trip(m.world(), g));
  m.frame();
  EXPECT_FALSE(m.grid().tripped);
  EXPECT_EQ(m.powered_count(), 11);
  m.production_step();
  m.step();
  EXPECT_TRUE(m.grid().tripped);
  EXPECT_FALSE(reset_grid_trip(m.world(), m.machines[0]));
}

TEST(PowerEvaluation, RebuildClearsTheTrip) {
  Machines m;
  m.pole({0, 0, 0});
  m.generator({3, 0, 0});
  for (int i = 0; i < 11; ++i) m.running_machine({float(i) - 5.0f, 0, 5});
  m.step();
  ASSERT_TRUE(m.grid().tripped);
  m.world().despawn(m.machines.back());
  m.machines.pop_back();
  m.step();
  EXPECT_FALSE(m.grid().tripped);
  EXPECT_EQ(m.powered_count(), 10);
}

TEST(PowerEvaluation, DemandEqualToCapacityDoesNotTrip) {
  Machines m;
  m.pole({0, 0, 0});
  m.generator({3, 0, 0});
  for (int i = 0; i < 10; ++i) m.running_machine({float(i) - 5.0f, 0, 5});
  for (int i = 0; i < 3; ++i) m.step();
  EXPECT_FALSE(m.grid().tripped);
  EXPECT_FLOAT_EQ(m.grid().total_demand_mw, 100.0f);
  EXPECT_FLOAT_EQ(m.grid().total_capacity_mw, 100.0f);
  EXPECT_EQ(m.powered_count(), 10);

  m.has_work = false;  // machines without inputs stop drawing in the next frame
  m.production_step();
  m.frame();
  EXPECT_FLOAT_EQ(m.grid().total_demand_mw, 0.0f);
  EXPECT_EQ(m.powered_count(), 10);
}

// Replication resends every grid marked changed, to every client, every frame: a grid in a factory that runs
// steadily must stay unmarked until its totals or its trip change.
struct GridChanges {
  int marked = 0;
};

TEST(PowerEvaluation, AGridIsMarkedChangedOnlyWhenItsTotalsChange) {
  Machines m;
  m.pole({0, 0, 0});
  m.generator({3, 0, 0});
  for (int i = 0; i < 3; ++i) m.running_machine({float(i), 0, 5});
  m.app.init_resource<GridChanges>();
  m.app.add_systems(tw::app::Last, [](tw::ecs::Query<Entity, tw::ecs::Changed<PowerGrid>> q,
                                      tw::ecs::ResMut<GridChanges> c) { c->marked += int(q.count()); });
  for (int i = 0; i < 3; ++i) m.step();
  ASSERT_FLOAT_EQ(m.grid().total_demand_mw, 30.0f);
  const auto marked = [&] { return m.world().resource<GridChanges>().marked; };
  const int settled = marked();
  for (int i = 0; i < 5; ++i) m.step();
  EXPECT_EQ(marked(), settled) << "nothing changed, yet the grid was written";

  m.has_work = false;
  m.production_step();
  m.frame();
  EXPECT_FLOAT_EQ(m.grid().total_demand_mw, 0.0f);
  EXPECT_EQ(marked(), settled + 1);
}

TEST(PowerEvaluation, NoCapacityNeverPowersAndNeverTrips) {
  Machines m;
  m.pole({0, 0, 0});
  const Entity gen = m.generator({3, 0, 0});
  m.world().get_mut<PowerProducer>(gen)->active = false;
  m.running_machine({1, 0, 1});
  const Entity lone = m.running_machine({100, 0, 100});
  for (int i = 0; i < 3; ++i) m.step();
  EXPECT_FALSE(m.grid().tripped);
  EXPECT_FLOAT_EQ(m.grid().total_capacity_mw, 0.0f);
  EXPECT_EQ(m.powered_count(), 0);
  EXPECT_FALSE(m.world().get<PowerConsumer>(lone)->grid.has_value());
}

// Grids are not saved: a consumer restored unpowered on a grid with capacity was on a tripped grid, which trips
// again before anything is powered. Without capacity nothing is tripped; the marks go once looked at.
TEST(PowerEvaluation, ConsumersRestoredUnpoweredTripTheirRebuiltGridOnce) {
  Machines m;
  m.pole({0, 0, 0});
  m.generator({3, 0, 0});
  for (int i = 0; i < 2; ++i) {
    const Entity e = m.running_machine({float(i), 0, 5});
    m.world().get_mut<BuildingCycle>(e)->active = false;  // stopped by the trip before the save
    m.world().insert(e, RestoredUnpowered{});
  }
  m.pole({100, 0, 100});
  const Entity dark = m.machine({101, 0, 100});
  m.world().insert(dark, RestoredUnpowered{});
  m.step();
  EXPECT_TRUE(m.grid_of(m.machines[0]).tripped);
  EXPECT_EQ(m.powered_count(), 0);
  EXPECT_FALSE(m.grid_of(dark).tripped) << "a grid without capacity powers nothing anyway";
  for (Entity e : {m.machines[0], m.machines[1], dark}) EXPECT_FALSE(m.world().has<RestoredUnpowered>(e));

  ASSERT_TRUE(reset_grid_trip(m.world(), *m.world().get<PowerConsumer>(m.machines[0])->grid));
  m.step();
  EXPECT_FALSE(m.grid_of(m.machines[0]).tripped);
  EXPECT_EQ(m.powered_count(), 2);
}

TEST(PowerEvaluation, CoreCarriesTenMachines) {
  Machines m;
  m.core({0, 0, 0});
  for (int i = 0; i < 10; ++i) m.running_machine({float(i) * 2.0f, 0, 10});
  for (int i = 0; i < 3; ++i) m.step();
  EXPECT_FALSE(m.grid().tripped);
  EXPECT_FLOAT_EQ(m.grid().total_capacity_mw, 4000.0f);
  EXPECT_FLOAT_EQ(m.grid().total_demand_mw, 100.0f);
  EXPECT_EQ(m.powered_count(), 10);
}

}  // namespace
}  // namespace tarn
