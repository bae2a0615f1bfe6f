#pragma once
// The gamepad carry and the click shortcuts of the inventory grid (systems of InventoryGridPlugin).
#include <optional>

#include "core_game/building_management/model.hpp"
#include "core_game/building_management/selected_building.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/players.hpp"
#include "core_game/shell_resources.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "input/input.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"

namespace tarn {

// As a system parameter: the interact action pressed this frame by its key or a bound gamepad's button; never
// when its mouse button was pressed this frame (the mouse drags instead).
struct InteractPress {
  bool pressed = false;
  explicit operator bool() const { return pressed; }
  static InteractPress from_params(std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                                   std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                                   std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
                                   tw::ecs::Query<const tw::input::Gamepad&> pads);
};
void gamepad_pick_up_slot(tw::ecs::World& world, tw::ecs::Entity cell, const Draggable& d, UnifiedDragState& drag);
// The buffer's stack into the mekframe inventory; no carry begins.
template <class Buffer>
void gamepad_drain_buffer(tw::ecs::World& world, tw::ecs::Entity building);

// The slot that takes half of `source` on a split: the first other slot that is empty or holds the same item
// with room for the half; none below 2 items, when the half exceeds the stack size, or with no such slot.
std::optional<std::size_t> split_target(const Inventory& inv, std::size_t source, const ItemRegistry& items);

// The focused cell picks up or puts down the carry; the move runs through the world's transfer helpers, queued.
void gamepad_inventory_drag_drop(InteractPress interact, std::optional<tw::ecs::Res<tw::ui::InputFocus>> focus,
                                 tw::ecs::Query<tw::ecs::Entity> alive, tw::ecs::Commands cmd);
// The grid cells under the pointer with the grid that holds each.
using TouchedCells = tw::ecs::Query<tw::ecs::Entity, const tw::ui::Interaction&, const AccessibleMaterialsCell&,
                                    tw::ecs::Opt<const tw::ecs::ChildOf>>;
using GridOwners = tw::ecs::Query<const InventoryGridOwner&>;
using GridCells = tw::ecs::Query<const AccessibleMaterialsCell&, tw::ecs::Opt<const tw::ecs::ChildOf>>;
// A grid cell's slot index and the owner of its grid.
std::optional<std::pair<std::size_t, InventoryGridOwner>> grid_slot(const GridCells& cells, const GridOwners& owners,
                                                                    tw::ecs::Entity cell);
void split_stack_on_right_click(std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
                                tw::ecs::Res<UnifiedDragState> drag,
                                tw::ecs::Query<const MekframeInventory&, tw::ecs::With<ActiveMekFrame>> active,
                                TouchedCells cells, GridOwners owners, std::optional<tw::ecs::Res<ItemRegistry>> items,
                                tw::ecs::Commands cmd);
// A right click on a grid cell is the split's (on a building's cell it does nothing): the step back the same
// press raised is consumed, so the panel that holds the grid stays open.
void keep_panel_open_on_cell_right_click(
    tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
    tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::With<AccessibleMaterialsCell>> cells,
    tw::ecs::ResMut<StepBackRequest> request);
// What a control-clicked mekframe stack goes into: the selected building's core, splitter or merger.
using TransferTargets = tw::ecs::Query<tw::ecs::Has<Tier1CoreInventory>, tw::ecs::Has<Splitter>, tw::ecs::Has<Merger>>;
void transfer_inventory_stack_on_ctrl_click(
    std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
    std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
    std::optional<tw::ecs::Res<tw::app::State<GameMode>>> mode, TouchedCells cells, GridOwners owners,
    std::optional<tw::ecs::Res<SelectedBuilding>> selected, TransferTargets targets, tw::ecs::Commands cmd);

}  // namespace tarn
