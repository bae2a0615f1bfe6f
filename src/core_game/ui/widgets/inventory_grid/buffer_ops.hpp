#pragma once
// Moves between an inventory slot (active mekframe or tier-1 core) and a machine's belt buffer. Each writes one
// InventoryTransferRequest naming the buffer, so the server's handler applies it by the same rules in single
// player, on the host and for a connected client (whose move would otherwise be overwritten by replication).
//
//   move_inventory_stack_to_buffer<BeltInputBuffer>(world, InventoryRef::active_mekframe(), 3, machine);
#include <cstddef>

#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"

namespace tarn {

// The reference naming a machine's BeltInputBuffer or BeltOutputBuffer.
template <class Buffer>
InventoryRef belt_buffer_ref(tw::ecs::Entity building);

// An inventory slot into the building's buffer, as much as fits.
template <class Buffer>
void move_inventory_stack_to_buffer(tw::ecs::World& world, const InventoryGridOwner& source, std::size_t slot,
                                    tw::ecs::Entity building);
// The building's buffer into one given slot of an inventory (overflowing to other slots as the insert does).
template <class Buffer>
void move_buffer_stack_into_slot(tw::ecs::World& world, tw::ecs::Entity building, const InventoryGridOwner& target,
                                 std::size_t slot);
// The building's buffer into the active mekframe's inventory, any slots.
template <class Buffer>
void move_buffer_stack_to_inventory(tw::ecs::World& world, tw::ecs::Entity building);

}  // namespace tarn
