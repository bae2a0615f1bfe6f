// Chain ordering of belts and carrying items across a changed path.
#include <algorithm>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "core_game/item_logistics/logistics_networks/chain.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;

// Belts on a grid; straight belts facing Front (+z at rotation 0).
struct Grid {
  BeltConnections straight{{{{0, 0, 0}, BeltDirection::Back}}, {{{0, 0, 0}, BeltDirection::Front}}};
  // Takes items flowing +z and turns them to +x (at rotation 0).
  BeltConnections corner{{{{0, 0, 0}, BeltDirection::Back}}, {{{0, 0, 0}, BeltDirection::Right}}};
  std::map<Entity, BeltGeometry> belts;
  std::map<std::tuple<int, int, int>, Entity> cells;
  Entity place(glm::ivec3 cell, std::uint8_t rotation, bool turn = false) {
    const Entity e(static_cast<std::uint32_t>(belts.size() + 1), 0);
    belts[e] = BeltGeometry{{cell, rotation, 1, 1, std::nullopt}, turn ? &corner : &straight};
    cells[{cell.x, cell.y, cell.z}] = e;
    return e;
  }
  std::vector<Entity> order(std::vector<Entity> set) {
    return order_belt_chain(
        set,
        [this](Entity e) -> const BeltGeometry* {
          auto it = belts.find(e);
          return it == belts.end() ? nullptr : &it->second;
        },
        [this](glm::ivec3 c) -> std::optional<Entity> {
          auto it = cells.find({c.x, c.y, c.z});
          if (it == cells.end()) return std::nullopt;
          return it->second;
        });
  }
};

TEST(BeltChain, TenBeltDragInAnyOrderFormsOneChainHeadFirst) {
  Grid g;
  std::vector<Entity> drag;
  for (int i = 0; i < 10; ++i) drag.push_back(g.place({0, 0, i}, 0));
  std::vector<Entity> shuffled = drag;
  std::mt19937 rng(7);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  EXPECT_EQ(g.order(shuffled), drag);
}

TEST(BeltChain, OppositeFacingBeltsDoNotChainAndUnknownBeltsDrop) {
  Grid g;
  const Entity a = g.place({0, 0, 0}, 0);
  const Entity b = g.place({0, 0, 1}, 2);  // faces back at a
  const auto order = g.order({b, a, Entity(999, 0)});
  EXPECT_EQ(order.size(), 2u);
  EXPECT_TRUE(std::find(order.begin(), order.end(), a) != order.end());
  EXPECT_TRUE(g.order({}).empty());
}

TEST(BeltChain, ClosedLoopListsEveryBeltOnceInFlowOrder) {
  Grid g;
  // A 2x2 loop of corners, each turning the flow a quarter clockwise.
  const Entity a = g.place({0, 0, 0}, 0, true), b = g.place({1, 0, 0}, 1, true), c = g.place({1, 0, -1}, 2, true),
               d = g.place({0, 0, -1}, 3, true);
  auto order = g.order({c, a, d, b});
  ASSERT_EQ(order.size(), 4u);
  const auto start = std::find(order.begin(), order.end(), a) - order.begin();
  std::rotate(order.begin(), order.begin() + start, order.end());
  EXPECT_EQ(order, (std::vector<Entity>{a, b, c, d}));
}

TEST(SegmentTrafficPartition, SplittingAFiveBeltSegmentKeepsItemsOnRemainingBelts) {
  const std::vector<Entity> path{Entity(1, 0), Entity(2, 0), Entity(3, 0), Entity(4, 0), Entity(5, 0)};
  const std::vector<BeltItem> items{{10, ItemType::IronOre, 4.5f, 1.0f},
                                    {11, ItemType::IronOre, 3.5f, 1.0f},
                                    {12, ItemType::Screws, 2.5f, 1.0f},
                                    {13, ItemType::IronOre, 1.25f, 1.0f},
                                    {14, ItemType::IronOre, 0.5f, 1.0f}};
  // Belt 3 (index 2) deleted: the tail piece is [4, 5], the head piece [1, 2].
  const std::vector<Entity> head{path[0], path[1]}, tail{path[3], path[4]};
  const auto t = partition_segment_traffic(items, path, tail, 0.0f);
  ASSERT_EQ(t.moved.size(), 2u);
  EXPECT_EQ(t.moved[0].id, 10u);
  EXPECT_FLOAT_EQ(t.moved[0].progress, 1.5f);
  EXPECT_FLOAT_EQ(t.moved[1].progress, 0.5f);
  const auto h = partition_segment_traffic(t.left, path, head, 0.0f);
  ASSERT_EQ(h.moved.size(), 2u);
  EXPECT_FLOAT_EQ(h.moved[0].progress, 1.25f);
  EXPECT_FLOAT_EQ(h.moved[1].progress, 0.5f);
  // What stood on the deleted belt is the refund.
  ASSERT_EQ(h.left.size(), 1u);
  EXPECT_EQ(h.left[0].item, ItemType::Screws);

  // A sourced segment counts the lead-in piece as the first belt and re-bases onto it.
  const auto s = partition_segment_traffic({{20, ItemType::IronOre, 0.3f, 1.0f}, {21, ItemType::IronOre, 2.5f, 1.0f}},
                                           path, path, 1.0f);
  ASSERT_EQ(s.moved.size(), 2u);
  EXPECT_FLOAT_EQ(s.moved[1].progress, 2.5f);
  EXPECT_TRUE(partition_segment_traffic(items, {}, path, 0.0f).moved.empty());
}

}  // namespace
}  // namespace tarn
