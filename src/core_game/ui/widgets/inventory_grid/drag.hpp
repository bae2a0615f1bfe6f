#pragma once
// The drop rules shared by the mouse observers and the gamepad carry, and the observers themselves.
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"

namespace tarn {

tw::ui::Node grid_root_node(const InventoryGridStyle& style);

// Same owner variant, same building (for buildings) and same slot index.
bool same_slot(const InventoryGridOwner& a, std::size_t a_slot, const InventoryGridOwner& b, std::size_t b_slot);
// A drop of `d` onto `t` would be accepted: another slot, and d's slot still holds an item.
bool drop_is_valid(tw::ecs::World& world, const Draggable& d, const DropTarget& t);
// The stack of the source slot onto the target slot, as an InventoryTransferRequest; nothing for the same slot.
void apply_inventory_drop(tw::ecs::World& world, const Draggable& source, const DropTarget& target);
// The modifier keys held now: control, shift, alt (left or right).
void record_modifiers(tw::ecs::World& world, UnifiedDragState& drag);
// Every SlotVisualState back to all false.
void reset_all_slot_visuals(tw::ecs::World& world);

// The seven pointer observers of a grid cell.
void observe_cell_drags(tw::ecs::EntityCommands& cell);
// The six observers a building panel attaches to each buffer slot element it spawns.
void observe_buffer_drags(tw::ecs::EntityCommands& element);

}  // namespace tarn
