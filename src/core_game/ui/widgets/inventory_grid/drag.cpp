/*
 * Runs mouse drag and drop for grid cells and buffer slots. observe_cell_drags and
 * observe_buffer_drags hook up the pointer events, and the observe helper queues each handler so
 * that it runs with the whole world. A drag start records the source in the UnifiedDragState
 * resource, enter and leave change only SlotVisualState, and a drop writes an
 * InventoryTransferRequest. Drop handlers take what is moved from the dragged element's own
 * components, not from the drag state.
 */
#include "core_game/ui/widgets/inventory_grid/drag.hpp"

#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/ui/widgets/inventory_grid/buffer_ops.hpp"
#include "input/input.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;
using tw::input::KeyCode;

namespace {

auto logger() { return tw::log::target("tarnwright::inventory_grid"); }

template <class Kind>
using PointerOn = On<Pointer<Kind>>;

// insert replaces the whole component, so flags that s leaves out become false. The contains check
// matters because handlers run queued, when the element may already be gone.
void set_visual(World& w, Entity e, SlotVisualState s) {
  if (w.contains(e)) w.entity_mut(e).insert(s);
}

void on_mouse_drag_start(World& w, Entity cell, PointerButton button) {
  const auto* d = w.get<Draggable>(cell);
  if (!d) return;
  logger()->info("Mouse drag started: slot {} (owner: {})", d->slot, d->owner.to_string());
  auto& drag = w.resource_mut<UnifiedDragState>();
  // A set source doubles as the mark of a drag in progress: on_drag_enter ignores events without
  // it, and the right-click split does nothing while it is set.
  drag.source = d->owner;
  drag.source_element = drag.dragged_element = cell;
  drag.source_slot = d->slot;
  drag.aux_element.reset();
  drag.button = button;
  record_modifiers(w, drag);
  set_visual(w, cell, SlotVisualState{.dragging = true});
}

void on_drag_enter(World& w, Entity cell) {
  const auto& drag = w.resource<UnifiedDragState>();
  const auto* t = w.get<DropTarget>(cell);
  if (!drag.source || !t) return;
  logger()->info("Drag entered slot {} (owner: {})", t->slot, t->owner.to_string());
  const Entity src = drag.source_element;
  bool valid = false;
  // A source cell is judged by drop_is_valid. A source without Draggable is valid if it is a
  // buffer slot, and one that has been despawned makes the hovered cell show as invalid.
  if (const auto* d = w.contains(src) ? w.get<Draggable>(src) : nullptr)
    valid = drop_is_valid(w, *d, *t);
  else
    valid = w.contains(src) && (w.has<BufferInputDropTarget>(src) || w.has<BufferOutputDropTarget>(src));
  set_visual(w, cell, SlotVisualState{.drag_hover = true, .valid_target = valid, .invalid_target = !valid});
}

void on_drag_leave(World& w, Entity e) {
  logger()->info("Drag left entity {}", e.to_string());
  const auto* s = w.get<SlotVisualState>(e);
  // Drops only the hover and validity flags; a cell that is not marked as hovered is left
  // untouched.
  if (s && s->drag_hover) set_visual(w, e, SlotVisualState{.dragging = s->dragging, .focused = s->focused});
}

bool is_drag_source(const World& w, Entity e) {
  return w.has<Draggable>(e) || w.has<BufferInputDropTarget>(e) || w.has<BufferOutputDropTarget>(e);
}

// The element a drop carries: the pointer's press may have hit a part of a cell or buffer slot, which stands
// for the element it belongs to.
Entity dragged_element(const World& w, Entity hit) {
  // Climbs the ChildOf links until a drag source is found. For a press on an icon inside a cell,
  // the icon fails the test and its parent cell is returned. When the chain ends without a match,
  // the original hit comes back and the drop handler rejects it with a warning.
  for (std::optional<Entity> at = hit; at && w.contains(*at);) {
    if (is_drag_source(w, *at)) return *at;
    const auto* parent = w.get<ChildOf>(*at);
    at = parent ? std::optional(parent->parent) : std::nullopt;
  }
  return hit;
}

void on_mouse_drag_drop(World& w, Entity dropped, Entity target) {
  logger()->info("Drop: {} onto {}", dropped.to_string(), target.to_string());
  const auto* t = w.get<DropTarget>(target);
  if (!t) {
    logger()->warn("Drop target missing DropTarget component");
    return;
  }
  const DropTarget to = *t;
  if (const auto* d = w.get<Draggable>(dropped)) {
    apply_inventory_drop(w, *d, to);
  } else if (const auto* in = w.get<BufferInputDropTarget>(dropped)) {
    logger()->info("Dragging from input buffer to inventory");
    move_buffer_stack_into_slot<BeltInputBuffer>(w, in->building, to.owner, to.slot);
  } else if (const auto* out = w.get<BufferOutputDropTarget>(dropped)) {
    logger()->info("Dragging from output buffer to inventory");
    move_buffer_stack_into_slot<BeltOutputBuffer>(w, out->building, to.owner, to.slot);
  } else {
    logger()->warn("Dropped entity is neither Draggable nor a buffer");
    return;
  }
  // The visuals clear as soon as the request is written, without waiting for the outcome of the
  // transfer.
  set_visual(w, dropped, {});
  set_visual(w, target, {});
  w.resource_mut<UnifiedDragState>().empty();
}

// Resets every slot rather than just the source, so hover marks left on other elements go too.
void end_drag(World& w, const char* message) {
  logger()->info("{}", message);
  reset_all_slot_visuals(w);
  w.resource_mut<UnifiedDragState>().empty();
}

void on_buffer_as_source_drag_start(World& w, Entity e, PointerButton button) {
  bool has_items = false;
  if (const auto* in = w.get<BufferInputDropTarget>(e)) {
    // The building can be gone while its panel element still exists, so it is checked before its
    // buffer is read. An empty buffer starts no drag.
    const auto* b = w.contains(in->building) ? w.get<BeltInputBuffer>(in->building) : nullptr;
    has_items = b && b->item_type && b->quantity > 0;
  } else if (const auto* out = w.get<BufferOutputDropTarget>(e)) {
    const auto* b = w.contains(out->building) ? w.get<BeltOutputBuffer>(out->building) : nullptr;
    has_items = b && b->item_type && b->quantity > 0;
  }
  if (!has_items) return;
  logger()->info("Drag started from buffer {}", e.to_string());
  auto& drag = w.resource_mut<UnifiedDragState>();
  // Setting a source marks the drag as running. The buffer itself is identified by the dragged
  // element, whose component gives the drop handler the building.
  drag.source = InventoryRef::active_mekframe();
  drag.source_element = drag.dragged_element = e;
  drag.source_slot = 0;
  drag.aux_element.reset();
  drag.button = button;
  record_modifiers(w, drag);
  set_visual(w, e, SlotVisualState{.dragging = true});
}

void on_buffer_drag_enter(World& w, Entity e) {
  const auto& drag = w.resource<UnifiedDragState>();
  // Only stacks from inventory slots can go into a buffer, so a drag from another buffer gets no
  // highlight here, and on_buffer_drag_drop turns it down.
  if (!drag.source || !w.contains(drag.source_element) || !w.has<Draggable>(drag.source_element)) return;
  if (!w.has<BufferInputDropTarget>(e) && !w.has<BufferOutputDropTarget>(e)) return;
  logger()->info("Drag entered buffer {}", e.to_string());
  set_visual(w, e, SlotVisualState{.drag_hover = true, .valid_target = true});
}

void on_buffer_drag_drop(World& w, Entity dropped, Entity target) {
  logger()->info("Drop: {} onto buffer {}", dropped.to_string(), target.to_string());
  const auto* d = w.get<Draggable>(dropped);
  if (!d) {
    logger()->warn("Dropped entity missing Draggable component");
    return;
  }
  const Draggable from = *d;
  if (const auto* in = w.get<BufferInputDropTarget>(target))
    move_inventory_stack_to_buffer<BeltInputBuffer>(w, from.owner, from.slot, in->building);
  else if (const auto* out = w.get<BufferOutputDropTarget>(target))
    move_inventory_stack_to_buffer<BeltOutputBuffer>(w, from.owner, from.slot, out->building);
  set_visual(w, dropped, {});
  set_visual(w, target, {});
  w.resource_mut<UnifiedDragState>().empty();
}

void set_hover(World& w, Entity e) { w.resource_mut<UnifiedDragState>().hover_element = e; }

// Each observer acts on the world once the pointer event's commands apply; the grid's rules need the whole world.
template <class Kind, class F>
void observe(EntityCommands& ec, F f) {
  // The command runs after the observer has returned, so the event and f are copied into it
  // instead of being captured by reference.
  ec.observe([f](PointerOn<Kind> ev, Commands cmd) {
    cmd.queue([f, target = ev.entity(), p = *ev](World& w) { f(w, target, p); });
  });
}

}  // namespace

bool same_slot(const InventoryGridOwner& a, std::size_t a_slot, const InventoryGridOwner& b, std::size_t b_slot) {
  return a == b && a_slot == b_slot;
}

bool drop_is_valid(World& w, const Draggable& d, const DropTarget& t) {
  if (same_slot(d.owner, d.slot, t.owner, t.slot)) return false;
  const Inventory* inv = owner_inventory(w, d.owner);
  // False once the source inventory is missing or its slot was emptied during the drag. The range
  // test must come first: with 10 slots, index 10 is refused before slots[10] is read.
  return inv && d.slot < inv->slots.size() && inv->slots[d.slot].has_value();
}

void apply_inventory_drop(World& w, const Draggable& s, const DropTarget& t) {
  // Just the mekframe and the core get the same-slot shortcut; for another owner kind the request
  // is written even when both slots match.
  const bool local_kind =
      s.owner.kind == InventoryRef::Kind::ActiveMekframe || s.owner.kind == InventoryRef::Kind::Tier1Core;
  if (local_kind && same_slot(s.owner, s.slot, t.owner, t.slot)) return;
  w.write_message(InventoryTransferRequest{s.owner, s.slot, t.owner, t.slot, std::nullopt});
}

void record_modifiers(World& w, UnifiedDragState& drag) {
  // With no keyboard resource all three flags become false, so values from an earlier drag do not
  // linger.
  const auto* keys = w.get_resource<tw::input::ButtonInput<KeyCode>>();
  auto held = [keys](KeyCode a, KeyCode b) { return keys && (keys->pressed(a) || keys->pressed(b)); };
  drag.ctrl_held = held(KeyCode::ControlLeft, KeyCode::ControlRight);
  drag.shift_held = held(KeyCode::ShiftLeft, KeyCode::ShiftRight);
  drag.alt_held = held(KeyCode::AltLeft, KeyCode::AltRight);
}

void reset_all_slot_visuals(World& w) {
  // The entities are gathered first so that the query is finished before components are changed.
  // Nothing is removed in between, so the result of get_mut is dereferenced without a check.
  std::vector<Entity> all;
  for (Entity e : w.query<Entity, With<SlotVisualState>>()) all.push_back(e);
  for (Entity e : all) *w.get_mut<SlotVisualState>(e) = SlotVisualState{};
}

void observe_cell_drags(EntityCommands& cell) {
  observe<DragStart>(cell,
                     [](World& w, Entity e, const Pointer<DragStart>& p) { on_mouse_drag_start(w, e, p.button); });
  observe<Drag>(cell, [](World&, Entity, const Pointer<Drag>&) {});
  observe<DragEnter>(cell, [](World& w, Entity e, const Pointer<DragEnter>&) { on_drag_enter(w, e); });
  observe<DragOver>(cell, [](World& w, Entity e, const Pointer<DragOver>&) { set_hover(w, e); });
  observe<DragLeave>(cell, [](World& w, Entity e, const Pointer<DragLeave>&) { on_drag_leave(w, e); });
  observe<DragDrop>(cell, [](World& w, Entity e, const Pointer<DragDrop>& p) {
    if (p.dragged) on_mouse_drag_drop(w, dragged_element(w, *p.dragged), e);
  });
  observe<DragEnd>(cell, [](World& w, Entity, const Pointer<DragEnd>&) { end_drag(w, "Mouse drag ended"); });
}

void observe_buffer_drags(EntityCommands& el) {
  observe<DragStart>(
      el, [](World& w, Entity e, const Pointer<DragStart>& p) { on_buffer_as_source_drag_start(w, e, p.button); });
  observe<DragEnd>(el, [](World& w, Entity, const Pointer<DragEnd>&) { end_drag(w, "Buffer drag ended"); });
  observe<DragDrop>(el, [](World& w, Entity e, const Pointer<DragDrop>& p) {
    if (p.dragged) on_buffer_drag_drop(w, dragged_element(w, *p.dragged), e);
  });
  observe<DragEnter>(el, [](World& w, Entity e, const Pointer<DragEnter>&) { on_buffer_drag_enter(w, e); });
  observe<DragLeave>(el, [](World& w, Entity e, const Pointer<DragLeave>&) {
    logger()->info("Drag left buffer {}", e.to_string());
    // Unlike on_drag_leave, this clears all flags, dragging and focused included.
    set_visual(w, e, {});
  });
  observe<DragOver>(el, [](World& w, Entity e, const Pointer<DragOver>&) { set_hover(w, e); });
}

}  // namespace tarn
