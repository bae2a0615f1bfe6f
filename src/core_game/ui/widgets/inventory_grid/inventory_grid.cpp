#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/step_back.hpp"
#include "core_game/ui/widgets/inventory_grid/gamepad.hpp"
#include "game_state.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

void send_inventory_transfer_request(const InventoryGridOwner& source, const InventoryGridOwner& target,
                                     std::size_t source_slot, Commands& cmd) {
  cmd.write_message(InventoryTransferRequest{source, source_slot, target, kAnyTargetSlot, std::nullopt});
}

void clear_unified_drag_state(Commands& cmd, UnifiedDragState& drag) {
  if (drag.carry == CarryState::Carrying) {
    drag.carry = CarryState::None;
    const Entity carried = drag.carried_element;
    // Queued: this frame's commands may despawn the carried cell; only a live one is reset.
    cmd.queue([carried](World& w) {
      if (!w.contains(carried)) return;
      w.entity_mut(carried).remove<GamepadPickedUp>();
      w.entity_mut(carried).insert(SlotVisualState{});
    });
  }
  if (drag.source) {
    drag.source.reset();
    const Entity src = drag.source_element;
    // Queued for the same reason: the source cell may be gone by then.
    cmd.queue([src](World& w) {
      if (w.contains(src)) w.entity_mut(src).insert(SlotVisualState{});
    });
  }
  drag.hover_element.reset();
}

void InventoryGridPlugin::build(App& app) const {
  // A drag or carry never outlives the game it started in.
  add_per_game_resource<UnifiedDragState>(app);
  if (!app.world().contains_resource<tw::ui::InputFocus>()) app.init_resource<tw::ui::InputFocus>();
  const Condition active = in_state(GameState::Game) && any_with_component<AccessibleMaterialsGrid>();
  // Shortcuts and the carry act on this frame's input first; the binding then shows the inventories as they
  // are, and the colours and the tooltip follow.
  app.add_systems(Update,
                  systems(transfer_inventory_stack_on_ctrl_click, gamepad_inventory_drag_drop, update_inventory_grids,
                          sync_inventory_focus_highlight, update_slot_visuals, update_inventory_tooltip)
                      .chain()
                      .in_set(InventoryGridSystems::Shortcuts)
                      .run_if(active));
  app.add_systems(Update, systems(split_stack_on_right_click).run_if(active && in_state(GameMode::Mekframe)));
  // Before any screen steps back on the same right click.
  app.add_systems(Update, systems(keep_panel_open_on_cell_right_click)
                              .after(StepBackSystems::Detect)
                              .before(StepBackSystems::Handle)
                              .run_if(active && resource_exists<StepBackRequest>() &&
                                      resource_exists<tw::input::ButtonInput<tw::input::MouseButton>>()));
}

}  // namespace tarn
