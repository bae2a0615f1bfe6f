// The one placement rule the pilot's copy and the server share, and the refund of a deleted building.
#include <cstdint>

#include "core_game/building_management/refund.hpp"
#include "src/core_game/building_management/building_test_world.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using I = ItemType;
using P = PlacementIssue;
using R = BuildingRotation;

// Most cases call the rule directly on the world, with no message and no pilot, so a failure
// points at the rule itself and not at the server's handling of a request.
class PlacementRule : public test::BuildingWorld {
 protected:
  // Puts the stacks in slots 0, 1, 2 and so on in the order given and leaves the rest of the 16
  // slots empty; it takes at most 16 stacks, since the slots do not grow.
  static Inventory inventory(std::vector<ItemStack> stacks) {
    Inventory inv;
    inv.slots.resize(16);
    for (std::size_t i = 0; i < stacks.size(); ++i) inv.slots[i] = stacks[i];
    return inv;
  }
  // Blocks one cell with a bare entity that has no building component, so an AreaOccupied result
  // can only come from the grid.
  void occupy(glm::ivec3 cell) {
    spatial_grid_insert(world().resource_mut<SpatialGrid>(), world().spawn().id(), FootprintBox{cell, {1, 1, 1}});
  }
  PlacementEvaluation eval(B b, glm::ivec3 a, R r, const Inventory& inv) {
    return evaluate_building_placement(world(), b, a, r, inv);
  }
  const Inventory rich = inventory({{I::StructuralIron, 64}, {I::LowPowerWire, 64}});
};

TEST_F(PlacementRule, IssuesCostLinesAndSitesByCase) {
  // The site lies at y -1, one layer below the anchors, which are at y 0.
  world().resource_mut<ExtractionLocations>().sites[{0, -1, 0}] = {I::IronOre, 0.5f};
  occupy({10, 0, 0});
  // An empty `lines` means the cost lines are not compared, while an empty `issues` is compared
  // and demands that there are none.
  struct Case {
    const char* what;
    B building;
    glm::ivec3 anchor;
    Inventory inv;
    std::vector<P> issues;
    std::vector<CostLine> lines;
    std::optional<I> resource;
  };
  // At Degrees0 a fabricator covers three cells in +x from its anchor: anchor 9 covers x 9 to 11
  // and anchor 8 covers x 8 to 10, so both hit the blocked cell at x 10. A cost line reads held,
  // needed, item.
  const std::vector<Case> cases{
      {"free and affordable",
       B::Fabricator,
       {0, 0, 0},
       rich,
       {},
       {{64, 2, I::StructuralIron}, {64, 2, I::LowPowerWire}},
       {}},
      {"occupied",
       B::Fabricator,
       {9, 0, 0},
       rich,
       {P::AreaOccupied},
       {{64, 2, I::StructuralIron}, {64, 2, I::LowPowerWire}},
       {}},
      {"occupied and poor",
       B::Fabricator,
       {8, 0, 0},
       inventory({{I::StructuralIron, 1}}),
       {P::AreaOccupied, P::InsufficientMaterials},
       {{1, 2, I::StructuralIron}, {0, 2, I::LowPowerWire}},
       {}},
      {"extractor off any site", B::MiningMachine, {20, 0, 20}, rich, {P::MissingExtractionPoint}, {}, {}},
      {"extractor over one site cell", B::MiningMachine, {-2, 0, -2}, rich, {}, {}, I::IronOre},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlacementEvaluation ev = eval(c.building, c.anchor, R::Degrees0, c.inv);
    EXPECT_EQ(ev.issues, c.issues);
    if (!c.lines.empty()) {
      EXPECT_EQ(ev.cost_lines, c.lines);
    }
    EXPECT_EQ(ev.extraction_resource, c.resource);
    // A fault is kept apart from the issues: a blocked or unaffordable spot is an ordinary answer
    // and sets none.
    EXPECT_FALSE(ev.fault);
    EXPECT_EQ(ev.anchor, c.anchor);
  }
  // The cycle time is the one stored with the site, 0.5.
  EXPECT_FLOAT_EQ(eval(B::MiningMachine, {-2, 0, -2}, R::Degrees0, rich).extraction_cycle_time, 0.5f);
}

TEST_F(PlacementRule, TwoStacksMeetACostAndTheCentreTurnsWithTheFootprint) {
  // Fabricator: width 3, depth 1; cost 2 structural iron, 2 wire.
  const Inventory split = inventory({{I::StructuralIron, 1}, {I::LowPowerWire, 2}, {I::StructuralIron, 1}});
  // The iron is split 1 + 1 over slots 0 and 2, so the cost of 2 is met only if the rule sums over
  // slots.
  EXPECT_TRUE(eval(B::Fabricator, {0, 0, 0}, R::Degrees0, split).issues.empty());
  // The anchor is the lowest cell of the footprint, not its middle: x 4 to 6 gives centre 5, and
  // after the quarter turn z 5 to 7 gives centre 6 while x stays 4.
  EXPECT_EQ(eval(B::Fabricator, {4, 0, 5}, R::Degrees0, rich).center, glm::vec3(5.0f, 0.0f, 5.0f));
  EXPECT_EQ(eval(B::Fabricator, {4, 0, 5}, R::Degrees90, rich).center, glm::vec3(4.0f, 0.0f, 6.0f));
  occupy({4, 0, 7});  // only the turned footprint reaches it
  EXPECT_TRUE(eval(B::Fabricator, {4, 0, 7}, R::Degrees0, rich).has(P::AreaOccupied));
  EXPECT_TRUE(eval(B::Fabricator, {2, 0, 7}, R::Degrees0, rich).has(P::AreaOccupied));
  // One row further in z, the unturned footprint is only one cell deep and misses the blocked
  // cell.
  EXPECT_FALSE(eval(B::Fabricator, {4, 0, 8}, R::Degrees0, rich).has(P::AreaOccupied));
  EXPECT_TRUE(eval(B::Fabricator, {4, 0, 5}, R::Degrees90, rich).has(P::AreaOccupied));
}

TEST_F(PlacementRule, AFootprintOverTwoResourcesIsAFaultTheServerRefuses) {
  auto& sites = world().resource_mut<ExtractionLocations>().sites;
  sites[{0, -1, 0}] = {I::IronOre, 0.5f};
  sites[{1, -1, 0}] = {I::CopperOre, 0.5f};
  const PlacementEvaluation ev = eval(B::MiningMachine, {0, 0, 0}, R::Degrees0, rich);
  ASSERT_TRUE(ev.fault);
  EXPECT_NE(ev.fault->find("extraction footprint mixes resources"), std::string::npos);
  // The mekframe can pay for far more than one machine, so a lack of materials cannot be what
  // stops the placement.
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 64}, {I::LowPowerWire, 64}});
  // The capture has to exist before the message is sent, or the refusal line would be missed.
  tw::test::LogCapture log;
  send(PlaceBuildingMessage{mek, {0, 0, 0}, B::MiningMachine, R::Degrees0});
  EXPECT_EQ(count_buildings(B::MiningMachine), 0u);
  EXPECT_NE(log.text().find("refused: mining_machine: extraction footprint mixes resources"), std::string::npos);
}

// Builds on the placement fixture for its inventory helper and the loaded definitions.
class Refund : public PlacementRule {
 protected:
  const BuildingDefinition& def(B b) { return *world().resource<BuildingRegistry>().definition(b); }
};

TEST_F(Refund, CostBuffersAndQueuesAddUp) {
  BeltOutputBuffer out{I::Screws, 3};
  BeltInputBuffer in{I::StructuralIron, 5};
  const RefundGathering g = gather_building_refunds(def(B::Fabricator), {&in, &out, nullptr, nullptr, nullptr});
  EXPECT_FALSE(g.fault);
  // Structural iron is 2 from the cost plus 5 from the input buffer; wire comes from the cost
  // alone and screws from the output buffer alone.
  EXPECT_EQ(g.refunds, (RefundMap{{I::StructuralIron, 7}, {I::LowPowerWire, 2}, {I::Screws, 3}}));

  Splitter splitter;
  splitter.buffer.inventory.slots = {ItemStack{I::IronOre, 4}, std::nullopt, ItemStack{I::CopperOre, 2}};
  // The fifo holds slot indices, not items: 2 is the copper, 0 the iron and 1 the empty slot.
  splitter.buffer.fifo = {2, 0, 1};  // the empty slot is skipped
  const RefundGathering s = gather_building_refunds(def(B::Splitter), {nullptr, nullptr, nullptr, &splitter, nullptr});
  EXPECT_EQ(s.refunds.at(I::IronOre), 4u);
  EXPECT_EQ(s.refunds.at(I::CopperOre), 2u);

  // A quantity without an item type cannot be refunded as anything, so it is reported as a fault
  // and not dropped silently.
  BeltInputBuffer broken{std::nullopt, 2};
  EXPECT_EQ(*gather_building_refunds(def(B::Fabricator), {&broken, nullptr, nullptr, nullptr, nullptr}).fault,
            "fabricator: belt_input_buffer has quantity 2 without item type");
  RefundGathering over = gather_building_refunds(def(B::Fabricator), {});
  // The cost already holds 2 iron, and adding 0xFFFFFFFF goes past 32 bits; the merge must report
  // that instead of wrapping round to 1.
  merge_belt_refunds(over, {{I::StructuralIron, 0xFFFFFFFFu}}, "fabricator");
  EXPECT_TRUE(over.fault);
}

TEST_F(Refund, FitIsCheckedInIdOrderOnACopy) {
  Inventory inv = inventory({});
  // Stops one short of the end, so the last slot is the only free one.
  for (std::size_t i = 0; i + 1 < inv.slots.size(); ++i) inv.slots[i] = ItemStack{I::Bascrete, 64};
  inv.slots[0] = ItemStack{I::IronOre, 60};  // room for 4 more by topping up
  const Inventory before = inv;
  const RefundMap refunds{{I::IronOre, 4}, {I::CopperOre, 64}, {I::ZincOre, 10}};
  // copper_ore takes the one free slot, iron_ore tops up, zinc_ore finds nothing.
  EXPECT_EQ(check_refund_fit(inv, world().resource<ItemRegistry>(), refunds),
            (std::vector<CostLine>{{0, 10, I::ZincOre}}));
  // The check must leave the inventory untouched even when part of the refund would fit, so a
  // refusal has nothing to undo.
  EXPECT_EQ(inv, before);
  // Order decides who gets the last free slot: copper_ore sorts before iron_ore and zinc_ore,
  // although iron is listed first above.
  EXPECT_EQ(sorted_refunds(refunds).front().first, I::CopperOre);
}

TEST_F(Refund, TheServerRefundsCostAndContentsOrRefusesWhole) {
  // Exactly the cost of one fabricator, so placing it uses up both stacks and the later counts
  // come from the refund alone.
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 2}, {I::LowPowerWire, 2}});
  send(PlaceBuildingMessage{mek, {0, 0, 0}, B::Fabricator, R::Degrees90});
  const Entity f = *world().resource<SpatialGrid>().at({0, 0, 0});
  *world().get_mut<BeltOutputBuffer>(f) = BeltOutputBuffer{I::Screws, 3};
  // Slot 0 is left alone and every other slot is filled with another item, so there is no room for
  // three kinds of refund.
  auto& slots = world().get_mut<MekframeInventory>(mek)->inner.slots;
  for (std::size_t i = 1; i < slots.size(); ++i) slots[i] = ItemStack{I::Bascrete, 64};
  {
    tw::test::LogCapture log;
    send(DeleteBuildingMessage{mek, f});
    EXPECT_NE(log.text().find("Server-side deletion failed: Inventory Full"), std::string::npos);
  }
  // Refused whole: the building stays, although part of the refund might have fitted.
  EXPECT_TRUE(world().contains(f));
  // Looked up again because the app has run since the last reference was taken. Clearing slots 1
  // to 3 makes room for iron, wire and screws.
  auto& inv = world().get_mut<MekframeInventory>(mek)->inner;
  for (std::size_t i = 1; i < 4; ++i) inv.slots[i].reset();
  send(DeleteBuildingMessage{mek, f});
  EXPECT_FALSE(world().contains(f));
  EXPECT_TRUE(world().resource<SpatialGrid>().cells.empty());  // the turned 1 x 3 footprint freed
  const auto& after = world().get<MekframeInventory>(mek)->inner;
  // Exact counts also show that the refused attempt left nothing behind: a partial refund then
  // would push one of them above 2, 2 or 3 now.
  EXPECT_EQ(inventory_count(after, I::StructuralIron), 2u);
  EXPECT_EQ(inventory_count(after, I::LowPowerWire), 2u);
  EXPECT_EQ(inventory_count(after, I::Screws), 3u);
}

}  // namespace
}  // namespace tarn
