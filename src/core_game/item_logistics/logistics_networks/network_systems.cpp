#include "core_game/item_logistics/logistics_networks/network_systems.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <spdlog/spdlog.h>

#include "core_game/item_logistics/logistics_networks/network_operations.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"

namespace tarn {

using namespace tw::ecs;

void trigger_spline_update_on_source_change(Query<const LogisticsSource&, Changed<LogisticsSource>> sources,
                                            Query<Mut<RawSegmentTopology>> segments) {
  if (quiet_since_last_run<LogisticsSource>(sources)) return;
  for (const LogisticsSource& s : sources)
    if (auto topology = segments.get(s.target)) topology->set_changed();
}

void update_segment_splines(Query<Entity, const RawSegmentTopology&, Changed<RawSegmentTopology>> segments,
                            BeltGeometryQuery belts, std::optional<Res<SpatialGrid>> grid,
                            Query<const LogisticsSource&> sources, Commands cmd) {
  if (quiet_since_last_run<RawSegmentTopology>(segments)) return;
  std::vector<SplineBelt> geometry;
  for (auto [segment, topology] : segments) {
    geometry.clear();
    for (Entity b : topology.path) {
      SplineBelt belt;
      belt.name = b.to_string();
      if (auto hit = belts.get(b)) {
        auto [cell, rot, building, connections, offset] = *hit;
        belt.placement = BuildingPlacement{cell.cell, rotation_index(rot), static_cast<std::int32_t>(building.width),
                                           static_cast<std::int32_t>(building.depth),
                                           offset ? std::optional<PositionOffset>(*offset) : std::nullopt};
        belt.connections = &connections;
      }
      geometry.push_back(belt);
    }
    const Entity seg = segment;
    const SpatialGrid* g = get_ptr(grid);
    auto sources_segment = [&](glm::ivec3 cell) {
      if (!g) return false;
      const auto b = g->at(cell);
      if (!b) return false;
      auto s = sources.get(*b);
      return s && s->target == seg;
    };
    cmd.entity(segment).insert(
        SegmentSplines(build_segment_pieces(segment.to_string(), geometry, topology.visual_path, sources_segment)));
  }
}

namespace {

// Calls f for each building a segment's relation list names.
template <class List>
auto readers_in(const Query<const List&>& lists) {
  return [&lists](Entity segment, auto&& f) {
    if (auto list = lists.get(segment))
      for (Entity r : *list) f(r);
  };
}

// Remembered positions of a segment's topology, traffic and curves (tw::ecs::SlotLookup).
constexpr std::size_t kSegmentSlots = 3;

template <class T>
void append_changed(const World& world, Tick last, Tick now, std::vector<Entity>& out) {
  for_each_changed<T>(world, last, now, [&](Entity e, Tick) { out.push_back(e); });
}

// The item a recipe takes from a belt and its stack size, looked up once per recipe in a run: the registries
// stay the same while the system runs, and most sinks of a factory share a few recipes.
class WantedItems {
 public:
  WantedItems(const RecipeRegistry& recipes, const ItemRegistry& items) : recipes_(recipes), items_(items) {}
  struct Wanted {
    ItemType item;
    std::uint32_t stack_size;
  };
  // Null when the registry holds no such recipe or it takes no input.
  const Wanted* of(GivenRecipe id) {
    if (known_ && id_ == id) return &last_;
    const ResolvedRecipe* recipe = recipes_.recipe(id);
    if (!recipe || recipe->inputs.empty()) return nullptr;
    const ItemType wanted = recipe->inputs.front().item;
    last_ = Wanted{wanted, stack_size_of(items_, wanted)};
    id_ = id;
    known_ = true;
    return &last_;
  }

 private:
  const RecipeRegistry& recipes_;
  const ItemRegistry& items_;
  bool known_ = false;
  GivenRecipe id_{};
  Wanted last_{};
};

}  // namespace

void note_segment_changes(Query<Entity, With<SegmentTraffic>> segments, ResMut<SegmentChangeFeed> feed) {
  auto& changed = feed.bypass_change_detection().changed;
  changed.clear();
  const World& world = segments.world();
  const PoolBase* pool = world.pool<SegmentTraffic>();
  feed.bypass_change_detection().segments = pool ? pool->size() : 0;
  append_changed<SegmentTraffic>(world, segments.last_run(), segments.this_run(), changed);
  append_changed<SegmentSplines>(world, segments.last_run(), segments.this_run(), changed);
  append_changed<RawSegmentTopology>(world, segments.last_run(), segments.this_run(), changed);
}

void handle_source_push_transfers(
    Query<Entity, const LogisticsSource&, Mut<BeltOutputBuffer>, Has<LifterLevel1>, Has<LowererLevel1>> sources,
    Query<const RawSegmentTopology&, Mut<SegmentTraffic>, const SegmentSplines&> segments,
    Query<Mut<BuildingCycle>> cycles, ResMut<NextBeltItemId> next_id, Query<const SourcedBy&> feeders,
    ResMut<SegmentChangeFeed> feed, Query<Entity, Changed<BeltOutputBuffer>> buffers_changed,
    Res<BeltNetworkRevision> revision, std::optional<Res<BuildingWaking>> waking, Local<WakeList> wake) {
  const bool all = visit_all(*wake, waking.has_value(), revision->value, false, feed->busy());
  std::vector<Entity> woken;
  if (!all) {
    woken = std::move(wake->next);
    append_found(buffers_changed, woken);
    feed->readers_of_changed(readers_in(feeders), woken);
  }
  wake->next.clear();
  SlotLookup segment_at(segments);
  SlotLookup cycle_at(cycles);
  visit_buildings<kSegmentSlots + 1>(
      sources, all, std::move(woken), *wake, feed.bypass_change_detection(), readers_in(feeders),
      [&](auto& item, Entity, auto&& changed, std::uint32_t* slots) {
        auto& [e, source, buffer, lifter, lowerer] = item;
        if (buffer.get().quantity == 0) return false;
        auto segment = segment_at.get(source.target, slots);
        if (!segment) return false;
        auto [topology, traffic, splines] = *segment;
        if (!buffer.get().item_type) return false;
        std::optional<BuildingCycle> cycle;
        auto cycle_hit = cycle_at.get(e, slots + kSegmentSlots);
        if (cycle_hit) cycle = cycle_hit->get();
        // Marked only once an item moved: a blocked source leaves its buffer and segment unchanged.
        if (!push_from_source(buffer.bypass_change_detection(), topology, splines, traffic.bypass_change_detection(),
                              next_id.bypass_change_detection(), lifter || lowerer, cycle ? &*cycle : nullptr))
          return false;
        buffer.set_changed();
        traffic.set_changed();
        next_id.set_changed();
        if (cycle) cycle_hit->set_if_neq(*cycle);
        changed(source.target);
        return true;
      });
}

void handle_sink_pull_transfers(
    Query<Entity, const LogisticsSink&, Mut<BeltInputBuffer>, Opt<const MachineProduction>> sinks,
    Query<const RawSegmentTopology&, Mut<SegmentTraffic>, const SegmentSplines&> segments, Query<const SourcedBy&> fed,
    std::optional<Res<RecipeRegistry>> recipes, std::optional<Res<ItemRegistry>> items, Query<const SinksTo&> takers,
    ResMut<SegmentChangeFeed> feed, Query<Entity, Changed<BeltInputBuffer>> buffers_changed,
    Query<Entity, Changed<MachineProduction>> recipes_changed, Res<BeltNetworkRevision> revision,
    std::optional<Res<BuildingWaking>> waking, Local<WakeList> wake) {
  if (!recipes || !items) return;
  // Tracing logs every look, so every sink is looked at.
  const bool forced = recipes->is_changed() || items->is_changed() || spdlog::should_log(spdlog::level::trace);
  const bool all = visit_all(*wake, waking.has_value(), revision->value, forced, feed->busy());
  std::vector<Entity> woken;
  if (!all) {
    woken = std::move(wake->next);
    append_found(buffers_changed, woken);
    append_found(recipes_changed, woken);
    feed->readers_of_changed(readers_in(takers), woken);
  }
  wake->next.clear();
  WantedItems wanted_by(**recipes, **items);
  SlotLookup segment_at(segments);
  SlotLookup fed_at(fed);
  visit_buildings<kSegmentSlots + 1>(
      sinks, all, std::move(woken), *wake, feed.bypass_change_detection(), readers_in(takers),
      [&](auto& item, Entity, auto&& changed, std::uint32_t* slots) {
        auto& [e, sink, buffer, production] = item;
        if (!production || !production->selected_recipe_id) return false;
        const WantedItems::Wanted* want = wanted_by.of(*production->selected_recipe_id);
        if (!want) return false;
        const ItemType wanted = want->item;
        const std::uint32_t size = want->stack_size;
        const BeltInputBuffer& now = buffer.get();
        if (now.item_type && (*now.item_type != wanted || now.quantity >= size)) return false;
        auto segment = segment_at.get(sink.target, slots);
        if (!segment) return false;
        auto [topology, traffic, splines] = *segment;
        auto sourced = fed_at.get(sink.target, slots + kSegmentSlots);
        const bool is_fed = sourced && !sourced->empty();
        if (is_fed && traffic.get().items.size() < topology.path.size()) return false;
        if (traffic.get().items.empty()) return false;
        const float threshold = arrival_threshold(splines.length());
        bool arrived = false;
        for (const BeltItem& i : traffic.get().items)
          arrived = arrived || (i.item == wanted && i.progress >= threshold);
        if (!arrived && !spdlog::should_log(spdlog::level::trace)) return false;
        // Looked at without marking; marked once an item moves.
        if (!pull_into_sink(sink.target.to_string(), wanted, buffer.bypass_change_detection(), topology, splines,
                            traffic.bypass_change_detection(), is_fed, **items))
          return false;
        buffer.set_changed();
        traffic.set_changed();
        changed(sink.target);
        return true;
      });
}

namespace {

// Segments' item lists live apart from their components (in the item arena), so a walk that steps a segment as
// soon as it finds it waits on that list's cache miss in turn. Found segments wait here a few places while the
// lists of the next ones are already asked for, so their misses overlap. Steps keep the walk's order.
template <class Item>
class LookAhead {
 public:
  static constexpr std::size_t kDepth = 8;
  template <class Step>
  void push(Item item, Step&& step) {
    if (count_ < kDepth) {
      ring_[(head_ + count_++) % kDepth].emplace(std::move(item));
      return;
    }
    step(*ring_[head_]);
    ring_[head_].emplace(std::move(item));
    head_ = (head_ + 1) % kDepth;
  }
  template <class Step>
  void drain(Step&& step) {
    for (; count_ > 0; --count_, head_ = (head_ + 1) % kDepth) step(*ring_[head_]);
  }

 private:
  std::array<std::optional<Item>, kDepth> ring_;
  std::size_t head_ = 0, count_ = 0;
};

void prefetch_items(const BeltItems& items) {
  const char* p = reinterpret_cast<const char*>(items.data());
  const std::size_t bytes = std::min<std::size_t>(items.size() * sizeof(BeltItem), 512);
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
}

void queue_rearrangement(Commands& cmd, std::vector<Entity> wake, std::vector<Entity> settle) {
  if (wake.empty() && settle.empty()) return;
  // Queued: it swaps dense slots in every pool the walk joins, which no system parameter may do while iterating.
  cmd.queue(
      [wake = std::move(wake), settle = std::move(settle)](World& w) { rearrange_segment_walk(w, wake, settle); });
}

std::uint32_t awake_count(const std::optional<Res<SegmentWalk>>& walk) {
  return walk ? (*walk)->awake : ~std::uint32_t{0};
}

// The segments behind the walked front that the scans found changed, each once. A scan whose pool saw no
// write since it last ran is passed over.
template <class... Ts>
std::vector<Entity> changed_behind(std::uint32_t awake, const ChangedSegments<Ts>&... scans) {
  std::vector<Entity> out;
  auto collect = [&]<class T>(const ChangedSegments<T>& scan) {
    if (quiet_since_last_run<T>(scan)) return;
    for (Entity e : scan.template range_of<SegmentTraffic>(awake, ~std::uint32_t{0})) out.push_back(e);
  };
  (collect(scans), ...);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The same for every segment carrying the same set of components, in whatever order they were added.
std::uint64_t kinds_of(const World& world, Entity e) {
  const std::span<const TypeId> ids = world.components_of(e);
  std::uint64_t key = std::uint64_t(ids.size()) << 56;
  for (TypeId t : ids) key += (std::uint64_t(t) + 1) * 0x9E3779B97F4A7C15ull;
  return key;
}

// Two segments trade places only where they carry the same components, so each position in the pool keeps the
// set of components it holds. A woken segment goes to the first place at or past the front that holds its set
// (its own place at the latest), and the front moves out to it.
void wake_into_front(World& world, const PoolBase& pool, std::uint32_t& awake, Entity e) {
  std::uint32_t to = awake;
  while (!world.swap_dense_slots(e, pool.entities()[to])) ++to;
  awake = to + 1;
}

// The front shrinks while its last place holds a settling segment, or can take one: the settling segment in the
// front with the same components as the one at the back trades places with it. It stops where none can.
void settle_behind_front(World& world, const PoolBase& pool, std::uint32_t& awake, std::vector<Entity> settling,
                         auto&& position) {
  std::erase_if(settling, [&](Entity e) { return position(e) >= awake; });
  std::sort(settling.begin(), settling.end());
  std::unordered_map<std::uint64_t, std::vector<Entity>> by_kinds;
  for (Entity e : settling) by_kinds[kinds_of(world, e)].push_back(e);
  while (awake > 0) {
    const Entity back = pool.entities()[awake - 1];
    if (std::binary_search(settling.begin(), settling.end(), back)) {
      --awake;
      continue;
    }
    auto same = by_kinds.find(kinds_of(world, back));
    if (same == by_kinds.end()) return;
    std::vector<Entity>& candidates = same->second;
    // A candidate already behind the front, or one whose key only matched by chance, is dropped.
    while (!candidates.empty() &&
           (position(candidates.back()) >= awake || !world.swap_dense_slots(candidates.back(), back)))
      candidates.pop_back();
    if (candidates.empty()) return;
    candidates.pop_back();
    --awake;
  }
}

}  // namespace

// Brings changed segments to the walked front (or the front out to them) and puts settled ones behind it.
// Positions are looked up as each one is moved.
void rearrange_segment_walk(World& world, const std::vector<Entity>& wake, const std::vector<Entity>& settle) {
  auto* walk = world.get_resource_mut<SegmentWalk>();
  const auto* pool = world.pool<SegmentTraffic>();
  if (!walk || !pool) return;
  std::uint32_t awake = std::uint32_t(std::min<std::size_t>(walk->awake, pool->size()));
  auto position = [&](Entity e) {
    const std::uint32_t at = pool->find(e.index());
    return at != PoolBase::npos && pool->entities()[at] == e ? at : PoolBase::npos;
  };
  for (Entity e : wake) {
    const std::uint32_t at = position(e);
    if (at != PoolBase::npos && at >= awake) wake_into_front(world, *pool, awake, e);
  }
  if (!settle.empty()) settle_behind_front(world, *pool, awake, settle, position);
  walk->awake = awake;
}

void move_items_through_segments(
    Query<Entity, Mut<SegmentTraffic>, Ref<SegmentSplines>, Opt<SegmentMotionRest>> segments,
    ChangedSegments<SegmentTraffic> traffic_changed, ChangedSegments<SegmentSplines> curves_changed,
    ChangedSegments<SegmentMotionRest> rest_changed, Res<tw::app::Time<>> time, std::optional<Res<SegmentWalk>> walk,
    Commands cmd) {
  const float dt = time->delta_secs();
  auto step = [&](auto& item) {
    auto& [e, traffic, splines, rest] = item;
    // Stops the program with the segment's name.
    if (splines->pieces().empty() || !(splines->length() > 0.0f))
      move_segment_items(e.to_string(), traffic.bypass_change_detection(), *splines, dt);
    float sum = 0.0f;
    // Unwritten since this system's last run, the items are as its last step left them: sorted.
    const bool moved =
        move_segment_items({}, traffic.bypass_change_detection(), *splines, dt, &sum, !traffic.is_changed());
    // Only traffic that moved (or was re-sorted) counts as changed, so resting belts send nothing.
    if (moved) traffic.set_changed();
    if (rest) {
      rest->resting = !moved && dt > 0.0f;
      if (moved) {
        rest->progress_sum = sum;
        rest->summed_at = segments.this_run();
      }
    }
  };
  // Each segment steps on its own items only, so the order of the steps does not change what they do.
  LookAhead<decltype(segments)::Item> ahead;
  const std::uint32_t awake = awake_count(walk);
  for (auto item : segments.range_of<SegmentTraffic>(0, awake)) {
    auto& [e, traffic, splines, rest] = item;
    if (rest && rest->resting && !traffic.is_changed() && !splines.is_changed()) continue;
    prefetch_items(traffic.get().items);
    ahead.push(std::move(item), step);
  }
  std::vector<Entity> wake;
  if (walk)
    for (Entity e : changed_behind(awake, traffic_changed, curves_changed, rest_changed))
      if (auto item = segments.get(e)) {
        wake.push_back(e);
        prefetch_items(std::get<1>(*item).get().items);
        ahead.push(std::move(*item), step);
      }
  ahead.drain(step);
  queue_rearrangement(cmd, std::move(wake), {});
}

void update_segment_motion_flags(Query<Entity, const RawSegmentTopology&, Ref<SegmentTraffic>, Opt<SegmentProgressSum>,
                                       Opt<SegmentFullAndStopped>, Opt<const SegmentMotionRest>>
                                     segments,
                                 ChangedSegments<SegmentTraffic> traffic_changed,
                                 ChangedSegments<RawSegmentTopology> path_changed, std::optional<Res<SegmentWalk>> walk,
                                 Commands cmd) {
  // Motion's sum is the items' own while nothing wrote the traffic after it (the host; a client has none).
  auto summed_by_motion = [](auto& item) {
    const SegmentMotionRest* rest = std::get<5>(item);
    return rest && rest->summed_at == std::get<2>(item).changed_tick();
  };
  auto step = [&](auto& item) {
    auto& [e, topology, traffic, sum, flag, rest] = item;
    std::optional<SegmentProgressSum> s = sum ? std::optional<SegmentProgressSum>(*sum) : std::nullopt;
    SegmentFullAndStopped f = flag ? *flag : SegmentFullAndStopped{};
    update_motion_flag(topology, *traffic, summed_by_motion(item) ? rest->progress_sum : progress_sum(traffic->items),
                       s, f);
    if (sum)
      *sum = *s;
    else
      cmd.entity(e).insert(*s);
    if (flag)
      *flag = f;
    else
      cmd.entity(e).insert(f);
  };
  // Untouched since the last look: the sum did not grow. True when the segment may also settle.
  auto unchanged = [](auto& item) {
    auto& [e, topology, traffic, sum, flag, rest] = item;
    if (!sum || !flag || traffic.is_changed()) return false;
    flag->value = traffic->items.size() >= topology.path.size();
    return true;
  };
  // Resting, and its flag now what it stays until the traffic or the path change: motion passes it over too.
  auto settled = [](auto& item) {
    const SegmentMotionRest* rest = std::get<5>(item);
    return rest && rest->resting;
  };
  // Each segment's flag follows its own traffic only: the order of the steps does not change them. Only the
  // steps that read the items wait in the look-ahead; the others have all they read at hand.
  LookAhead<decltype(segments)::Item> ahead;
  auto visit = [&](auto& item) {
    if (summed_by_motion(item) && std::get<3>(item) && std::get<4>(item)) return step(item);
    prefetch_items(std::get<2>(item)->items);
    ahead.push(std::move(item), step);
  };
  const std::uint32_t awake = awake_count(walk);
  std::vector<Entity> wake, settle;
  for (auto item : segments.range_of<SegmentTraffic>(0, awake)) {
    if (unchanged(item)) {
      if (walk && settled(item)) settle.push_back(std::get<0>(item));
      continue;
    }
    visit(item);
  }
  if (walk)
    for (Entity e : changed_behind(awake, traffic_changed, path_changed)) {
      auto item = segments.get(e);
      if (!item || (unchanged(*item) && settled(*item))) continue;
      wake.push_back(e);
      visit(*item);
    }
  ahead.drain(step);
  queue_rearrangement(cmd, std::move(wake), std::move(settle));
}

}  // namespace tarn

namespace tarn {

std::optional<tw::ecs::Entity> neighbour_segment(const BuildingPlacement& building, const BeltConnectionPoint& point,
                                                 const SpatialGrid& grid,
                                                 const tw::ecs::Query<const BelongToSegment&>& belts) {
  const auto occupant = grid.at(fed_cell(building, point));
  if (!occupant) return std::nullopt;
  auto rel = belts.get(*occupant);
  if (!rel) return std::nullopt;
  return rel->target;
}

BuildingPlacement placement_of(const BeltConnectableThingAdded& cell, BuildingRotation rotation, const Building& b,
                               const PositionOffset* offset) {
  return BuildingPlacement{cell.cell, rotation_index(rotation), static_cast<std::int32_t>(b.width),
                           static_cast<std::int32_t>(b.depth),
                           offset ? std::optional<PositionOffset>(*offset) : std::nullopt};
}

}  // namespace tarn
