/*
 * Checks entity handles, from their 64-bit form up to their life in a world. A handle pairs an
 * index with a generation; freeing an index and allocating it again raises the generation, so old
 * handles stop matching. The bit form, the sort order, index reuse, retirement of worn-out indices
 * and reserved ids all rest on that pair.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ecs/ecs.hpp"

using namespace tw::ecs;

// The high half holds the generation and the low half the index with all bits inverted: index 7
// gives 0xFFFFFFF8, and 0xFFFFFFFE gives 1. Index 0xFFFFFFFF would give a low half of zero, which
// no valid handle may have.
TEST(Entity, BitFormGoldenValues) {
  struct Case {
    std::uint32_t index, generation;
    std::uint64_t bits;
  };
  const Case cases[] = {
      {5, 0, 0x00000000FFFFFFFAull},
      {0, 0, 0x00000000FFFFFFFFull},
      {0, 1, 0x00000001FFFFFFFFull},
      {7, 3, 0x00000003FFFFFFF8ull},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFF00000001ull},
  };
  for (const Case& c : cases) {
    Entity e(c.index, c.generation);
    EXPECT_EQ(e.to_bits(), c.bits) << e;
    Entity back = Entity::from_bits(c.bits);
    EXPECT_EQ(back.index(), c.index);
    EXPECT_EQ(back.generation(), c.generation);
    EXPECT_NE(c.bits & 0xFFFFFFFFull, 0u);
  }
}

TEST(Entity, FromBitsRejectsZeroLowHalf) {
  // Zero in the low half is refused whatever the generation; try_from_bits returns empty where
  // from_bits throws.
  EXPECT_FALSE(Entity::try_from_bits(0).has_value());
  EXPECT_FALSE(Entity::try_from_bits(0x0000000500000000ull).has_value());
  EXPECT_THROW(Entity::from_bits(0x0000000100000000ull), std::invalid_argument);
}

TEST(Entity, DisplayAndOrderFollowBits) {
  EXPECT_EQ(Entity(5, 0).to_string(), "5v0");
  EXPECT_EQ(fmt::format("{}", Entity(12, 3)), "12v3");
  std::vector<Entity> v{Entity(1, 0), Entity(0, 1), Entity(2, 0), Entity(0, 0)};
  std::sort(v.begin(), v.end());
  // Higher index means smaller low half; generation dominates.
  std::vector<Entity> want{Entity(2, 0), Entity(1, 0), Entity(0, 0), Entity(0, 1)};
  EXPECT_EQ(v, want);
}

TEST(Entity, FreedIndexComesBackWithNextGeneration) {
  World w;
  Entity a = w.spawn_empty().id();
  EXPECT_TRUE(w.despawn(a));
  Entity b = w.spawn_empty().id();
  EXPECT_EQ(b.index(), a.index());
  EXPECT_EQ(b.generation(), a.generation() + 1);
  EXPECT_FALSE(w.contains(a));
  EXPECT_TRUE(w.contains(b));
  // The index is in use again by b, yet the old handle is refused because its generation is one
  // behind.
  EXPECT_FALSE(w.despawn(a));
}

namespace tw::ecs {
struct EntityAllocatorTestAccess {
  // Writes the generation straight into the slot, since wearing an index out through free and
  // allocate would take far too many rounds.
  static void age(EntityAllocator& a, std::uint32_t index, std::uint32_t generation) {
    a.slots_[index].generation = generation;
  }
};
}  // namespace tw::ecs

TEST(Entity, AnIndexWhoseGenerationWouldWrapIsRetired) {
  EntityAllocator a;
  const Entity first = a.allocate();
  EntityAllocatorTestAccess::age(a, first.index(), EntityAllocator::kLastGeneration);
  // After the ageing, first no longer matches the slot, so the current handle has to be fetched
  // before it can be freed.
  const Entity last = *a.alive_at(first.index());
  ASSERT_TRUE(a.free(last));
  const Entity next = a.allocate();
  EXPECT_NE(next.index(), last.index()) << "the worn-out index is not reused";
  EXPECT_FALSE(a.is_alive(last));
  EXPECT_FALSE(a.is_alive(Entity(last.index(), 0))) << "a handle from before the wrap matches nothing";
  EXPECT_FALSE(a.alive_at(last.index()));
  ASSERT_TRUE(a.free(next));
  EXPECT_EQ(a.allocate().index(), next.index()) << "other indices are reused as before";
}

TEST(Entity, ReservedIdBecomesLiveOnFlushAndTakesComponents) {
  struct Pos {
    int x;
  };
  World w;
  Entity r = w.reserve_entity();
  EXPECT_FALSE(w.contains(r));
  EXPECT_TRUE(w.is_reserved(r));
  Entity other = w.spawn_empty().id();  // spawning flushes reservations first
  EXPECT_NE(other, r);
  EXPECT_TRUE(w.contains(r));
  w.insert(r, Pos{3});
  EXPECT_EQ(w.get<Pos>(r)->x, 3);
  // Reserve now, spawn into it later (the id is what a peer was told).
  Entity later = w.reserve_entity();
  // No flush comes between reserving and spawning: spawn_at takes an id that is still only
  // reserved.
  EXPECT_EQ(w.spawn_at(later, Pos{8}).id(), later);
  EXPECT_EQ(w.get<Pos>(later)->x, 8);
  w.despawn(later);
  // A despawned id is spent, and spawn_at throws instead of reviving it.
  EXPECT_THROW(w.spawn_at(later, Pos{1}), std::out_of_range);
}
