#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "ecs/ecs.hpp"
#include "ecs/query_slots.hpp"
#include "ecs/query_walk.hpp"

using namespace tw::ecs;

namespace {
struct A {
  int v = 0;
};
struct B {
  int v = 0;
};
struct Frozen {};
}  // namespace

TEST(Query, FiltersTable) {
  World w;
  Entity ab = w.spawn(A{1}, B{1}).id();
  Entity a = w.spawn(A{2}).id();
  Entity b = w.spawn(B{3}).id();
  Entity abf = w.spawn(A{4}, B{4}, Frozen{}).id();
  Entity none = w.spawn_empty().id();

  auto collect = [&](auto q) {
    std::set<Entity> s;
    for (Entity e : q) s.insert(e);
    return s;
  };
  using S = std::set<Entity>;
  EXPECT_EQ(collect(w.query<Entity, With<A>>()), (S{ab, a, abf}));
  EXPECT_EQ(collect(w.query<Entity, With<A>, With<B>>()), (S{ab, abf}));
  EXPECT_EQ(collect(w.query<Entity, With<A>, Without<Frozen>>()), (S{ab, a}));
  EXPECT_EQ(collect(w.query<Entity, Or<With<A>, With<B>>>()), (S{ab, a, b, abf}));
  EXPECT_EQ(collect(w.query<Entity, Without<A>>()), (S{b, none}));
  EXPECT_EQ(collect(w.query<Entity>()), (S{ab, a, b, abf, none}));
  EXPECT_EQ(collect(w.query<With<Frozen>>()), (S{abf}));
}

TEST(Query, OptionalHasAndGet) {
  World w;
  Entity ab = w.spawn(A{1}, B{10}).id();
  Entity a = w.spawn(A{2}).id();
  int with_b = 0, total = 0;
  for (auto [e, av, bp, hb] : w.query<Entity, const A&, Opt<const B>, Has<B>>()) {
    ++total;
    EXPECT_EQ(bp != nullptr, hb);
    if (bp) {
      ++with_b;
      EXPECT_EQ(e, ab);
      EXPECT_EQ(bp->v, 10);
      EXPECT_EQ(av.v, 1);
    }
  }
  EXPECT_EQ(total, 2);
  EXPECT_EQ(with_b, 1);

  auto q = w.query<A&, const B&>();
  ASSERT_TRUE(q.get(ab));
  auto [ar, br] = *q.get(ab);
  ar.v = 7;
  EXPECT_EQ(br.v, 10);
  EXPECT_EQ(w.get<A>(ab)->v, 7);
  EXPECT_FALSE(q.get(a));
  EXPECT_TRUE(w.query<const A&>().get(a));
  EXPECT_EQ(w.query<const A&>().get(a)->v, 2);
}

TEST(Query, SingleNeedsExactlyOne) {
  World w;
  auto q = [&] { return w.query<const A&>(); };
  EXPECT_FALSE(q().single());
  Entity e = w.spawn(A{5}).id();
  ASSERT_TRUE(q().single());
  EXPECT_EQ(q().single()->v, 5);
  w.spawn(A{6});
  EXPECT_FALSE(q().single());
  w.despawn(e);
  EXPECT_TRUE(q().single());
}

TEST(Query, SingleParameterSkipsTheSystem) {
  World w;
  int runs = 0;
  auto sys = make_system([&](Single<A&, Without<Frozen>> s) {
    ++runs;
    s->v += 1;
  });
  EXPECT_FALSE(sys->run(w));
  Entity e = w.spawn(A{1}).id();
  w.spawn(A{1}, Frozen{});
  EXPECT_TRUE(sys->run(w));
  EXPECT_EQ(w.get<A>(e)->v, 2);
  w.spawn(A{1});
  EXPECT_FALSE(sys->run(w));
  EXPECT_EQ(runs, 1);
  // The optional form runs regardless.
  int empty_runs = 0;
  w.run_system_once([&](std::optional<Single<const A&, Without<Frozen>>> s) { empty_runs += s ? 0 : 1; });
  EXPECT_EQ(empty_runs, 1);
}

TEST(Query, ChangedVisitsOnlyTheChanged) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 1000; ++i) es.push_back(w.spawn(A{i}, B{i}).id());
  std::vector<int> seen;
  auto reader = make_system([&](Query<const A&, Changed<A>> q) {
    seen.clear();
    for (const A& a : q) seen.push_back(a.v);
  });
  reader->run(w);
  EXPECT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; i += 100) w.get_mut<A>(es[i])->v += 0;
  reader->run(w);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
  reader->run(w);
  EXPECT_TRUE(seen.empty());
}

TEST(Query, RefAndMutReportChangeInfo) {
  World w;
  Entity e = w.spawn(A{1}).id();
  bool added = false, changed = false;
  auto reader = make_system([&](Query<Ref<A>> q) {
    for (auto r : q) {
      added = r.is_added();
      changed = r.is_changed();
    }
  });
  reader->run(w);
  EXPECT_TRUE(added);
  reader->run(w);
  EXPECT_FALSE(changed);
  w.run_system_once([](Query<Mut<A>> q) {
    for (auto m : q) EXPECT_EQ(m.get().v, 1);  // reading does not mark
  });
  reader->run(w);
  EXPECT_FALSE(changed);
  w.run_system_once([](Query<Mut<A>> q) {
    for (auto m : q) m->v = 2;
  });
  reader->run(w);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(added);
  EXPECT_EQ(w.get<A>(e)->v, 2);
}

// The cached alignment between pools must follow structural changes made between runs.
TEST(Query, SystemQueriesStayCorrectAcrossStructuralChanges) {
  struct C {};
  World w;
  std::vector<Entity> all;
  std::uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  std::set<Entity> got;
  std::size_t opt_hits = 0;
  auto sys = make_system([&](Query<Entity, const A&, const B&, Without<C>> q, Query<Entity, const A&, Opt<const B>> o) {
    got.clear();
    for (auto [e, a, b] : q) {
      EXPECT_EQ(a.v, int(e.index()));
      EXPECT_EQ(b.v, -int(e.index()));
      got.insert(e);
    }
    opt_hits = 0;
    for (auto [e, a, b] : o) {
      (void)a;
      if (b) {
        EXPECT_EQ(b->v, -int(e.index()));
        ++opt_hits;
      }
    }
  });
  for (int round = 0; round < 40; ++round) {
    for (int k = 0; k < 50; ++k) {
      std::uint32_t r = rnd() % 6;
      if (r < 2 || all.empty()) {
        Entity e = w.spawn_empty().id();
        w.insert(e, A{int(e.index())});
        if (rnd() % 3) w.insert(e, B{-int(e.index())});
        all.push_back(e);
      } else {
        Entity e = all[rnd() % all.size()];
        if (!w.contains(e)) continue;
        if (r == 2) w.despawn(e);
        if (r == 3) w.remove<B>(e);
        if (r == 4) w.insert(e, C{});
        if (r == 5) w.insert(e, B{-int(e.index())});
      }
    }
    sys->run(w);
    std::set<Entity> want;
    std::size_t want_opt = 0;
    for (Entity e : all) {
      if (!w.contains(e)) continue;
      if (w.has<A>(e) && w.has<B>(e)) ++want_opt;
      if (w.has<A>(e) && w.has<B>(e) && !w.has<C>(e)) want.insert(e);
    }
    ASSERT_EQ(got, want) << "round " << round;
    ASSERT_EQ(opt_hits, want_opt) << "round " << round;
  }
}

// Optional terms over a component type that no entity has ever had: its storage does not exist yet.
TEST(Query, OptionalTermsOfANeverUsedComponent) {
  struct NeverUsed {
    int v = 0;
  };
  World w;
  for (int i = 0; i < 2000; ++i) w.spawn(A{i});
  int seen = 0;
  for (auto [e, a, opt, has] : w.query<Entity, const A&, Opt<const NeverUsed>, Has<NeverUsed>>()) {
    EXPECT_EQ(opt, nullptr);
    EXPECT_FALSE(has);
    ++seen;
  }
  EXPECT_EQ(seen, 2000);
}

namespace {
struct Beside {};
struct Never {};
}  // namespace

// The walk pool is the one whose dense order a walk follows: the smallest required term's, filters included.
TEST(Query, WalkPoolIsThePoolTheWalkFollows) {
  World w;
  for (int i = 0; i < 6; ++i) w.spawn(A{i}, Beside{});
  std::vector<Entity> both;
  for (int i = 0; i < 3; ++i) both.push_back(w.spawn(A{10 + i}, Beside{}).id());
  for (auto it = both.rbegin(); it != both.rend(); ++it) w.insert(*it, B{});  // B's order is the reverse of A's
  w.spawn(B{9});
  const auto by_ref = w.query<Entity, const A&, Opt<const Beside>, B&>();
  EXPECT_EQ(walk_pool(by_ref), w.pool<B>());
  std::vector<Entity> walked;
  for (auto item : by_ref) walked.push_back(std::get<0>(item));
  EXPECT_EQ(walked, std::vector<Entity>(both.rbegin(), both.rend()));
  EXPECT_EQ(walk_pool(w.query<Entity, const Beside&, Changed<B>>()), w.pool<B>());
  EXPECT_EQ(walk_pool(w.query<Entity, const A&, With<Beside>>()), w.pool<A>());  // the first of equals
  EXPECT_EQ(walk_pool(w.query<Entity, Opt<const A>>()), nullptr);                // nothing required
  EXPECT_EQ(walk_pool(w.query<Entity, const A&, With<Never>>()), nullptr);       // a required pool is missing
}

// A look-up through remembered positions finds what Query::get finds, however the pools were reordered since the
// positions were noted: swapped dense slots, another entity's removal moving the last value, a component
// removed and inserted again, the entity itself gone, a component it was found without inserted.
TEST(Query, SlotLookupFindsWhatGetFindsAfterThePoolsAreReordered) {
  struct Case {
    const char* name;
    std::function<void(World&, const std::vector<Entity>&)> reorder;
  };
  const std::vector<Case> cases = {
      {"nothing", [](World&, const std::vector<Entity>&) {}},
      {"swapped slots", [](World& w, const std::vector<Entity>& es) { ASSERT_TRUE(w.swap_dense_slots(es[0], es[3])); }},
      {"another despawned", [](World& w, const std::vector<Entity>& es) { w.despawn(es[1]); }},
      {"removed and inserted again",
       [](World& w, const std::vector<Entity>& es) {
         w.remove<B>(es[0]);
         w.insert(es[0], B{50});
       }},
      {"itself despawned", [](World& w, const std::vector<Entity>& es) { w.despawn(es[2]); }},
      {"the one without B given one", [](World& w, const std::vector<Entity>& es) { w.insert(es[5], B{55}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < 5; ++i) es.push_back(w.spawn(A{i}, B{10 + i}).id());
    es.push_back(w.spawn(A{5}).id());  // no B
    std::vector<Slots<3>> slots(es.size());
    std::vector<Slots<1>> only_b(es.size());
    auto same_as_get = [&] {
      const auto q = w.query<Entity, const A&, Opt<const B>>();
      const auto opt = w.query<Opt<const B>>();
      SlotLookup look(q);
      SlotLookup look_opt(opt);
      for (std::size_t i = 0; i < es.size(); ++i) {
        auto want = q.get(es[i]);
        auto got = look.get(es[i], slots[i].data());
        ASSERT_EQ(bool(got), bool(want)) << i;
        if (want) {
          EXPECT_EQ(std::get<0>(*got), es[i]);
          EXPECT_EQ(std::get<1>(*got).v, std::get<1>(*want).v) << i;
          ASSERT_EQ(std::get<2>(*got) != nullptr, std::get<2>(*want) != nullptr) << i;
          if (std::get<2>(*want)) {
            EXPECT_EQ(std::get<2>(*got)->v, std::get<2>(*want)->v) << i;
          }
        }
        // Only optional terms: a live entity without B is a match with none, a gone one no match.
        auto want_b = opt.get(es[i]);
        auto got_b = look_opt.get(es[i], only_b[i].data());
        ASSERT_EQ(bool(got_b), bool(want_b)) << i;
        if (want_b) {
          EXPECT_EQ(*got_b == nullptr, *want_b == nullptr) << i;
        }
      }
    };
    same_as_get();  // notes the positions
    c.reorder(w, es);
    same_as_get();
  }
}

namespace {
// What an item names, comparable across walks: entities by their bits, values by their address.
template <class X>
std::uintptr_t item_key(const X& x) {
  if constexpr (std::is_same_v<X, Entity>)
    return std::uintptr_t(x.to_bits());
  else if constexpr (std::is_pointer_v<X>)
    return reinterpret_cast<std::uintptr_t>(x);
  else if constexpr (std::is_same_v<X, bool>)
    return x ? 1 : 0;
  else
    return reinterpret_cast<std::uintptr_t>(&x);
}
template <class Item>
std::vector<std::uintptr_t> item_keys(const Item& item) {
  if constexpr (requires { std::tuple_size<Item>::value; })
    return std::apply([](const auto&... parts) { return std::vector<std::uintptr_t>{item_key(parts)...}; }, item);
  else
    return {item_key(item)};
}
// The items of a range-for walk and of for_each, in the order each visits them.
template <class Q>
void expect_for_each_walks_as_the_loop(const Q& q, const char* shape) {
  SCOPED_TRACE(shape);
  std::vector<std::vector<std::uintptr_t>> looped, each;
  for (auto&& item : q) looped.push_back(item_keys(item));
  q.for_each([&](auto&& item) { each.push_back(item_keys(item)); });
  EXPECT_EQ(each, looped);
  EXPECT_EQ(looped.size(), q.count());
}
}  // namespace

// A walk goes by runs of positions that match without checks and single matches found by look-up; for_each walks
// the runs as counted loops. Both visit the same items in the same order on pools that line up in part, not at
// all or fully, with holes left by removals, whatever the shape of the query.
TEST(Query, ForEachVisitsWhatTheWalkVisits) {
  struct C {};
  World w;
  std::vector<Entity> es;
  std::uint32_t seed = 777;
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 3000; ++i) es.push_back(w.spawn(A{i}).id());
  for (int i = 0; i < 2000; ++i) w.insert(es[std::size_t(i)], B{i});  // B lines up with A over its first 2,000
  for (int i = 0; i < 400; ++i) w.insert(es[rnd() % es.size()], B{-i});
  for (int i = 0; i < 300; ++i) w.insert(es[rnd() % es.size()], C{});
  for (int i = 0; i < 200; ++i) w.remove<B>(es[rnd() % es.size()]);
  for (int i = 0; i < 100; ++i) w.despawn(es[rnd() % es.size()]);
  for (int i = 0; i < 50; ++i) w.spawn(B{1000 + i});

  expect_for_each_walks_as_the_loop(w.query<Entity, const A&>(), "entity and one value");
  expect_for_each_walks_as_the_loop(w.query<const A&, const B&>(), "two values");
  expect_for_each_walks_as_the_loop(w.query<Entity, A&, Opt<const B>, Has<C>>(), "optional terms");
  expect_for_each_walks_as_the_loop(w.query<Entity, const A&, Without<C>>(), "without");
  expect_for_each_walks_as_the_loop(w.query<Entity, const B&, Changed<A>>(), "changed");
  expect_for_each_walks_as_the_loop(w.query<Entity, Opt<const A>>(), "nothing required");
  expect_for_each_walks_as_the_loop(w.query<With<B>, With<A>>(), "filters only");
  expect_for_each_walks_as_the_loop(w.query<Entity, const A&, With<Never>>(), "a required pool missing");

  std::set<Entity> want, got;
  for (Entity e : es)
    if (w.contains(e) && w.has<A>(e) && w.has<B>(e) && !w.has<C>(e)) want.insert(e);
  w.query<Entity, const A&, const B&, Without<C>>().for_each([&](auto item) { got.insert(std::get<0>(item)); });
  EXPECT_EQ(got, want);
}

// A walk of one pool (one required term, perhaps with the entity) steps by position alone: it must still visit
// each of the pool's values once, in the pool's order, through holes left by removals, over windows of the pool,
// and not at all when the pool is missing.
TEST(Query, AWalkOfOnePoolVisitsEachOfItsValuesOnceInItsOrder) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 1000; ++i) es.push_back(w.spawn(A{i}, B{i}).id());
  for (int i = 0; i < 1000; i += 7) w.remove<A>(es[std::size_t(i)]);
  for (int i = 3; i < 1000; i += 11) w.despawn(es[std::size_t(i)]);
  const Pool<A>& pool = *w.pool<A>();
  const std::vector<Entity> order(pool.entities(), pool.entities() + pool.size());
  ASSERT_LT(order.size(), 900u);

  std::vector<Entity> entities, filtered;
  std::vector<int> values;
  for (auto [e, a] : w.query<Entity, const A&>()) {
    entities.push_back(e);
    EXPECT_EQ(a.v, w.get<B>(e)->v);
  }
  for (const A& a : w.query<const A&>()) values.push_back(a.v);
  for (Entity e : w.query<With<A>>()) filtered.push_back(e);
  EXPECT_EQ(entities, order);
  EXPECT_EQ(filtered, order);
  ASSERT_EQ(values.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(values[i], w.get<B>(order[i])->v);

  // A write visits every value once and marks each.
  auto writer = make_system([](Query<A&> q) {
    for (A& a : q) a.v += 1000;
  });
  std::vector<Entity> changed;
  auto reader = make_system([&](Query<Entity, Changed<A>> q) {
    changed.clear();
    for (Entity e : q) changed.push_back(e);
  });
  reader->run(w);
  writer->run(w);
  reader->run(w);
  EXPECT_EQ(changed, order);
  for (Entity e : order) EXPECT_EQ(w.get<A>(e)->v, w.get<B>(e)->v + 1000);

  const auto size = std::uint32_t(order.size());
  const struct {
    std::uint32_t first, last;
  } windows[] = {{0, 0}, {10, 20}, {size - 5, size + 10}, {size, size + 3}, {size + 3, size + 9}, {0, ~0u}};
  for (const auto& [first, last] : windows) {
    std::vector<Entity> got, want;
    for (auto [e, a] : w.query<Entity, const A&>().range_of<A>(first, last)) got.push_back(e);
    for (std::uint32_t i = first; i < std::min(last, size); ++i) want.push_back(order[i]);
    EXPECT_EQ(got, want) << "positions [" << first << ", " << last << ")";
  }

  int missing = 0;
  for ([[maybe_unused]] const Never& n : w.query<const Never&>()) ++missing;
  EXPECT_EQ(missing, 0);
}

// A write term's for_each marks every value it hands out, as the loop does, and nothing else.
TEST(Query, ForEachMarksTheValuesItWrites) {
  World w;
  std::vector<Entity> with_b;
  for (int i = 0; i < 500; ++i) {
    Entity e = w.spawn(A{i}).id();
    if (i % 3 == 0) {
      w.insert(e, B{i});
      with_b.push_back(e);
    }
  }
  std::vector<Entity> seen;
  auto read = make_system([&](Query<Entity, Changed<A>> a, Query<Entity, Changed<B>> b) {
    seen.clear();
    for (Entity e : a) seen.push_back(e);
    for (Entity e : b) seen.push_back(e);
  });
  read->run(w);
  read->run(w);
  ASSERT_TRUE(seen.empty());
  auto writer = make_system([](Query<const A&, B&> q) { q.for_each([](auto item) { std::get<1>(item).v += 1; }); });
  writer->run(w);
  read->run(w);
  std::sort(seen.begin(), seen.end());
  std::sort(with_b.begin(), with_b.end());
  EXPECT_EQ(seen, with_b);
  for (Entity e : with_b) EXPECT_EQ(w.get<B>(e)->v, w.get<A>(e)->v + 1);
}
