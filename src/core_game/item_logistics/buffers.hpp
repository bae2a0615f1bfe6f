#pragma once
// The queue operations of a merger's or splitter's LogisticsBuffer: items enter one at a time, joining the
// first same-kind stack with room, and leave one at a time from the stack at the front of the queue.
#include <optional>

#include "core_game/building_management/components.hpp"
#include "core_game/item_logistics/items/inventory.hpp"

namespace tarn {

class ItemRegistry;

// Adds one item; the caller checks inventory_has_room_for first. A full buffer stops the program.
void logistics_buffer_push(LogisticsBuffer& buffer, ItemType item, const ItemRegistry& registry);
// Removes one item from the front stack; nothing when the queue is empty.
std::optional<ItemType> logistics_buffer_pop_front(LogisticsBuffer& buffer);
// The kind that leaves next, unchanged; nothing when the queue is empty.
std::optional<ItemType> logistics_buffer_front(const LogisticsBuffer& buffer);
// Forgets the queue and queues every occupied slot in slot order.
void rebuild_buffer_fifo(LogisticsBuffer& buffer, const ItemRegistry& registry);

// A buffer that arrived from a file or a peer: a queue that names missing, empty or repeated slots, a stack of
// zero or above its stack size, or an occupied slot left out of the queue would stop the program later. Such a
// buffer has its bad stacks emptied and its queue rebuilt in slot order; returns whether anything was repaired.
bool repair_logistics_buffer(LogisticsBuffer& buffer, const ItemRegistry& registry);

}  // namespace tarn
