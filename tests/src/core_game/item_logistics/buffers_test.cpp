// The merger and splitter buffer: stacks leave in the order they were started.
#include <gtest/gtest.h>

#include "core_game/item_logistics/buffers.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

constexpr ItemType kIron = ItemType::IronOre;
constexpr ItemType kCopper = ItemType::CopperOre;

// Lets an expected fifo be written as plain slot numbers, such as q({0, 1}).
std::deque<tw::serial::Usize> q(std::initializer_list<std::uint64_t> v) {
  std::deque<tw::serial::Usize> out;
  for (auto i : v) out.push_back(i);
  return out;
}

class Buffer : public ::testing::Test {
 protected:
  // Stacks hold up to 32 items here, the limit that the full and over-size cases below rely on.
  ItemRegistry reg = test::uniform_registry(32);
  // Sixteen empty slots and an empty fifo, made anew for each test because gtest constructs a
  // fixture per test.
  LogisticsBuffer b{Inventory{std::vector<std::optional<ItemStack>>(16)}, {}};
};

TEST_F(Buffer, StacksLeaveInTheOrderTheyStarted) {
  for (ItemType t : {kIron, kIron, kIron, kCopper, kCopper}) logistics_buffer_push(b, t, reg);
  EXPECT_EQ(b.inventory.slots[0], (ItemStack{kIron, 3}));
  EXPECT_EQ(b.inventory.slots[1], (ItemStack{kCopper, 2}));
  // The fifo holds one slot index per stack, not per item: five pushes leave two entries.
  EXPECT_EQ(b.fifo, q({0, 1}));
  EXPECT_EQ(logistics_buffer_front(b), kIron);
  // The third pop takes the last iron, which must both empty slot 0 and drop its index, so that
  // copper comes next.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(logistics_buffer_pop_front(b), kIron);
  EXPECT_FALSE(b.inventory.slots[0].has_value());
  EXPECT_EQ(b.fifo, q({1}));
  EXPECT_EQ(logistics_buffer_pop_front(b), kCopper);
  EXPECT_EQ(logistics_buffer_pop_front(b), kCopper);
  // Popping an empty buffer is allowed and gives no item, unlike the broken states tested below.
  EXPECT_EQ(logistics_buffer_pop_front(b), std::nullopt);
  EXPECT_TRUE(b.fifo.empty());
}

TEST_F(Buffer, JoiningAQueuedStackKeepsItsPlace) {
  b.inventory.slots[0] = ItemStack{kIron, 2};
  b.inventory.slots[1] = ItemStack{kCopper, 1};
  b.fifo = q({0, 1});
  // Slot 0 has room (2 of 32), so the iron joins it and no second index is queued.
  logistics_buffer_push(b, kIron, reg);
  EXPECT_EQ(b.inventory.slots[0]->quantity, 3u);
  EXPECT_EQ(b.fifo, q({0, 1}));
}

TEST_F(Buffer, FullStackStartsANewOneAndLaterItemsJoinTheFirstWithRoom) {
  b.inventory.slots[0] = ItemStack{kIron, 32};
  b.fifo = q({0});
  logistics_buffer_push(b, kIron, reg);
  EXPECT_EQ(b.inventory.slots[1], (ItemStack{kIron, 1}));
  EXPECT_EQ(b.fifo, q({0, 1}));

  LogisticsBuffer c{Inventory{std::vector<std::optional<ItemStack>>(4)}, {}};
  // Slots 0 and 1 are free, yet the push must go to slot 2: a started stack with room comes before
  // an empty slot.
  c.inventory.slots[2] = ItemStack{kIron, 5};
  c.fifo = q({2});
  logistics_buffer_push(c, kIron, reg);
  EXPECT_EQ(c.inventory.slots[2]->quantity, 6u);
  EXPECT_FALSE(c.inventory.slots[0].has_value());
}

TEST_F(Buffer, RebuildQueuesOccupiedSlotsInSlotOrder) {
  b.inventory.slots[1] = ItemStack{kCopper, 4};
  b.inventory.slots[3] = ItemStack{kIron, 1};
  // The old queue repeats slot 3, names the empty slot 7 and misses slot 1. Rebuilding ignores it
  // and reads the slots alone, so the order in which stacks were started is lost.
  b.fifo = q({3, 7, 3});
  rebuild_buffer_fifo(b, reg);
  EXPECT_EQ(b.fifo, q({1, 3}));
}

TEST_F(Buffer, ViolatedInvariantsStopTheProgram) {
  // The only slot is full at 32, so the push can neither join a stack nor start one.
  LogisticsBuffer full{Inventory{{ItemStack{kIron, 32}}}, q({0})};
  EXPECT_DEATH(logistics_buffer_push(full, kIron, reg), "LogisticsBuffer is at capacity while pushing iron_ore");
  LogisticsBuffer dangling{Inventory{{std::nullopt}}, q({0})};
  EXPECT_DEATH((void)logistics_buffer_pop_front(dangling), "LogisticsBuffer fifo front references empty slot 0");
  // EXPECT_DEATH runs its statement in a child process, so this buffer is unchanged here and can
  // serve the rebuild check as well.
  LogisticsBuffer zero{Inventory{{ItemStack{kIron, 0}}}, q({0})};
  EXPECT_DEATH((void)logistics_buffer_pop_front(zero),
               "LogisticsBuffer slot 0 for iron_ore has zero quantity before pop");
  EXPECT_DEATH(rebuild_buffer_fifo(zero, reg), "LogisticsBuffer slot 0 contains zero-quantity stack for iron_ore");
  LogisticsBuffer over{Inventory{{ItemStack{kIron, 40}}}, {}};
  // The expected message is a regular expression, hence the escaped parentheses. The fifo is
  // empty, so the over-size stack is found from the slots.
  EXPECT_DEATH(rebuild_buffer_fifo(over, reg), "LogisticsBuffer slot 0 exceeds stack size for iron_ore \\(40 > 32\\)");
}

// `repaired` is the expected return value: true when the buffer had to be changed, false when it
// was sound.
struct RepairCase {
  const char* name;
  LogisticsBuffer in;
  bool repaired;
  LogisticsBuffer out;
};

// A damaged buffer from a file or peer is repaired instead of stopping the program later.
TEST_F(Buffer, DamagedBuffersAreRepaired) {
  const auto slots = [](std::initializer_list<std::optional<ItemStack>> v) { return Inventory{v}; };
  // A sound fifo keeps its order, here {1, 0}. A damaged one comes back in slot order: {1} with
  // slot 0 left out becomes {0, 1}. Stacks of zero or above 32 are dropped whole, not clamped, so
  // 99 copper leaves an empty slot.
  const RepairCase cases[] = {
      {"sound",
       {slots({ItemStack{kIron, 2}, ItemStack{kCopper, 1}}), q({1, 0})},
       false,
       {slots({ItemStack{kIron, 2}, ItemStack{kCopper, 1}}), q({1, 0})}},
      {"index beyond slots", {slots({ItemStack{kIron, 2}}), q({5})}, true, {slots({ItemStack{kIron, 2}}), q({0})}},
      {"names an empty slot",
       {slots({std::nullopt, ItemStack{kIron, 1}}), q({0, 1})},
       true,
       {slots({std::nullopt, ItemStack{kIron, 1}}), q({1})}},
      {"repeated index", {slots({ItemStack{kIron, 1}}), q({0, 0})}, true, {slots({ItemStack{kIron, 1}}), q({0})}},
      {"occupied slot left out",
       {slots({ItemStack{kIron, 1}, ItemStack{kCopper, 1}}), q({1})},
       true,
       {slots({ItemStack{kIron, 1}, ItemStack{kCopper, 1}}), q({0, 1})}},
      {"zero and over-size stacks",
       {slots({ItemStack{kIron, 0}, ItemStack{kCopper, 99}, ItemStack{kIron, 3}}), q({0, 1, 2})},
       true,
       {slots({std::nullopt, std::nullopt, ItemStack{kIron, 3}}), q({2})}},
  };
  for (const auto& c : cases) {
    // The cases are const and repair works in place, so each runs on a copy.
    LogisticsBuffer buf = c.in;
    EXPECT_EQ(repair_logistics_buffer(buf, reg), c.repaired) << c.name;
    EXPECT_EQ(buf, c.out) << c.name;
    // Whatever the input, the result must also pass the check for damaged records.
    EXPECT_EQ(record_problem(buf), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace tarn
