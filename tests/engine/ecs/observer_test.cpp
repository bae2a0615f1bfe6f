/*
 * Registers callbacks on a fresh World, causes events and checks which callbacks ran, in what
 * order and what they could read. Lifecycle events come from spawn, insert, remove and despawn,
 * while Ping and Clicked are sent by hand. Many callbacks append to the Log resource, so comparing
 * its lines settles both the calls and their order; Log is inserted first because they fetch it
 * from the world when they run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecs/ecs.hpp"

using namespace tw::ecs;

namespace {
struct Building {
  int hp = 0;
};
struct Tag {};
struct Log {
  std::vector<std::string> lines;
};
struct Ping {
  int n = 0;
};
struct Clicked {
  // An event sent to a child goes on to its parent without an observer asking for it;
  // propagate(false) stops it.
  static constexpr bool auto_propagate = true;
  int button = 0;
};
}  // namespace

TEST(Observer, LifecycleOrderAddInsertReplaceRemove) {
  World w;
  w.insert_resource(Log{});
  w.add_observer([](On<Add, Building> ev, ResMut<Log> l) { l->lines.push_back("add " + ev.entity().to_string()); });
  w.add_observer([](On<Insert, Building> ev, Query<const Building&> q) {
    (void)ev;
    (void)q;
  });
  w.add_observer([](On<Insert, Building> ev, ResMut<Log> l, Query<const Building&> q) {
    l->lines.push_back("insert " + std::to_string(q.get(ev.entity())->hp));
  });
  // Replace runs while the old value is still in place: inserting Building{2} over Building{1}
  // logs "replace 1", then "insert 2".
  w.add_observer([](On<Replace, Building> ev, ResMut<Log> l, Query<const Building&> q) {
    l->lines.push_back("replace " + std::to_string(q.get(ev.entity())->hp));
  });
  w.add_observer([](On<Remove, Building> ev, ResMut<Log> l, Query<const Building&> q) {
    l->lines.push_back("remove " + std::to_string(q.get(ev.entity())->hp));
  });
  Entity e = w.spawn(Building{1}).id();
  w.insert(e, Building{2});  // replacement: no add
  w.remove<Building>(e);
  Entity f = w.spawn(Building{5}, Tag{}).id();
  w.despawn(f);  // remove fires on despawn, value still readable
  // A removal also counts as a replacement, so replace comes before remove with the same hp.
  // Entity e gives six lines, f four.
  std::vector<std::string> want{"add " + e.to_string(), "insert 1", "replace 1", "insert 2", "replace 2", "remove 2",
                                "add " + f.to_string(), "insert 5", "replace 5", "remove 5"};
  EXPECT_EQ(w.resource<Log>().lines, want);
}

TEST(Observer, CommandsOfOneObserverApplyBeforeTheNext) {
  World w;
  w.insert_resource(Log{});
  // The insert is only queued, so the next observer sees the Tag just if the queue is applied
  // between the two calls.
  w.add_observer([](On<Add, Building> ev, Commands cmd) { cmd.entity(ev.entity()).insert(Tag{}); });
  w.add_observer([](On<Add, Building> ev, Query<Has<Tag>> q, ResMut<Log> l) {
    // The dereference reads the bool of Has<Tag>, not whether the entity matched.
    l->lines.push_back(*q.get(ev.entity()) ? "tagged" : "untagged");
  });
  w.spawn(Building{});
  EXPECT_EQ(w.resource<Log>().lines, std::vector<std::string>{"tagged"});
}

TEST(Observer, GlobalAndEntityTargetedEvents) {
  World w;
  w.insert_resource(Log{});
  Entity a = w.spawn_empty().id();
  Entity b = w.spawn_empty().id();
  // Plain trigger sends no target, so has_target guards the call to entity().
  w.add_observer([](On<Ping> ev, ResMut<Log> l) {
    l->lines.push_back("global " + std::to_string(ev->n) + (ev.has_target() ? " @" + ev.entity().to_string() : ""));
  });
  w.entity_mut(a).observe([](On<Ping> ev, ResMut<Log> l) { l->lines.push_back("a " + std::to_string(ev->n)); });
  w.trigger(Ping{1});
  w.trigger_targets(Ping{2}, a);
  w.trigger_targets(Ping{3}, b);
  std::vector<std::string> want{"global 1", "global 2 @" + a.to_string(), "a 2", "global 3 @" + b.to_string()};
  EXPECT_EQ(w.resource<Log>().lines, want);
  // The per-entity observer goes away with its entity.
  w.despawn(a);
  w.resource_mut<Log>().lines.clear();
  // The new entity may take a's freed slot. An observer still filed under that slot would add "a
  // 4".
  Entity a2 = w.spawn_empty().id();
  w.trigger_targets(Ping{4}, a2);
  EXPECT_EQ(w.resource<Log>().lines, std::vector<std::string>{"global 4 @" + a2.to_string()});
}

TEST(Observer, DespawningTheObserverEntityRemovesIt) {
  World w;
  int hits = 0;
  Entity o = w.add_observer([&](On<Ping>) { ++hits; });
  w.trigger(Ping{});
  w.despawn(o);
  w.trigger(Ping{});
  EXPECT_EQ(hits, 1);
  // An observer that removes itself while running.
  Entity self_removing;
  // Captured by reference, because the id is known only after add_observer returns. The despawn is
  // queued, so the callback is not destroyed while it runs.
  self_removing = w.add_observer([&](On<Ping>, Commands cmd) {
    ++hits;
    cmd.entity(self_removing).despawn();
  });
  w.trigger(Ping{});
  w.trigger(Ping{});
  // One hit remains from the first observer and the second adds one, on its first Ping: 1 + 1 = 2.
  EXPECT_EQ(hits, 2);
}

TEST(Observer, PerEntityLifecycleObserverAndPropagation) {
  World w;
  w.insert_resource(Log{});
  Entity parent = w.spawn_empty().id();
  Entity child = w.spawn(ChildOf{parent}).id();
  w.entity_mut(child).observe([](On<Remove, Building>, ResMut<Log> l) { l->lines.push_back("child lost building"); });
  w.entity_mut(parent).observe([](On<Clicked> ev, ResMut<Log> l) {
    l->lines.push_back("parent saw click from " + ev.original_entity().to_string());
  });
  w.entity_mut(child).observe(
      [](On<Clicked> ev, ResMut<Log> l) { l->lines.push_back("child clicked " + std::to_string(ev->button)); });
  w.insert(child, Building{});
  w.insert(parent, Building{});
  w.remove<Building>(parent);  // not the watched entity
  w.remove<Building>(child);
  w.trigger_targets(Clicked{2}, child);
  std::vector<std::string> want{"child lost building", "child clicked 2", "parent saw click from " + child.to_string()};
  EXPECT_EQ(w.resource<Log>().lines, want);

  w.resource_mut<Log>().lines.clear();
  // Stopping the event keeps it from the parent, but child's earlier click observer still logs its
  // line.
  w.entity_mut(child).observe([](On<Clicked> ev) { ev.propagate(false); });
  w.trigger_targets(Clicked{1}, child);
  EXPECT_EQ(w.resource<Log>().lines, std::vector<std::string>{"child clicked 1"});
}

// Observers are counted per lifecycle event: an event of a component that only others observe runs nothing
// (hooks still run), and removing one of two observers of an event leaves the other.
TEST(Observer, EachLifecycleEventRunsOnlyItsOwnObservers) {
  struct Hooked {
    int v = 0;
    static void on_insert(World& w, Entity) { w.resource_mut<Log>().lines.push_back("hook"); }
  };
  World w;
  w.insert_resource(Log{});
  auto log = [&](std::string line) { w.resource_mut<Log>().lines.push_back(std::move(line)); };
  w.add_observer([&](On<Remove, Building>) { log("remove"); });
  const Entity first_add = w.add_observer([&](On<Add, Building>) { log("add 1"); });
  w.add_observer([&](On<Add, Building>) { log("add 2"); });
  const Entity e = w.spawn(Building{1}).id();
  w.insert(e, Building{2});  // a replacement: nobody observes Insert or Replace
  w.despawn(first_add);
  const Entity f = w.spawn(Building{3}).id();
  w.despawn(e);
  w.spawn(Hooked{});  // no observers at all: the hook alone
  (void)f;
  // Spawning e logs two adds, spawning f logs one because the first observer is gone, and
  // despawning e logs the remove.
  const std::vector<std::string> want{"add 1", "add 2", "add 2", "remove", "hook"};
  EXPECT_EQ(w.resource<Log>().lines, want);
}
