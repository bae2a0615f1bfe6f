// The server's handlers of departures, recipe choices, inventory transfers and grid resets in a headless building
// world: what they change, and that a refusal changes nothing.
#include <gtest/gtest.h>

#include "core_game/building_management/tier1_core.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/power/components.hpp"
#include "networking/server_handlers.hpp"
#include "src/core_game/building_management/building_test_world.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using tw::replication::ClientId;
using I = ItemType;

// Fixture with one placed tier-1 core and one client that exists only as an entity and the id
// derived from it. The tests call the server handlers directly on the world, so no transport is
// involved and each effect can be checked as soon as the call returns.
class Handlers : public test::BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(BuildingType::Tier1Core);
    core = std::get<Entity>(spawn_building(world(), {{256, 2, 256},
                                                     footprint_centre(*def, {256, 2, 256}, BuildingRotation::Degrees0),
                                                     BuildingType::Tier1Core,
                                                     0,
                                                     false,
                                                     false}));
    // The frame runs after the spawn and before any test body, because the tests reach straight
    // for the core's inventory.
    frame();
    connection = world().spawn().id();
    // The disconnect handler is given the connection entity, while the other handlers are given a
    // ClientId. Deriving the id from the entity makes both name the same client; with an unrelated
    // id a departure would not find what the client held.
    client = ClientId::from_entity(connection);
  }
  Entity place(BuildingType kind, glm::ivec3 anchor) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    return std::get<Entity>(spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false}));
  }
  // Both accessors return a reference into the component, so tests can set up slots through them.
  // They dereference the lookup unchecked, so the entity must already carry the inventory. Fetch
  // anew after a handler call instead of keeping the reference, since a handler may change the
  // world.
  Inventory& core_inv() { return world().get_mut<Tier1CoreInventory>(core)->inner; }
  Inventory& mek_inv(Entity m) { return world().get_mut<MekframeInventory>(m)->inner; }
  void transfer(InventoryTransferRequest r, ClientId who) { handle_inventory_transfer(world(), who, r); }

  Entity core;
  Entity connection;
  ClientId client;
};

TEST_F(Handlers, ADepartingClientsMekframesAreFreedAndItsCraftRefunded) {
  const Entity a = spawn_mekframe({0, 0, 0}, {}, client.bits);
  const Entity b = spawn_mekframe({1, 0, 0}, {}, client.bits);
  const Entity other = spawn_mekframe({2, 0, 0}, {}, 12345);
  // Movement and jump are set to non-idle values so that the release has something to clear.
  // Without that, a mekframe would keep walking on the last input of a client that has gone.
  world().insert(a, MekframeController{glm::vec3(1.0f), 4.0f, true});
  core_inv().slots.assign(16, std::nullopt);
  core_inv().slots[0] = ItemStack{I::IronOre, 5};
  for (auto& p : world().query<RecipePermissions&>()) p.recipes.insert(GivenRecipe::HandcraftIronIngot);
  // The craft takes its two ore when it starts, not when it ends: 5 in the slot become 3. The
  // recipe is unlocked in the line before so that the request is accepted.
  handle_start_tier1_core_craft(world(), client, {GivenRecipe::HandcraftIronIngot});
  ASSERT_EQ(core_inv().slots[0], (ItemStack{I::IronOre, 3}));

  handle_client_disconnect(world(), connection);
  // A client may control more than one mekframe, and the departure has to free each of them. A
  // freed one has no controller and carries a release time, while the mekframe of client 12345
  // keeps its controller.
  for (Entity m : {a, b}) {
    const auto& by = *world().get<ControlledBy>(m);
    EXPECT_FALSE(by.controller);
    EXPECT_TRUE(by.released_at);
  }
  EXPECT_EQ(world().get<ControlledBy>(other)->controller, 12345u);
  EXPECT_EQ(world().get<MekframeController>(a)->movement, glm::vec3(0.0f));
  EXPECT_FALSE(world().get<MekframeController>(a)->jump);
  // The two ore held by the unfinished craft return to the core, 3 + 2 = 5, and the session goes
  // with them, so the same craft cannot be refunded twice.
  EXPECT_EQ(core_inv().slots[0], (ItemStack{I::IronOre, 5}));
  EXPECT_TRUE(world().get<Tier1CoreCrafters>(core)->sessions.empty());
}

TEST_F(Handlers, ADepartureSaysOnlyWhatItFreed) {
  const std::string who = client.to_string();
  for (auto& p : world().query<RecipePermissions&>()) p.recipes.insert(GivenRecipe::HandcraftIronIngot);
  struct Case {
    const char* what;
    bool held;
    std::vector<std::string> lines;
  };
  // Both cases run in one world with the same connection, and their order matters: the
  // empty-handed departure comes first, before the second case spawns a mekframe and starts a
  // craft.
  const Case cases[] = {
      {"a client that held nothing", false, {}},
      {"a client with a mekframe and a craft",
       true,
       {who + " disconnected - released mekframe",
        who + " disconnected - refunded crafting session for HandcraftIronIngot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.held) {
      spawn_mekframe({0, 0, 0}, {}, client.bits);
      core_inv().slots[0] = ItemStack{I::IronOre, 5};
      handle_start_tier1_core_craft(world(), client, {GivenRecipe::HandcraftIronIngot});
    }
    // Capture starts only after the setup, so that lines written by the spawn or the start of the
    // craft, which may name the client too, are not counted.
    tw::test::LogCapture log;
    handle_client_disconnect(world(), connection);
    const std::string text = log.text();
    // Counts each mention of the client's id in the captured text. Every expected line names the
    // client once, so an equal count rules out extra lines about this client, and a count of zero
    // means that the first departure was silent.
    std::size_t said = 0;
    for (std::size_t at = text.find(who); at != std::string::npos; at = text.find(who, at + 1)) ++said;
    EXPECT_EQ(said, c.lines.size()) << text;
    for (const std::string& line : c.lines)
      EXPECT_NE(tw::test::log_line(text, line).find(" info "), std::string::npos) << text;
  }
}

TEST_F(Handlers, TransfersMoveWhatFitsAndTakeExactlyThatFromTheSource) {
  const Entity m = spawn_mekframe({0, 0, 0}, {ItemStack{I::IronOre, 40}, ItemStack{I::CopperOre, 3}}, client.bits);
  core_inv().slots.assign(16, std::nullopt);
  core_inv().slots[2] = ItemStack{I::IronOre, 30};
  const auto mek = InventoryRef::active_mekframe();
  const auto cor = InventoryRef::tier1_core(core);
  // Slot 2 holds 30 ore and a stack ends at 64, so 34 of the 40 move and 6 stay behind. The sum is
  // 70 before and after.
  transfer({mek, 0, cor, 2, std::nullopt}, client);
  EXPECT_EQ(core_inv().slots[2], (ItemStack{I::IronOre, 64}));
  EXPECT_EQ(mek_inv(m).slots[0], (ItemStack{I::IronOre, 6}));
  // Five are asked for but the slot holds three, so three move. With no slot named they go to slot
  // 0, the first empty one, as the only other stack in the core is iron ore.
  transfer({mek, 1, cor, kAnyTargetSlot, 5u}, client);  // amount above the stack moves the stack
  EXPECT_FALSE(mek_inv(m).slots[1]);
  EXPECT_EQ(core_inv().slots[0], (ItemStack{I::CopperOre, 3}));
  transfer({cor, 0, mek, 5, 0u}, client);  // amount 0 moves nothing
  EXPECT_EQ(core_inv().slots[0], (ItemStack{I::CopperOre, 3}));
  // Source and target are the same slot here, so a handler that wrote the target and then the
  // source from separate copies could double or lose the stack. The 6 ore must come out unchanged.
  transfer({mek, 0, mek, 0, std::nullopt}, client);  // onto itself: where it began
  EXPECT_EQ(mek_inv(m).slots[0], (ItemStack{I::IronOre, 6}));
}

// A whole stack dropped onto another item or onto a full stack swaps the two, within one inventory and between
// two, for a client as for the host; an amount or "wherever it fits" never swaps.
TEST_F(Handlers, AWholeStackOntoAnotherItemOrAFullStackSwapsTheTwo) {
  const Entity m = spawn_mekframe({0, 0, 0}, {ItemStack{I::IronOre, 40}, ItemStack{I::CopperOre, 3}}, client.bits);
  core_inv().slots.assign(16, std::nullopt);
  core_inv().slots[2] = ItemStack{I::Screws, 9};
  core_inv().slots[3] = ItemStack{I::IronOre, 64};
  const auto mek = InventoryRef::active_mekframe();
  const auto cor = InventoryRef::tier1_core(core);
  // No ore can join a stack of screws, so the 40 ore and the 9 screws change places and neither
  // total changes.
  transfer({mek, 0, cor, 2, std::nullopt}, client);
  EXPECT_EQ(core_inv().slots[2], (ItemStack{I::IronOre, 40}));
  EXPECT_EQ(mek_inv(m).slots[0], (ItemStack{I::Screws, 9}));
  // Merging would move nothing, as the target already holds 64 of the same item. The stacks of 40
  // and 64 trade slots instead, both within the core's own inventory.
  transfer({cor, 2, cor, 3, std::nullopt}, client);  // onto the full stack of its kind
  EXPECT_EQ(core_inv().slots[2], (ItemStack{I::IronOre, 64}));
  EXPECT_EQ(core_inv().slots[3], (ItemStack{I::IronOre, 40}));
  transfer({mek, 1, mek, 0, std::nullopt}, client);
  EXPECT_EQ(mek_inv(m).slots[0], (ItemStack{I::CopperOre, 3}));
  EXPECT_EQ(mek_inv(m).slots[1], (ItemStack{I::Screws, 9}));
  // With an amount given, the ore in slot 2 is left alone. Four of the nine screws go to slot 0,
  // the first empty slot, and five stay in the mekframe.
  transfer({mek, 1, cor, 2, 4u}, client);  // part of a stack goes wherever it fits
  EXPECT_EQ(core_inv().slots[2], (ItemStack{I::IronOre, 64}));
  EXPECT_EQ(core_inv().slots[0], (ItemStack{I::Screws, 4}));
  EXPECT_EQ(mek_inv(m).slots[1], (ItemStack{I::Screws, 5}));
}

TEST_F(Handlers, HostileTransfersAreRefusedAndChangeNothing) {
  tw::test::LogCapture logs;
  const Entity m = spawn_mekframe({0, 0, 0}, {ItemStack{I::IronOre, 10}}, client.bits);
  // These are copies, not references, so the comparison at the end is with the contents from
  // before the requests. One snapshot serves all the requests because none of them may change
  // anything.
  const Inventory before_core = core_inv();
  const Inventory before_mek = mek_inv(m);
  const auto mek = InventoryRef::active_mekframe();
  const ClientId stranger{999};
  transfer({mek, 0, InventoryRef::tier1_core(core), kAnyTargetSlot, std::nullopt}, stranger);  // drives nothing
  // The slot index comes from the client and may be any 32-bit value, so it has to be checked
  // against the inventory's size before use. The log names it in decimal: 1 << 30 is 1073741824.
  transfer({mek, 1u << 30, InventoryRef::tier1_core(core), kAnyTargetSlot, std::nullopt}, client);
  transfer({mek, 0, InventoryRef::tier1_core(core), 1000, std::nullopt}, client);          // no such target slot
  transfer({mek, 0, InventoryRef::splitter(core), kAnyTargetSlot, std::nullopt}, client);  // not a splitter
  // A mekframe is named as a merger here. The refusal reads as an empty source slot 0, which can
  // only come from this request, since slot 0 of the mekframe's own inventory holds ten ore.
  transfer({InventoryRef::merger(m), 0, mek, kAnyTargetSlot, std::nullopt}, client);
  EXPECT_EQ(core_inv(), before_core);
  EXPECT_EQ(mek_inv(m), before_mek);
  const std::string text = logs.text();
  EXPECT_NE(text.find("client has no controlled mekframe"), std::string::npos);
  EXPECT_NE(text.find("source slot 1073741824 is empty"), std::string::npos);
  EXPECT_NE(text.find("InventoryTransfer: Splitter"), std::string::npos);
  EXPECT_NE(text.find("source slot 0 is empty"), std::string::npos);
}

TEST_F(Handlers, BeltBufferMovesTakeOneStackAndGiveItBack) {
  const Entity fab = place(BuildingType::Fabricator, {240, 2, 240});
  frame();
  ASSERT_TRUE(world().has<BeltInputBuffer>(fab) && world().has<BeltOutputBuffer>(fab));
  const auto& items = world().resource<ItemRegistry>();
  // The amounts below are written relative to the registered stack sizes, so the arithmetic holds
  // if those sizes change, as long as an ore stack holds at least 25.
  const std::uint32_t ore = stack_size_of(items, I::IronOre), screws = stack_size_of(items, I::Screws);
  *world().get_mut<BeltInputBuffer>(fab) = {I::IronOre, 10};
  *world().get_mut<BeltOutputBuffer>(fab) = {I::Screws, 30};
  const Entity m = spawn_mekframe({0, 0, 0}, {ItemStack{I::IronOre, ore - 5}}, client.bits);
  const auto mek = InventoryRef::active_mekframe();
  const auto in = InventoryRef::belt_input_buffer(fab);
  const auto out = InventoryRef::belt_output_buffer(fab);
  // The buffer holds 10 and the mekframe ore - 5, so ore - 10 move and 5 remain. With stacks of 64
  // that is 54 out of 59.
  transfer({mek, 0, in, 0, std::nullopt}, client);  // up to the stack size
  EXPECT_EQ(*world().get<BeltInputBuffer>(fab), (BeltInputBuffer{I::IronOre, ore}));
  EXPECT_EQ(mek_inv(m).slots[0], (ItemStack{I::IronOre, 5}));
  // Into a slot of another kind: same-kind stacks with room first, then empty slots.
  mek_inv(m).slots[3] = ItemStack{I::Screws, screws - 5};
  // Slot 0 is named as the target but holds the 5 leftover ore. Of the 30 screws, 5 fill up the
  // stack in slot 3 and the other 25 start a new one in slot 1, the first empty slot.
  transfer({out, 0, mek, 0, std::nullopt}, client);
  EXPECT_EQ(mek_inv(m).slots[3], (ItemStack{I::Screws, screws}));
  EXPECT_EQ(mek_inv(m).slots[1], (ItemStack{I::Screws, 25}));
  // A drained buffer equals a default one, so its item kind is reset along with its quantity and
  // not left at screws.
  EXPECT_EQ(*world().get<BeltOutputBuffer>(fab), BeltOutputBuffer{});
  // A drain into a nearly full inventory moves what fits and leaves the rest.
  for (auto& s : mek_inv(m).slots) s = ItemStack{I::CopperOre, stack_size_of(items, I::CopperOre)};
  // Only this slot has room, for exactly 18 ore, as the others are full of copper. The full buffer
  // therefore gives 18 and keeps ore - 18.
  mek_inv(m).slots[15] = ItemStack{I::IronOre, ore - 18};
  transfer({in, 0, mek, kAnyTargetSlot, std::nullopt}, client);
  EXPECT_EQ(mek_inv(m).slots[15], (ItemStack{I::IronOre, ore}));
  EXPECT_EQ(*world().get<BeltInputBuffer>(fab), (BeltInputBuffer{I::IronOre, ore - 18}));
  // The core trades with buffers too.
  core_inv().slots.assign(16, std::nullopt);
  // An amount with an empty slot named goes into that very slot, not the first free one: 7 ore
  // land in slot 4 and the buffer falls from ore - 18 to ore - 25.
  transfer({in, 0, InventoryRef::tier1_core(core), 4, 7u}, client);
  EXPECT_EQ(core_inv().slots[4], (ItemStack{I::IronOre, 7}));
  EXPECT_EQ(world().get<BeltInputBuffer>(fab)->quantity, ore - 25);
}

TEST_F(Handlers, BadBeltBufferMovesAreRefusedWithAWarning) {
  const Entity fab = place(BuildingType::Fabricator, {240, 2, 240});
  // A real merger, so that the row using it is refused for the pair of inventories, merger to belt
  // buffer, and not for a missing building.
  const Entity merger = place(BuildingType::Merger, {230, 2, 230});
  frame();
  *world().get_mut<BeltInputBuffer>(fab) = {I::IronOre, 10};
  *world().get_mut<BeltOutputBuffer>(fab) = {I::CopperOre, 5};
  const Entity m = spawn_mekframe({0, 0, 0}, {ItemStack{I::IronOre, 10}, ItemStack{I::Screws, 4}}, client.bits);
  const auto mek = InventoryRef::active_mekframe();
  const auto in = InventoryRef::belt_input_buffer(fab);
  const auto out = InventoryRef::belt_output_buffer(fab);
  const Inventory before = mek_inv(m);
  struct Case {
    InventoryTransferRequest request;
    const char* warning;
  };
  // All rows run against the same mekframe and buffers without a reset in between, which works
  // only because each request must leave them as they were. A new row that moves something would
  // break those after it.
  const Case cases[] = {
      {{mek, 0, InventoryRef::belt_input_buffer(m), 0, std::nullopt}, "not found"},  // no such buffer
      {{InventoryRef::belt_output_buffer(core), 0, mek, 0, std::nullopt}, "source slot 0 is empty"},
      {{mek, 0, in, 1, std::nullopt}, "target slot 1 out of range"},
      {{in, 1, mek, 0, std::nullopt}, "source slot 1 is empty"},
      {{in, 0, out, 0, std::nullopt}, "no move from BeltInputBuffer to BeltOutputBuffer"},
      {{InventoryRef::merger(merger), 0, in, 0, std::nullopt}, "no move from Merger to BeltInputBuffer"},
      {{mek, 0, in, 0, std::nullopt}, "client has no controlled mekframe"},  // sent by a stranger below
      {{mek, 1, in, 0, std::nullopt}, ""},  // screws onto iron ore: nothing taken, nothing said
  };
  for (const Case& c : cases) {
    // A fresh capture for each row keeps a warning from an earlier row from satisfying a later
    // one.
    tw::test::LogCapture logs;
    // The expected warning also picks the sender: the row about a client without a mekframe goes
    // out under id 999, the others under the fixture's client. Changing that text in the table
    // means changing it here too.
    const bool stranger = std::string_view(c.warning) == "client has no controlled mekframe";
    transfer(c.request, stranger ? ClientId{999} : client);
    EXPECT_EQ(mek_inv(m), before) << c.warning;
    EXPECT_EQ(*world().get<BeltInputBuffer>(fab), (BeltInputBuffer{I::IronOre, 10})) << c.warning;
    EXPECT_EQ(*world().get<BeltOutputBuffer>(fab), (BeltOutputBuffer{I::CopperOre, 5})) << c.warning;
    EXPECT_NE(logs.text().find(c.warning), std::string::npos) << logs.text();
  }
}

TEST_F(Handlers, RecipeChoicesFollowPermissionsAndTheMachinesKind) {
  tw::test::LogCapture logs;
  const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(BuildingType::Fabricator);
  ASSERT_TRUE(def);
  const Entity fab =
      std::get<Entity>(spawn_building(world(), {{200, 2, 200},
                                                footprint_centre(*def, {200, 2, 200}, BuildingRotation::Degrees0),
                                                BuildingType::Fabricator,
                                                0,
                                                false,
                                                false}));
  frame();
  ASSERT_TRUE(world().has<MachineProduction>(fab));
  const auto* allowed = world().resource<RecipeRegistry>().recipes_for_building(BuildingType::Fabricator);
  ASSERT_TRUE(allowed && !allowed->empty());
  // Any recipe of the fabricator will do, so the first in the registry is taken. Nothing has
  // unlocked it yet, which makes the first request below fail on permission alone.
  const GivenRecipe ok = allowed->front();
  handle_select_recipe_request(world(), client, {fab, ok});  // not unlocked
  EXPECT_FALSE(world().get<MachineProduction>(fab)->selected_recipe_id);
  // The handcraft recipe is unlocked as well, so that its later refusal can only be due to the
  // machine's kind and not to a missing permission.
  for (auto& p : world().query<RecipePermissions&>()) {
    p.recipes.insert(ok);
    p.recipes.insert(GivenRecipe::HandcraftIronIngot);
  }
  handle_select_recipe_request(world(), client, {fab, ok});
  EXPECT_EQ(world().get<MachineProduction>(fab)->selected_recipe_id, ok);
  handle_select_recipe_request(world(), client, {fab, GivenRecipe::HandcraftIronIngot});  // not a fabricator's
  EXPECT_EQ(world().get<MachineProduction>(fab)->selected_recipe_id, ok);
  // The connection is a live entity but no building, so this request is only logged. The next one
  // carries no recipe, which is valid and clears the fabricator's choice.
  handle_select_recipe_request(world(), client, {connection, ok});
  handle_select_recipe_request(world(), client, {fab, std::nullopt});
  EXPECT_FALSE(world().get<MachineProduction>(fab)->selected_recipe_id);
  const std::string text = logs.text();
  EXPECT_NE(text.find("not permitted"), std::string::npos);
  EXPECT_NE(text.find("not allowed for Fabricator"), std::string::npos);
  EXPECT_NE(text.find("SelectRecipeRequest: no building entity"), std::string::npos);
}

// Only a node's own grid is reset: a request naming anything else (the grid itself, a node on no grid, no
// entity at all) is refused and leaves every trip in place.
TEST_F(Handlers, AGridResetsOnlyFromOneOfItsNodes) {
  tw::test::LogCapture logs;
  PowerGrid tripped;
  tripped.total_capacity_mw = 10;
  tripped.tripped = true;
  const Entity grid = world().spawn(PowerGridMarker{}, tripped).id();
  // A second tripped grid that no node belongs to. It has to stay tripped at the end, which shows
  // that a reset reaches one grid and not all of them.
  const Entity other = world().spawn(PowerGridMarker{}, tripped).id();
  const Entity pole = world().spawn(PowerGridNode{grid, 15, 6}).id();
  const Entity loose = world().spawn(PowerGridNode{std::nullopt, 15, 6}).id();
  // Despawned at once to get an id that was valid but no longer names an entity, as can happen
  // when a building is removed while a request is on its way.
  const Entity gone = world().spawn().id();
  world().despawn(gone);
  const Entity refused[] = {grid, loose, connection, gone};
  // The refused requests go first, while the grid is still tripped. Sent after the valid reset, a
  // wrongly accepted one would leave no trace.
  for (Entity named : refused) handle_reset_grid_request(world(), client, {named});
  EXPECT_TRUE(world().get<PowerGrid>(grid)->tripped);
  const std::string text = logs.text();
  for (Entity named : refused)
    EXPECT_NE(text.find(named.to_string() + " is no node of a grid"), std::string::npos) << named.to_string();

  // The pole is not the grid but refers to it, and the handler follows that reference to clear the
  // trip.
  handle_reset_grid_request(world(), client, {pole});
  EXPECT_FALSE(world().get<PowerGrid>(grid)->tripped);
  EXPECT_TRUE(world().get<PowerGrid>(other)->tripped);
}

}  // namespace
}  // namespace tarn
