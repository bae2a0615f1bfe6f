/*
 * Checks that commands queued in a system, or closures pushed straight into a CommandQueue, touch
 * the world only when the queue is applied, and then in the order they were queued. Most tests run
 * one system through run_system_once, which has applied the commands by the time it returns, so
 * the world can be examined on the next line. The queue is also driven by hand, to show that
 * closures are destroyed whether they ran or not.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ecs/ecs.hpp"

using namespace tw::ecs;

namespace {
struct A {
  int v = 0;
};
struct B {
  std::string s;
};
struct Log {
  std::vector<std::string> lines;
};
}  // namespace

TEST(Commands, AppliedAfterTheSystemInQueueOrder) {
  World w;
  w.insert_resource(Log{});
  Entity spawned;
  w.run_system_once([&](Commands cmd, Query<const A&> q) {
    // The id is handed out at once although the entity is not alive yet, so later commands of the
    // same system can already name it.
    spawned = cmd.spawn(A{1}, B{"x"}).id();
    cmd.entity(spawned).insert(A{2});  // later command wins
    cmd.queue([](World& later) { later.resource_mut<Log>().lines.push_back("closure"); });
    EXPECT_EQ(q.count(), 0u) << "nothing applied while the system runs";
    EXPECT_FALSE(w.contains(spawned));
  });
  ASSERT_TRUE(w.contains(spawned));
  EXPECT_EQ(w.get<A>(spawned)->v, 2);
  EXPECT_EQ(w.get<B>(spawned)->s, "x");
  EXPECT_EQ(w.resource<Log>().lines, std::vector<std::string>{"closure"});
}

TEST(Commands, RemoveDespawnResourcesAndMissingEntities) {
  World w;
  Entity e = w.spawn(A{1}, B{"b"}).id();
  Entity gone = w.spawn(A{3}).id();
  w.despawn(gone);
  w.run_system_once([&](Commands cmd) {
    cmd.entity(e).remove<B>();
    // A is stored as a resource here, apart from the A component that e carries with the value 1.
    cmd.insert_resource(A{7});
    cmd.entity(gone).insert(B{"never"});  // warns, does not throw
    cmd.entity(gone).despawn();
  });
  EXPECT_FALSE(w.has<B>(e));
  EXPECT_EQ(w.resource<A>().v, 7);
  EXPECT_FALSE(w.contains(gone));
  w.run_system_once([&](Commands cmd) {
    cmd.entity(e).despawn();
    cmd.remove_resource<A>();
  });
  EXPECT_FALSE(w.contains(e));
  EXPECT_FALSE(w.contains_resource<A>());
}

TEST(Commands, InsertIfNewKeepsExisting) {
  World w;
  Entity e = w.spawn(A{1}).id();
  // The choice is made per component: the A already there keeps 1, while the missing B is added.
  w.run_system_once([&](Commands cmd) { cmd.entity(e).insert_if_new(A{9}, B{"new"}); });
  EXPECT_EQ(w.get<A>(e)->v, 1);
  EXPECT_EQ(w.get<B>(e)->s, "new");
}

TEST(Commands, CommandQueueDestroysUnappliedClosures) {
  auto counter = std::make_shared<int>(0);
  {
    CommandQueue q;
    for (int i = 0; i < 5000; ++i) q.push([c = counter](World&) { ++*c; });  // spans several blocks
    // Every closure owns one copy of the pointer, so 5000 of them and the original make 5001.
    // After the scope ends the count is back to 1 with the number still 0: destroyed, but never
    // called.
    EXPECT_EQ(counter.use_count(), 5001);
  }
  EXPECT_EQ(counter.use_count(), 1);
  EXPECT_EQ(*counter, 0);
  World w;
  CommandQueue q;
  for (int i = 0; i < 5000; ++i) q.push([c = counter](World&) { ++*c; });
  q.push([big = std::array<char, 40000>{}](World&) { (void)big; });  // larger than a block
  q.apply(w);
  EXPECT_EQ(*counter, 5000);
  // Applying must destroy the closures as well as run them; one left behind would keep the count
  // above 1.
  EXPECT_EQ(counter.use_count(), 1);
  EXPECT_TRUE(q.empty());
}

TEST(Commands, OrderWithinOneQueueTable) {
  // Each row starts from a fresh entity that has only B, so whether A is there afterwards depends
  // on the queued commands alone. The value a is compared only where has_a is true.
  struct Case {
    const char* name;
    std::function<void(Commands&, Entity)> queue;
    bool alive, has_a;
    int a;
  };
  const Case cases[] = {
      {"insert then remove", [](Commands& c, Entity e) { c.entity(e).insert(A{1}).remove<A>(); }, true, false, 0},
      {"remove then insert", [](Commands& c, Entity e) { c.entity(e).remove<A>().insert(A{2}); }, true, true, 2},
      {"insert twice",
       [](Commands& c, Entity e) {
         c.entity(e).insert(A{3});
         c.entity(e).insert(A{4});
       },
       true, true, 4},
      {"despawn then insert",
       [](Commands& c, Entity e) {
         c.entity(e).despawn();
         // By the time this insert is applied the entity is dead, so it has no effect and does not
         // bring the entity back.
         c.entity(e).insert(A{5});
       },
       false, false, 0},
      {"closure sees earlier commands",
       [](Commands& c, Entity e) {
         c.entity(e).insert(A{6});
         // The insert before it has been applied when the closure runs, so get_mut finds A{6} and
         // the result is 7.
         c.queue([e](World& w) { w.get_mut<A>(e)->v += 1; });
       },
       true, true, 7},
  };
  for (const Case& c : cases) {
    World w;
    Entity e = w.spawn(B{"b"}).id();
    w.run_system_once([&](Commands cmd) { c.queue(cmd, e); });
    EXPECT_EQ(w.contains(e), c.alive) << c.name;
    EXPECT_EQ(w.has<A>(e), c.has_a) << c.name;
    if (c.has_a) {
      EXPECT_EQ(w.get<A>(e)->v, c.a) << c.name;
    }
  }
}
