// Inventory moves, inserts, splits, additions and free capacity, and the one-stack buffer insert.
#include <gtest/gtest.h>

#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

// Checks the slot arithmetic on plain inventories, mostly with a stack size of 32, by comparing
// the slots after an operation with a written-out list. Moving a slot merges equal kinds and
// otherwise swaps; inserting aims at one slot; adding spreads over the whole inventory. Operations
// that cannot place everything return the rest, and bad indices come back as an error with the
// inventory untouched. A missing item definition ends the program instead.
constexpr ItemType kOre = ItemType::IronOre;
constexpr ItemType kScrews = ItemType::Screws;
constexpr ItemType kIngot = ItemType::IronIngot;
using Slot = std::optional<ItemStack>;
// Does not cap the quantity, so tests can build over-full stacks such as 40 where 32 is the limit.
Slot s(ItemType t, std::uint32_t q) { return ItemStack{t, q}; }
const Slot e = std::nullopt;

class InventoryOps : public ::testing::Test {
 protected:
  ItemRegistry reg = test::uniform_registry(32);
};

struct MoveCase {
  const char* name;
  std::vector<Slot> before;
  std::size_t from, to;
  std::vector<Slot> after;
};

TEST_F(InventoryOps, MoveTable) {
  // In the first row 12 of the 20 ore fit, since 20 + 12 = 32, and 8 stay in the source. A target
  // that is already full has nothing to merge, so it is swapped like another kind.
  const MoveCase cases[] = {
      {"merge up to stack size", {s(kOre, 20), s(kOre, 20), e, e}, 0, 1, {s(kOre, 8), s(kOre, 32), e, e}},
      {"full target swaps", {s(kOre, 32), s(kOre, 5)}, 1, 0, {s(kOre, 5), s(kOre, 32)}},
      {"other kind swaps", {s(kOre, 3), s(kScrews, 9)}, 0, 1, {s(kScrews, 9), s(kOre, 3)}},
      {"into empty", {s(kOre, 3), e}, 0, 1, {e, s(kOre, 3)}},
      {"all fits, source empties", {s(kOre, 10), s(kOre, 5)}, 0, 1, {e, s(kOre, 15)}},
      {"empty source changes nothing", {e, s(kOre, 5)}, 0, 1, {e, s(kOre, 5)}},
      {"onto itself changes nothing", {s(kOre, 7), e}, 0, 0, {s(kOre, 7), e}},
  };
  for (const auto& c : cases) {
    Inventory inv{c.before};
    // The same inventory is passed as source and target. Moving a slot onto itself must therefore
    // be recognised, or a merge of 7 with 7 would change the amount.
    auto r = move_inventory_slot(inv, c.from, inv, c.to, reg);
    EXPECT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(inv.slots, c.after) << c.name;
  }
}

// The same rule from one inventory into another (a mekframe's and a core's).
TEST_F(InventoryOps, MoveBetweenTwoInventories) {
  struct Case {
    const char* name;
    std::vector<Slot> source, target;
    std::size_t from, to;
    std::vector<Slot> source_after, target_after;
  };
  // The last row uses index 0 on both sides: equal indices mean the same slot only within one
  // inventory, so this move must take place.
  const Case cases[] = {
      {"into empty", {s(kOre, 3)}, {e, e}, 0, 1, {e}, {e, s(kOre, 3)}},
      {"merge, the rest stays", {s(kOre, 20)}, {s(kOre, 30)}, 0, 0, {s(kOre, 18)}, {s(kOre, 32)}},
      {"other kind swaps", {s(kOre, 3)}, {s(kScrews, 9)}, 0, 0, {s(kScrews, 9)}, {s(kOre, 3)}},
      {"full target swaps", {s(kOre, 5)}, {s(kOre, 32)}, 0, 0, {s(kOre, 32)}, {s(kOre, 5)}},
      {"same index of another inventory moves", {s(kIngot, 4)}, {e}, 0, 0, {e}, {s(kIngot, 4)}},
  };
  for (const auto& c : cases) {
    Inventory from{c.source}, to{c.target};
    EXPECT_TRUE(move_inventory_slot(from, c.from, to, c.to, reg).ok()) << c.name;
    EXPECT_EQ(from.slots, c.source_after) << c.name;
    EXPECT_EQ(to.slots, c.target_after) << c.name;
  }
  Inventory from{{s(kOre, 1)}}, to{{e}};
  auto bad = move_inventory_slot(from, 0, to, 3, reg);
  ASSERT_FALSE(bad.ok());
  // With two inventories the message gives both lengths; with one it gives a single length, as the
  // next test shows.
  EXPECT_EQ(bad.error->message, "inventory: invalid slot indices: from=0 to=3 (len=1 and 1)");
}

TEST_F(InventoryOps, BadIndicesAreRefusedWithoutChange) {
  Inventory inv{{s(kOre, 4), e}};
  const Inventory before = inv;
  // Index 2 equals the length and is the first one out of range.
  auto m = move_inventory_slot(inv, 0, inv, 2, reg);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error->message, "inventory: invalid slot indices: from=0 to=2 (len=2)");
  auto i = insert_into_inventory_slot(inv, 9, kOre, 3, reg);
  ASSERT_FALSE(i.ok());
  EXPECT_EQ(i.error->message, "inventory: invalid target slot 9 (len=2)");
  EXPECT_EQ(inv, before);
}

// target is the slot aimed at, and leftover the part of amount that must be returned to the
// caller.
struct InsertCase {
  const char* name;
  std::vector<Slot> before;
  std::size_t target;
  ItemType item;
  std::uint32_t amount;
  std::uint32_t leftover;
  std::vector<Slot> after;
};

TEST_F(InventoryOps, InsertTable) {
  // A target that is empty or holds the same kind is the only slot filled: 10 + 22 = 32, and 18 of
  // the 40 come back although other slots are free. If the target holds another kind, the items
  // spread: of 5 screws, 1 tops up the stack of 31 and 4 open a new one.
  const InsertCase cases[] = {
      {"target only, rest returned", {e, e, s(kOre, 10), e}, 2, kOre, 40, 18, {e, e, s(kOre, 32), e}},
      {"other kind spreads",
       {s(kOre, 20), s(kScrews, 31), e, e},
       0,
       kScrews,
       5,
       0,
       {s(kOre, 20), s(kScrews, 32), s(kScrews, 4), e}},
      {"empty target capped", {e, e}, 1, kOre, 50, 18, {e, s(kOre, 32)}},
      {"zero amount", {e}, 0, kOre, 0, 0, {e}},
      {"over-full target takes none", {s(kOre, 40)}, 0, kOre, 3, 3, {s(kOre, 40)}},
  };
  for (const auto& c : cases) {
    Inventory inv{c.before};
    auto r = insert_into_inventory_slot(inv, c.target, c.item, c.amount, reg);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(*r.value, c.leftover) << c.name;
    EXPECT_EQ(inv.slots, c.after) << c.name;
  }
}

TEST_F(InventoryOps, AddItemsTopsUpThenFillsInSlotOrder) {
  Inventory inv{{s(kOre, 30), e, s(kOre, 31), e}};
  // Room is 2 + 32 + 1 + 32 = 67, so 100 - 67 = 33 are left over.
  EXPECT_EQ(inventory_add_items(inv, kOre, 100, reg), 33u);
  EXPECT_EQ(inv.slots, (std::vector<Slot>{s(kOre, 32), s(kOre, 32), s(kOre, 32), s(kOre, 32)}));

  // An inventory without slots takes nothing and returns the full amount.
  Inventory none;
  EXPECT_EQ(inventory_add_items(none, kOre, 5, reg), 5u);
  Inventory mixed{{s(kScrews, 2), e}};
  EXPECT_EQ(inventory_add_items(mixed, kOre, 0, reg), 0u);
  EXPECT_EQ(inventory_add_items(mixed, kOre, 10, reg), 0u);
  EXPECT_EQ(mixed.slots, (std::vector<Slot>{s(kScrews, 2), s(kOre, 10)}));
}

TEST_F(InventoryOps, FreeCapacitySkipsOtherKindsAndOverfullStacks) {
  Inventory inv{{s(kOre, 30), e, s(kScrews, 3), s(kOre, 40)}};
  // 2 in the first stack and 32 in the empty slot. The stack of 40 must count as zero: 32 - 40 in
  // unsigned arithmetic would wrap to a huge number.
  EXPECT_EQ(inventory_free_capacity(inv, kOre, reg), 34u);
  EXPECT_TRUE(inventory_has_room_for(inv, kOre, reg));
  Inventory full{{s(kOre, 32), s(kScrews, 32)}};
  EXPECT_FALSE(inventory_has_room_for(full, kOre, reg));
}

TEST(InventoryCapacity, SaturatesAtLargestU32) {
  // Three empty slots of this size exceed 32 bits; a wrapped sum would be 0xFFFFFFD0, so the total
  // has to stop at the largest value.
  ItemRegistry reg = test::uniform_registry(0xFFFFFFF0u);
  Inventory inv{{e, e, e}};
  EXPECT_EQ(inventory_free_capacity(inv, kOre, reg), 0xFFFFFFFFu);
}

TEST(InventoryZeroStackSize, NoSlotTakesAnEmptyStack) {
  ItemRegistry reg = test::uniform_registry(0);
  Inventory inv{{e, e}};
  auto r = insert_into_inventory_slot(inv, 1, kOre, 3, reg);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r.value, 3u);
  // The slots must remain empty optionals; a stack with quantity 0 would make them look occupied.
  EXPECT_EQ(inv.slots, (std::vector<Slot>{e, e}));
  EXPECT_EQ(inventory_add_items(inv, kOre, 3, reg), 3u);
  EXPECT_EQ(inv.slots, (std::vector<Slot>{e, e}));
}

TEST(InventoryMissingDefinition, StopsTheProgram) {
  ItemRegistry empty;
  Inventory inv{{e}};
  // The two functions word their message differently in the first letter, and the match is
  // case-sensitive.
  EXPECT_DEATH((void)inventory_free_capacity(inv, kScrews, empty), "Missing item definition for screws");
  BeltOutputBuffer out;
  EXPECT_DEATH((void)insert_item_stack(out, 1, kScrews, empty), "missing item definition for screws");
}

TEST(ItemStackInsert, TakesWhatFitsAndReturnsTheRest) {
  ItemRegistry reg = test::uniform_registry(32);
  BeltOutputBuffer empty;
  // An empty buffer takes on the kind of the inserted item, and nullopt means that nothing was
  // left over.
  EXPECT_EQ(insert_item_stack(empty, 5, kScrews, reg), std::nullopt);
  EXPECT_EQ(empty, (BeltOutputBuffer{kScrews, 5}));

  BeltInputBuffer thirty{kScrews, 30};
  // Only 2 of the 5 fit on top of 30, so 3 are returned.
  EXPECT_EQ(insert_item_stack(thirty, 5, kScrews, reg), (ItemStack{kScrews, 3}));
  EXPECT_EQ(thirty.quantity, 32u);

  BeltOutputBuffer other{kIngot, 4};
  // A buffer holds one kind at a time, so the whole stack is returned and the buffer stays as it
  // was.
  EXPECT_EQ(insert_item_stack(other, 5, kScrews, reg), (ItemStack{kScrews, 5}));
  EXPECT_EQ(other, (BeltOutputBuffer{kIngot, 4}));

  BeltOutputBuffer over{kScrews, 40};
  // Already above the limit: nothing is taken, and the surplus is neither cut off nor returned.
  EXPECT_EQ(insert_item_stack(over, 1, kScrews, reg), (ItemStack{kScrews, 1}));
  EXPECT_EQ(over.quantity, 40u);
}

}  // namespace
}  // namespace tarn
