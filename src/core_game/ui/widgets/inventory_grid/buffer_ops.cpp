#include "core_game/ui/widgets/inventory_grid/buffer_ops.hpp"

#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/players.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

auto logger() { return tw::log::target("tarnwright::inventory_grid"); }

// The writable inventory of a mekframe or tier-1 core owner; null otherwise or when missing.
Inventory* writable_inventory(World& w, const InventoryGridOwner& owner) {
  if (owner.kind == InventoryRef::Kind::ActiveMekframe) {
    std::vector<Entity> active;
    for (Entity e : w.query<Entity, With<ActiveMekFrame>, With<MekframeInventory>>()) active.push_back(e);
    return active.size() == 1 ? &w.get_mut<MekframeInventory>(active.front())->inner : nullptr;
  }
  if (owner.kind != InventoryRef::Kind::Tier1Core) return nullptr;
  const Entity b = owner.building;
  auto* core = w.contains(b) ? w.get_mut<Tier1CoreInventory>(b) : nullptr;
  if (!core) logger()->warn("tier1_core: inventory missing for building {}", b.to_string());
  return core ? &core->inner : nullptr;
}

template <class Buffer>
Buffer* buffer_of(World& w, Entity building, std::string_view component) {
  Buffer* b = w.contains(building) ? w.get_mut<Buffer>(building) : nullptr;
  if (!b) logger()->warn("building {} missing {}", building.to_string(), component);
  return b;
}

template <class Buffer>
bool buffer_empty(const Buffer& b) {
  return !b.item_type || b.quantity == 0;
}

template <class Buffer>
void take_from_buffer(Buffer& b, std::uint32_t moved) {
  b.quantity -= moved;
  if (b.quantity == 0) b.item_type.reset();
}

}  // namespace

template <class Buffer>
void move_inventory_stack_to_buffer(World& w, const InventoryGridOwner& source, std::size_t slot, Entity building,
                                    std::string_view component) {
  Inventory* inv = writable_inventory(w, source);
  if (!inv || slot >= inv->slots.size() || !inv->slots[slot]) return;
  Buffer* buffer = buffer_of<Buffer>(w, building, component);
  if (!buffer) return;
  ItemStack& stack = *inv->slots[slot];
  const auto left = add_to_belt_buffer(*buffer, stack.quantity, stack.item, w.resource<ItemRegistry>());
  if (!left) {
    inv->slots[slot].reset();
  } else {
    stack.quantity = left->quantity;
  }
}

template <class Buffer>
void move_buffer_stack_into_slot(World& w, Entity building, const InventoryGridOwner& target, std::size_t slot,
                                 std::string_view component) {
  Buffer* buffer = buffer_of<Buffer>(w, building, component);
  if (!buffer || buffer_empty(*buffer)) return;
  Inventory* inv = writable_inventory(w, target);
  if (!inv) return;
  const auto left =
      insert_into_inventory_slot(*inv, slot, *buffer->item_type, buffer->quantity, w.resource<ItemRegistry>());
  if (!left.ok()) return;
  const std::uint32_t moved = buffer->quantity - std::min(*left.value, buffer->quantity);
  if (moved > 0) take_from_buffer(*buffer, moved);
}

template <class Buffer>
bool move_buffer_stack_to_inventory(World& w, Entity building, std::string_view component) {
  Buffer* buffer = buffer_of<Buffer>(w, building, component);
  if (!buffer || buffer_empty(*buffer)) return false;
  Inventory* inv = writable_inventory(w, InventoryRef::active_mekframe());
  if (!inv) return false;
  const ItemType item = *buffer->item_type;
  const std::uint32_t quantity = buffer->quantity;
  const std::uint32_t left = inventory_add_items(*inv, item, quantity, w.resource<ItemRegistry>());
  if (left >= quantity) return false;
  take_from_buffer(*buffer, quantity - left);
  if (left > 0)
    logger()->info("{}: {} items of {} still in buffer; active mekframe inventory lacks space", component, left,
                   item_type_id(item));
  return left == 0;
}

template void move_inventory_stack_to_buffer<BeltInputBuffer>(World&, const InventoryGridOwner&, std::size_t, Entity,
                                                              std::string_view);
template void move_inventory_stack_to_buffer<BeltOutputBuffer>(World&, const InventoryGridOwner&, std::size_t, Entity,
                                                               std::string_view);
template void move_buffer_stack_into_slot<BeltInputBuffer>(World&, Entity, const InventoryGridOwner&, std::size_t,
                                                           std::string_view);
template void move_buffer_stack_into_slot<BeltOutputBuffer>(World&, Entity, const InventoryGridOwner&, std::size_t,
                                                            std::string_view);
template bool move_buffer_stack_to_inventory<BeltInputBuffer>(World&, Entity, std::string_view);
template bool move_buffer_stack_to_inventory<BeltOutputBuffer>(World&, Entity, std::string_view);

}  // namespace tarn
