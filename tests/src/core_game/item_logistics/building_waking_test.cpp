// Sources, sinks, mergers and splitters visit only their woken buildings. The same randomly changed factory run
// twice, once so and once visiting every building (without the waking resource), must agree in every frame on
// every segment's items and every building's buffers, turns and strokes.
#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/logistics_networks/network_systems.hpp"
#include "src/core_game/item_logistics/logistics_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using std::chrono::milliseconds;

std::string item_name(const std::optional<ItemType>& t) { return t ? std::string(item_type_id(*t)) : "-"; }

LogisticsBuffer empty_buffer() { return {Inventory{std::vector<std::optional<ItemStack>>(16)}, {}}; }

std::string describe(const LogisticsBuffer& b) {
  std::string out = fmt::format("fifo {} [", b.fifo.size());
  for (const auto& s : b.inventory.slots) out += s ? fmt::format(" {}x{}", item_type_id(s->item), s->quantity) : " .";
  return out + " ]";
}

class BuildingWakingRun : public test::LogisticsWorld {
 protected:
  // One group at x: a source, four belts into a splitter, two two-belt branches into a merger, two belts into
  // a lifter, two upper belts into a furnace; and beside it a plain line from a source to a furnace.
  void group(int x, std::mt19937& rng) {
    auto ore = [&] { return rng() % 2 ? ItemType::IronOre : ItemType::CopperOre; };
    auto recipe = [&] { return rng() % 2 ? GivenRecipe::SmeltIronIngot : GivenRecipe::SmeltCopperIngot; };
    sources.push_back(source({x + 1, 0, 5}, ore(), 5 + rng() % 30));
    for (int z = 6; z <= 9; ++z) belts.push_back(belt({x + 2, 0, z}, 0));
    for (int z = 11; z <= 12; ++z) belts.push_back(belt({x + 3, 0, z}, 0)), belts.push_back(belt({x + 2, 0, z}, 0));
    for (int z = 14; z <= 15; ++z) belts.push_back(belt({x + 3, 0, z}, 0));
    for (int z = 17; z <= 18; ++z) belts.push_back(belt({x + 3, 1, z}, 0));
    splitters.push_back(place(B::Splitter, {x + 2, 0, 10}, 2));
    mergers.push_back(place(B::Merger, {x + 2, 0, 13}));
    place(B::LifterLevel1, {x + 3, 0, 16}, 3);
    furnaces.push_back(furnace({x + 2, 1, 19}, recipe()));
    // Two items on a longer line: its furnace waits for the fed segment to fill until the source goes.
    const ItemType kind = ore();
    sources.push_back(source({x + 5, 0, -1}, kind, 2));
    for (int z = 0; z < 3 + int(rng() % 4); ++z) belts.push_back(belt({x + 6, 0, z}, 0));
    furnaces.push_back(
        furnace({x + 5, 0, int(path_of(segment_of(belts.back())).size())},
                kind == ItemType::IronOre ? GivenRecipe::SmeltIronIngot : GivenRecipe::SmeltCopperIngot));
  }
  Entity source(glm::ivec3 cell, ItemType kind, std::uint32_t n) {
    const Entity e = place(B::Fabricator, cell);
    world().remove<MachineProduction>(e);
    world().insert(e, BeltOutputBuffer{kind, n});
    return e;
  }
  Entity furnace(glm::ivec3 cell, GivenRecipe r) {
    const Entity e = place(B::Furnace, cell);
    world().insert(e, MachineProduction{r});
    world().get_mut<PowerConsumer>(e)->powered = true;
    return e;
  }

  // Pushes up to n screws into a device's buffer while it has room.
  void fill(Entity device, std::uint32_t n) {
    const auto& reg = world().resource<ItemRegistry>();
    auto push = [&](LogisticsBuffer& b) {
      for (std::uint32_t i = 0; i < n && inventory_has_room_for(b.inventory, ItemType::Screws, reg); ++i)
        logistics_buffer_push(b, ItemType::Screws, reg);
    };
    if (auto* s = world().get_mut<Splitter>(device)) push(s->buffer);
    if (auto* m = world().get_mut<Merger>(device)) push(m->buffer);
  }

  std::string snapshot() {
    std::string out;
    std::vector<Entity> segs;
    for (auto [e, t] : world().query<Entity, const SegmentTraffic&>()) segs.push_back(e);
    std::sort(segs.begin(), segs.end());
    for (Entity s : segs) {
      out += s.to_string() + ":";
      for (const BeltItem& i : world().get<SegmentTraffic>(s)->items)
        out += fmt::format(" {}{}@{}", i.id, item_type_id(i.item), i.progress);
      out += "\n";
    }
    std::vector<Entity> buildings;
    for (auto [e, b] : world().query<Entity, const Building&>()) buildings.push_back(e);
    std::sort(buildings.begin(), buildings.end());
    for (Entity b : buildings) {
      out += b.to_string() + ":";
      if (const auto* in = world().get<BeltInputBuffer>(b))
        out += fmt::format(" in {}x{}", item_name(in->item_type), in->quantity);
      if (const auto* o = world().get<BeltOutputBuffer>(b))
        out += fmt::format(" out {}x{}", item_name(o->item_type), o->quantity);
      if (const auto* m = world().get<Merger>(b))
        out += fmt::format(" merger {} {}", m->next_input_index.value, describe(m->buffer));
      if (const auto* s = world().get<Splitter>(b))
        out += fmt::format(" splitter {} {}", s->next_output_index.value, describe(s->buffer));
      if (const auto* l = world().get<LifterLevel1>(b))
        out += fmt::format(" lifter {} {} {}", int(l->stage), l->progress, l->carried ? l->carried->quantity : 0u);
      out += "\n";
    }
    return out;
  }

  // Picks one of `list` that still stands.
  template <class Rng>
  std::optional<Entity> pick(std::vector<Entity>& list, Rng& rng) {
    for (int tries = 0; tries < 8; ++tries) {
      const Entity e = list[rng() % list.size()];
      if (world().contains(e)) return e;
    }
    return std::nullopt;
  }

  // `before_frame` runs before every frame.
  std::vector<std::string> run(bool waking, unsigned seed, const std::function<void()>& before_frame = {}) {
    belts.clear(), sources.clear(), furnaces.clear(), mergers.clear(), splitters.clear();
    SetUp();
    if (!waking) world().remove_resource<BuildingWaking>();
    std::mt19937 rng(seed);
    for (int g = 0; g < 4; ++g) group(10 * g, rng);
    // Resting lines, so that most frames change few segments and waking, not the full walk, decides.
    for (int k = 0; k < 60; ++k) {
      const Entity a = belt({100 + 2 * k, 0, 0}, 0);
      belt({100 + 2 * k, 0, 1}, 0);
      put_items(segment_of(a), {{ItemType::CopperOre, 0.0f}});
    }
    const std::vector<std::function<void()>> changes{
        [&] {  // another recipe: a sink that waited now takes, or the other way round
          if (auto f = pick(furnaces, rng)) {
            const auto r = world().get<MachineProduction>(*f)->selected_recipe_id;
            const bool iron = r && *r == GivenRecipe::SmeltIronIngot;
            world().insert(*f, MachineProduction{iron ? GivenRecipe::SmeltCopperIngot : GivenRecipe::SmeltIronIngot});
          }
        },
        [&] {  // a source refilled
          if (auto s = pick(sources, rng))
            world().insert(*s, BeltOutputBuffer{ItemType::IronOre, std::uint32_t(1 + rng() % 20)});
        },
        [&] {  // a blocked segment cleared
          if (auto b = pick(belts, rng); b && world().has<BelongToSegment>(*b)) items_of(segment_of(*b)).clear();
        },
        [&] {  // a splitter or merger buffer filled with what nothing takes
          if (auto d = pick(rng() % 2 ? splitters : mergers, rng)) fill(*d, 40);
        },
        [&] {  // a splitter's or merger's buffer emptied
          if (auto d = pick(rng() % 2 ? splitters : mergers, rng)) {
            if (auto* s = world().get_mut<Splitter>(*d)) s->buffer = empty_buffer();
            if (auto* m = world().get_mut<Merger>(*d)) m->buffer = empty_buffer();
          }
        },
        [&] {  // items put onto a segment
          if (auto b = pick(belts, rng); b && world().has<BelongToSegment>(*b))
            put_items(segment_of(*b), {{ItemType::CopperOre, 0.0f}});
        },
        [&] {  // a furnace, a belt, a merger or a source removed
          std::vector<Entity>* lists[] = {&furnaces, &belts, &mergers, &sources};
          if (auto e = pick(*lists[rng() % 4], rng)) remove(*e);
        },
    };
    std::vector<std::string> seen;
    for (int round = 0; round < 30; ++round) {
      for (int f = 0; f < 1 + int(rng() % 40); ++f) {
        if (before_frame) before_frame();
        frame(milliseconds(50));
        seen.push_back(snapshot());
      }
      changes[rng() % changes.size()]();
      // Halfway every source goes: sinks that waited for their fed segments to fill take what is left.
      if (round == 15)
        for (Entity e : sources)
          if (world().contains(e)) remove(e);
      // Later every device's buffer fills up, the segments they take from fill and rest, and then the buffers
      // are emptied and the segments they give onto cleared.
      if (round == 18)
        for (auto* list : {&mergers, &splitters})
          for (Entity d : *list)
            if (world().contains(d)) fill(d, ~0u);
      if (round == 24)
        for (Entity d : splitters)
          if (auto* s = world().contains(d) ? world().get_mut<Splitter>(d) : nullptr) s->buffer = empty_buffer();
      if (round == 25)
        for (Entity d : mergers)
          if (auto* m = world().contains(d) ? world().get_mut<Merger>(d) : nullptr) m->buffer = empty_buffer();
      if (round == 26)
        for (auto* list : {&mergers, &splitters})
          for (Entity d : *list)
            if (const auto* out = world().contains(d) ? world().get<LogisticsSource>(d) : nullptr)
              items_of(out->target).clear();
    }
    return seen;
  }

  std::vector<Entity> belts, sources, furnaces, mergers, splitters;
};

TEST_F(BuildingWakingRun, VisitingTheWokenGivesWhatVisitingEveryBuildingGives) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const std::vector<std::string> woken = run(true, seed);
    const std::vector<std::string> all = run(false, seed);
    ASSERT_EQ(woken.size(), all.size());
    for (std::size_t f = 0; f < woken.size(); ++f) ASSERT_EQ(woken[f], all[f]) << "seed " << seed << " frame " << f;
  }
}

// The buildings remember where their segments' records sit in the pools; segments swapping places there (as
// the segment walk's waking and settling does) must not make any building read or change another's records.
TEST_F(BuildingWakingRun, SegmentsSwappingPlacesInTheirPoolsChangeNothing) {
  std::mt19937 swaps(7);
  auto shuffle = [&] {
    const tw::ecs::PoolBase* pool = world().pool<SegmentTraffic>();
    const std::uint32_t n = std::uint32_t(pool->size());
    const std::uint32_t awake = std::min(world().resource<SegmentWalk>().awake, n);
    // Within the walked front or within the resting rest, so that the walk visits the same segments.
    for (int k = 0; k < 8; ++k) {
      const bool front = swaps() % 2 && awake > 1;
      const std::uint32_t lo = front ? 0 : awake, span = front ? awake : n - awake;
      if (span < 2) continue;
      world().swap_dense_slots(pool->entities()[lo + swaps() % span], pool->entities()[lo + swaps() % span]);
    }
  };
  for (unsigned seed : {1u, 2u}) {
    const std::vector<std::string> plain = run(true, seed);
    const std::vector<std::string> swapped = run(true, seed, shuffle);
    ASSERT_EQ(plain.size(), swapped.size());
    for (std::size_t f = 0; f < plain.size(); ++f) ASSERT_EQ(plain[f], swapped[f]) << "seed " << seed << " frame " << f;
  }
}

// A furnace waiting for its fed line to fill sleeps; its source going must wake it.
TEST_F(BuildingWakingRun, ASinkWaitingOnAFedLineTakesOnceTheSourceIsGone) {
  const Entity src = source({0, 0, -1}, ItemType::IronOre, 2);
  for (int z = 0; z < 5; ++z) belts.push_back(belt({1, 0, z}, 0));
  const Entity f = furnace({0, 0, 5}, GivenRecipe::SmeltIronIngot);
  frames(200);  // both items pushed and resting at the tail of a line of five
  ASSERT_EQ(world().get<SegmentTraffic>(segment_of(belts[0]))->items.size(), 2u);
  ASSERT_EQ(world().get<BeltInputBuffer>(f)->quantity, 0u);
  remove(src);
  frames(5);
  EXPECT_EQ(world().get<SegmentTraffic>(segment_of(belts[0]))->items.size(), 1u);
}

// A source whose segment is full moves nothing, so it marks nothing: its segment is not sent again or woken.
TEST_F(BuildingWakingRun, ABlockedSourceMarksNeitherItsSegmentNorItsBuffer) {
  const Entity src = source({0, 0, -1}, ItemType::IronOre, 10);
  for (int z = 0; z < 2; ++z) belts.push_back(belt({1, 0, z}, 0));
  frames(100);  // two items resting at the open end of the line, eight waiting in the source
  const Entity seg = segment_of(belts[0]);
  ASSERT_EQ(world().get<SegmentTraffic>(seg)->items.size(), 2u);
  const auto traffic = world().component_ticks<SegmentTraffic>(seg)->changed;
  const auto buffer = world().component_ticks<BeltOutputBuffer>(src)->changed;
  frames(3);
  EXPECT_EQ(world().component_ticks<SegmentTraffic>(seg)->changed, traffic);
  EXPECT_EQ(world().component_ticks<BeltOutputBuffer>(src)->changed, buffer);
}

}  // namespace
}  // namespace tarn
