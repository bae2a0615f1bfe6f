#include "core_game/item_logistics/mergers.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/panic.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

// Takes the arrived lead item of `input` into the buffer when it fits.
bool take_into_buffer(LogisticsBuffer& buffer, const std::optional<SegmentRef>& input, const ItemRegistry& registry) {
  if (!segment_complete(input)) return false;
  const auto lead = arrived_lead_item(*input);
  if (!lead) return false;
  auto& items = input->traffic->items;
  const ItemType kind = items[*lead].item;
  if (!inventory_has_room_for(buffer.inventory, kind, registry)) return false;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(*lead));
  logistics_buffer_push(buffer, kind, registry);
  return true;
}

// Appends the buffer's front item at the head of `out` when the segment has room.
bool give_from_buffer(LogisticsBuffer& buffer, ItemType front, const SegmentRef& out, NextBeltItemId& ids) {
  if (out.traffic->items.size() >= out.topology->path.size()) return false;
  out.traffic->items.push_back(BeltItem{ids.take(), front, 0.0f, out.topology->speed_per_minute / 60.0f});
  logistics_buffer_pop_front(buffer);
  return true;
}

// The placement pools' versions summed: it moves whenever a device may have gained or lost a part of its
// placement.
std::uint64_t placement_pools(const World& world) {
  std::uint64_t sum = 0;
  auto add = [&]<class T>(std::type_identity<T>) {
    if (const PoolBase* p = world.pool<T>()) sum += p->version();
  };
  add(std::type_identity<BeltConnectableThingAdded>{});
  add(std::type_identity<BuildingRotation>{});
  add(std::type_identity<Building>{});
  add(std::type_identity<BeltConnections>{});
  add(std::type_identity<PositionOffset>{});
  return sum;
}

// Whether the device has a whole placement; finds the neighbour segments of every point again when the
// network or the placement pools changed since the last look.
bool refresh(DeviceNeighbours& n, Entity device, std::uint64_t revision, std::uint64_t placement_version,
             const BeltGeometryQuery& geometry, const SpatialGrid& grid, const Query<const BelongToSegment&>& belts) {
  if (n.revision == revision && n.placement_pools == placement_version) return n.placed;
  n.revision = revision;
  n.placement_pools = placement_version;
  n.inputs.clear();
  n.outputs.clear();
  auto hit = geometry.get(device);
  n.placed = bool(hit);
  if (hit) {
    auto [cell, rotation, building, connections, offset] = *hit;
    const BuildingPlacement placement = placement_of(cell, rotation, building, offset);
    for (const BeltConnectionPoint& p : connections.inputs)
      n.inputs.push_back(neighbour_segment(placement, p, grid, belts));
    for (const BeltConnectionPoint& p : connections.outputs)
      n.outputs.push_back(neighbour_segment(placement, p, grid, belts));
  }
  n.input_slots.assign(n.inputs.size(), {});
  n.output_slots.assign(n.outputs.size(), {});
  return n.placed;
}

// The segments of up to `count` of the looked-up points; a point without a belt is none.
void as_refs(const std::vector<std::optional<Entity>>& segs, std::vector<tw::ecs::Slots<3>>& slots, std::size_t count,
             SlotLookup<SegmentLookup>& segments, std::vector<std::optional<SegmentRef>>& out) {
  out.clear();
  for (std::size_t i = 0; i < segs.size() && i < count; ++i) {
    if (!segs[i]) {
      out.emplace_back();
      continue;
    }
    auto hit = segments.get(*segs[i], slots[i].data());
    if (!hit) {
      out.emplace_back(SegmentRef{});
      continue;
    }
    auto [topology, traffic, splines] = *hit;
    // Changed through the devices' own operations, which the caller marks once an item moved.
    out.emplace_back(SegmentRef{topology, const_cast<SegmentTraffic*>(traffic), splines});
  }
}

// Item counts of the found segments, to tell afterwards which of them an operation changed.
void counts_of(const std::vector<std::optional<SegmentRef>>& refs, std::vector<std::size_t>& out) {
  out.clear();
  for (const auto& r : refs) out.push_back(r && r->traffic ? r->traffic->items.size() : 0);
}
void mark_moved(const std::vector<std::optional<SegmentRef>>& refs, const std::vector<std::size_t>& before,
                const std::vector<std::optional<Entity>>& segs, TrafficMarks& marks) {
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (!refs[i] || !refs[i]->traffic || refs[i]->traffic->items.size() == before[i]) continue;
    if (auto m = marks.get(*segs[i])) m->set_changed();
  }
}

// The segment named in a definition-error message; only looked up when a found segment lacks its records.
std::string name_if_incomplete(const std::vector<std::optional<SegmentRef>>& refs,
                               const std::vector<std::optional<Entity>>& segs) {
  bool incomplete = false;
  for (const auto& r : refs) incomplete = incomplete || (r && (!r->topology || !r->traffic));
  if (!incomplete) return {};
  for (const auto& e : segs)
    if (e) return e->to_string();
  return "?";
}

constexpr std::size_t kAll = ~std::size_t{0};

enum class Side { Inputs, Outputs };

// Kept only while waking notes what it wakes; copied only when it differs.
void note_idle_inventory(DeviceNeighbours& near, const Inventory* idle) {
  if (!idle)
    near.idle_inventory.reset();
  else if (!near.idle_inventory || *near.idle_inventory != *idle)
    near.idle_inventory = *idle;
}

template <class Device>
std::size_t devices_count(const DeviceQuery<Device>& devices) {
  const PoolBase* pool = tw::ecs::walk_pool(devices);
  return pool ? pool->size() : 0;
}

// The neighbour segments a step on `side` reads: the first `count` of that side's points.
template <class F>
void read_segments(const DeviceNeighbours& near, Side side, std::size_t count, F&& f) {
  const auto& segs = side == Side::Inputs ? near.inputs : near.outputs;
  for (std::size_t i = 0; i < segs.size() && i < count; ++i)
    if (segs[i]) f(*segs[i]);
}

// The body of the four systems: for each woken device (every one when the network changed; skipping output
// steps while its buffer is empty) looks up the neighbour segments of up to `count` points of `side` again
// when the network changed, runs `step` on them, and marks the segments whose items moved. `step(device,
// refs, building, segment_name)` returns whether an item moved; `touch_always` marks the device changed on
// every step (the splitter's output turn moves every frame). Returns whether every device was visited.
template <class Device, class Step>
bool step_devices(DeviceQuery<Device>& devices, const BeltGeometryQuery& geometry,
                  const std::optional<Res<SpatialGrid>>& grid, std::uint64_t revision,
                  const Query<const BelongToSegment&>& belts, SegmentLookup& segments, TrafficMarks& marks, Side side,
                  std::size_t count, bool touch_always, std::optional<std::vector<Entity>> woken, bool waking,
                  DeviceWake& wake, SegmentChangeFeed& feed, Step step, std::vector<Entity>* visited = nullptr) {
  if (!grid) return false;
  const bool all = visit_all(wake.list, waking, revision, woken && woken->size() > devices_count(devices) / 4, !woken);
  // Built on a full walk, kept while the network stays the same.
  const bool rebuild = all && waking && wake.readers_revision != revision;
  if (rebuild) {
    wake.readers.clear();
    wake.readers_revision = revision;
  }
  const bool recording = wake.list.recording;
  const std::uint64_t placement_version = placement_pools(devices.world());
  SlotLookup segment_at(segments);
  std::vector<std::optional<SegmentRef>> refs;
  std::vector<std::size_t> before;
  auto readers = [&](Entity segment, auto&& f) {
    if (auto it = wake.readers.find(segment); it != wake.readers.end())
      for (Entity d : it->second) f(d);
  };
  visit_buildings(devices, all, woken ? std::move(*woken) : std::vector<Entity>{}, wake.list, feed, readers,
                  [&](auto& item, Entity e, auto&& changed, std::uint32_t*) {
                    auto& [id, device, near] = item;
                    if (!refresh(near, e, revision, placement_version, geometry, **grid, belts)) return false;
                    if (visited) visited->push_back(e);
                    if (rebuild) read_segments(near, side, count, [&](Entity s) { wake.readers[s].push_back(e); });
                    if (side == Side::Outputs && device.get().buffer.fifo.empty()) return false;
                    const auto& segs = side == Side::Inputs ? near.inputs : near.outputs;
                    as_refs(segs, side == Side::Inputs ? near.input_slots : near.output_slots, count, segment_at, refs);
                    counts_of(refs, before);
                    Device& d = touch_always ? device.get_mut() : device.bypass_change_detection();
                    const std::string name = side == Side::Outputs ? name_if_incomplete(refs, segs) : std::string();
                    // The building's name is only for the messages of a device without points or segments.
                    const Building* building = nullptr;
                    if (refs.empty() || !name.empty())
                      if (auto hit = geometry.get(e)) building = &std::get<2>(*hit);
                    const bool moved = step(d, refs, building ? building_type_id(building->kind) : "", name);
                    if (side == Side::Inputs && recording)
                      note_idle_inventory(near, moved ? nullptr : &d.buffer.inventory);
                    if (!moved) return false;
                    if (!touch_always) device.set_changed();
                    mark_moved(refs, before, segs, marks);
                    read_segments(near, side, count, changed);
                    return true;
                  });
  return all;
}

// The devices to visit this run: those the last run woke, those changed since (for intake, only those whose
// inventory is no longer the one intake last took nothing with) and the readers of changed segments. None:
// so many segments changed that every device is visited.
template <class Device>
std::optional<std::vector<Entity>> woken_devices(DeviceWake& wake, const SegmentChangeFeed& changes,
                                                 const DevicesChanged<Device>& changed,
                                                 const DeviceIdleLook<Device>* idle,
                                                 const SplitterTurns* turned = nullptr) {
  if (changes.busy()) return std::nullopt;
  std::vector<Entity> woken = std::move(wake.list.next);
  wake.list.next.clear();
  // The turned splitters are listed in the pool order this scan walks; one out of step is woken, which a visit
  // can always afford.
  std::size_t next_turned = 0;
  auto turned_alone = [&](Entity e, Tick tick) {
    if (!turned || tick != turned->tick || next_turned >= turned->turned.size()) return false;
    if (turned->turned[next_turned] != e) return false;
    ++next_turned;
    return true;
  };
  for_each_changed<Device>(changed.world(), changed.last_run(), changed.this_run(), [&](Entity e, Tick tick) {
    if (turned_alone(e, tick)) return;
    if (idle)
      if (auto look = idle->get(e)) {
        auto [device, near] = *look;
        if (near.idle_inventory && *near.idle_inventory == device.buffer.inventory) return;
      }
    woken.push_back(e);
  });
  changes.readers_of_changed(
      [&](Entity segment, auto&& f) {
        if (auto it = wake.readers.find(segment); it != wake.readers.end())
          for (Entity d : it->second) f(d);
      },
      woken);
  return woken;
}

}  // namespace

bool take_merger_input(Merger& merger, std::span<const std::optional<SegmentRef>> inputs, const ItemRegistry& registry,
                       std::string_view building) {
  const std::size_t n = inputs.size();
  if (n == 0) panic(fmt::format("{}: merger missing input connections", building));
  const std::size_t k0 = merger.next_input_index.value % n;
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t k = (k0 + t) % n;
    if (take_into_buffer(merger.buffer, inputs[k], registry)) {
      merger.next_input_index = (k + 1) % n;
      return true;
    }
  }
  return false;
}

bool take_splitter_input(Splitter& splitter, std::span<const std::optional<SegmentRef>> inputs,
                         const ItemRegistry& registry, std::string_view building) {
  if (inputs.empty()) panic(fmt::format("{}: splitter is missing an input connection", building));
  return take_into_buffer(splitter.buffer, inputs[0], registry);
}

bool give_merger_output(Merger& merger, std::span<const std::optional<SegmentRef>> outputs, NextBeltItemId& ids,
                        std::string_view building, std::string_view segment_name) {
  const auto front = logistics_buffer_front(merger.buffer);
  if (!front) return false;
  if (outputs.empty()) panic(fmt::format("{}: merger missing output connection", building));
  const auto& out = outputs[0];
  if (!out) return false;
  if (!out->topology || !out->traffic)
    panic(fmt::format("{}: merger output segment {} missing topology", building, segment_name));
  return give_from_buffer(merger.buffer, *front, *out, ids);
}

bool give_splitter_output(Splitter& splitter, std::span<const std::optional<SegmentRef>> outputs, NextBeltItemId& ids,
                          std::string_view building, std::string_view segment_name) {
  if (splitter.buffer.fifo.empty()) return false;
  const std::size_t n = outputs.size();
  if (n == 0) panic(fmt::format("{}: splitter is missing output connections", building));
  const ItemType front = *logistics_buffer_front(splitter.buffer);
  const std::size_t s = splitter.next_output_index.value % n;
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t k = (s + t) % n;
    const auto& out = outputs[k];
    if (!out) continue;
    if (!out->topology || !out->traffic)
      panic(fmt::format("{}: splitter output connected to segment {} missing topology", building, segment_name));
    if (give_from_buffer(splitter.buffer, front, *out, ids)) {
      splitter.next_output_index = (k + 1) % n;
      return true;
    }
  }
  splitter.next_output_index = (s + 1) % n;
  return false;
}

void turn_blocked_splitter(Splitter& splitter, std::size_t outputs) {
  if (outputs == 0) return;
  splitter.next_output_index = (splitter.next_output_index.value % outputs + 1) % outputs;
}

void collect_merger_inputs(MergerQuery mergers, BeltGeometryQuery geometry, std::optional<Res<SpatialGrid>> grid,
                           Res<BeltNetworkRevision> revision, Query<const BelongToSegment&> belts,
                           SegmentLookup segments, TrafficMarks marks, Res<ItemRegistry> items,
                           ResMut<SegmentChangeFeed> feed, DevicesChanged<Merger> changed, DeviceIdleLook<Merger> idle,
                           Waking waking, Local<DeviceWake> wake) {
  if (items.is_changed()) wake->list.primed = false;
  step_devices<Merger>(mergers, geometry, grid, revision->value, belts, segments, marks, Side::Inputs, kAll, false,
                       woken_devices<Merger>(*wake, *feed, changed, &idle), waking.has_value(), *wake,
                       feed.bypass_change_detection(),
                       [&](Merger& m, const auto& refs, std::string_view building, const std::string&) {
                         return take_merger_input(m, refs, *items, building);
                       });
}

void collect_splitter_inputs(SplitterQuery splitters, BeltGeometryQuery geometry, std::optional<Res<SpatialGrid>> grid,
                             Res<BeltNetworkRevision> revision, Query<const BelongToSegment&> belts,
                             SegmentLookup segments, TrafficMarks marks, Res<ItemRegistry> items,
                             ResMut<SegmentChangeFeed> feed, DevicesChanged<Splitter> changed,
                             DeviceIdleLook<Splitter> idle, Res<SplitterTurns> turned, Waking waking,
                             Local<DeviceWake> wake) {
  if (items.is_changed()) wake->list.primed = false;
  step_devices<Splitter>(splitters, geometry, grid, revision->value, belts, segments, marks, Side::Inputs, 1, false,
                         woken_devices<Splitter>(*wake, *feed, changed, &idle, &*turned), waking.has_value(), *wake,
                         feed.bypass_change_detection(),
                         [&](Splitter& s, const auto& refs, std::string_view building, const std::string&) {
                           return take_splitter_input(s, refs, *items, building);
                         });
}

void drive_merger_output(MergerQuery mergers, BeltGeometryQuery geometry, std::optional<Res<SpatialGrid>> grid,
                         Res<BeltNetworkRevision> revision, Query<const BelongToSegment&> belts, SegmentLookup segments,
                         TrafficMarks marks, ResMut<NextBeltItemId> next_id, ResMut<SegmentChangeFeed> feed,
                         DevicesChanged<Merger> changed, Waking waking, Local<DeviceWake> wake) {
  step_devices<Merger>(mergers, geometry, grid, revision->value, belts, segments, marks, Side::Outputs, 1, false,
                       woken_devices<Merger>(*wake, *feed, changed, nullptr), waking.has_value(), *wake,
                       feed.bypass_change_detection(),
                       [&](Merger& m, const auto& refs, std::string_view building, const std::string& segment) {
                         return give_merger_output(m, refs, next_id.get_mut(), building, segment);
                       });
}

void drive_splitter_outputs(SplitterQuery splitters, BeltGeometryQuery geometry, std::optional<Res<SpatialGrid>> grid,
                            Res<BeltNetworkRevision> revision, Query<const BelongToSegment&> belts,
                            SegmentLookup segments, TrafficMarks marks, ResMut<NextBeltItemId> next_id,
                            ResMut<SegmentChangeFeed> feed, DevicesChanged<Splitter> changed,
                            Query<Entity, Mut<Splitter>, const BeltConnections&> turns, ResMut<SplitterTurns> turned,
                            Waking waking, Local<DeviceWake> wake) {
  std::vector<Entity> visited;
  const bool all = step_devices<Splitter>(
      splitters, geometry, grid, revision->value, belts, segments, marks, Side::Outputs, kAll, true,
      woken_devices<Splitter>(*wake, *feed, changed, nullptr), waking.has_value(), *wake,
      feed.bypass_change_detection(),
      [&](Splitter& s, const auto& refs, std::string_view building, const std::string& segment) {
        return give_splitter_output(s, refs, next_id.get_mut(), building, segment);
      },
      &visited);
  SplitterTurns& made = turned.bypass_change_detection();
  made.tick = turns.this_run();
  made.turned.clear();
  if (all || !grid) return;
  // The sleeping ones with items to give found every output full last time and would again.
  std::sort(visited.begin(), visited.end());
  for (auto [e, splitter, connections] : turns) {
    if (splitter.get().buffer.fifo.empty() || std::binary_search(visited.begin(), visited.end(), e)) continue;
    turn_blocked_splitter(splitter.get_mut(), connections.outputs.size());
    made.turned.push_back(e);
  }
}

namespace {

template <class Device>
void repair_inserted(World& world, Entity e, std::string_view what) {
  const auto* items = world.get_resource<ItemRegistry>();
  auto* device = world.get_mut<Device>(e);
  if (!items || !device) return;
  if (repair_logistics_buffer(device->buffer, *items))
    tw::log::target("item_logistics")->warn("{} {}: damaged buffer repaired", what, e);
}

}  // namespace

void repair_inserted_merger(On<Insert, Merger> ev, World& world) {
  repair_inserted<Merger>(world, ev.entity(), "Merger");
}
void repair_inserted_splitter(On<Insert, Splitter> ev, World& world) {
  repair_inserted<Splitter>(world, ev.entity(), "Splitter");
}

}  // namespace tarn
