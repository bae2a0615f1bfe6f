// The shipped models through the asset server: a belt's surface gets the scrolling material made from the
// registry's belt source material, a lifter's bone comes from its extras and bobs, and a fabricator's own clip
// runs only while the machine works.
#include <filesystem>
#include <fstream>

#include "asset/plugin.hpp"
#include "core_game/building_management/belt_material.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/building_management/building_visuals_plugin.hpp"
#include "render/render.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using namespace std::chrono_literals;

// Gives nullopt only when the file can't be opened; an empty file comes back as an empty vector,
// so a caller can tell the two apart.
std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Feeds model files from disk to the app as embedded assets. The table entries are bare pointers
// into paths and files, so these members must outlive every use the asset server makes of them.
// They belong to the derived class and would be destroyed before the inherited app, which is why
// TearDown resets the app itself.
class ShippedModels : public test::BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    for (const char* path :
         {"core/buildings/belts/Belt_01_Straight_Level_0.glb", "core/buildings/lifters/Lifter_level_2Rig.glb",
          "core/buildings/fabricator/Fabricator_01.glb"}) {
      auto bytes = read_bytes(std::filesystem::path(TW_CONTENT_DIR) / path);
      // Skipping returns from SetUp before any plugin is added, and the test body does not run;
      // TearDown still does.
      if (!bytes) GTEST_SKIP() << "content not generated: " << path;
      add(path, std::move(*bytes));
      // A missing .meta file is passed over without a skip; one that exists is listed under the
      // model's path with the suffix added.
      if (auto meta = read_bytes(std::filesystem::path(TW_ASSETS_DIR) / (std::string(path) + ".meta")))
        add(std::string(path) + ".meta", std::move(*meta));
    }
    // Runs only after the last add(): growing paths could move its strings and leave the c_str()
    // pointers taken here dangling.
    for (std::size_t i = 0; i < files.size(); ++i)
      entries.push_back({paths[i].c_str(), files[i].data(), files[i].size()});
    app->add_plugins(tw::asset::EmbeddedAssetPlugin{tw::asset::EmbeddedTable{entries.data(), entries.size()}},
                     tw::asset::AssetPlugin{}, tw::transform::TransformPlugin{}, tw::render::RenderPlugin{},
                     tw::scene::ScenePlugin{}, BuildingVisualsPlugin{});
    world().insert_resource(ConnectingClient{});  // a joining client: cycles change only by hand here
  }
  // The asset workers read the bytes this fixture owns: the app goes first.
  void TearDown() override { app.reset(); }
  // The two vectors grow together, so index i names a path and its bytes.
  void add(std::string path, std::vector<std::uint8_t> bytes) {
    paths.push_back(std::move(path));
    files.push_back(std::move(bytes));
  }
  // Needs a kind the registry defines, since def is dereferenced unchecked. If spawn_building
  // returns something other than an Entity, std::get throws and the test fails there.
  Entity place(B kind, int x) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    const glm::ivec3 anchor(x, 0, 0);
    const Entity e = std::get<Entity>(spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false}));
    // Waiting for the asset workers before each frame makes the limit a number of frames, 100 of
    // 10 ms, and not a race against the loading time.
    for (int i = 0; i < 100 && !world().has<tw::scene::SceneSpawned>(e); ++i) {
      world().resource<tw::asset::AssetServer>().wait_idle();
      frame(10ms);
    }
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(world().has<tw::scene::SceneSpawned>(e)) << building_type_id(kind) << " never spawned its scene";
    // One more frame lets systems that react to the finished scene run before the test looks at
    // it.
    frame(10ms);
    return e;
  }
  template <class C>
  std::vector<Entity> below_with(Entity root) {
    std::vector<Entity> out;
    for (Entity e : tw::ecs::descendants(world(), root))
      if (world().has<C>(e)) out.push_back(e);
    return out;
  }
  // Callers compare two of these lists by position, so they rely on the hierarchy being walked in
  // the same order both times. Each animation target must have a Transform.
  std::vector<glm::vec3> target_translations(Entity root) {
    std::vector<glm::vec3> out;
    for (Entity e : below_with<tw::scene::AnimationTarget>(root))
      out.push_back(world().get<tw::transform::Transform>(e)->translation);
    return out;
  }
  std::vector<std::string> paths;
  std::vector<std::vector<std::uint8_t>> files;
  std::vector<tw::asset::EmbeddedEntry> entries;
};

TEST_F(ShippedModels, BeltSurfaceGetsTheScrollingMaterialFromTheSourceMaterial) {
  const Entity belt = place(B::BeltStraightLevel0, 0);
  const auto surfaces = below_with<Belt01Anim>(belt);
  // Without this an empty list would let the loop below pass with nothing checked.
  ASSERT_FALSE(surfaces.empty()) << "the surface material's extras mark its mesh";
  const auto& materials = world().resource<tw::render::Materials>();
  for (Entity s : surfaces) {
    const auto* h = world().get<BeltSurfaceMaterialHandle>(s);
    ASSERT_TRUE(h);
    auto m = BeltSurfaceMaterial::from_render(*materials.get(world().get<tw::render::MeshMaterial3d>(s)->material));
    ASSERT_TRUE(m);
    // Holds only if the material was updated in the latest frame, the one that ends place().
    EXPECT_FLOAT_EQ(m->time, world().resource<tw::app::Time<>>().elapsed_secs());
    EXPECT_EQ(m->base_color, glm::vec4(1.0f));
    const auto* tex = world().resource<tw::render::Images>().get(m->base_texture);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width, 64u);
  }
  // Only the surface: the frame and legs keep their model materials.
  for (Entity e : below_with<tw::render::MeshMaterial3d>(belt)) {
    if (!world().has<Belt01Anim>(e)) {
      EXPECT_FALSE(world().has<BeltSurfaceMaterialHandle>(e));
    }
  }
  // Node markers written as empty objects survive loading too.
  EXPECT_FALSE(below_with<BeltLeg>(belt).empty());
  EXPECT_FALSE(below_with<BeltFoot>(belt).empty());
}

TEST_F(ShippedModels, LifterBoneComesFromTheModelAndBobsWithoutACarrier) {
  const Entity lifter = place(B::LifterLevel2, 0);
  const auto bones = below_with<LifterLevel02MovingBone>(lifter);
  ASSERT_EQ(bones.size(), 1u);
  const Entity bone = bones[0];
  // One second of simulated time in steps of 100 ms, on top of the frames place() took.
  for (int i = 0; i < 10; ++i) frame(100ms);
  const auto* b = world().get<LifterLevel02MovingBone>(bone);
  EXPECT_TRUE(b->initialized);
  EXPECT_FLOAT_EQ(b->speed, 3.0f);
  EXPECT_FLOAT_EQ(b->amplitude, 1.0f);
  const float t = world().resource<tw::app::Time<>>().elapsed_secs();
  // Only the negative half of the sine moves the bone: at t = 0.5, sin(1.5) is positive and the
  // bone stays at rest; at t = 1.5, sin(4.5) is about -0.98 and it sits that far below its rest x.
  // The formula leaves out the amplitude because it was just checked to be 1.
  EXPECT_NEAR(world().get<tw::transform::Transform>(bone)->translation.x,
              b->rest_position_x + std::min(std::sin(3.0f * t), 0.0f), 1e-4f);
}

TEST_F(ShippedModels, FabricatorClipRunsOnlyWhileTheMachineWorks) {
  const Entity f = place(B::Fabricator, 0);
  ASSERT_TRUE(world().has<BuildingAnimationBound>(f));
  const auto rest = target_translations(f);
  for (int i = 0; i < 5; ++i) frame(100ms);
  EXPECT_EQ(target_translations(f), rest) << "inactive: held at the start";
  // Set by hand; with ConnectingClient in the world nothing else switches the cycle during the
  // test.
  world().get_mut<BuildingCycle>(f)->active = true;
  for (int i = 0; i < 5; ++i) frame(100ms);
  const auto moving = target_translations(f);
  EXPECT_NE(moving, rest);
  world().get_mut<BuildingCycle>(f)->active = false;
  // The switch gets one frame to take effect before the pose is sampled. The pose is then compared
  // with itself 500 ms later, not with rest, so the test asks only that the machine stands still.
  frame(100ms);
  const auto held = target_translations(f);
  for (int i = 0; i < 5; ++i) frame(100ms);
  EXPECT_EQ(target_translations(f), held);
}

}  // namespace
}  // namespace tarn
