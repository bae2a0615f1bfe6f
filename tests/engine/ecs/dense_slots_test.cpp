// Swapping two entities' dense slots across their pools, and walking a range of one pool's positions: values and
// ticks stay with their entity, joined pools stay lined up (so cached alignments remain true), refusals change
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ecs/ecs.hpp"

using namespace tw::ecs;

namespace {

struct A {
  int v = 0;
};
struct B {
  int v = 0;
};
struct C {
  int v = 0;
};

std::vector<Entity> order_of(const PoolBase& p) { return {p.entities(), p.entities() + p.size()}; }

std::uint32_t position(const PoolBase& p, Entity e) { return p.find(e.index()); }

TEST(DenseSlots, ValuesAndChangeTicksTravelWithTheirEntity) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 10; ++i) es.push_back(w.spawn(A{i}, B{-i}).id());
  std::vector<int> changed, added;
  auto reader = make_system([&](Query<const A&, Changed<A>> c, Query<const B&, Added<B>> a) {
    changed.clear();
    added.clear();
    for (const A& x : c) changed.push_back(x.v);
    for (const B& x : a) added.push_back(x.v);
  });
  reader->run(w);
  w.get_mut<A>(es[3])->v = 3;
  const Entity late = w.spawn(A{10}, B{-10}).id();
  ASSERT_TRUE(w.swap_dense_slots(es[3], es[8]));
  ASSERT_TRUE(w.swap_dense_slots(late, es[0]));
  EXPECT_EQ(position(*w.pool<A>(), es[3]), 8u);
  EXPECT_EQ(position(*w.pool<B>(), es[8]), 3u);
  EXPECT_EQ(position(*w.pool<A>(), late), 0u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(w.get<A>(es[std::size_t(i)])->v, i);
    EXPECT_EQ(w.get<B>(es[std::size_t(i)])->v, -i);
  }
  reader->run(w);
  EXPECT_EQ(changed, (std::vector<int>{10, 3}));  // the late one was added, so changed too; in dense order
  EXPECT_EQ(added, (std::vector<int>{-10}));
}

// A system's queries keep the alignment they measured between runs; random swaps between the runs must leave
// every join answering with the right values, lined-up pools lined up, and pools filled in another order right.
TEST(DenseSlots, JoinedPoolsStayAlignedAcrossSwaps) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 3000; ++i) es.push_back(w.spawn(A{i}, B{-i}).id());
  for (std::size_t i = es.size(); i-- > 0;)
    if (i % 3 == 0) w.insert(es[i], C{int(i)});  // C filled back to front: not lined up with A and B
  std::size_t seen = 0, with_c = 0;
  auto sys = make_system([&](Query<Entity, const A&, B&, Opt<const C>> q, Query<Entity, const C&, const A&> cs) {
    seen = with_c = 0;
    for (auto [e, a, b, c] : q) {
      ASSERT_EQ(a.v, -b.v);
      ASSERT_EQ(es[std::size_t(a.v)], e);
      if (c) {
        EXPECT_EQ(c->v, a.v);
      }
      ++seen;
    }
    for (auto [e, c, a] : cs) {
      ASSERT_EQ(c.v, a.v);
      ++with_c;
    }
  });
  sys->run(w);
  std::uint32_t seed = 7;
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 30; ++round) {
    for (int k = 0; k < 200; ++k) {
      const Entity x = es[rnd() % es.size()], y = es[rnd() % es.size()];
      const bool same = w.has<C>(x) == w.has<C>(y);
      EXPECT_EQ(w.swap_dense_slots(x, y), same);
    }
    sys->run(w);
    ASSERT_EQ(seen, es.size()) << "round " << round;
    ASSERT_EQ(with_c, 1000u) << "round " << round;
    ASSERT_EQ(aligned_prefix(*w.pool<A>(), *w.pool<B>()), es.size()) << "round " << round;
  }
}

TEST(DenseSlots, RefusedSwapsChangeNothing) {
  World w;
  const Entity ab = w.spawn(A{1}, B{1}).id();
  const Entity ab2 = w.spawn(A{2}, B{2}).id();
  const Entity a = w.spawn(A{3}).id();
  const Entity ac = w.spawn(A{4}, C{4}).id();
  const Entity gone = w.spawn(A{5}, B{5}).id();
  w.despawn(gone);
  const auto before_a = order_of(*w.pool<A>());
  const auto before_b = order_of(*w.pool<B>());
  struct Case {
    const char* what;
    Entity x, y;
    bool done;
  };
  for (const Case& c : std::vector<Case>{{"fewer components", ab, a, false},
                                         {"other components", ab, ac, false},
                                         {"a despawned one", ab, gone, false},
                                         {"itself", ab, ab, true}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(w.swap_dense_slots(c.x, c.y), c.done);
    EXPECT_EQ(order_of(*w.pool<A>()), before_a);
    EXPECT_EQ(order_of(*w.pool<B>()), before_b);
  }
  // The same components in another order are the same components.
  const Entity ba = w.spawn(B{6}).id();
  w.insert(ba, A{6});
  EXPECT_TRUE(w.swap_dense_slots(ab2, ba));
  EXPECT_EQ(w.get<A>(ab2)->v, 2);
  EXPECT_EQ(w.get<B>(ba)->v, 6);
}

TEST(DenseSlots, RangeOfWalksPositionsOfTheNamedPool) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 10; ++i) es.push_back(w.spawn(B{i}).id());
  for (int i = 9; i >= 0; --i) w.insert(es[std::size_t(i)], A{i});  // A's pool is B's reversed
  w.insert(es[4], C{});
  auto walk = [&](auto q, std::uint32_t first, std::uint32_t last) {
    std::vector<int> got;
    for (auto [a, b] : q.template range_of<A>(first, last)) got.push_back(a.v + 0 * b.v);
    return got;
  };
  auto q = w.query<const A&, const B&>();
  EXPECT_EQ(walk(q, 0, 3), (std::vector<int>{9, 8, 7}));
  EXPECT_EQ(walk(q, 8, ~0u), (std::vector<int>{1, 0}));
  EXPECT_TRUE(walk(q, 12, 20).empty());
  std::vector<int> b_order;
  for (auto [a, b] : q.range_of<B>(0, 3)) b_order.push_back(a.v + 0 * b.v);
  EXPECT_EQ(b_order, (std::vector<int>{0, 1, 2}));
  // Filters still apply inside the range; a pool that is no required term is refused.
  auto without = w.query<const A&, Without<C>>();
  std::vector<int> got;
  for (const A& a : without.range_of<A>(4, 7)) got.push_back(a.v);
  EXPECT_EQ(got, (std::vector<int>{5, 3}));
  EXPECT_THROW((void)w.query<const A&>().range_of<C>(0, 1), std::logic_error);
}

}  // namespace
