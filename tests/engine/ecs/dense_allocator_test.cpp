#include "ecs/dense_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ecs/ecs.hpp"

using namespace tw::ecs;

namespace {

struct Wide {
  std::uint64_t a = 0, b = 0, c = 0;
};

}  // namespace

// Either side of the huge-block threshold a block is aligned for its type and writable end to end; large blocks
// start on a two-MiB boundary so the kernel can back them with huge pages.
TEST(DenseAllocator, BlocksEitherSideOfTheThresholdAreAlignedAndWholeWritable) {
  constexpr std::size_t per_block = kHugeBlock / sizeof(Wide);
  for (std::size_t n : {std::size_t(1), per_block - 1, per_block, per_block + 1, 3 * per_block + 7}) {
    SCOPED_TRACE(n);
    DenseAllocator<Wide> alloc;
    Wide* p = alloc.allocate(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(Wide), 0u);
    if (n * sizeof(Wide) >= kHugeBlock) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kHugeBlock, 0u);
    }
    p[n - 1] = Wide{4, 5, 6};
    p[0] = Wide{1, 2, 3};
    EXPECT_EQ(p[0].a, 1u);
    EXPECT_EQ(p[n - 1].c, n == 1 ? 3u : 6u);
    alloc.deallocate(p, n);
  }
}

// A vector grows from small blocks into mapped ones and shrinks back, keeping every value on the way.
TEST(DenseAllocator, VectorKeepsItsValuesAcrossTheThreshold) {
  std::vector<std::uint64_t, DenseAllocator<std::uint64_t>> v;
  const std::size_t n = 3 * kHugeBlock / sizeof(std::uint64_t);
  for (std::size_t i = 0; i < n; ++i) v.push_back(i * 7);
  for (std::size_t i = 0; i < n; i += 4099) ASSERT_EQ(v[i], i * 7);
  EXPECT_EQ(v.back(), (n - 1) * 7);
  v.resize(10);
  v.shrink_to_fit();
  EXPECT_EQ(v[9], 63u);
}

// A world big enough for mapped pools: values, despawns (swap-removal) and strings in them behave as in small
// ones.
TEST(DenseAllocator, LargePoolsKeepValuesThroughDespawns) {
  World w;
  constexpr std::size_t n = 120'000;  // 2.9 MB of Wide values, 1.9 MB of entities per pool
  const std::vector<Entity> es = w.spawn_batch(n, [](std::size_t i) {
    return std::tuple{Wide{i, i + 1, i + 2}, std::to_string(i)};
  });
  for (std::size_t i = 0; i < n; i += 2) ASSERT_TRUE(w.despawn(es[i]));
  for (std::size_t i = 1; i < n; i += 998) {  // odd ones only: those stay
    ASSERT_NE(w.get<Wide>(es[i]), nullptr);
    EXPECT_EQ(w.get<Wide>(es[i])->b, i + 1);
    EXPECT_EQ(*w.get<std::string>(es[i]), std::to_string(i));
  }
  EXPECT_EQ(w.get<Wide>(es[0]), nullptr);
}

// A dense vector keeps its values while it grows from an operator-new block into a mapped one, inside that
// block's reserved address space, and past it into a new reservation (asked for, not touched); copies and moves
// hold their own values.
TEST(DenseAllocator, DenseVectorKeepsItsValuesThroughEveryKindOfGrowth) {
  DenseVector<std::uint64_t> v;
  const std::size_t n = 3 * kHugeBlock / sizeof(std::uint64_t) + 5;  // small, then mapped, then grown in place
  for (std::size_t i = 0; i < n; ++i) v.push_back(i * 7);
  ASSERT_EQ(v.size(), n);
  for (std::size_t i = 0; i < n; i += 4099) ASSERT_EQ(v[i], i * 7);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % kHugeBlock, 0u);
  const std::uint64_t* before = v.data();
  v.reserve(4 * n);
  EXPECT_EQ(v.data(), before);                                // within its reservation
  v.reserve((std::size_t(2) << 30) / sizeof(std::uint64_t));  // past it: the pages move
  EXPECT_GE(v.capacity(), (std::size_t(2) << 30) / sizeof(std::uint64_t));
  for (std::size_t i = 0; i < n; i += 4099) ASSERT_EQ(v[i], i * 7);
  EXPECT_EQ(v.back(), (n - 1) * 7);

  DenseVector<std::uint64_t> copy = v;
  v[0] = 99;
  EXPECT_EQ(copy[0], 0u);
  EXPECT_EQ(copy.size(), n);
  DenseVector<std::uint64_t> moved = std::move(copy);
  EXPECT_EQ(moved[n - 1], (n - 1) * 7);
  moved.resize(n + 3, 5);
  EXPECT_EQ(moved[n + 2], 5u);
  moved.pop_back();
  EXPECT_EQ(moved.size(), n + 2);
  moved.clear();
  EXPECT_TRUE(moved.empty());
}
