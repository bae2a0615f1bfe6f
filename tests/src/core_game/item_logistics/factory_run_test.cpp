// A minute of a small factory, placed through the real spawn path from the shipped definitions, on a fixed
// clock: a mining machine, belts, a splitter, two branches, a merger, a lifter and a furnace.
#include "src/core_game/item_logistics/logistics_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;

class FactoryRun : public test::LogisticsWorld {};

TEST_F(FactoryRun, SixtySecondsOfOreBecomeTheIngotsTheFurnaceHasTimeFor) {
  // Everything flows +z. The miner's output at (2, 0, 5) feeds four belts (2, 0, 6..9) into the splitter (turned
  // half round, cells x 2..3 at z 10); its outputs feed two-belt branches at x 3 (output 0) and x 2 (output 1)
  // into the merger (cells x 2..3 at z 13); the merger feeds two belts (3, 0, 14..15) into the lifter at
  // (3, 0, 16), which lifts onto two belts (3, 1, 17..18) ending at the furnace's input at (3, 1, 19).
  const Entity miner = place(B::MiningMachine, {0, 0, 0});
  for (int z = 6; z <= 9; ++z) belt({2, 0, z}, 0);
  for (int z = 11; z <= 12; ++z) belt({3, 0, z}, 0), belt({2, 0, z}, 0);
  for (int z = 14; z <= 15; ++z) belt({3, 0, z}, 0);
  for (int z = 17; z <= 18; ++z) belt({3, 1, z}, 0);
  const Entity splitter = place(B::Splitter, {2, 0, 10}, 2);
  const Entity merger = place(B::Merger, {2, 0, 13});
  const Entity lifter = place(B::LifterLevel1, {3, 0, 16}, 3);
  const Entity furnace = place(B::Furnace, {2, 1, 19});
  world().insert(furnace, MachineProduction{GivenRecipe::SmeltIronIngot});
  // No power network here: both machines count as powered.
  for (Entity m : {miner, furnace}) world().get_mut<PowerConsumer>(m)->powered = true;
  ASSERT_EQ(segment_count(), 5u);  // the miner's line, two branches, the merger's line, the upper line
  for (Entity d : {splitter, merger, lifter}) {
    ASSERT_TRUE(world().has<LogisticsSink>(d));
    ASSERT_TRUE(world().has<LogisticsSource>(d));
  }
  ASSERT_TRUE(world().has<LogisticsSource>(miner));
  ASSERT_TRUE(world().has<LogisticsSink>(furnace));

  // The figure. Items move at v = 64 / 60 belts per second, one belt apart; the miner makes an ore every
  // 0.5 s, more than a belt carries (one per 1 / v = 0.9375 s), and the furnace smelts one ore per 3.0 s, less.
  // So the furnace is the bottleneck and runs without pause from the first ore it receives:
  //   ingots = floor((60 - t_start) / 3.0).
  // t_start: the segment ending at the furnace is fed (by the lifter), so the furnace takes its lead only once
  // the segment is full, that is when the second ore is lifted onto it:
  //   first ore made at 0.5 s; on the fed four-belt line (lead-in + 4 belts) it halts at 4.5: + 4.5 / v;
  //   the second ore is one belt behind: + 1 / v (5.656 s at the splitter);
  //   it takes splitter output 1, the branch the splitter feeds (lead-in + 2 belts, to 2.5): + 2.5 / v;
  //   the merger's line (lead-in + 2 belts, to 2.5): + 2.5 / v;            -> 10.344 s at the lifter
  //   the stroke at 2 v over 0.9: + 0.9 / (2 v) = 0.422 s;                   -> 10.766 s, pushed and full,
  // so the lead goes in at about 10.8 s, and the furnace starts in the next frame. Each hop may wait up to a
  // frame (50 ms), so t_start lies in 10.8 .. 11.4 s and 60 - t_start in 48.6 .. 49.2 s: 16 ingots.
  constexpr float v = 64.0f / 60.0f;
  const float second_ore_lifted = 0.5f + 4.5f / v + 1.0f / v + 2.5f / v + 2.5f / v + 0.9f / (2.0f * v);
  const int expected_ingots = static_cast<int>((60.0f - (second_ore_lifted + 0.05f)) / 3.0f);
  ASSERT_EQ(expected_ingots, 16);

  float first_ore_in = -1.0f;
  for (int f = 1; f <= 1200; ++f) {  // 60 s of 50 ms frames
    frame(std::chrono::milliseconds(50));
    if (first_ore_in < 0 &&
        (world().get<BeltInputBuffer>(furnace)->quantity > 0 || world().get<BeltOutputBuffer>(furnace)->quantity > 0))
      first_ore_in = static_cast<float>(f) * 0.05f;
  }
  EXPECT_NEAR(first_ore_in, second_ore_lifted, 0.25f);
  const BeltOutputBuffer& out = *world().get<BeltOutputBuffer>(furnace);
  EXPECT_EQ(out.item_type, std::optional<ItemType>(ItemType::IronIngot));
  EXPECT_EQ(out.quantity, static_cast<std::uint32_t>(expected_ingots));
  // The belts delivered faster than the furnace smelts: ore waits in its input, none was lost on the way.
  EXPECT_GT(world().get<BeltInputBuffer>(furnace)->quantity, 20u);
  EXPECT_GT(world().get<BeltOutputBuffer>(miner)->quantity, 0u);  // the miner outpaces the belt
}

}  // namespace
}  // namespace tarn
