/*
 * Repairs a belt segment when one of its belts is removed, and counts the items that belt would
 * give back. The deletion entry point hands the belt to a short-lived object that finds the
 * segment, copies its old path and items, and groups the remaining belts by which still face each
 * other. A single group keeps the segment with a newly ordered path; with several, the first keeps
 * the entity and the others get new ones. The old path must stay at hand until the items are
 * placed, since progress has meaning only against the path it was measured on. Buildings are
 * linked again after that.
 */
#include "core_game/item_logistics/logistics_networks/network_destruction.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core_game/authority.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/network_world.hpp"
#include "core_game/panic.hpp"
#include "log/log.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("item_logistics"); }

// The segment a belt's relation names, else the first segment whose path lists it.
std::optional<Entity> resolve_segment(World& world, Entity belt) {
  // A link to the belt itself or to an entity that no longer exists is passed over, and the slower
  // scan of all paths decides instead.
  if (const auto* rel = world.get<BelongToSegment>(belt); rel && rel->target != belt && world.contains(rel->target))
    return rel->target;
  for (auto [e, t] : world.query<Entity, const RawSegmentTopology&>())
    if (std::find(t.path.begin(), t.path.end(), belt) != t.path.end()) return e;
  return std::nullopt;
}

// An empty SourcedBy counts as no source, the same as a missing one. The answer decides whether
// progress on the segment includes the lead-in offset of 1.
bool sourced(World& world, Entity segment) {
  const auto* by = world.get<SourcedBy>(segment);
  return by && !by->empty();
}

// Panics without a Transform, so it must run while the removed belt still holds its other
// components.
glm::vec3 deposit_origin(World& world, Entity belt) {
  const auto* t = world.get<tw::transform::Transform>(belt);
  if (!t) panic("Deleted belt missing Transform for deposit origin");
  return t->translation;
}

struct Piece {
  std::vector<Entity> belts;  // ordered once the piece is complete
  // Set by run before reattach_relations, which hands this entity to the buildings next to the
  // piece.
  Entity segment;
};

class Destruction {
 public:
  Destruction(World& world, Entity deleted) : view_(world), w_(world), d_(deleted) {}

  void run() {
    const auto s = resolve_segment(w_, d_);
    if (!s) {
      logger()->warn("Could not resolve segment for deleted belt {}", d_.to_string());
      return;
    }
    // A segment being despawned (merged away, or scoped out) releases its belts; there is nothing to repair.
    if (w_.despawning(*s)) return;
    // Gathered before anything changes and dissolved at the end, because despawning segments
    // inside the query would alter what it walks.
    std::vector<Entity> others;
    for (auto [e, t] : w_.query<Entity, const RawSegmentTopology&>())
      if (e != *s && std::find(t.path.begin(), t.path.end(), d_) != t.path.end()) others.push_back(e);
    const auto* topology = w_.get<RawSegmentTopology>(*s);
    if (!topology) {
      logger()->warn("Could not find segment {} in query after belt deletion", s->to_string());
      return;
    }
    // A copy, because the topology component is replaced further down while items still have to be
    // looked up by their old belt index.
    const std::vector<Entity> old_path = topology->path;
    BeltItems items;
    if (const auto* traffic = w_.get<SegmentTraffic>(*s)) items = traffic->items;
    // Keeps the old path order, so the piece holding the earliest remaining belt is found first
    // and is the one that keeps the segment entity.
    std::vector<Entity> remaining;
    for (Entity b : old_path)
      if (b != d_) remaining.push_back(b);

    // The removed belt was the whole path: all items are refunded without looking at their
    // progress, and the buildings let go of the segment before it is despawned.
    if (remaining.empty()) {
      const glm::vec3 origin = deposit_origin(w_, d_);
      if (!items.empty()) refund_deleted_belt_items(w_, d_, origin, items);
      detach_relations(*s);
      w_.despawn(*s);
      dissolve(others);
      return;
    }

    std::vector<Piece> pieces = split_into_pieces(remaining);
    // With a source, the first belt starts at progress 1 instead of 0. This is read from the
    // segment before reattach_relations can change its sources.
    const float read_offset = sourced(w_, *s) ? 1.0f : 0.0f;
    // Reached when an end belt goes, or when the rest still connects another way, as in a loop.
    // The segment entity stays, so buildings that still touch it need no new link.
    if (pieces.size() == 1) {
      const std::vector<Entity> new_path = order_belt_chain(remaining, view_.geometry_fn(), view_.occupant_fn());
      PartitionedTraffic parts = partition_segment_traffic(items, old_path, new_path, read_offset);
      if (!parts.left.empty()) refund_deleted_belt_items(w_, d_, deposit_origin(w_, d_), parts.left);
      w_.insert(*s, RawSegmentTopology{new_path, view_.centres(new_path), kSegmentSpeedPerMinute});
      w_.insert(*s, SegmentTraffic{std::move(parts.moved)});
      for (Entity b : remaining) relate_belt(b, *s);
      pieces.front().belts = new_path;
      pieces.front().segment = *s;
      reattach_relations(*s, pieces);
      dissolve(others);
      return;
    }

    // The first piece keeps the segment entity; every further piece gets a new segment.
    std::map<Entity, std::pair<std::size_t, std::size_t>> where;  // belt -> (piece, index in its path)
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      Piece& piece = pieces[k];
      // The flood fill collects belts in the order it meets them, so each piece must be ordered
      // before its indices are used as positions.
      piece.belts = order_belt_chain(piece.belts, view_.geometry_fn(), view_.occupant_fn());
      if (k == 0) {
        piece.segment = *s;
        w_.insert(*s, RawSegmentTopology{piece.belts, view_.centres(piece.belts), kSegmentSpeedPerMinute});
      } else {
        // Spawned without items; its share is inserted once all items have been divided.
        piece.segment = spawn_segment(w_, piece.belts, view_.centres(piece.belts), {});
      }
      for (std::size_t j = 0; j < piece.belts.size(); ++j) where[piece.belts[j]] = {k, j};
    }
    // Only the kept segment has sources yet; the new ones read no lead-in offset.
    std::vector<float> write_offset(pieces.size(), 0.0f);
    write_offset[0] = read_offset;
    std::vector<BeltItems> per_piece(pieces.size());
    BeltItems left;
    for (const BeltItem& item : items) {
      // Read with the old offset and old path length, since the item's progress was measured on
      // the path before the split.
      const Entity old_belt = old_path[belt_index_of_progress(item.progress, read_offset > 0.0f, old_path.size())];
      auto it = where.find(old_belt);
      // The removed belt belongs to no piece, so the items that stood on it end up here and are
      // refunded.
      if (it == where.end()) {
        left.push_back(item);
        continue;
      }
      BeltItem moved = item;
      const auto [k, j] = it->second;
      // Keeps the place within the belt and swaps in the new index. Splitting a sourced path A B C
      // D E at C gives A B and D E: an item 0.3 along B becomes 1 + 0.3 + 1 = 2.3, and one 0.3
      // along D becomes 0 + 0.3 + 0 = 0.3.
      moved.progress = write_offset[k] + (item.progress - std::floor(item.progress)) + static_cast<float>(j);
      per_piece[k].push_back(moved);
    }
    if (!left.empty()) refund_deleted_belt_items(w_, d_, deposit_origin(w_, d_), left);
    // Written for pieces without items too, so each segment has a SegmentTraffic and the kept one
    // loses the items that moved elsewhere.
    for (std::size_t k = 0; k < pieces.size(); ++k) w_.insert(pieces[k].segment, SegmentTraffic{per_piece[k]});
    for (const Piece& piece : pieces)
      for (Entity b : piece.belts) relate_belt(b, piece.segment);
    reattach_relations(*s, pieces);
    dissolve(others);
  }

 private:
  // Belts that already name the right segment are left untouched, so after a split mainly the
  // belts of the new pieces are written.
  void relate_belt(Entity belt, Entity segment) {
    if (const auto* rel = w_.get<BelongToSegment>(belt); rel && rel->target == segment) return;
    w_.insert(belt, BelongToSegment{segment});
  }

  // Two belts are neighbours when a point of one and a point of the other face each other.
  static bool points_face(const BeltGeometry& a, const BeltConnectionPoint& pa, const BeltGeometry& b,
                          const BeltConnectionPoint& pb) {
    // Directions are stored relative to the building, so both are turned by their placement before
    // the cells are compared. A point in cell x = 0 facing +x matches one in cell x = 1 facing -x.
    // Whether a point is an input or an output plays no part.
    const BeltDirection da = world_direction(pa.direction, a.placement.rotation);
    const BeltDirection db = world_direction(pb.direction, b.placement.rotation);
    const glm::ivec3 ca = connection_world_cell(a.placement, pa.position);
    const glm::ivec3 cb = connection_world_cell(b.placement, pb.position);
    return ca + step(da) == cb && cb + step(db) == ca && opposite(da) == db;
  }

  static std::vector<BeltConnectionPoint> all_points(const BeltGeometry& g) {
    std::vector<BeltConnectionPoint> pts = g.connections->inputs;
    pts.insert(pts.end(), g.connections->outputs.begin(), g.connections->outputs.end());
    return pts;
  }

  // A flood fill from each belt not yet placed. A belt without geometry can't be joined to others
  // and forms a piece of its own.
  std::vector<Piece> split_into_pieces(const std::vector<Entity>& remaining) {
    // The removed belt is not a member, so two halves can't be joined through it even if the grid
    // still reports it in its cell.
    const std::set<Entity> members(remaining.begin(), remaining.end());
    std::set<Entity> placed;
    std::vector<Piece> pieces;
    for (Entity start : remaining) {
      if (placed.count(start)) continue;
      Piece piece;
      std::vector<Entity> stack{start};
      placed.insert(start);
      while (!stack.empty()) {
        const Entity a = stack.back();
        stack.pop_back();
        piece.belts.push_back(a);
        const BeltGeometry* ga = view_.geometry(a);
        if (!ga) continue;
        for (const BeltConnectionPoint& pa : all_points(*ga)) {
          const glm::ivec3 cell = connection_world_cell(ga->placement, pa.position) +
                                  step(world_direction(pa.direction, ga->placement.rotation));
          const auto b = view_.occupant(cell);
          if (!b || *b == a || !members.count(*b) || placed.count(*b)) continue;
          const BeltGeometry* gb = view_.geometry(*b);
          if (!gb) continue;
          for (const BeltConnectionPoint& pb : all_points(*gb)) {
            if (!points_face(*ga, pa, *gb, pb)) continue;
            // Marked when pushed rather than when popped, so a belt reachable from two sides is
            // stacked only once. One facing pair is enough, hence the break.
            placed.insert(*b);
            stack.push_back(*b);
            break;
          }
        }
      }
      pieces.push_back(std::move(piece));
    }
    return pieces;
  }

  // The segment of the first piece that has a belt facing one of the building's chosen points.
  std::optional<Entity> find_adjacent_piece(Entity building, const std::vector<Piece>& pieces, bool outputs) {
    // A building without geometry gets no piece, and reattach_relations then removes its link.
    const BeltGeometry* g = view_.geometry(building);
    if (!g) return std::nullopt;
    const auto& points = outputs ? g->connections->outputs : g->connections->inputs;
    // If the building touches several pieces, the earliest in the list wins, which favours the
    // segment that kept its entity.
    for (const Piece& piece : pieces) {
      for (const BeltConnectionPoint& p : points) {
        const glm::ivec3 cell =
            connection_world_cell(g->placement, p.position) + step(world_direction(p.direction, g->placement.rotation));
        const auto belt = view_.occupant(cell);
        if (!belt || std::find(piece.belts.begin(), piece.belts.end(), *belt) == piece.belts.end()) continue;
        const BeltGeometry* gb = view_.geometry(*belt);
        if (!gb) continue;
        for (const BeltConnectionPoint& q : all_points(*gb))
          if (points_face(*gb, q, *g, p)) return piece.segment;
      }
    }
    return std::nullopt;
  }

  // Both lists are copied before any link changes, because the edits may alter the components they
  // come from. A source is matched by its outputs and a sink by its inputs; a building still next
  // to the kept segment is not written again.
  void reattach_relations(Entity s, const std::vector<Piece>& pieces) {
    std::vector<Entity> sources, sinks;
    if (const auto* by = w_.get<SourcedBy>(s)) sources.assign(by->begin(), by->end());
    if (const auto* to = w_.get<SinksTo>(s)) sinks.assign(to->begin(), to->end());
    for (Entity b : sources) {
      if (const auto seg = find_adjacent_piece(b, pieces, true)) {
        if (*seg != s) w_.insert(b, LogisticsSource{*seg});
      } else {
        w_.remove<LogisticsSource>(b);
        logger()->warn("Source building {}: disconnected (no reachable belts)", b.to_string());
      }
    }
    for (Entity b : sinks) {
      if (const auto seg = find_adjacent_piece(b, pieces, false)) {
        if (*seg != s) w_.insert(b, LogisticsSink{*seg});
      } else {
        w_.remove<LogisticsSink>(b);
        logger()->warn("Sink building {}: disconnected (no reachable belts)", b.to_string());
      }
    }
  }

  void detach_relations(Entity s) {
    std::vector<Entity> sources, sinks;
    if (const auto* by = w_.get<SourcedBy>(s)) sources.assign(by->begin(), by->end());
    if (const auto* to = w_.get<SinksTo>(s)) sinks.assign(to->begin(), to->end());
    for (Entity b : sources) w_.remove<LogisticsSource>(b);
    for (Entity b : sinks) w_.remove<LogisticsSink>(b);
  }

  // Segments that also listed the deleted belt: their items go back, then they go.
  void dissolve(const std::vector<Entity>& segments) {
    for (Entity seg : segments) {
      // Checked again here because the list was gathered before the repair changed the world.
      if (!w_.contains(seg) || !w_.has<RawSegmentTopology>(seg)) continue;
      if (auto* traffic = w_.get_mut<SegmentTraffic>(seg); traffic && !traffic->items.empty()) {
        // The items leave the component before the refund, which works on the world and must not
        // depend on the traffic pointer.
        BeltItems items = std::move(traffic->items);
        traffic->items.clear();
        refund_deleted_belt_items(w_, d_, deposit_origin(w_, d_), items);
      }
      detach_relations(seg);
      w_.despawn(seg);
    }
  }

  NetworkView view_;
  World& w_;
  Entity d_;
};

}  // namespace

std::map<ItemType, std::uint32_t> count_belt_refund_items(World& world, Entity belt) {
  using tw::ecs::Opt;
  return count_belt_refund_items(
      BeltItemsView{world.query<const BelongToSegment&>(), world.query<Entity, const RawSegmentTopology&>(),
                    world.query<Opt<const RawSegmentTopology>, Opt<const SegmentTraffic>, Opt<const SourcedBy>>()},
      belt);
}

std::map<ItemType, std::uint32_t> count_belt_refund_items(const BeltItemsView& view, Entity belt) {
  std::optional<Entity> s;
  // Follows the same two steps as resolve_segment, but through queries alone. Any existing entity
  // passes this test, so a missing topology is still checked below.
  if (const auto rel = view.links.get(belt); rel && rel->target != belt && view.segments.get(rel->target))
    s = rel->target;
  for (auto [e, t] : view.paths) {
    if (s) break;
    if (std::find(t.path.begin(), t.path.end(), belt) != t.path.end()) s = e;
  }
  if (!s) return {};
  const auto [topology, traffic, by] = *view.segments.get(*s);
  if (!topology || !traffic) return {};
  // Matches what run refunds when the last belt goes: all items, whatever their progress.
  if (topology->path.size() <= 1) return count_items(traffic->items);
  const auto it = std::find(topology->path.begin(), topology->path.end(), belt);
  if (it == topology->path.end()) return {};
  const auto index = static_cast<std::size_t>(it - topology->path.begin());
  const bool is_sourced = by && !by->empty();
  std::map<ItemType, std::uint32_t> counts;
  // For the belt at index 2, items standing on belts 0, 2 and 2 add two to the result.
  for (const BeltItem& i : traffic->items)
    if (belt_index_of_progress(i.progress, is_sourced, topology->path.size()) == index) ++counts[i.item];
  return counts;
}

void record_belt_deposit(World& world, Entity belt, Entity mekframe) {
  world.init_resource<PendingBeltDeposits>();
  // A later record for the same belt replaces the earlier one.
  world.resource_mut<PendingBeltDeposits>().targets[belt] = mekframe;
}

void refund_deleted_belt_items(World& world, Entity belt, glm::vec3 origin, const BeltItems& items) {
  std::optional<Entity> recorded;
  // The record is used up even when there are no items. A second refund for the same belt, as from
  // dissolve, therefore goes to the mekframes nearby.
  if (auto* pending = world.get_resource_mut<PendingBeltDeposits>()) {
    if (auto it = pending->targets.find(belt); it != pending->targets.end()) {
      recorded = it->second;
      pending->targets.erase(it);
    }
  }
  if (items.empty()) return;
  auto counts = count_items(items);
  const auto* registry = world.get_resource<ItemRegistry>();
  if (recorded && registry) {
    if (world.contains(*recorded) && world.has<Mekframe>(*recorded) && world.has<MekframeInventory>(*recorded)) {
      auto& inv = world.get_mut<MekframeInventory>(*recorded)->inner;
      // Each count becomes what did not fit: 10 items with room for 7 leave 3, which go on to the
      // nearby search. Without a registry this step is skipped and the full counts go there.
      for (auto& [kind, count] : counts) count = inventory_add_items(inv, kind, count, *registry);
      for (const auto& [kind, count] : counts)
        if (count > 0)
          logger()->warn("Active mekframe overflowed while refunding belt {}; {} x {} go to mekframes nearby",
                         belt.to_string(), count, item_type_id(kind));
    } else {
      logger()->warn("Pending belt refund target {} missing active mekframe inventory", recorded->to_string());
    }
    std::erase_if(counts, [](const auto& kv) { return kv.second == 0; });
    if (counts.empty()) return;
  }
  // Looked up separately so the log can tell nobody in range from no room left. Squared distances
  // avoid a root, and a mekframe exactly on the radius counts.
  bool any_nearby = false;
  for (auto [e, m, t] : world.query<Entity, const Mekframe&, const tw::transform::Transform&>()) {
    (void)e, (void)m;
    const glm::vec3 d = t.translation - origin;
    if (d.x * d.x + d.y * d.y + d.z * d.z <= kBeltRefundRadius * kBeltRefundRadius) any_nearby = true;
  }
  if (!any_nearby) {
    for (const auto& [kind, count] : counts)
      logger()->error("No mekframe within 20m of belt event to receive items; {} x {} lost", count, item_type_id(kind));
    return;
  }
  for (const auto& [kind, count] : refund_to_nearby_mekframes(world, origin, std::move(counts)))
    logger()->error("No mekframe capacity available near belt deletion; {} x {} remains", count, item_type_id(kind));
}

void on_belt_deletion(World& world, Entity belt) {
  if (!is_authoritative(world)) return;  // a client receives the network
  if (const auto* teardown = world.get_resource<BeltNetworkTeardown>(); teardown && teardown->active) return;
  Destruction(world, belt).run();
}

}  // namespace tarn
