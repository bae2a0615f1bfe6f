#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "core_game/authority.hpp"
#include "core_game/power/grid_rebuild.hpp"
#include "net/socket.hpp"
#include "net/transport.hpp"
#include "power_fixture.hpp"
#include "replication/replication.hpp"

namespace tarn {
namespace {

using test::PowerApp;
using tw::ecs::Entity;

PowerNodeSample node(std::uint32_t id, glm::vec3 p, float range, float height) {
  return PowerNodeSample{Entity(id, 0), p, range, height};
}

struct JoinCase {
  const char* name;
  PowerNodeSample a, b;
  bool joined;
};

TEST(PowerGridJoin, ReachOfTwoNodes) {
  const JoinCase cases[] = {
      {"poles 15.0 m apart", node(0, {0, 0, 0}, 15, 6), node(1, {15.0f, 0, 0}, 15, 6), true},
      {"poles 15.01 m apart", node(0, {0, 0, 0}, 15, 6), node(1, {15.01f, 0, 0}, 15, 6), false},
      {"diagonal within range", node(0, {0, 0, 0}, 15, 6), node(1, {9, 0, 12}, 15, 6), true},
      {"pole and core at 30 m", node(0, {0, 0, 0}, 15, 6), node(1, {0, 0, 30}, 30, 4), true},
      {"pole and core at 30.01 m", node(0, {0, 0, 0}, 15, 6), node(1, {0, 0, 30.01f}, 30, 4), false},
      {"pole and core 10 m apart vertically", node(0, {0, 0, 0}, 15, 6), node(1, {5, 10, 0}, 30, 4), true},
      {"pole and core 10.01 m apart vertically", node(0, {0, 0, 0}, 15, 6), node(1, {5, 10.01f, 0}, 30, 4), false},
      {"NaN range yields to the other", node(0, {0, 0, 0}, NAN, 6), node(1, {14, 0, 0}, 15, 6), true},
      {"NaN height never joins", node(0, {0, 0, 0}, 15, NAN), node(1, {1, 0, 0}, 15, 6), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nodes_connect(c.a, c.b), c.joined) << c.name;
    const PowerNodeSample pair[] = {c.a, c.b};
    const GridLayout layout = compute_grid_layout(pair, {}, {});
    EXPECT_EQ(layout.groups.size(), c.joined ? 1u : 2u) << c.name;
    EXPECT_EQ(layout.links.size(), c.joined ? 1u : 0u) << c.name;
  }
}

TEST(PowerGridJoin, ThreeMutuallyReachingPolesGiveThreeLinks) {
  const PowerNodeSample nodes[] = {node(0, {0, 0, 0}, 15, 6), node(1, {10, 0, 0}, 15, 6), node(2, {5, 0, 8}, 15, 6)};
  const GridLayout layout = compute_grid_layout(nodes, {}, {});
  ASSERT_EQ(layout.groups.size(), 1u);
  ASSERT_EQ(layout.links.size(), 3u);
  EXPECT_EQ(std::make_pair(layout.links[0].i, layout.links[0].j), std::make_pair(0u, 1u));
  EXPECT_EQ(std::make_pair(layout.links[1].i, layout.links[1].j), std::make_pair(0u, 2u));
  EXPECT_EQ(std::make_pair(layout.links[2].i, layout.links[2].j), std::make_pair(1u, 2u));
}

TEST(PowerGridAttach, NearestReachingNodeWins) {
  // Core at the origin, a pole 34 m away: a machine 20 m from the core and 14 m from the pole takes the pole.
  const PowerNodeSample nodes[] = {node(0, {0, 0, 0}, 30, 4), node(1, {34, 0, 0}, 15, 6), node(2, {60, 0, 0}, 15, 6),
                                   node(3, {80, 0, 0}, 15, 6)};
  const PowerMemberSample members[] = {
      {Entity(10, 0), {20, 0, 0}},  // 20 from core, 14 from pole 1
      {Entity(11, 0), {70, 0, 0}},  // exactly 10 from poles 2 and 3: the earlier node wins
      {Entity(12, 0), {96, 0, 0}},  // 16 from the last pole: out of reach
      {Entity(13, 0), {34, 7, 0}},  // above the pole beyond its own height
  };
  const GridLayout layout = compute_grid_layout(nodes, members, {});
  ASSERT_EQ(layout.consumers.size(), 4u);
  EXPECT_EQ(layout.consumers[0].node, 1u);
  EXPECT_FLOAT_EQ(layout.consumers[0].h, 14.0f);
  EXPECT_EQ(layout.consumers[1].node, 2u);
  EXPECT_FALSE(layout.consumers[2].node.has_value());
  EXPECT_FALSE(layout.consumers[3].node.has_value()) << "7 m above a pole of height 6";
}

struct SearchCase {
  const char* name;
  std::vector<PowerNodeSample> nodes;
  std::vector<PowerMemberSample> members;
  std::size_t min_links;     // so that the case is dense enough to matter
  std::size_t min_ties = 0;  // members at equal distance from reaching nodes
};

std::vector<PowerMemberSample> members_at(const std::vector<glm::vec3>& at) {
  std::vector<PowerMemberSample> out;
  for (std::uint32_t i = 0; i < at.size(); ++i) out.push_back({Entity(100000 + i, 0), at[i]});
  return out;
}

// Poles and cores scattered over `extent` around each centre, members among them.
SearchCase scattered(const char* name, std::vector<glm::vec2> centres, float extent, std::size_t per_centre,
                     std::size_t min_links) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-extent, extent), y(0.0f, 12.0f);
  SearchCase c{name, {}, {}, min_links};
  std::vector<glm::vec3> at;
  for (glm::vec2 centre : centres) {
    for (std::size_t i = 0; i < per_centre; ++i) {
      const bool is_core = c.nodes.size() % 50 == 0;
      c.nodes.push_back(node(std::uint32_t(c.nodes.size()), {centre.x + pos(rng), y(rng), centre.y + pos(rng)},
                             is_core ? 30.0f : 15.0f, is_core ? 4.0f : 6.0f));
      at.push_back({centre.x + pos(rng), y(rng), centre.y + pos(rng)});
      at.push_back({centre.x + pos(rng), y(rng), centre.y + pos(rng)});
    }
  }
  c.members = members_at(at);
  return c;
}

// Poles exactly one range apart on a lattice through the origin, members on the lattice's midpoints and cell
// centres: pairs at exactly the range, and members at equal distance from two or four poles.
SearchCase lattice() {
  SearchCase c{"lattice", {}, {}, 100, 100};
  std::vector<glm::vec3> at;
  for (int i = -6; i <= 6; ++i) {
    for (int j = -6; j <= 6; ++j) {
      // Entity order unlike list order, and unlike position order.
      c.nodes.push_back(node(std::uint32_t((i + 6) * 37 + (j + 6) * 5 + 1), {i * 10.0f, 0, j * 10.0f}, 10.0f, 6.0f));
      at.push_back({i * 10.0f + 5.0f, 0, j * 10.0f});
      at.push_back({i * 10.0f + 5.0f, 1, j * 10.0f + 5.0f});
    }
  }
  c.members = members_at(at);
  return c;
}

// Nodes and members within millimetres of the cell rows' edges (the cells are as wide as the range), half of them
// also within millimetres of one column: the nearest node is often just across an edge, millimetres nearer than
// the nearest on the member's own side.
SearchCase along_row_edges() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> x(-60.0f, 60.0f);
  std::uniform_int_distribution<int> row(-4, 4), mm(-3, 3);
  SearchCase c{"row edges", {}, {}, 50};
  auto near_edge = [&](std::uint32_t i) {
    const float across = i % 2 == 0 ? float(mm(rng)) * 0.001f : x(rng);
    return glm::vec3{across, 0, float(row(rng)) * 15.0f + float(mm(rng)) * 0.001f};
  };
  std::vector<glm::vec3> at;
  for (std::uint32_t i = 0; i < 200; ++i) {
    c.nodes.push_back(node(i, near_edge(i), 15.0f, 6.0f));
    at.push_back(near_edge(i));
  }
  c.members = members_at(at);
  return c;
}

// One node reaches everywhere: every search looks at every node.
SearchCase with_an_endless_range() {
  SearchCase c = scattered("endless range", {{0, 0}}, 150.0f, 300, 50);
  c.nodes[17].range = INFINITY;
  c.nodes[17].height = 100.0f;
  return c;
}

// The spatial search must give exactly what testing every pair gives: links in pair order, and for each member the
// nearest reaching node, the earlier one in the list on equal distance.
TEST(PowerGridJoin, SpatialSearchMatchesEveryPair) {
  const std::vector<SearchCase> cases = {
      scattered("compact", {{0, 0}}, 200.0f, 400, 50),
      // Far apart: cells too many for a table.
      scattered("clusters", {{0, 0}, {9000, -3000}, {-5000, 7000}, {20000, 20000}}, 60.0f, 100, 100),
      lattice(),
      along_row_edges(),
      with_an_endless_range(),
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GridLayout layout = compute_grid_layout(c.nodes, c.members, c.members);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected, got;
    for (std::uint32_t i = 0; i < c.nodes.size(); ++i) {
      for (std::uint32_t j = i + 1; j < c.nodes.size(); ++j) {
        if (nodes_connect(c.nodes[i], c.nodes[j])) expected.emplace_back(i, j);
      }
    }
    for (const auto& l : layout.links) got.emplace_back(l.i, l.j);
    EXPECT_EQ(got, expected);
    EXPECT_GE(expected.size(), c.min_links);

    std::size_t attached = 0, ties = 0;
    for (std::size_t m = 0; m < c.members.size(); ++m) {
      std::optional<std::uint32_t> best;
      float best_h = 0;
      for (std::uint32_t j = 0; j < c.nodes.size(); ++j) {
        const glm::vec3 d = c.nodes[j].position - c.members[m].position;
        const float h = std::sqrt(d.x * d.x + d.z * d.z);
        if (!(h <= c.nodes[j].range) || !(std::abs(d.y) <= c.nodes[j].height)) continue;
        if (best && h == best_h) ++ties;
        if (!best || h < best_h) {
          best = j;
          best_h = h;
        }
      }
      ASSERT_EQ(layout.consumers[m].node, best) << m;
      ASSERT_EQ(layout.producers[m].node, best) << m;
      if (best) {
        EXPECT_EQ(layout.consumers[m].h, best_h) << m;
        ++attached;
      }
    }
    EXPECT_GT(attached, c.members.size() / 4);
    EXPECT_GE(ties, c.min_ties);
  }
}

TEST(PowerGridJoin, HugeRangeFallsBackToEveryPair) {
  const PowerNodeSample nodes[] = {node(0, {0, 0, 0}, INFINITY, 6), node(1, {1e6f, 0, 0}, 15, 6),
                                   node(2, {-1e6f, 0, 3e5f}, 15, 6)};
  const GridLayout layout = compute_grid_layout(nodes, {}, {});
  EXPECT_EQ(layout.groups.size(), 1u);
  EXPECT_EQ(layout.links.size(), 2u);
}

// ---- the system in an app

TEST(PowerRebuild, PolesJoinAndMembersAttach) {
  PowerApp p;
  const Entity a = p.pole({0, 0, 0});
  const Entity b = p.pole({15, 0, 0});
  const Entity far = p.pole({45.01f, 0, 0});
  const Entity m = p.machine({20, 0, 0});
  const Entity gen = p.generator({-5, 0, 0});
  const Entity lone = p.machine({200, 0, 0});
  EXPECT_TRUE(p.dirty());
  p.frame();
  EXPECT_FALSE(p.dirty());
  EXPECT_EQ(p.grids().size(), 2u);
  EXPECT_EQ(p.grid_of_node(a), p.grid_of_node(b));
  EXPECT_NE(p.grid_of_node(a), p.grid_of_node(far));
  EXPECT_EQ(p.world().get<PowerConsumer>(m)->grid, p.grid_of_node(b));
  EXPECT_EQ(p.world().get<PowerProducer>(gen)->grid, p.grid_of_node(a));
  EXPECT_FALSE(p.world().get<PowerConsumer>(lone)->grid.has_value());

  const std::vector<WireConnection> expected = {{std::min(a, b), std::max(a, b), false}, {m, b, true}, {gen, a, true}};
  EXPECT_EQ(p.connections(), expected);
  const PowerGrid& g = *p.world().get<PowerGrid>(*p.grid_of_node(a));
  EXPECT_EQ(g.nodes.size(), 2u);
  EXPECT_FLOAT_EQ(g.total_capacity_mw, 100.0f);
}

TEST(PowerRebuild, OneRebuildPerDirtyFrame) {
  PowerApp p;
  const Entity a = p.pole({0, 0, 0});
  p.pole({10, 0, 0});
  p.frame();
  const auto first = p.grids();
  ASSERT_EQ(first.size(), 1u);

  p.frame();  // nothing changed: the grid entity survives
  EXPECT_EQ(p.grids(), first);

  // Rewriting a node's grid by inserting it again is no addition and does not ask for a rebuild.
  p.world().insert(a, PowerGridNode{std::nullopt, 15.0f, 6.0f});
  EXPECT_FALSE(p.dirty());

  // Machines joining the grid leave the grid entity in place.
  const Entity m = p.machine({5, 0, 5});
  p.machine({6, 0, 5});
  EXPECT_TRUE(p.dirty());
  p.frame();
  EXPECT_FALSE(p.dirty());
  EXPECT_EQ(p.grids(), first);
  EXPECT_EQ(p.world().get<PowerConsumer>(m)->grid, first[0]);
  p.frame();
  EXPECT_EQ(p.grids(), first);
}

TEST(PowerRebuild, RemovingAPoleSplitsTheGrid) {
  PowerApp p;
  p.pole({0, 0, 0});
  const Entity mid = p.pole({14, 0, 0});
  p.pole({28, 0, 0});
  p.frame();
  EXPECT_EQ(p.grids().size(), 1u);
  EXPECT_EQ(p.connections().size(), 2u);
  p.world().despawn(mid);
  EXPECT_TRUE(p.dirty());
  p.frame();
  EXPECT_EQ(p.grids().size(), 2u);
  EXPECT_TRUE(p.connections().empty());
}

TEST(PowerRebuild, CoreAloneAndNoNodes) {
  PowerApp p;
  const Entity m = p.machine({1, 0, 1});
  p.frame();
  EXPECT_TRUE(p.grids().empty());
  EXPECT_TRUE(p.connections().empty());
  EXPECT_FALSE(p.world().get<PowerConsumer>(m)->powered);

  const Entity c = p.core({100, 0, 100});
  p.frame();
  ASSERT_EQ(p.grids().size(), 1u);
  EXPECT_EQ(p.world().get<PowerProducer>(c)->grid, p.grid_of_node(c));
  EXPECT_TRUE(p.connections().empty());
}

TEST(PowerRebuild, NothingWithoutSingletons) {
  tw::app::App app;
  app.add_plugins(PowerPlugin{});
  auto e = app.world().spawn(tw::transform::GlobalTransform{}, PowerGridNode{std::nullopt, 15, 6}).id();
  app.update(std::chrono::milliseconds(16));
  EXPECT_FALSE(app.world().get<PowerGridNode>(e)->grid_id.has_value());
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// A socket that drops everything: enough for a client that stays in Connecting.
class SilentSocket final : public tw::net::DatagramSocket {
 public:
  bool send_to(const tw::net::Address&, std::span<const std::uint8_t>) override { return true; }
  std::optional<std::size_t> recv_from(tw::net::Address&, std::span<std::uint8_t>) override { return std::nullopt; }
  tw::net::Address local_address() const override { return *tw::net::Address::parse("127.0.0.1:1"); }
};

// A client never marks or rebuilds: while its transport connects, and in the frames between a lost connection and
// leaving the game, when the transport is gone and the received grid is not. Once it is no client it does.
TEST(PowerRebuild, ClientNeverMarksOrRebuilds) {
  using tw::ecs::World;
  struct Case {
    const char* what;
    std::function<void(World&)> join;
    std::function<void(World&)> leave;
  };
  const Case cases[] = {
      {"a client transport still connecting",
       [](World& w) {
         w.insert_resource(tw::replication::ClientTransport{std::make_unique<tw::net::Client>(
             tw::net::ClientConfig{}, std::make_unique<SilentSocket>(), *tw::net::Address::parse("127.0.0.1:2"))});
       },
       [](World& w) { w.remove_resource<tw::replication::ClientTransport>(); }},
      {"a lost connection, the game not yet left", [](World& w) { w.insert_resource(ConnectingClient{}); },
       [](World& w) { w.remove_resource<ConnectingClient>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PowerApp p;
    c.join(p.world());
    EXPECT_FALSE(is_authoritative(p.world()));
    const Entity a = p.pole({0, 0, 0});
    p.machine({3, 0, 0});
    EXPECT_FALSE(p.dirty());
    p.frame();
    EXPECT_TRUE(p.grids().empty());
    EXPECT_FALSE(p.grid_of_node(a).has_value());
    p.world().despawn(a);
    EXPECT_FALSE(p.dirty());

    c.leave(p.world());
    EXPECT_TRUE(is_authoritative(p.world()));
    p.pole({0, 0, 0});
    EXPECT_TRUE(p.dirty());
  }
}

}  // namespace
}  // namespace tarn
