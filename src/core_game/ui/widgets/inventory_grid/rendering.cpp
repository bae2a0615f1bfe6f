/*
 * Brings the icon and count elements of the grids in line with the inventories on each run.
 * update_inventory_grids has build_views turn every shown grid's inventory into a list of SlotView
 * keyed by the grid's root entity. It then walks the icons and the counts, and view_of_part climbs
 * from such an element to its cell and on to the grid to find its entry. An element without an
 * entry is hidden, which covers empty slots, hidden grids and vanished owners alike. Data flows
 * one way, from inventory to nodes, so no inventory is changed here.
 */
#include <fmt/format.h>

#include <unordered_map>

#include "core_game/building_management/model.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/panic.hpp"
#include "core_game/players.hpp"
#include "core_game/ui/widgets/inventory_grid/drag.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;

const Inventory* owner_inventory(const OwnerInventories& q, const InventoryGridOwner& owner) {
  if (owner.kind == InventoryRef::Kind::ActiveMekframe) {
    const Inventory* found = nullptr;
    std::size_t n = 0;
    // Counts the matches instead of stopping at the first: with two active mekframes n ends at 2
    // and the result is null, the same as with none.
    for (const auto& inv : q.mekframes) {
      found = &inv.inner;
      ++n;
    }
    return n == 1 ? found : nullptr;
  }
  const Entity b = owner.building;
  if (owner.kind == InventoryRef::Kind::Tier1Core) {
    const auto c = q.cores.get(b);
    return c ? &c->inner : nullptr;
  }
  if (owner.kind == InventoryRef::Kind::Splitter) {
    const auto s = q.splitters.get(b);
    return s ? &s->buffer.inventory : nullptr;
  }
  // The last kind has no test of its own, so a kind added to InventoryRef would be looked up as a
  // merger until it gets a branch above.
  const auto m = q.mergers.get(b);
  return m ? &m->buffer.inventory : nullptr;
}

// Builds the four queries on the spot for callers that hold the World rather than system queries,
// then applies the same rules as the overload above.
const Inventory* owner_inventory(World& w, const InventoryGridOwner& owner) {
  const auto mekframes = w.query<const MekframeInventory&, With<ActiveMekFrame>>();
  const auto cores = w.query<const Tier1CoreInventory&>();
  const auto splitters = w.query<const Splitter&>();
  const auto mergers = w.query<const Merger&>();
  return owner_inventory(OwnerInventories{mekframes, cores, splitters, mergers}, owner);
}

std::optional<SlotView> slot_view(const std::optional<ItemStack>& slot, const ItemRegistry& items,
                                  const InventoryGridOwner& owner) {
  // Indexed by the numeric value of owner.kind, so the order of the texts has to follow the order
  // of the enum.
  static constexpr const char* kMissing[] = {
      "Missing icon for item in mekframe inventory: {}", "Missing icon for item in tier1 core inventory: {}",
      "Missing icon for item in splitter buffer: {}", "Missing icon for item in merger buffer: {}"};
  if (!slot) return std::nullopt;
  const auto* icon = items.item_icon(slot->item);
  // A filled slot whose item has no valid icon stops the program; an empty slot has already
  // returned and needs no icon.
  if (icon == nullptr || !icon->valid())
    panic(fmt::format(fmt::runtime(kMissing[static_cast<std::size_t>(owner.kind)]), item_type_id(slot->item)));
  return SlotView{std::to_string(slot->quantity), *icon};
}

namespace {

using Views = std::unordered_map<Entity, std::vector<std::optional<SlotView>>>;

// Views of every shown grid; mekframe grids outside Mekframe mode are hidden and get none. A building whose
// inventory is gone (deleted while its panel is open) shows an empty grid.
Views build_views(GridRoots& roots, const OwnerInventories& inventories, const ItemRegistry& items,
                  bool mekframe_mode) {
  Views views;
  for (auto [e, owner, style, node] : roots) {
    const bool mekframe = owner.kind == InventoryRef::Kind::ActiveMekframe;
    if (mekframe && !mekframe_mode) {
      // Compared through get() first, so the node is written only when the grid really goes from
      // shown to hidden.
      if (node.get().display != Display::None) node->display = Display::None;
      continue;
    }
    // Rewrites the whole root node when it differs, which also brings back Display::Flex after the
    // mode branch above hid the grid. Any other change made to the root's node at run time is
    // undone here.
    node.set_if_neq(grid_root_node(style));
    const Inventory* inv = owner_inventory(inventories, owner);
    if (inv == nullptr && mekframe) panic("Mekframe mode: Active mekframe not found");
    // Creates the entry before the null check, so a building grid without an inventory gets an
    // empty list and all its cells go blank.
    auto& list = views[e];
    if (inv == nullptr) continue;
    for (const auto& slot : inv->slots) list.push_back(slot_view(slot, items, owner));
  }
  return views;
}

// The view of the cell that `part` (an icon or a count) sits in, if it shows one, with the cell's grid.
std::pair<const SlotView*, Entity> view_of_part(const BoundCells& cells, const ChildOf* cell_link, const Views& views) {
  if (!cell_link) return {nullptr, Entity{}};
  const auto cell = cells.get(cell_link->parent);
  if (!cell) return {nullptr, Entity{}};
  const auto [at, grid_link] = *cell;
  auto it = views.find(grid_link.parent);
  // A grid may have more cells than its inventory has slots: with 10 slots, the cell with index 10
  // fails the size test and shows nothing.
  if (it == views.end() || at.index >= it->second.size() || !it->second[at.index]) return {nullptr, Entity{}};
  // Points into `views`, so the result is valid only while that map is alive and unchanged.
  return {&*it->second[at.index], grid_link.parent};
}

void show(Mut<Node>& node, bool shown) {
  const Display d = shown ? Display::Flex : Display::None;
  if (node.get().display != d) node->display = d;
}

}  // namespace

void update_inventory_grids(std::optional<Res<tw::app::State<GameMode>>> mode, Res<ItemRegistry> items,
                            ActiveMekframeInventories mekframes, Query<const Tier1CoreInventory&> cores,
                            Query<const Splitter&> splitters, Query<const Merger&> mergers, GridRoots roots,
                            BoundCells cells, Query<const InventoryGridStyle&> styles, GridIcons icons,
                            GridCounts counts) {
  const OwnerInventories inventories{mekframes, cores, splitters, mergers};
  const Views views = build_views(roots, inventories, *items, mode && (*mode)->get() == GameMode::Mekframe);
  for (auto [link, node, image] : icons) {
    const auto [v, grid] = view_of_part(cells, link, views);
    show(node, v);
    if (!v) continue;
    // The style is there without a check: a non-null view comes from a key of `views`, and those
    // are roots that matched GridRoots, which requires the style.
    const Val size = Val::Px(styles.get(grid)->icon_size);
    if (node.get().width != size || node.get().height != size) node->width = node->height = size;
    if (!(image.get().image == v->icon)) image->image = v->icon;
  }
  for (auto [link, node, text] : counts) {
    const auto [v, grid] = view_of_part(cells, link, views);
    show(node, v);
    // The conditional yields a temporary string, whose life the const reference extends to the end
    // of the loop body.
    const std::string& shown = v ? v->count : std::string{};
    if (text.get().value != shown) text->value = shown;
  }
}

}  // namespace tarn
