// The usage shown at the top of docs/ecs.md, kept compiling and behaving as described.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app.hpp"

using namespace tw::ecs;
using namespace tw::app;
using namespace std::chrono_literals;

namespace {
struct Transform {
  float x = 0;
};
struct Velocity {
  float x = 0;
};
struct Frozen {};
enum class GameState { Splash, Menu, Game };

// Scales by the frame's time: velocity 0.5 over a 100 ms frame adds 0.5 * 0.1 = 0.05 to x.
void move(Query<Transform&, const Velocity&, Without<Frozen>> q, Res<Time<>> time) {
  for (auto [t, v] : q) t.x += v.x * time->delta_secs();
}
// Adds one entity per frame spent in Game. The id is usable at once, so the Name can be queued for
// the entity in a second command.
void spawn_things(Commands cmd) {
  Entity e = cmd.spawn(Transform{}, Velocity{1}).id();
  cmd.entity(e).insert(Name{"x"});
}
void setup(Commands cmd) { cmd.spawn(Name{"camera"}); }
}  // namespace

TEST(Example, QuickTourRunsAsDocumented) {
  App app;
  app.add_plugins(MinimalPlugins{})
      .init_state<GameState>()
      .add_systems(Update, systems(move, spawn_things).chain().run_if(in_state(GameState::Game)))
      .add_systems(OnEnter(GameState::Game), setup);
  int frozen = 0;
  app.add_observer([&](On<Add, Transform> ev, Commands cmd, Query<const Velocity&> v) {
    // The result is tested before it is dereferenced, since a Transform may be added to an entity
    // without a Velocity.
    if (v.get(ev.entity()) && v.get(ev.entity())->x > 1) {
      cmd.entity(ev.entity()).insert(Frozen{});
      ++frozen;
    }
  });
  Entity fast = app.world().spawn(Transform{}, Velocity{2}).id();
  Entity slow = app.world().spawn(Transform{}, Velocity{0.5f}).id();
  EXPECT_EQ(frozen, 1) << "Add fires once all components of the spawn are in place";
  EXPECT_TRUE(app.world().has<Frozen>(fast));

  app.update(100ms);  // Splash: nothing moves
  EXPECT_EQ(app.world().get<Transform>(slow)->x, 0.0f);
  app.world().resource_mut<NextState<GameState>>().set(GameState::Game);
  // The requested switch is carried out before Update, so setup, move and spawn_things all run in
  // this same frame.
  app.update(100ms);
  EXPECT_NEAR(app.world().get<Transform>(slow)->x, 0.05f, 1e-6);
  EXPECT_EQ(app.world().get<Transform>(fast)->x, 0.0f);
  std::size_t named = app.world().query<const Name&>().count();
  EXPECT_EQ(named, 2u);  // camera + one spawned thing
  app.update(100ms);
  EXPECT_EQ(app.world().query<const Name&>().count(), 3u);
  // Tuples of systems are groups too.
  std::size_t frozen_seen = 0;
  app.add_systems(PostUpdate, std::tuple{[&](Query<With<Frozen>> q) { frozen_seen = q.count(); }});
  app.update(100ms);
  // Still only the fast entity: those from spawn_things have velocity 1, and the observer freezes
  // above 1.
  EXPECT_EQ(frozen_seen, 1u);
}
