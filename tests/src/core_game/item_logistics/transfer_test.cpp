// The belt network's per-frame systems in a running world: source push, sink pull and motion, the motion flags,
// mergers, splitters and lifters, and where the groups run.
#include <functional>

#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/logistics_networks/network_operations.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"
#include "replication/replication.hpp"
#include "src/core_game/building_management/loopback.hpp"
#include "src/core_game/item_logistics/logistics_world.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using std::chrono::milliseconds;

class Transfer : public test::LogisticsWorld {
 protected:
  // feeder fabricator -> n belts flowing +z at x = 1 -> furnace smelting iron ore (unpowered, so it only
  // collects its input).
  std::vector<Entity> fed_line(int n, std::uint32_t ore) {
    feeder = place(B::Fabricator, {0, 0, -1});
    world().remove<MachineProduction>(feeder);  // a plain source: no recipe of its own decides its cycle
    world().insert(feeder, BeltOutputBuffer{ItemType::IronOre, ore});
    std::vector<Entity> belts;
    for (int z = 0; z < n; ++z) belts.push_back(belt({1, 0, z}, 0));
    furnace = place(B::Furnace, {0, 0, n});
    world().insert(furnace, MachineProduction{GivenRecipe::SmeltIronIngot});
    return belts;
  }
  std::uint32_t furnace_input() { return world().get<BeltInputBuffer>(furnace)->quantity; }
  std::size_t count(Entity seg) { return world().get<SegmentTraffic>(seg)->items.size(); }
  Entity feeder, furnace;
};

TEST_F(Transfer, SourcePushesOneItemPerFrameUpToTheBeltCount) {
  const auto b = fed_line(3, 5);
  const Entity s = segment_of(b[0]);
  for (std::size_t expect = 1; expect <= 3; ++expect) {
    frame(milliseconds(10));
    EXPECT_EQ(count(s), expect);
  }
  frames(3, milliseconds(10));
  EXPECT_EQ(count(s), 3u);
  EXPECT_EQ(world().get<BeltOutputBuffer>(feeder)->quantity, 2u);
  std::set<std::uint64_t> ids;
  for (const BeltItem& i : world().get<SegmentTraffic>(s)->items) ids.insert(i.id);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(world().resource<NextBeltItemId>().value, 3u);
}

// Motion passes over the re-sort only for items nothing wrote since its last step: items written out of order
// between frames, onto a segment whose items were moving, come out of the next frame lead first.
TEST_F(Transfer, ItemsWrittenOutOfOrderBetweenFramesAreSortedByTheNextStep) {
  std::vector<Entity> b;
  for (int z = 0; z < 6; ++z) b.push_back(belt({1, 0, z}, 0));
  const Entity s = segment_of(b[0]);
  put_items(s, {{ItemType::IronOre, 1.0f}});
  frames(3, milliseconds(16));
  ASSERT_TRUE(world().get<SegmentMotionRest>(s));
  put_items(s, {{ItemType::CopperOre, 3.0f}});  // appended behind the lead, though ahead of it
  frame(milliseconds(16));
  const BeltItems& items = world().get<SegmentTraffic>(s)->items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].item, ItemType::CopperOre);
  EXPECT_GT(items[0].progress, items[1].progress);
}

TEST_F(Transfer, ItemsRestOneBeltApartWithTheLeadHalfABeltBeforeTheEnd) {
  const auto b = fed_line(3, 3);
  world().remove<MachineProduction>(furnace);  // nothing pulls
  const Entity s = segment_of(b[0]);
  frames(100);                                                     // 5 s at 64 belts per minute covers the 3.5 units
  ASSERT_EQ(world().get<SegmentSplines>(s)->pieces().size(), 4u);  // lead-in from the feeder + three belts
  EXPECT_EQ(progress_of(s), (std::vector<float>{3.5f, 2.5f, 1.5f}));
  EXPECT_TRUE(world().get<SegmentFullAndStopped>(s)->value);
}

TEST_F(Transfer, FedSegmentGivesItsLeadOnlyWhileFull) {
  const auto b = fed_line(3, 3);
  const Entity s = segment_of(b[0]);
  frames(20);  // 1 s: three items on, the lead not yet at the end
  EXPECT_EQ(count(s), 3u);
  EXPECT_EQ(furnace_input(), 0u);
  frames(80);
  EXPECT_EQ(furnace_input(), 1u);  // the lead went in once it reached 3.5
  EXPECT_EQ(count(s), 2u);
  frames(80);
  EXPECT_EQ(furnace_input(), 1u);                               // not full any more: the next one waits
  EXPECT_EQ(progress_of(s), (std::vector<float>{3.5f, 2.5f}));  // the rested queue moved up after the pull
  EXPECT_FALSE(world().get<SegmentFullAndStopped>(s)->value);
}

TEST_F(Transfer, UnfedSegmentGivesAnArrivedItemAtOnce) {
  furnace = place(B::Furnace, {0, 0, 1});
  world().insert(furnace, MachineProduction{GivenRecipe::SmeltIronIngot});
  const Entity lone = belt({1, 0, 0}, 0);
  const Entity s = segment_of(lone);
  ASSERT_EQ(world().get<LogisticsSink>(furnace)->target, s);
  put_items(s, {{ItemType::IronOre, 0.0f}});
  frames(9, milliseconds(50));  // 0.45 s: at 0.48, short of 0.499
  EXPECT_EQ(furnace_input(), 0u);
  frames(2, milliseconds(50));
  EXPECT_EQ(furnace_input(), 1u);
  EXPECT_EQ(count(s), 0u);
}

// Sinks of one frame with different recipes: each looks for its own recipe's input.
TEST_F(Transfer, SinksOfDifferentRecipesInOneFrameEachTakeTheirOwnInput) {
  const std::vector<std::pair<GivenRecipe, ItemType>> sinks{{GivenRecipe::SmeltIronIngot, ItemType::IronOre},
                                                            {GivenRecipe::SmeltCopperIngot, ItemType::CopperOre},
                                                            {GivenRecipe::SmeltIronIngot, ItemType::IronOre}};
  std::vector<Entity> furnaces;
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    const int x = 4 * static_cast<int>(i);
    furnaces.push_back(place(B::Furnace, {x, 0, 1}));
    world().insert(furnaces.back(), MachineProduction{sinks[i].first});
    put_items(segment_of(belt({x + 1, 0, 0}, 0)), {{sinks[i].second, 0.5f}});
  }
  frames(1);
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    const BeltInputBuffer* input = world().get<BeltInputBuffer>(furnaces[i]);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->item_type, std::optional(sinks[i].second)) << i;
    EXPECT_EQ(input->quantity, 1u) << i;
  }
}

TEST_F(Transfer, ALeadOfAnotherKindBlocksTheSink) {
  furnace = place(B::Furnace, {0, 0, 2});
  world().insert(furnace, MachineProduction{GivenRecipe::SmeltIronIngot});
  const Entity b0 = belt({1, 0, 0}, 0);
  belt({1, 0, 1}, 0);
  const Entity s = segment_of(b0);
  put_items(s, {{ItemType::CopperOre, 1.0f}, {ItemType::IronOre, 0.0f}});
  frames(60);
  EXPECT_EQ(furnace_input(), 0u);
  EXPECT_EQ(progress_of(s), (std::vector<float>{1.5f, 0.5f}));
}

TEST_F(Transfer, MotionFlagReadsFullAndStoppedOnlyOnceTheQueueRests) {
  const auto b = fed_line(2, 2);
  world().remove<MachineProduction>(furnace);
  const Entity s = segment_of(b[0]);
  frames(3, milliseconds(50));
  ASSERT_EQ(count(s), 2u);
  EXPECT_FALSE(world().get<SegmentFullAndStopped>(s)->value);  // full, still moving
  frames(80);
  EXPECT_TRUE(world().get<SegmentFullAndStopped>(s)->value);
  EXPECT_EQ(progress_of(s), (std::vector<float>{2.5f, 1.5f}));
  // A rested segment whose traffic changes moves again.
  items_of(s).erase(items_of(s).begin());
  frames(30);
  EXPECT_EQ(progress_of(s), (std::vector<float>{2.5f}));
  EXPECT_FALSE(world().get<SegmentFullAndStopped>(s)->value);
}

// The flags take motion's progress sum only while nothing wrote the items after it: a writer between motion and
// the flags (here one pulling every lead back) has its items added up afresh, every frame.
TEST_F(Transfer, TheFlagsAddUpItemsWrittenAfterMotion) {
  const auto b = fed_line(4, 4);
  world().remove<MachineProduction>(furnace);
  const Entity s = segment_of(b[0]);
  frames(3);
  app->add_systems(tw::app::Update, tw::app::systems([](tw::ecs::Query<tw::ecs::Mut<SegmentTraffic>> traffic) {
                                      for (auto t : traffic)
                                        if (!t.get().items.empty()) t.get_mut().items.front().progress -= 0.25f;
                                    })
                                        .after(LogisticsSystems::Simulation)
                                        .before(LogisticsSystems::Presentation));
  for (int f = 0; f < 10; ++f) {
    frame(milliseconds(50));
    const BeltItems& items = world().get<SegmentTraffic>(s)->items;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(world().get<SegmentProgressSum>(s)->value, progress_sum(items)) << "frame " << f;
  }
}

// Eight resting lines of three belts; one of them at a time is changed (its traffic, its curves, its rest flag)
// and only that one moves, while the others keep their items and their flags.
TEST_F(Transfer, AmongRestingSegmentsOnlyTheChangedOneMoves) {
  std::vector<Entity> segs;
  for (int x = 0; x < 8; ++x) {
    const Entity b0 = belt({2 * x, 0, 0}, 0);
    belt({2 * x, 0, 1}, 0);
    belt({2 * x, 0, 2}, 0);
    segs.push_back(segment_of(b0));
    put_items(segs.back(), {{ItemType::IronOre, 0.0f}});
  }
  frames(80);
  for (Entity s : segs) {
    ASSERT_EQ(progress_of(s), (std::vector<float>{2.5f}));
    ASSERT_TRUE(world().get<SegmentMotionRest>(s)->resting);
  }
  struct Case {
    const char* name;
    std::function<void(Entity)> change;
    std::vector<float> after;
  };
  const std::vector<Case> cases{
      {"traffic",
       [&](Entity s) {
         put_items(s, {{ItemType::IronOre, 0.0f}});
       },
       {2.5f, 1.5f}},
      {"curves",
       [&](Entity s) {
         std::vector<SplinePiece> pieces = world().get<SegmentSplines>(s)->pieces();
         pieces.push_back(pieces.back());
         world().insert(s, SegmentSplines(std::move(pieces)));  // one belt longer: the lead moves on
       },
       {3.5f}},
      {"rest flag",
       [&](Entity s) {
         world().get_mut_untracked<SegmentTraffic>(s)->items.front().progress = 1.0f;  // unseen by itself
         world().get_mut<SegmentMotionRest>(s)->resting = false;
       },
       {2.5f}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const Entity changed = segs[k];
    cases[k].change(changed);
    frames(80);
    EXPECT_EQ(progress_of(changed), cases[k].after);
    EXPECT_FALSE(world().get<SegmentFullAndStopped>(changed)->value);
    for (std::size_t o = cases.size(); o < segs.size(); ++o) {
      EXPECT_EQ(progress_of(segs[o]), (std::vector<float>{2.5f}));
      EXPECT_FALSE(world().get<SegmentFullAndStopped>(segs[o])->value);  // one item on three belts: not full
    }
  }
}

// More lines than the systems hold back at once while the next item lists load: each segment still steps exactly
// once a frame, and the flags of all of them follow their own traffic.
TEST_F(Transfer, EveryLineOfAWideNetworkStepsOnceAFrameAndSetsItsOwnFlag) {
  constexpr int kLines = 21;
  std::vector<Entity> segs;
  for (int x = 0; x < kLines; ++x) {
    const Entity b0 = belt({2 * x, 0, 0}, 0);
    belt({2 * x, 0, 1}, 0);
    belt({2 * x, 0, 2}, 0);
    segs.push_back(segment_of(b0));
  }
  frames(2);  // curves built
  for (int x = 0; x < kLines; ++x) put_items(segs[std::size_t(x)], {{ItemType::IronOre, 0.05f * float(x)}});
  frame(milliseconds(50));
  const float step = progress_of(segs[0]).front();
  ASSERT_GT(step, 0.0f);
  for (int x = 0; x < kLines; ++x) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(progress_of(segs[std::size_t(x)]).front(), step + 0.05f * float(x), 1e-5f);
  }
  // Every other line filled to its three belts: those rest full and stopped, the others rest not full.
  frames(80);
  for (int x = 0; x < kLines; x += 2)
    put_items(segs[std::size_t(x)], {{ItemType::IronOre, 1.0f}, {ItemType::IronOre, 0.0f}});
  frames(80);
  for (int x = 0; x < kLines; ++x) {
    SCOPED_TRACE(x);
    const bool full = x % 2 == 0;
    const std::vector<float> rested = full ? std::vector<float>{2.5f, 1.5f, 0.5f} : std::vector<float>{2.5f};
    EXPECT_EQ(progress_of(segs[std::size_t(x)]), rested);
    EXPECT_EQ(world().get<SegmentFullAndStopped>(segs[std::size_t(x)])->value, full);
    EXPECT_TRUE(world().get<SegmentMotionRest>(segs[std::size_t(x)])->resting);
  }
}

// merger at (0, 0, 0): inputs from one-belt segments at (0, 0, -1) and (1, 0, -1), output onto three belts from
// (1, 0, 1).
class Devices : public Transfer {
 protected:
  void merger_layout() {
    in0 = segment_of(belt({0, 0, -1}, 0));
    in1 = segment_of(belt({1, 0, -1}, 0));
    device = place(B::Merger, {0, 0, 0});
    for (int z = 1; z <= 3; ++z) out_belts.push_back(belt({1, 0, z}, 0));
  }
  // splitter at (0, 0, 0): input from the belt at (1, 0, 1) flowing -z, outputs onto the one-belt segments at
  // (0, 0, -1) and (1, 0, -1).
  void splitter_layout() {
    belt({1, 0, 1}, 2);
    device = place(B::Splitter, {0, 0, 0});
    out0 = segment_of(belt({0, 0, -1}, 2));
    out1 = segment_of(belt({1, 0, -1}, 2));
  }
  void arrive(Entity seg, ItemType kind) {
    auto& items = items_of(seg);
    if (items.empty()) items.push_back(BeltItem{world().resource_mut<NextBeltItemId>().take(), kind, 0.5f, 1.0f});
  }
  Entity in0, in1, out0, out1, device;
  std::vector<Entity> out_belts;
};

TEST_F(Devices, MergerTakesFromItsInputsInTurn) {
  merger_layout();
  frame(milliseconds(10));  // curves
  std::vector<int> taken;
  for (int k = 0; k < 6; ++k) {
    arrive(in0, ItemType::IronOre);
    arrive(in1, ItemType::CopperOre);
    frame(milliseconds(10));
    const bool from0 = items_of(in0).empty(), from1 = items_of(in1).empty();
    ASSERT_NE(from0, from1) << "one item per frame, frame " << k;
    taken.push_back(from0 ? 0 : 1);
  }
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 0, 1, 0, 1}));
  // The output segment (the merger feeds its head) holds what left the buffer, one per frame.
  EXPECT_EQ(world().get<LogisticsSource>(device)->target, segment_of(out_belts[0]));
  EXPECT_EQ(count(segment_of(out_belts[0])), 3u);
}

// A merger steps only while it has its whole placement; losing a part of it after it found its neighbours
// (and gaining it back) is seen at once, though the belt network did not change.
TEST_F(Devices, AMergerTakesOnlyWhileItHasItsWholePlacement) {
  merger_layout();
  frame(milliseconds(10));  // curves; the merger finds its neighbours
  arrive(in0, ItemType::IronOre);
  const BeltConnections points = *world().get<BeltConnections>(device);
  world().remove<BeltConnections>(device);
  frame(milliseconds(10));
  EXPECT_EQ(items_of(in0).size(), 1u) << "taken without its connection points";
  world().insert(device, points);
  frame(milliseconds(10));
  EXPECT_TRUE(items_of(in0).empty()) << "not taken with them back";
}

TEST_F(Devices, ADamagedBufferIsRepairedWhereItArrives) {
  device = place(B::Merger, {0, 0, 0});
  const Entity splitter = place(B::Splitter, {4, 0, 0});
  using S = std::optional<ItemStack>;
  const Inventory damaged{{S{ItemStack{ItemType::IronOre, 0}}, S{ItemStack{ItemType::CopperOre, 99}},
                           S{ItemStack{ItemType::IronOre, 3}}, std::nullopt}};
  world().insert(device, Merger{0, LogisticsBuffer{damaged, {tw::serial::Usize{1}, tw::serial::Usize{7}}}});
  world().insert(splitter, Splitter{0, LogisticsBuffer{damaged, {}}});
  const LogisticsBuffer sound{Inventory{{std::nullopt, std::nullopt, S{ItemStack{ItemType::IronOre, 3}}, std::nullopt}},
                              {tw::serial::Usize{2}}};
  EXPECT_EQ(world().get<Merger>(device)->buffer, sound);
  EXPECT_EQ(world().get<Splitter>(splitter)->buffer, sound);
  frame(milliseconds(10));  // the device systems run over the repaired buffers without stopping
}

TEST_F(Devices, MergerWithOnlyTheSecondInputKeepsItsTurnAtTheFirst) {
  merger_layout();
  frame(milliseconds(10));
  for (int k = 0; k < 3; ++k) {
    arrive(in1, ItemType::CopperOre);
    frame(milliseconds(10));
    EXPECT_TRUE(items_of(in1).empty());
    EXPECT_EQ(world().get<Merger>(device)->next_input_index.value, 0u);
  }
}

TEST_F(Devices, SplitterDealsToItsOutputsInTurnAndMovesOnWhenBothAreFull) {
  splitter_layout();
  const auto& reg = world().resource<ItemRegistry>();
  auto& buf = world().get_mut<Splitter>(device)->buffer;
  for (int i = 0; i < 4; ++i) logistics_buffer_push(buf, ItemType::Screws, reg);
  frame(milliseconds(10));
  EXPECT_EQ(count(out0), 1u);
  EXPECT_EQ(count(out1), 0u);
  frame(milliseconds(10));
  EXPECT_EQ(count(out1), 1u);
  std::vector<std::uint64_t> turns;
  for (int k = 0; k < 3; ++k) {
    frame(milliseconds(10));
    turns.push_back(world().get<Splitter>(device)->next_output_index.value);
  }
  EXPECT_EQ(turns, (std::vector<std::uint64_t>{1, 0, 1}));
  EXPECT_EQ(world().get<Splitter>(device)->buffer.inventory.slots[0]->quantity, 2u);
}

TEST_F(Devices, LifterCarriesAnItemUpInOneStroke) {
  const Entity lifter = place(B::LifterLevel1, {3, 0, 16}, 3);
  const Entity below = belt({3, 0, 15}, 0);
  const Entity above = belt({3, 1, 17}, 0);
  const Entity in = segment_of(below), out = segment_of(above);
  ASSERT_EQ(world().get<LogisticsSink>(lifter)->target, in);
  ASSERT_EQ(world().get<LogisticsSource>(lifter)->target, out);
  put_items(in, {{ItemType::IronOre, 0.5f}});
  frame(milliseconds(10));  // curves; the lifter takes the arrived item
  const auto& l = *world().get<LifterLevel1>(lifter);
  ASSERT_EQ(l.stage, LifterStage::Lifting);
  EXPECT_EQ(l.carried, (std::optional<ItemStack>{ItemStack{ItemType::IronOre, 1}}));
  EXPECT_FLOAT_EQ(*world().get<LifterSpeed>(lifter)->lift_speed, 64.0f * 2.0f / 60.0f);
  EXPECT_TRUE(items_of(in).empty());
  frames(20, milliseconds(10));  // 0.2 s more: v = 2.133 covers 0.9 in 0.42 s
  EXPECT_EQ(world().get<LifterLevel1>(lifter)->stage, LifterStage::Lifting);
  EXPECT_NEAR(world().get<LifterLevel1>(lifter)->progress, 0.21f * 2.1333f / 0.9f, 0.03f);
  frames(25, milliseconds(10));
  // Unloaded into its output buffer and pushed from there onto the belt above, at the head belt's entry edge.
  ASSERT_EQ(count(out), 1u);
  EXPECT_GE(items_of(out)[0].progress, 1.0f);
  EXPECT_EQ(world().get<BeltOutputBuffer>(lifter)->quantity, 0u);
  EXPECT_EQ(world().get<LifterLevel1>(lifter)->stage, LifterStage::Returning);
  frames(45, milliseconds(10));
  EXPECT_EQ(world().get<LifterLevel1>(lifter)->stage, LifterStage::Idle);
  EXPECT_FLOAT_EQ(world().get<LifterLevel1>(lifter)->progress, 0.0f);
}

// A stroke loaded from a damaged save unloads nothing and returns; the warning names the kind and the entity.
TEST_F(Devices, AnEmptyUnloadingStrokeNamesItsKind) {
  const Entity lifter = place(B::LifterLevel1, {3, 0, 16}, 3);
  const Entity lowerer = place(B::LowererLevel1, {6, 0, 16}, 3);
  world().get_mut<LifterLevel1>(lifter)->stage = LifterStage::Unloading;
  world().get_mut<LowererLevel1>(lowerer)->stage = LifterStage::Unloading;
  tw::test::LogCapture log;
  frame(milliseconds(10));
  const std::string text = log.text();
  EXPECT_NE(text.find("lifter_level_1 " + lifter.to_string() + ": unloading without carried stack"), std::string::npos)
      << text;
  EXPECT_NE(text.find("lowerer_level_1 " + lowerer.to_string() + ": unloading without carried stack"),
            std::string::npos)
      << text;
  EXPECT_EQ(world().get<LowererLevel1>(lowerer)->stage, LifterStage::Returning);
}

TEST_F(Transfer, ASourcePlacedAtTheHeadAddsTheLeadInPieceNextFrame) {
  const Entity b0 = belt({1, 0, 0}, 0);
  belt({1, 0, 1}, 0);
  const Entity s = segment_of(b0);
  frame(milliseconds(10));
  ASSERT_EQ(world().get<SegmentSplines>(s)->pieces().size(), 2u);
  put_items(s, {{ItemType::IronOre, 1.5f}});
  feeder = place(B::Fabricator, {0, 0, -1});
  ASSERT_EQ(world().get<LogisticsSource>(feeder)->target, s);
  frame(milliseconds(10));
  const auto& pieces = world().get<SegmentSplines>(s)->pieces();
  ASSERT_EQ(pieces.size(), 3u);
  // The lead-in runs from the centre of the feeder's output cell to the head belt's entry edge.
  EXPECT_EQ(evaluate(pieces[0].curve[0], 0.0f), glm::vec3(1, 0, -1));
  EXPECT_EQ(evaluate(pieces[0].curve[0], 1.0f), glm::vec3(1, 0, -0.5f));
  EXPECT_EQ(count(s), 1u);  // the item keeps its progress and is drawn one piece further back
}

TEST_F(Transfer, ConnectedClientBuildsCurvesButMovesNothing) {
  // The line stands before this copy joins a host on 127.0.0.1 (a client forms no segments of its own); the
  // client state comes from the real connection.
  const auto b = fed_line(3, 3);
  const Entity s = segment_of(b[0]);
  auto host = test::make_building_app(nullptr);
  const std::uint16_t port = test::host_on_loopback(*host);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(test::join_loopback(*app, port, 7));
  ASSERT_TRUE(test::pump_until(
      [&] {
        const auto* st = world().get_resource<tw::app::State<tw::replication::ClientState>>();
        return st && st->get() == tw::replication::ClientState::Connected;
      },
      *host, *app));
  frames(5);
  EXPECT_TRUE(world().has<SegmentSplines>(s));
  EXPECT_TRUE(world().has<SegmentFullAndStopped>(s));
  EXPECT_EQ(count(s), 0u);
  EXPECT_EQ(world().get<BeltOutputBuffer>(feeder)->quantity, 3u);
}

TEST_F(Transfer, WhileLoadingTheNetworkFormsButNoSystemRuns) {
  *running = false;
  const auto b = fed_line(3, 3);
  const Entity s = segment_of(b[0]);
  frames(5);
  EXPECT_EQ(path_of(s).size(), 3u);
  EXPECT_FALSE(world().has<SegmentSplines>(s));
  EXPECT_EQ(count(s), 0u);
  *running = true;
  frames(1);
  EXPECT_TRUE(world().has<SegmentSplines>(s));
  EXPECT_EQ(count(s), 1u);
}

}  // namespace
}  // namespace tarn
