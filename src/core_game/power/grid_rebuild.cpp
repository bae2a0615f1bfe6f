#include "core_game/power/grid_rebuild.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <experimental/simd>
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

// Four candidates at a time: one vector register on every x86-64.
using NodeBlock = std::experimental::simd<float, std::experimental::simd_abi::deduce_t<float, 4>>;
constexpr std::uint32_t kNodeBlock = NodeBlock::size();
constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();
NodeBlock load_block(const std::vector<float>& v, std::uint32_t k) {
  return NodeBlock(v.data() + k, std::experimental::element_aligned);
}

// What a search reads of the nodes, one array per field in cell order, so that a search streams through memory
// and its arithmetic vectorises.
struct NodeColumns {
  std::vector<float> x, y, z, range, height;
  std::vector<std::uint32_t> index;

  void reserve(std::size_t n) {
    for (auto* v : {&x, &y, &z, &range, &height}) v->reserve(n);
    index.reserve(n);
  }
  void push(const PowerNodeSample& n, std::uint32_t i) {
    x.push_back(n.position.x);
    y.push_back(n.position.y);
    z.push_back(n.position.z);
    range.push_back(n.range);
    height.push_back(n.height);
    index.push_back(i);
  }
  // Room for a whole block read from the start of the last run.
  void pad() {
    for (auto* v : {&x, &y, &z, &range, &height}) v->resize(v->size() + kNodeBlock - 1, 0.0f);
    index.resize(index.size() + kNodeBlock - 1, 0);
  }
};

// Ranges [begin, end) of the node columns: rows of cells, single cells, or all nodes. Every node of a run is at
// least `near` away from the point horizontally, as the searches compute distances.
struct NodeRun {
  std::uint32_t begin;
  std::uint32_t end;
  float near;
};
struct NodeRuns {
  // Left uninitialised: every search builds one, and only the first `count` are read.
  std::array<NodeRun, 9> run;
  std::uint32_t count = 0;

  void add(std::uint32_t begin, std::uint32_t end, float near = 0) {
    if (begin < end) run[count++] = {begin, end, near};
  }
  auto begin() const { return run.begin(); }
  auto end() const { return run.begin() + count; }
};

// A lower bound of the computed horizontal distance from a point to anything `gap` metres beyond it along one axis,
// short of the float and double rounding on either side (the point at `at` metres from the origin).
float distance_below(double gap, double at) { return float((gap - 1e-9 * (std::abs(at) + 1.0)) * (1.0 - 1e-6)); }

// Runs of the node columns around a point: everything within the largest range horizontally (a superset).
class NodeIndex {
 public:
  explicit NodeIndex(std::span<const PowerNodeSample> nodes) {
    const std::optional<double> largest = power_cell_size(nodes);
    if (!largest || !build_cells(nodes, *largest)) {
      // Every node is a candidate of every search.
      cols_ = NodeColumns{};
      cols_.reserve(nodes.size());
      for (std::uint32_t i = 0; i < nodes.size(); ++i) cols_.push(nodes[i], i);
      exhaustive_ = true;
    }
    count_ = std::uint32_t(cols_.index.size());
    cols_.pad();
  }

  const NodeColumns& columns() const { return cols_; }

  // Runs of the columns that together hold every node that might be within the largest range of p horizontally,
  // in no particular order.
  NodeRuns runs(glm::vec3 p) const {
    NodeRuns out;
    if (exhaustive_) {
      out.add(0, count_);
      return out;
    }
    auto key = power_cell_of(p, cell_);
    if (!key) return out;
    if (dense_) {
      // The cells of a row are adjacent in the table: one run each.
      const std::int64_t x0 = std::max(key->x - 1, lo_.x), x1 = std::min(key->x + 1, hi_.x);
      if (x0 > x1) return out;
      // The point's own row first: a search that found a node there skips a row beyond that distance.
      auto row = [&](std::int64_t z, float near) {
        if (z >= lo_.z && z <= hi_.z) out.add(starts_[dense_slot({x0, z})], starts_[dense_slot({x1, z}) + 1], near);
      };
      row(key->z, 0.0f);
      const double below = double(key->z) * cell_;
      row(key->z - 1, distance_below(double(p.z) - below, p.z));
      row(key->z + 1, distance_below(below + cell_ - double(p.z), p.z));
      return out;
    }
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dz = -1; dz <= 1; ++dz) {
        auto it = cells_.find(PowerCell{key->x + dx, key->z + dz});
        if (it != cells_.end()) out.add(it->second.first, it->second.second);
      }
    }
    return out;
  }

 private:
  // Cells as wide as the largest range: compact factories get a dense table of them, spread-out ones a hash map.
  // False when a position is too far out for a cell key.
  bool build_cells(std::span<const PowerNodeSample> nodes, double largest) {
    std::vector<std::pair<PowerCell, std::uint32_t>> keyed;
    keyed.reserve(nodes.size());
    PowerCell lo{}, hi{};
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      const glm::vec3 p = nodes[i].position;
      if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;  // can never be within a finite range
      auto key = power_cell_of(p, largest);
      if (!key) return false;
      if (keyed.empty()) lo = hi = *key;
      lo = {std::min(lo.x, key->x), std::min(lo.z, key->z)};
      hi = {std::max(hi.x, key->x), std::max(hi.z, key->z)};
      keyed.emplace_back(*key, i);
    }
    if (keyed.empty()) return true;
    const double w = double(hi.x - lo.x) + 1.0, h = double(hi.z - lo.z) + 1.0;
    if (w * h > double(std::max<std::size_t>(4 * keyed.size(), 4096))) {
      build_sparse(nodes, largest, std::move(keyed));
      return true;
    }
    cell_ = largest;
    dense_ = true;
    // Counting sort into the table; nodes keep their list order within a cell.
    lo_ = lo;
    hi_ = hi;
    width_ = hi.x - lo.x + 1;
    starts_.assign(std::size_t(width_ * (hi.z - lo.z + 1)) + 1, 0);
    for (const auto& [k, i] : keyed) ++starts_[dense_slot(k) + 1];
    for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    std::vector<std::uint32_t> order(keyed.size());
    std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (const auto& [k, i] : keyed) order[fill[dense_slot(k)]++] = i;
    cols_.reserve(order.size());
    for (std::uint32_t i : order) cols_.push(nodes[i], i);
    return true;
  }

  void build_sparse(std::span<const PowerNodeSample> nodes, double largest,
                    std::vector<std::pair<PowerCell, std::uint32_t>> keyed) {
    cell_ = largest;
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return a.first.z != b.first.z   ? a.first.z < b.first.z
             : a.first.x != b.first.x ? a.first.x < b.first.x
                                      : a.second < b.second;
    });
    cols_.reserve(keyed.size());
    cells_.reserve(keyed.size());
    for (std::uint32_t k = 0; k < keyed.size(); ++k) {
      cols_.push(nodes[keyed[k].second], keyed[k].second);
      auto [it, fresh] = cells_.try_emplace(keyed[k].first, k, k);
      (void)fresh;
      it->second.second = k + 1;
    }
  }

  std::size_t dense_slot(PowerCell k) const { return std::size_t((k.z - lo_.z) * width_ + (k.x - lo_.x)); }

  NodeColumns cols_;
  std::uint32_t count_ = 0;  // nodes in the columns, padding aside
  double cell_ = 1.0;
  bool exhaustive_ = false;
  bool dense_ = false;
  PowerCell lo_, hi_;
  std::int64_t width_ = 0;
  std::vector<std::uint32_t> starts_;
  std::unordered_map<PowerCell, std::pair<std::uint32_t, std::uint32_t>, PowerCellHash> cells_;
};

constexpr std::uint64_t kNoNode = ~std::uint64_t(0);

// A block of node indices, and the same bits in float lanes: selecting between them moves bits without arithmetic.
using IndexBlock = std::experimental::simd<std::uint32_t, NodeBlock::abi_type>;
NodeBlock index_bits(const NodeColumns& c, std::uint32_t k) {
  return std::bit_cast<NodeBlock>(IndexBlock(c.index.data() + k, std::experimental::element_aligned));
}

// The nearest reaching node's key, or kNoNode.
std::uint64_t nearest_node_key(const NodeIndex& index, glm::vec3 p) {
  // Nearest wins; on equal distance the earlier node in the list. Each lane keeps the nearest candidate it has seen
  // and its index; only the (rare) equal distances go lane by lane. The four lanes' winners are compared at the
  // end as keys of the distance's bits (non-negative, so they order as the floats do) above the index.
  // Candidates go in fixed blocks (the columns are padded); lanes past a run's end never reach.
  constexpr float kFar = std::numeric_limits<float>::infinity();
  const NodeColumns& c = index.columns();
  NodeBlock best_h = kFar;
  NodeBlock best_i = std::bit_cast<float>(kNoIndex);
  const NodeBlock lane([](auto l) { return float(l); });
  float nearest = kFar;
  for (const auto& [begin, end, near] : index.runs(p)) {
    if (near > nearest) continue;  // nothing there can be as near as the best so far
    for (std::uint32_t k = begin; k < end; k += kNodeBlock) {
      const NodeBlock dx = load_block(c.x, k) - p.x, dz = load_block(c.z, k) - p.z;
      const NodeBlock h = std::experimental::sqrt(dx * dx + dz * dz);
      // A run shorter than a block ends within it; float(end - k) is exact whenever that matters.
      const auto reaches = (h <= load_block(c.range, k)) &&
                           (std::experimental::abs(load_block(c.y, k) - p.y) <= load_block(c.height, k)) &&
                           (lane < float(end - k));
      const NodeBlock i = index_bits(c, k);
      const auto tie = reaches && (h == best_h);
      if (std::experimental::any_of(tie)) {
        for (std::uint32_t l = 0; l < kNodeBlock; ++l) {
          if (tie[l] && std::bit_cast<std::uint32_t>(float(i[l])) < std::bit_cast<std::uint32_t>(float(best_i[l]))) {
            best_i[l] = i[l];
          }
        }
      }
      const auto take = reaches && (h < best_h);
      std::experimental::where(take, best_i) = i;
      std::experimental::where(take, best_h) = h;
    }
    nearest = std::experimental::hmin(best_h);
  }
  std::uint64_t best = kNoNode;
  for (std::uint32_t l = 0; l < kNodeBlock; ++l) {
    const std::uint32_t i = std::bit_cast<std::uint32_t>(float(best_i[l]));
    if (i != kNoIndex) best = std::min(best, (std::uint64_t(std::bit_cast<std::uint32_t>(float(best_h[l]))) << 32) | i);
  }
  return best;
}

// Every member's attachment, written straight into place: a result returned in parts and read back whole stalls.
void attach_all(const NodeIndex& index, std::span<const PowerMemberSample> members,
                std::vector<MemberAttachment>& out) {
  out.resize(members.size());
  for (std::size_t m = 0; m < members.size(); ++m) {
    const std::uint64_t key = nearest_node_key(index, members[m].position);
    if (key == kNoNode) {
      out[m] = MemberAttachment{};
      continue;
    }
    out[m].node = std::uint32_t(key);
    out[m].h = std::bit_cast<float>(std::uint32_t(key >> 32));
  }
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
  compute_grid_layout(nodes, consumers, producers, out);
  return out;
}

void compute_grid_layout(std::span<const PowerNodeSample> nodes, std::span<const PowerMemberSample> consumers,
                         std::span<const PowerMemberSample> producers, GridLayout& out) {
  out.links.clear();
  const auto n = static_cast<std::uint32_t>(nodes.size());
  NodeIndex index(nodes);

  std::vector<std::uint32_t> parent(n);
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;

  std::vector<NodeLink> found;
  // Room for every candidate of one node (the runs do not overlap) and the store past the last.
  std::vector<std::uint32_t> near(std::size_t(n) + 1);
  const NodeColumns& cols = index.columns();
  for (std::uint32_t i = 0; i < n; ++i) {
    // The cheap rejections over the columns first, in blocks and without branches: only the few that pass take the
    // full test.
    const PowerNodeSample& from = nodes[i];
    std::uint32_t* next = near.data();
    for (const NodeRun& run : index.runs(from.position)) {  // all of them: every reaching pair is wanted
      const std::uint32_t begin = run.begin, end = run.end;
      for (std::uint32_t k = begin; k < end; k += kNodeBlock) {
        const NodeBlock dx = from.position.x - load_block(cols.x, k), dz = from.position.z - load_block(cols.z, k);
        const NodeBlock d2 = dx * dx + dz * dz;
        // Beyond the larger range means beyond both; a NaN range rejects nothing here.
        const auto maybe = (std::experimental::abs(from.position.y - load_block(cols.y, k)) <=
                            from.height + load_block(cols.height, k)) &&
                           !(d2 > from.range * from.range * 1.0001f &&
                             d2 > load_block(cols.range, k) * load_block(cols.range, k) * 1.0001f);
        bool lanes[kNodeBlock];
        maybe.copy_to(lanes, std::experimental::element_aligned);
        for (std::uint32_t l = 0; l < kNodeBlock; ++l) {
          *next = cols.index[k + l];
          next += lanes[l] & (k + l < end) & (cols.index[k + l] > i);
        }
      }
    }
    found.clear();
    for (const std::uint32_t* j_at = near.data(); j_at != next; ++j_at) {
      const std::uint32_t j = *j_at;
      // Written in place: a link assembled on the stack and copied stalls on its partial stores.
      NodeLink& link = found.emplace_back();
      if (!nodes_connect(from, nodes[j], &link)) {
        found.pop_back();
        continue;
      }
      link.i = i;
      link.j = j;
    }
    // Pair order for the links.
    std::sort(found.begin(), found.end(), [](const NodeLink& a, const NodeLink& b) { return a.j < b.j; });
    for (const NodeLink& link : found) {
      const std::uint32_t a = find_root(parent, link.i);
      const std::uint32_t b = find_root(parent, link.j);
      parent[std::max(a, b)] = std::min(a, b);  // the smallest index leads: the trees stay shallow
      out.links.push_back(link);
    }
  }

  out.root.resize(n);
  out.group_of.resize(n);
  constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;
  std::vector<std::uint32_t> group_by_root(n, kNoGroup);
  std::uint32_t groups = 0;
  for (auto& g : out.groups) g.clear();  // kept for their storage
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t r = find_root(parent, i);
    out.root[i] = r;
    if (group_by_root[r] == kNoGroup) {
      group_by_root[r] = groups++;
      if (out.groups.size() < groups) out.groups.emplace_back();
    }
    out.groups[group_by_root[r]].push_back(i);
    out.group_of[i] = group_by_root[r];
  }
  out.groups.resize(groups);

  attach_all(index, consumers, out.consumers);
  attach_all(index, producers, out.producers);
}

namespace {

// What a rebuild decided for each building, by entity slot: the writes walk the member pools instead of looking
// every building up.
class RebuildPlan {
 public:
  RebuildPlan(const std::vector<PowerNodeSample>& nodes, const std::vector<PowerMemberSample>& consumers,
              const std::vector<PowerMemberSample>& producers, const GridLayout& layout,
              const std::vector<Entity>& grid_of_group)
      : nodes_(nodes), layout_(layout), grid_of_group_(grid_of_group) {
    std::uint32_t slots = 0;
    for (const auto& n : nodes) slots = std::max(slots, n.entity.index() + 1);
    for (const auto* members : {&consumers, &producers}) {
      for (const auto& m : *members) slots = std::max(slots, m.entity.index() + 1);
    }
    slots_.resize(slots);
    for (std::uint32_t i = 0; i < nodes.size(); ++i) slots_[nodes[i].entity.index()].node = i;
    for (std::uint32_t k = 0; k < consumers.size(); ++k) slots_[consumers[k].entity.index()].consumer = k;
    for (std::uint32_t k = 0; k < producers.size(); ++k) slots_[producers[k].entity.index()].producer = k;
  }

  // The grid of a consumer (or producer) e, or null, tracing the choice as the rebuild always has. A pointer, not an
  // optional: an optional returned through the stack and copied into the component stalls on its partial stores.
  const Entity* grid_of(Entity e, bool consumer, float mw) const {
    const char* role = consumer ? "Consumer" : "Producer";
    const Slot s = e.index() < slots_.size() ? slots_[e.index()] : Slot{};
    if (s.node != kNone) {
      const Entity* g = grid_of_node(s.node);
      if (tracing_) log_->trace("[power] {} on node {} ({:.0f} MW) -> Grid {}", role, e, mw, *g);
      return g;
    }
    const std::uint32_t k = consumer ? s.consumer : s.producer;
    if (k == kNone) return nullptr;
    const MemberAttachment& a = consumer ? layout_.consumers[k] : layout_.producers[k];
    if (!a.node) {
      if (tracing_) log_->trace("[power] {} {} ({:.0f} MW) has no grid connection", role, e, mw);
      return nullptr;
    }
    const Entity* g = grid_of_node(*a.node);
    if (tracing_) {
      log_->trace("[power] {} {} ({:.0f} MW) -> Grid {} (via node {}, h_dist={:.1f}m)", role, e, mw, *g,
                  nodes_[*a.node].entity, a.h);
    }
    return g;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t node = kNone, consumer = kNone, producer = kNone;  // sample indices
  };

  const Entity* grid_of_node(std::uint32_t i) const { return &grid_of_group_[layout_.group_of[i]]; }

  std::shared_ptr<spdlog::logger> log_ = tw::log::target("power");
  // Asked once: the per-building traces would otherwise each cost a call while tracing is off.
  bool tracing_ = log_->should_log(spdlog::level::trace);
  const std::vector<PowerNodeSample>& nodes_;
  const GridLayout& layout_;
  const std::vector<Entity>& grid_of_group_;
  std::vector<Slot> slots_;
};

void set_grid(std::optional<Entity>& grid, const Entity* g) {
  if (g) {
    grid = *g;
  } else {
    grid.reset();
  }
}

// Every consumer and producer gets its grid (or none); no consumer is powered until the next evaluation.
void write_member_grids(tw::ecs::World& world, const RebuildPlan& plan) {
  for (auto [e, c] : world.query<Entity, PowerConsumer&>()) {
    c.powered = false;
    set_grid(c.grid, plan.grid_of(e, true, c.demand_mw));
  }
  for (auto [e, p] : world.query<Entity, PowerProducer&>()) set_grid(p.grid, plan.grid_of(e, false, p.capacity_mw));
}

// The samples, each list filled in a loop of its own: inlined into the rebuild, the queries' state spills and
// every building waits on a reload of it.
[[gnu::noinline]] void collect_nodes(tw::ecs::World& world, std::vector<PowerNodeSample>& out) {
  out.clear();
  for (auto [e, t, n] : world.query<Entity, const GlobalTransform&, const PowerGridNode&>()) {
    out.push_back(PowerNodeSample{e, t.translation(), n.connection_range, n.connection_height});
  }
}

template <class Role>
[[gnu::noinline]] void collect_members(tw::ecs::World& world, std::vector<PowerMemberSample>& out) {
  out.clear();
  for (auto [e, t, r] : world.query<Entity, const GlobalTransform&, const Role&, Without<PowerGridNode>>()) {
    (void)r;
    out.push_back(PowerMemberSample{e, t.translation()});
  }
}

}  // namespace

// Exclusive: runs the transform pass for the changed poles and rebuilds the grids' entities in bulk.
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
  // transforms would still say the origin. The short path reads the places of the changed entities only (the
  // index has the rest), so only theirs are brought up to date for it; the full rebuild reads every building's.
  PowerGridIndex* index = world.get_mut_untracked<PowerGridIndex>(*dirty_entity);
  if (index) {
    const std::vector<Entity> changed = index->changed;  // a copy: inserting a GlobalTransform runs observers
    tw::transform::propagate_entities(world, changed);
    if (apply_power_changes(world, *index, *wires_entity)) return;
  }
  tw::transform::propagate_transforms(world);

  // Always counts as a change of the list, so the wires are synchronised afterwards.
  auto& connections = world.get_mut<PowerWireConnections>(*wires_entity)->connections;
  connections.clear();
  log->trace("[power] Rebuilding all power grids...");

  std::vector<Entity> old_grids;
  for (Entity e : world.query<Entity, With<PowerGridMarker>>()) old_grids.push_back(e);
  for (Entity e : old_grids) world.despawn(e);
  if (!old_grids.empty()) log->trace("[power] Despawned {} old grid entities", old_grids.size());

  // The last rebuild's result lends its storage to this one: buffers this large, freed and allocated anew on
  // every rebuild, cost page faults each time.
  PowerRebuildSnapshot spare;
  if (index && index->snapshot) {
    spare = std::move(*index->snapshot);
    index->snapshot.reset();
  }
  std::vector<PowerNodeSample> nodes = std::move(spare.nodes);
  collect_nodes(world, nodes);
  if (nodes.empty()) {
    write_member_grids(world, RebuildPlan({}, {}, {}, GridLayout{}, {}));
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

  std::vector<PowerMemberSample> consumers = std::move(spare.consumers);
  collect_members<PowerConsumer>(world, consumers);
  std::vector<PowerMemberSample> producers = std::move(spare.producers);
  collect_members<PowerProducer>(world, producers);

  GridLayout layout = std::move(spare.layout);
  compute_grid_layout(nodes, consumers, producers, layout);

  const bool tracing = log->should_log(spdlog::level::trace);
  auto& links = world.get_mut<PowerWireConnections>(*wires_entity)->connections;
  links.reserve(layout.links.size() + consumers.size() + producers.size());
  for (const NodeLink& l : layout.links) {
    const Entity a = nodes[l.i].entity;
    const Entity b = nodes[l.j].entity;
    links.push_back(WireConnection{std::min(a, b), std::max(a, b), false});
    if (tracing) {
      log->trace("[power] Nodes {} and {} connected (h_dist={:.1f}m, v_dist={:.1f}m, range={:.1f}m, height={:.1f}m)",
                 l.i, l.j, l.h, l.v, l.range, l.height);
    }
  }
  log->trace("[power] Formed {} independent grid(s)", layout.groups.size());

  std::vector<Entity> grid_of_group = std::move(spare.grid_of_group);
  grid_of_group.clear();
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
    // Inserting over the existing component is a rewrite, not an addition: no dirty mark follows.
    world.insert(nodes[i].entity, PowerGridNode{grid_of_group[layout.group_of[i]], nodes[i].range, nodes[i].height});
  }
  auto& links2 = world.get_mut<PowerWireConnections>(*wires_entity)->connections;
  auto add_attachments = [&](const std::vector<PowerMemberSample>& members,
                             const std::vector<MemberAttachment>& attached) {
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (attached[k].node) links2.push_back(WireConnection{members[k].entity, nodes[*attached[k].node].entity, true});
    }
  };
  add_attachments(consumers, layout.consumers);
  add_attachments(producers, layout.producers);
  write_member_grids(world, RebuildPlan(nodes, consumers, producers, layout, grid_of_group));
  log->trace("[power] Grid rebuild complete, {} wire connections recorded", links2.size());
  if (index) {
    index_after_rebuild(*index, PowerRebuildSnapshot{std::move(nodes), std::move(consumers), std::move(producers),
                                                     std::move(layout), std::move(grid_of_group)});
  }
}

}  // namespace tarn
