#pragma once
// Slot operations on inventories that buildings, cores and refunds share.
#include <cstdint>

#include "core_game/item_logistics/items/inventory.hpp"

namespace tarn {

class ItemRegistry;

// Stack size of an item; an item without a definition stops the program with "Missing item definition for {}".
std::uint32_t item_stack_size(const ItemRegistry& items, ItemType item);
// Sum of the item's stacks, saturating.
std::uint32_t inventory_count(const Inventory& inv, ItemType item);
// inventory_free_capacity and inventory_add_items live with the inventory (item_logistics/items/inventory.hpp).
// Empties stacks of the item front to back, each giving up to what is still needed; returns what was removed.
std::uint32_t inventory_remove_items(Inventory& inv, ItemType item, std::uint32_t amount);

}  // namespace tarn
