// Taking belts out of the network: a segment despawned, shortened or split, the items of the removed belt
// refunded to the deleting player's mekframe or to mekframes nearby, relations moved or dropped, and nothing
// refunded while the game is torn down.
#include "game_state.hpp"
#include "src/core_game/item_logistics/logistics_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;

// Each case lays a straight line of belts, puts items on its segment at chosen progress values,
// deletes one belt and compares path, items, relations and refunds with the values before.
// Progress counts in belts from the segment's start. Without a source, belt i covers i to i + 1.
// With a source, a lead-in of one belt comes first, so belt i covers i + 1 to i + 2. Deletion goes
// either through a message naming a player or through remove(), which names nobody, so a mekframe
// close by has to receive the items.
class Destruction : public test::LogisticsWorld {
 protected:
  // feeder fabricator -> n belts flowing +z at x = 1 from z = 0 -> taker fabricator.
  std::vector<Entity> line(int n, bool fed = true) {
    // Feeding the line shifts every progress value by one: 0.5 lies on belt 0 of an unfed line,
    // but in the lead-in of a fed one.
    if (fed) feeder = place(B::Fabricator, {0, 0, -1});
    std::vector<Entity> belts;
    // Placed from head to tail, so belts[i] is also index i of the segment's path.
    for (int z = 0; z < n; ++z) belts.push_back(belt({1, 0, z}, 0));
    taker = place(B::Fabricator, {0, 0, n});
    return belts;
  }
  // Sorted by progress first, so expected lists must be written in ascending order, whatever order
  // the traffic stores. The segment must still exist, because its traffic is dereferenced
  // unchecked; hence the ASSERT on contains(s) before some calls.
  std::vector<std::pair<float, ItemType>> contents(Entity seg) {
    std::vector<std::pair<float, ItemType>> v;
    for (const BeltItem& i : world().get<SegmentTraffic>(seg)->items) v.emplace_back(i.progress, i.item);
    std::sort(v.begin(), v.end());
    return v;
  }
  // Set by line(); feeder keeps its default value when the line is unfed.
  Entity feeder, taker;
};

TEST_F(Destruction, DeletingTheOnlyBeltRefundsItsItemsToTheDeletingPlayer) {
  const auto belts = line(1);
  const Entity s = segment_of(belts[0]);
  // The line is fed, so 0.5 is still in the lead-in and 1.5 is on the belt. Both must come back,
  // which makes the two ingots expected below.
  put_items(s, {{ItemType::IronIngot, 0.5f}, {ItemType::IronIngot, 1.5f}});
  const Entity player = spawn_mekframe({1, 0, 4.5f});
  const Entity bystander = spawn_mekframe({1, 0, 0.5f}, {}, 77);  // nearer, but not the one deleting
  send(DeleteBuildingMessage{player, belts[0]});
  frame();
  EXPECT_FALSE(world().contains(belts[0]));
  EXPECT_FALSE(world().contains(s));
  const Inventory& inv = world().get<MekframeInventory>(player)->inner;
  EXPECT_EQ(count_in(inv, ItemType::IronIngot), 2u);
  EXPECT_EQ(count_in(inv, ItemType::StructuralIron), 1u);  // the belt's cost
  EXPECT_EQ(count_in(world().get<MekframeInventory>(bystander)->inner, ItemType::IronIngot), 0u);
  EXPECT_FALSE(world().has<LogisticsSource>(feeder));
  EXPECT_FALSE(world().has<LogisticsSink>(taker));
  // The deposit target recorded for this deletion must be used up in the same frame, or it would
  // linger after its belt is gone.
  EXPECT_TRUE(world().resource<PendingBeltDeposits>().targets.empty());
}

TEST_F(Destruction, BeltItemsThatWouldNotFitRefuseTheDeletionAndLoseNothing) {
  const auto belts = line(1);
  const Entity s = segment_of(belts[0]);
  put_items(s, {{ItemType::IronIngot, 0.5f}});
  // Room for the belt's cost (one structural iron) but none for an ingot.
  std::vector<ItemStack> full{{ItemType::StructuralIron, 31}};
  // Fifteen full stacks plus the structural iron take 16 slots, so no empty slot is left that
  // could accept an ingot.
  for (int i = 1; i < 16; ++i) full.push_back({ItemType::Screws, 32});
  const Entity player = spawn_mekframe({1, 0, 3}, full);
  // A copy of the whole inventory, so the comparison below also catches a belt cost that was paid
  // out before the refusal.
  const Inventory before = world().get<MekframeInventory>(player)->inner;
  send(DeleteBuildingMessage{player, belts[0]});
  frame();
  EXPECT_TRUE(world().contains(belts[0]));
  EXPECT_EQ(world().get<MekframeInventory>(player)->inner, before);
  ASSERT_TRUE(world().contains(s));
  EXPECT_EQ(contents(s).size(), 1u);
}

TEST_F(Destruction, DeletingTheTailShortensTheSegmentAndDisconnectsTheSink) {
  const auto belts = line(3, false);
  const Entity s = segment_of(belts[0]);
  ASSERT_EQ(world().get<LogisticsSink>(taker)->target, s);
  // Unfed line: 2.0 is exactly where belts[2] begins and counts as on it, while 1.6 is on belts[1]
  // and 0.9 on belts[0].
  put_items(s, {{ItemType::IronOre, 2.0f}, {ItemType::CopperOre, 1.6f}, {ItemType::ZincOre, 0.9f}});
  EXPECT_EQ(count_belt_refund_items(world(), belts[2]), (std::map<ItemType, std::uint32_t>{{ItemType::IronOre, 1}}));
  const Entity near = spawn_mekframe({3, 0, 3});
  remove(belts[2]);
  ASSERT_TRUE(world().contains(s));
  EXPECT_EQ(path_of(s), (std::vector<Entity>{belts[0], belts[1]}));
  EXPECT_EQ(contents(s),
            (std::vector<std::pair<float, ItemType>>{{0.9f, ItemType::ZincOre}, {1.6f, ItemType::CopperOre}}));
  EXPECT_EQ(count_in(world().get<MekframeInventory>(near)->inner, ItemType::IronOre), 1u);
  EXPECT_FALSE(world().has<LogisticsSink>(taker));  // its input faces the gap now
}

TEST_F(Destruction, DeletingAMiddleBeltSplitsASourcedSegment) {
  const auto b = line(5);
  const Entity s = segment_of(b[0]);
  // Fed line, so b[2] covers 3 to 4: the items at 3.9 and 3.2 are refunded, 4.3 is on b[3] and 1.7
  // on b[0].
  put_items(
      s,
      {{ItemType::IronOre, 4.3f}, {ItemType::IronOre, 3.9f}, {ItemType::CopperOre, 3.2f}, {ItemType::ZincOre, 1.7f}});
  const Entity near = spawn_mekframe({3, 0, 2});
  remove(b[2]);
  ASSERT_TRUE(world().contains(s));
  EXPECT_EQ(path_of(s), (std::vector<Entity>{b[0], b[1]}));
  EXPECT_EQ(world().get<LogisticsSource>(feeder)->target, s);
  EXPECT_EQ(contents(s), (std::vector<std::pair<float, ItemType>>{{1.7f, ItemType::ZincOre}}));
  // The part before the gap keeps the old segment and its source; the part behind it gets a new
  // segment, and the sink moves there.
  const Entity t = segment_of(b[3]);
  ASSERT_NE(t, s);
  EXPECT_EQ(path_of(t), (std::vector<Entity>{b[3], b[4]}));
  EXPECT_EQ(segment_of(b[4]), t);
  ASSERT_EQ(contents(t).size(), 1u);
  // The new segment starts at b[3] and has no lead-in, so 4.3 becomes 4.3 - 4 = 0.3, compared with
  // a tolerance because of float rounding.
  EXPECT_NEAR(contents(t)[0].first, 0.3f, 1e-5f);
  EXPECT_EQ(world().get<LogisticsSink>(taker)->target, t);
  const Inventory& inv = world().get<MekframeInventory>(near)->inner;
  EXPECT_EQ(count_in(inv, ItemType::IronOre), 1u);
  EXPECT_EQ(count_in(inv, ItemType::CopperOre), 1u);
  EXPECT_EQ(segment_count(), 2u);
}

TEST_F(Destruction, DeletingTheHeadDisconnectsTheSourceAndKeepsTheItemsOffset) {
  const auto b = line(3);
  const Entity s = segment_of(b[0]);
  put_items(s, {{ItemType::IronOre, 2.5f}});  // on b[1]
  spawn_mekframe({3, 0, 0});
  remove(b[0]);
  EXPECT_FALSE(world().has<LogisticsSource>(feeder));
  EXPECT_EQ(path_of(s), (std::vector<Entity>{b[1], b[2]}));
  // One is taken off for the removed belt, 2.5 - 1 = 1.5, and nothing further for the lost source.
  EXPECT_EQ(contents(s), (std::vector<std::pair<float, ItemType>>{{1.5f, ItemType::IronOre}}));
  EXPECT_EQ(world().get<LogisticsSink>(taker)->target, s);
}

TEST_F(Destruction, RefundCountsOfABelt) {
  const Entity lone = belt({9, 0, 9});
  put_items(segment_of(lone), {{ItemType::Screws, 0.1f}, {ItemType::Screws, 0.4f}, {ItemType::Bascrete, 0.3f}});
  EXPECT_EQ(count_belt_refund_items(world(), lone),
            (std::map<ItemType, std::uint32_t>{{ItemType::Bascrete, 1}, {ItemType::Screws, 2}}));
  // A building that is not a belt gives an empty map instead of an error.
  const Entity fab = place(B::Fabricator, {20, 0, 20});
  EXPECT_TRUE(count_belt_refund_items(world(), fab).empty());
}

TEST_F(Destruction, ARecordedMekframeThatIsFullPassesTheRestToMekframesNearby) {
  const auto belts = line(1, false);
  put_items(segment_of(belts[0]), {{ItemType::IronIngot, 0.5f}});
  std::vector<ItemStack> full;
  for (int i = 0; i < 16; ++i) full.push_back({ItemType::Screws, 32});
  const Entity player = spawn_mekframe({1, 0, 8}, full);
  const Entity helper = spawn_mekframe({2, 0, 2});
  // Recorded directly, because a delete message from a player without room would be refused, as
  // tested above, and the hand-over to others would never be reached.
  record_belt_deposit(world(), belts[0], player);
  remove(belts[0]);  // no stop, although the recorded inventory has no room
  EXPECT_EQ(count_in(world().get<MekframeInventory>(helper)->inner, ItemType::IronIngot), 1u);
  EXPECT_TRUE(world().resource<PendingBeltDeposits>().targets.empty());
}

TEST_F(Destruction, LeavingTheGameRefundsNothing) {
  const auto belts = line(3, false);
  put_items(segment_of(belts[0]), {{ItemType::IronOre, 0.5f}, {ItemType::IronOre, 1.5f}, {ItemType::IronOre, 2.5f}});
  // The game's scoped entities all go on leaving; here the belts carry the marker the buildings will carry.
  // Buildings are marked from their spawn, before the segment they form, so they go first.
  const Entity s = segment_of(belts[0]);
  world().remove<tw::app::DespawnOnExit<GameState>>(s);
  for (Entity b : belts) world().insert(b, tw::app::DespawnOnExit<GameState>{GameState::Game});
  world().insert(s, tw::app::DespawnOnExit<GameState>{GameState::Game});
  // Stands close enough to receive a refund, so the zero below shows that refunds are suppressed
  // and not that a receiver was absent.
  const Entity near = spawn_mekframe({3, 0, 1});
  world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  frame();
  for (Entity b : belts) EXPECT_FALSE(world().contains(b));
  EXPECT_EQ(segment_count(), 0u);
  EXPECT_EQ(count_in(world().get<MekframeInventory>(near)->inner, ItemType::IronOre), 0u);
}

}  // namespace
}  // namespace tarn
