/*
 * Drives a World through its direct calls and through systems, and checks the values, ticks,
 * component lists and pool order that result. Part of the tests cover storage: replacing,
 * removing, spawning in batches and despawning, where the last value of a pool fills the hole a
 * removed one leaves. Others cover change detection, where a system compares ticks with its own
 * previous run, so the order of the run calls matters and a first run often serves just to set the
 * baseline. The rest cover system parameters and access by type id. Systems report through
 * captured locals that the test reads after the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ecs/ecs.hpp"
#include "ecs/query_slots.hpp"

using namespace tw::ecs;

namespace {
struct Pos {
  float x = 0, y = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};
struct Vel {
  float x = 0;
};
struct Score {
  int value = 0;
  // set_if_neq compares the stored value with the new one, so Score needs an equality operator.
  friend bool operator==(const Score&, const Score&) = default;
};
}  // namespace

TEST(World, InsertReplaceRemoveAndDespawn) {
  World w;
  Entity e = w.spawn(Pos{1, 2}, Vel{3}).id();
  ASSERT_TRUE(w.has<Pos>(e));
  EXPECT_EQ(w.get<Pos>(e)->y, 2);
  w.insert(e, Pos{5, 6});
  EXPECT_EQ(w.get<Pos>(e)->x, 5);
  // Inserting over an existing Pos replaces the value in place of adding a second one, so the list
  // still has two entries.
  EXPECT_EQ(w.components_of(e).size(), 2u);
  // take removes the component like remove does, but hands its value back to the caller.
  auto taken = w.take<Vel>(e);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->x, 3);
  EXPECT_FALSE(w.has<Vel>(e));
  w.remove<Pos>(e);
  EXPECT_TRUE(w.components_of(e).empty());
  EXPECT_TRUE(w.despawn(e));
  // Reading through a dead id gives null, while inserting through it throws: a write to a
  // despawned entity is an error and is not silently dropped.
  EXPECT_EQ(w.get<Pos>(e), nullptr);
  EXPECT_THROW(w.insert(e, Pos{}), std::out_of_range);
}

TEST(World, SwapRemoveKeepsOtherEntitiesIntact) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 100; ++i) es.push_back(w.spawn(Score{i}).id());
  // Despawns the 34 entities 0, 3, ... 99. Survivors' values get moved into the holes, so their
  // look-up must follow them to the new place.
  for (int i = 0; i < 100; i += 3) w.despawn(es[i]);
  for (int i = 0; i < 100; ++i) {
    if (i % 3 == 0) {
      EXPECT_FALSE(w.contains(es[i]));
    } else {
      ASSERT_TRUE(w.has<Score>(es[i]));
      EXPECT_EQ(w.get<Score>(es[i])->value, i);
    }
  }
}

// The value moved into a removed one's place keeps its entity, its own added and changed ticks and its look-up,
// for a plain component and one that is not trivially copyable, whichever way the value leaves.
TEST(World, SwapRemoveMovesTicksWithTheValue) {
  struct Name {
    std::string text;
  };
  enum class Leave { Remove, Take, Despawn };
  for (Leave leave : {Leave::Remove, Leave::Take, Leave::Despawn}) {
    SCOPED_TRACE(int(leave));
    World w;
    std::vector<Entity> es;
    // The clock steps after each spawn, so entity i has the added tick 1 + i and a tick left
    // behind with the wrong value shows up.
    for (int i = 0; i < 6; ++i) {
      es.push_back(w.spawn(Score{i}, Name{"n" + std::to_string(i)}).id());
      w.increment_change_tick();
    }
    *w.get_mut<Score>(es[5]) = Score{50};  // the last value gets a changed tick newer than its added one
    w.get_mut<Name>(es[5])->text = "changed";
    // Dense order starts as 0 1 2 3 4 5. Removing 1 moves 5 into its place (0 5 2 3 4), and
    // removing 3 then moves 4 (0 5 2 4). So one moved value has been changed since it was added
    // and the other has not.
    for (int gone : {1, 3}) {
      if (leave == Leave::Remove) w.remove<Score, Name>(es[std::size_t(gone)]);
      if (leave == Leave::Take) {
        ASSERT_TRUE(w.take<Score>(es[std::size_t(gone)]));
        ASSERT_TRUE(w.take<Name>(es[std::size_t(gone)]));
      }
      if (leave == Leave::Despawn) {
        ASSERT_TRUE(w.despawn(es[std::size_t(gone)]));
      }
    }
    for (int i : {0, 2, 4, 5}) {
      const Entity e = es[std::size_t(i)];
      ASSERT_TRUE(w.has<Score>(e) && w.has<Name>(e)) << i;
      EXPECT_EQ(w.get<Score>(e)->value, i == 5 ? 50 : i);
      EXPECT_EQ(w.get<Name>(e)->text, i == 5 ? "changed" : "n" + std::to_string(i));
      for (auto ticks : {w.component_ticks<Score>(e), w.component_ticks<Name>(e)}) {
        ASSERT_TRUE(ticks);
        EXPECT_EQ(ticks->added, Tick(1 + i));
        // Six increments had brought the clock to 7 when entity 5 was written, so it reads added 6
        // and changed 7. Entity 4, moved but never rewritten, reads 5 for both.
        EXPECT_EQ(ticks->changed, i == 5 ? Tick(7) : Tick(1 + i));
      }
    }
    EXPECT_EQ(w.pool<Score>()->size(), 4u);
    EXPECT_EQ(w.pool<Name>()->size(), 4u);
    for (int gone : {1, 3}) EXPECT_FALSE(w.has<Score>(es[std::size_t(gone)]) || w.has<Name>(es[std::size_t(gone)]));
  }
}

// A batch takes freed slots first (their next generation), then fresh ones; every entity gets its own bundle, the
// component lists are right and observers run for each as for spawn.
TEST(World, SpawnBatchReusesFreedSlotsAndRunsObservers) {
  World w;
  int added = 0;
  w.add_observer([&](On<Add, Pos>) { ++added; });  // its own entity first, so it takes no freed slot
  std::vector<Entity> old;
  for (int i = 0; i < 4; ++i) old.push_back(w.spawn(Score{i}).id());
  w.despawn(old[1]);
  w.despawn(old[2]);
  // The callback gets the position within the batch and returns that entity's bundle. The nested
  // tuple is flattened, which is why components_of gives two entries below.
  const std::vector<Entity> batch = w.spawn_batch(5, [](std::size_t i) {
    return std::tuple{Pos{float(i), 0}, std::tuple{Score{int(i) * 10}}};
  });
  ASSERT_EQ(batch.size(), 5u);
  // Compared as a set, so the test does not depend on which of the two freed slots is handed out
  // first.
  std::set<std::uint32_t> reused{batch[0].index(), batch[1].index()};
  EXPECT_EQ(reused, (std::set<std::uint32_t>{old[1].index(), old[2].index()}));
  // The slot's first owner had generation 0. The raised generation keeps old[1] dead although its
  // index is in use again.
  EXPECT_EQ(batch[0].generation(), 1u);
  EXPECT_FALSE(w.contains(old[1]));
  std::set<Entity> distinct(batch.begin(), batch.end());
  EXPECT_EQ(distinct.size(), 5u);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    ASSERT_TRUE(w.contains(batch[i]));
    EXPECT_EQ(w.get<Pos>(batch[i])->x, float(i));
    EXPECT_EQ(w.get<Score>(batch[i])->value, int(i) * 10);
    EXPECT_EQ(w.components_of(batch[i]).size(), 2u);
  }
  EXPECT_EQ(added, 5);
  EXPECT_EQ(w.entity_count(), 2u + 5u + 1u);  // the two left, the batch, the observer
  EXPECT_EQ(w.get<Score>(old[3])->value, 3);
  // A second batch grows what the first sized.
  const auto more = w.spawn_batch(100, [](std::size_t i) { return Score{int(i)}; });
  EXPECT_EQ(w.get<Score>(more.back())->value, 99);
  EXPECT_TRUE(w.spawn_batch(0, [](std::size_t) { return Score{}; }).empty());
}

// Without hooks or observers a batch appends to the pools directly: into freed slots and fresh ones alike, with
// the spawn tick, found by queries, and each entity's component list its own once it changes (lists are shared
// between entities that hold the same components).
TEST(World, UnobservedSpawnBatchAppendsAndKeepsListsPerEntity) {
  World w;
  std::vector<Entity> old;
  for (int i = 0; i < 3; ++i) old.push_back(w.spawn(Vel{float(i)}).id());
  w.despawn(old[0]);
  // Steps the clock past the earlier spawns, so a batch value stamped with an older tick would
  // fail the check against change_tick below.
  w.increment_change_tick();
  const auto batch = w.spawn_batch(4, [](std::size_t i) { return std::tuple{Score{int(i)}, Pos{float(i), 1}}; });
  ASSERT_EQ(batch.size(), 4u);
  // One slot was free, so the first entity of the batch takes it and the other three get fresh
  // ones.
  EXPECT_EQ(batch[0].index(), old[0].index());
  std::size_t seen = 0;
  for (auto [e, s, p] : w.query<Entity, const Score&, const Pos&>()) {
    // Both fields come from the same batch index, so their equality shows that the two pools filed
    // their values under the same entity.
    EXPECT_EQ(float(s.value), p.x);
    EXPECT_EQ(w.component_ticks<Score>(e)->added, w.change_tick());
    ++seen;
  }
  EXPECT_EQ(seen, 4u);
  const TypeId score = type_id<Score>(), pos = type_id<Pos>(), vel = type_id<Vel>();
  // Copies the list into a vector, so that a comparison covers the order of the components as well
  // as their presence.
  auto ids = [&](Entity e) {
    const auto c = w.components_of(e);
    return std::vector<TypeId>(c.begin(), c.end());
  };
  EXPECT_EQ(ids(batch[1]), (std::vector<TypeId>{score, pos}));
  // One entity gains a component and another loses one, while batch[3] stays untouched. If a
  // shared list were edited in place, the change would also appear in the list of batch[3].
  w.insert(batch[1], Vel{7});
  w.remove<Score>(batch[2]);
  EXPECT_EQ(ids(batch[1]), (std::vector<TypeId>{score, pos, vel}));
  EXPECT_EQ(ids(batch[2]), (std::vector<TypeId>{pos}));
  EXPECT_EQ(ids(batch[3]), (std::vector<TypeId>{score, pos}));
  EXPECT_EQ(ids(old[1]), (std::vector<TypeId>{vel}));
  // Removing and re-adding moves a component to the end, as insertion order says.
  w.remove<Score>(batch[3]);
  w.insert(batch[3], Score{9});
  EXPECT_EQ(ids(batch[3]), (std::vector<TypeId>{pos, score}));
  EXPECT_TRUE(w.despawn(batch[1]));
  EXPECT_EQ(w.get<Vel>(old[1])->x, 1.0f);
  // The new entity may take the slot that batch[1] has just freed and must not inherit its list.
  EXPECT_TRUE(ids(w.spawn_empty().id()).empty());
}

// spawn(a, b) takes a shorter path than inserting into an empty entity when nothing observes the bundle; both
// must leave the same world: the same component list, change ticks, dense order and values, and the same hook
// and observer calls in the same order when something does observe it. Each case runs the two paths in twin
// worlds.
namespace {
// Component whose hooks report to a log chosen from outside. Hooks are static functions and cannot
// capture anything, so they write through a static pointer that the test aims at the twin about to
// act. While it is null they stay silent.
struct Hooked {
  int value = 0;
  static inline std::vector<std::string>* log = nullptr;
  static void on_add(World&, Entity) {
    if (log) log->push_back("hook add");
  }
  static void on_insert(World&, Entity) {
    if (log) log->push_back("hook insert");
  }
};
}  // namespace

TEST(World, SpawnMatchesInsertingIntoAnEmptyEntity) {
  enum class Watch { Nothing, AddOfPos, InsertOfScore, Hook };
  for (Watch watch : {Watch::Nothing, Watch::AddOfPos, Watch::InsertOfScore, Watch::Hook}) {
    SCOPED_TRACE(int(watch));
    // One world with the calls it recorded and the entities it made. Observers keep the address of
    // log, so a Twin must not move once they are registered.
    struct Twin {
      World w;
      std::vector<std::string> log;
      std::vector<Entity> es;
    };
    Twin spawned, inserted;
    for (Twin* t : {&spawned, &inserted}) {
      // The lambdas copy this pointer. It points into the Twin and not at the loop variable, so it
      // stays valid after the loop.
      std::vector<std::string>* log = &t->log;
      if (watch == Watch::AddOfPos)
        t->w.add_observer([log](On<Add, Pos> on) {
          log->push_back("add pos");
          (void)on;
        });
      if (watch == Watch::InsertOfScore)
        t->w.add_observer([log](On<Insert, Score> on) {
          log->push_back("insert score");
          (void)on;
        });
      t->w.spawn(Vel{1});  // a freed slot for the second spawn
      // Rebuilds the id of the entity just spawned: it sits in the newest slot, and its generation
      // is 0 because nothing was freed before it.
      t->w.despawn(Entity(t->w.entities().slot_count() - 1, 0));
      t->w.increment_change_tick();
    }
    Hooked::log = nullptr;
    for (int i = 0; i < 3; ++i) {
      // Both worlds share the one static pointer, so it is switched before each twin acts;
      // otherwise one log would collect the calls of both.
      Hooked::log = &spawned.log;
      if (watch == Watch::Hook)
        spawned.es.push_back(spawned.w.spawn(Hooked{i}, Score{i}).id());
      else
        spawned.es.push_back(spawned.w.spawn(Pos{float(i), 2}, Score{i}).id());
      Hooked::log = &inserted.log;
      const Entity e = inserted.w.spawn_empty().id();
      if (watch == Watch::Hook)
        inserted.w.insert(e, Hooked{i}, Score{i});
      else
        inserted.w.insert(e, Pos{float(i), 2}, Score{i});
      inserted.es.push_back(e);
      // Both clocks step together. The three entities get different ticks, and a path that stamped
      // a stale tick would differ from its twin.
      spawned.w.increment_change_tick();
      inserted.w.increment_change_tick();
    }
    Hooked::log = nullptr;
    EXPECT_EQ(spawned.log, inserted.log);
    // Two empty logs would also be equal. This demands that something was logged whenever
    // something watches, and nothing otherwise.
    EXPECT_EQ(spawned.log.empty(), watch == Watch::Nothing);
    // Equal ids mean that both paths picked the same slots and generations. The loop below relies
    // on it, as it uses one id in both worlds.
    ASSERT_EQ(spawned.es, inserted.es);
    for (std::size_t i = 0; i < spawned.es.size(); ++i) {
      const Entity e = spawned.es[i];
      const auto a = spawned.w.components_of(e), b = inserted.w.components_of(e);
      EXPECT_EQ(std::vector<TypeId>(a.begin(), a.end()), std::vector<TypeId>(b.begin(), b.end()));
      EXPECT_EQ(spawned.w.component_ticks<Score>(e)->added, inserted.w.component_ticks<Score>(e)->added);
      EXPECT_EQ(spawned.w.component_ticks<Score>(e)->changed, inserted.w.component_ticks<Score>(e)->changed);
      EXPECT_EQ(spawned.w.get<Score>(e)->value, int(i));
    }
    const PoolBase* sp = spawned.w.pool_by_id(type_id<Score>());
    const PoolBase* ip = inserted.w.pool_by_id(type_id<Score>());
    ASSERT_EQ(sp->size(), ip->size());
    // Equal order of the entities in the pool, not just equal content, since a walk of the pool
    // visits them in this order.
    EXPECT_TRUE(std::equal(sp->entities(), sp->entities() + sp->size(), ip->entities()));
  }
}

// spawn first makes reserved ids alive and applies the world's queued commands, as before any spawn.
TEST(World, SpawnFlushesReservedIdsAndQueuedCommands) {
  World w;
  // The reserved id is not alive yet and the Score{5} entity exists just as a queued command. Both
  // wait for the direct spawn below.
  const Entity reserved = w.reserve_entity();
  w.commands().spawn(Score{5});
  EXPECT_FALSE(w.contains(reserved));
  const Entity e = w.spawn(Pos{}, Score{1}).id();
  EXPECT_TRUE(w.contains(reserved));
  // Counts the queued entity alone; the Score{1} of the direct spawn does not match.
  int fives = 0;
  for (const Score& s : w.query<const Score&>()) fives += s.value == 5 ? 1 : 0;
  EXPECT_EQ(fives, 1);
  // The reserved id is already given away, so spawn has to pick another one.
  EXPECT_NE(e, reserved);
}

TEST(World, BundlesAsTuplesAreFlattened) {
  World w;
  Entity e = w.spawn(std::tuple{Pos{1, 1}, std::tuple{Vel{2}, Score{3}}}).id();
  EXPECT_TRUE(w.has<Pos>(e));
  EXPECT_TRUE(w.has<Vel>(e));
  EXPECT_EQ(w.get<Score>(e)->value, 3);
}

TEST(World, ResourcesAndScope) {
  World w;
  EXPECT_FALSE(w.contains_resource<Score>());
  EXPECT_THROW(w.resource<Score>(), std::runtime_error);
  w.insert_resource(Score{4});
  w.init_resource<Score>();  // keeps the existing value
  EXPECT_EQ(w.resource<Score>().value, 4);
  // The resource is out of the world while the callback runs, so the callback can use the world
  // and the resource side by side. Afterwards it is put back with its changes, hence the 9 below.
  w.resource_scope<Score>([](World& inner, Score& s) {
    EXPECT_FALSE(inner.contains_resource<Score>());
    s.value = 9;
  });
  EXPECT_EQ(w.resource<Score>().value, 9);
  auto old = w.remove_resource<Score>();
  ASSERT_TRUE(old);
  EXPECT_EQ(old->value, 9);
  EXPECT_FALSE(w.contains_resource<Score>());
}

// Change detection as seen by a system that runs repeatedly.
TEST(World, ChangeDetectionAcrossSystemRuns) {
  World w;
  Entity a = w.spawn(Score{1}).id();
  int added = 0, changed = 0;
  // Both counts mean "since observe last ran". On its first run there is no earlier one, so the
  // existing Score counts as added and as changed.
  auto observe = make_system([&](Query<Entity, Added<Score>> qa, Query<Entity, Changed<Score>> qc) {
    added = int(qa.count());
    changed = int(qc.count());
  });
  auto write_mut = make_system([](Query<Mut<Score>> q) {
    for (auto s : q) s.set_if_neq(Score{1});  // equal: no change
  });
  auto write_ref = make_system([](Query<Score&> q) {
    for (Score& s : q) (void)s;  // mutable fetch marks changed
  });

  observe->run(w);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(changed, 1);
  // Nothing was written since the last run, so both counts fall to 0. The steps below start from
  // this state, and each is followed by a run of observe that consumes its change.
  observe->run(w);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(changed, 0);

  write_mut->run(w);
  observe->run(w);
  EXPECT_EQ(changed, 0) << "set_if_neq with an equal value must not mark changed";

  write_ref->run(w);
  observe->run(w);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(added, 0);

  w.get_mut<Score>(a)->value = 5;  // direct world access after the system ran
  observe->run(w);
  EXPECT_EQ(changed, 1);

  // A spawned value counts as added and as changed. The count of 1 also shows that the earlier
  // write to a is not reported again.
  w.spawn(Score{2});
  observe->run(w);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(changed, 1);
}

// Pools keep 32-bit ticks from a base that the clock drags along: across many moves of the base a system sees
// exactly what changed since its last run, a system idle for longer than the history loses nothing (it sees
// older values as changed), and ticks newer than the base read back exactly.
TEST(World, ChangeDetectionHoldsWhileTheClockMovesTheTickBase) {
  World w;
  // old is written once and then left alone, while hot is written in each pass. The checks in the
  // loop tell the two apart.
  const Entity old = w.spawn(Score{1}).id();
  const Entity hot = w.spawn(Score{2}).id();
  std::vector<Entity> changed;
  // Both flags start with the opposite of what is expected, so a flag that the system never
  // assigned would fail the test.
  bool hot_ref_changed = false, old_ref_changed = true;
  auto observe = make_system([&](Query<Entity, Changed<Score>> q, Query<Entity, Ref<Score>> refs) {
    changed.clear();
    for (Entity e : q) changed.push_back(e);
    // The conditional yields a reference to one of the two flags, so the same assignment serves
    // both entities.
    for (auto [e, r] : refs) (e == hot ? hot_ref_changed : old_ref_changed) = r.is_changed();
  });
  Tick written = 0;
  auto write_hot = make_system([&](Query<Entity, Mut<Score>> q) {
    for (auto [e, s] : q)
      if (e == hot) s->value += 1;
    // The tick with which this run stamps its writes. The component's changed tick must read back
    // as exactly this number.
    written = q.this_run();
  });
  std::vector<Entity> idle_seen;
  auto idle = make_system([&](Query<Entity, Changed<Score>> q) {
    for (Entity e : q) idle_seen.push_back(e);
  });
  // idle runs here and then not again until the loop is over, so its last run falls far behind the
  // base.
  idle->run(w);
  observe->run(w);
  const Tick old_tick = w.component_ticks<Score>(old)->changed;
  int moves = 0;
  for (int jump = 0; jump < 12; ++jump) {
    SCOPED_TRACE(jump);
    const Tick base = w.tick_base();
    // Half a history per pass, so twelve passes carry the clock over six times the history.
    w.advance_change_tick(World::kTickHistory / 2);  // the observer runs more often than the history is long
    moves += w.tick_base() > base;
    // The pool's ticks are stored as 32-bit distances from the base, so the clock must stay less
    // than 2^32 ahead of it.
    EXPECT_LT(w.change_tick() - w.tick_base(), Tick(1) << 32);
    write_hot->run(w);
    observe->run(w);
    EXPECT_EQ(changed, (std::vector<Entity>{hot}));
    EXPECT_TRUE(hot_ref_changed);
    EXPECT_FALSE(old_ref_changed);
    EXPECT_EQ(w.component_ticks<Score>(hot)->changed, written);
    // A tick older than the base cannot be stored and is raised to it. So old reads its true tick
    // until the base passes it, and the base from then on.
    EXPECT_EQ(w.component_ticks<Score>(old)->changed, std::max(old_tick, w.tick_base()));
    observe->run(w);
    EXPECT_TRUE(changed.empty());
  }
  // Without moves of the base the loop would prove little, so at least four of the twelve passes
  // must have moved it.
  EXPECT_GE(moves, 4);
  idle_seen.clear();
  idle->run(w);
  // old was last written before idle's first run, yet it is reported: its tick was raised to the
  // base, which is newer than that run.
  EXPECT_EQ(idle_seen, (std::vector<Entity>{old, hot}));
  // A pool made after the base moved starts from it.
  w.spawn(Pos{});
  EXPECT_EQ((w.query<Entity, Added<Pos>>().count()), 1u);
  auto added = make_system([](Query<Entity, Added<Pos>> q) { EXPECT_EQ(q.count(), 1u); });
  added->run(w);
}

TEST(World, ResourceChangeTicksThroughResAndResMut) {
  World w;
  w.insert_resource(Score{0});
  bool changed = false, added = false;
  auto reader = make_system([&](Res<Score> s) {
    changed = s.is_changed();
    added = s.is_added();
  });
  // The Local counts this system's runs and picks one action for each: an equal value that leaves
  // the resource unchanged, a write through the arrow, and a mark without a write.
  auto writer = make_system([](ResMut<Score> s, Local<int> n) {
    ++*n;
    if (*n == 1) s.set_if_neq(Score{0});  // equal
    if (*n == 2) s->value = 3;
    if (*n == 3) s.set_changed();
  });
  reader->run(w);
  EXPECT_TRUE(added);
  EXPECT_TRUE(changed);
  writer->run(w);
  reader->run(w);
  EXPECT_FALSE(changed);
  writer->run(w);
  reader->run(w);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(added);
  writer->run(w);
  reader->run(w);
  EXPECT_TRUE(changed);
}

TEST(World, MissingResourceIsAClearError) {
  World w;
  auto sys = make_system([](Res<Score>) {});
  try {
    sys->run(w);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    // The message has to name the missing type, so that whoever reads it knows which resource to
    // insert.
    EXPECT_NE(std::string(e.what()).find("Score"), std::string::npos) << e.what();
  }
  // Starts as true, so the false below shows that the system did run without the resource and
  // wrote the flag itself.
  bool saw = true;
  w.run_system_once([&](std::optional<Res<Score>> s) { saw = s.has_value(); });
  EXPECT_FALSE(saw);
}

TEST(World, OptionalResourceAsPointer) {
  World w;
  const Score* seen = &w.insert_resource(Score{});
  // get_ptr turns the optional parameter into a plain pointer, null when the resource is absent.
  auto read = make_system([&](std::optional<Res<Score>> s) { seen = get_ptr(s); });
  read->run(w);
  EXPECT_EQ(seen, w.get_resource<Score>());
  bool changed = false;
  auto watch = make_system([&](Res<Score> s) { changed = s.is_changed(); });
  // Sets the baseline. Without this run the insertion of the resource would itself count as a
  // change, and the check after the write would prove nothing.
  watch->run(w);
  w.run_system_once([](std::optional<ResMut<Score>> s) { get_ptr(s)->value = 4; });
  watch->run(w);
  EXPECT_TRUE(changed) << "a write through the pointer counts as a change";
  EXPECT_EQ(w.resource<Score>().value, 4);
  w.remove_resource<Score>();
  read->run(w);
  EXPECT_EQ(seen, nullptr);
  Score other;
  // Starts non-null, so the null below must come from get_ptr on an empty optional.
  Score* mut = &other;
  w.run_system_once([&](std::optional<ResMut<Score>> s) { mut = get_ptr(s); });
  EXPECT_EQ(mut, nullptr);
}

namespace {
// A parameter built from others: a required resource, per-system state, an optional resource and commands.
struct Tally {
  int score = 0;
  int runs = 0;
  bool has_vel = false;
  // The arguments are fetched like those of a system. The Local therefore lives as long as the
  // system that takes the Tally, and the queued spawn is applied after its run.
  static Tally from_params(Res<Score> s, Local<int> runs, std::optional<Res<Vel>> vel, Commands cmd) {
    cmd.spawn(Pos{float(s->value)});
    return {s->value, ++*runs, vel.has_value()};
  }
};
// Built from a built one, with a Single that may be missing.
struct PilotTally {
  Tally tally;
  float x = 0;
  // A Single without a match skips the whole system even from inside a nested parameter, so
  // neither the PilotTally nor the system's body is reached.
  static PilotTally from_params(Tally t, Single<const Vel&> v) { return {t, (*v).x}; }
};
}  // namespace

TEST(World, ParameterBuiltFromParameters) {
  World w;
  w.insert_resource(Score{5});
  std::vector<Tally> seen;
  auto sys = make_system([&](Tally t) { seen.push_back(t); });
  sys->run(w);
  // This Vel is a resource and satisfies the optional in Tally. PilotTally looks for Vel as a
  // component, which the resource does not provide, so its first run is still skipped.
  w.insert_resource(Vel{});
  sys->run(w);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].score, 5);
  EXPECT_EQ(seen[1].runs, 2) << "the parts keep their state between runs";
  EXPECT_FALSE(seen[0].has_vel);
  EXPECT_TRUE(seen[1].has_vel);
  EXPECT_EQ(w.query<const Pos&>().count(), 2u) << "the parts' commands are applied after the run";

  std::vector<float> xs;
  auto pilot = make_system([&](PilotTally p) { xs.push_back(p.x + float(p.tally.score)); });
  EXPECT_FALSE(pilot->run(w)) << "no Vel entity: the run is skipped";
  w.spawn(Vel{2});
  EXPECT_TRUE(pilot->run(w));
  // 2 from the Vel entity plus the Score of 5. The single entry shows that the skipped run left
  // nothing behind.
  EXPECT_EQ(xs, (std::vector<float>{7}));

  // Unlike a Single without a match, a missing required resource is an error, also when a nested
  // parameter asks for it and not the system itself.
  w.remove_resource<Score>();
  try {
    sys->run(w);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Score"), std::string::npos) << e.what();
  }
}

TEST(World, RemovedComponentsReaderSeesRemovalsAndDespawnsOnce) {
  World w;
  Entity a = w.spawn(Score{1}).id();
  Entity b = w.spawn(Score{2}).id();
  std::vector<Entity> seen;
  auto sys = make_system([&](RemovedComponents<Score> r) {
    for (Entity e : r.read()) seen.push_back(e);
  });
  sys->run(w);
  w.remove<Score>(a);
  w.despawn(b);
  sys->run(w);
  // A despawn is reported to the reader like a plain removal, and the entities come in the order
  // in which they lost the component.
  EXPECT_EQ(seen, (std::vector<Entity>{a, b}));
  seen.clear();
  w.clear_trackers();
  sys->run(w);
  EXPECT_TRUE(seen.empty());
}

// A despawn leaves the same world whether or not anything runs for it: the values gone from every pool (the others
// intact), removal readers told, the id's next generation free.
TEST(World, DespawnLeavesNoTraceWhateverRunsForIt) {
  // One way to make something run, or nothing, when the given entity is despawned. The watch
  // member is a plain function pointer, so its lambdas cannot capture and get the world and the
  // entity as arguments.
  struct Row {
    const char* what;
    void (*watch)(World&, Entity);
  };
  const Row rows[] = {
      {"nothing", [](World&, Entity) {}},
      {"a remove observer", [](World& w, Entity) { w.add_observer([](On<Remove, Pos>) {}); }},
      {"a replace observer", [](World& w, Entity) { w.add_observer([](On<Replace, Score>) {}); }},
      {"an observer of the entity", [](World& w, Entity e) { w.entity_mut(e).observe([](On<Score>) {}); }},
      {"a child", [](World& w, Entity e) { w.spawn(ChildOf{e}, Vel{}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    World w;
    const Entity stays = w.spawn(Score{1}, Pos{1, 1}).id();
    // gone sits between two others in both pools, so its despawn moves last into the hole. Its
    // components are given in the opposite order, so the pools must not depend on the order of the
    // list.
    const Entity gone = w.spawn(Pos{2, 2}, Score{2}).id();
    const Entity last = w.spawn(Score{3}, Pos{3, 3}).id();
    std::vector<Entity> removed;
    auto reader = make_system([&](RemovedComponents<Score> r) {
      for (Entity e : r.read()) removed.push_back(e);
    });
    reader->run(w);
    row.watch(w, gone);
    ASSERT_TRUE(w.despawn(gone));
    reader->run(w);
    EXPECT_EQ(removed, std::vector<Entity>{gone});
    EXPECT_FALSE(w.contains(gone));
    EXPECT_TRUE(w.components_of(gone).empty());
    EXPECT_EQ(w.get<Score>(gone), nullptr);
    EXPECT_EQ(w.pool<Score>()->size(), 2u);
    EXPECT_EQ(w.pool<Pos>()->size(), 2u);
    for (auto [e, s, p] : w.query<Entity, const Score&, const Pos&>()) {
      EXPECT_TRUE(e == stays || e == last);
      EXPECT_EQ(s.value, e == stays ? 1 : 3);
      EXPECT_EQ(p.x, float(s.value));
    }
    // The child is the one entity that gets a Vel in these rows, so a count of 0 means it was
    // despawned with its parent.
    EXPECT_EQ(w.query<With<Vel>>().count(), 0u);
    // A child or an observer of the entity went with it and freed its slot after it.
    const Entity a = w.spawn(Vel{}).id(), b = w.spawn(Vel{}).id();
    // Reuse raises the generation by one. A row frees one slot or two, so the expected id may go
    // to either of the two new entities.
    const Entity again(gone.index(), gone.generation() + 1);
    EXPECT_TRUE(a == again || b == again);
    // The reused id lists its new Vel and nothing of the Pos and Score that the slot held before.
    EXPECT_EQ(w.components_of(again).size(), 1u);
  }
}

TEST(World, LocalStateIsPerSystem) {
  World w;
  // Each call builds a separate system with its own Local. So b writes 1 on its first run although
  // a has already counted to 2.
  auto make = [] { return make_system([](Local<int> n, ResMut<Score> s) { s->value = ++*n; }); };
  w.insert_resource(Score{});
  auto a = make(), b = make();
  a->run(w);
  a->run(w);
  EXPECT_EQ(w.resource<Score>().value, 2);
  b->run(w);
  EXPECT_EQ(w.resource<Score>().value, 1);
}

TEST(World, TypeErasedAccessById) {
  World w;
  Entity e = w.spawn(Pos{1, 2}, Score{3}).id();
  TypeId pos = type_id<Pos>(), score = type_id<Score>(), vel = type_id<Vel>();
  EXPECT_TRUE(w.has_by_id(e, pos));
  EXPECT_FALSE(w.has_by_id(e, vel));
  EXPECT_EQ(static_cast<const Pos*>(w.get_by_id(e, pos))->y, 2);
  EXPECT_EQ(w.get_by_id(e, vel), nullptr);
  auto before = w.component_ticks_by_id(e, score);
  ASSERT_TRUE(before);
  // Without this step the write would carry the same tick as the spawn, and the strict comparison
  // below would fail.
  w.increment_change_tick();
  // The call returns an untyped pointer, so the cast is right only because the id passed in is
  // that of Score.
  static_cast<Score*>(w.get_mut_by_id(e, score))->value = 4;
  EXPECT_GT(w.component_ticks_by_id(e, score)->changed, before->changed);
  EXPECT_EQ(w.get<Score>(e)->value, 4);
  std::vector<std::string_view> names;
  for (TypeId id : w.components_of(e)) names.push_back(w.pool_by_id(id)->name());
  ASSERT_EQ(names.size(), 2u);
  // Names come in insertion order, Pos first. The check looks for a substring because the full
  // name may carry a namespace.
  EXPECT_NE(names[0].find("Pos"), std::string_view::npos);
  w.remove_by_id(e, pos);
  EXPECT_FALSE(w.has<Pos>(e));
}

// Readers skip a pool whose newest write is not newer than what they saw, so every way of writing a value or
// its change tick must raise it, and reading must not.
TEST(World, EveryWriteRaisesItsPoolsNewestWriteTick) {
  // One way of touching a Score, and whether it must raise the newest write tick of the Score
  // pool.
  struct Row {
    const char* how;
    void (*write)(World&, Entity);
    bool raises;
  };
  const Row rows[] = {
      {"Mut written through",
       [](World& w, Entity) {
         make_system([](Query<Mut<Score>> q) {
           for (auto s : q) s->value = 2;
         })->run(w);
       },
       true},
      {"Mut set_if_neq with an equal value",
       [](World& w, Entity) {
         make_system([](Query<Mut<Score>> q) {
           for (auto s : q) s.set_if_neq(Score{1});
         })->run(w);
       },
       false},
      {"Mut bypassing change detection",
       [](World& w, Entity) {
         // The value does change here, but the caller asked for it to go unnoticed, so readers are
         // not told.
         make_system([](Query<Mut<Score>> q) {
           for (auto s : q) s.bypass_change_detection().value = 2;
         })->run(w);
       },
       false},
      {"Mut of one entity through Query::get",
       [](World& w, Entity e) { make_system([e](Query<Mut<Score>> q) { q.get(e)->get_mut().value = 2; })->run(w); },
       true},
      {"mutable reference fetched",
       [](World& w, Entity) {
         // Fetching a mutable reference already counts as a write, since a plain reference cannot
         // report what is done with it later. Mut waits for an actual write instead.
         make_system([](Query<Score&> q) {
           for (Score& s : q) (void)s;
         })->run(w);
       },
       true},
      {"optional mutable value fetched",
       [](World& w, Entity) {
         // An optional mutable term marks the value as well when its component is present, even
         // though the pointer is not used.
         make_system([](Query<Entity, Opt<Score>> q) {
           for (auto [e, s] : q) (void)s;
         })->run(w);
       },
       true},
      {"mutable reference of one entity through Query::get",
       [](World& w, Entity e) { make_system([e](Query<Score&> q) { q.get(e)->value = 2; })->run(w); }, true},
      {"mutable reference through a slot look-up",
       [](World& w, Entity e) {
         // Fresh slots, with no position noted by an earlier look-up.
         make_system([e](Query<Score&> q) {
           Slots<1> slots;
           SlotLookup(q).get(e, slots.data())->value = 2;
         })->run(w);
       },
       true},
      {"mutable reference of the only match",
       [](World& w, Entity) { make_system([](Query<Score&, Without<Pos>> q) { q.single()->value = 2; })->run(w); },
       true},
      {"mutable reference past the aligned walk",
       [](World& w, Entity) {
         make_system([](Query<Score&, Without<Pos>> q) {
           for (Score& s : q) s.value = 2;
         })->run(w);
       },
       true},
      {"mutable reference in a range of the pool",
       [](World& w, Entity) {
         // The range is half open: [1, 2) covers the second Score of the pool alone.
         make_system([](Query<Score&> q) {
           for (Score& s : q.range_of<Score>(1, 2)) s.value = 2;
         })->run(w);
       },
       true},
      {"mutable query counted", [](World& w, Entity) { make_system([](Query<Score&> q) { (void)q.count(); })->run(w); },
       false},
      {"mutable query tested for emptiness",
       [](World& w, Entity) { make_system([](Query<Score&> q) { (void)q.is_empty(); })->run(w); }, false},
      {"mutable query with no match",
       [](World& w, Entity) {
         // No entity has a Vel, so no reference is handed out; asking for Score& without a match
         // marks nothing.
         make_system([](Query<Score&, With<Vel>> q) {
           for (Score& s : q) s.value = 2;
         })->run(w);
       },
       false},
      {"read only",
       [](World& w, Entity) {
         make_system([](Query<const Score&> q) {
           for (const Score& s : q) (void)s;
         })->run(w);
       },
       false},
      {"World::get_mut", [](World& w, Entity e) { w.get_mut<Score>(e)->value = 2; }, true},
      {"World::get_mut_by_id",
       [](World& w, Entity e) { static_cast<Score*>(w.get_mut_by_id(e, type_id<Score>()))->value = 2; }, true},
      {"World::get_mut_untracked", [](World& w, Entity e) { w.get_mut_untracked<Score>(e)->value = 2; }, false},
      {"insert over the value", [](World& w, Entity e) { w.insert(e, Score{3}); }, true},
      {"insert on another entity", [](World& w, Entity) { w.spawn_empty().insert(Score{3}); }, true},
      {"spawn", [](World& w, Entity) { w.spawn(Score{3}); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    World w;
    Entity e = w.spawn(Score{1}).id();
    // The second Score gives range_of a value at position 1, and its Pos makes the rows with
    // Without<Pos> match e alone.
    w.spawn(Score{1}, Pos{});
    const Tick before = w.pool<Score>()->newest_write();
    // Moves the clock past the spawn tick, so a write stamped with the current tick is strictly
    // newer than before.
    for (int i = 0; i < 3; ++i) w.increment_change_tick();
    row.write(w, e);
    const PoolBase& p = *w.pool<Score>();
    EXPECT_EQ(p.newest_write() > before, row.raises);
    for (std::size_t d = 0; d < p.size(); ++d) {
      // Stored ticks are distances from a base, and tick_at turns them back into full ticks. None
      // may exceed newest_write, or a reader that skips the pool by that number would miss the
      // value.
      EXPECT_LE(p.tick_at(p.changed_ticks()[d]), p.newest_write());
      EXPECT_LE(p.tick_at(p.added_ticks()[d]), p.newest_write());
    }
  }
}

TEST(World, ResourceTypeNamesFollowInsertAndRemove) {
  World w;
  // Looks for a substring because the stored names may carry a namespace; one match is enough.
  auto has = [&](std::string_view needle) {
    for (std::string_view n : w.resource_type_names())
      if (n.find(needle) != std::string_view::npos) return true;
    return false;
  };
  EXPECT_FALSE(has("Score"));
  w.insert_resource(Score{1});
  w.insert_resource(Pos{});
  EXPECT_TRUE(has("Score"));
  EXPECT_TRUE(has("Pos"));
  EXPECT_FALSE(has("Vel"));
  w.remove_resource<Score>();
  EXPECT_FALSE(has("Score"));
  // Removing Score must take just its own name off the list.
  EXPECT_TRUE(has("Pos"));
}
