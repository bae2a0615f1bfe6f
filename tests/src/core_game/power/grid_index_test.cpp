// A few power buildings placed or removed update only the grids they touch, and the grids, attachments and wire
// links come out as the full rebuild would make them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "core_game/power/grid_index.hpp"
#include "core_game/power/grid_rebuild.hpp"
#include "power_fixture.hpp"

namespace tarn {
namespace {

using test::PowerApp;
using tw::ecs::Entity;
using tw::ecs::With;
using tw::ecs::Without;
using tw::transform::GlobalTransform;

// What the grids are, named by their members rather than by grid entities: the full rebuild makes new ones.
struct GridState {
  std::set<std::vector<Entity>> groups;
  std::map<Entity, std::optional<Entity>> attached_node;  // consumer or producer -> node
  std::set<std::pair<Entity, Entity>> links;
  bool operator==(const GridState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GridState& s) {
  os << s.groups.size() << " grids, " << s.links.size() << " links, " << s.attached_node.size() << " members";
  return os;
}

template <class T>
std::vector<PowerMemberSample> members(tw::ecs::World& w) {
  std::vector<PowerMemberSample> out;
  for (auto [e, t, c] : w.query<Entity, const GlobalTransform&, const T&, Without<PowerGridNode>>()) {
    (void)c;
    out.push_back({e, t.translation()});
  }
  return out;
}

// The full rebuild's answer for the world as it stands, from the pure layout.
GridState expected_state(tw::ecs::World& w) {
  std::vector<PowerNodeSample> nodes;
  for (auto [e, t, n] : w.query<Entity, const GlobalTransform&, const PowerGridNode&>()) {
    nodes.push_back({e, t.translation(), n.connection_range, n.connection_height});
  }
  std::sort(nodes.begin(), nodes.end(), [](auto& a, auto& b) { return power_node_before(a.entity, b.entity); });
  const auto consumers = members<PowerConsumer>(w), producers = members<PowerProducer>(w);
  const GridLayout layout = compute_grid_layout(nodes, consumers, producers);
  GridState s;
  for (const auto& g : layout.groups) {
    std::vector<Entity> es;
    for (std::uint32_t i : g) es.push_back(nodes[i].entity);
    s.groups.insert(es);
  }
  for (const NodeLink& l : layout.links) {
    s.links.insert({std::min(nodes[l.i].entity, nodes[l.j].entity), std::max(nodes[l.i].entity, nodes[l.j].entity)});
  }
  auto attach = [&](const std::vector<PowerMemberSample>& ms, const std::vector<MemberAttachment>& as) {
    for (std::size_t k = 0; k < ms.size(); ++k) {
      s.attached_node[ms[k].entity] = as[k].node ? std::optional(nodes[*as[k].node].entity) : std::nullopt;
    }
  };
  attach(consumers, layout.consumers);
  attach(producers, layout.producers);
  return s;
}

// What the world holds, checking on the way that every reference agrees with the grid lists.
GridState actual_state(PowerApp& p) {
  tw::ecs::World& w = p.world();
  GridState s;
  std::map<Entity, Entity> grid_of_node;
  for (auto [g, grid] : w.query<Entity, const PowerGrid&, With<PowerGridMarker>>()) {
    EXPECT_TRUE(std::is_sorted(grid.nodes.begin(), grid.nodes.end(), power_node_before));
    for (Entity n : grid.nodes) {
      grid_of_node[n] = g;
      EXPECT_EQ(w.get<PowerGridNode>(n)->grid_id, g);
    }
    s.groups.insert(grid.nodes);
  }
  for (const PowerMemberSample& m : members<PowerConsumer>(w)) s.attached_node[m.entity] = std::nullopt;
  for (const PowerMemberSample& m : members<PowerProducer>(w)) s.attached_node[m.entity] = std::nullopt;
  std::multiset<std::pair<Entity, Entity>> attachments;
  for (const WireConnection& c : p.connections()) {
    if (c.is_attachment) {
      attachments.insert({c.from, c.to});
      s.attached_node[c.from] = c.to;
    } else {
      EXPECT_TRUE(c.from < c.to);
      EXPECT_TRUE(s.links.insert({c.from, c.to}).second) << "a link listed twice";
    }
  }
  for (auto [e, node] : s.attached_node) {
    const std::optional<Entity> grid = node ? std::optional(grid_of_node.at(*node)) : std::nullopt;
    const std::size_t roles = (w.has<PowerConsumer>(e) ? 1 : 0) + (w.has<PowerProducer>(e) ? 1 : 0);
    EXPECT_EQ(attachments.count({e, node.value_or(Entity{})}), node ? roles : 0);
    if (const auto* c = w.get<PowerConsumer>(e)) {
      EXPECT_EQ(c->grid, grid);
    }
    if (const auto* pr = w.get<PowerProducer>(e)) {
      EXPECT_EQ(pr->grid, grid);
    }
  }
  for (auto [e, c] : w.query<Entity, const PowerConsumer&, With<PowerGridNode>>()) {
    EXPECT_EQ(c.grid, grid_of_node.at(e));
  }
  return s;
}

// Every rebuild since the last check went the incremental way.
bool took_incremental_path(PowerApp& p) {
  for (const PowerGridIndex& ix : p.world().query<const PowerGridIndex&>()) return ix.built;
  return false;
}

Entity grid_of(PowerApp& p, Entity node) { return *p.grid_of_node(node); }

TEST(PowerGridIndex, JoinKeepsTheLargestGridAndSplitKeepsTheLargestPart) {
  PowerApp p;
  // Three poles on the left, one on the right, 28 m apart: two grids.
  const Entity l0 = p.pole({0, 0, 0});
  p.pole({-14, 0, 0});
  p.pole({-28, 0, 0});
  const Entity r0 = p.pole({28, 0, 0});
  const Entity far = p.pole({500, 0, 0});
  const Entity m = p.machine({29, 0, 3});
  p.frame();
  const Entity left = grid_of(p, l0), right = grid_of(p, r0), lone = grid_of(p, far);

  const Entity bridge = p.pole({14, 0, 0});
  p.frame();
  ASSERT_TRUE(took_incremental_path(p));
  EXPECT_EQ(actual_state(p), expected_state(p.world()));
  EXPECT_EQ(grid_of(p, r0), left);
  EXPECT_EQ(p.world().get<PowerConsumer>(m)->grid, left);
  EXPECT_FALSE(p.world().contains(right));
  EXPECT_EQ(grid_of(p, far), lone);  // untouched

  p.world().despawn(bridge);
  p.frame();
  ASSERT_TRUE(took_incremental_path(p));
  EXPECT_EQ(actual_state(p), expected_state(p.world()));
  EXPECT_EQ(grid_of(p, l0), left);
  EXPECT_NE(grid_of(p, r0), left);
  EXPECT_EQ(p.world().get<PowerConsumer>(m)->grid, grid_of(p, r0));
  EXPECT_EQ(grid_of(p, far), lone);
}

TEST(PowerGridIndex, RemovingTheLastPoleRemovesItsGridAndFreesItsMachines) {
  PowerApp p;
  const Entity a = p.pole({0, 0, 0});
  const Entity m = p.machine({3, 0, 0});
  const Entity gen = p.generator({-3, 0, 0});
  p.frame();
  const Entity g = grid_of(p, a);
  p.world().despawn(a);
  p.frame();
  ASSERT_TRUE(took_incremental_path(p));
  EXPECT_FALSE(p.world().contains(g));
  EXPECT_TRUE(p.grids().empty());
  EXPECT_TRUE(p.connections().empty());
  EXPECT_FALSE(p.world().get<PowerConsumer>(m)->grid.has_value());
  EXPECT_FALSE(p.world().get<PowerConsumer>(m)->powered);
  EXPECT_FALSE(p.world().get<PowerProducer>(gen)->grid.has_value());
}

TEST(PowerGridIndex, ACycleSurvivesLosingOnePole) {
  PowerApp p;
  const Entity a = p.pole({0, 0, 0});
  const Entity b = p.pole({12, 0, 0});
  p.pole({12, 0, 12});
  p.pole({0, 0, 12});
  p.frame();
  const Entity g = grid_of(p, a);
  p.world().despawn(b);
  p.frame();
  ASSERT_TRUE(took_incremental_path(p));
  EXPECT_EQ(p.grids(), std::vector<Entity>{g});
  EXPECT_EQ(p.world().get<PowerGrid>(g)->nodes.size(), 3u);
  EXPECT_EQ(actual_state(p), expected_state(p.world()));
}

TEST(PowerGridIndex, MachinesMoveToANearerPoleAndTiesGoToTheEarlierNode) {
  PowerApp p;
  const Entity spare = p.pole({100, 0, 0});
  const Entity a = p.pole({0, 0, 0});
  const Entity near_new = p.machine({10, 0, 0});  // 10 m from a, 2 m from the pole placed below
  const Entity tie = p.machine({6, 0, 0});        // 6 m from both
  p.frame();
  // Despawned slots are reused, the last freed first (the spare's grid, then the spare): the new pole's entity
  // comes before a in the node order.
  p.world().despawn(spare);
  p.frame();
  p.place({0, 50, 0});
  const Entity b = p.pole({12, 0, 0});
  ASSERT_TRUE(power_node_before(b, a));
  p.frame();
  ASSERT_TRUE(took_incremental_path(p));
  EXPECT_EQ(actual_state(p), expected_state(p.world()));
  const GridState s = actual_state(p);
  EXPECT_EQ(s.attached_node.at(near_new), b);
  EXPECT_EQ(s.attached_node.at(tie), b);
}

TEST(PowerGridIndex, EveryTripIsReleasedAsByTheFullRebuild) {
  PowerApp p;
  const Entity a = p.pole({0, 0, 0});
  const Entity far = p.pole({500, 0, 0});
  p.generator({3, 0, 0});
  p.frame();
  p.world().get_mut<PowerGrid>(grid_of(p, a))->tripped = true;
  p.world().get_mut<PowerGrid>(grid_of(p, far))->tripped = true;
  p.pole({510, 0, 0});  // joins the far grid; the near one is untouched
  p.frame();
  ASSERT_TRUE(took_incremental_path(p));
  for (Entity g : p.grids()) EXPECT_FALSE(p.world().get<PowerGrid>(g)->tripped);
}

TEST(PowerGridIndex, ManyChangesOrAnExplicitRequestRebuildEverything) {
  PowerApp p;
  const Entity a = p.pole({0, 0, 0});
  p.frame();
  for (int i = 0; i < int(kMaxIncrementalChanges) + 1; ++i) p.machine({float(i % 10), 0, 1});
  p.frame();
  EXPECT_FALSE(took_incremental_path(p));
  EXPECT_EQ(actual_state(p), expected_state(p.world()));

  const Entity g = grid_of(p, a);
  for (PowerGridDirty& d : p.world().query<PowerGridDirty&>()) d.value = true;
  p.frame();
  EXPECT_NE(grid_of(p, a), g);

  // A reach beyond the index's cells cannot be searched there.
  const Entity g2 = grid_of(p, a);
  const Entity big = p.place({40, 0, 0});
  p.world().insert(big, PowerGridNode{std::nullopt, 50.0f, 6.0f});
  p.frame();
  EXPECT_FALSE(took_incremental_path(p));
  EXPECT_NE(grid_of(p, a), g2);
  EXPECT_EQ(grid_of(p, a), grid_of(p, big));
}

// Roles given to and taken from standing buildings, one change per frame, each against the pure layout: the
// wire list loses and gains single entries in the middle as well as at its end.
TEST(PowerGridIndex, RolesChangedInPlaceMatchTheFullRebuild) {
  PowerApp p;
  const Entity a = p.pole({0, 0, 0});
  const Entity b = p.pole({12, 0, 0});
  const Entity c = p.pole({24, 0, 0});
  const Entity both = p.machine({3, 0, 0});
  p.world().insert(both, PowerProducer{5.0f, 5.0f, true});
  const Entity m = p.machine({14, 0, 2});
  const Entity gen = p.generator({22, 0, 0});
  p.frame();
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"a member loses one of its two roles", [&] { p.world().remove<PowerProducer>(both); }},
      {"it gains it back",
       [&] {
         p.world().insert(both, PowerProducer{5.0f, 5.0f, true});
       }},
      {"a pole becomes a consumer too",
       [&] {
         p.world().insert(b, PowerConsumer{1.0f, false, false});
       }},
      {"a pole with members stops being a node", [&] { p.world().remove<PowerGridNode>(b); }},
      {"a member becomes a node",
       [&] {
         p.world().insert(m, PowerGridNode{std::nullopt, 15.0f, 6.0f});
       }},
      {"the first pole goes", [&] { p.world().despawn(a); }},
      {"a generator goes", [&] { p.world().despawn(gen); }},
      {"the last pole goes", [&] { p.world().despawn(c); }},
  };
  for (const auto& [what, change] : steps) {
    change();
    p.frame();
    ASSERT_TRUE(took_incremental_path(p)) << what;
    ASSERT_EQ(actual_state(p), expected_state(p.world())) << what;
  }
}

// Random places and removals on a 4 m lattice (so equal distances occur), a few per frame, against the pure
// layout after every frame; machines, generators and cores among the poles.
TEST(PowerGridIndex, RandomChangesMatchTheFullRebuild) {
  PowerApp p;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cell(0, 24), kind(0, 9), count(1, 3);
  std::vector<Entity> placed;
  auto place_one = [&] {
    const glm::vec3 at{float(cell(rng)) * 4.0f, float(cell(rng) % 3), float(cell(rng)) * 4.0f};
    const int k = kind(rng);
    if (k < 4) return placed.push_back(p.pole(at));
    if (k < 8) return placed.push_back(p.machine(at));
    if (k < 9) return placed.push_back(p.generator(at));
    placed.push_back(p.core(at));
  };
  for (int i = 0; i < 40; ++i) place_one();
  p.frame();
  int incremental = 0;
  for (int step = 0; step < 150; ++step) {
    for (int c = count(rng); c > 0; --c) {
      if (!placed.empty() && rng() % 2 == 0) {
        const std::size_t k = rng() % placed.size();
        p.world().despawn(placed[k]);
        placed.erase(placed.begin() + std::ptrdiff_t(k));
      } else {
        place_one();
      }
    }
    p.frame();
    incremental += took_incremental_path(p) ? 1 : 0;
    ASSERT_EQ(actual_state(p), expected_state(p.world())) << "step " << step;
  }
  // Cores reach 30 m, past the cells of a world built with poles only; most steps still go the short way.
  EXPECT_GT(incremental, 100);
}

// Long runs of the short path alone (poles only, so every change fits the index's cells), with roles given to
// and taken from standing buildings besides places and removals: the wire list loses entries anywhere in it and
// gains them at its end, frame after frame, and must still equal the full rebuild's after every frame.
TEST(PowerGridIndex, LongRunsOfSmallChangesMatchTheFullRebuild) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    PowerApp p;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> cell(0, 19), action(0, 10), count(1, 4);
    std::vector<Entity> placed;
    auto at = [&] { return glm::vec3{float(cell(rng)) * 4.0f, float(cell(rng) % 3), float(cell(rng)) * 4.0f}; };
    auto pick = [&] { return placed[rng() % placed.size()]; };
    // A role is given where it is missing and taken where it is held.
    auto toggle = [&]<class Role>(Entity e, Role role) {
      if (p.world().has<Role>(e)) {
        p.world().remove<Role>(e);
      } else {
        p.world().insert(e, role);
      }
    };
    auto despawn_one = [&] {
      const std::size_t k = rng() % placed.size();
      p.world().despawn(placed[k]);
      placed.erase(placed.begin() + std::ptrdiff_t(k));
    };
    const std::vector<std::function<void()>> actions = {
        [&] { placed.push_back(p.pole(at())); },
        [&] { placed.push_back(p.pole(at())); },
        [&] { placed.push_back(p.machine(at())); },
        [&] { placed.push_back(p.generator(at())); },
        despawn_one,
        despawn_one,
        despawn_one,
        [&] {
          toggle(pick(), PowerProducer{5.0f, 5.0f, true});
        },
        [&] {
          toggle(pick(), PowerConsumer{1.0f, false, false});
        },
        [&] {
          toggle(pick(), PowerGridNode{std::nullopt, 15.0f, 6.0f});
        },
        [&] {
          toggle(pick(), PowerGridNode{std::nullopt, 15.0f, 6.0f});
        },
    };
    for (int i = 0; i < 60; ++i) placed.push_back(i % 2 ? p.pole(at()) : p.machine(at()));
    p.frame();
    for (int step = 0; step < 200; ++step) {
      for (int c = count(rng); c > 0; --c) actions[placed.empty() ? 0 : std::size_t(action(rng))]();
      p.frame();
      ASSERT_TRUE(took_incremental_path(p)) << "seed " << seed << ", step " << step;
      ASSERT_EQ(actual_state(p), expected_state(p.world())) << "seed " << seed << ", step " << step;
    }
  }
}

}  // namespace
}  // namespace tarn
