/*
 * Moves, adds and counts item stacks in a list of optional slots, with the limit of a stack looked
 * up in the ItemRegistry rather than stored in the stack. A drop onto a slot of another kind falls
 * back to the general add, which tops up stacks before it opens new ones. What does not fit is
 * handed back as a count or a stack, and the caller has to keep it or the items are lost. A slot
 * index out of range comes back as an error value, while an undefined kind panics.
 */
#include "core_game/item_logistics/items/inventory.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/panic.hpp"
#include "reflect/type_info.hpp"

namespace tarn {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Compares with the headroom before adding, because the unsigned sum would wrap: for a = kU32Max -
// 5 and b = 10 the headroom is 5, so the result is kU32Max.
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) { return b > kU32Max - a ? kU32Max : a + b; }
// A stack already above its size has no room; a plain subtraction would wrap for size 50 and q 60.
std::uint32_t room(std::uint32_t size, std::uint32_t q) { return q >= size ? 0 : size - q; }

}  // namespace

std::uint32_t stack_size_of(const ItemRegistry& registry, ItemType item) {
  const ItemDefinition* def = registry.item_definition(item);
  if (!def) panic(fmt::format("Missing item definition for {}", item_type_id(item)));
  return def->properties.stack_size;
}

InventoryResult<InventoryDone> move_inventory_slot(Inventory& source, std::size_t from, Inventory& target,
                                                   std::size_t to, const ItemRegistry& registry) {
  // Compared by address, not with operator==: two separate inventories with equal contents still
  // count as two.
  const bool one = &source == &target;
  if (from >= source.slots.size() || to >= target.slots.size()) {
    const std::string len = one ? fmt::format("{}", source.slots.size())
                                : fmt::format("{} and {}", source.slots.size(), target.slots.size());
    return {std::nullopt,
            InventoryIndexError{fmt::format("inventory: invalid slot indices: from={} to={} (len={})", from, to, len)}};
  }
  auto& out = source.slots[from];
  auto& in = target.slots[to];
  // An empty source slot and a drop onto the same slot both count as success and change nothing.
  if ((one && from == to) || !out) return {InventoryDone{}, std::nullopt};
  if (in && in->item == out->item) {
    const std::uint32_t room_left = room(stack_size_of(registry, out->item), in->quantity);
    if (room_left > 0) {
      // With a stack size of 100, dragging 80 onto 50 moves 50 and leaves 30 behind; dragging 40
      // moves them all, and the source slot is reset to empty rather than left as a stack of zero.
      const std::uint32_t moved = std::min(out->quantity, room_left);
      in->quantity += moved;
      if (moved < out->quantity)
        out->quantity -= moved;
      else
        out.reset();
      return {InventoryDone{}, std::nullopt};
    }
  }
  std::swap(out, in);  // into an empty slot, onto a full stack or onto another kind
  return {InventoryDone{}, std::nullopt};
}

InventoryResult<std::uint32_t> insert_into_inventory_slot(Inventory& inv, std::size_t target, ItemType item,
                                                          std::uint32_t amount, const ItemRegistry& registry) {
  auto& s = inv.slots;
  if (target >= s.size())
    return {std::nullopt,
            InventoryIndexError{fmt::format("inventory: invalid target slot {} (len={})", target, s.size())}};
  // Comes after the index check, so a bad index is refused even for a zero amount, but before the
  // registry look-up that can panic.
  if (amount == 0) return {0u, std::nullopt};
  const std::uint32_t size = stack_size_of(registry, item);
  auto& slot = s[target];
  if (!slot) {
    if (size == 0) return {amount, std::nullopt};  // a kind that stacks to nothing never occupies a slot
    const std::uint32_t t = std::min(amount, size);
    slot = ItemStack{item, t};
    return {amount - t, std::nullopt};
  }
  if (slot->item == item) {
    // The rest is returned even if other slots are free: 25 dropped on 90 of 100 adds 10 and
    // returns 15.
    const std::uint32_t t = std::min(amount, room(size, slot->quantity));
    slot->quantity += t;
    return {amount - t, std::nullopt};
  }
  return {inventory_add_items(inv, item, amount, registry), std::nullopt};
}

std::uint32_t inventory_add_items(Inventory& inv, ItemType item, std::uint32_t amount, const ItemRegistry& registry) {
  if (amount == 0) return 0;
  const std::uint32_t size = stack_size_of(registry, item);
  std::uint32_t remaining = amount;
  for (auto& slot : inv.slots) {
    if (remaining == 0) break;
    // The test against size keeps the subtraction below from wrapping on an overfull stack. Stacks
    // of zero are left to the second pass.
    if (slot && slot->quantity > 0 && slot->item == item && slot->quantity < size) {
      const std::uint32_t t = std::min(remaining, size - slot->quantity);
      slot->quantity += t;
      remaining -= t;
    }
  }
  for (auto& slot : inv.slots) {
    // With a size of 0 the loop would write stacks of zero into the empty slots, so the whole
    // amount is returned instead.
    if (remaining == 0 || size == 0) break;
    // A zero-quantity stack (damaged data) is as good as an empty slot.
    if (!slot || slot->quantity == 0) {
      const std::uint32_t t = std::min(remaining, size);
      slot = ItemStack{item, t};
      remaining -= t;
    }
  }
  return remaining;
}

// Follows the slot rules of inventory_add_items. With a size of 100, an empty slot, 70 of the item
// and 20 of another kind give 100 + 30 + 0 = 130.
std::uint32_t inventory_free_capacity(const Inventory& inv, ItemType item, const ItemRegistry& registry) {
  const std::uint32_t size = stack_size_of(registry, item);
  std::uint32_t total = 0;
  for (const auto& slot : inv.slots) {
    if (!slot || slot->quantity == 0)
      total = sat_add(total, size);
    else if (slot->item == item)
      total = sat_add(total, room(size, slot->quantity));
  }
  return total;
}

bool inventory_has_room_for(const Inventory& inv, ItemType item, const ItemRegistry& registry) {
  return inventory_free_capacity(inv, item, registry) != 0;
}

std::optional<ItemStack> insert_item_stack(std::optional<ItemType>& buffer_item, std::uint32_t& buffer_quantity,
                                           std::uint32_t amount, ItemType item, const ItemRegistry& registry) {
  const ItemDefinition* def = registry.item_definition(item);
  if (!def) panic(fmt::format("missing item definition for {}", item_type_id(item)));
  const std::uint32_t size = def->properties.stack_size;
  std::uint32_t taken = 0;
  if (!buffer_item) {
    taken = std::min(amount, size);
    // If nothing is taken the buffer stays without a kind, so it is not claimed by an item it does
    // not hold.
    if (taken > 0) {
      buffer_item = item;
      buffer_quantity = taken;
    }
  } else if (*buffer_item == item) {
    taken = std::min(amount, room(size, buffer_quantity));
    buffer_quantity += taken;
  }
  // A buffer of another kind leaves taken at 0, even if its quantity is 0, so the full amount goes
  // back. taken is at most amount, so the subtraction cannot wrap.
  if (amount - taken == 0) return std::nullopt;
  return ItemStack{item, amount - taken};
}

tw::reflect::ApplyResult apply_reflected_inventory_slots(Inventory& inv, const tw::reflect::Value& value) {
  return tw::reflect::try_apply(inv, value);
}

}  // namespace tarn
