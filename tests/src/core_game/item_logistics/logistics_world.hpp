#pragma once
// A headless game world with the shipped definitions and the belt network running: buildings are placed
// through the real spawn path, frames advance the buildings' and the network's systems.
#include <algorithm>
#include <chrono>
#include <vector>

#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/lifters.hpp"
#include "core_game/item_logistics/logistics_networks/logistics_networks_plugin.hpp"
#include "core_game/item_logistics/logistics_networks/network_destruction.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn::test {

class LogisticsWorld : public BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    app->add_plugins(LogisticsNetworks{gate}, LifterLevel1Plugin{}, LowererLevel1Plugin{});
  }

  // Places a building as a loaded game does: no support platforms, not a player placement.
  tw::ecs::Entity place(BuildingType kind, glm::ivec3 anchor, std::uint8_t rotation = 0) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    const auto r = spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, rotation_from_index(rotation)), kind, rotation, false, false});
    if (const auto* err = std::get_if<BuildingSpawnError>(&r)) ADD_FAILURE() << err->message();
    return std::get<tw::ecs::Entity>(r);
  }
  // A straight belt carrying items in the given world direction: 0 +z, 1 +x, 2 -z, 3 -x.
  tw::ecs::Entity belt(glm::ivec3 cell, int flow = 1) {
    return place(BuildingType::BeltStraightLevel0, cell, static_cast<std::uint8_t>((flow + 3) % 4));
  }
  // Removes a building the way the deletion handler does: its cells first, then the entity.
  void remove(tw::ecs::Entity e) {
    spatial_grid_remove(world().resource_mut<SpatialGrid>(), e);
    world().despawn(e);
  }

  tw::ecs::Entity segment_of(tw::ecs::Entity b) { return world().get<BelongToSegment>(b)->target; }
  const std::vector<tw::ecs::Entity>& path_of(tw::ecs::Entity seg) {
    return world().get<RawSegmentTopology>(seg)->path;
  }
  BeltItems& items_of(tw::ecs::Entity seg) { return world().get_mut<SegmentTraffic>(seg)->items; }
  std::vector<float> progress_of(tw::ecs::Entity seg) {
    std::vector<float> p;
    for (const BeltItem& i : world().get<SegmentTraffic>(seg)->items) p.push_back(i.progress);
    std::sort(p.begin(), p.end(), std::greater<>());
    return p;
  }
  std::size_t segment_count() {
    std::size_t n = 0;
    for (auto t : world().query<const RawSegmentTopology&>()) {
      (void)t;
      ++n;
    }
    return n;
  }
  void put_items(tw::ecs::Entity seg, std::vector<std::pair<ItemType, float>> items) {
    auto& list = items_of(seg);
    for (auto [kind, progress] : items)
      list.push_back(BeltItem{world().resource_mut<NextBeltItemId>().take(), kind, progress, 64.0f / 60.0f});
  }
  std::uint32_t count_in(const Inventory& inv, ItemType kind) {
    std::uint32_t n = 0;
    for (const auto& s : inv.slots)
      if (s && s->item == kind) n += s->quantity;
    return n;
  }
  void frames(int n, std::chrono::milliseconds dt = std::chrono::milliseconds(50)) {
    for (int i = 0; i < n; ++i) frame(dt);
  }

  // The network's systems run while this holds; formation and deletion do not depend on it.
  std::shared_ptr<bool> running = std::make_shared<bool>(true);
  tw::app::Condition gate{[r = running] { return *r; }};
};

}  // namespace tarn::test
