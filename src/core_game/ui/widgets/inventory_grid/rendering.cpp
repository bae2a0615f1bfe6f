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

const Inventory* owner_inventory(World& w, const InventoryGridOwner& owner) {
  if (owner.kind == InventoryRef::Kind::ActiveMekframe) {
    const Inventory* found = nullptr;
    std::size_t n = 0;
    for (const auto& inv : w.query<const MekframeInventory&, With<ActiveMekFrame>>()) {
      found = &inv.inner;
      ++n;
    }
    return n == 1 ? found : nullptr;
  }
  const Entity b = owner.building;
  if (!w.contains(b)) return nullptr;
  if (owner.kind == InventoryRef::Kind::Tier1Core) {
    const auto* c = w.get<Tier1CoreInventory>(b);
    return c ? &c->inner : nullptr;
  }
  if (owner.kind == InventoryRef::Kind::Splitter) {
    const auto* s = w.get<Splitter>(b);
    return s ? &s->buffer.inventory : nullptr;
  }
  const auto* m = w.get<Merger>(b);
  return m ? &m->buffer.inventory : nullptr;
}

std::optional<SlotView> slot_view(const std::optional<ItemStack>& slot, const ItemRegistry& items,
                                  const InventoryGridOwner& owner) {
  static constexpr const char* kMissing[] = {
      "Missing icon for item in mekframe inventory: {}", "Missing icon for item in tier1 core inventory: {}",
      "Missing icon for item in splitter buffer: {}", "Missing icon for item in merger buffer: {}"};
  if (!slot) return std::nullopt;
  const auto* icon = items.item_icon(slot->item);
  if (icon == nullptr || !icon->valid())
    panic(fmt::format(fmt::runtime(kMissing[static_cast<std::size_t>(owner.kind)]), item_type_id(slot->item)));
  return SlotView{std::to_string(slot->quantity), *icon};
}

namespace {

using Views = std::unordered_map<Entity, std::vector<std::optional<SlotView>>>;

// Views of every shown grid; mekframe grids outside Mekframe mode are hidden and get none. A building whose
// inventory is gone (deleted while its panel is open) shows an empty grid.
Views build_views(World& w, bool mekframe_mode) {
  Views views;
  const auto& items = w.resource<ItemRegistry>();
  std::vector<std::pair<Entity, InventoryGridOwner>> roots;
  for (auto [e, owner] : w.query<Entity, const InventoryGridOwner&, With<AccessibleMaterialsGrid>>())
    roots.emplace_back(e, owner);
  for (const auto& [e, owner] : roots) {
    const bool mekframe = owner.kind == InventoryRef::Kind::ActiveMekframe;
    Node& node = *w.get_mut<Node>(e);
    if (mekframe && !mekframe_mode) {
      node.display = Display::None;
      continue;
    }
    node = grid_root_node(*w.get<InventoryGridStyle>(e));
    const Inventory* inv = owner_inventory(w, owner);
    if (inv == nullptr && mekframe) panic("Mekframe mode: Active mekframe not found");
    auto& list = views[e];
    if (inv == nullptr) continue;
    for (const auto& slot : inv->slots) list.push_back(slot_view(slot, items, owner));
  }
  return views;
}

// The view of the cell that `part` (an icon or a count) sits in, if it shows one.
const SlotView* view_of_part(World& w, Entity part, const Views& views) {
  const auto* cell_link = w.get<ChildOf>(part);
  if (!cell_link) return nullptr;
  const auto* cell = w.get<AccessibleMaterialsCell>(cell_link->parent);
  const auto* grid_link = w.get<ChildOf>(cell_link->parent);
  if (!cell || !grid_link) return nullptr;
  auto it = views.find(grid_link->parent);
  if (it == views.end() || cell->index >= it->second.size() || !it->second[cell->index]) return nullptr;
  return &*it->second[cell->index];
}

}  // namespace

void update_inventory_grids(World& w) {
  const auto* mode = w.get_resource<tw::app::State<GameMode>>();
  const Views views = build_views(w, mode && mode->get() == GameMode::Mekframe);
  std::vector<Entity> icons, counts;
  for (Entity e : w.query<Entity, With<AccessibleMaterialsIcon>>()) icons.push_back(e);
  for (Entity e : w.query<Entity, With<AccessibleMaterialsCount>>()) counts.push_back(e);
  for (Entity e : icons) {
    const SlotView* v = view_of_part(w, e, views);
    Node& n = *w.get_mut<Node>(e);
    n.display = v ? Display::Flex : Display::None;
    if (!v) continue;
    const auto* grid = w.get<InventoryGridStyle>(w.get<ChildOf>(w.get<ChildOf>(e)->parent)->parent);
    n.width = n.height = Val::Px(grid->icon_size);
    w.get_mut<ImageNode>(e)->image = v->icon;
  }
  for (Entity e : counts) {
    const SlotView* v = view_of_part(w, e, views);
    w.get_mut<Node>(e)->display = v ? Display::Flex : Display::None;
    Text& t = *w.get_mut<Text>(e);
    if (v ? t.value != v->count : !t.value.empty()) t.value = v ? v->count : std::string{};
  }
}

}  // namespace tarn
