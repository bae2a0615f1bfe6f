/*
 * Builds the entity tree of one grid: a root, one cell per slot with an icon and a count inside,
 * and a single hidden tooltip shared by the cells. The root carries the owner and the style, and
 * the cells carry their slot index, which is what the update systems later use to find the right
 * stack. Icons, counts and tooltip start hidden and without content, so a new grid shows bare
 * cells until those systems have run.
 */
#include <cmath>
#include <string>

#include "core_game/panic.hpp"
#include "core_game/ui/widgets/inventory_grid/drag.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "core_game/ui/widgets/tooltips.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;

namespace {

Entity spawn_cell(Commands& cmd, const tw::asset::Handle<tw::asset::Font>& font, std::size_t i,
                  const InventoryGridOwner& owner, const InventoryGridStyle& style) {
  Node n;
  n.width = Val::Px(style.cell_size);
  n.height = Val::Px(style.cell_size);
  n.border = UiRect::all(Val::Px(1));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  EntityCommands cell =
      cmd.spawn(n, Button{}, BackgroundColor{style.slot_background}, BorderColor::all(style.slot_border),
                AccessibleMaterialsCell{i}, Draggable{owner, i}, DropTarget{owner, i}, Pickable{}, SlotVisualState{},
                Name{std::string(inventory_ref_kind_name(owner.kind)) + "::Slot" + std::to_string(i)});
  observe_cell_drags(cell);
  Node icon;
  icon.width = Val::Px(style.icon_size);
  icon.height = Val::Px(style.icon_size);
  icon.align_items = AlignItems::Center;
  icon.justify_content = JustifyContent::Center;
  icon.display = Display::None;
  Node count;
  // Absolute, so the number lies over the icon in the bottom right corner and takes no part in
  // centring it.
  count.position_type = PositionType::Absolute;
  count.right = Val::Px(2);
  count.bottom = Val::Px(0);
  count.display = Display::None;
  TextFont f;
  f.asset = font;
  f.font_size = style.count_font_size;
  const Entity cell_id = cell.id();
  // Both children ignore picking, so the pointer meets the cell that carries the Button and the
  // drag components.
  cmd.entity(cell_id).add_children(
      {cmd.spawn(ImageNode{{}, Color::white()}, icon, AccessibleMaterialsIcon{}, Pickable::ignore()).id(),
       cmd.spawn(Text{}, f, TextColor{style.count_color}, count, AccessibleMaterialsCount{}, Pickable::ignore()).id()});
  return cell_id;
}

}  // namespace

void check_inventory_grid_style(std::size_t n, const InventoryGridStyle& s) {
  if (n > 0 && s.columns == 0) panic("InventoryGridStyle columns must be > 0 when slot_count > 0");
  // Written as !(x > 0) so that NaN fails too; x <= 0 would let it through.
  if (!(s.cell_size > 0)) panic("InventoryGridStyle cell_size must be > 0");
  if (!(s.icon_size > 0)) panic("InventoryGridStyle icon_size must be > 0");
  if (s.icon_size > s.cell_size) panic("InventoryGridStyle icon_size must be <= cell_size");
}

// Used at spawn and again by build_views on each run, so a lasting change to the root's layout
// belongs here. Cells wrap by width: with a gap of 5, five cells of 50 need 5 * 50 + 4 * 5 = 270
// px, and a narrower content box moves the fifth to the next row.
Node grid_root_node(const InventoryGridStyle& style) {
  Node n;
  n.display = Display::Flex;
  n.flex_direction = FlexDirection::Row;
  n.flex_wrap = FlexWrap::Wrap;
  n.width = Val::Percent(100);
  n.padding = style.padding;
  n.row_gap = Val::Px(style.gap);
  n.column_gap = Val::Px(style.gap);
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::FlexStart;
  return n;
}

Entity spawn_inventory_grid(Commands& cmd, const tw::asset::Handle<tw::asset::Font>& font, std::size_t n,
                            const InventoryGridOwner& owner, const InventoryGridStyle& style) {
  check_inventory_grid_style(n, style);
  const Entity root =
      cmd.spawn(AccessibleMaterialsGrid{}, owner, style, grid_root_node(style), BackgroundColor{style.grid_background})
          .id();
  // Zero slots leave a root with only its tooltip.
  for (std::size_t i = 0; i < n; ++i) cmd.entity(root).add_child(spawn_cell(cmd, font, i, owner, style));
  TooltipLayout layout;
  // Starting offsets only; update_inventory_tooltip overwrites left and top when it shows the
  // tooltip.
  layout.left = Val::Px(12);
  layout.top = Val::Px(8);
  layout.padding = UiRect::all(Val::Px(8));
  layout.border = UiRect::all(Val::Px(2));
  const auto [tip, text] = spawn_tooltip_node(
      cmd, font, layout,
      {style.tooltip_background, style.tooltip_border, style.tooltip_text_color, style.tooltip_font_size});
  cmd.entity(tip).insert(InventoryTooltip{});
  cmd.entity(text).insert(InventoryTooltipText{});
  // Being a child of the root is what ties the tooltip to its grid: update_inventory_tooltip
  // matches it by parent, and its offsets count from the root.
  cmd.entity(root).add_child(tip);
  return root;
}

}  // namespace tarn
