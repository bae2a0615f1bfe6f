// The server's placement and deletion handlers, driven by client requests: evaluation, cost, refunds, and
// the checks that the request's mekframe is the sender's own and within range.
#include <cstdint>

#include "src/core_game/building_management/building_test_world.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using I = ItemType;
using R = BuildingRotation;

// Sends placement and deletion requests through the inherited world and then compares three things
// that have to agree: the buildings that exist, the grid cells that point at them, and the item
// stacks of the mekframe that paid. A typical test spawns a mekframe with known stacks, sends a
// request and reads the result back through the two helpers. In many refusal tests every condition
// but one is met, so the outcome can be put down to that one. Where a valid request follows a
// refused one, it shows that the setup itself was able to build.
class Placement : public test::BuildingWorld {
 protected:
  // Returns a copy of the slot, where nullopt means empty. The mekframe must have a
  // MekframeInventory and the index must lie within its slots, since neither is checked.
  std::optional<ItemStack> slot(Entity mek, std::size_t i) {
    return world().get<MekframeInventory>(mek)->inner.slots[i];
  }
  // Looks the cell up in the grid, so it finds a building by any cell it covers, not just its
  // anchor; a free cell gives nullopt.
  std::optional<Entity> building_at(glm::ivec3 c) { return world().resource<SpatialGrid>().at(c); }
};

TEST_F(Placement, TwoOverlappingPlacementsInOneFrameBuildOne) {
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  send(PlaceBuildingMessage{mek, {0, 0, 0}, B::Fabricator, R::Degrees0});
  send(PlaceBuildingMessage{mek, {1, 0, 0}, B::Fabricator, R::Degrees0});
  frame();
  EXPECT_EQ(count_buildings(B::Fabricator), 1u);
  EXPECT_EQ(slot(mek, 0), (ItemStack{I::StructuralIron, 8}));  // paid once
  EXPECT_TRUE(building_at({0, 0, 0}));
  // A building anchored at x=0 leaves x=3 free, so an entry in this cell could only come from the
  // second request, even if the count were right.
  EXPECT_FALSE(building_at({3, 0, 0}));
}

// This copy's own player writes the message like any client; without a connection it loops back to the
// same handler, with this copy as the sender.
TEST_F(Placement, AKindThatIsNotUnlockedIsRefusedWithAWarning) {
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  // Changes the permissions of every player entity in the world, so the outcome does not depend on
  // which of them the handler consults for the sender.
  const auto locked = [&](bool lock) {
    for (auto& p : world().query<BuildPermissions&>()) {
      if (lock)
        p.kinds.erase(B::Fabricator);
      else
        p.kinds.insert(B::Fabricator);
    }
  };
  locked(true);
  {
    // The capture lives only in this block, so the text it is searched for can only come from the
    // refused request.
    tw::test::LogCapture log;
    send(PlaceBuildingMessage{mek, {0, 0, 0}, B::Fabricator, R::Degrees0});
    EXPECT_NE(log.text().find("fabricator is not unlocked; refused"), std::string::npos);
  }
  EXPECT_EQ(count_buildings(B::Fabricator), 0u);
  EXPECT_EQ(slot(mek, 0), (ItemStack{I::StructuralIron, 10}));
  locked(false);
  // The same message succeeds once the kind is unlocked, so cost, reach and free cells were not
  // what stopped it before.
  send(PlaceBuildingMessage{mek, {0, 0, 0}, B::Fabricator, R::Degrees0});
  EXPECT_EQ(count_buildings(B::Fabricator), 1u);
}

TEST_F(Placement, ALocallyWrittenMessageReachesTheHandlerAsThisCopysPlayer) {
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  // Writes into the world's message queue directly instead of going through send, so a frame is
  // run before the result is read.
  world().write_message(PlaceBuildingMessage{mek, {0, 0, 0}, B::Fabricator, R::Degrees0});
  frame();
  EXPECT_EQ(count_buildings(B::Fabricator), 1u);
  EXPECT_EQ(slot(mek, 0), (ItemStack{I::StructuralIron, 8}));
  // The last argument is the controlling player's id. The belt cell is about 7 to 8 m away, inside
  // the 10 m reach, and the iron suffices, which leaves control as the reason for the refusal.
  const Entity other = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}}, 5);  // someone else's
  world().write_message(PlaceBuildingMessage{other, {5, 0, 5}, B::BeltStraightLevel0, R::Degrees0});
  frame();
  EXPECT_EQ(count_buildings(B::BeltStraightLevel0), 0u);
}

// A peer's anchor at the edge of the integer range is refused before the footprint is worked out.
TEST_F(Placement, AnAnchorOutsideTheWorldIsRefused) {
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  // Adding a footprint offset to INT32_MAX would overflow a signed integer, which is undefined
  // behaviour in C++, so the order of the checks matters. The third anchor has z = 16777217, just
  // past 2^24 and still far from the integer limits.
  for (const glm::ivec3 a : {glm::ivec3(INT32_MAX, 0, 0), glm::ivec3(0, INT32_MIN, 0), glm::ivec3(0, 0, (1 << 24) + 1)})
    send(PlaceBuildingMessage{mek, a, B::Fabricator, R::Degrees90});
  EXPECT_EQ(count_buildings(B::Fabricator), 0u);
  EXPECT_EQ(slot(mek, 0), (ItemStack{I::StructuralIron, 10}));
  // Same mekframe, kind and rotation with an ordinary anchor: only the position made the earlier
  // requests fail.
  send(PlaceBuildingMessage{mek, {1, 0, 1}, B::Fabricator, R::Degrees90});
  EXPECT_EQ(count_buildings(B::Fabricator), 1u);
}

// Payment walks the slots in index order and takes what each can give until the cost is met. A
// slot that reaches zero becomes nullopt, not a stack of 0, and later stacks keep their index: the
// wire left over stays in slot 2 although slots 0 and 1 are now empty.
TEST_F(Placement, CostIsTakenSlotBySlotAndAnExactSlotEmpties) {
  // power_pole costs 2 structural_iron and 4 low_power_wire.
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::LowPowerWire, 3}, {I::StructuralIron, 2}, {I::LowPowerWire, 3}});
  send(PlaceBuildingMessage{mek, {1, 0, 1}, B::PowerPole, R::Degrees0});
  EXPECT_EQ(count_buildings(B::PowerPole), 1u);
  EXPECT_EQ(slot(mek, 0), std::nullopt);                     // gave all 3 of 4
  EXPECT_EQ(slot(mek, 1), std::nullopt);                     // exactly the 2 needed
  EXPECT_EQ(slot(mek, 2), (ItemStack{I::LowPowerWire, 2}));  // the last 1
}

// Neither iron stack covers the cost of 4 alone, so affordability has to be judged on the total of
// 6. Slot 0 then gives 3 and slot 1 gives 1, leaving 2, while the 8 wire are used up exactly.
TEST_F(Placement, TwoStacksOfThreeAndACostOfFour) {
  // sensor_post costs 4 structural_iron and 8 low_power_wire.
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 3}, {I::StructuralIron, 3}, {I::LowPowerWire, 8}});
  send(PlaceBuildingMessage{mek, {2, 0, 2}, B::SensorPost, R::Degrees0});
  EXPECT_EQ(count_buildings(B::SensorPost), 1u);
  EXPECT_EQ(slot(mek, 0), std::nullopt);
  EXPECT_EQ(slot(mek, 1), (ItemStack{I::StructuralIron, 2}));
  EXPECT_EQ(slot(mek, 2), std::nullopt);
}

TEST_F(Placement, UnaffordableOccupiedOrOutOfRangePlacementsChangeNothing) {
  const Entity poor = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 1}});
  send(PlaceBuildingMessage{poor, {1, 0, 1}, B::PowerPole, R::Degrees0});
  // One iron of the two needed and no wire: the cost is taken in full or not at all, so the single
  // iron stays.
  EXPECT_EQ(slot(poor, 0), (ItemStack{I::StructuralIron, 1}));
  const Entity rich = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  send(PlaceBuildingMessage{rich, {30, 0, 0}, B::PowerPole, R::Degrees0});  // 10 m is the reach
  // Counts poles in the whole world, so it covers the poor mekframe's request as well as the
  // distant one.
  EXPECT_EQ(count_buildings(B::PowerPole), 0u);
  EXPECT_EQ(slot(rich, 0), (ItemStack{I::StructuralIron, 10}));
}

// A copy whose connection to its host was lost still shows the host's world until it has left the game; what its
// player asks for then goes nowhere instead of being carried out on that copy as if it were the host.
TEST_F(Placement, AfterALostConnectionTheLocalPlayersPlacementIsNotCarriedOut) {
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  // The presence of this resource is the only thing that sets this case apart from an ordinary
  // placement: the pole is affordable, within reach and asked for by the mekframe's own player.
  world().insert_resource(ConnectingClient{});
  send(PlaceBuildingMessage{mek, {1, 0, 1}, B::PowerPole, R::Degrees0});
  EXPECT_EQ(count_buildings(B::PowerPole), 0u);
  EXPECT_EQ(slot(mek, 0), (ItemStack{I::StructuralIron, 10}));
}

TEST_F(Placement, AMekframeTheSenderDoesNotControlIsRejected) {
  const std::uint64_t driver = connect_player();
  // The mekframe belongs to the connected player, not to the server's own. The two requests below
  // are identical except for their sender, so the sender alone decides the outcome.
  const Entity other = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}}, driver);
  send(PlaceBuildingMessage{other, {1, 0, 1}, B::PowerPole, R::Degrees0});  // sent by the server's own player
  EXPECT_EQ(count_buildings(B::PowerPole), 0u);
  send(PlaceBuildingMessage{other, {1, 0, 1}, B::PowerPole, R::Degrees0}, driver);  // by its own driver
  EXPECT_EQ(count_buildings(B::PowerPole), 1u);
}

TEST_F(Placement, SupportPlatformsUnderAGapNotOverSolidGround) {
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  send(PlaceBuildingMessage{mek, {0, 0, 0}, B::Fabricator, R::Degrees0});
  // Ground heights are keyed by x and z. This lowers one column under the second fabricator by 2 m
  // and leaves the ground under the first one level.
  ground->heights[{1, 4}] = -2.0f;
  send(PlaceBuildingMessage{mek, {0, 0, 4}, B::Fabricator, R::Degrees0});
  std::map<Entity, int> platforms;
  for (auto [p, parent] : world().query<const SupportPlatform&, const tw::ecs::ChildOf&>()) {
    (void)p;
    // Counts platforms by the building they are children of. A building without any gets no entry,
    // which is why its absence is checked with count further down.
    ++platforms[parent.parent];
  }
  // Stops the test before the optional is dereferenced, which would be undefined if the second
  // building had not been placed.
  ASSERT_TRUE(building_at({0, 0, 4}));
  EXPECT_EQ(platforms[*building_at({0, 0, 4})], 3);
  EXPECT_EQ(platforms.count(*building_at({0, 0, 0})), 0u);
}

TEST_F(Placement, CostComesBackWhenTheSpawnFails) {
  // Removes the ground from the column x=1, z=1, exactly where the pole is to stand, so the
  // request is affordable and in reach but the spawn cannot succeed.
  ground->holes[{1, 1}] = true;
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  send(PlaceBuildingMessage{mek, {1, 0, 1}, B::PowerPole, R::Degrees0});
  EXPECT_EQ(count_buildings(B::PowerPole), 0u);
  // Compares totals instead of single slots, so the check holds whichever slots the returned items
  // end up in.
  EXPECT_EQ(inventory_count(world().get<MekframeInventory>(mek)->inner, I::StructuralIron), 10u);
  EXPECT_EQ(inventory_count(world().get<MekframeInventory>(mek)->inner, I::LowPowerWire), 10u);
}

TEST_F(Placement, MiningMachineOnACopperSiteRunsTheSitesRecipeAndCycle) {
  // The site has to be registered before the request is sent, because a mining machine without a
  // site under it is refused. The machine anchored at the origin covers x=2, z=3, and its site is
  // found in the layer below.
  world().resource_mut<ExtractionLocations>().sites[{2, -1, 3}] = {I::CopperOre,
                                                                   1.25f};  // one level below the footprint
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 10}, {I::LowPowerWire, 10}});
  send(PlaceBuildingMessage{mek, {5, 0, 5}, B::MiningMachine, R::Degrees0});  // no site under it
  EXPECT_EQ(count_buildings(B::MiningMachine), 0u);
  send(PlaceBuildingMessage{mek, {0, 0, 0}, B::MiningMachine, R::Degrees0});
  ASSERT_EQ(count_buildings(B::MiningMachine), 1u);
  const Entity m = *building_at({0, 0, 0});
  auto& w = world();
  EXPECT_EQ(w.get<MachineProduction>(m)->selected_recipe_id, GivenRecipe::ExtractCopperOre);
  // The duration is the site's 1.25 s, not the recipe's own 0.5 s, and the timer still reads 0
  // right after placement.
  EXPECT_EQ(*w.get<BuildingCycle>(m), (BuildingCycle{0.0f, 1.25f, true, true}));
  EXPECT_EQ(*w.get<ExtractionSiteAssignment>(m),
            (ExtractionSiteAssignment{I::CopperOre, GivenRecipe::ExtractCopperOre, 1.25f}));
}

TEST_F(Placement, DeletionRefundsCostAndContentsAndFreesTheCells) {
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 2}, {I::LowPowerWire, 2}});
  send(PlaceBuildingMessage{mek, {0, 0, 0}, B::Fabricator, R::Degrees0});
  // Keeps the entity now, because after the deletion the grid no longer leads to it.
  const Entity f = *building_at({0, 0, 0});
  // Fills the output buffer by hand, so the refund has contents to return besides the cost. The
  // mekframe paid with all of its 2 iron, so the 2 found at the end must have come back.
  world().get_mut<BeltOutputBuffer>(f)->item_type = I::Screws;
  world().get_mut<BeltOutputBuffer>(f)->quantity = 5;
  send(DeleteBuildingMessage{mek, f});
  EXPECT_FALSE(world().contains(f));
  EXPECT_TRUE(world().resource<SpatialGrid>().cells.empty());
  const auto& inv = world().get<MekframeInventory>(mek)->inner;
  EXPECT_EQ(inventory_count(inv, I::StructuralIron), 2u);
  EXPECT_EQ(inventory_count(inv, I::LowPowerWire), 2u);
  EXPECT_EQ(inventory_count(inv, I::Screws), 5u);
}

TEST_F(Placement, InventoryFullKeepsTheBuildingItsCellsAndTheInventory) {
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 1}});
  send(PlaceBuildingMessage{mek, {0, 0, 0}, B::BeltStraightLevel0, R::Degrees0});
  const Entity belt = *building_at({0, 0, 0});
  auto& slots = world().get_mut<MekframeInventory>(mek)->inner.slots;
  // Full stacks of another item in every slot leave neither an empty slot nor an iron stack that
  // could take the refund.
  for (auto& s : slots) s = ItemStack{I::IronOre, 64};
  // A copy, not a reference, so it still holds the old contents after the request. Comparing the
  // whole inventory also catches a refund that was only partly handed over.
  const Inventory before = world().get<MekframeInventory>(mek)->inner;
  send(DeleteBuildingMessage{mek, belt});
  EXPECT_TRUE(world().contains(belt));
  EXPECT_EQ(building_at({0, 0, 0}), belt);
  EXPECT_EQ(world().get<MekframeInventory>(mek)->inner, before);
}

TEST_F(Placement, DeletionOfANonDeletableOrDistantBuildingIsIgnored) {
  const BuildingDefinition* core_def = world().resource<BuildingRegistry>().definition(B::Tier1Core);
  // Spawns the core directly, without a request, so no cost or permission is involved. std::get
  // throws if the spawn returned its other alternative, which fails the test at this point.
  const Entity core = std::get<Entity>(spawn_building(
      world(), {{0, 0, 0}, footprint_centre(*core_def, {0, 0, 0}, R::Degrees0), B::Tier1Core, 0, false, false}));
  const Entity mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 1}});
  send(DeleteBuildingMessage{mek, core});
  EXPECT_TRUE(world().contains(core));
  // Placement reaches 10 m but deletion only 5 m, so a belt at x=8 can be built from the origin
  // and yet not be removed from there.
  send(PlaceBuildingMessage{mek, {8, 0, 0}, B::BeltStraightLevel0, R::Degrees0});
  const Entity belt = *building_at({8, 0, 0});
  send(DeleteBuildingMessage{mek, belt});  // 7.5 m away; deletion reaches 5 m
  EXPECT_TRUE(world().contains(belt));
  // At x=6 the belt is well within 5 m. The repeated message now works, which shows that distance
  // alone blocked it.
  world().get_mut<tw::transform::Transform>(mek)->translation = {6, 0, 0};
  send(DeleteBuildingMessage{mek, belt});
  EXPECT_FALSE(world().contains(belt));
}

TEST_F(Placement, AMessageFromAnEntityWithoutInventoryIsIgnored) {
  // The sender controls this entity and it has a position, so the missing MekframeInventory is
  // what the handler has to cope with.
  const Entity nobody = world().spawn(ControlledBy{kServerClientBits, {}, {}}, tw::transform::Transform{}).id();
  send(PlaceBuildingMessage{nobody, {0, 0, 0}, B::BeltStraightLevel0, R::Degrees0});
  EXPECT_EQ(count_buildings(B::BeltStraightLevel0), 0u);
}

}  // namespace
}  // namespace tarn
