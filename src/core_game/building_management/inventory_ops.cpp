/*
 * Looks up stack sizes, and counts or removes an item across an inventory's optional slots. A slot
 * that removal empties is reset, so it reads as vacant afterwards.
 */
#include "core_game/building_management/inventory_ops.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/panic.hpp"

namespace tarn {

namespace {
// Compares b with the room left above a before adding, so the sum cannot wrap: max - 1 plus 3
// gives max, not 1.
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}
}  // namespace

std::uint32_t item_stack_size(const ItemRegistry& items, ItemType item) {
  const ItemDefinition* def = items.item_definition(item);
  if (!def) panic(fmt::format("Missing item definition for {}", item_type_id(item)));
  return def->properties.stack_size;
}

std::uint32_t inventory_count(const Inventory& inv, ItemType item) {
  std::uint32_t n = 0;
  for (const auto& s : inv.slots)
    if (s && s->item == item) n = sat_add(n, s->quantity);
  return n;
}

std::uint32_t inventory_remove_items(Inventory& inv, ItemType item, std::uint32_t amount) {
  std::uint32_t removed = 0;
  for (auto& s : inv.slots) {
    if (removed == amount) break;
    if (s && s->item == item && s->quantity > 0) {
      // Removing 7 from stacks of 5 and 4 takes 5, then min(2, 4) = 2, leaving 2.
      const std::uint32_t take = std::min(amount - removed, s->quantity);
      s->quantity -= take;
      removed += take;
      if (s->quantity == 0) s.reset();
    }
  }
  // Less than amount when the stacks ran out; nothing is put back.
  return removed;
}

}  // namespace tarn
