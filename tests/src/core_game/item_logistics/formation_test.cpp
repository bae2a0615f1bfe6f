// Forming segments as belts and machines are placed through the real spawn path: new, extended and merged
// segments, drags placed in one frame, and the source and sink relations of machines.
#include "src/core_game/item_logistics/logistics_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using Formation = test::LogisticsWorld;

TEST_F(Formation, LoneBeltFormsAOneBeltSegment) {
  const Entity b = belt({4, 0, 7});
  ASSERT_TRUE(world().has<BelongToSegment>(b));
  const Entity s = segment_of(b);
  const auto& t = *world().get<RawSegmentTopology>(s);
  EXPECT_EQ(t.path, std::vector<Entity>{b});
  EXPECT_EQ(t.visual_path, std::vector<glm::vec3>{glm::vec3(4, 0, 7)});
  EXPECT_FLOAT_EQ(t.speed_per_minute, 64.0f);
  EXPECT_TRUE(world().get<SegmentTraffic>(s)->items.empty());
  EXPECT_EQ(segment_count(), 1u);
}

TEST_F(Formation, BeltAtTheTailExtendsTheSegmentInPlace) {
  const Entity a = belt({0, 0, 0}), b = belt({1, 0, 0});
  const Entity s = segment_of(a);
  ASSERT_EQ(segment_of(b), s);
  put_items(s, {{ItemType::IronOre, 1.5f}, {ItemType::IronOre, 0.2f}});
  const Entity c = belt({2, 0, 0});
  EXPECT_EQ(segment_of(c), s);
  EXPECT_EQ(path_of(s), (std::vector<Entity>{a, b, c}));
  EXPECT_EQ(progress_of(s), (std::vector<float>{1.5f, 0.2f}));
  EXPECT_EQ(segment_count(), 1u);
}

TEST_F(Formation, BeltAtTheHeadBecomesTheHeadAndPushesItemsOneBeltOn) {
  const Entity a = belt({0, 0, 0}), b = belt({1, 0, 0});
  const Entity s = segment_of(a);
  put_items(s, {{ItemType::IronOre, 1.5f}, {ItemType::CopperOre, 0.25f}});
  const Entity h = belt({-1, 0, 0});
  EXPECT_EQ(segment_of(h), s);
  EXPECT_EQ(path_of(s), (std::vector<Entity>{h, a, b}));
  EXPECT_EQ(progress_of(s), (std::vector<float>{2.5f, 1.25f}));
  EXPECT_EQ(world().get<RawSegmentTopology>(s)->visual_path.front(), glm::vec3(-1, 0, 0));
}

TEST_F(Formation, BeltBetweenTwoSegmentsMergesThemAndMovesTheirRelations) {
  // fabricator -> [A: two belts] -gap- [B: two belts] -> fabricator, all flowing +z at x = 1.
  const Entity feeder = place(B::Fabricator, {0, 0, -1});  // output (1, 0, 0) faces +z into (1, 0, 0)
  const Entity a0 = belt({1, 0, 0}, 0), a1 = belt({1, 0, 1}, 0);
  const Entity b0 = belt({1, 0, 3}, 0), b1 = belt({1, 0, 4}, 0);
  const Entity taker = place(B::Fabricator, {0, 0, 5});  // input (1, 0, 0) faces -z from (1, 0, 4)
  const Entity sa = segment_of(a0), sb = segment_of(b0);
  ASSERT_NE(sa, sb);
  ASSERT_EQ(world().get<LogisticsSource>(feeder)->target, sa);
  ASSERT_EQ(world().get<LogisticsSink>(taker)->target, sb);
  put_items(sa, {{ItemType::IronOre, 2.5f}});  // sourced: on the second belt (a1)
  put_items(sb, {{ItemType::Screws, 0.5f}});   // on b0

  const Entity mid = belt({1, 0, 2}, 0);
  const Entity n = segment_of(mid);
  EXPECT_FALSE(world().contains(sa));
  EXPECT_FALSE(world().contains(sb));
  EXPECT_EQ(path_of(n), (std::vector<Entity>{a0, a1, mid, b0, b1}));
  for (Entity e : {a0, a1, b0, b1}) EXPECT_EQ(segment_of(e), n);
  EXPECT_EQ(world().get<LogisticsSource>(feeder)->target, n);
  EXPECT_EQ(world().get<LogisticsSink>(taker)->target, n);
  // Each keeps its belt: a1 is index 1 of the merged path, b0 index 3; the sourced one was written with 1.0.
  std::vector<std::pair<ItemType, float>> got;
  for (const BeltItem& i : world().get<SegmentTraffic>(n)->items) got.emplace_back(i.item, i.progress);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<ItemType, float>>{{ItemType::IronOre, 2.5f}, {ItemType::Screws, 3.5f}}));
  EXPECT_EQ(segment_count(), 1u);
}

struct DragCase {
  const char* name;
  bool reverse;
};
class Drag : public test::LogisticsWorld, public ::testing::WithParamInterface<DragCase> {};

TEST_P(Drag, TenBeltsPlacedInOneFrameFormOneSegmentInFlowOrder) {
  std::vector<glm::ivec3> cells;
  for (int i = 0; i < 10; ++i) cells.push_back({10 + i, 0, 3});
  std::vector<Entity> belts(10);
  for (int k = 0; k < 10; ++k) {
    const int i = GetParam().reverse ? 9 - k : k;
    belts[i] = belt(cells[i]);
  }
  EXPECT_EQ(segment_count(), 1u);
  const Entity s = segment_of(belts[0]);
  EXPECT_EQ(path_of(s), belts);
  std::vector<glm::vec3> centres;
  for (const auto& c : cells) centres.emplace_back(c);
  EXPECT_EQ(world().get<RawSegmentTopology>(s)->visual_path, centres);
  ASSERT_TRUE(world().has<SegmentMembers>(s));
  EXPECT_EQ(world().get<SegmentMembers>(s)->size(), 10u);
}
INSTANTIATE_TEST_SUITE_P(Orders, Drag, ::testing::Values(DragCase{"head_first", false}, DragCase{"tail_first", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Formation, BeltNextToMachinesGetsThemAsSourceAndSink) {
  // A belt whose output faces a fabricator's input: a one-belt segment sinking into the fabricator.
  const Entity fab = place(B::Fabricator, {0, 0, 0});  // input at (1, 0, 0) facing -z
  const Entity into = belt({1, 0, -1}, 0);
  EXPECT_EQ(world().get<LogisticsSink>(fab)->target, segment_of(into));
  // A belt whose input faces the fabricator's output becomes a segment the fabricator feeds.
  const Entity out = belt({1, 0, 1}, 0);
  EXPECT_EQ(world().get<LogisticsSource>(fab)->target, segment_of(out));
  EXPECT_NE(segment_of(into), segment_of(out));
  // A belt beside it that faces nothing of it stays alone.
  const Entity aside = belt({3, 0, 0}, 0);
  EXPECT_EQ(path_of(segment_of(aside)).size(), 1u);
}

TEST_F(Formation, MachinePlacedAtASegmentsEndsBecomesItsSinkAndSource) {
  const Entity t0 = belt({1, 0, -2}, 0), t1 = belt({1, 0, -1}, 0);
  const Entity h0 = belt({1, 0, 1}, 0);
  const Entity fab = place(B::Fabricator, {0, 0, 0});
  EXPECT_EQ(world().get<LogisticsSink>(fab)->target, segment_of(t1));
  EXPECT_EQ(world().get<LogisticsSource>(fab)->target, segment_of(h0));
  EXPECT_EQ(segment_of(t0), segment_of(t1));
  // A second machine feeding the same segment from elsewhere is not possible here, but a new source
  // relation replaces the old one and the old segment no longer lists the building.
  const Entity other = belt({6, 0, 6});
  world().insert(fab, LogisticsSource{segment_of(other)});
  EXPECT_FALSE(world().has<SourcedBy>(segment_of(h0)));
  EXPECT_EQ(world().get<SourcedBy>(segment_of(other))->list(), std::vector<Entity>{fab});
}

TEST_F(Formation, ClosingALoopExtendsTheSegmentOnce) {
  // Four mirrored curves round a 2 x 2 square, flowing +x, +z, -x, -z; the last one touches the same segment
  // at both of its ends.
  const Entity c0 = place(B::BeltCurveLevel0Mirror, {0, 0, 0}, 2);
  const Entity c1 = place(B::BeltCurveLevel0Mirror, {1, 0, 0}, 1);
  const Entity c2 = place(B::BeltCurveLevel0Mirror, {1, 0, 1}, 0);
  const Entity s = segment_of(c0);
  ASSERT_EQ(path_of(s), (std::vector<Entity>{c0, c1, c2}));
  const Entity c3 = place(B::BeltCurveLevel0Mirror, {0, 0, 1}, 3);
  EXPECT_EQ(segment_count(), 1u);
  EXPECT_EQ(segment_of(c3), s);
  auto path = path_of(s);
  ASSERT_EQ(path.size(), 4u);
  // Whatever belt it starts from, the ring keeps its flow order.
  const std::vector<Entity> ring{c0, c1, c2, c3};
  const auto start = std::find(ring.begin(), ring.end(), path.front()) - ring.begin();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(path[i], ring[(start + i) % 4]) << i;
}

// A copy that joined a host receives the network in every phase of its connection, also in the frames between a
// lost connection and leaving the game, when its replicated belts are still there.
TEST_F(Formation, AJoiningClientFormsNothingWhileConnectingOrAfterItsConnectionWasLost) {
  using P = ClientConnectionState::Phase;
  world().insert_resource(ConnectingClient{});
  int x = 0;
  for (P phase : {P::Connecting, P::Idle}) {
    SCOPED_TRACE(static_cast<int>(phase));
    world().insert_resource(ClientConnectionState{phase, {}});
    const Entity b = belt({x, 0, 0});
    x += 4;
    EXPECT_FALSE(world().has<BelongToSegment>(b));
    EXPECT_EQ(segment_count(), 0u);
  }
}

TEST_F(Formation, ConnectedClientFormsNothing) {
  world().insert_resource(ConnectingClient{});
  world().insert_resource(ClientConnectionState{ClientConnectionState::Phase::Connected, {}});
  const Entity b = belt({0, 0, 0});
  EXPECT_FALSE(world().has<BelongToSegment>(b));
  EXPECT_EQ(segment_count(), 0u);
}

}  // namespace
}  // namespace tarn
