// Refilling the belt segments that the logistics layer rebuilt from the restored belts: each saved chain finds
// the segment that runs through exactly its belt cells in its order, and takes its items back with fresh ids.
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/panic.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "log/log.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game::save_and_load::load_segments"); }

struct ChainLess {
  bool operator()(const std::vector<glm::ivec3>& a, const std::vector<glm::ivec3>& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](glm::ivec3 l, glm::ivec3 r) {
      return std::tie(l.x, l.y, l.z) < std::tie(r.x, r.y, r.z);
    });
  }
};
using ChainMap = std::map<std::vector<glm::ivec3>, Entity, ChainLess>;

// Every present segment by the cells of its belts, head first; a later segment with an equal key wins.
ChainMap segments_by_chain(World& w) {
  ChainMap out;
  for (auto [e, topology] : w.query<Entity, const RawSegmentTopology&>()) {
    std::vector<glm::ivec3> key;
    key.reserve(topology.path.size());
    for (Entity belt : topology.path) {
      const auto* cell = w.contains(belt) ? w.get<BeltConnectableThingAdded>(belt) : nullptr;
      if (!cell) panic("Belt entity missing BeltConnectableThingAdded");
      key.push_back(cell->cell);
    }
    out[std::move(key)] = e;
  }
  return out;
}

std::string chain_text(const std::vector<glm::ivec3>& cells) {
  std::vector<std::string> parts;
  for (glm::ivec3 c : cells) parts.push_back(fmt::format("({}, {}, {})", c.x, c.y, c.z));
  return fmt::format("[{}]", fmt::join(parts, ", "));
}

}  // namespace

// Exclusive: loading; restores the saved belt segments into the chains the loaded belts formed.
void apply_pending_segment_restores(World& w) {
  auto* pending = w.get_resource_mut<PendingSegmentRestores>();
  if (!pending) return;
  if (!pending->segments.empty()) {
    const ChainMap chains = segments_by_chain(w);
    if (chains.empty()) {
      // Belts form their segments as they are placed: once the saved buildings stand, none will come.
      if (!w.resource<StageTwoActivities>().get(StageTwoActivities::LoadedBuildings)) return;
      const std::size_t n = pending->segments.size();
      w.remove_resource<PendingSegmentRestores>();
      return abandon_load(w, fmt::format("Failed to load save data: no belt stands for the {} saved belt chains", n));
    }
    const std::vector<SegmentSaveData> saved = std::move(w.resource_mut<PendingSegmentRestores>().segments);
    auto& next_id = w.resource_mut<NextBeltItemId>();
    for (const SegmentSaveData& s : saved) {
      const auto match = chains.find(s.belts);
      if (match == chains.end()) {
        logger()->error("No matching segment for saved belt chain: {}", chain_text(s.belts));
        continue;
      }
      SegmentTraffic traffic;
      traffic.items.reserve(s.items.size());
      for (const SegmentItemSave& item : s.items)
        traffic.items.push_back({next_id.take(), item.item, item.progress, item.speed});
      if (auto problem = record_problem(traffic)) {
        logger()->error("Saved belt chain {} not restored: {}", chain_text(s.belts), *problem);
        continue;
      }
      w.entity_mut(match->second).insert(std::move(traffic));
    }
  }
  w.remove_resource<PendingSegmentRestores>();
  w.resource_mut<StageTwoActivities>().set(StageTwoActivities::SegmentRestore);
}

}  // namespace tarn
