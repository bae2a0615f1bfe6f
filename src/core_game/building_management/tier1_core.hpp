#pragma once
// The tier-1 core's storage, built from its Tier1CoreStorage record, and the handcrafting sessions that
// players run against it, one per player.
#include "app/app.hpp"
#include "core_game/authority.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "ecs/ecs.hpp"
#include "serial/schema.hpp"

namespace tarn {

class RecipeRegistry;
struct ItemProduced;

// Client messages (reliable, ordered): start a handcraft of `recipe` at the one tier-1 core, or stop the
// sender's. Wire bytes: the recipe's variant index; nothing.
struct StartTier1CoreCraftRequest {
  GivenRecipe recipe{};
  friend bool operator==(const StartTier1CoreCraftRequest&, const StartTier1CoreCraftRequest&) = default;
};
TW_RECORD(StartTier1CoreCraftRequest, recipe)
struct StopTier1CoreCraftRequest {
  friend bool operator==(const StopTier1CoreCraftRequest&, const StopTier1CoreCraftRequest&) = default;
};
TW_UNIT_RECORD(StopTier1CoreCraftRequest)

// Builds (or rebuilds) the storage of every core whose record was added or changed.
void initialize_tier1_core_inventory(
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<Tier1CoreStorage>, tw::ecs::Opt<Tier1CoreInventory>,
                   tw::ecs::Or<tw::ecs::Added<Tier1CoreStorage>, tw::ecs::Changed<Tier1CoreStorage>>>
        cores,
    tw::ecs::Res<ItemRegistry> items, tw::ecs::Commands cmd);

// Advances every session by the frame's time step; finished crafts deposit, restart or turn pending.
void tick_tier1_core_crafting(tw::ecs::Res<tw::app::Time<>> time, tw::ecs::Res<RecipeRegistry> recipes,
                              tw::ecs::Res<ItemRegistry> items,
                              tw::ecs::Query<tw::ecs::Mut<Tier1CoreCrafters>, tw::ecs::Mut<Tier1CoreInventory>> cores,
                              tw::ecs::MessageWriter<ItemProduced> produced, tw::ecs::Commands cmd);

// Gives a session's consumed inputs back to the core's storage, pair by pair; what no longer fits is lost, each
// pair's remainder with its own warning.
void refund_crafting_inputs(const std::vector<std::pair<ItemType, std::uint32_t>>& inputs, Inventory& target,
                            const ItemRegistry& items);

// Server handlers of the two client requests; the sender's client id keys its session.
void handle_start_tier1_core_craft(tw::ecs::World& world, ClientId sender, const StartTier1CoreCraftRequest& m);
void handle_stop_tier1_core_craft(tw::ecs::World& world, ClientId sender);

}  // namespace tarn
