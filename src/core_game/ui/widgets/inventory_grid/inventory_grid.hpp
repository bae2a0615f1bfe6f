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
#include "core_game/building_management/model.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/players.hpp"
#include "ecs/ecs.hpp"
#include "localization/runtime/runtime.hpp"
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

// The inventories an owner can name, as a system's queries reach them.
using ActiveMekframeInventories = tw::ecs::Query<const MekframeInventory&, tw::ecs::With<ActiveMekFrame>>;
struct OwnerInventories {
  const ActiveMekframeInventories& mekframes;
  const tw::ecs::Query<const Tier1CoreInventory&>& cores;
  const tw::ecs::Query<const Splitter&>& splitters;
  const tw::ecs::Query<const Merger&>& mergers;
};
// The inventory an owner names: the single active mekframe's (none when there is not exactly one), a tier-1
// core's, or a splitter's or merger's buffer. Null when it does not exist.
const Inventory* owner_inventory(const OwnerInventories& inventories, const InventoryGridOwner& owner);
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

using GridRoots = tw::ecs::Query<tw::ecs::Entity, const InventoryGridOwner&, const InventoryGridStyle&,
                                 tw::ecs::Mut<tw::ui::Node>, tw::ecs::With<AccessibleMaterialsGrid>>;
using BoundCells = tw::ecs::Query<const AccessibleMaterialsCell&, const tw::ecs::ChildOf&>;
using GridIcons = tw::ecs::Query<tw::ecs::Opt<const tw::ecs::ChildOf>, tw::ecs::Mut<tw::ui::Node>,
                                 tw::ecs::Mut<tw::ui::ImageNode>, tw::ecs::With<AccessibleMaterialsIcon>>;
using GridCounts = tw::ecs::Query<tw::ecs::Opt<const tw::ecs::ChildOf>, tw::ecs::Mut<tw::ui::Node>,
                                  tw::ecs::Mut<tw::ui::Text>, tw::ecs::With<AccessibleMaterialsCount>>;
// Each shown grid's cells follow its owner's inventory: icon and count of every filled slot, written on change.
void update_inventory_grids(std::optional<tw::ecs::Res<tw::app::State<GameMode>>> mode,
                            tw::ecs::Res<ItemRegistry> items, ActiveMekframeInventories mekframes,
                            tw::ecs::Query<const Tier1CoreInventory&> cores, tw::ecs::Query<const Splitter&> splitters,
                            tw::ecs::Query<const Merger&> mergers, GridRoots roots, BoundCells cells,
                            tw::ecs::Query<const InventoryGridStyle&> styles, GridIcons icons, GridCounts counts);
using GridTooltips = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::ui::Node>, tw::ecs::Opt<const tw::ecs::ChildOf>,
                                    tw::ecs::With<InventoryTooltip>>;
using GridTooltipTexts =
    tw::ecs::Query<const tw::ecs::ChildOf&, tw::ecs::Mut<tw::ui::Text>, tw::ecs::With<InventoryTooltipText>>;
using HoverableCells = tw::ecs::Query<tw::ecs::Entity, const AccessibleMaterialsCell&, const tw::ui::Interaction&,
                                      const tw::ecs::ChildOf&>;
// The hovered filled cell's item name, in a tooltip above the cell; every other tooltip hidden.
void update_inventory_tooltip(HoverableCells cells, tw::ecs::Query<const InventoryGridOwner&> owners,
                              ActiveMekframeInventories mekframes, tw::ecs::Query<const Tier1CoreInventory&> cores,
                              tw::ecs::Query<const Splitter&> splitters, tw::ecs::Query<const Merger&> mergers,
                              std::optional<tw::ecs::Res<LoadedLocalization>> texts,
                              tw::ecs::Query<const InventoryGridStyle&> styles,
                              tw::ecs::Query<const tw::ui::ComputedNode&> nodes, GridTooltips tips,
                              GridTooltipTexts tip_texts);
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
