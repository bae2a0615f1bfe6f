/*
 * Turns moves between an inventory slot and a machine's belt buffer into InventoryTransferRequest
 * messages. The Buffer type argument selects the buffer through belt_buffer_ref, and no inventory
 * or buffer is changed here.
 */
#include "core_game/ui/widgets/inventory_grid/buffer_ops.hpp"

namespace tarn {

using namespace tw::ecs;

template <>
InventoryRef belt_buffer_ref<BeltInputBuffer>(Entity building) {
  return InventoryRef::belt_input_buffer(building);
}
template <>
InventoryRef belt_buffer_ref<BeltOutputBuffer>(Entity building) {
  return InventoryRef::belt_output_buffer(building);
}

template <class Buffer>
void move_inventory_stack_to_buffer(World& w, const InventoryGridOwner& source, std::size_t slot, Entity building) {
  // A buffer is addressed as slot 0, and the empty last field means no amount is given, unlike a
  // split, which passes one.
  w.write_message(InventoryTransferRequest{source, slot, belt_buffer_ref<Buffer>(building), 0, std::nullopt});
}

template <class Buffer>
void move_buffer_stack_into_slot(World& w, Entity building, const InventoryGridOwner& target, std::size_t slot) {
  w.write_message(InventoryTransferRequest{belt_buffer_ref<Buffer>(building), 0, target, slot, std::nullopt});
}

template <class Buffer>
void move_buffer_stack_to_inventory(World& w, Entity building) {
  w.write_message(InventoryTransferRequest{belt_buffer_ref<Buffer>(building), 0, InventoryRef::active_mekframe(),
                                           kAnyTargetSlot, std::nullopt});
}

// The header only declares these templates, so callers elsewhere link against the instantiations
// below; a further buffer type needs its own belt_buffer_ref specialization and lines here.
template void move_inventory_stack_to_buffer<BeltInputBuffer>(World&, const InventoryGridOwner&, std::size_t, Entity);
template void move_inventory_stack_to_buffer<BeltOutputBuffer>(World&, const InventoryGridOwner&, std::size_t, Entity);
template void move_buffer_stack_into_slot<BeltInputBuffer>(World&, Entity, const InventoryGridOwner&, std::size_t);
template void move_buffer_stack_into_slot<BeltOutputBuffer>(World&, Entity, const InventoryGridOwner&, std::size_t);
template void move_buffer_stack_to_inventory<BeltInputBuffer>(World&, Entity);
template void move_buffer_stack_to_inventory<BeltOutputBuffer>(World&, Entity);

}  // namespace tarn
