// The gamepad carry (pick up the focused cell with the interact press, put it down on another focused cell or
// an input buffer slot) and the two mouse shortcuts on a hovered cell: right click splits a mekframe stack,
// control-click sends a building's stack to the mekframe and a mekframe stack to the selected building.
#include "core_game/ui/widgets/inventory_grid/gamepad.hpp"

#include "core_game/building_management/model.hpp"
#include "core_game/building_management/selected_building.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/panic.hpp"
#include "core_game/players.hpp"
#include "core_game/ui/widgets/inventory_grid/buffer_ops.hpp"
#include "core_game/ui/widgets/inventory_grid/drag.hpp"
#include "log/log.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;
using tw::input::ButtonInput;
using tw::input::KeyCode;
using tw::input::MouseButton;

namespace {

auto logger() { return tw::log::target("tarnwright::inventory_grid"); }

// A slot begins a carry, which a later press ends in put_down. A buffer is sent to the mekframe at
// once and leaves carry at None, so the next press is again a pick-up.
void pick_up(World& w, Entity focused, UnifiedDragState& drag) {
  logger()->info("Gamepad pick up attempt on focused entity {}", focused.to_string());
  if (const auto* d = w.get<Draggable>(focused)) {
    const Inventory* inv = owner_inventory(w, d->owner);
    if (!inv || d->slot >= inv->slots.size() || !inv->slots[d->slot]) return;
    gamepad_pick_up_slot(w, focused, *d, drag);
  } else if (const auto* in = w.get<BufferInputDropTarget>(focused)) {
    gamepad_drain_buffer<BeltInputBuffer>(w, in->building);
  } else if (const auto* out = w.get<BufferOutputDropTarget>(focused)) {
    gamepad_drain_buffer<BeltOutputBuffer>(w, out->building);
  }
}

// Grid cells and input buffers take a carried stack. On the carry's own slot, an output buffer or
// some other element, nothing is sent and the carry goes on, so the player can try another target.
void put_down(World& w, Entity focused, UnifiedDragState& drag) {
  logger()->info("Gamepad put down attempt on focused entity {}", focused.to_string());
  bool done = false;
  const auto* t = w.get<DropTarget>(focused);
  if (t && drag.source && !same_slot(*drag.source, drag.source_slot, t->owner, t->slot)) {
    // Built from the recorded owner and slot, so the put-down does not depend on the source cell
    // element still existing.
    apply_inventory_drop(w, Draggable{*drag.source, drag.source_slot}, *t);
    done = true;
  } else if (const auto* in = w.get<BufferInputDropTarget>(focused); in && drag.source) {
    move_inventory_stack_to_buffer<BeltInputBuffer>(w, *drag.source, drag.source_slot, in->building);
    done = true;
  }
  if (!done) {
    logger()->info("Gamepad put down failed - invalid target");
    return;
  }
  // The clear is queued before the insert, so the focused cell ends with blank visuals, and flush
  // applies both before the carry returns.
  Commands cmd = w.commands();
  clear_unified_drag_state(cmd, drag);
  cmd.entity(focused).insert(SlotVisualState{});
  w.flush();
  logger()->info("Gamepad put down successful");
}

// The owner component sits on the grid, which must be the cell's direct parent. A cell with no
// parent, or under an entity with no owner, gives nullopt.
std::optional<InventoryGridOwner> grid_owner_of_cell(const GridOwners& owners, const ChildOf* link) {
  if (!link) return std::nullopt;
  const auto owner = owners.get(link->parent);
  return owner ? std::optional(*owner) : std::nullopt;
}

// The inventory of the selected building that takes a control-clicked mekframe stack; none for other kinds.
std::optional<InventoryRef> selected_building_inventory(const std::optional<Res<SelectedBuilding>>& sel,
                                                        const TransferTargets& targets) {
  if (!sel || !(*sel)->entity) return std::nullopt;
  const Entity b = *(*sel)->entity;
  const auto hit = targets.get(b);
  if (!hit) return std::nullopt;
  // Tested in the order core, splitter, merger. A selected building with none of them gives
  // nullopt, and a control-click on a mekframe stack then sends nothing.
  const auto [core, splitter, merger] = *hit;
  if (core) return InventoryRef::tier1_core(b);
  if (splitter) return InventoryRef::splitter(b);
  if (merger) return InventoryRef::merger(b);
  return std::nullopt;
}

// Exclusive: the carry moves stacks through the shared transfer helpers, which reach every inventory.
void carry_at(World& w, Entity focused) {
  // The scope hands out the world and the drag state side by side, so the helpers take drag as a
  // parameter instead of fetching the resource. The carry state alone decides between pick-up and
  // put-down.
  w.resource_scope<UnifiedDragState>([&](World& world, UnifiedDragState& drag) {
    record_modifiers(world, drag);
    if (drag.carry == CarryState::None)
      pick_up(world, focused, drag);
    else
      put_down(world, focused, drag);
  });
}

}  // namespace

std::optional<std::pair<std::size_t, InventoryGridOwner>> grid_slot(const GridCells& cells, const GridOwners& owners,
                                                                    Entity cell) {
  const auto hit = cells.get(cell);
  if (!hit) return std::nullopt;
  const auto [accessible, link] = *hit;
  const auto owner = grid_owner_of_cell(owners, link);
  if (!owner) return std::nullopt;
  return std::pair{accessible.index, *owner};
}

InteractPress InteractPress::from_params(std::optional<Res<ActiveActionBindings>> bindings,
                                         std::optional<Res<ButtonInput<KeyCode>>> keys,
                                         std::optional<Res<ButtonInput<MouseButton>>> mouse,
                                         Query<const tw::input::Gamepad&> pads) {
  if (!bindings) return {};
  const auto& i = (*bindings)->interact;
  // The mouse test comes first and wins: with interact bound to both a key and a mouse button,
  // pressing the two in one frame gives false.
  if (i.mouse_button && mouse && (*mouse)->just_pressed(*i.mouse_button)) return {};
  if (i.key && keys && (*keys)->just_pressed(*i.key)) return {true};
  if (!i.gamepad_button) return {};
  for (Entity e : (*bindings)->gamepads)
    if (auto pad = pads.get(e); pad && pad->just_pressed(*i.gamepad_button)) return {true};
  return {};
}

// No item moves here: the stack stays in its slot until put_down writes a request. The caller must
// have checked that the cell exists and that its slot holds an item, as pick_up does.
void gamepad_pick_up_slot(World& w, Entity cell, const Draggable& d, UnifiedDragState& drag) {
  logger()->info("Gamepad picked up from slot {} (owner: {})", d.slot, d.owner.to_string());
  drag.source = d.owner;
  drag.source_element = drag.carried_element = cell;
  drag.source_slot = d.slot;
  drag.carry = CarryState::Carrying;
  w.entity_mut(cell).insert(SlotVisualState{.dragging = true}, GamepadPickedUp{d.owner, d.slot, cell});
}

template <class Buffer>
void gamepad_drain_buffer(World& w, Entity building) {
  // The building may be gone while its panel element keeps the focus, and an empty buffer has
  // nothing to send, so both cases end without a request.
  const auto* b = w.contains(building) ? w.get<Buffer>(building) : nullptr;
  if (!b || !b->item_type || b->quantity == 0) return;
  logger()->info("Gamepad picked up from buffer");
  move_buffer_stack_to_inventory<Buffer>(w, building);
}
template void gamepad_drain_buffer<BeltInputBuffer>(World&, Entity);
template void gamepad_drain_buffer<BeltOutputBuffer>(World&, Entity);

void gamepad_inventory_drag_drop(InteractPress interact, std::optional<Res<InputFocus>> focus, Query<Entity> alive,
                                 Commands cmd) {
  if (!interact || !focus || !(*focus)->focused || !alive.contains(*(*focus)->focused)) return;
  // Queued: the carry moves stacks through the shared transfer helpers, which reach every inventory.
  cmd.queue([focused = *(*focus)->focused](World& w) { carry_at(w, focused); });
}

// The half rounds down: 7 items give 3. With a stack size of 10, a slot with 8 of the same item
// has room for 2 and is passed over, while one with 7 has room for exactly 3 and is taken. The
// lowest index wins, whether that slot is empty or a matching stack.
std::optional<std::size_t> split_target(const Inventory& inv, std::size_t source, const ItemRegistry& items) {
  if (source >= inv.slots.size() || !inv.slots[source] || inv.slots[source]->quantity < 2) return std::nullopt;
  const ItemStack s = *inv.slots[source];
  const std::uint32_t half = s.quantity / 2;
  const std::uint32_t cap = stack_size_of(items, s.item);
  // The loop accepts an empty slot without comparing the half to cap, so a half too big for one
  // stack must be ruled out here.
  if (cap < half) return std::nullopt;
  for (std::size_t i = 0; i < inv.slots.size(); ++i) {
    if (i == source) continue;
    const auto& t = inv.slots[i];
    // The quantity is compared with cap before the subtraction because unsigned amounts wrap: with
    // 12 in the slot and a cap of 10, the difference would become huge and pass.
    if (!t || (t->item == s.item && t->quantity <= cap && cap - t->quantity >= half)) return i;
  }
  return std::nullopt;
}

void split_stack_on_right_click(std::optional<Res<ButtonInput<MouseButton>>> mouse, Res<UnifiedDragState> drag,
                                Query<const MekframeInventory&, With<ActiveMekFrame>> active, TouchedCells cells,
                                GridOwners owners, std::optional<Res<ItemRegistry>> items, Commands cmd) {
  // Mouse drags and gamepad carries both set source, so a split cannot start during either.
  if (!mouse || !(*mouse)->just_pressed(MouseButton{MouseButton::Right}) || drag->source) return;
  const auto mekframe = active.single();
  if (!mekframe) panic("inventory_grid: Active mekframe not found on split");
  const Inventory& inv = mekframe->inner;
  for (auto [cell, i, accessible, link] : cells) {
    if (i != Interaction::Hovered) continue;
    const auto owner = grid_owner_of_cell(owners, link);
    // The first hovered cell settles the press: on a building's cell the system stops instead of
    // looking at further cells.
    if (!owner || owner->kind != InventoryRef::Kind::ActiveMekframe) return;
    const std::size_t slot = accessible.index;
    if (!items) return;
    const auto target = split_target(inv, slot, **items);
    if (!target) return;
    // Reading slots[slot] relies on split_target, which returns a target only when the source slot
    // is in range and filled. The amount matches the half it tested: of 7 items, 3 are requested
    // and 4 stay.
    cmd.write_message(InventoryTransferRequest{InventoryRef::active_mekframe(), slot, InventoryRef::active_mekframe(),
                                               *target, inv.slots[slot]->quantity / 2});
    return;
  }
}

void keep_panel_open_on_cell_right_click(Res<ButtonInput<MouseButton>> mouse,
                                         Query<const Interaction&, With<AccessibleMaterialsCell>> cells,
                                         ResMut<StepBackRequest> request) {
  // Acts only on a step back that is already raised, so this has to run after active is set and
  // before the request is acted on.
  if (!request.get().active || request.get().handled || !mouse->just_pressed(MouseButton{MouseButton::Right})) return;
  for (const Interaction& i : cells)
    if (i == Interaction::Hovered) {
      request->handled = true;
      return;
    }
}

void transfer_inventory_stack_on_ctrl_click(std::optional<Res<ButtonInput<MouseButton>>> mouse,
                                            std::optional<Res<ButtonInput<KeyCode>>> keys,
                                            std::optional<Res<tw::app::State<GameMode>>> mode, TouchedCells cells,
                                            GridOwners owners, std::optional<Res<SelectedBuilding>> selected,
                                            TransferTargets targets, Commands cmd) {
  const bool ctrl = keys && ((*keys)->pressed(KeyCode::ControlLeft) || (*keys)->pressed(KeyCode::ControlRight));
  if (!mouse || !(*mouse)->just_pressed(MouseButton{MouseButton::Left}) || !ctrl) return;
  if (!mode || (*mode)->get() != GameMode::Mekframe) return;
  for (auto [cell, i, accessible, link] : cells) {
    // A left press can already have turned the cell from Hovered to Pressed, so both count here,
    // while the split accepts only Hovered.
    if (i == Interaction::None) continue;
    const auto owner = grid_owner_of_cell(owners, link);
    if (!owner) continue;
    // A building's stack goes to the mekframe, a mekframe stack to the building whose panel is open.
    const auto target = owner->kind == InventoryRef::Kind::ActiveMekframe
                            ? selected_building_inventory(selected, targets)
                            : InventoryRef::active_mekframe();
    // Without a target the search moves on to the next cell; a sent request ends it, so one click
    // sends at most one.
    if (!target) continue;
    send_inventory_transfer_request(*owner, *target, accessible.index, cmd);
    return;
  }
}

}  // namespace tarn
