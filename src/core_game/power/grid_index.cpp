#include "core_game/power/grid_index.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "game_state.hpp"
#include "log/log.hpp"
#include "replication/registry.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::With;
using tw::ecs::World;
using tw::transform::GlobalTransform;

namespace {

using Cells = std::unordered_map<PowerCell, std::vector<Entity>, PowerCellHash>;

void erase_value(std::vector<Entity>& v, Entity e) {
  if (auto it = std::find(v.begin(), v.end(), e); it != v.end()) v.erase(it);
}

// A grid's node list is kept in node order, so a node is found without reading the whole list.
void erase_grid_node(std::vector<Entity>& nodes, Entity e) {
  auto it = std::lower_bound(nodes.begin(), nodes.end(), e, power_node_before);
  if (it != nodes.end() && *it == e) nodes.erase(it);
}

// The wire-list place of the link from a to b as a records it, or null when a has no such link.
std::uint32_t* link_slot(PowerGridIndex& ix, Entity a, Entity b) {
  auto it = ix.nodes.find(a);
  if (it == ix.nodes.end()) return nullptr;
  IndexedNode& n = it->second;
  auto k = std::find(n.links.begin(), n.links.end(), b);
  return k == n.links.end() ? nullptr : &n.link_slots[std::size_t(k - n.links.begin())];
}

void add_link(IndexedNode& n, Entity other) {
  n.links.push_back(other);
  n.link_slots.push_back(kNoWireSlot);
}

void unlink(IndexedNode& n, Entity other) {
  auto k = std::find(n.links.begin(), n.links.end(), other);
  if (k == n.links.end()) return;
  n.link_slots.erase(n.link_slots.begin() + (k - n.links.begin()));
  n.links.erase(k);
}

bool add_member_slot(IndexedMember& m, std::uint32_t at) {
  for (std::uint32_t& s : m.slots) {
    if (s == kNoWireSlot) {
      s = at;
      return true;
    }
  }
  return false;
}

// Records where each entry of the wire list stands; false when the list holds an entry the maps do not.
bool record_wire_slots(PowerGridIndex& ix, const std::vector<WireConnection>& list) {
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    const WireConnection& c = list[i];
    if (c.is_attachment) {
      auto it = ix.members.find(c.from);
      if (it == ix.members.end() || !add_member_slot(it->second, i)) return false;
      continue;
    }
    std::uint32_t* a = link_slot(ix, c.from, c.to);
    std::uint32_t* b = link_slot(ix, c.to, c.from);
    if (!a || !b) return false;
    *a = *b = i;
  }
  return true;
}

void add_to_cell(Cells& cells, double cell, glm::vec3 p, Entity e) {
  if (auto key = power_cell_of(p, cell)) cells[*key].push_back(e);
}

void remove_from_cell(Cells& cells, double cell, glm::vec3 p, Entity e) {
  auto key = power_cell_of(p, cell);
  if (!key) return;
  auto it = cells.find(*key);
  if (it == cells.end()) return;
  erase_value(it->second, e);
  if (it->second.empty()) cells.erase(it);
}

// Everything in the 3 x 3 cells around p: a superset of what lies within the index's cell size.
std::vector<Entity> near(const Cells& cells, double cell, glm::vec3 p) {
  std::vector<Entity> out;
  auto key = power_cell_of(p, cell);
  if (!key) return out;
  for (std::int64_t dx = -1; dx <= 1; ++dx) {
    for (std::int64_t dz = -1; dz <= 1; ++dz) {
      auto it = cells.find(PowerCell{key->x + dx, key->z + dz});
      if (it != cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
  }
  return out;
}

// The horizontal distance at which a node reaches a member, or none: the full rebuild's arithmetic, so both
// paths pick the same node.
std::optional<float> reach_of(const IndexedNode& n, glm::vec3 p) {
  const float h = std::sqrt(horizontal_distance_squared(n.position, p));
  if (!(h <= n.range) || !(std::abs(n.position.y - p.y) <= n.height)) return std::nullopt;
  return h;
}

// Nearest wins; on equal distance the earlier node of the full rebuild's list.
bool nearer(float h, Entity node, float best_h, Entity best) {
  return h < best_h || (h == best_h && power_node_before(node, best));
}

bool is_node(const World& world, Entity e) { return world.has<PowerGridNode>(e) && world.has<GlobalTransform>(e); }

bool has_role(const World& world, Entity e, bool consumer) {
  if (is_node(world, e) || !world.has<GlobalTransform>(e)) return false;
  return consumer ? world.has<PowerConsumer>(e) : world.has<PowerProducer>(e);
}

void add_member(PowerGridIndex& ix, Entity e, glm::vec3 p, bool consumer, std::optional<std::uint32_t> node,
                const std::vector<PowerNodeSample>& nodes) {
  IndexedMember& m = ix.members[e];
  if (!m.consumer && !m.producer) {
    m.position = p;
    add_to_cell(ix.member_cells, ix.cell, p, e);
  }
  (consumer ? m.consumer : m.producer) = true;
  if (!node || m.node) return;  // one entity in both roles attaches once, at one place
  m.node = nodes[*node].entity;
  ix.nodes.at(*m.node).members.push_back(e);
}

// Turns the snapshot of the last full rebuild into the maps; leaves the index unbuilt where its cells could not
// hold every pair the rebuild may join (an infinite range, positions beyond any cell key).
void build_maps(PowerGridIndex& ix, const std::vector<WireConnection>& wires) {
  PowerRebuildSnapshot s = std::move(*ix.snapshot);
  ix.snapshot.reset();
  ix.nodes.clear();
  ix.members.clear();
  ix.node_cells.clear();
  ix.member_cells.clear();
  const std::optional<double> cell = power_cell_size(s.nodes);
  if (!cell) return;
  ix.cell = *cell;
  ix.nodes.reserve(s.nodes.size());
  ix.node_cells.reserve(s.nodes.size());
  ix.members.reserve(s.consumers.size() + s.producers.size());
  ix.member_cells.reserve(s.consumers.size() + s.producers.size());
  for (std::uint32_t i = 0; i < s.nodes.size(); ++i) {
    const PowerNodeSample& n = s.nodes[i];
    const bool finite = std::isfinite(n.position.x) && std::isfinite(n.position.z);
    if (finite && !power_cell_of(n.position, ix.cell)) return;
    ix.nodes.emplace(n.entity,
                     IndexedNode{n.position, n.range, n.height, s.grid_of_group[s.layout.group_of[i]], {}, {}, {}});
    add_to_cell(ix.node_cells, ix.cell, n.position, n.entity);
  }
  for (const NodeLink& l : s.layout.links) {
    add_link(ix.nodes.at(s.nodes[l.i].entity), s.nodes[l.j].entity);
    add_link(ix.nodes.at(s.nodes[l.j].entity), s.nodes[l.i].entity);
  }
  for (std::size_t k = 0; k < s.consumers.size(); ++k) {
    add_member(ix, s.consumers[k].entity, s.consumers[k].position, true, s.layout.consumers[k].node, s.nodes);
  }
  for (std::size_t k = 0; k < s.producers.size(); ++k) {
    add_member(ix, s.producers[k].entity, s.producers[k].position, false, s.layout.producers[k].node, s.nodes);
  }
  ix.built = record_wire_slots(ix, wires);
}

bool node_fits(const PowerGridIndex& ix, const GlobalTransform& t, const PowerGridNode& n) {
  const float r = n.connection_range;
  if (std::isinf(r) && r > 0) return false;
  if (!std::isnan(r) && double(r) > ix.cell) return false;
  const glm::vec3 p = t.translation();
  return !(std::isfinite(p.x) && std::isfinite(p.z)) || power_cell_of(p, ix.cell).has_value();
}

bool changes_fit(const World& world, const PowerGridIndex& ix) {
  for (Entity e : ix.changed) {
    if (!is_node(world, e) || ix.nodes.contains(e)) continue;
    if (!node_fits(ix, *world.get<GlobalTransform>(e), *world.get<PowerGridNode>(e))) return false;
  }
  return true;
}

// One application of the recorded changes: removals first, then additions, then the wire list and the grids'
// caches in one go. Entries of the wire list are found through the index's slots, so the list is never read
// in full.
class ChangePass {
 public:
  ChangePass(World& world, PowerGridIndex& ix) : world_(world), ix_(ix) {}

  void remove_stale(Entity e) {
    const bool node_now = is_node(world_, e);
    if (!node_now && ix_.nodes.contains(e)) remove_node(e);
    auto it = ix_.members.find(e);
    if (it == ix_.members.end()) return;
    if (it->second.consumer != has_role(world_, e, true) || it->second.producer != has_role(world_, e, false)) {
      remove_member(e);
    }
  }

  void add_new(Entity e) {
    if (is_node(world_, e)) {
      if (auto it = ix_.nodes.find(e); it != ix_.nodes.end()) {
        set_roles_grid(e, it->second.grid);  // a role added to or removed from a node
      } else {
        add_node(e);
      }
      return;
    }
    const bool consumer = has_role(world_, e, true), producer = has_role(world_, e, false);
    if ((!consumer && !producer) || ix_.members.contains(e)) return;
    const glm::vec3 p = world_.get<GlobalTransform>(e)->translation();
    ix_.members.emplace(e, IndexedMember{p, consumer, producer, std::nullopt});
    add_to_cell(ix_.member_cells, ix_.cell, p, e);
    attach(e);
  }

  void finish(Entity wires_entity) {
    auto& list = world_.get_mut<PowerWireConnections>(wires_entity)->connections;
    drop_freed(list);
    for (const WireConnection& c : new_links_) {
      const auto at = std::uint32_t(list.size());
      list.push_back(c);
      *link_slot(ix_, c.from, c.to) = *link_slot(ix_, c.to, c.from) = at;
    }
    std::sort(reattached_.begin(), reattached_.end());
    reattached_.erase(std::unique(reattached_.begin(), reattached_.end()), reattached_.end());
    for (bool consumers : {true, false}) {
      for (Entity m : reattached_) {
        auto it = ix_.members.find(m);
        if (it == ix_.members.end() || !it->second.node) continue;
        if (!(consumers ? it->second.consumer : it->second.producer)) continue;
        add_member_slot(it->second, std::uint32_t(list.size()));
        list.push_back(WireConnection{m, *it->second.node, true});
      }
    }
    refresh_touched_grids();
    release_trips();
  }

 private:
  void free_slot(std::uint32_t& slot) {
    if (slot != kNoWireSlot) freed_.push_back(slot);
    slot = kNoWireSlot;
  }

  // The last entry takes a leaving entry's place, so only the moved entry's owners learn a new place. From
  // the back: every place above the one being filled is gone already, so the last entry is one that stays.
  void drop_freed(std::vector<WireConnection>& list) {
    std::sort(freed_.begin(), freed_.end(), std::greater<>());
    for (std::uint32_t at : freed_) {
      const auto last = std::uint32_t(list.size() - 1);
      if (at != last) {
        list[at] = list[last];
        moved_slot(list[at], last, at);
      }
      list.pop_back();
    }
  }

  void moved_slot(const WireConnection& c, std::uint32_t from, std::uint32_t to) {
    if (!c.is_attachment) {
      *link_slot(ix_, c.from, c.to) = *link_slot(ix_, c.to, c.from) = to;
      return;
    }
    for (std::uint32_t& s : ix_.members.at(c.from).slots) {
      if (s == from) {
        s = to;
        return;
      }
    }
  }

  void remove_member(Entity e) {
    IndexedMember& m = ix_.members.at(e);
    if (m.node) erase_value(ix_.nodes.at(*m.node).members, e);
    remove_from_cell(ix_.member_cells, ix_.cell, m.position, e);
    for (std::uint32_t& s : m.slots) free_slot(s);
    ix_.members.erase(e);
    clear_roles_grid(e);
  }

  void remove_node(Entity e) {
    IndexedNode n = std::move(ix_.nodes.at(e));
    ix_.nodes.erase(e);
    remove_from_cell(ix_.node_cells, ix_.cell, n.position, e);
    for (std::size_t k = 0; k < n.links.size(); ++k) {
      free_slot(n.link_slots[k]);
      unlink(ix_.nodes.at(n.links[k]), e);
    }
    clear_roles_grid(e);
    if (PowerGrid* g = world_.get_mut<PowerGrid>(n.grid)) {
      erase_grid_node(g->nodes, e);
      if (g->nodes.empty()) {
        world_.despawn(n.grid);
      } else {
        touched_grids_.push_back(n.grid);
        if (n.links.size() > 1) split(n.grid, n.links);  // one neighbour alone cannot have been a bridge
      }
    }
    for (Entity m : n.members) {
      ix_.members.at(m).node.reset();
      attach(m);
    }
  }

  void add_node(Entity e) {
    const PowerGridNode& pn = *world_.get<PowerGridNode>(e);
    const PowerNodeSample me{e, world_.get<GlobalTransform>(e)->translation(), pn.connection_range,
                             pn.connection_height};
    IndexedNode n{me.position, me.range, me.height, Entity{}, {}, {}, {}};
    std::vector<Entity> grids;
    for (Entity o : near(ix_.node_cells, ix_.cell, me.position)) {
      const IndexedNode& on = ix_.nodes.at(o);
      if (!nodes_connect(me, PowerNodeSample{o, on.position, on.range, on.height})) continue;
      add_link(n, o);
      if (std::find(grids.begin(), grids.end(), on.grid) == grids.end()) grids.push_back(on.grid);
    }
    for (Entity o : n.links) {
      add_link(ix_.nodes.at(o), e);
      new_links_.push_back(WireConnection{std::min(e, o), std::max(e, o), false});
    }
    ix_.nodes.emplace(e, std::move(n));
    add_to_cell(ix_.node_cells, ix_.cell, me.position, e);
    const Entity grid = grids.empty() ? spawn_power_grid(world_, {e}) : join(e, grids);
    set_node_grid(e, grid);
    touched_grids_.push_back(grid);
    take_nearer_members(e);
  }

  // The grid with the most nodes keeps its entity and takes the others' nodes and the new node.
  Entity join(Entity e, const std::vector<Entity>& grids) {
    auto size = [&](Entity g) { return world_.get<PowerGrid>(g)->nodes.size(); };
    Entity keeper = grids.front();
    for (Entity g : grids) {
      if (size(g) > size(keeper) || (size(g) == size(keeper) && g < keeper)) keeper = g;
    }
    std::vector<Entity> nodes = std::move(world_.get_mut<PowerGrid>(keeper)->nodes);
    nodes.insert(std::upper_bound(nodes.begin(), nodes.end(), e, power_node_before), e);
    for (Entity g : grids) {
      if (g == keeper) continue;
      std::vector<Entity> moved = std::move(world_.get_mut<PowerGrid>(g)->nodes);
      world_.despawn(g);
      for (Entity m : moved) set_node_grid(m, keeper);
      const auto middle = nodes.insert(nodes.end(), moved.begin(), moved.end());
      std::inplace_merge(nodes.begin(), middle, nodes.end(), power_node_before);
    }
    world_.get_mut<PowerGrid>(keeper)->nodes = std::move(nodes);
    return keeper;
  }

  // Searches from every neighbour of a removed node in turn, one node each, merging searches that meet: either
  // all meet (still one grid, usually within a few steps) or every part but the last is found in full.
  void split(Entity grid, const std::vector<Entity>& starts) {
    struct Search {
      std::vector<Entity> queue;
      std::size_t head = 0;
      bool open() const { return head < queue.size(); }
    };
    const auto k = std::uint32_t(starts.size());
    std::vector<Search> s(k);
    std::vector<std::uint32_t> parent(k);
    std::unordered_map<Entity, std::uint32_t> seen;
    for (std::uint32_t i = 0; i < k; ++i) {
      parent[i] = i;
      s[i].queue.push_back(starts[i]);
      seen.emplace(starts[i], i);
    }
    auto root = [&](std::uint32_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    auto merge = [&](std::uint32_t a, std::uint32_t b) {
      if (b < a) std::swap(a, b);
      parent[b] = a;
      s[a].queue.insert(s[a].queue.end(), s[b].queue.begin() + std::ptrdiff_t(s[b].head), s[b].queue.end());
      s[b] = Search{};
    };
    while (true) {
      std::uint32_t groups = 0, open = 0;
      for (std::uint32_t i = 0; i < k; ++i) {
        if (root(i) != i) continue;
        ++groups;
        open += s[i].open() ? 1 : 0;
      }
      if (groups == 1) return;
      if (open <= 1) break;
      for (std::uint32_t i = 0; i < k; ++i) {
        if (root(i) != i || !s[i].open()) continue;
        const Entity v = s[i].queue[s[i].head++];
        for (Entity w : ix_.nodes.at(v).links) {
          const std::uint32_t cur = root(i);
          auto [it, fresh] = seen.try_emplace(w, cur);
          if (fresh) {
            s[cur].queue.push_back(w);
          } else if (const std::uint32_t other = root(it->second); other != cur) {
            merge(cur, other);
          }
        }
      }
    }
    divide(grid, s, [&](Entity n) -> std::optional<std::uint32_t> {
      auto it = seen.find(n);
      if (it == seen.end()) return std::nullopt;
      const std::uint32_t r = root(it->second);
      return s[r].open() ? std::nullopt : std::optional(r);
    });
  }

  // Hands the nodes of a split grid to its parts: finished searches are parts in full, the rest (none when every
  // search finished) is the last part. The part with the most nodes keeps the grid entity.
  template <class Searches, class PartOf>
  void divide(Entity grid, const Searches& searches, PartOf part_of) {
    const std::vector<Entity> all = world_.get<PowerGrid>(grid)->nodes;
    const std::size_t rest = searches.size();
    std::vector<std::vector<Entity>> parts(rest + 1);
    for (Entity n : all) parts[part_of(n).value_or(std::uint32_t(rest))].push_back(n);
    std::size_t keeper = rest;
    for (std::size_t p = 0; p < rest; ++p) {
      if (parts[p].size() > parts[keeper].size()) keeper = p;
    }
    world_.get_mut<PowerGrid>(grid)->nodes = parts[keeper];
    for (std::size_t p = 0; p <= rest; ++p) {
      if (p == keeper || parts[p].empty()) continue;
      const Entity g = spawn_power_grid(world_, parts[p]);
      for (Entity n : parts[p]) set_node_grid(n, g);
      touched_grids_.push_back(g);
    }
    tw::log::target("power")->trace("[power] Grid {} split; it keeps {} node(s)", grid, parts[keeper].size());
  }

  // Nearest reaching node, or none.
  void attach(Entity m) {
    const glm::vec3 p = ix_.members.at(m).position;
    std::optional<Entity> best;
    float best_h = std::numeric_limits<float>::infinity();
    for (Entity n : near(ix_.node_cells, ix_.cell, p)) {
      const std::optional<float> h = reach_of(ix_.nodes.at(n), p);
      if (h && (!best || nearer(*h, n, best_h, *best))) {
        best = n;
        best_h = *h;
      }
    }
    set_attachment(m, best);
  }

  void take_nearer_members(Entity e) {
    const IndexedNode& n = ix_.nodes.at(e);
    for (Entity m : near(ix_.member_cells, ix_.cell, n.position)) {
      const IndexedMember& mem = ix_.members.at(m);
      const std::optional<float> h = reach_of(n, mem.position);
      if (!h) continue;
      if (mem.node) {
        const std::optional<float> current = reach_of(ix_.nodes.at(*mem.node), mem.position);
        if (current && !nearer(*h, e, *current, *mem.node)) continue;
      }
      set_attachment(m, e);
    }
  }

  void set_attachment(Entity m, std::optional<Entity> node) {
    IndexedMember& mem = ix_.members.at(m);
    if (mem.node) erase_value(ix_.nodes.at(*mem.node).members, m);
    mem.node = node;
    std::optional<Entity> grid;
    if (node) {
      IndexedNode& n = ix_.nodes.at(*node);
      n.members.push_back(m);
      grid = n.grid;
    }
    for (std::uint32_t& s : mem.slots) free_slot(s);
    reattached_.push_back(m);
    set_member_grid(m, grid);
  }

  void set_node_grid(Entity e, Entity grid) {
    IndexedNode& n = ix_.nodes.at(e);
    n.grid = grid;
    if (auto* pn = world_.get_mut<PowerGridNode>(e)) pn->grid_id = grid;
    set_roles_grid(e, grid);
    for (Entity m : n.members) set_member_grid(m, grid);
  }

  void set_roles_grid(Entity e, std::optional<Entity> grid) {
    if (auto* p = world_.get_mut<PowerProducer>(e)) p->grid = grid;
    if (auto* c = world_.get_mut<PowerConsumer>(e)) c->grid = grid;
  }
  void clear_roles_grid(Entity e) {
    if (world_.contains(e)) set_roles_grid(e, std::nullopt);
  }

  void set_member_grid(Entity m, std::optional<Entity> grid) {
    const IndexedMember& mem = ix_.members.at(m);
    if (auto* p = mem.producer ? world_.get_mut<PowerProducer>(m) : nullptr) p->grid = grid;
    if (auto* c = mem.consumer ? world_.get_mut<PowerConsumer>(m) : nullptr) c->grid = grid;
  }

  // A grid whose nodes changed loses its cached coverage mesh, and one of its nodes counts as rewritten so the
  // power view redraws it (a removal rewrites no node of the grid that keeps its entity).
  void refresh_touched_grids() {
    std::sort(touched_grids_.begin(), touched_grids_.end());
    touched_grids_.erase(std::unique(touched_grids_.begin(), touched_grids_.end()), touched_grids_.end());
    for (Entity g : touched_grids_) {
      PowerGrid* grid = world_.contains(g) ? world_.get_mut<PowerGrid>(g) : nullptr;
      if (!grid) continue;
      grid->volume_mesh.reset();
      if (!grid->nodes.empty()) world_.get_mut<PowerGridNode>(grid->nodes.front());
    }
  }

  // A full rebuild makes every grid anew, untripped; so does this path.
  void release_trips() {
    std::vector<Entity> tripped;
    for (auto [e, g] : world_.query<Entity, const PowerGrid&, With<PowerGridMarker>>()) {
      if (g.tripped) tripped.push_back(e);
    }
    for (Entity e : tripped) world_.get_mut<PowerGrid>(e)->tripped = false;
  }

  World& world_;
  PowerGridIndex& ix_;
  std::vector<std::uint32_t> freed_;  // wire-list places of the entries that leave
  std::vector<Entity> reattached_;
  std::vector<WireConnection> new_links_;
  std::vector<Entity> touched_grids_;
};

}  // namespace

void note_power_change(PowerGridIndex& index, Entity e) {
  if (index.overflow) return;
  if (index.changed.size() >= kMaxIncrementalChanges) {
    index.overflow = true;
    index.changed.clear();
    return;
  }
  index.changed.push_back(e);
}

void index_after_rebuild(PowerGridIndex& index, PowerRebuildSnapshot snapshot) {
  index.snapshot = std::move(snapshot);
  index.built = false;
  index.changed.clear();
  index.overflow = false;
}

bool apply_power_changes(World& world, PowerGridIndex& index, Entity wires_entity) {
  if (index.overflow || index.changed.empty()) return false;
  if (index.snapshot) build_maps(index, world.get<PowerWireConnections>(wires_entity)->connections);
  if (!index.built || !changes_fit(world, index)) return false;

  std::vector<Entity> changed = std::move(index.changed);
  index.changed.clear();
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  tw::log::target("power")->trace("[power] Updating the grids of {} changed entities", changed.size());

  ChangePass pass(world, index);
  for (Entity e : changed) pass.remove_stale(e);
  for (Entity e : changed) pass.add_new(e);
  pass.finish(wires_entity);
  return true;
}

Entity spawn_power_grid(World& world, std::vector<Entity> nodes) {
  PowerGrid grid;
  grid.nodes = std::move(nodes);
  return world
      .spawn(PowerGridMarker{}, std::move(grid), tw::replication::Replicated{}, tw::app::DespawnOnExit(GameState::Game))
      .id();
}

}  // namespace tarn
