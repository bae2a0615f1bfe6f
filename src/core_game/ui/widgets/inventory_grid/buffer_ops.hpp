#pragma once
// Moves between an inventory slot and a machine's belt buffer (one stack of one kind, up to its stack size).
// They change this copy's components directly and always move as much of one stack as fits; a missing
// building, buffer or inventory (a building deleted while its panel is open) moves nothing and is logged.
//
//   move_inventory_stack_to_buffer<BeltInputBuffer>(world, InventoryRef::active_mekframe(), 3, machine,
//   "BeltInputBuffer");
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"

namespace tarn {

// Puts up to `amount` of `item` into the buffer; returns what it did not take, or nothing when it took all.
template <class Buffer>
std::optional<ItemStack> add_to_belt_buffer(Buffer& buffer, std::uint32_t amount, ItemType item,
                                            const ItemRegistry& items) {
  return insert_item_stack(buffer, amount, item, items);
}

// An inventory slot (active mekframe or tier-1 core) into the building's buffer.
template <class Buffer>
void move_inventory_stack_to_buffer(tw::ecs::World& world, const InventoryGridOwner& source, std::size_t slot,
                                    tw::ecs::Entity building, std::string_view component);
// The building's buffer into one given slot of an inventory (active mekframe or tier-1 core).
template <class Buffer>
void move_buffer_stack_into_slot(tw::ecs::World& world, tw::ecs::Entity building, const InventoryGridOwner& target,
                                 std::size_t slot, std::string_view component);
// The building's buffer into the active mekframe's inventory, any slots; true when the whole stack moved.
template <class Buffer>
bool move_buffer_stack_to_inventory(tw::ecs::World& world, tw::ecs::Entity building, std::string_view component);

}  // namespace tarn
