// The server's handlers of departures, recipe choices and inventory transfers in a headless building world:
// what they change, and that a refusal changes nothing.
#include <gtest/gtest.h>

#include "core_game/building_management/tier1_core.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "networking/server_handlers.hpp"
#include "src/core_game/building_management/building_test_world.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using tw::replication::ClientId;
using I = ItemType;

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
    frame();
    connection = world().spawn().id();
    client = ClientId::from_entity(connection);
  }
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
  world().insert(a, MekframeController{glm::vec3(1.0f), 4.0f, true});
  core_inv().slots.assign(16, std::nullopt);
  core_inv().slots[0] = ItemStack{I::IronOre, 5};
  for (auto& p : world().query<RecipePermissions&>()) p.recipes.insert(GivenRecipe::HandcraftIronIngot);
  handle_start_tier1_core_craft(world(), client.bits, {GivenRecipe::HandcraftIronIngot});
  ASSERT_EQ(core_inv().slots[0], (ItemStack{I::IronOre, 3}));

  handle_client_disconnect(world(), connection);
  for (Entity m : {a, b}) {
    const auto& by = *world().get<ControlledBy>(m);
    EXPECT_FALSE(by.controller);
    EXPECT_TRUE(by.released_at);
  }
  EXPECT_EQ(world().get<ControlledBy>(other)->controller, 12345u);
  EXPECT_EQ(world().get<MekframeController>(a)->movement, glm::vec3(0.0f));
  EXPECT_FALSE(world().get<MekframeController>(a)->jump);
  EXPECT_EQ(core_inv().slots[0], (ItemStack{I::IronOre, 5}));
  EXPECT_TRUE(world().get<Tier1CoreCrafters>(core)->sessions.empty());
}

TEST_F(Handlers, TransfersMoveWhatFitsAndTakeExactlyThatFromTheSource) {
  const Entity m = spawn_mekframe({0, 0, 0}, {ItemStack{I::IronOre, 40}, ItemStack{I::CopperOre, 3}}, client.bits);
  core_inv().slots.assign(16, std::nullopt);
  core_inv().slots[2] = ItemStack{I::IronOre, 30};
  const auto mek = InventoryRef::active_mekframe();
  const auto cor = InventoryRef::tier1_core(core);
  transfer({mek, 0, cor, 2, std::nullopt}, client);
  EXPECT_EQ(core_inv().slots[2], (ItemStack{I::IronOre, 64}));
  EXPECT_EQ(mek_inv(m).slots[0], (ItemStack{I::IronOre, 6}));
  transfer({mek, 1, cor, kAnyTargetSlot, 5u}, client);  // amount above the stack moves the stack
  EXPECT_FALSE(mek_inv(m).slots[1]);
  EXPECT_EQ(core_inv().slots[0], (ItemStack{I::CopperOre, 3}));
  transfer({cor, 0, mek, 5, 0u}, client);  // amount 0 moves nothing
  EXPECT_EQ(core_inv().slots[0], (ItemStack{I::CopperOre, 3}));
  transfer({mek, 0, mek, 0, std::nullopt}, client);  // onto itself: where it began
  EXPECT_EQ(mek_inv(m).slots[0], (ItemStack{I::IronOre, 6}));
}

TEST_F(Handlers, HostileTransfersAreRefusedAndChangeNothing) {
  tw::test::LogCapture logs;
  const Entity m = spawn_mekframe({0, 0, 0}, {ItemStack{I::IronOre, 10}}, client.bits);
  const Inventory before_core = core_inv();
  const Inventory before_mek = mek_inv(m);
  const auto mek = InventoryRef::active_mekframe();
  const ClientId stranger{999};
  transfer({mek, 0, InventoryRef::tier1_core(core), kAnyTargetSlot, std::nullopt}, stranger);  // drives nothing
  transfer({mek, 1u << 30, InventoryRef::tier1_core(core), kAnyTargetSlot, std::nullopt}, client);
  transfer({mek, 0, InventoryRef::tier1_core(core), 1000, std::nullopt}, client);          // no such target slot
  transfer({mek, 0, InventoryRef::splitter(core), kAnyTargetSlot, std::nullopt}, client);  // not a splitter
  transfer({InventoryRef::merger(m), 0, mek, kAnyTargetSlot, std::nullopt}, client);
  EXPECT_EQ(core_inv(), before_core);
  EXPECT_EQ(mek_inv(m), before_mek);
  const std::string text = logs.text();
  EXPECT_NE(text.find("client has no controlled mekframe"), std::string::npos);
  EXPECT_NE(text.find("source slot 1073741824 is empty"), std::string::npos);
  EXPECT_NE(text.find("InventoryTransfer: Splitter"), std::string::npos);
  EXPECT_NE(text.find("source slot 0 is empty"), std::string::npos);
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
  const GivenRecipe ok = allowed->front();
  handle_select_recipe_request(world(), client, {fab, ok});  // not unlocked
  EXPECT_FALSE(world().get<MachineProduction>(fab)->selected_recipe_id);
  for (auto& p : world().query<RecipePermissions&>()) {
    p.recipes.insert(ok);
    p.recipes.insert(GivenRecipe::HandcraftIronIngot);
  }
  handle_select_recipe_request(world(), client, {fab, ok});
  EXPECT_EQ(world().get<MachineProduction>(fab)->selected_recipe_id, ok);
  handle_select_recipe_request(world(), client, {fab, GivenRecipe::HandcraftIronIngot});  // not a fabricator's
  EXPECT_EQ(world().get<MachineProduction>(fab)->selected_recipe_id, ok);
  handle_select_recipe_request(world(), client, {connection, ok});
  handle_select_recipe_request(world(), client, {fab, std::nullopt});
  EXPECT_FALSE(world().get<MachineProduction>(fab)->selected_recipe_id);
  const std::string text = logs.text();
  EXPECT_NE(text.find("not permitted"), std::string::npos);
  EXPECT_NE(text.find("not allowed for Fabricator"), std::string::npos);
  EXPECT_NE(text.find("SelectRecipeRequest: no building entity"), std::string::npos);
}

}  // namespace
}  // namespace tarn
