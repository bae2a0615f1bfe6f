// Motion and the flags walk only the segments at the front of their pools and look at the others' change ticks.
// The same factory run twice, once so and once walking every segment (without the walk resource), must agree in
// every frame on every segment's items, flag and rest, through changes of traffic, curves, rest flag and path,
// machines taking items, and belts placed and deleted.
#include <functional>
#include <string>

#include <fmt/format.h>

#include "core_game/item_logistics/logistics_networks/network_systems.hpp"
#include "src/core_game/item_logistics/logistics_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using std::chrono::milliseconds;

class SegmentWalkRun : public test::LogisticsWorld {
 protected:
  // One line: a source with `ore` items, `n` belts at x, and a furnace that takes iron ore when `pulls`.
  void line(int x, int n, std::uint32_t ore, bool pulls) {
    const Entity src = place(B::Fabricator, {x, 0, -1});
    world().remove<MachineProduction>(src);
    world().insert(src, BeltOutputBuffer{ItemType::IronOre, ore});
    for (int z = 0; z < n; ++z) belts.push_back(belt({x + 1, 0, z}, 0));
    const Entity sink = place(B::Furnace, {x, 0, n});
    if (pulls) world().insert(sink, MachineProduction{GivenRecipe::SmeltIronIngot});
  }

  // Every segment's state in the order of its first belt.
  std::string snapshot() {
    std::string out;
    for (Entity b : belts) {
      if (!world().contains(b) || !world().has<BelongToSegment>(b)) continue;
      const Entity s = segment_of(b);
      if (path_of(s).front() != b) continue;
      out += fmt::format("{}:", b.to_string());
      for (const BeltItem& i : world().get<SegmentTraffic>(s)->items) out += fmt::format(" {}@{}", i.id, i.progress);
      const auto* flag = world().get<SegmentFullAndStopped>(s);
      const auto* rest = world().get<SegmentMotionRest>(s);
      out += fmt::format(" full={} rest={}\n", flag && flag->value, rest && rest->resting);
    }
    return out;
  }

  // The factory and its changes; returns every frame's snapshot. `walked` records the smallest walked front.
  std::vector<std::string> run(bool walk_front, std::uint32_t& walked) {
    belts.clear();
    SetUp();
    if (!walk_front) world().remove_resource<SegmentWalk>();
    for (int k = 0; k < 12; ++k) line(3 * k, 2 + k % 4, std::uint32_t(k % 5), k % 3 == 0);
    for (int z = 0; z < 3; ++z) belts.push_back(belt({100, 0, z}, 0));  // a loose line, nothing at its ends
    put_items(segment_of(belts.back()), {{ItemType::CopperOre, 0.0f}, {ItemType::CopperOre, 1.0f}});
    std::vector<std::string> frames_seen;
    walked = ~0u;
    auto frames_logged = [&](int n) {
      for (int i = 0; i < n; ++i) {
        frame(milliseconds(50));
        frames_seen.push_back(snapshot());
        if (const auto* w = world().get_resource<SegmentWalk>()) walked = std::min(walked, w->awake);
      }
    };
    const std::vector<std::function<void()>> changes{
        [] {},
        [&] {
          put_items(segment_of(belts[3]), {{ItemType::IronOre, 0.0f}});
        },
        [&] {
          const Entity s = segment_of(belts[8]);
          std::vector<SplinePiece> pieces = world().get<SegmentSplines>(s)->pieces();
          pieces.push_back(pieces.back());
          world().insert(s, SegmentSplines(std::move(pieces)));
        },
        [&] {
          const Entity s = segment_of(belts[12]);
          world().get_mut_untracked<SegmentTraffic>(s)->items.clear();
          world().get_mut<SegmentMotionRest>(s)->resting = false;
        },
        [&] {
          belts.push_back(belt({100, 0, 3}, 0));
        },  // the loose line one belt longer: its path changes
        [&] { remove(belts[20]); },
        [&] {
          put_items(segment_of(belts[0]), {{ItemType::IronOre, 0.0f}, {ItemType::CopperOre, 0.5f}});
        },
    };
    for (const auto& change : changes) {
      frames_logged(60);
      change();
    }
    frames_logged(60);
    return frames_seen;
  }

  std::vector<Entity> belts;
};

TEST_F(SegmentWalkRun, WalkingTheFrontGivesWhatWalkingEverySegmentGives) {
  std::uint32_t walked_front = 0, walked_all = 0;
  const std::vector<std::string> front = run(true, walked_front);
  const std::vector<std::string> all = run(false, walked_all);
  ASSERT_EQ(front.size(), all.size());
  for (std::size_t f = 0; f < front.size(); ++f) ASSERT_EQ(front[f], all[f]) << "frame " << f;
  EXPECT_LT(walked_front, 13u) << "resting segments were passed over at some point";
  EXPECT_NE(front.back().find("full=true"), std::string::npos);
}

// Segments carrying different components (fed or not, feeding a machine or not) lie mixed in their pools; once
// every one rests, the walked front closes to nothing and the pools stop being rearranged.
TEST_F(SegmentWalkRun, AFactoryAtRestIsNotWalkedNorRearranged) {
  for (int k = 0; k < 12; ++k) line(3 * k, 2 + k % 4, std::uint32_t(k % 5), k % 3 == 0);
  frames(600);
  auto order = [&] {
    const auto* pool = world().pool<SegmentTraffic>();
    return std::vector<Entity>(pool->entities(), pool->entities() + pool->size());
  };
  for (const SegmentMotionRest& rest : world().query<const SegmentMotionRest&>()) ASSERT_TRUE(rest.resting);
  const std::vector<Entity> settled = order();
  frames(60);
  EXPECT_EQ(world().resource<SegmentWalk>().awake, 0u);
  EXPECT_EQ(order(), settled);
}

// Segments trade places in their pools only with segments carrying the same components. Each case lays out
// segments of two kinds (`a` plain, `b` with one more component) in pool order with the front after `awake`,
// wakes and settles some (by their index in the layout), and gives the front it closes or opens to.
struct Rearrangement {
  std::string layout;
  std::uint32_t awake;
  std::vector<int> wake, settle;
  std::uint32_t front;
};

class SegmentRearrangement : public ::testing::TestWithParam<Rearrangement> {};

struct OtherKind {};

TEST_P(SegmentRearrangement, KeepsEveryWokenSegmentInFrontAndNoMoreThanItMust) {
  const Rearrangement& c = GetParam();
  tw::ecs::World w;
  std::vector<Entity> segments;
  for (char kind : c.layout) {
    segments.push_back(w.spawn(SegmentTraffic{}).id());
    if (kind == 'b') w.insert(segments.back(), OtherKind{});
  }
  w.insert_resource(SegmentWalk{c.awake});
  auto pick = [&](const std::vector<int>& at) {
    std::vector<Entity> out;
    for (int i : at) out.push_back(segments[std::size_t(i)]);
    return out;
  };
  for (int round = 0; round < 3; ++round) {
    rearrange_segment_walk(w, pick(c.wake), pick(c.settle));
    ASSERT_EQ(w.resource<SegmentWalk>().awake, c.front) << "round " << round;
    const auto* pool = w.pool<SegmentTraffic>();
    for (Entity e : pick(c.wake)) EXPECT_LT(pool->find(e.index()), c.front) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SegmentRearrangement,
    ::testing::Values(
        // Woken past segments of the other kind: the front reaches the first place of its own kind only.
        Rearrangement{"abaa", 1, {3}, {}, 3}, Rearrangement{"abba", 1, {3}, {}, 4},
        // Everything settling: the front closes whatever the kinds.
        Rearrangement{"ab", 2, {}, {0, 1}, 0}, Rearrangement{"abab", 4, {}, {0, 1, 2, 3}, 0},
        // An awake segment at the back takes a settling one of its kind in its place.
        Rearrangement{"aba", 3, {}, {0, 1}, 1},
        // One of the other kind cannot: the front stops there.
        Rearrangement{"ab", 2, {}, {0}, 2}, Rearrangement{"abb", 3, {}, {0, 2}, 2}));

}  // namespace
}  // namespace tarn
