// Mergers, splitters, lifters and the item-visual yaw.
#include <cmath>

#include <gtest/gtest.h>

#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/logistics_networks/devices.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"
#include "core_game/item_logistics/mergers.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

// Drives the device functions directly, without a world: each test builds a device and a few bare
// segments, calls one take, give or advance step per simulated frame and checks buffers, turn
// indices and stages. Items enter a device from an input segment only once they have arrived, wait
// in its buffer or on the lifter, and leave when the output has room. Nothing moves items along
// the segments here, so tests place them at the arrival mark and clear them by hand.
constexpr ItemType kIron = ItemType::IronOre;
constexpr ItemType kCopper = ItemType::CopperOre;

// A one-belt segment without lead-in; items that stand at 0.5 have arrived.
struct TestSegment {
  explicit TestSegment(std::size_t belts = 1) {
    // There are no real belts behind the path, so placeholders fill it; its length is what sets
    // the arrival mark. Path, visual path and spline pieces are kept equally long.
    topology.path.assign(belts, tw::ecs::Entity::PLACEHOLDER);
    topology.visual_path.assign(belts, glm::vec3(0.0f));
    splines.set_pieces(
        std::vector<SplinePiece>(belts, SplinePiece{{straight_hermite_curve({0, 0, 0}, {1, 0, 0})}, 1.0f}));
  }
  // Holds pointers into this object, so the TestSegment must stay alive and in place as long as
  // the reference is used.
  SegmentRef ref() { return {&topology, &traffic, &splines}; }
  void arrive(ItemType t, std::uint64_t id = 100) {
    // The arrival mark is half a belt before the end: 1 - 0.5 = 0.5 for one belt, 2 - 0.5 = 1.5
    // for two.
    traffic.items.push_back({id, t, static_cast<float>(topology.path.size()) - 0.5f, 1.0f});
  }
  RawSegmentTopology topology;
  SegmentTraffic traffic;
  SegmentSplines splines;
};

// Sixteen empty slots and an empty order list. A test that writes slots directly must call
// rebuild_buffer_fifo afterwards, since only pushes keep that order up to date.
LogisticsBuffer empty_buffer() { return {Inventory{std::vector<std::optional<ItemStack>>(16)}, {}}; }

class Devices : public ::testing::Test {
 protected:
  ItemRegistry reg = test::uniform_registry(32);
  NextBeltItemId ids;
};

TEST_F(Devices, MergerAlternatesInputsWhenBothHaveItems) {
  Merger m{0, empty_buffer()};
  TestSegment a, b;
  std::vector<int> order;
  for (int frame = 0; frame < 4; ++frame) {
    // Both inputs are refilled each frame, so the choice depends on the turn alone and not on
    // which side still has items.
    a.traffic.items.clear();
    b.traffic.items.clear();
    a.arrive(kIron);
    b.arrive(kCopper);
    const std::optional<SegmentRef> in[] = {a.ref(), b.ref()};
    ASSERT_TRUE(take_merger_input(m, in, reg, "merger"));
    order.push_back(a.traffic.items.empty() ? 0 : 1);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(Devices, MergerWithItemsOnOneInputOnlyKeepsServingIt) {
  Merger m{0, empty_buffer()};
  TestSegment a, b;
  for (int frame = 0; frame < 3; ++frame) {
    b.arrive(kIron);
    const std::optional<SegmentRef> in[] = {a.ref(), b.ref()};
    ASSERT_TRUE(take_merger_input(m, in, reg, "merger"));
    // Input 1 was served, so the turn goes to (1 + 1) mod 2 = 0. The next frame then finds input 0
    // empty and passes on to input 1 again.
    EXPECT_EQ(m.next_input_index.value, 0u);
  }
  EXPECT_EQ(m.buffer.inventory.slots[0], (ItemStack{kIron, 3}));
}

TEST_F(Devices, MergerFullOfOtherKindsTakesNothingButAPartStackKeepsBeingServed) {
  Merger m{0, empty_buffer()};
  for (auto& s : m.buffer.inventory.slots) s = ItemStack{kCopper, 32};
  // The only slot with room: 32 - 10 = 22 more iron, and none for copper anywhere.
  m.buffer.inventory.slots[5] = ItemStack{kIron, 10};
  rebuild_buffer_fifo(m.buffer, reg);
  TestSegment a, b;
  a.arrive(kCopper);
  b.arrive(kIron);
  const std::optional<SegmentRef> in[] = {a.ref(), b.ref()};
  EXPECT_TRUE(take_merger_input(m, in, reg, "merger"));
  EXPECT_EQ(a.traffic.items.size(), 1u);  // passed over: no room for copper
  EXPECT_TRUE(b.traffic.items.empty());
  EXPECT_EQ(m.buffer.inventory.slots[5]->quantity, 11u);
}

TEST_F(Devices, ItemsNotYetArrivedStayOnTheInput) {
  Merger m{0, empty_buffer()};
  TestSegment a(3);
  a.traffic.items.push_back({1, kIron, 2.0f, 1.0f});  // mark is 2.5
  const std::optional<SegmentRef> in[] = {a.ref(), std::nullopt};
  EXPECT_FALSE(take_merger_input(m, in, reg, "merger"));
  // Just 0.0005 short of the mark still counts as arrived, so float rounding cannot hold an item
  // back for good.
  a.traffic.items[0].progress = 2.4995f;
  EXPECT_TRUE(take_merger_input(m, in, reg, "merger"));
}

TEST_F(Devices, MergerOutputWaitsForRoomAndKeepsBufferOrder) {
  Merger m{0, empty_buffer()};
  // The second iron joins the first one's stack, leaving two irons in one slot and one copper in
  // the next.
  for (ItemType t : {kIron, kCopper, kIron}) logistics_buffer_push(m.buffer, t, reg);
  TestSegment out(1);
  const std::optional<SegmentRef> outs[] = {out.ref()};
  std::vector<ItemType> sent;
  // Two frames more than there are items, so the last two also check that an empty buffer gives
  // nothing.
  for (int frame = 0; frame < 5; ++frame) {
    if (give_merger_output(m, outs, ids, "merger")) sent.push_back(out.traffic.items.back().item);
    EXPECT_FALSE(give_merger_output(m, outs, ids, "merger"));  // capacity 1: the next waits
    out.traffic.items.clear();
  }
  // Stack by stack: both irons before the copper.
  EXPECT_EQ(sent, (std::vector<ItemType>{kIron, kIron, kCopper}));
  // Three items sent, three ids used: the refused attempts must not consume any.
  EXPECT_EQ(ids.value, 3u);
}

TEST_F(Devices, SplitterAlternatesAndSkipsAFullOutput) {
  Splitter s{0, empty_buffer()};
  for (int i = 0; i < 4; ++i) logistics_buffer_push(s.buffer, kIron, reg);
  TestSegment o0(10), o1(10);
  const std::optional<SegmentRef> outs[] = {o0.ref(), o1.ref()};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(give_splitter_output(s, outs, ids, "splitter"));
  EXPECT_EQ(o0.traffic.items.size(), 2u);
  EXPECT_EQ(o1.traffic.items.size(), 2u);

  TestSegment full(1), free(5);
  full.arrive(kIron);
  logistics_buffer_push(s.buffer, kIron, reg);
  // Starts the turn at the full output, so the item has to be passed on to output 1.
  s.next_output_index = 0;
  const std::optional<SegmentRef> outs2[] = {full.ref(), free.ref()};
  EXPECT_TRUE(give_splitter_output(s, outs2, ids, "splitter"));
  EXPECT_EQ(free.traffic.items.size(), 1u);
  EXPECT_EQ(s.next_output_index.value, 0u);  // (1 + 1) mod 2
}

TEST_F(Devices, SplitterTurnMovesOnWhenAllOutputsAreFull) {
  Splitter s{0, empty_buffer()};
  logistics_buffer_push(s.buffer, kIron, reg);
  TestSegment a(1), b(1);
  a.arrive(kIron);
  b.arrive(kIron);
  const std::optional<SegmentRef> outs[] = {a.ref(), b.ref()};
  for (std::uint64_t frame = 1; frame <= 3; ++frame) {
    EXPECT_FALSE(give_splitter_output(s, outs, ids, "splitter"));
    // The turn advances even though nothing was given: 1, 0, 1 over the three frames.
    EXPECT_EQ(s.next_output_index.value, frame % 2);
  }
  EXPECT_EQ(s.buffer.inventory.slots[0]->quantity, 1u);
}

TEST_F(Devices, DefinitionErrorsStop) {
  Merger m{0, empty_buffer()};
  Splitter s{0, empty_buffer()};
  // EXPECT_DEATH runs its statement in a child process, so the devices here are unchanged for the
  // checks that follow.
  EXPECT_DEATH(take_merger_input(m, {}, reg, "merger"), "merger: merger missing input connections");
  EXPECT_DEATH(take_splitter_input(s, {}, reg, "splitter"), "splitter: splitter is missing an input connection");
  logistics_buffer_push(m.buffer, kIron, reg);
  EXPECT_DEATH(give_merger_output(m, {}, ids, "merger"), "merger: merger missing output connection");
  // A connection that is present but whose pointers are null, unlike std::nullopt, which means no
  // connection.
  const std::optional<SegmentRef> broken[] = {SegmentRef{}};
  EXPECT_DEATH(give_merger_output(m, broken, ids, "merger", "5"), "merger: merger output segment 5 missing topology");
}

TEST_F(Devices, LifterStroke) {
  LifterState l;
  LifterSpeed speed;
  BeltOutputBuffer out;
  TestSegment in(2);
  in.topology.speed_per_minute = 64.0f;
  in.arrive(kIron);
  const std::optional<SegmentRef> sink = in.ref();
  ASSERT_TRUE(take_lifter_input(l, speed, &out, sink));
  EXPECT_EQ(l.stage, LifterStage::Lifting);
  EXPECT_EQ(l.carried, (ItemStack{kIron, 1}));
  ASSERT_TRUE(speed.lift_speed);
  // The lift runs at twice the input belt's speed: 64 * 2 / 60 = 2.133 per second.
  EXPECT_FLOAT_EQ(*speed.lift_speed, 64.0f * 2.0f / 60.0f);
  EXPECT_TRUE(in.traffic.items.empty());

  const float dt = 1.0f / 60.0f;
  int frames = 0;
  // The frame limit keeps a stroke that never ends from hanging the test; the count carries on
  // into the second loop below.
  while (l.stage == LifterStage::Lifting && frames < 1000) {
    advance_lifter_stroke(l, speed, out, dt, reg, "1");
    ++frames;
  }
  // 0.9 / 2.133 s is about 0.42 s.
  EXPECT_NEAR(frames * dt, 0.9f / (64.0f * 2.0f / 60.0f), 2 * dt);
  EXPECT_EQ(l.stage, LifterStage::Unloading);
  EXPECT_FLOAT_EQ(l.progress, 1.0f);
  // Arriving at the top and unloading are separate steps: this further call moves the item into
  // the output buffer and starts the return.
  advance_lifter_stroke(l, speed, out, dt, reg, "1");
  EXPECT_EQ(l.stage, LifterStage::Returning);
  EXPECT_EQ(out, (BeltOutputBuffer{kIron, 1}));
  EXPECT_FALSE(l.carried);

  // While the buffer still holds the item, an arrived item waits on the input.
  while (l.stage != LifterStage::Idle && frames < 1000) {
    advance_lifter_stroke(l, speed, out, dt, reg, "1");
    ++frames;
  }
  EXPECT_EQ(l.stage, LifterStage::Idle);
  // The speed belongs to one stroke and is cleared on reaching Idle; the next take sets it anew.
  EXPECT_FALSE(speed.lift_speed);
  in.arrive(kCopper);
  EXPECT_FALSE(take_lifter_input(l, speed, &out, sink));
  out = BeltOutputBuffer{};
  EXPECT_TRUE(take_lifter_input(l, speed, &out, sink));
}

TEST_F(Devices, UnloadingIntoABusyBufferWaitsAndSlowSegmentsGiveMinimumSpeed) {
  LifterState l{LifterStage::Unloading, 1.0f, ItemStack{kIron, 1}, 0.0f};
  LifterSpeed speed;
  BeltOutputBuffer busy{kCopper, 3};
  // The buffer holds another kind, so the ingoing iron stays on the lifter and only the time in
  // the stage grows, by 0.1.
  advance_lifter_stroke(l, speed, busy, 0.1f, reg, "1");
  EXPECT_EQ(l.stage, LifterStage::Unloading);
  EXPECT_EQ(l.carried, (ItemStack{kIron, 1}));
  EXPECT_FLOAT_EQ(l.time_in_stage, 0.1f);

  LifterState slow;
  TestSegment in(1);
  in.topology.speed_per_minute = 3.0f;
  in.arrive(kIron);
  ASSERT_TRUE(take_lifter_input(slow, speed, nullptr, in.ref()));
  // 3 * 2 / 60 is 0.1, so a stroke over 0.9 takes 9 s, and the 4.5 s step below covers half of it.
  EXPECT_FLOAT_EQ(*speed.lift_speed, 0.1f);
  BeltOutputBuffer out;
  advance_lifter_stroke(slow, speed, out, 4.5f, reg, "1");
  EXPECT_NEAR(slow.progress, 0.5f, 1e-5f);  // 9 s per stroke
}

// A damaged lifter (Unloading, nothing carried) from a save or a peer returns empty instead of stopping.
TEST_F(Devices, DamagedUnloadingLifterReturnsEmpty) {
  LifterState l{LifterStage::Unloading, 1.0f, std::nullopt, 2.0f};
  LifterSpeed speed;
  BeltOutputBuffer out;
  advance_lifter_stroke(l, speed, out, 0.1f, reg, "1");
  EXPECT_EQ(l.stage, LifterStage::Returning);
  EXPECT_EQ(out, BeltOutputBuffer{});
}

TEST(BeltItemVisuals, YawAndVariantFollowTheId) {
  // The yaw is a 32-bit value derived from the id, taken as a fraction of a full turn: 335903614 /
  // 2^32 = 0.0782, times 2 pi = 0.4914.
  EXPECT_NEAR(belt_item_yaw(0, 2), 2.0 * M_PI * 335903614.0 / 4294967296.0, 1e-6);
  EXPECT_NEAR(belt_item_yaw(0, 2), 0.4914f, 1e-4f);
  // With 1 as the second argument the yaw is exactly zero whatever this id would give, hence
  // EXPECT_EQ on a float.
  EXPECT_EQ(belt_item_yaw(12345, 1), 0.0f);
  EXPECT_EQ(belt_item_variant(0, 2), 0u);
  EXPECT_EQ(belt_item_variant(7, 3), 1u);
  const float y = belt_item_yaw(987654321, 3);
  EXPECT_GE(y, 0.0f);
  EXPECT_LT(y, 2.0f * static_cast<float>(M_PI));
  EXPECT_NE(y, belt_item_yaw(987654322, 3));
}

}  // namespace
}  // namespace tarn
