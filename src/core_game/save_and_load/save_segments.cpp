// Collecting the belt segments: each belt's grid cell in chain order, and the items without their ids.
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/panic.hpp"
#include "core_game/save_and_load/save_game.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

// A segment without SegmentTraffic is left out whole, belts included, while one bad belt in a kept
// segment stops the program.
std::vector<SegmentSaveData> collect_segment_save_data(const World& w) {
  std::vector<SegmentSaveData> out;
  for (const Entity e : entities_with<RawSegmentTopology>(w)) {
    const SegmentTraffic* traffic = w.get<SegmentTraffic>(e);
    if (!traffic) continue;
    SegmentSaveData s;
    for (Entity belt : w.get<RawSegmentTopology>(e)->path) {
      // The path holds entity ids, so the belt is first checked to be alive; a despawned belt and
      // one without a cell end in the same panic instead of a gap in the chain.
      const auto* cell = w.contains(belt) ? w.get<BeltConnectableThingAdded>(belt) : nullptr;
      if (!cell) panic("Belt entity missing BeltConnectableThingAdded");
      s.belts.push_back(cell->cell);
    }
    s.items.reserve(traffic->items.size());
    for (const BeltItem& item : traffic->items) s.items.push_back({item.item, item.progress, item.speed});
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tarn
