// The segment item list against std::vector doing the same edits, across every arena block size and past the
// largest; lists freed and made again among live ones keep every live list's items.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/item_logistics/logistics_networks/belt_items.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"

namespace tarn {
namespace {

// Progress is half the id, so item(3) has progress 1.5. Items with different ids differ in two
// fields, and a misplaced or stale item shows up in the comparison.
BeltItem item(std::uint64_t id) { return {id, ItemType::IronOre, static_cast<float>(id) * 0.5f, 1.0f}; }

// The size check comes first because ASSERT_EQ returns from this function on a mismatch, which
// keeps the loop from indexing past the shorter list. It does not end the calling test, which goes
// on to its next step.
void expect_same(const BeltItems& got, const std::vector<BeltItem>& want, const char* after) {
  ASSERT_EQ(got.size(), want.size()) << after;
  EXPECT_GE(got.capacity(), got.size()) << after;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << after << ", item " << i;
}

TEST(BeltItems, EditsMatchAVectorThroughEveryBlockSize) {
  BeltItems list;
  std::vector<BeltItem> want;
  std::uint64_t id = 0;
  // Growing one by one crosses 4, 8, 16, 32 and 64 items and then leaves the arena.
  for (int i = 0; i < 150; ++i) {
    list.push_back(item(id));
    // The id advances only here, so both containers receive the same item.
    want.push_back(item(id++));
    expect_same(list, want, "push_back");
  }
  // One edit done to both containers. The last argument is the next unused id, which an edit
  // advances when it makes new items.
  struct Edit {
    const char* name;
    void (*apply)(BeltItems&, std::vector<BeltItem>&, std::uint64_t&);
  };
  // The edits build on each other, so their order matters: from 150 items the sizes run 151, 154,
  // 155, 154, 149, 148, 3, 20, 20, 9. The erases need enough items in front, and growing from 3 to
  // 20 must give default items, not what the list held there before.
  const Edit edits[] = {
      {"insert at front",
       [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t& n) {
         l.insert(l.begin(), item(n));
         v.insert(v.begin(), item(n++));
       }},
      {"insert a range in the middle",
       [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t& n) {
         const std::vector<BeltItem> more{item(n), item(n + 1), item(n + 2)};
         n += 3;
         l.insert(l.begin() + 2, more.begin(), more.end());
         v.insert(v.begin() + 2, more.begin(), more.end());
       }},
      {"push_back of its own front",
       [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t&) {
         // The argument refers to an element of the list being changed, so its value must survive
         // any move of the storage during the push.
         l.push_back(l.front());
         v.push_back(v.front());
       }},
      {"erase one",
       [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t&) {
         l.erase(l.begin() + 1);
         v.erase(v.begin() + 1);
       }},
      {"erase a range",
       [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t&) {
         l.erase(l.begin(), l.begin() + 5);
         v.erase(v.begin(), v.begin() + 5);
       }},
      {"pop_back", [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t&) { l.pop_back(), v.pop_back(); }},
      {"resize down", [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t&) { l.resize(3), v.resize(3); }},
      {"resize up", [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t&) { l.resize(20), v.resize(20); }},
      {"copy", [](BeltItems& l, std::vector<BeltItem>&, std::uint64_t&) { l = BeltItems(l); }},
      {"clear and refill",
       [](BeltItems& l, std::vector<BeltItem>& v, std::uint64_t& n) {
         l.clear(), v.clear();
         for (int i = 0; i < 9; ++i) l.push_back(item(n)), v.push_back(item(n++));
       }},
  };
  for (const Edit& e : edits) {
    e.apply(list, want, id);
    expect_same(list, want, e.name);
  }
  BeltItems moved = std::move(list);
  expect_same(moved, want, "move");
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  // A moved-from list must also be usable again, not merely empty.
  list.push_back(item(1));
  EXPECT_EQ(list.size(), 1u);
}

TEST(BeltItems, ListsFreedAndMadeAgainLeaveTheOthersIntact) {
  // A fixed seed repeats the same sequence of edits on each run.
  std::mt19937 random(7);
  std::vector<BeltItems> lists(400);
  std::vector<std::vector<BeltItem>> want(lists.size());
  std::uint64_t id = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t k = random() % lists.size();
    switch (random() % 3) {
      case 0: {  // grow by a few, often into the next block size
        const std::size_t n = 1 + random() % 12;
        for (std::size_t i = 0; i < n; ++i) lists[k].push_back(item(id)), want[k].push_back(item(id++));
        break;
      }
      case 1:  // freed
        lists[k] = BeltItems{};
        want[k].clear();
        break;
      default:  // replaced by a copy of another
        // This may pick k itself, so assigning a list to itself is covered too.
        const std::size_t from = random() % lists.size();
        lists[k] = lists[from];
        want[k] = want[from];
    }
  }
  // Comparing only at the end still catches a list that was overwritten through another one,
  // unless it was itself freed or replaced afterwards.
  for (std::size_t k = 0; k < lists.size(); ++k) expect_same(lists[k], want[k], "after the rounds");
}

TEST(BeltItems, WritesAsTheListAVectorWrites) {
  const std::vector<BeltItem> vector{item(3), item(9)};
  const BeltItems list(vector);
  EXPECT_EQ(tw::serial::msgpack::to_bytes(list), tw::serial::msgpack::to_bytes(vector));
  // Decoding starts from the vector's bytes, so data written as a plain vector must read back as a
  // BeltItems.
  const auto back = tw::serial::msgpack::decode<BeltItems>(tw::serial::msgpack::to_bytes(vector));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, list);
}

}  // namespace
}  // namespace tarn
