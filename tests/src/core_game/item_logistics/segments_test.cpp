// Belt geometry, curve pieces and item transfer and motion on segments.
#include <bit>
#include <cmath>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "core_game/item_logistics/logistics_networks/connection_utils.hpp"
#include "core_game/item_logistics/logistics_networks/network_operations.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

// Checks belt placement maths, the curve pieces built for a run of belts, and the stepping,
// loading and unloading of items, by calling the functions directly on hand-made values with no
// world or frame loop. The spline tests lay out a BeltRun and feed its belts and centres to
// build_segment_pieces. The motion tests share a fixture holding one segment as its path, curves
// and traffic, which make() must set up before items are put on it. Progress is counted in pieces:
// one unit per belt, plus one for a lead-in when a machine feeds the head, so most expected
// numbers follow from that length.
constexpr ItemType kOre = ItemType::IronOre;
constexpr ItemType kIngot = ItemType::IronIngot;

void expect_near(glm::vec3 a, glm::vec3 b, const char* what = "") {
  EXPECT_LT(glm::length(a - b), 1e-5f) << what << ": (" << a.x << "," << a.y << "," << a.z << ") vs (" << b.x << ","
                                       << b.y << "," << b.z << ")";
}

// ---- geometry

TEST(BeltGeometry, QuarterTurnMapsFrontToRightAndMovesThePoint) {
  BuildingPlacement b{{4, 1, 7}, 1, 3, 2, std::nullopt};
  EXPECT_EQ(world_direction(BeltDirection::Front, 1), BeltDirection::Right);
  EXPECT_EQ(world_direction(BeltDirection::Right, 1), BeltDirection::Back);
  EXPECT_EQ(world_direction(BeltDirection::Back, 1), BeltDirection::Left);
  EXPECT_EQ(world_direction(BeltDirection::Left, 1), BeltDirection::Front);
  // A quarter turn lays the three-cell side along z, and the local cell x = 0 lands at its far
  // end: 7 + 3 - 1 = 9. The anchor stays the lowest corner of the turned footprint.
  EXPECT_EQ(connection_world_cell(b, {0, 0, 0}), glm::ivec3(4, 1, 7 + 3 - 1));
  EXPECT_EQ(opposite(BeltDirection::Left), BeltDirection::Right);
  EXPECT_EQ(step(BeltDirection::Front), glm::ivec3(0, 0, 1));
}

TEST(BeltGeometry, CentreOfATurnedBuildingWithOffset) {
  // Turned, the 3 by 2 footprint covers two cells in x and three in z, so its centre is (0.5, 0,
  // 1) from the anchor. The offset's local +x becomes -z, which takes z from 1 to 0, and its y of
  // 2 stays as it is.
  BuildingPlacement b{{0, 0, 0}, 1, 3, 2, PositionOffset{1, 2, 0}};
  // Turned footprint is depth by width; the offset turns with the building.
  expect_near(building_centre(b), glm::vec3(0.5f + 0.0f, 2.0f, 1.0f - 1.0f));
  // A one-cell building is centred on its cell's own coordinates, so cell edges lie at halves. The
  // curve end points in the spline tests rest on this.
  BuildingPlacement belt{{2, 0, 3}, 0, 1, 1, std::nullopt};
  expect_near(building_centre(belt), glm::vec3(2, 0, 3));
}

TEST(BeltGeometry, OutputFeedsOnlyAFacingInput) {
  // Both conditions matter: the output's step must lead into the input's cell, and the two must
  // face each other. Front from (0, 0, 0) leads to (0, 0, 1), so the building at (1, 0, 0) is not
  // fed although it is adjacent.
  const BeltConnectionPoint out{{0, 0, 0}, BeltDirection::Front};
  const BeltConnectionPoint in{{0, 0, 0}, BeltDirection::Back};
  BuildingPlacement a{{0, 0, 0}, 0, 1, 1, std::nullopt};
  BuildingPlacement next{{0, 0, 1}, 0, 1, 1, std::nullopt};
  BuildingPlacement beside{{1, 0, 0}, 0, 1, 1, std::nullopt};
  EXPECT_TRUE(output_feeds_input(a, out, next, in));
  EXPECT_FALSE(output_feeds_input(a, out, beside, in));
  BuildingPlacement turned_next = next;
  turned_next.rotation = 2;  // its input now faces +z, away from a
  EXPECT_FALSE(output_feeds_input(a, out, turned_next, in));
}

// On a sourced segment the first unit is the lead-in, so 2.5 lies on belt 1, while 0.5 on the
// lead-in itself still counts as belt 0. Without a source 1.6 lies on belt 1. Progress beyond
// either end gives the nearest belt: 9.0 gives 2 of three belts, -4.0 gives 0.
TEST(BeltGeometry, BeltIndexOfProgress) {
  struct Case {
    float progress;
    bool sourced;
    std::size_t belts, index;
  } const cases[] = {
      {0.2f, false, 3, 0}, {1.5f, true, 3, 0},  {2.5f, true, 3, 1},  {0.5f, true, 3, 0},   {9.0f, false, 3, 2},
      {1.5f, false, 3, 1}, {1.6f, false, 3, 1}, {2.4f, false, 3, 2}, {-4.0f, false, 3, 0}, {0.5f, false, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(belt_index_of_progress(c.progress, c.sourced, c.belts), c.index) << c.progress << " " << c.sourced;
}

// ---- splines

struct BeltRun {
  // The entries of belts point into this vector, so it must not grow or be replaced once they are
  // made. Moving a run keeps the pointers good, but the belts of a copy would still point into the
  // run it was copied from.
  std::vector<BeltConnections> conns;
  std::vector<SplineBelt> belts;
  std::vector<glm::vec3> centres;
};

// Directions are local to the belt: with rotation 0 it takes items from -z and gives them to +z,
// with rotation 1 from -x to +x.
BeltConnections straight_belt() { return {{{{0, 0, 0}, BeltDirection::Back}}, {{{0, 0, 0}, BeltDirection::Front}}}; }

// Straight belts facing Front, placed with the given rotations at the given cells.
BeltRun make_run(std::vector<std::pair<glm::ivec3, std::uint8_t>> cells, std::vector<BeltConnections> conns) {
  BeltRun r;
  // The connections have to be in their final place before the loop takes their addresses. There
  // must be at least one entry for each cell.
  r.conns = std::move(conns);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    BuildingPlacement p{cells[i].first, cells[i].second, 1, 1, std::nullopt};
    r.belts.push_back({p, &r.conns[i], {}});
    r.centres.push_back(building_centre(p));
  }
  return r;
}

TEST(SegmentSplines, HermiteCoefficientsOfStraightAndCornerPieces) {
  // A straight piece is linear: c0 is the start, c1 the whole step to the end, and the higher
  // coefficients vanish. Progress within it is therefore proportional to distance.
  const CubicSegment line = straight_hermite_curve({0, 0, 0}, {1, 0, 0});
  expect_near(line.c[0], {0, 0, 0});
  expect_near(line.c[1], {1, 0, 0});
  expect_near(line.c[2], {0, 0, 0});
  expect_near(line.c[3], {0, 0, 0});
  expect_near(evaluate(line, 0.25f), {0.25f, 0, 0});

  const glm::vec3 a{-0.5f, 0, 0}, b{0, 0, 0.5f};
  const glm::vec3 ta = kCornerTangent * glm::vec3(1, 0, 0), tb = kCornerTangent * glm::vec3(0, 0, 1);
  const CubicSegment corner = hermite_segment(a, ta, b, tb);
  expect_near(corner.c[0], a);
  expect_near(corner.c[1], ta);
  expect_near(corner.c[2], -3.0f * a - 2.0f * ta + 3.0f * b - tb);
  expect_near(corner.c[3], 2.0f * a + ta - 2.0f * b + tb);
  expect_near(evaluate(corner, 1.0f), b, "corner end");
  // Midpoint lies near the quarter circle of radius 0.5 about (-0.5, 0, 0.5).
  EXPECT_NEAR(glm::length(evaluate(corner, 0.5f) - glm::vec3(-0.5f, 0, 0.5f)), 0.5f, 0.002f);
  // A cubic Bezier quarter circle has handles of 4/3 (sqrt 2 - 1) r, and a Hermite tangent is
  // three times the handle. With r = 0.5 that gives about 0.828.
  EXPECT_FLOAT_EQ(kCornerTangent, 4.0f * (std::sqrt(2.0f) - 1.0f) * 0.5f);
}

TEST(SegmentSplines, StraightRunWithAndWithoutLeadIn) {
  // Belts along +x: rotation 1 turns Front into Right.
  BeltRun r =
      make_run({{{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{2, 0, 0}, 1}}, {straight_belt(), straight_belt(), straight_belt()});
  // Without a callback to ask about a feeding machine no lead-in is made, so there is one piece
  // per belt.
  auto pieces = build_segment_pieces("s", r.belts, r.centres, nullptr);
  ASSERT_EQ(pieces.size(), 3u);
  expect_near(evaluate(pieces[0].curve[0], 0), {-0.5f, 0, 0});
  expect_near(evaluate(pieces[0].curve[0], 1), {0.5f, 0, 0});
  EXPECT_FLOAT_EQ(segment_length(SegmentSplines{pieces}), 3.0f);

  // A machine in the cell behind the head names the segment.
  auto fed = build_segment_pieces("s", r.belts, r.centres, [](glm::ivec3 c) { return c == glm::ivec3(-1, 0, 0); });
  ASSERT_EQ(fed.size(), 4u);
  expect_near(evaluate(fed[0].curve[0], 0), {-1.0f, 0, 0}, "lead-in start");
  expect_near(evaluate(fed[0].curve[0], 1), {-0.5f, 0, 0}, "lead-in end");
  // The lead-in is drawn only half a cell long, from -1.0 to -0.5, yet it counts as a full unit of
  // progress: 1 + 3 belts = 4. Items therefore cover less ground per unit of progress there than
  // on a belt.
  EXPECT_FLOAT_EQ(segment_length(SegmentSplines{fed}), 4.0f);
  expect_near(position_along_segment(fed, 0.0f).position, {-1.0f, 0, 0});
  // Progress past the end is held at the end of the last piece instead of running off the curve.
  auto end = position_along_segment(fed, 99.0f);
  EXPECT_EQ(end.piece, 3u);
  expect_near(end.position, {2.5f, 0, 0});
  // 2.25 is a quarter of the way into piece 2, which starts at x = 1.5, so the position is 1.75.
  auto quarter = position_along_segment(pieces, 2.25f);
  EXPECT_EQ(quarter.piece, 2u);
  expect_near(quarter.position, {1.75f, 0, 0});
}

TEST(SegmentSplines, LShapedRunGetsACornerAtTheTurn) {
  // Along +x, then along +z: the middle belt takes input from -x and outputs to +z.
  BeltConnections corner{{{{0, 0, 0}, BeltDirection::Left}}, {{{0, 0, 0}, BeltDirection::Front}}};
  BeltRun r = make_run({{{0, 0, 0}, 1}, {{1, 0, 0}, 0}, {{1, 0, 1}, 0}}, {straight_belt(), corner, straight_belt()});
  auto pieces = build_segment_pieces("s", r.belts, r.centres, nullptr);
  ASSERT_EQ(pieces.size(), 3u);
  expect_near(pieces[1].curve[0].c[1], kCornerTangent * glm::vec3(1, 0, 0), "corner tangent in");
  expect_near(evaluate(pieces[1].curve[0], 0), {0.5f, 0, 0});
  expect_near(evaluate(pieces[1].curve[0], 1), {1.0f, 0, 0.5f});
  // The tangent at t = 1 is c1 + 2 c2 + 3 c3.
  const auto& c = pieces[1].curve[0].c;
  expect_near(c[1] + 2.0f * c[2] + 3.0f * c[3], kCornerTangent * glm::vec3(0, 0, 1), "corner tangent out");
  // The turn is confined to the middle belt: its neighbours keep the unit tangents of straight
  // pieces, and only the corner uses kCornerTangent.
  expect_near(pieces[0].curve[0].c[1], {1, 0, 0}, "straight neighbour");
  expect_near(pieces[2].curve[0].c[1], {0, 0, 1}, "straight neighbour");
}

TEST(SegmentSplines, SingleCornerBelt) {
  BeltConnections corner{{{{0, 0, 0}, BeltDirection::Left}}, {{{0, 0, 0}, BeltDirection::Front}}};
  // With no neighbour to infer a direction from, the curve has to come from the belt's own
  // connections: it enters at the -x edge, 3 - 0.5, and leaves at the +z edge, 3 + 0.5.
  BeltRun r = make_run({{{3, 0, 3}, 0}}, {corner});
  auto pieces = build_segment_pieces("s", r.belts, r.centres, nullptr);
  ASSERT_EQ(pieces.size(), 1u);
  expect_near(evaluate(pieces[0].curve[0], 0), {2.5f, 0, 3});
  expect_near(evaluate(pieces[0].curve[0], 1), {3, 0, 3.5f});
}

TEST(SegmentSplines, ContradictingTopologyStops) {
  BeltRun r = make_run({{{0, 0, 0}, 1}, {{1, 0, 0}, 1}}, {straight_belt(), straight_belt()});
  auto centres = r.centres;
  // The stored centre is moved 0.3 away from the one its placement gives, so the two descriptions
  // of the same belt disagree.
  centres[1] = {1, 0, 0.3f};
  // EXPECT_DEATH runs the call in a child process and matches its error output, so this test goes
  // on with its own data unchanged.
  EXPECT_DEATH(build_segment_pieces("7", r.belts, centres, nullptr), "Segment 7: stored center");
  EXPECT_DEATH(build_segment_pieces("7", r.belts, {}, nullptr), "Segment 7: RawSegmentTopology has empty visual_path");
  EXPECT_DEATH(build_segment_pieces("7", r.belts, {r.centres[0]}, nullptr),
               "Segment 7: RawSegmentTopology.path len 2 != visual_path len 1");
  // The second belt is one cell away in both x and z, so no straight step joins the two centres.
  BeltRun diag = make_run({{{0, 0, 0}, 1}, {{1, 0, 1}, 1}}, {straight_belt(), straight_belt()});
  EXPECT_DEATH(build_segment_pieces("7", diag.belts, diag.centres, nullptr), "belt chain is not orthogonal");
  // The head and tail belts are named by their entity, not by their place in the path.
  BeltRun open = make_run({{{0, 0, 0}, 1}, {{1, 0, 0}, 1}},
                          {BeltConnections{{}, straight_belt().outputs}, BeltConnections{straight_belt().inputs, {}}});
  open.belts[0].name = "12v1";
  open.belts[1].name = "13v1";
  EXPECT_DEATH(build_segment_pieces("7", open.belts, open.centres, nullptr),
               "Segment 7: head belt 12v1 missing input connection");
  // The belts point at the entries of conns, so assigning in place mends the head belt without
  // rebuilding the run. The next call then gets past the head check and stops at the tail.
  open.conns[0] = straight_belt();
  EXPECT_DEATH(build_segment_pieces("7", open.belts, open.centres, nullptr),
               "Segment 7: tail belt 13v1 missing output connection");
}

// ---- transfer and motion

struct SegmentFixture : ::testing::Test {
  // Sets the length in pieces to belts, plus one with a lead-in, and empties the traffic. The path
  // holds placeholder entities since there is no world to look them up in. The id counter is not
  // reset, so ids go on counting across calls within a test.
  void make(std::size_t belts, bool lead_in) {
    topo = RawSegmentTopology{};
    topo.path.assign(belts, tw::ecs::Entity::PLACEHOLDER);
    // The pieces are all the same unit-length curve. They do not join up in space, which is enough
    // here because these tests check progress and not positions.
    splines.set_pieces(std::vector<SplinePiece>(belts + (lead_in ? 1 : 0),
                                                SplinePiece{{straight_hermite_curve({0, 0, 0}, {1, 0, 0})}, 1.0f}));
    traffic.items.clear();
  }
  void run(float seconds, float dt = 1.0f / 60.0f) {
    for (float t = 0; t < seconds; t += dt) move_segment_items("s", traffic, splines, dt);
  }
  RawSegmentTopology topo;
  SegmentSplines splines;
  SegmentTraffic traffic;
  NextBeltItemId ids;
  // The stack size of 32 is what makes a sink buffer holding 32 items full.
  ItemRegistry reg = test::uniform_registry(32);
};

TEST_F(SegmentFixture, ItemsSpaceOneApartAndTheLeadStopsHalfBeforeTheEnd) {
  make(3, true);  // L = 4
  // Three items share progress 0 and the last in the list is ahead of them, beyond the halting
  // point of 4 - 0.5 = 3.5. One run thus covers the sorting, the pull back of the lead and the
  // spreading of the queue.
  traffic.items = {{0, kOre, 0.0f, 1.0f}, {1, kOre, 0.0f, 1.0f}, {2, kOre, 0.0f, 1.0f}, {3, kOre, 3.9f, 1.0f}};
  run(10.0f);
  ASSERT_EQ(traffic.items.size(), 4u);
  EXPECT_EQ(traffic.items[0].id, 3u);  // sorted lead first
  const float expected[] = {3.5f, 2.5f, 1.5f, 0.5f};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(traffic.items[i].progress, expected[i]) << i;
}

TEST_F(SegmentFixture, ShrunkSegmentPullsItemsBackAndSurplusCollectsAtZero) {
  make(1, false);  // L = 1, M = 0.5
  traffic.items = {{0, kOre, 2.7f, 1.0f}, {1, kOre, 2.0f, 1.0f}, {2, kOre, 1.0f, 1.0f}};
  // A step of no time still applies the limits. The lead is held to 0.5, the next would belong at
  // 0.5 - 1 = -0.5 and is raised to 0, and the third joins it there: spacing gives way, but no
  // item is dropped.
  move_segment_items("s", traffic, splines, 0.0f);
  EXPECT_FLOAT_EQ(traffic.items[0].progress, 0.5f);
  EXPECT_FLOAT_EQ(traffic.items[1].progress, 0.0f);
  EXPECT_FLOAT_EQ(traffic.items[2].progress, 0.0f);
  SegmentSplines none;
  EXPECT_DEATH(move_segment_items("9", traffic, none, 0.1f), "Segment 9: has no spline length");
}

// Motion reports a change exactly when some item's progress at its place changed: a step, a clamp or a re-sort;
// and the progress sum it gives is the one the flags would add up from the items it leaves.
TEST_F(SegmentFixture, MotionReportsWhetherItMovedAndTheProgressSumItLeaves) {
  make(3, true);  // L = 4, the lead halts at 3.5
  struct Case {
    const char* name;
    std::vector<BeltItem> items;
    float dt;
    bool moved;
  };
  // Only the progress at each place in the list counts. Swapping 2.5 and 3.5 is a change although
  // the same values remain, and 3.9 drawn back to 3.5 is one although neither time nor speed moves
  // it.
  const std::vector<Case> cases = {
      {"free items step", {{0, kOre, 2.0f, 1.0f}, {1, kOre, 0.5f, 1.0f}}, 0.1f, true},
      {"no time passes", {{0, kOre, 2.0f, 1.0f}, {1, kOre, 0.5f, 1.0f}}, 0.0f, false},
      {"queue at rest", {{0, kOre, 3.5f, 1.0f}, {1, kOre, 2.5f, 1.0f}, {2, kOre, 1.5f, 1.0f}}, 0.1f, false},
      {"only the tail closes up", {{0, kOre, 3.5f, 1.0f}, {1, kOre, 2.5f, 1.0f}, {2, kOre, 1.0f, 1.0f}}, 0.1f, true},
      {"re-sorted at rest", {{0, kOre, 2.5f, 1.0f}, {1, kOre, 3.5f, 1.0f}}, 0.0f, true},
      {"pulled back into a shrunk segment", {{0, kOre, 3.9f, 0.0f}}, 0.0f, true},
      {"empty", {}, 0.1f, false},
      {"steps that round", {{0, kOre, 3.1f, 0.7f}, {1, kOre, 1.7f, 0.3f}, {2, kOre, 0.3f, 0.9f}}, 0.033f, true},
      {"re-sorted and stepped", {{0, kOre, 0.1f, 1.0f}, {1, kOre, 2.2f, 1.0f}, {2, kOre, 1.1f, 1.0f}}, 0.1f, true},
  };
  for (const Case& c : cases) {
    traffic.items = c.items;
    // No progress sum can be -1, so a step that leaves the sum unwritten shows up, even for the
    // empty segment.
    float sum = -1.0f;
    EXPECT_EQ(move_segment_items("s", traffic, splines, c.dt, &sum), c.moved) << c.name;
    // The bits are compared because float sums depend on the order of addition: the sum given by
    // motion must match progress_sum exactly, not just closely.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sum), std::bit_cast<std::uint32_t>(progress_sum(traffic.items))) << c.name;
  }
}

// Items a step left need no re-sort: stepped as known sorted they come out as a step that looks for one leaves
// them, item for item, with the same sum and the same answer.
TEST_F(SegmentFixture, ItemsKnownSortedStepAsTheFullStepDoes) {
  make(3, true);  // L = 4, the lead halts at 3.5
  struct Case {
    const char* name;
    std::vector<BeltItem> items;
    float dt;
  };
  const std::vector<Case> cases = {
      {"free items", {{0, kOre, 2.0f, 1.0f}, {1, kOre, 0.5f, 1.0f}}, 1.0f / 60.0f},
      {"closing up on a resting lead", {{0, kOre, 3.5f, 1.0f}, {1, kOre, 2.0f, 1.0f}, {2, kOre, 0.2f, 1.0f}}, 0.1f},
      {"at rest", {{0, kOre, 3.5f, 1.0f}, {1, kOre, 2.5f, 1.0f}}, 0.1f},
      {"no time passes", {{0, kOre, 2.0f, 1.0f}}, 0.0f},
      {"speeds that round", {{0, kOre, 3.1f, 0.7f}, {1, kOre, 1.7f, 0.3f}, {2, kOre, 0.3f, 0.9f}}, 0.033f},
      {"empty", {}, 0.1f},
  };
  for (const Case& c : cases) {
    // The items as a full step leaves them, then one more step each way.
    traffic.items = c.items;
    move_segment_items("s", traffic, splines, c.dt);
    // Copied after the first step, so that both ways start from the same sorted items. That order
    // is the precondition for passing true as the last argument below.
    SegmentTraffic known = traffic;
    // The two start values differ, so sums left unwritten on both sides could not pass as equal.
    float full_sum = -1.0f, known_sum = -2.0f;
    const bool full = move_segment_items("s", traffic, splines, c.dt, &full_sum);
    EXPECT_EQ(move_segment_items("s", known, splines, c.dt, &known_sum, true), full) << c.name;
    EXPECT_EQ(known.items, traffic.items) << c.name;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(known_sum), std::bit_cast<std::uint32_t>(full_sum)) << c.name;
  }
}

TEST_F(SegmentFixture, SourcePushFillsToCapacityAndRestartsAStalledMachine) {
  make(3, true);
  BeltOutputBuffer out{kIngot, 5};
  BuildingCycle cycle;
  cycle.has_cycle = true;
  cycle.active = false;
  int pushed = 0;
  // Each call puts on at most one item, and the segment takes as many as it has belts. Ten calls
  // therefore push three, although the length with the lead-in is 4.
  for (int frame = 0; frame < 10; ++frame) pushed += push_from_source(out, topo, splines, traffic, ids, false, &cycle);
  EXPECT_EQ(pushed, 3);
  EXPECT_EQ(out, (BeltOutputBuffer{kIngot, 2}));
  EXPECT_TRUE(cycle.active);
  EXPECT_EQ(ids.value, 3u);
  EXPECT_FLOAT_EQ(traffic.items[0].speed, 64.0f / 60.0f);
  EXPECT_FLOAT_EQ(traffic.items[0].progress, 0.0f);
  // Taking an item off makes room for another push. Its id continues from the counter, so the id
  // of a removed item is not handed out again.
  traffic.items.pop_back();
  EXPECT_TRUE(push_from_source(out, topo, splines, traffic, ids, false, nullptr));
  EXPECT_EQ(traffic.items.back().id, 3u);

  BeltOutputBuffer last{kIngot, 1};
  traffic.items.clear();
  EXPECT_TRUE(push_from_source(last, topo, splines, traffic, ids, true, nullptr));
  EXPECT_FLOAT_EQ(traffic.items[0].progress, 1.0f);  // a lifter starts at the head belt's entry edge
  // Giving up the last item resets the whole buffer, its item kind included, not just the
  // quantity.
  EXPECT_EQ(last, BeltOutputBuffer{});
  // Without a lead-in the head belt's entry edge is at progress 0, so the same lifter flag now
  // starts the item there instead of at 1.
  make(3, false);
  BeltOutputBuffer more{kIngot, 1};
  EXPECT_TRUE(push_from_source(more, topo, splines, traffic, ids, true, nullptr));
  EXPECT_FLOAT_EQ(traffic.items[0].progress, 0.0f);
}

TEST_F(SegmentFixture, SinkTakesFromAFedSegmentOnlyWhenFull) {
  make(3, true);
  BeltInputBuffer in;
  // The lead has already reached its halting point at 3.5, so the refusal comes only from there
  // being two items on three belts.
  traffic.items = {{0, kOre, 3.5f, 1.0f}, {1, kOre, 2.5f, 1.0f}};
  EXPECT_FALSE(pull_into_sink("sink", kOre, in, topo, splines, traffic, true, reg));
  traffic.items.push_back({2, kOre, 1.5f, 1.0f});
  EXPECT_TRUE(pull_into_sink("sink", kOre, in, topo, splines, traffic, true, reg));
  EXPECT_EQ(in, (BeltInputBuffer{kOre, 1}));
  ASSERT_EQ(traffic.items.size(), 2u);
  // The item at 3.5 went in, and the one behind it now leads. With two items left the segment is
  // no longer full, so the next pull is refused.
  EXPECT_EQ(traffic.items[0].id, 1u);
  EXPECT_FALSE(pull_into_sink("sink", kOre, in, topo, splines, traffic, true, reg));
}

TEST_F(SegmentFixture, SinkOnAnUnfedSegmentTakesAnArrivedItem) {
  make(1, false);  // T = 0.499
  BeltInputBuffer in;
  traffic.items = {{0, kOre, 0.0f, 64.0f / 60.0f}};
  int frames = 0;
  // The pull is tried before each step. At 64/60 units per second a step covers about 0.0178, so
  // 0.499 is passed after 29 steps. The limit of 120 ends the loop if the item is never taken.
  while (!pull_into_sink("sink", kOre, in, topo, splines, traffic, false, reg) && frames < 120) {
    move_segment_items("s", traffic, splines, 1.0f / 60.0f);
    ++frames;
  }
  EXPECT_LT(frames, 120);
  EXPECT_EQ(in.quantity, 1u);
  EXPECT_TRUE(traffic.items.empty());
}

TEST_F(SegmentFixture, SinkRefusesWrongKindsAndFullBuffers) {
  make(1, false);
  // The item already stands at the halting point of 0.5, so its kind is the only thing in the way.
  // The cases below likewise differ from an accepted pull in one respect each.
  traffic.items = {{0, kIngot, 0.5f, 1.0f}};
  BeltInputBuffer in;
  EXPECT_FALSE(pull_into_sink("sink", kOre, in, topo, splines, traffic, false, reg));  // blocked by another kind
  traffic.items = {{0, kOre, 0.5f, 1.0f}};
  BeltInputBuffer other{kIngot, 1};
  EXPECT_FALSE(pull_into_sink("sink", kOre, other, topo, splines, traffic, false, reg));
  BeltInputBuffer full{kOre, 32};
  EXPECT_FALSE(pull_into_sink("sink", kOre, full, topo, splines, traffic, false, reg));
  EXPECT_EQ(traffic.items.size(), 1u);
}

TEST_F(SegmentFixture, FullAndStoppedFlag) {
  make(2, false);
  // Two items on two belts make the segment full, so until one is taken off the flag depends only
  // on whether the progress sum has grown since the last evaluation.
  traffic.items = {{0, kOre, 1.5f, 1.0f}, {1, kOre, 0.5f, 1.0f}};
  std::optional<SegmentProgressSum> sum;
  SegmentFullAndStopped flag;
  EXPECT_TRUE(update_motion_flag(topo, traffic, sum, flag));  // first evaluation: no growth
  // Growth this small passes as rounding and the segment still counts as stopped, while the 0.01
  // added next counts as movement.
  traffic.items[1].progress += 0.000005f;
  EXPECT_TRUE(update_motion_flag(topo, traffic, sum, flag));
  traffic.items[1].progress += 0.01f;
  EXPECT_FALSE(update_motion_flag(topo, traffic, sum, flag));
  traffic.items.pop_back();
  EXPECT_FALSE(update_motion_flag(topo, traffic, sum, flag));
  // The sum is stored even when the flag comes out false, so the next evaluation compares against
  // the items as they were last seen.
  EXPECT_FLOAT_EQ(sum->value, 1.5f);
}

}  // namespace
}  // namespace tarn
