/*
 * Checks relations between entities, where a component on the source names its target and the
 * target carries a list of its sources. The tests write or remove either side, or despawn an
 * entity, and then compare the other side, list order included. ChildOf and Children are the
 * parent and child pair, which also takes children down with their parent; RelationOf and
 * RelationTargets do the same bookkeeping for a tag type, which decides whether sources die with
 * their target. Links that would form a cycle or point at a despawned entity must be refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ecs/ecs.hpp"
#include "log/log.hpp"
#include "support/log_capture.hpp"

using namespace tw::ecs;

namespace {
struct Marker {
  int v = 0;
};
// Returns a copy of the list, and an empty one when the entity has no Children at all. A test that
// cares about the component itself being gone has to ask has<Children>.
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
  // The list is {a, c, b} before this; b leaves its old place and goes in at index 0, giving {b,
  // a, c} with no second entry.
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

// A child is listed once however often its ChildOf is written, and children leaving from the middle, the young
// end or the old end leave the rest in order.
TEST(Hierarchy, ChildListsStayExactAsChildrenComeAndGo) {
  World w;
  Entity p = w.spawn_empty().id();
  std::vector<Entity> c;
  for (int i = 0; i < 6; ++i) c.push_back(w.spawn(ChildOf{p}).id());
  // Writing the same parent again unlinks the child and links it anew, so c[2] moves behind c[5].
  // The second write finds it already last and changes nothing visible.
  w.insert(c[2], ChildOf{p});
  w.insert(c[2], ChildOf{p});
  EXPECT_EQ(kids(w, p), (std::vector<Entity>{c[0], c[1], c[3], c[4], c[5], c[2]}));
  // The list is now 0, 1, 3, 4, 5, 2, so these three leave from the middle, the young end and the
  // old end in turn.
  w.despawn(c[3]);
  w.despawn(c[2]);
  w.despawn(c[0]);
  EXPECT_EQ(kids(w, p), (std::vector<Entity>{c[1], c[4], c[5]}));
  w.despawn(p);
  for (Entity k : {c[1], c[4], c[5]}) EXPECT_FALSE(w.contains(k));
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
  // Ancestors run from the nearest parent up to the root. Descendants go depth first, each entity
  // before its own children, so both leaves come ahead of other. The starting entity is in neither
  // list.
  EXPECT_EQ(ancestors(w, leaf2), (std::vector<Entity>{mid, root}));
  EXPECT_EQ(root_ancestor(w, leaf1), root);
  EXPECT_EQ(descendants(w, root), (std::vector<Entity>{mid, leaf1, leaf2, other}));
  // The same walks work from a query over the relation component alone, without the World, and
  // must give the same order.
  auto via_query = w.query<const Children&>();
  EXPECT_EQ(descendants(via_query, root), (std::vector<Entity>{mid, leaf1, leaf2, other}));
  auto parents = w.query<const ChildOf&>();
  EXPECT_EQ(ancestors(parents, leaf1), (std::vector<Entity>{mid, root}));

  w.despawn(mid);
  EXPECT_FALSE(w.contains(leaf1));
  EXPECT_FALSE(w.contains(leaf2));
  EXPECT_TRUE(w.contains(other));
  // The despawned entity must also leave its parent's list, not only take its leaves along.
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
                   // Ids are known as soon as the spawns are queued, so made records the queue
                   // order and can be compared with the list built later.
                   for (int i = 1; i <= 3; ++i) made.push_back(c.spawn(Marker{i}).id());
                 })
                 .id();
  });
  EXPECT_EQ(kids(w, parent), made);
  // Only direct children are in the parent's own list; the grandchild shows that the despawn
  // reaches the whole subtree.
  Entity grandchild = w.spawn(ChildOf{made[0]}).id();
  w.run_system_once([&](Commands cmd) { cmd.entity(parent).despawn_children(); });
  EXPECT_TRUE(w.contains(parent));
  EXPECT_FALSE(w.has<Children>(parent));
  EXPECT_FALSE(w.contains(grandchild));
  for (Entity e : made) EXPECT_FALSE(w.contains(e));
  // The child is queued before the despawn, so it is already linked when its parent goes and goes
  // with it. Otherwise the count below would be 1.
  w.run_system_once([&](Commands cmd) { cmd.entity(parent).with_child(Marker{9}).despawn(); });
  EXPECT_FALSE(w.contains(parent));
  EXPECT_EQ(w.entity_count(), 0u);
}

TEST(Hierarchy, CyclesAndMissingParentsAreRejected) {
  World w;
  Entity a = w.spawn_empty().id();
  Entity b = w.spawn(ChildOf{a}).id();
  // b is already under a, so this link would close a loop and a walk up the parents would have no
  // end. Only the new link is refused; b stays under a.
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

// A rejected relation is gone by the time the insert returns: no query ever sees it.
TEST(Hierarchy, ARejectedChildOfIsNeverVisible) {
  World w;
  const Entity a = w.spawn_empty().id();
  const Entity b = w.spawn(ChildOf{a}).id();
  const Entity dead = w.spawn_empty().id();
  w.despawn(dead);
  const Entity c = w.spawn_empty().id();
  const std::pair<Entity, Entity> rejected[] = {{a, b}, {c, dead}};  // a cycle, a despawned parent
  for (const auto& [child, parent] : rejected) {
    // No flush follows the insert, unlike in the test above, so the refusal has to be complete
    // when insert returns. The valid link from b to a must remain the query's only match.
    w.insert(child, ChildOf{parent});
    EXPECT_FALSE(w.has<ChildOf>(child)) << child;
    std::vector<Entity> related;
    for (Entity e : w.query<Entity, With<ChildOf>>()) related.push_back(e);
    EXPECT_EQ(related, (std::vector<Entity>{b})) << child;
  }
  EXPECT_EQ(kids(w, a), (std::vector<Entity>{b}));
}

// The core warns on its own log target, so the log filter's level for "ecs" governs its warnings.
TEST(Hierarchy, RejectionWarningsGoToTheEcsTarget) {
  // Sets logging up again with the given level for "ecs", sends the output to a captured stream,
  // and provokes one warning by naming a despawned parent. The same warning must show at warn and
  // be filtered out at err.
  const auto warnings = [](tw::log::Level ecs_level) {
    tw::test::LogCapture capture;
    tw::log::Settings s;
    s.console = false;
    s.filter.targets = {{"ecs", ecs_level}};
    s.extra_sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(capture.out));
    tw::log::init(std::move(s));
    World w;
    Entity dead = w.spawn_empty().id();
    w.despawn(dead);
    w.spawn(ChildOf{dead});
    w.flush();
    return capture.text();
  };
  const std::string shown = warnings(tw::log::Level::warn);
  // The match includes the target name ahead of the message, so a warning logged under another
  // target would fail.
  EXPECT_NE(shown.find(" ecs: ChildOf: parent "), std::string::npos) << shown;
  EXPECT_EQ(warnings(tw::log::Level::err).find("ChildOf"), std::string::npos);
}

namespace {
// An empty tag that only picks the relation type. As it does not set despawn_with_target, sources
// outlive their target and merely lose the relation.
struct BeltItems {};
using OnBelt = RelationOf<BeltItems>;
using BeltContents = RelationTargets<BeltItems>;
// With this flag set, despawning the target despawns its sources too.
struct Sockets {
  static constexpr bool despawn_with_target = true;
};
std::vector<Entity> contents(World& w, Entity belt) {
  const BeltContents* c = w.get<BeltContents>(belt);
  return c ? c->list() : std::vector<Entity>{};
}
}  // namespace

TEST(Relation, TargetListFollowsSources) {
  World w;
  Entity belt = w.spawn_empty().id();
  Entity other = w.spawn_empty().id();
  Entity a = w.spawn(OnBelt{belt}).id();
  Entity b = w.spawn(OnBelt{belt}).id();
  Entity c = w.spawn(OnBelt{belt}).id();
  EXPECT_EQ(contents(w, belt), (std::vector<Entity>{a, b, c}));
  w.insert(b, OnBelt{other});  // moves
  EXPECT_EQ(contents(w, belt), (std::vector<Entity>{a, c}));
  EXPECT_EQ(contents(w, other), (std::vector<Entity>{b}));
  // The last two sources leave by different routes, one despawned and one with its relation
  // removed; both have to shrink the list.
  w.despawn(a);
  w.remove<OnBelt>(c);
  EXPECT_FALSE(w.has<BeltContents>(belt)) << "an empty list is removed";
  // Despawning the target detaches the sources but keeps them.
  w.despawn(other);
  EXPECT_TRUE(w.contains(b));
  EXPECT_FALSE(w.has<OnBelt>(b));
  // Removing the list explicitly detaches too.
  Entity belt2 = w.spawn_empty().id();
  Entity d = w.spawn(OnBelt{belt2}).id();
  // Here the change starts from the target's side: dropping the list must clear the relation on
  // each source in it.
  w.remove<BeltContents>(belt2);
  EXPECT_FALSE(w.has<OnBelt>(d));
  // A missing target is refused.
  Entity e = w.spawn(OnBelt{belt}).id();
  w.despawn(belt);
  // Two cases meet here: e was linked while belt lived and lost the relation when it was
  // despawned, while f names a belt that is already gone.
  Entity f = w.spawn(OnBelt{belt}).id();
  w.flush();
  EXPECT_FALSE(w.has<OnBelt>(f));
  EXPECT_FALSE(w.has<OnBelt>(e));
}

TEST(Relation, LinkedSourcesDespawnWithTarget) {
  World w;
  Entity machine = w.spawn_empty().id();
  Entity s1 = w.spawn(RelationOf<Sockets>{machine}).id();
  Entity s2 = w.spawn(RelationOf<Sockets>{machine}).id();
  Entity keep = w.spawn_empty().id();
  w.despawn(machine);
  EXPECT_FALSE(w.contains(s1));
  EXPECT_FALSE(w.contains(s2));
  EXPECT_TRUE(w.contains(keep));
  // Only keep is left, so the count also rules out any stray entity.
  EXPECT_EQ(w.entity_count(), 1u);
}
