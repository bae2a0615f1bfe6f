// Building animation with a real glTF scene: a machine's clip loops while its cycle is active and holds still,
// keeping its place, while it is not; lifter arms follow their carrier's stroke; the model's extras become
// components; the material fix-up gives a building opaque materials of its own.
#include <cstring>

#include "asset/tinygltf.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/building_management/building_visuals_plugin.hpp"
#include "render/render.hpp"
#include "scene/scene.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using namespace std::chrono_literals;

// Assembles a glTF model in memory, without a file. Vertex and keyframe data go one after another
// into the single buffer made by the constructor. The methods return indices into the model's
// vectors, so the order of calls fixes the numbers by which accessors and clips are referred to.
struct ModelBuilder {
  tinygltf::Model m;
  ModelBuilder() { m.buffers.emplace_back(); }
  // `count` is in elements, not floats: two VEC3 keys are six floats, 24 bytes, with count 2. Only
  // 4-byte floats are appended, so each new view starts at a multiple of four.
  int accessor(const std::vector<float>& data, int type, int count) {
    auto& buf = m.buffers[0].data;
    const std::size_t off = buf.size();
    buf.resize(off + data.size() * 4);
    std::memcpy(buf.data() + off, data.data(), data.size() * 4);
    tinygltf::BufferView bv;
    bv.buffer = 0;
    bv.byteOffset = off;
    bv.byteLength = data.size() * 4;
    m.bufferViews.push_back(bv);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(m.bufferViews.size() - 1);
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.type = type;
    a.count = static_cast<std::size_t>(count);
    m.accessors.push_back(a);
    return static_cast<int>(m.accessors.size() - 1);
  }
  // Two linear keys, the origin at 0 s and `to` at `secs`, so the speed is to / secs: {2, 0, 0}
  // over 2 s stands at x = 0.5 after half a second.
  int translation_clip(const char* name, int node, glm::vec3 to, float secs) {
    tinygltf::Animation anim;
    anim.name = name;
    tinygltf::AnimationSampler s;
    s.input = accessor({0, secs}, TINYGLTF_TYPE_SCALAR, 2);
    s.output = accessor({0, 0, 0, to.x, to.y, to.z}, TINYGLTF_TYPE_VEC3, 2);
    s.interpolation = "LINEAR";
    anim.samplers.push_back(s);
    tinygltf::AnimationChannel ch;
    ch.sampler = 0;
    ch.target_node = node;
    ch.target_path = "translation";
    anim.channels.push_back(ch);
    m.animations.push_back(anim);
    return static_cast<int>(m.animations.size() - 1);
  }
};

// Each entry becomes an object with a single key inside an array. One object with several keys
// would be a sorted map and lose the order given here.
tinygltf::Value components(std::vector<std::pair<std::string, tinygltf::Value>> list) {
  tinygltf::Value::Array arr;
  for (auto& [k, v] : list) arr.push_back(tinygltf::Value(tinygltf::Value::Object{{k, v}}));
  return tinygltf::Value(tinygltf::Value::Object{{"tw_components", tinygltf::Value(arr)}});
}
// A bone's value as the models write it; `speed` absent, or given as a text (a value that does not fit).
enum class Speed { Absent, Text };
tinygltf::Value bone_value(double amplitude, Speed speed) {
  tinygltf::Value::Object o{{"range", tinygltf::Value(1)},
                            {"amplitude", tinygltf::Value(amplitude)},
                            {"time_offset", tinygltf::Value(0.0)},
                            {"initialized", tinygltf::Value(false)},
                            {"rest_position_x", tinygltf::Value(0.0)}};
  if (speed == Speed::Text) o["speed"] = tinygltf::Value(std::string("fast"));
  return tinygltf::Value(o);
}

// Root > Arm (animated) ; Root > Belt (two primitives: a marked belt surface and a frame) ; Root > Bone
// (a lifter bone in its extras) ; Root > BadBone (malformed bone, unknown type).
// Clip 0 moves the arm along +x by 1 per second for 2 s; clip 1 moves it along +z only.
tinygltf::Model machine_model() {
  ModelBuilder b;
  tinygltf::Primitive p0, p1;
  p0.attributes["POSITION"] = b.accessor({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3, 3);
  p0.material = 0;
  // The second primitive shares the first one's vertices and differs only in its material. They
  // come out of the scene loader as two entities, "Belt.0" and "Belt.1", so marks and materials
  // can be checked one primitive at a time.
  p1 = p0;
  p1.material = 1;
  tinygltf::Mesh mesh;
  mesh.name = "BeltMesh";
  mesh.primitives = {p0, p1};
  b.m.meshes.push_back(mesh);
  tinygltf::Material surface, frame;
  surface.name = "Belt_01_anim";
  // Neither this material nor the frame's MASK one is opaque, so the material fix has something to
  // change on both primitives.
  surface.alphaMode = "BLEND";
  surface.extras = components(
      {{std::string(kBuildingAnimationTypePath) + "Belt01Anim", tinygltf::Value(tinygltf::Value::Object{})}});
  frame.name = "Steel";
  frame.alphaMode = "MASK";
  b.m.materials = {surface, frame};

  tinygltf::Node root, arm, belt, bone, bad;
  root.name = "Root";
  // Child numbers are positions in the node list filled in below: arm 1, belt 2, bone 3, bad bone
  // 4. The clips target node 1, so reordering that list would animate another node.
  root.children = {1, 2, 3, 4};
  arm.name = "Arm";
  belt.name = "Belt";
  belt.mesh = 0;
  bone.name = "LifterLevel02MovingBone";
  bone.translation = {0.25, 0, 0};
  bone.extras = components(
      {{std::string(kBuildingAnimationTypePath) + "LifterLevel02MovingBone", bone_value(1.0, Speed::Absent)}});
  bad.name = "BadBone";
  // The value that does not fit comes first, the unknown type second and the valid LifterFoot
  // last, so finding LifterFoot on the node proves that reading went on past both.
  bad.extras = components(
      {{std::string(kBuildingAnimationTypePath) + "LifterLevel01MovingBone", bone_value(1.0, Speed::Text)},
       {"some::other::Thing", tinygltf::Value(tinygltf::Value::Object{})},
       {std::string(kBuildingAnimationTypePath) + "LifterFoot", tinygltf::Value(tinygltf::Value::Object{})}});
  b.m.nodes = {root, arm, belt, bone, bad};
  tinygltf::Scene sc;
  sc.name = "Scene";
  sc.nodes = {0};
  b.m.scenes.push_back(sc);
  b.m.defaultScene = 0;
  // The order of these two calls makes "Work" clip 0 and "Other" clip 1. They move the arm along
  // different axes, so its position tells which clip is playing.
  b.translation_clip("Work", 1, {2, 0, 0}, 2.0f);
  b.translation_clip("Other", 1, {0, 0, 3}, 1.0f);
  return b.m;
}

class BuildingAnimationScene : public test::BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    app->add_plugins(tw::transform::TransformPlugin{}, tw::render::RenderPlugin{}, tw::scene::ScenePlugin{},
                     BuildingVisualsPlugin{});
    world().insert_resource(ConnectingClient{});  // a joining client: cycles change only by hand here
    // Needs the render plugin added above: the model's materials are put into the Materials store,
    // and `assets` keeps their ids.
    assets = tw::scene::load_gltf_assets(world(), model);
  }
  // Spawns the building first, then the model's scene below it, and flushes the world. Clip
  // binding and the material fix are finished when this returns, and tests check both before any
  // frame has run. Anchors advance by 12 cells per call (0, 12, 24), so one test can place several
  // buildings.
  Entity place(B kind) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    const glm::ivec3 anchor(next_x, 0, 0);
    next_x += 12;
    const Entity e = std::get<Entity>(spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false}));
    tw::scene::spawn_gltf_scene(world(), model, assets, -1, {}, e);
    world().flush();
    return e;
  }
  // Gives the first descendant with that name. A missing name is recorded as a non-fatal failure
  // and a default Entity is returned.
  Entity child_named(Entity root, std::string_view name) {
    for (Entity e : tw::ecs::descendants(world(), root))
      if (const auto* n = world().get<tw::ecs::Name>(e); n && n->as_str() == name) return e;
    ADD_FAILURE() << "no " << name;
    return {};
  }
  float arm_x(Entity root) { return world().get<tw::transform::Transform>(child_named(root, "Arm"))->translation.x; }
  void set_active(Entity e, bool on) { world().get_mut<BuildingCycle>(e)->active = on; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame(100ms);
  }

  tinygltf::Model model = machine_model();
  tw::scene::GltfAssets assets;
  int next_x = 0;
};

TEST_F(BuildingAnimationScene, ClipLoopsWhileActivePausesInPlaceAndResumes) {
  const Entity f = place(B::Fabricator);
  ASSERT_FALSE(world().get<BuildingCycle>(f)->active);
  ASSERT_TRUE(world().has<BuildingAnimationBound>(f));
  frames(5);
  EXPECT_FLOAT_EQ(arm_x(f), 0.0f) << "placed inactive: paused at the start";

  set_active(f, true);
  frames(5);
  const float moved = arm_x(f);
  // Five frames of 0.1 s at 1 unit per second make 0.5; the tolerance lets the clip start one
  // frame late.
  EXPECT_NEAR(moved, 0.5f, 0.11f);

  set_active(f, false);
  // The held place is read one frame after the switch, so it does not matter whether that frame
  // still advanced the clip before the pause took hold.
  frames(1);
  const float held = arm_x(f);
  frames(10);
  EXPECT_FLOAT_EQ(arm_x(f), held) << "paused animations keep their place";

  set_active(f, true);
  frames(3);
  EXPECT_NEAR(arm_x(f), held + 0.3f, 0.11f) << "resumes from where it stopped";

  frames(20);  // past the clip's 2 s end: it loops instead of finishing
  const auto* player = world().get<tw::scene::AnimationPlayer>(f);
  ASSERT_EQ(player->active.size(), 1u);
  EXPECT_GE(player->active.begin()->second.completions, 1u);
  EXPECT_LT(arm_x(f), 2.0f);
  // Twenty frames are exactly one 2 s period, which can bring the arm back to held + 0.3. Two more
  // frames carry it about 0.2 further, so a looping clip differs from that value.
  frames(2);
  EXPECT_NE(arm_x(f), held + 0.3f);
}

// Two fabricators play the same clip and must share one graph, so the collection grows with the
// number of distinct clips and not with the number of buildings.
TEST_F(BuildingAnimationScene, OneGraphPerClipSharedAcrossBuildingsAndTheDefinitionPicksTheClip) {
  const Entity a = place(B::Fabricator);
  const Entity b = place(B::Fabricator);
  const auto& collection = world().resource<BuildingAnimationCollection>();
  ASSERT_EQ(collection.graphs.size(), 1u);
  EXPECT_EQ(world().get<tw::scene::AnimationGraphHandle>(a)->graph,
            world().get<tw::scene::AnimationGraphHandle>(b)->graph);
  EXPECT_EQ(world().get<tw::scene::AnimationGraphHandle>(a)->graph, collection.graphs.begin()->second.first);

  // The tier-1 core names the model's second clip: only the arm's z moves.
  const Entity core = place(B::Tier1Core);
  EXPECT_EQ(world().resource<BuildingAnimationCollection>().graphs.size(), 2u);
  set_active(core, true);
  // This clip covers 3 units in 1 s, so three frames give 0.9, or 0.6 if it starts a frame late;
  // both are above the 0.5 asked for below.
  frames(3);
  const auto* arm = world().get<tw::transform::Transform>(child_named(core, "Arm"));
  EXPECT_FLOAT_EQ(arm->translation.x, 0.0f);
  EXPECT_GT(arm->translation.z, 0.5f);
}

TEST_F(BuildingAnimationScene, KindWithoutClipGetsNoBinding) {
  const Entity gen = place(B::Generator);
  // The cycle is switched on so that a still arm shows the lack of a binding and not merely a
  // pause.
  set_active(gen, true);
  frames(3);
  EXPECT_FALSE(world().has<BuildingAnimationBound>(gen));
  for (Entity e : tw::ecs::descendants(world(), gen)) EXPECT_FALSE(world().has<BuildingAnimationBound>(e));
  EXPECT_FLOAT_EQ(arm_x(gen), 0.0f);
}

TEST_F(BuildingAnimationScene, MaterialFixGivesMarkedBuildingsOpaqueMaterialsOfTheirOwn) {
  const Entity core = place(B::Tier1Core);  // its definition asks for the fix
  const Entity fab = place(B::Fabricator);  // its definition does not
  EXPECT_FALSE(world().has<NeedsBuildingMaterialFix>(core));
  const auto& materials = world().resource<tw::render::Materials>();
  // `p` serves as both primitive number and material number, because machine_model gives primitive
  // 0 material 0 and primitive 1 material 1.
  for (int p = 0; p < 2; ++p) {
    const std::string name = "Belt." + std::to_string(p);
    const auto shared = assets.materials[static_cast<std::size_t>(p)];
    const auto own = world().get<tw::render::MeshMaterial3d>(child_named(core, name))->material;
    EXPECT_NE(own, shared) << name;
    EXPECT_EQ(materials.get(own)->standard.alpha_mode, tw::render::AlphaMode::Opaque) << name;
    EXPECT_EQ(world().get<tw::render::MeshMaterial3d>(child_named(fab, name))->material, shared) << name;
  }
  EXPECT_NE(materials.get(assets.materials[0])->standard.alpha_mode, tw::render::AlphaMode::Opaque)
      << "the shared material is left as the file says";
}

// Placing and demolishing marked buildings over and over leaves the material store as it was: each building's
// copies go with it.
TEST_F(BuildingAnimationScene, MaterialCopiesAreFreedWithTheirBuilding) {
  // One building is placed and removed before counting, so anything created once and then kept is
  // already part of `before`.
  const Entity first = place(B::Tier1Core);
  world().despawn(first);
  world().flush();
  const std::size_t before = world().resource<tw::render::Materials>().size();
  for (int i = 0; i < 20; ++i) {
    const Entity core = place(B::Tier1Core);
    // If no copies were made at all, the final comparison would hold as well; this check rules
    // that out.
    ASSERT_GT(world().resource<tw::render::Materials>().size(), before) << "the copies exist while it stands";
    world().despawn(core);
    world().flush();
  }
  EXPECT_EQ(world().resource<tw::render::Materials>().size(), before);
}

TEST_F(BuildingAnimationScene, ModelExtrasBecomeComponentsOnNodesAndMaterialMeshes) {
  const Entity gen = place(B::Generator);
  apply_model_component_extras(world(), gen, &model);
  const Entity bone = child_named(gen, "LifterLevel02MovingBone");
  const auto* b = world().get<LifterLevel02MovingBone>(bone);
  ASSERT_TRUE(b);
  EXPECT_FLOAT_EQ(b->amplitude, 1.0f);  // the model's, not the default 1.6
  EXPECT_FLOAT_EQ(b->speed, 3.0f);      // absent in the model: the default
  EXPECT_EQ(b->range, 1u);
  EXPECT_FALSE(b->initialized);
  // The surface primitive's material is marked, the frame's is not.
  EXPECT_TRUE(world().has<Belt01Anim>(child_named(gen, "Belt.0")));
  EXPECT_FALSE(world().has<Belt01Anim>(child_named(gen, "Belt.1")));
  // A value that does not fit its type is left out; the next entries of the same node still count.
  const Entity bad = child_named(gen, "BadBone");
  EXPECT_FALSE(world().has<LifterLevel01MovingBone>(bad));
  EXPECT_TRUE(world().has<LifterFoot>(bad));
}

// Lifter arms, without a model: bones below carriers.
class LifterArms : public ::testing::Test {
 protected:
  void SetUp() override { app.add_plugins(tw::app::MinimalPlugins{}, BuildingAnimation{}); }
  tw::ecs::World& world() { return app.world(); }
  template <class Carrier>
  Entity carrier(float progress) {
    Carrier c;
    c.progress = progress;
    return world().spawn(c).id();
  }
  // The rest position is left unset, so the animation has to take it from the Transform on its
  // first frame. With speed 3 a free arm has a period of 2π / 3, about 2.09 s.
  template <class Bone>
  Entity bone(std::optional<Entity> parent, float x, float speed = 3.0f) {
    Bone b;
    b.amplitude = 1.0f;
    b.speed = speed;
    b.range = 1.0f;
    auto e = world().spawn(b, tw::transform::Transform::from_xyz(x, 0, 0));
    if (parent) e.insert(tw::ecs::ChildOf{*parent});
    return e.id();
  }
  float x(Entity e) { return world().get<tw::transform::Transform>(e)->translation.x; }
  tw::app::App app;
};

TEST_F(LifterArms, ArmsFollowTheStroke) {
  struct Case {
    float progress, level1, level2;  // offsets from rest
  };
  // The level 1 arm moves by -0.65 × progress over the whole stroke: 0.2 gives -0.13. The level 2
  // arm waits until progress 0.35 and then covers its full amplitude over the remaining 0.65:
  // 0.675 gives -(0.325 / 0.65) = -0.5. Progress is clamped to 0..1, so 1.7 acts as 1 and -0.5 as
  // 0.
  for (const Case c : {Case{0.2f, -0.13f, 0.0f}, Case{0.35f, -0.2275f, 0.0f}, Case{0.675f, -0.43875f, -0.5f},
                       Case{1.0f, -0.65f, -1.0f}, Case{1.7f, -0.65f, -1.0f}, Case{-0.5f, 0.0f, 0.0f}}) {
    const Entity lifter = carrier<LifterLevel1>(c.progress);
    const Entity mid = world().spawn(tw::ecs::ChildOf{lifter}).id();  // the carrier may sit further up
    const Entity l1 = bone<LifterLevel01MovingBone>(mid, 0.4f);
    const Entity l2 = bone<LifterLevel02MovingBone>(lifter, -0.2f);
    app.update(100ms);
    EXPECT_NEAR(x(l1), 0.4f + c.level1, 1e-5f) << c.progress;
    EXPECT_NEAR(x(l2), -0.2f + c.level2, 1e-5f) << c.progress;
    // bone() set the amplitude to 1, so 0.65 here shows that the animation imposes its own value
    // on level 1 arms.
    EXPECT_FLOAT_EQ(world().get<LifterLevel01MovingBone>(l1)->amplitude, 0.65f);
    EXPECT_FLOAT_EQ(world().get<LifterLevel01MovingBone>(l1)->rest_position_x, 0.4f);
    world().despawn(lifter);
  }
}

// The arm is modelled at 0.5 with amplitude 1, so it rests at 0.5 - 1 = -0.5, and the stroke adds
// up to 1 to reach 0.5 again. The stored rest position is the lowered one, so the shift must be
// applied once only, not again each frame.
TEST_F(LifterArms, LowererArmRestsOneUnitBelowItsModelledPlaceAndReachesItAtTheEnd) {
  const Entity lowerer = carrier<LowererLevel1>(0.0f);
  const Entity arm = bone<LifterLevel02MovingBone>(lowerer, 0.5f);
  app.update(100ms);
  EXPECT_NEAR(x(arm), -0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(world().get<LifterLevel02MovingBone>(arm)->rest_position_x, -0.5f);
  world().get_mut<LowererLevel1>(lowerer)->progress = 1.0f;
  app.update(100ms);
  EXPECT_NEAR(x(arm), 0.5f, 1e-5f);
  // A lowerer's arm never bobs, even with time passing at progress 0.
  world().get_mut<LowererLevel1>(lowerer)->progress = 0.0f;
  for (int i = 0; i < 20; ++i) {
    app.update(100ms);
    EXPECT_NEAR(x(arm), -0.5f, 1e-5f);
  }
}

// Without a carrier the offset is min(sin(3t), 0): the arm dips for the half period in which the
// sine is negative and stands at rest for the other half.
TEST_F(LifterArms, ArmWithoutCarrierBobsToTheNegativeSideHalfOfEachPeriod) {
  const Entity arm = bone<LifterLevel02MovingBone>(std::nullopt, 0.3f);
  int resting = 0, moving = 0;
  for (int i = 0; i < 42; ++i) {  // about two periods of 2.09 s
    app.update(100ms);
    const float t = world().resource<tw::app::Time<>>().elapsed_secs();
    const float want = 0.3f + std::min(std::sin(3.0f * t), 0.0f);
    ASSERT_NEAR(x(arm), want, 1e-4f) << t;
    EXPECT_LE(x(arm), 0.3f + 1e-6f);
    (x(arm) < 0.3f - 1e-4f ? moving : resting)++;
  }
  // 42 frames of 0.1 s cover 4.2 s against 4.19 s for two periods, so the halves are nearly equal.
  // The margin of 4 takes up samples that fall close to a zero crossing.
  EXPECT_NEAR(moving, resting, 4);
}

TEST_F(LifterArms, BindingANonBuildingStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Entity e = world().spawn(Building{}).id();
  EXPECT_DEATH(bind_building_animation(world(), e),
               "on_building_scene_ready_bind_animation should be attached only to Building roots");
}

}  // namespace
}  // namespace tarn
