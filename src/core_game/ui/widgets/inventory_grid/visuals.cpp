/*
 * Colours the cells by their state and places the tooltip. sync_inventory_focus_highlight writes
 * the input focus into SlotVisualState, and update_slot_visuals turns each changed state into a
 * background and a border, so it has to run after the sync for the focus to show in the same
 * frame. The tooltip goes its own way: hovered_item finds the cell and the name, tooltip_place
 * turns the last layout into offsets, and update_inventory_tooltip writes both to the tooltip of
 * that grid and hides the others.
 */
#include <algorithm>

#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/panic.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "localization/runtime/runtime.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;

namespace {

struct SlotColors {
  Color background, border;
};

// The style sits on the grid root, the cell's parent. An element with no parent gets a transparent
// background, and one whose parent has no style, such as an element outside a grid, gets fixed
// dark colours.
SlotColors normal_colors(const ChildOf* parent, Query<const InventoryGridStyle&>& styles) {
  if (!parent) return {Color::srgb(0, 0, 0, 0), Color::srgb(0.4f, 0.4f, 0.45f, 0.8f)};
  if (auto s = styles.get(parent->parent)) return {s->slot_background, s->slot_border};
  return {Color::srgb(0.15f, 0.15f, 0.18f, 0.9f), Color::srgb(0.4f, 0.4f, 0.45f, 0.8f)};
}

// Several flags can be set at once and the first match wins, so the order is the priority: a
// focused cell that is also an invalid target shows red, and its focus colour returns once that
// flag is cleared.
SlotColors state_colors(const SlotVisualState& s, SlotColors normal) {
  if (s.dragging) return {Color::srgb(0.3f, 0.3f, 0.1f, 0.3f), Color::srgb(1.0f, 0.9f, 0.0f, 1.0f)};
  if (s.invalid_target) return {Color::srgb(0.3f, 0.1f, 0.1f, 0.3f), Color::srgb(0.9f, 0.2f, 0.2f, 1.0f)};
  if (s.valid_target) return {Color::srgb(0.1f, 0.2f, 0.3f, 0.3f), Color::srgb(0.3f, 0.6f, 1.0f, 1.0f)};
  if (s.focused) return {Color::srgb(1.0f, 0.75f, 0.35f, 0.2f), Color::srgb(1.0f, 0.75f, 0.35f, 1.0f)};
  // Hover alone changes only the border and keeps the normal background.
  if (s.drag_hover) return {normal.background, Color::srgb(0.7f, 0.7f, 0.8f, 1.0f)};
  return normal;
}

// The localised name of the item in the hovered cell, with the cell, its grid and index; none when empty.
struct HoveredItem {
  Entity grid, cell;
  std::size_t index = 0;
  std::string name;
};

std::optional<HoveredItem> hovered_item(const HoverableCells& cells, const Query<const InventoryGridOwner&>& owners,
                                        const OwnerInventories& inventories, const LoadedLocalization* texts) {
  std::optional<std::pair<Entity, std::size_t>> hit;
  Entity hit_cell;
  for (auto [e, cell, interaction, parent] : cells) {
    if (interaction != Interaction::Hovered) continue;
    hit = {parent.parent, cell.index};
    hit_cell = e;
    break;
  }
  if (!hit) return std::nullopt;
  const auto owner = owners.get(hit->first);
  const Inventory* inv = owner ? owner_inventory(inventories, *owner) : nullptr;
  // The size test has to come before the slot access, as the cell may lie beyond the end of the
  // inventory.
  if (!inv || hit->second >= inv->slots.size() || !inv->slots[hit->second]) return std::nullopt;
  // The item's enum value serves as the key into the localised items; without loaded texts or an
  // entry for it, the item's type id is shown instead.
  const auto* details = texts ? item_by_kind(texts->core.items, std::size_t(inv->slots[hit->second]->item)) : nullptr;
  std::string name = details ? details->name : std::string(item_type_id(inv->slots[hit->second]->item));
  return HoveredItem{hit->first, hit_cell, hit->second, std::move(name)};
}

// Where the hovered item's tooltip goes in its grid; none when nothing is hovered or before any layout.
std::optional<std::pair<float, float>> tooltip_place(const std::optional<HoveredItem>& hovered,
                                                     const Query<const InventoryGridStyle&>& styles,
                                                     const Query<const ComputedNode&>& nodes) {
  if (!hovered) return std::nullopt;
  const auto style = styles.get(hovered->grid);
  if (!style) panic("inventory grid missing style component");
  check_tooltip_style(*style);
  const auto grid = nodes.get(hovered->grid);
  const auto cell = nodes.get(hovered->cell);
  if (!grid || !cell) return std::nullopt;  // hovered before any layout: nothing to place it by
  return tooltip_position(*grid, *cell);
}

}  // namespace

void check_tooltip_style(const InventoryGridStyle& s) {
  if (s.columns == 0) panic("inventory grid tooltip requires columns > 0");
  if (!(s.cell_size > 0)) panic("inventory grid tooltip requires cell_size > 0");
  if (s.padding.left.kind != Val::Kind::Px) panic("inventory grid tooltip padding.left must use Val::Px");
  if (s.padding.top.kind != Val::Kind::Px) panic("inventory grid tooltip padding.top must use Val::Px");
}

// With an inverse scale of 0.5, a grid at y 200 with a top border of 2 and a cell at y 312, top is
// (312 - 200 - 2) * 0.5 - 18 = 37. For a cell at y 218 it would be 8 - 18 = -10, which is raised
// to 0.
std::pair<float, float> tooltip_position(const ComputedNode& grid, const ComputedNode& cell) {
  // Absolute offsets count from the grid's padding box, in logical pixels.
  const float to_logical = grid.inverse_scale_factor;
  const float left = (cell.position.x - grid.position.x - grid.border.left) * to_logical;
  const float top = (cell.position.y - grid.position.y - grid.border.top) * to_logical - 18.0f;
  return {left, std::max(top, 0.0f)};
}

void update_inventory_tooltip(HoverableCells cells, Query<const InventoryGridOwner&> owners,
                              ActiveMekframeInventories mekframes, Query<const Tier1CoreInventory&> cores,
                              Query<const Splitter&> splitters, Query<const Merger&> mergers,
                              std::optional<Res<LoadedLocalization>> texts, Query<const InventoryGridStyle&> styles,
                              Query<const ComputedNode&> nodes, GridTooltips tips, GridTooltipTexts tip_texts) {
  const auto hovered =
      hovered_item(cells, owners, OwnerInventories{mekframes, cores, splitters, mergers}, get_ptr(texts));
  const auto place = tooltip_place(hovered, styles, nodes);
  for (auto [tip, node, parent] : tips) {
    // Works on a copy and hands it to set_if_neq, so a tooltip that stays as it was is not
    // written.
    Node next = node.get();
    // A place exists only if there is a hovered item, so `hovered` may be dereferenced once
    // `place` has been tested.
    const bool here = place && parent && parent->parent == hovered->grid;
    next.display = here ? Display::Flex : Display::None;
    if (here) {
      next.left = Val::Px(place->first);
      next.top = Val::Px(place->second);
    }
    node.set_if_neq(next);
    if (!here) continue;
    for (auto [link, text] : tip_texts)
      if (link.parent == tip && text.get().value != hovered->name) text->value = hovered->name;
  }
}

// Visits only elements whose SlotVisualState changed. A new style on the grid therefore does not
// recolour its cells until their state changes as well.
void update_slot_visuals(
    Query<Entity, const SlotVisualState&, BackgroundColor&, BorderColor&, Opt<const ChildOf>, Changed<SlotVisualState>>
        elements,
    Query<const InventoryGridStyle&> styles) {
  for (auto [e, state, bg, border, parent] : elements) {
    const SlotColors c = state_colors(state, normal_colors(parent, styles));
    bg.color = c.background;
    border = BorderColor::all(c.border);
  }
}

void sync_inventory_focus_highlight(Res<InputFocus> focus,
                                    Query<Entity, Mut<SlotVisualState>, With<AccessibleMaterialsCell>> cells) {
  for (auto [e, state] : cells) {
    const bool focused = focus->focused == e;
    // Reads through get() and skips equal values: writing through the Mut marks the state as
    // changed, and update_slot_visuals would then repaint every cell each frame.
    if (state.get().focused == focused) continue;
    state->focused = focused;
  }
}

}  // namespace tarn
