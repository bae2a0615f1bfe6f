#include <gtest/gtest.h>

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
    spawned = cmd.spawn(A{1}, B{"x"}).id();
    cmd.entity(spawned).insert(A{2});  // later command wins
    cmd.queue([](World& w) { w.resource_mut<Log>().lines.push_back("closure"); });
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
  w.run_system_once([&](Commands cmd) { cmd.entity(e).insert_if_new(A{9}, B{"new"}); });
  EXPECT_EQ(w.get<A>(e)->v, 1);
  EXPECT_EQ(w.get<B>(e)->s, "new");
}

TEST(Commands, CommandQueueDestroysUnappliedClosures) {
  auto counter = std::make_shared<int>(0);
  {
    CommandQueue q;
    for (int i = 0; i < 5000; ++i) q.push([c = counter](World&) { ++*c; });  // spans several blocks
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
  EXPECT_EQ(counter.use_count(), 1);
  EXPECT_TRUE(q.empty());
}
