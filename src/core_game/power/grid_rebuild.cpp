#include "core_game/power/grid_rebuild.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core_game/power/grid_index.hpp"
#include "ecs/ecs.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "replication/registry.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::With;
using tw::ecs::Without;
using tw::transform::GlobalTransform;

namespace {

// True when a squared distance is surely beyond `range`: a cheap test before the square root, with a margin so
// that every pair the exact test would accept still reaches it (a NaN or infinite range never rejects).
bool surely_beyond(float distance_squared, float range) { return distance_squared > range * range * 1.0001f; }

// Larger of two ranges; a NaN range yields to the other one.
float join_range(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  std::uint32_t r = i;
  while (parent[r] != r) r = parent[r];
  while (parent[i] != r) {  // path compression
    const std::uint32_t next = parent[i];
    parent[i] = r;
    i = next;
  }
  return r;
}

// What a search reads of a node, stored in cell order so that a search streams through memory.
struct Candidate {
  glm::vec3 position;
  float range;
  float height;
  std::uint32_t index;
};

Candidate candidate_of(const PowerNodeSample& n, std::uint32_t i) { return {n.position, n.range, n.height, i}; }

class NodeIndex {
 public:
  explicit NodeIndex(std::span<const PowerNodeSample> nodes) : nodes_(nodes) {
    const std::optional<double> cell = power_cell_size(nodes);
    if (!cell) {
      exhaustive_ = true;
      return;
    }
    cell_ = *cell;

    std::vector<std::pair<PowerCell, std::uint32_t>> keyed;
    keyed.reserve(nodes.size());
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      const glm::vec3 p = nodes[i].position;
      if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;  // can never be within a finite range
      auto key = power_cell_of(p, cell_);
      if (!key) {
        exhaustive_ = true;
        return;
      }
      keyed.emplace_back(*key, i);
    }
    if (keyed.empty()) return;
    lo_ = hi_ = keyed.front().first;
    for (const auto& [k, i] : keyed) {
      lo_.x = std::min(lo_.x, k.x);
      lo_.z = std::min(lo_.z, k.z);
      hi_.x = std::max(hi_.x, k.x);
      hi_.z = std::max(hi_.z, k.z);
    }
    const double w = double(hi_.x - lo_.x) + 1.0, h = double(hi_.z - lo_.z) + 1.0;
    if (w * h <= double(std::max<std::size_t>(4 * keyed.size(), 4096))) {
      // Compact factories: a dense table of cells filled by counting sort.
      dense_ = true;
      width_ = std::int64_t(w);
      starts_.assign(std::size_t(w * h) + 1, 0);
      for (const auto& [k, i] : keyed) ++starts_[dense_slot(k) + 1];
      for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
      items_.resize(keyed.size());
      std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
      for (const auto& [k, i] : keyed) items_[fill[dense_slot(k)]++] = candidate_of(nodes[i], i);
      return;
    }
    cells_.reserve(keyed.size());
    for (const auto& [k, i] : keyed) cells_[k].push_back(i);
  }

  // Calls f(candidate) for every node that might be within the largest range of p horizontally (a superset),
  // in no particular order.
  template <class F>
  void for_candidates(glm::vec3 p, F&& f) const {
    if (exhaustive_) {
      for (std::uint32_t j = 0; j < nodes_.size(); ++j) f(candidate_of(nodes_[j], j));
      return;
    }
    auto key = power_cell_of(p, cell_);
    if (!key) return;
    if (dense_) {
      // The three cells of a row are adjacent in the table: one run each.
      const std::int64_t x0 = std::max(key->x - 1, lo_.x), x1 = std::min(key->x + 1, hi_.x);
      if (x0 > x1) return;
      for (std::int64_t z = std::max(key->z - 1, lo_.z); z <= std::min(key->z + 1, hi_.z); ++z) {
        const std::uint32_t end = starts_[dense_slot({x1, z}) + 1];
        for (std::uint32_t n = starts_[dense_slot({x0, z})]; n < end; ++n) f(items_[n]);
      }
      return;
    }
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dz = -1; dz <= 1; ++dz) {
        auto it = cells_.find(PowerCell{key->x + dx, key->z + dz});
        if (it == cells_.end()) continue;
        for (std::uint32_t j : it->second) f(candidate_of(nodes_[j], j));
      }
    }
  }

 private:
  std::size_t dense_slot(PowerCell k) const { return std::size_t((k.z - lo_.z) * width_ + (k.x - lo_.x)); }

  std::span<const PowerNodeSample> nodes_;
  double cell_ = 1.0;
  bool exhaustive_ = false;
  bool dense_ = false;
  PowerCell lo_, hi_;
  std::int64_t width_ = 0;
  std::vector<std::uint32_t> starts_;
  std::vector<Candidate> items_;
  std::unordered_map<PowerCell, std::vector<std::uint32_t>, PowerCellHash> cells_;
};

MemberAttachment attach(const NodeIndex& index, glm::vec3 p) {
  // Nearest wins; on equal distance the earlier node in the list. Kept as plain values and masks so the
  // comparisons compile to selects: whether a candidate reaches is a coin toss the branch predictor loses.
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t best = kNone;
  float best_h = std::numeric_limits<float>::infinity();
  index.for_candidates(p, [&](const Candidate& n) {
    const std::uint32_t j = n.index;
    const float h = std::sqrt(horizontal_distance_squared(n.position, p));
    const bool reaches = (h <= n.range) & (std::abs(n.position.y - p.y) <= n.height);
    const bool nearer = reaches & ((h < best_h) | ((h == best_h) & (j < best)));
    // Selected through masks: the compiler turns `nearer ? j : best` back into branches.
    const std::uint32_t keep = std::uint32_t(nearer) - 1u;
    best = (best & keep) | (j & ~keep);
    best_h =
        std::bit_cast<float>((std::bit_cast<std::uint32_t>(best_h) & keep) | (std::bit_cast<std::uint32_t>(h) & ~keep));
  });
  MemberAttachment out;
  if (best != kNone) {
    out.node = best;
    out.h = best_h;
  }
  return out;
}

}  // namespace

std::size_t PowerCellHash::operator()(const PowerCell& k) const noexcept {
  const auto ux = static_cast<std::uint64_t>(k.x);
  const auto uz = static_cast<std::uint64_t>(k.z);
  return std::hash<std::uint64_t>{}(ux * 0x9E3779B97F4A7C15ull ^ (uz + 0x632BE59BD9B4E019ull + (ux << 6)));
}

std::optional<double> power_cell_size(std::span<const PowerNodeSample> nodes) {
  double largest = 0.0;
  for (const auto& n : nodes) {
    if (std::isnan(n.range)) continue;
    if (std::isinf(n.range) && n.range > 0) return std::nullopt;
    largest = std::max(largest, double(n.range));
  }
  return largest > 0.0 ? largest : 1.0;
}

bool nodes_connect(const PowerNodeSample& a, const PowerNodeSample& b, NodeLink* out) {
  const float v = std::abs(a.position.y - b.position.y);
  const float range = join_range(a.range, b.range);
  const float height = a.height + b.height;
  if (!(v <= height)) return false;
  const float d2 = horizontal_distance_squared(a.position, b.position);
  if (surely_beyond(d2, range)) return false;
  const float h = std::sqrt(d2);
  if (!(h <= range)) return false;
  if (out) {
    out->h = h;
    out->v = v;
    out->range = range;
    out->height = height;
  }
  return true;
}

GridLayout compute_grid_layout(std::span<const PowerNodeSample> nodes, std::span<const PowerMemberSample> consumers,
                               std::span<const PowerMemberSample> producers) {
  GridLayout out;
  const auto n = static_cast<std::uint32_t>(nodes.size());
  NodeIndex index(nodes);

  std::vector<std::uint32_t> parent(n);
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;

  std::vector<NodeLink> found;
  for (std::uint32_t i = 0; i < n; ++i) {
    found.clear();
    index.for_candidates(nodes[i].position, [&](const Candidate& c) {
      const std::uint32_t j = c.index;
      NodeLink link;
      if (j <= i || !nodes_connect(nodes[i], nodes[j], &link)) return;
      link.i = i;
      link.j = j;
      found.push_back(link);
    });
    // Pair order for the links, and the same order of unions as testing every pair in turn.
    std::sort(found.begin(), found.end(), [](const NodeLink& a, const NodeLink& b) { return a.j < b.j; });
    for (const NodeLink& link : found) {
      const std::uint32_t a = find_root(parent, link.i);
      const std::uint32_t b = find_root(parent, link.j);
      if (a != b) parent[a] = b;
      out.links.push_back(link);
    }
  }

  out.root.resize(n);
  out.group_of.resize(n);
  constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;
  std::vector<std::uint32_t> group_by_root(n, kNoGroup);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t r = find_root(parent, i);
    out.root[i] = r;
    if (group_by_root[r] == kNoGroup) {
      group_by_root[r] = std::uint32_t(out.groups.size());
      out.groups.emplace_back();
    }
    out.groups[group_by_root[r]].push_back(i);
    out.group_of[i] = group_by_root[r];
  }

  out.consumers.reserve(consumers.size());
  for (const auto& c : consumers) out.consumers.push_back(attach(index, c.position));
  out.producers.reserve(producers.size());
  for (const auto& p : producers) out.producers.push_back(attach(index, p.position));
  return out;
}

void rebuild_grids_if_dirty(tw::ecs::World& world) {
  auto log = tw::log::target("power");

  std::optional<Entity> dirty_entity;
  for (auto [e, d] : world.query<Entity, const PowerGridDirty&, With<PowerGridDirtySingleton>>()) {
    (void)d;
    dirty_entity = e;
    break;
  }
  std::optional<Entity> wires_entity;
  for (auto [e, c] : world.query<Entity, const PowerWireConnections&, With<PowerWireConnectionsSingleton>>()) {
    (void)c;
    wires_entity = e;
    break;
  }
  if (!dirty_entity || !wires_entity) return;
  if (!world.get<PowerGridDirty>(*dirty_entity)->value) return;
  world.get_mut<PowerGridDirty>(*dirty_entity)->value = false;
  // Buildings spawned earlier in this frame have not been through transform propagation yet; their global
  // transforms would still say the origin.
  tw::transform::propagate_transforms(world);
  PowerGridIndex* index = world.get_mut_untracked<PowerGridIndex>(*dirty_entity);
  if (index && apply_power_changes(world, *index, *wires_entity)) return;

  // Always counts as a change of the list, so the wires are synchronised afterwards.
  auto& connections = world.get_mut<PowerWireConnections>(*wires_entity)->connections;
  connections.clear();
  log->trace("[power] Rebuilding all power grids...");

  std::vector<Entity> old_grids;
  for (Entity e : world.query<Entity, With<PowerGridMarker>>()) old_grids.push_back(e);
  for (Entity e : old_grids) world.despawn(e);
  if (!old_grids.empty()) log->trace("[power] Despawned {} old grid entities", old_grids.size());

  for (PowerConsumer& c : world.query<PowerConsumer&>()) {
    c.grid.reset();
    c.powered = false;
  }
  for (PowerProducer& p : world.query<PowerProducer&>()) p.grid.reset();

  std::vector<PowerNodeSample> nodes;
  for (auto [e, t, n] : world.query<Entity, const GlobalTransform&, const PowerGridNode&>()) {
    nodes.push_back(PowerNodeSample{e, t.translation(), n.connection_range, n.connection_height});
  }
  if (nodes.empty()) {
    log->trace("[power] No grid nodes found, no grids to create");
    if (index) index_after_rebuild(*index, PowerRebuildSnapshot{});
    return;
  }
  // A fixed order, so that the nearest-node tie (the earlier node) means the same here and in the index.
  auto before = [](const PowerNodeSample& a, const PowerNodeSample& b) {
    return power_node_before(a.entity, b.entity);
  };
  if (!std::is_sorted(nodes.begin(), nodes.end(), before)) std::sort(nodes.begin(), nodes.end(), before);
  log->trace("[power] Found {} grid nodes", nodes.size());

  std::vector<PowerMemberSample> consumers;
  for (auto [e, t, c] : world.query<Entity, const GlobalTransform&, const PowerConsumer&, Without<PowerGridNode>>()) {
    (void)c;
    consumers.push_back(PowerMemberSample{e, t.translation()});
  }
  std::vector<PowerMemberSample> producers;
  for (auto [e, t, p] : world.query<Entity, const GlobalTransform&, const PowerProducer&, Without<PowerGridNode>>()) {
    (void)p;
    producers.push_back(PowerMemberSample{e, t.translation()});
  }

  GridLayout layout = compute_grid_layout(nodes, consumers, producers);

  auto& links = world.get_mut<PowerWireConnections>(*wires_entity)->connections;
  links.reserve(layout.links.size() + consumers.size() + producers.size());
  for (const NodeLink& l : layout.links) {
    const Entity a = nodes[l.i].entity;
    const Entity b = nodes[l.j].entity;
    links.push_back(WireConnection{std::min(a, b), std::max(a, b), false});
    log->trace("[power] Nodes {} and {} connected (h_dist={:.1f}m, v_dist={:.1f}m, range={:.1f}m, height={:.1f}m)", l.i,
               l.j, l.h, l.v, l.range, l.height);
  }
  log->trace("[power] Formed {} independent grid(s)", layout.groups.size());

  std::vector<Entity> grid_of_group;
  grid_of_group.reserve(layout.groups.size());
  for (const auto& group : layout.groups) {
    std::vector<Entity> members;
    members.reserve(group.size());
    for (std::uint32_t i : group) members.push_back(nodes[i].entity);
    const Entity g = spawn_power_grid(world, std::move(members));
    grid_of_group.push_back(g);
    log->trace("[power] Created grid {} with {} node(s)", g, group.size());
  }

  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const Entity e = nodes[i].entity;
    const Entity g = grid_of_group[layout.group_of[i]];
    // Inserting over the existing component is a rewrite, not an addition: no dirty mark follows.
    world.insert(e, PowerGridNode{g, nodes[i].range, nodes[i].height});
    if (auto* p = world.get_mut<PowerProducer>(e)) {
      p->grid = g;
      log->trace("[power] Producer on node {} ({:.0f} MW) -> Grid {}", e, p->capacity_mw, g);
    }
    if (auto* c = world.get_mut<PowerConsumer>(e)) {
      c->grid = g;
      log->trace("[power] Consumer on node {} ({:.0f} MW) -> Grid {}", e, c->demand_mw, g);
    }
  }

  auto& links2 = world.get_mut<PowerWireConnections>(*wires_entity)->connections;
  for (std::size_t k = 0; k < consumers.size(); ++k) {
    const Entity e = consumers[k].entity;
    auto* c = world.get_mut<PowerConsumer>(e);
    const MemberAttachment& a = layout.consumers[k];
    if (!a.node) {
      log->trace("[power] Consumer {} ({:.0f} MW) has no grid connection", e, c->demand_mw);
      continue;
    }
    const Entity node = nodes[*a.node].entity;
    const Entity g = grid_of_group[layout.group_of[*a.node]];
    c->grid = g;
    links2.push_back(WireConnection{e, node, true});
    log->trace("[power] Consumer {} ({:.0f} MW) -> Grid {} (via node {}, h_dist={:.1f}m)", e, c->demand_mw, g, node,
               a.h);
  }
  for (std::size_t k = 0; k < producers.size(); ++k) {
    const Entity e = producers[k].entity;
    auto* p = world.get_mut<PowerProducer>(e);
    const MemberAttachment& a = layout.producers[k];
    if (!a.node) {
      log->trace("[power] Producer {} ({:.0f} MW) has no grid connection", e, p->capacity_mw);
      continue;
    }
    const Entity node = nodes[*a.node].entity;
    const Entity g = grid_of_group[layout.group_of[*a.node]];
    p->grid = g;
    links2.push_back(WireConnection{e, node, true});
    log->trace("[power] Producer {} ({:.0f} MW) -> Grid {} (via node {}, h_dist={:.1f}m)", e, p->capacity_mw, g, node,
               a.h);
  }
  log->trace("[power] Grid rebuild complete, {} wire connections recorded", links2.size());
  if (index) {
    index_after_rebuild(*index, PowerRebuildSnapshot{std::move(nodes), std::move(consumers), std::move(producers),
                                                     std::move(layout), std::move(grid_of_group)});
  }
}

}  // namespace tarn
