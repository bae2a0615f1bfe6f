#include <gtest/gtest.h>

#include <vector>

#include "ecs/ecs.hpp"

using namespace tw::ecs;

namespace {
struct Marker {
  int v = 0;
};
std::vector<Entity> kids(World& w, Entity p) {
  const Children* c = w.get<Children>(p);
  return c ? c->list() : std::vector<Entity>{};
}
}  // namespace

TEST(Hierarchy, ChildrenFollowChildOfInOrder) {
  World w;
  Entity p = w.spawn(Name{"root"}).id();
  Entity a = w.spawn(ChildOf{p}).id();
  Entity b = w.spawn(ChildOf{p}).id();
  Entity c = w.spawn_empty().id();
  EXPECT_EQ(kids(w, p), (std::vector<Entity>{a, b}));
  w.entity_mut(p).insert_children(1, std::vector<Entity>{c});
  EXPECT_EQ(kids(w, p), (std::vector<Entity>{a, c, b}));
  w.entity_mut(p).insert_children(0, std::vector<Entity>{b});  // moves an existing child
  EXPECT_EQ(kids(w, p), (std::vector<Entity>{b, a, c}));
  w.remove<ChildOf>(a);
  EXPECT_EQ(kids(w, p), (std::vector<Entity>{b, c}));
  // Re-parenting moves the child between lists.
  Entity q = w.spawn_empty().id();
  w.insert(b, ChildOf{q});
  EXPECT_EQ(kids(w, p), (std::vector<Entity>{c}));
  EXPECT_EQ(kids(w, q), (std::vector<Entity>{b}));
  w.despawn(c);
  EXPECT_FALSE(w.has<Children>(p)) << "an empty Children is removed";
}

TEST(Hierarchy, RecursiveDespawnAndWalks) {
  World w;
  Entity root = w.spawn_empty().id();
  Entity mid, leaf1, leaf2, other;
  w.entity_mut(root).with_children([&](ChildSpawner& s) {
    mid = s.spawn(Marker{1}).id();
    other = s.spawn(Marker{2}).id();
  });
  w.entity_mut(mid).with_children([&](ChildSpawner& s) {
    leaf1 = s.spawn().id();
    leaf2 = s.spawn().id();
  });
  EXPECT_EQ(ancestors(w, leaf2), (std::vector<Entity>{mid, root}));
  EXPECT_EQ(root_ancestor(w, leaf1), root);
  EXPECT_EQ(descendants(w, root), (std::vector<Entity>{mid, leaf1, leaf2, other}));
  auto via_query = w.query<const Children&>();
  EXPECT_EQ(descendants(via_query, root), (std::vector<Entity>{mid, leaf1, leaf2, other}));
  auto parents = w.query<const ChildOf&>();
  EXPECT_EQ(ancestors(parents, leaf1), (std::vector<Entity>{mid, root}));

  w.despawn(mid);
  EXPECT_FALSE(w.contains(leaf1));
  EXPECT_FALSE(w.contains(leaf2));
  EXPECT_TRUE(w.contains(other));
  EXPECT_EQ(kids(w, root), (std::vector<Entity>{other}));
  w.despawn(root);
  EXPECT_EQ(w.entity_count(), 0u);
}

TEST(Hierarchy, CommandsWithChildrenKeepSpawnOrder) {
  World w;
  Entity parent;
  std::vector<Entity> made;
  w.run_system_once([&](Commands cmd) {
    parent = cmd.spawn(Marker{0})
                 .with_children([&](ChildSpawnerCommands& c) {
                   for (int i = 1; i <= 3; ++i) made.push_back(c.spawn(Marker{i}).id());
                 })
                 .id();
  });
  EXPECT_EQ(kids(w, parent), made);
  w.run_system_once([&](Commands cmd) { cmd.entity(parent).despawn(); });
  for (Entity e : made) EXPECT_FALSE(w.contains(e));
}

TEST(Hierarchy, CyclesAndMissingParentsAreRejected) {
  World w;
  Entity a = w.spawn_empty().id();
  Entity b = w.spawn(ChildOf{a}).id();
  w.insert(a, ChildOf{b});  // would make a cycle
  w.flush();
  EXPECT_FALSE(w.has<ChildOf>(a));
  EXPECT_EQ(kids(w, a), (std::vector<Entity>{b}));
  EXPECT_TRUE(ancestors(w, a).empty());
  Entity dead = w.spawn_empty().id();
  w.despawn(dead);
  Entity c = w.spawn(ChildOf{dead}).id();
  w.flush();
  EXPECT_FALSE(w.has<ChildOf>(c));
}
