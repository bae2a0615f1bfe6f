#pragma once
// The inventory grid: one inventory shown as square cells with icon and count, re-read from its owner every
// frame, with a tooltip, drag-and-drop colours, mouse drag and drop, gamepad carry and click shortcuts.
// The panels spawn it and make the root their child; the grid needs nothing else:
//
//   Entity grid = spawn_inventory_grid(cmd, font, inventory.slots.size(), InventoryRef::active_mekframe(), style);
//   cmd.entity(panel_body).add_child(grid);
//
// Every stack move, between inventories or between a slot and a machine's belt buffer (buffer_ops.hpp), goes to
// the server as InventoryTransferRequest (on a host and in single player through the local loop, so the same
// rules apply everywhere).
#include <cstddef>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "asset/font.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "ecs/ecs.hpp"
#include "networking/events.hpp"
#include "ui/plugin.hpp"

namespace tarn {

class ItemRegistry;

// Whose inventory a grid shows; two owners are the same when kind and building agree.
using InventoryGridOwner = InventoryRef;

struct InventoryGridStyle {
  tw::ui::UiRect padding{};
  std::size_t columns = 1;
  tw::ui::Color grid_background, slot_background, slot_border, count_color;
  tw::ui::Color tooltip_background, tooltip_border, tooltip_text_color;
  float cell_size = 50, icon_size = 48, gap = 5;
  float count_font_size = 12, tooltip_font_size = 14;
};

struct AccessibleMaterialsGrid {};
struct AccessibleMaterialsCell {
  std::size_t index = 0;
};
struct AccessibleMaterialsIcon {};
struct AccessibleMaterialsCount {};
struct InventoryTooltip {};
struct InventoryTooltipText {};

// The stack a drag from this cell picks up, and where a drop onto it goes.
struct Draggable {
  InventoryGridOwner owner;
  std::size_t slot = 0;
};
struct DropTarget {
  InventoryGridOwner owner;
  std::size_t slot = 0;
};

struct SlotVisualState {
  bool dragging = false, drag_hover = false, valid_target = false, invalid_target = false, focused = false;
  friend bool operator==(const SlotVisualState&, const SlotVisualState&) = default;
};

// The elements a building panel shows for a machine's input and output buffer.
struct BufferInputDropTarget {
  tw::ecs::Entity building;
};
struct BufferOutputDropTarget {
  tw::ecs::Entity building;
};

// On the carried cell while the gamepad carries its stack.
struct GamepadPickedUp {
  InventoryGridOwner owner;
  std::size_t slot = 0;
  tw::ecs::Entity cell;
};

enum class CarryState : std::uint8_t { None, Carrying };

// The mouse drag or gamepad carry in progress; `source` absent is the empty state.
struct UnifiedDragState {
  std::optional<InventoryGridOwner> source;
  tw::ecs::Entity source_element;
  std::size_t source_slot = 0;
  tw::ecs::Entity carried_element;
  CarryState carry = CarryState::None;
  tw::ecs::Entity dragged_element;
  std::optional<tw::ecs::Entity> aux_element;
  std::optional<tw::ui::PointerButton> button;
  std::optional<tw::ecs::Entity> hover_element;
  bool ctrl_held = false, shift_held = false, alt_held = false;

  // Emptying keeps the element fields.
  void empty() {
    source.reset();
    button.reset();
    hover_element.reset();
  }
};

// Stops the program with the first style check that fails (columns, cell size, icon size).
void check_inventory_grid_style(std::size_t slot_count, const InventoryGridStyle& style);
tw::ecs::Entity spawn_inventory_grid(tw::ecs::Commands& cmd, const tw::asset::Handle<tw::asset::Font>& font,
                                     std::size_t slot_count, const InventoryGridOwner& owner,
                                     const InventoryGridStyle& style);

// Queues one request for the whole stack of `slot`, to no particular target slot.
void send_inventory_transfer_request(const InventoryGridOwner& source, const InventoryGridOwner& target,
                                     std::size_t source_slot, tw::ecs::Commands& cmd);
// Ends a carry (marker and highlight off) and a drag (source highlight off) and forgets the hover.
void clear_unified_drag_state(tw::ecs::Commands& cmd, UnifiedDragState& drag);

// The inventory an owner names in this world: the single active mekframe's (none when there is not exactly one),
// a tier-1 core's, or a splitter's or merger's buffer. Null when it does not exist.
const Inventory* owner_inventory(tw::ecs::World& world, const InventoryGridOwner& owner);
// The slot view of the binding: count text and icon of a non-empty slot.
struct SlotView {
  std::string count;
  tw::asset::Handle<tw::asset::Image> icon;
};
std::optional<SlotView> slot_view(const std::optional<ItemStack>& slot, const ItemRegistry& items,
                                  const InventoryGridOwner& owner);
// Stops the program on a style the tooltip cannot be placed with.
void check_tooltip_style(const InventoryGridStyle& style);
// Where the tooltip of a cell sits in its grid, from the two nodes' last layout: left, top in logical px, on the
// cell's top-left corner 18 px higher and never above the grid. The cell as laid out, since the row length
// follows the grid's width and not the style's column count.
std::pair<float, float> tooltip_position(const tw::ui::ComputedNode& grid, const tw::ui::ComputedNode& cell);

void update_inventory_grids(tw::ecs::World& world);
void update_inventory_tooltip(tw::ecs::World& world);
void update_slot_visuals(
    tw::ecs::Query<tw::ecs::Entity, const SlotVisualState&, tw::ui::BackgroundColor&, tw::ui::BorderColor&,
                   tw::ecs::Opt<const tw::ecs::ChildOf>, tw::ecs::Changed<SlotVisualState>>
        elements,
    tw::ecs::Query<const InventoryGridStyle&> styles);
void sync_inventory_focus_highlight(
    tw::ecs::Res<tw::ui::InputFocus> focus,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<SlotVisualState>, tw::ecs::With<AccessibleMaterialsCell>> cells);

// The shortcuts and the gamepad carry, which panels order their own input handling around.
enum class InventoryGridSystems { Shortcuts };

struct InventoryGridPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
