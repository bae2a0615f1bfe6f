#pragma once
// Item stacks and inventories as records: what definition files, saves and the wire carry, and the shared
// operations that change them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_game/item_logistics/items/item_type.hpp"
#include "reflect/traits.hpp"
#include "reflect/value.hpp"
#include "serial/schema.hpp"

namespace tarn {

class ItemRegistry;

struct ItemStack {
  ItemType item{};
  std::uint32_t quantity = 0;
  friend bool operator==(const ItemStack&, const ItemStack&) = default;
};
TW_RECORD(ItemStack, item, quantity)
TW_REFLECT(ItemStack, "tarnwright::core_game::item_logistics::inventory", 0)

// A fixed number of slots; the slot count is the length of the list, an empty slot is None.
struct Inventory {
  std::vector<std::optional<ItemStack>> slots;
  friend bool operator==(const Inventory&, const Inventory&) = default;
};
TW_RECORD(Inventory, slots)
TW_REFLECT(Inventory, "tarnwright::core_game::item_logistics::inventory", 0)

// The most slots a decoded inventory-like record may announce; anything larger is damage, not content.
inline constexpr std::uint64_t kMaxDecodedSlots = 65536;

// The stack size of a kind; a kind the registry does not define stops the program with
// "Missing item definition for {}".
std::uint32_t stack_size_of(const ItemRegistry& registry, ItemType item);

// A slot index that is not below the slot count. Indices may come from a client, so this is a result, never a
// stop; the inventory is left unchanged.
struct InventoryIndexError {
  std::string message;
  friend bool operator==(const InventoryIndexError&, const InventoryIndexError&) = default;
};

// Either a value or a refused index.
template <class T>
struct [[nodiscard]] InventoryResult {
  std::optional<T> value;
  std::optional<InventoryIndexError> error;
  bool ok() const { return !error.has_value(); }
};
struct InventoryDone {};

// Drags the whole stack of slot `from` of `source` onto slot `to` of `target` (the two may be one inventory):
// same kinds merge up to the stack size, and onto a full stack or another kind the two stacks swap.
InventoryResult<InventoryDone> move_inventory_slot(Inventory& source, std::size_t from, Inventory& target,
                                                   std::size_t to, const ItemRegistry& registry);
// Drops `amount` of `item` onto slot `target`; returns what did not fit there. A target of another kind sends
// the amount wherever it fits instead (inventory_add_items).
InventoryResult<std::uint32_t> insert_into_inventory_slot(Inventory& inv, std::size_t target, ItemType item,
                                                          std::uint32_t amount, const ItemRegistry& registry);
// Tops up same-kind stacks in slot order, then fills empty slots in slot order; returns the leftover.
std::uint32_t inventory_add_items(Inventory& inv, ItemType item, std::uint32_t amount, const ItemRegistry& registry);
// How much of `item` still fits, saturating at the largest u32.
std::uint32_t inventory_free_capacity(const Inventory& inv, ItemType item, const ItemRegistry& registry);
bool inventory_has_room_for(const Inventory& inv, ItemType item, const ItemRegistry& registry);

// The one-stack insert of a machine's input or output buffer: returns the part that did not fit, or nothing.
// A kind the registry does not define stops the program with "missing item definition for {}".
std::optional<ItemStack> insert_item_stack(std::optional<ItemType>& buffer_item, std::uint32_t& buffer_quantity,
                                           std::uint32_t amount, ItemType item, const ItemRegistry& registry);
template <class Buffer>
std::optional<ItemStack> insert_item_stack(Buffer& buffer, std::uint32_t amount, ItemType item,
                                           const ItemRegistry& registry) {
  return insert_item_stack(buffer.item_type, buffer.quantity, amount, item, registry);
}

// The reflection apply of an inventory: `value` must be struct-like; its fields named "slots" are applied to the
// slot list (slot by slot; extra slots are appended, none removed), others are ignored. A value that is not a
// struct is the kind-mismatch error; an error from applying "slots" is returned as it is.
tw::reflect::ApplyResult apply_reflected_inventory_slots(Inventory& inv, const tw::reflect::Value& value);

}  // namespace tarn
