#pragma once
// Small node builders shared by the building panels: a sized box, a text, a label plate, the close button,
// the panel texts of a building with their type check, and the grid wiring of the focus map.
//
//   panel_label(cmd, s.power_use, f.oxanium_regular, 13, ink, 0);   // fitted to its cell each frame
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/mekframes/panel_style.hpp"
#include "core_game/ui/widgets/inventory_grid/drag.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "localization/runtime/runtime.hpp"

namespace tarn {

inline tw::ui::Color panel_light_grey() { return panel_rgba(0.804f, 0.804f, 0.804f); }
inline tw::ui::Color panel_ink() { return panel_rgba(0.373f, 0.373f, 0.471f); }
inline tw::ui::Color panel_bg(float a) { return panel_rgba(0.078f, 0.078f, 0.082f, a); }
inline tw::ui::Color panel_focus_bg() { return panel_rgba(1.0f, 0.75f, 0.35f, 0.2f); }
inline tw::ui::Color panel_slot_border() { return panel_rgba(0.4f, 0.4f, 0.45f, 0.8f); }
// The figures' colours: powered and online, short and tripped, and nothing known.
inline tw::ui::Color grid_green() { return panel_rgba(0.498f, 0.651f, 0.388f); }
inline tw::ui::Color grid_red(float a = 1.0f) { return panel_rgba(0.85f, 0.23f, 0.23f, a); }
inline tw::ui::Color grid_grey() { return panel_rgba(0.5f, 0.5f, 0.5f); }

// A buffer slot's look: the focus colours while it holds the focus, else a plain bordered slot.
inline void style_panel_slot(bool focused, tw::ui::BackgroundColor& bg, tw::ui::BorderColor& border) {
  bg.color = focused ? panel_focus_bg() : tw::ui::Color::none();
  border = tw::ui::BorderColor::all(focused ? panel_focus_border() : panel_slot_border());
}

// The recipe permissions were added or changed this frame: an open panel's recipe list follows them.
tw::app::Condition recipe_permissions_changed();

// A node of the given size (Auto where not wanted).
tw::ui::Node panel_node(tw::ui::Val w, tw::ui::Val h);
tw::ecs::Entity panel_text(tw::ecs::Commands& cmd, const std::string& s, const tw::asset::Handle<tw::asset::Font>& font,
                           float size, tw::ui::Color c);
// A one-line label that shrinks from `size` to its parent's box less `insets` (the parent's padding and border
// and the room wanted beside the text), so a long word (the German texts) neither breaks nor runs out of the box.
tw::ecs::Entity panel_label(tw::ecs::Commands& cmd, const std::string& s,
                            const tw::asset::Handle<tw::asset::Font>& font, float size, tw::ui::Color c, float insets);
// The cell of a status row's label: all the row's width its fixed value box leaves (the label fits to it).
tw::ui::Node label_cell(tw::ui::JustifyContent justify);
// A box with background and one centred label (headers, label plates).
tw::ecs::Entity panel_plate(tw::ecs::Commands& cmd, tw::ui::Node n, tw::ui::Color bg, const std::string& s,
                            const tw::asset::Handle<tw::asset::Font>& font, float size, tw::ui::Color c);
// The frame's close button: absolute at the top right, bordered, "X".
tw::ecs::Entity panel_close_button(tw::ecs::Commands& cmd, const BaseUiAssets& fonts, const LoadedLocalization& texts,
                                   float inset);

// A buffer slot (icon frame and text); `Target` names the building for drops and transfers. The slot is named
// `name` and its icon `name` + "Icon", for the editor link's ui.get.
template <class Target, class IconM, class TextM>
tw::ecs::Entity panel_buffer_slot(tw::ecs::Commands& cmd, const BaseUiAssets& f, tw::ecs::Entity building,
                                  const std::string& name) {
  tw::ui::Node n = panel_node(tw::ui::Val::Percent(100), tw::ui::Val::Px(60));
  n.border = tw::ui::UiRect::all(tw::ui::Val::Px(1));
  n.column_gap = tw::ui::Val::Px(12);
  n.align_items = tw::ui::AlignItems::Center;
  const tw::ecs::Entity slot =
      cmd.spawn(tw::ui::Button{}, n, tw::ui::BorderColor::all(panel_slot_border()),
                tw::ui::BackgroundColor{tw::ui::Color::none()}, Target{building}, tw::ecs::Name{name})
          .id();
  tw::ui::Node frame = panel_node(tw::ui::Val::Px(50), tw::ui::Val::Px(50));
  frame.border = tw::ui::UiRect::all(tw::ui::Val::Px(1));
  frame.align_items = tw::ui::AlignItems::Center;
  frame.justify_content = tw::ui::JustifyContent::Center;
  // The slot alone is hit, so a drag by its icon or text starts on the slot and drops it as the slot.
  const tw::ecs::Entity fr =
      cmd.spawn(frame, tw::ui::BorderColor::all(panel_slot_border()),
                tw::ui::BackgroundColor{panel_rgba(0.15f, 0.15f, 0.18f, 0.9f)}, tw::ui::Pickable::ignore())
          .id();
  tw::ui::Node icon = panel_node(tw::ui::Val::Px(48), tw::ui::Val::Px(48));
  icon.display = tw::ui::Display::None;
  cmd.entity(fr).add_child(
      cmd.spawn(icon, tw::ui::ImageNode{}, IconM{}, tw::ui::Pickable::ignore(), tw::ecs::Name{name + "Icon"}).id());
  const tw::ecs::Entity t = panel_text(cmd, "Empty", f.oxanium_regular, 16, panel_rgba(0.8f, 0.8f, 0.85f));
  cmd.entity(t).insert(TextM{}, tw::ui::Pickable::ignore());
  auto slot_commands = cmd.entity(slot);
  slot_commands.add_children({fr, t});
  // Stacks are dragged out of the buffer and dropped into it from the materials grid.
  observe_buffer_drags(slot_commands);
  return slot;
}

// A labelled rate row: the label, then the value box (marked `BoxM`), the item text and the unit.
struct PanelNoMarker {};
struct RateRowSizes {
  float label = 13, value = 15, small = 12;
};
template <class BoxM, class ValueM, class ItemM>
tw::ecs::Entity panel_rate_row(tw::ecs::Commands& cmd, const BaseUiAssets& f, const std::string& label,
                               const std::string& unit, RateRowSizes sz) {
  using namespace tw::ui;
  Node row = panel_node(Val::Percent(100), Val::Auto());
  row.align_items = AlignItems::Center;
  row.justify_content = JustifyContent::SpaceBetween;
  // A label and a group wider than the box (a long item name, the German texts) put the group on a line of its
  // own; squeezed onto one line the label broke inside its words.
  row.flex_wrap = FlexWrap::Wrap;
  row.row_gap = Val::Px(2);
  Node label_node;
  label_node.flex_shrink = 0;
  Node group;
  group.column_gap = Val::Px(6);
  group.align_items = AlignItems::Center;
  Node box = panel_node(Val::Px(45), Val::Px(24));
  box.border = UiRect::all(Val::Px(1.5f));
  box.align_items = AlignItems::Center;
  box.justify_content = JustifyContent::Center;
  const tw::ecs::Entity b = cmd.spawn(box, BackgroundColor{panel_rgba(0.05f, 0.05f, 0.05f, 0.9f)},
                                      BorderColor::all(panel_rgba(0.4f, 0.4f, 0.45f, 0.9f)), BoxM{})
                                .id();
  const tw::ecs::Entity v = panel_text(cmd, "0.0", f.oxanium_regular, sz.value, panel_rgba(0.85f, 0.85f, 0.9f));
  cmd.entity(v).insert(ValueM{});
  cmd.entity(b).add_child(v);
  const tw::ecs::Entity item = panel_text(cmd, "", f.oxanium_regular, sz.small, panel_rgba(0.78f, 0.82f, 0.9f));
  cmd.entity(item).insert(ItemM{});
  const tw::ecs::Entity g = cmd.spawn(group).id();
  cmd.entity(g).add_children(
      {b, item, panel_text(cmd, unit, f.oxanium_regular, sz.small, panel_rgba(0.68f, 0.78f, 0.9f, 0.9f))});
  const tw::ecs::Entity r = cmd.spawn(row).id();
  const tw::ecs::Entity l = panel_text(cmd, label, f.oxanium_regular, sz.label, panel_rgba(0.68f, 0.78f, 0.9f));
  cmd.entity(l).insert(label_node);
  cmd.entity(r).add_children({l, g});
  return r;
}

// The accessible-materials box right of a machine's figures: its label and the mekframe grid (returned).
tw::ecs::Entity spawn_materials_box(tw::ecs::Commands& cmd, tw::ecs::Entity root, const BaseUiAssets& f,
                                    const std::string& label, std::size_t slots);

// The scroll area (self or ancestor of a hovered node) that `areas` finds first; none when the pointer is over none.
template <class Areas>
std::optional<tw::ecs::Entity> hovered_scroll_area(const tw::ui::UiHoverMap& hovered,
                                                   const tw::ecs::Query<const tw::ecs::ChildOf&>& parents,
                                                   Areas& areas) {
  for (const auto& [pointer, entities] : hovered.map)
    for (tw::ecs::Entity e : entities) {
      if (areas.get(e)) return e;
      for (tw::ecs::Entity a : tw::ecs::ancestors(parents, e))
        if (areas.get(a)) return a;
    }
  return std::nullopt;
}

// The `ui` record of a building's texts, of the wanted type; stops the program otherwise.
template <class T>
const T& building_panel_texts(const LoadedLocalization& texts, std::string_view id);

// The style of the panels' mekframe and materials grids.
InventoryGridStyle materials_grid_style();

// The cells of a grid root by slot index (gaps stay empty).
using MaterialsCells = tw::ecs::Query<tw::ecs::Entity, const AccessibleMaterialsCell&, const tw::ecs::ChildOf&>;
std::vector<std::optional<tw::ecs::Entity>> grid_cells(const MaterialsCells& cells, tw::ecs::Entity grid);
std::vector<std::optional<tw::ecs::Entity>> grid_cells(tw::ecs::World& world, tw::ecs::Entity grid);
// Row and column links of a grid's cells; first-column cells link West (and the anchor East) to `anchor`.
void wire_grid(tw::ui::DirectionalNavigationMap& map, const std::vector<std::optional<tw::ecs::Entity>>& cells,
               std::size_t columns, std::optional<tw::ecs::Entity> anchor, bool anchor_east = true);

// The item's display name ("-" without texts).
std::string item_display_name(const tw::ecs::World& world, ItemType item);
std::string item_display_name(const LoadedLocalization* texts, ItemType item);
// "Empty" or "Iron Ore x5".
std::string buffer_text(const tw::ecs::World& world, std::optional<ItemType> item, std::uint32_t quantity);
std::string buffer_text(const LoadedLocalization* texts, std::optional<ItemType> item, std::uint32_t quantity);

// A marked node kind's texts, inks and borders, fed by a system's queries; each writes only what differs.
template <class... F>
void set_texts(tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>, F...>& texts, const std::string& s) {
  for (auto t : texts)
    if (t.get().value != s) t->value = s;
}
template <class... F>
void set_text_colours(tw::ecs::Query<tw::ecs::Mut<tw::ui::TextColor>, F...>& inks, tw::ui::Color c) {
  for (auto tc : inks) tc.set_if_neq(tw::ui::TextColor{c});
}
inline bool same_border(const tw::ui::BorderColor& a, const tw::ui::BorderColor& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}
// Sets a border colour only when it differs.
inline void set_border(tw::ecs::Mut<tw::ui::BorderColor>& border, const tw::ui::BorderColor& value) {
  if (!same_border(border.get(), value)) *border = value;
}
template <class... F>
void set_borders(tw::ecs::Query<tw::ecs::Mut<tw::ui::BorderColor>, F...>& borders, tw::ui::Color c) {
  for (auto bc : borders) set_border(bc, tw::ui::BorderColor::all(c));
}

// A panel's marked nodes, for the systems that keep its figures.
template <class M>
using MarkedTexts = tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>, tw::ecs::With<M>>;
template <class M>
using MarkedInks = tw::ecs::Query<tw::ecs::Mut<tw::ui::TextColor>, tw::ecs::With<M>>;
template <class M>
using MarkedBorders = tw::ecs::Query<tw::ecs::Mut<tw::ui::BorderColor>, tw::ecs::With<M>>;
template <class M>
using MarkedIcons = tw::ecs::Query<tw::ecs::Mut<tw::ui::Node>, tw::ecs::Mut<tw::ui::ImageNode>, tw::ecs::With<M>>;
// Shows the item's icon on an image node, or hides it for no item; stops without an icon. Writes only what
// differs; the registry is needed once there is an item.
void show_item_icon(tw::ecs::Mut<tw::ui::Node>& node, tw::ecs::Mut<tw::ui::ImageNode>& image, const ItemRegistry* items,
                    std::optional<ItemType> item);
template <class M>
void show_item_icons(MarkedIcons<M>& icons, const ItemRegistry* items, std::optional<ItemType> item) {
  for (auto [node, image] : icons) show_item_icon(node, image, items, item);
}

// On an interact press: the focused node, the selected building and its open panel's navigation.
template <class Nav>
struct PanelFocus {
  tw::ecs::Entity focused, building;
  const Nav& nav;
};
template <class Nav, class Open>
std::optional<PanelFocus<Nav>> pressed_in_panel(bool pressed, const tw::ui::InputFocus& focus,
                                                const SelectedBuilding& sel,
                                                const tw::ecs::Query<const Nav&, tw::ecs::With<Open>>& navs) {
  if (!pressed || !focus.focused || !sel.entity) return std::nullopt;
  const auto nav = navs.get(*sel.entity);
  if (!nav) return std::nullopt;
  return PanelFocus<Nav>{*focus.focused, *sel.entity, *nav};
}

// The slot count of the active mekframe's inventory; 0 without one.
std::size_t active_mekframe_slots(tw::ecs::World& world);

}  // namespace tarn
