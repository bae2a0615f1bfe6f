// Item models on belts: spawn, placement on the curve, yaw and variant, retirement, the tail slide, and the
// id index they are found by.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <unordered_map>

#include "app/app.hpp"
#include "asset/plugin.hpp"
#include "asset/server.hpp"
#include "asset/source.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/logistics_networks/belt_item_visuals.hpp"
#include "core_game/item_logistics/logistics_networks/devices.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"
#include "ecs/hierarchy.hpp"
#include "render/render.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"
#include "support/gl_env.hpp"

using namespace tarn;
using tarn::GameMode;
using tw::ecs::Entity;
using tw::transform::Transform;

namespace {

constexpr auto kFrame = std::chrono::milliseconds(16);

void expect_near(glm::vec3 got, glm::vec3 want, const std::string& what = "", float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

BeltConnections straight_belt() { return {{{{0, 0, 0}, BeltDirection::Back}}, {{{0, 0, 0}, BeltDirection::Front}}}; }
BeltConnections corner_belt() { return {{{{0, 0, 0}, BeltDirection::Left}}, {{{0, 0, 0}, BeltDirection::Front}}}; }

// The test's stand-in for the belt network's sink relation.
struct TestSink {
  Entity segment;
  Entity get() const { return segment; }
};

// Handles that only carry their paths: nothing in these tests reads the models themselves.
const tw::asset::AssetServer& path_server() {
  static const tw::asset::AssetServer server(std::make_shared<const tw::asset::EmbeddedAssetReader>(), 1);
  return server;
}
ItemSceneHandle scene(const std::string& path) { return path_server().load<tw::asset::GltfScene>(path); }

ItemRegistry registry_with_models() {
  ItemRegistry reg;
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    const ItemType t = *item_type_from_ordinal(i);
    reg.scene_handles[t] = {scene(std::string(item_type_id(t)) + "_a.glb#Scene0")};
  }
  reg.scene_handles[ItemType::ZincOre] = {scene("zinc_a.glb#Scene0"), scene("zinc_b.glb#Scene0")};
  reg.scene_handles[ItemType::IronOre] = {scene("iron_a.glb#Scene0"), scene("iron_b.glb#Scene0"),
                                          scene("iron_c.glb#Scene0")};
  return reg;
}

// A headless game in Global mode with the visuals plug-in, belts placed in the spatial grid.
struct Visuals : ::testing::Test {
  tw::app::App app;

  void SetUp() override { start(false); }

  void start(bool with_assets) {
    app.add_plugins(tw::app::MinimalPlugins{});
    if (with_assets)
      app.add_plugins(tw::asset::EmbeddedAssetPlugin{tw::asset::EmbeddedTable{}}, tw::asset::AssetPlugin{});
    app.init_state<GameState>();
    app.add_sub_state<GameMode>(GameState::Game);
    app.add_plugins(BeltItemVisualsPlugin{});
    app.insert_resource(registry_with_models());
    app.insert_resource(SpatialGrid{});
    app.insert_resource(belt_sink_lookup_from<TestSink>());
    enter_game();
  }
  void enter_game() {
    world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    frame();
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
    frame();
  }
  tw::ecs::World& world() { return app.world(); }
  void frame() { app.update(kFrame); }

  // A building at a cell with the given rotation and connections, registered in the grid.
  Entity place(glm::ivec3 cell, std::uint8_t rotation, BeltConnections conns) {
    Entity e = world().spawn(Building{BuildingType{}, 1, 1, 1}, rotation_from_index(rotation), std::move(conns)).id();
    spatial_grid_insert(world().resource_mut<SpatialGrid>(), e, FootprintBox{cell, {1, 1, 1}});
    return e;
  }

  // A segment over placed belts (cells with rotations, connections per belt), its pieces built by the curve
  // builder; `fed` adds the lead-in piece.
  Entity segment(std::vector<std::pair<glm::ivec3, std::uint8_t>> cells, std::vector<BeltConnections> conns,
                 std::vector<BeltItem> items, bool fed = false) {
    RawSegmentTopology topo;
    std::vector<SplineBelt> belts;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      topo.path.push_back(place(cells[i].first, cells[i].second, conns[i]));
      BuildingPlacement p{cells[i].first, cells[i].second, 1, 1, std::nullopt};
      belts.push_back({p, &conns[i], {}});
      topo.visual_path.push_back(building_centre(p));
    }
    const glm::ivec3 behind = cells[0].first - step(world_direction(BeltDirection::Front, cells[0].second));
    auto pieces =
        build_segment_pieces("test", belts, topo.visual_path, [&](glm::ivec3 c) { return fed && c == behind; });
    return world()
        .spawn(std::move(topo), SegmentTraffic{std::move(items)}, SegmentSplines{std::move(pieces)},
               tw::app::DespawnOnExit<GameState>{GameState::Game})
        .id();
  }

  BeltItems& traffic(Entity seg) { return world().get_mut<SegmentTraffic>(seg)->items; }
  std::optional<Entity> model(std::uint64_t id) {
    const Entity* e = world().resource<BeltItemVisualIndex>().find(id);
    if (!e) return std::nullopt;
    return *e;
  }
  Entity model_of(std::uint64_t id) {
    auto m = model(id);
    EXPECT_TRUE(m.has_value()) << "no model for item " << id;
    return m.value_or(Entity{});
  }
  glm::vec3 where(std::uint64_t id) { return world().get<Transform>(model_of(id))->translation; }
  std::size_t model_count() {
    std::size_t n = 0;
    for (Entity e : world().query<Entity, tw::ecs::With<BeltItemVisual>>()) {
      (void)e;
      ++n;
    }
    return n;
  }
};

BeltItem item(std::uint64_t id, float progress, ItemType t = ItemType::IronIngot, float speed = 64.0f / 60.0f) {
  return BeltItem{id, t, progress, speed};
}

const glm::vec3 kLift(0.0f, kBeltItemHeight, 0.0f);

}  // namespace

TEST_F(Visuals, ModelsSitOnAStraightFedSegment) {
  // Three belts along +x from the origin, fed from (-1, 0, 0): the lead-in starts at the feeding cell's centre.
  Entity seg =
      segment({{{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{2, 0, 0}, 1}}, {straight_belt(), straight_belt(), straight_belt()},
              {item(1, 0.0f), item(2, 0.75f), item(3, 2.25f), item(4, 3.5f)}, true);
  frame();
  expect_near(where(1), glm::vec3(-1.0f, 0, 0) + kLift, "pushed at 0: the centre of the feeding cell");
  expect_near(where(2), glm::vec3(-0.625f, 0, 0) + kLift, "inside the lead-in");
  expect_near(where(3), glm::vec3(0.75f, 0, 0) + kLift, "second belt");
  expect_near(where(4), glm::vec3(2.0f, 0, 0) + kLift, "lead stop: the tail belt's centre");
  const auto* state = world().get<BeltItemVisualState>(model_of(3));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->segment, seg);
  EXPECT_FLOAT_EQ(state->progress, 2.25f);
  EXPECT_FLOAT_EQ(state->speed, 64.0f / 60.0f);

  // Models follow their entries from frame to frame, without smoothing.
  traffic(seg)[2].progress = 2.5f;
  frame();
  expect_near(where(3), glm::vec3(1.0f, 0, 0) + kLift);
  EXPECT_FLOAT_EQ(world().get<BeltItemVisualState>(model_of(3))->progress, 2.5f);
}

TEST_F(Visuals, ModelsMoveWhenTheCurvesAreRebuiltUnderStillItems) {
  // A stopped item: its progress stays, but a source appears at the head and the curves gain a lead-in piece.
  Entity seg = segment({{{0, 0, 0}, 1}, {{1, 0, 0}, 1}}, {straight_belt(), straight_belt()}, {item(1, 1.5f)});
  frame();
  expect_near(where(1), glm::vec3(1.0f, 0, 0) + kLift);
  frame();
  std::vector<SplinePiece> fed;
  for (int i = 0; i < 3; ++i)
    fed.push_back({{straight_hermite_curve({float(i) - 1.5f, 0, 0}, {float(i) - 0.5f, 0, 0})}, 1.0f});
  world().insert(seg, SegmentSplines{std::move(fed)});
  frame();
  expect_near(where(1), glm::vec3(0.0f, 0, 0) + kLift, "the same progress, half a belt earlier in space");
}

TEST_F(Visuals, ModelsFollowTheCornerOfAnLShapedSegment) {
  // Along +x, then turning to +z at (1, 0, 0).
  segment({{{0, 0, 0}, 1}, {{1, 0, 0}, 0}, {{1, 0, 1}, 0}}, {straight_belt(), corner_belt(), straight_belt()},
          {item(1, 1.0f), item(2, 1.5f), item(3, 2.0f), item(4, 2.5f)});
  frame();
  expect_near(where(1), glm::vec3(0.5f, 0, 0) + kLift, "corner entry edge");
  // Half way round the quarter circle of radius 0.5 about (0.5, 0, 0.5).
  const float h = 0.5f * std::sqrt(0.5f);
  expect_near(where(2), glm::vec3(0.5f + h, 0, 0.5f - h) + kLift, "corner middle", 3e-3f);
  expect_near(where(3), glm::vec3(1.0f, 0, 0.5f) + kLift, "corner exit edge");
  expect_near(where(4), glm::vec3(1.0f, 0, 1.0f) + kLift, "after the turn");
}

TEST(SegmentLocatorTest, MatchesPositionAlongSegment) {
  std::vector<SplinePiece> unit;
  for (int i = 0; i < 4; ++i)
    unit.push_back({{straight_hermite_curve({float(i), 0, 0}, {float(i) + 1, 0.5f * float(i), 0})}, 1.0f});
  std::vector<SplinePiece> uneven = unit;
  uneven[1].length = 2.0f;
  uneven[2].curve.push_back(straight_hermite_curve({3, 1, 0}, {3, 2, 5}));  // two cubics in one piece
  for (const auto* pieces : {&unit, &uneven}) {
    const SegmentLocator loc(*pieces);
    for (float d :
         {-1.0f, -0.0f, 0.0f, 0.25f, 1.0f, 1.0001f, 1.5f, 2.0f, 2.999f, 3.0f, 3.5f, 4.0f, 4.01f, 9.0f, 5.5f}) {
      expect_near(loc.position(d), position_along_segment(*pieces, d).position, "progress " + std::to_string(d), 1e-6f);
    }
  }
}

TEST_F(Visuals, ModelsAppearAndVanishWithTheirItems) {
  Entity seg = segment({{{0, 0, 0}, 0}, {{0, 0, 1}, 0}, {{0, 0, 2}, 0}},
                       {straight_belt(), straight_belt(), straight_belt()}, {item(10, 0.5f)});
  frame();
  const Entity first = model_of(10);
  EXPECT_TRUE(world().has<BeltItemVisual>(first));
  EXPECT_EQ(model_count(), 1u);

  traffic(seg).push_back(item(11, 0.0f));
  frame();
  EXPECT_EQ(model_of(10), first) << "an item keeps its model";
  EXPECT_EQ(model_count(), 2u);

  // Taken off mid-belt: the model goes at once, the other stays.
  traffic(seg).erase(traffic(seg).begin());
  frame();
  EXPECT_FALSE(model(10));
  EXPECT_FALSE(world().contains(first));
  EXPECT_EQ(model_count(), 1u);

  // Passed to another segment under the same id: the model stays and follows the new segment.
  Entity other = segment({{{5, 0, 0}, 0}}, {straight_belt()}, {});
  const Entity m11 = model_of(11);
  BeltItem moved = traffic(seg).front();
  traffic(seg).clear();
  moved.progress = 0.25f;
  traffic(other).push_back(moved);
  frame();
  EXPECT_EQ(model_of(11), m11);
  EXPECT_EQ(world().get<BeltItemVisualState>(m11)->segment, other);
  expect_near(where(11), glm::vec3(5, 0, -0.25f) + kLift);

  // A model despawned by someone else is replaced, not written through a dead entity.
  world().despawn(m11);
  frame();
  ASSERT_TRUE(model(11));
  EXPECT_NE(model_of(11), m11);
  EXPECT_EQ(model_count(), 1u);

  // The segment goes away with its items (a deleted belt): the model goes too.
  world().despawn(other);
  frame();
  EXPECT_EQ(model_count(), 0u);
  EXPECT_TRUE(world().resource<BeltItemVisualIndex>().empty());
}

TEST_F(Visuals, AnIdListedTwiceInOneFrameGetsOneModel) {
  // Mid-transfer on a peer the same id can show on two segments in one frame.
  Entity a = segment({{{0, 0, 0}, 0}}, {straight_belt()}, {item(3, 0.5f)});
  Entity b = segment({{{4, 0, 0}, 0}}, {straight_belt()}, {item(3, 0.1f)});
  frame();
  EXPECT_EQ(model_count(), 1u);
  traffic(a).clear();
  frame();
  EXPECT_EQ(model_count(), 1u);
  EXPECT_EQ(world().get<BeltItemVisualState>(model_of(3))->segment, b);
  traffic(b).clear();
  frame();
  EXPECT_EQ(model_count(), 0u);
}

TEST_F(Visuals, YawAndVariantFollowTheItemId) {
  Entity seg =
      segment({{{0, 0, 0}, 0}, {{0, 0, 1}, 0}, {{0, 0, 2}, 0}}, {straight_belt(), straight_belt(), straight_belt()},
              {item(0, 0.5f, ItemType::ZincOre), item(7, 1.5f, ItemType::IronIngot)});
  (void)seg;
  frame();
  // Two variants, id 0: the upper 32 bits of the increment, 335903614, over 2^32 of a full turn.
  const float yaw = 2.0f * 3.14159265358979f * 335903614.0f / 4294967296.0f;
  EXPECT_NEAR(yaw, 0.4914f, 1e-4f);
  const glm::quat q = world().get<Transform>(model_of(0))->rotation;
  EXPECT_NEAR(q.x, 0.0f, 1e-6f);
  EXPECT_NEAR(q.y, std::sin(yaw / 2), 1e-6f);
  EXPECT_NEAR(q.z, 0.0f, 1e-6f);
  EXPECT_NEAR(q.w, std::cos(yaw / 2), 1e-6f);
  // One variant: no turn whatever the id.
  const glm::quat single = world().get<Transform>(model_of(7))->rotation;
  EXPECT_EQ(single, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(world().get<Transform>(model_of(7))->scale, glm::vec3(1.0f));
}

struct VisualsWithAssets : Visuals {
  void SetUp() override { start(true); }
};

TEST_F(VisualsWithAssets, TheModelShowsTheVariantOfItsId) {
  auto& t = *this;
  t.segment({{{0, 0, 0}, 0}, {{0, 0, 1}, 0}, {{0, 0, 2}, 0}}, {straight_belt(), straight_belt(), straight_belt()},
            {item(0, 0.5f, ItemType::ZincOre), item(4, 1.5f, ItemType::IronOre), item(8, 2.5f, ItemType::IronOre)});
  t.frame();
  auto scene_of = [&](std::uint64_t id) {
    const auto* root = t.world().get<tw::scene::SceneRoot>(t.model_of(id));
    return root ? root->scene.path() : std::string("(none)");
  };
  EXPECT_EQ(scene_of(0), "zinc_a.glb#Scene0");
  EXPECT_EQ(scene_of(4), "iron_b.glb#Scene0") << "4 mod 3";
  EXPECT_EQ(scene_of(8), "iron_c.glb#Scene0") << "8 mod 3";
}

TEST_F(Visuals, AnItemTakenAtTheTailSlidesIntoTheSink) {
  // Two belts along +z ending at a machine at (0, 0, 2) that takes from the segment.
  Entity seg = segment({{{0, 0, 0}, 0}, {{0, 0, 1}, 0}}, {straight_belt(), straight_belt()}, {item(5, 1.5f)});
  Entity machine = place({0, 0, 2}, 0, {});
  world().insert(machine, TestSink{seg});
  frame();
  const Entity m = model_of(5);
  traffic(seg).clear();  // pulled by the sink
  frame();
  EXPECT_FALSE(model(5)) << "off the index";
  ASSERT_TRUE(world().contains(m));
  const auto* eject = world().get<TailEjectAnimation>(m);
  ASSERT_NE(eject, nullptr);
  expect_near(eject->direction, {0, 0, 1});
  EXPECT_FLOAT_EQ(eject->remaining, 1.0f);
  EXPECT_FLOAT_EQ(eject->speed, 64.0f / 60.0f);
  expect_near(world().get<Transform>(m)->translation, glm::vec3(0, 0, 1) + kLift, "the tail stop point");

  frame();
  expect_near(world().get<Transform>(m)->translation, glm::vec3(0, 0, 1.0f + 0.016f * 64.0f / 60.0f) + kLift,
              "one frame of sliding", 1e-4f);
  // 1.0 / (64 / 60) = 0.9375 s, about 59 frames of 16 ms; it ends one unit further, then goes.
  int frames = 1;
  while (world().contains(m) && frames < 200) {
    const glm::vec3 p = world().get<Transform>(m)->translation;
    EXPECT_LE(p.z, 2.0f + 1e-4f);
    frame();
    ++frames;
  }
  EXPECT_FALSE(world().contains(m));
  EXPECT_GE(frames, 58);
  EXPECT_LE(frames, 61);
}

TEST_F(Visuals, TailLeaversWithoutATakingSinkVanish) {
  struct Case {
    const char* what;
    float progress;           // where the item was last seen
    bool machine;             // a building stands at the tail's output cell
    bool sink_names_segment;  // that building takes from this segment
    float speed;
    bool slides;
  } const cases[] = {
      {"taken by the sink", 1.5f, true, true, 0.0f, true},
      {"removed mid-belt", 1.2f, true, true, 1.0f, false},
      {"within the tolerance of the stop", 1.4995f, true, true, 1.0f, true},
      {"no building there", 1.5f, false, false, 1.0f, false},
      {"building takes from another segment", 1.5f, true, false, 1.0f, false},
  };
  std::int32_t x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    x += 10;
    Entity seg = segment({{{x, 0, 0}, 0}, {{x, 0, 1}, 0}}, {straight_belt(), straight_belt()},
                         {item(100 + std::uint64_t(x), c.progress, ItemType::IronIngot, c.speed)});
    if (c.machine) {
      Entity machine = place({x, 0, 2}, 0, {});
      world().insert(machine, TestSink{c.sink_names_segment ? seg : Entity{}});
    }
    frame();
    const Entity m = model_of(100 + std::uint64_t(x));
    traffic(seg).clear();
    frame();
    EXPECT_EQ(world().contains(m), c.slides);
    if (c.slides) {
      EXPECT_FLOAT_EQ(world().get<TailEjectAnimation>(m)->speed, std::max(c.speed, kMinTailEjectSpeed))
          << "a stopped item still slides at the least speed";
    }
  }
}

TEST_F(Visuals, TheTailSlideFollowsTheTurnedOutputOfTheTailBelt) {
  // One belt turned a quarter (Front faces +x) at (3, 0, 3), fed by nothing, the machine to its +x side.
  Entity seg = segment({{{3, 0, 3}, 1}}, {straight_belt()}, {item(9, 0.5f)});
  Entity machine = place({4, 0, 3}, 0, {});
  world().insert(machine, TestSink{seg});
  frame();
  const Entity m = model_of(9);
  traffic(seg).clear();
  frame();
  ASSERT_TRUE(world().has<TailEjectAnimation>(m));
  expect_near(world().get<TailEjectAnimation>(m)->direction, {1, 0, 0});
  expect_near(world().get<Transform>(m)->translation, glm::vec3(3, 0, 3) + kLift);
}

TEST_F(Visuals, LeavingTheGameForgetsEveryModel) {
  Entity seg = segment({{{0, 0, 0}, 0}}, {straight_belt()}, {item(1, 0.5f)});
  (void)seg;
  frame();
  const Entity old = model_of(1);
  world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  frame();
  EXPECT_TRUE(world().resource<BeltItemVisualIndex>().empty());
  EXPECT_FALSE(world().contains(old));

  // A new game with an item of the same id gets a fresh model.
  enter_game();
  Entity again = segment({{{0, 0, 0}, 0}}, {straight_belt()}, {item(1, 0.5f)});
  (void)again;
  frame();
  ASSERT_TRUE(model(1));
  EXPECT_NE(model_of(1), old);
  EXPECT_EQ(model_count(), 1u);
}

TEST_F(Visuals, NothingRunsWhileLoading) {
  world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::StageTwoLoading);
  frame();
  segment({{{0, 0, 0}, 0}}, {straight_belt()}, {item(1, 0.5f)});
  frame();
  EXPECT_EQ(model_count(), 0u);
  world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Mekframe);
  frame();
  frame();
  EXPECT_EQ(model_count(), 1u);
}

TEST_F(Visuals, MissingModelsStopTheProgram) {
  // The handles' asset server runs a worker thread; a forked child without it would hang at exit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  segment({{{0, 0, 0}, 0}}, {straight_belt()}, {item(1, 0.5f, ItemType::Screws)});
  world().resource_mut<ItemRegistry>().scene_handles.erase(ItemType::Screws);
  EXPECT_DEATH(frame(), "Missing scene handles for item screws");
  world().resource_mut<ItemRegistry>().scene_handles[ItemType::Screws] = {};
  EXPECT_DEATH(frame(), "Item screws has an empty scene_handles list");
}

TEST_F(Visuals, TrafficWithoutCurvePiecesStopsTheProgram) {
  // The handles' asset server runs a worker thread; a forked child without it would hang at exit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Entity seg = segment({{{0, 0, 0}, 0}}, {straight_belt()}, {item(1, 0.5f)});
  world().insert(seg, SegmentSplines{});
  EXPECT_DEATH(frame(), "has traffic but no spline pieces");
}

TEST(BeltItemVisualIndexTest, AgreesWithAMapUnderRandomUse) {
  BeltItemVisualIndex index;
  std::unordered_map<std::uint64_t, Entity> ref;
  std::mt19937_64 rng(7);
  for (int step = 0; step < 20000; ++step) {
    // Keys in a small range so that inserts, replacements and erases collide and probe runs wrap.
    const std::uint64_t id = rng() % 300;
    const Entity e(static_cast<std::uint32_t>(step), 0);
    switch (rng() % 3) {
      case 0:
      case 1:
        index.insert(id, e);
        ref[id] = e;
        break;
      default:
        EXPECT_EQ(index.erase(id), ref.erase(id) == 1);
    }
  }
  ASSERT_EQ(index.size(), ref.size());
  for (std::uint64_t id = 0; id < 300; ++id) {
    const Entity* got = index.find(id);
    auto it = ref.find(id);
    ASSERT_EQ(got != nullptr, it != ref.end()) << id;
    if (got) {
      EXPECT_EQ(*got, it->second) << id;
    }
  }
  std::size_t seen = 0;
  index.for_each([&](std::uint64_t id, Entity e) {
    ++seen;
    EXPECT_EQ(ref.at(id), e);
  });
  EXPECT_EQ(seen, ref.size());
  const std::size_t cap = index.capacity();
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_FALSE(index.contains(1));
  EXPECT_EQ(index.capacity(), cap) << "clearing keeps the table";
}

TEST(BeltItemVisualIndexTest, UnmarkedEntriesAreTheOnesNotSeenThisFrame) {
  BeltItemVisualIndex index;
  for (std::uint64_t id = 0; id < 100; ++id) index.insert(id, Entity(static_cast<std::uint32_t>(id), 0));
  const std::uint32_t s = index.next_stamp();
  for (std::uint64_t id = 0; id < 100; id += 2) ASSERT_NE(index.find_and_mark(id, s), nullptr);
  bool twice = false;
  index.find_and_mark(0, s, &twice);
  EXPECT_TRUE(twice);
  index.find_and_mark(1, s, &twice);
  EXPECT_FALSE(twice);
  std::vector<std::pair<std::uint64_t, Entity>> out;
  index.collect_unmarked(s, out);
  EXPECT_EQ(out.size(), 49u);
  for (const auto& [id, e] : out) EXPECT_TRUE(id % 2 == 1 && id != 1) << id;
}

// ---- drawn: an item on a belt shows in an offscreen frame, at its place, with the shipped model

namespace {
std::vector<unsigned char> read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(BeltItemVisualsDrawn, AnItemOnABeltDrawsWhereItStands) {
  const char* model_path = "core/items/tier1_items/IronIngot_01.glb";
  const std::filesystem::path file = std::filesystem::path(TW_TEST_CONTENT_DIR) / model_path;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "content not generated: " << file;
  TW_REQUIRE_GL(gl);
  std::vector<unsigned char> bytes = read_bytes(file);
  tw::asset::EmbeddedEntry entries[] = {{model_path, bytes.data(), bytes.size()}};

  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{}, tw::render::RenderPlugin{},
                  tw::asset::EmbeddedAssetPlugin{tw::asset::EmbeddedTable{entries, 1}}, tw::asset::AssetPlugin{},
                  tw::scene::ScenePlugin{});
  app.init_state<GameState>();
  app.add_sub_state<GameMode>(GameState::Game);
  app.add_plugins(BeltItemVisualsPlugin{});
  ItemRegistry reg;
  reg.scene_handles[ItemType::IronIngot] = {
      app.world().resource<tw::asset::AssetServer>().load<tw::asset::GltfScene>(std::string(model_path) + "#Scene0")};
  app.insert_resource(std::move(reg));
  tw::ecs::World& w = app.world();
  w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  app.update(kFrame);
  w.resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
  app.update(kFrame);

  // A one-belt segment along +z through (0.6, 0, 0); its item at the belt's centre.
  const float bx = 0.6f;
  std::vector<SplinePiece> pieces{{{straight_hermite_curve({bx, 0, -0.5f}, {bx, 0, 0.5f})}, 1.0f}};
  Entity seg = w.spawn(RawSegmentTopology{{Entity{}}, {{bx, 0, 0}}, kSegmentSpeedPerMinute},
                       SegmentTraffic{{item(1, 0.5f)}}, SegmentSplines{std::move(pieces)})
                   .id();
  // Looking straight down from 2.5 units above the origin: +x is to the right of the image.
  tw::render::Camera3d cam;
  cam.tonemapping = tw::render::Tonemapping::None;
  cam.clear_color = {0.2f, 0.2f, 0.2f, 1.0f};
  cam.projection.fov = glm::radians(60.0f);
  Transform at = Transform::from_xyz(0, 2.5f, 0);
  at.look_at({0, 0, 0}, {0, 0, -1});
  const Entity camera = w.spawn(cam, at).id();
  Transform sun;
  sun.look_at({0.3f, -1.0f, 0.2f});
  w.spawn(tw::render::DirectionalLight{}, sun);
  w.insert_resource(tw::render::AmbientLight{glm::vec3(1.0f), 400.0f});

  const auto& server = w.resource<tw::asset::AssetServer>();
  for (int i = 0; i < 200; ++i) {
    server.wait_idle();
    app.update(kFrame);
    auto m = w.resource<BeltItemVisualIndex>().find(1);
    if (m && w.has<tw::scene::SceneSpawned>(*m)) break;
  }
  const Entity* m = w.resource<BeltItemVisualIndex>().find(1);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(w.has<tw::scene::SceneSpawned>(*m)) << "the item's model did not load";
  ASSERT_FALSE(tw::ecs::descendants(w, *m).empty());
  app.update(kFrame);

  tw::render::Renderer renderer;
  const glm::uvec2 size(128, 128);
  tw::render::Pixels with_item = renderer.render_to_pixels(w, camera, size);
  w.get_mut<SegmentTraffic>(seg)->items.clear();
  app.update(kFrame);
  ASSERT_FALSE(w.contains(*m) && w.has<BeltItemVisual>(*m));
  tw::render::Pixels empty = renderer.render_to_pixels(w, camera, size);

  // The item's centre is 2.5 - 0.45 below the camera; half the view spans that times tan 30° there.
  const float px = 64.0f + 64.0f * bx / ((2.5f - kBeltItemHeight) * std::tan(glm::radians(30.0f)));
  auto changed_near = [&](float cx, float cy) {
    int n = 0;
    for (int y = int(cy) - 3; y <= int(cy) + 3; ++y)
      for (int x = int(cx) - 3; x <= int(cx) + 3; ++x) {
        const glm::ivec4 a(with_item.at(std::uint32_t(x), std::uint32_t(y)));
        const glm::ivec4 b(empty.at(std::uint32_t(x), std::uint32_t(y)));
        if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24) ++n;
      }
    return n;
  };
  EXPECT_GT(changed_near(px, 64.0f), 25) << "the item shows at its belt position";
  EXPECT_EQ(changed_near(128.0f - px, 64.0f), 0) << "and nowhere else";
  EXPECT_EQ(with_item.at(2, 2), empty.at(2, 2));
}
