#pragma once
// Item stacks and inventories as records: what definition files, saves and the wire carry.
#include <cstdint>
#include <optional>
#include <vector>

#include "core_game/item_logistics/item_type.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct ItemStack {
  ItemType item{};
  std::uint32_t quantity = 0;
  friend bool operator==(const ItemStack&, const ItemStack&) = default;
};
TW_RECORD(ItemStack, item, quantity)

// A fixed number of slots; the slot count is the length of the list, an empty slot is None.
struct Inventory {
  std::vector<std::optional<ItemStack>> slots;
  friend bool operator==(const Inventory&, const Inventory&) = default;
};
TW_RECORD(Inventory, slots)

}  // namespace tarn
