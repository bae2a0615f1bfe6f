/*
 * Spawns the pieces building panels are put together from, and finds and links the cells of their
 * inventory grids. The spawn helpers queue their work on the caller's Commands, so a returned
 * entity can be given a parent at once but is in the world only after a flush. Once a grid exists,
 * grid_cells puts its cells in index order and wire_grid turns that list into navigation edges.
 * Missing panel texts or item icons panic, while a missing item name falls back to a dash.
 */
#include "core_game/building_management/building_ui/panel_nodes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/panic.hpp"
#include "core_game/players.hpp"
#include "main_menu/focus/menu_focus.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;

// True in a frame where the singleton's permissions were added or changed. Without a singleton the
// query is empty and the condition stays false.
tw::app::Condition recipe_permissions_changed() {
  return tw::app::Condition(
      [](Query<Entity, With<RecipePermissionsSingleton>, Or<Added<RecipePermissions>, Changed<RecipePermissions>>> q) {
        return !q.is_empty();
      });
}

Node panel_node(Val w, Val h) {
  Node n;
  n.width = w;
  n.height = h;
  return n;
}

Entity panel_text(Commands& cmd, const std::string& s, const tw::asset::Handle<tw::asset::Font>& font, float size,
                  Color c) {
  TextFont f;
  f.asset = font;
  f.font_size = size;
  return cmd.spawn(Text{s}, f, TextColor{c}).id();
}

// A centred text that never wraps. FittedMenuLabel records the intended size and the insets, which
// the label fitting needs to shrink a long translation.
Entity panel_label(Commands& cmd, const std::string& s, const tw::asset::Handle<tw::asset::Font>& font, float size,
                   Color c, float insets) {
  const Entity t = panel_text(cmd, s, font, size, c);
  cmd.entity(t).insert(TextLayout{Justify::Center, LineBreak::NoWrap}, FittedMenuLabel{size, insets});
  return t;
}

// With a zero basis and equal growth, sibling cells share the width evenly whatever their texts
// are. The zero minimum lets a cell become narrower than its label.
Node label_cell(JustifyContent justify) {
  Node n;
  n.flex_grow = 1;
  n.flex_basis = Val::Px(0);
  n.min_width = Val::Px(0);
  n.align_items = AlignItems::Center;
  n.justify_content = justify;
  return n;
}

Entity panel_plate(Commands& cmd, Node n, Color bg, const std::string& s,
                   const tw::asset::Handle<tw::asset::Font>& font, float size, Color c) {
  // Overrides whatever alignment the caller's node had, so the label is centred in the plate.
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Entity box = cmd.spawn(n, BackgroundColor{bg}).id();
  constexpr float kPlateRoom = 8;
  cmd.entity(box).add_child(panel_label(cmd, s, font, size, c, kPlateRoom));
  return box;
}

Entity panel_close_button(Commands& cmd, const BaseUiAssets& fonts, const LoadedLocalization& texts, float inset) {
  Node n = panel_node(Val::Px(25), Val::Px(25));
  n.position_type = PositionType::Absolute;
  // A positive inset becomes a negative offset and pushes the button outwards past the parent's
  // top right corner.
  n.right = n.top = Val::Px(-inset);
  n.padding = UiRect::px(0, 0, 3, 0);
  n.border = UiRect::all(Val::Px(4));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Entity b =
      cmd.spawn(Button{}, n, BorderColor::all(panel_rgba(0.682f, 0.682f, 0.82f)), BuildingPopupCloseButton{}).id();
  cmd.entity(b).add_child(
      panel_text(cmd, texts.core.buildings.close, fonts.oxanium_bold, 16, panel_rgba(0.682f, 0.682f, 0.682f, 0.96f)));
  return b;
}

// Looks up a building's panel texts and returns a reference, not a copy, so it must not outlive
// the localization. It panics when the building or its UI texts are missing, and when the texts
// are of another type than T.
template <class T>
const T& building_panel_texts(const LoadedLocalization& texts, std::string_view id) {
  const BuildingDetails* d = find_building(texts.core.buildings, id);
  if (!d || !d->ui) panic(fmt::format("{}: missing UI localization", id));
  const T* ui = std::get_if<T>(&*d->ui);
  if (!ui) panic(fmt::format("{}: unexpected UI variant in localization", id));
  return *ui;
}
// The template's body is visible only here, so each type a panel asks for needs its own
// instantiation; a new one without it fails to link.
template const ProductionUiStrings& building_panel_texts(const LoadedLocalization&, std::string_view);
template const SimpleUiStrings& building_panel_texts(const LoadedLocalization&, std::string_view);
template const Tier1CoreUiStrings& building_panel_texts(const LoadedLocalization&, std::string_view);
template const LogisticsInventoryUiStrings& building_panel_texts(const LoadedLocalization&, std::string_view);
template const PowerGridUiStrings& building_panel_texts(const LoadedLocalization&, std::string_view);

// Returns the grid and not the outer box, because the grid is the parent that grid_cells matches
// cells against.
Entity spawn_materials_box(Commands& cmd, Entity root, const BaseUiAssets& f, const std::string& label,
                           std::size_t slots) {
  Node mn = panel_node(Val::Px(243), Val::Px(344));
  mn.flex_direction = FlexDirection::Column;
  // The top margin of -344 px cancels the box's own height, so in a column it takes up no room and
  // stands beside the content before it, 527 px from the left. Change the height and the margin
  // together.
  mn.margin = UiRect::px(527, 0, -344, 0);
  mn.border = UiRect::all(Val::Px(2));
  const Entity m = cmd.spawn(mn, BorderColor::all(panel_light_grey()), BackgroundColor{panel_bg(0.65f)}).id();
  Node m1 = panel_node(Val::Px(164), Val::Px(20));
  // Lifts the label plate out of the box: its 20 px height plus the 2 px border make 22. The -2 on
  // the left lines it up with the border's outer edge.
  m1.margin = UiRect::px(-2, 0, -22, 0);
  m1.padding = UiRect::px(0, 0, 2, 0);
  const Entity grid =
      spawn_inventory_grid(cmd, f.oxanium_regular, slots, InventoryRef::active_mekframe(), materials_grid_style());
  cmd.entity(m).add_children(
      {panel_plate(cmd, m1, panel_light_grey(), label, f.oxanium_medium, 16, panel_ink()), grid});
  cmd.entity(root).add_child(m);
  return grid;
}

InventoryGridStyle materials_grid_style() {
  InventoryGridStyle s;
  s.padding = UiRect::px(12, 8, 8, 8);
  // Four cells of 50 px with three gaps of 5 px take 215 px, which fits the 243 px materials box
  // along with the padding.
  s.columns = 4;
  s.grid_background = panel_rgba(0.1f, 0.1f, 0.15f, 0.3f);
  s.slot_background = panel_rgba(0.05f, 0.05f, 0.08f, 0.2f);
  s.slot_border = panel_rgba(0.65f, 0.68f, 0.82f, 0.85f);
  s.count_color = panel_rgba(0.85f, 0.85f, 0.9f, 0.95f);
  s.tooltip_background = panel_rgba(0.05f, 0.05f, 0.08f, 0.95f);
  s.tooltip_border = panel_rgba(0.6f, 0.6f, 0.95f, 1.0f);
  s.tooltip_text_color = panel_rgba(0.95f, 0.95f, 1.0f, 1.0f);
  s.cell_size = 50;
  s.icon_size = 48;
  s.gap = 5;
  s.count_font_size = 12;
  s.tooltip_font_size = 16;
  return s;
}

std::vector<std::optional<Entity>> grid_cells(World& world, Entity grid) {
  return grid_cells(world.query<Entity, const AccessibleMaterialsCell&, const ChildOf&>(), grid);
}

// Places each cell of this grid at its own index, whatever order the query returns. Indices that
// no cell has stay empty, and a grid without cells gives an empty list.
std::vector<std::optional<Entity>> grid_cells(const MaterialsCells& all, Entity grid) {
  std::vector<std::optional<Entity>> cells;
  for (auto [e, cell, parent] : all) {
    if (parent.parent != grid) continue;
    if (cells.size() <= cell.index) cells.resize(cell.index + 1);
    cells[cell.index] = e;
  }
  return cells;
}

// Links neighbouring cells for directional navigation. With four columns, cell 5 is joined to cell
// 4 on its left and cell 1 above. A missing cell gets no edges and is not bridged over.
void wire_grid(DirectionalNavigationMap& map, const std::vector<std::optional<Entity>>& cells, std::size_t columns,
               std::optional<Entity> anchor, bool anchor_east) {
  if (columns == 0) return;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i]) continue;
    // Only a cell that does not start its row has a left neighbour, which also keeps i - 1 from
    // running below zero. Row starts lead west to the anchor instead, if there is one.
    if (i % columns != 0) {
      if (cells[i - 1]) map.add_symmetrical_edge(*cells[i - 1], *cells[i], CompassOctant::East);
    } else if (anchor) {
      // The way from the anchor into the grid is added only on request; otherwise the anchor's own
      // east link is left to the caller.
      if (anchor_east) map.add_edge(*anchor, *cells[i], CompassOctant::East);
      map.add_edge(*cells[i], *anchor, CompassOctant::West);
    }
    if (i >= columns && cells[i - columns])
      map.add_symmetrical_edge(*cells[i - columns], *cells[i], CompassOctant::South);
  }
}

std::string item_display_name(const LoadedLocalization* texts, ItemType item) {
  // Without texts or without an entry for the item, a dash stands in for the name.
  const auto* d = texts ? item_by_kind(texts->core.items, std::size_t(item)) : nullptr;
  return d ? d->name : "-";
}

std::string item_display_name(const World& world, ItemType item) {
  return item_display_name(world.get_resource<LoadedLocalization>(), item);
}

std::string buffer_text(const LoadedLocalization* texts, std::optional<ItemType> item, std::uint32_t quantity) {
  if (!item) return "Empty";
  return fmt::format("{} x{}", item_display_name(texts, *item), quantity);
}

std::string buffer_text(const World& world, std::optional<ItemType> item, std::uint32_t quantity) {
  return buffer_text(world.get_resource<LoadedLocalization>(), item, quantity);
}

void show_item_icon(Mut<Node>& node, Mut<ImageNode>& image, const ItemRegistry* items, std::optional<ItemType> item) {
  // Without an item the node is taken out of the layout and its old image is left in place. With
  // an item, an absent registry is treated like a missing icon and panics.
  const Display shown = item ? Display::Flex : Display::None;
  const auto* icon = item && items ? items->item_icon(*item) : nullptr;
  if (item && !icon) panic(fmt::format("Missing icon for item: {}", item_type_id(*item)));
  // Compared first and written only on a difference, so an unchanged icon does not mark the node
  // or image as changed every frame.
  if (node.get().display != shown) node->display = shown;
  if (icon && image.get().image != *icon) image->image = *icon;
}

std::size_t active_mekframe_slots(World& world) {
  // Takes the first active mekframe the query yields. With none the count is 0, the same as for an
  // inventory without slots, so open_building_popup checks separately that an inventory exists.
  for (const auto& inv : world.query<const MekframeInventory&, With<ActiveMekFrame>>()) return inv.inner.slots.size();
  return 0;
}

}  // namespace tarn
