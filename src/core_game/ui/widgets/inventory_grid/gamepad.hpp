#pragma once
// The gamepad carry and the click shortcuts of the inventory grid (systems of InventoryGridPlugin).
#include <optional>

#include "core_game/shell_resources.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "input/input.hpp"

namespace tarn {

// The interact action pressed this frame by its key or gamepad button; never when its mouse button was
// pressed this frame (the mouse drags instead).
bool interact_pressed(tw::ecs::World& world);
void gamepad_pick_up_slot(tw::ecs::World& world, tw::ecs::Entity cell, const Draggable& d, UnifiedDragState& drag);
// The buffer's stack into the mekframe inventory; no carry begins.
template <class Buffer>
void gamepad_drain_buffer(tw::ecs::World& world, tw::ecs::Entity building);

// The slot that takes half of `source` on a split: the first other slot that is empty or holds the same item
// with room for the half; none below 2 items, when the half exceeds the stack size, or with no such slot.
std::optional<std::size_t> split_target(const Inventory& inv, std::size_t source, const ItemRegistry& items);

void gamepad_inventory_drag_drop(tw::ecs::World& world);
void split_stack_on_right_click(tw::ecs::World& world);
// A right click on a grid cell is the split's (on a building's cell it does nothing): the step back the same
// press raised is consumed, so the panel that holds the grid stays open.
void keep_panel_open_on_cell_right_click(
    tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
    tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::With<AccessibleMaterialsCell>> cells,
    tw::ecs::ResMut<StepBackRequest> request);
void transfer_inventory_stack_on_ctrl_click(tw::ecs::World& world);

}  // namespace tarn
