/*
 * Tests how glTF models become assets and entities, first from a small model built in memory and
 * then from generated files. In the direct path, load_gltf_assets converts a model's meshes,
 * materials and clips once, and spawn_gltf_scene creates entities that refer to them. In the asset
 * server path, a SceneRoot or a labelled sub-asset is requested, and frames are run until it is
 * ready. The tests on generated files skip themselves where the content is absent.
 */
#include "asset/tinygltf.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "asset/plugin.hpp"
#include "asset/source.hpp"
#include "scene/scene_root.hpp"

#include "scene/scene.hpp"
#include "transform/transform.hpp"

using namespace tw;
using namespace tw::scene;

namespace {

// Builds a small glTF model in memory.
struct ModelBuilder {
  tinygltf::Model m;
  ModelBuilder() { m.buffers.emplace_back(); }
  // Appends the floats to the one shared buffer, gives them a view and an accessor of their own,
  // and returns the accessor's index for use in attributes and samplers. The caller must make data
  // match type times count: three VEC3 elements need 9 floats, which take 36 bytes, so the next
  // view starts 36 bytes further on.
  int accessor(const std::vector<float>& data, int type, int count) {
    auto& buf = m.buffers[0].data;
    // The offset is the old end of the buffer, so it has to be read before the resize.
    std::size_t off = buf.size();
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
};

// A model with two nodes, Body and its child Arm, that has one of everything the first test looks
// at, plus two broken references. Nodes, accessors and materials refer to each other by index, so
// the order in which they are added matters.
tinygltf::Model sample_model() {
  ModelBuilder b;
  tinygltf::Primitive prim;
  prim.attributes["POSITION"] = b.accessor({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3, 3);
  // The first vertex follows joint 0 and the other two follow joint 1, each with full weight.
  prim.attributes["JOINTS_0"] = b.accessor({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4, 3);
  prim.attributes["WEIGHTS_0"] = b.accessor({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4, 3);
  prim.material = 0;
  tinygltf::Mesh mesh;
  mesh.name = "Tri";
  mesh.primitives.push_back(prim);
  // A second primitive whose positions accessor is out of range: left out, not read.
  tinygltf::Primitive broken;
  broken.attributes["POSITION"] = 99;
  mesh.primitives.push_back(broken);
  b.m.meshes.push_back(mesh);
  tinygltf::Material mat;
  mat.name = "Paint";
  mat.pbrMetallicRoughness.baseColorFactor = {0.5, 0.25, 1.0, 1.0};
  mat.pbrMetallicRoughness.metallicFactor = 0.3;
  mat.alphaMode = "MASK";
  mat.doubleSided = true;
  b.m.materials.push_back(mat);

  tinygltf::Node body;
  body.name = "Body";
  body.mesh = 0;
  body.skin = 0;
  body.translation = {1, 2, 3};
  body.children = {1};
  tinygltf::Node arm;
  arm.name = "Arm";
  // glTF stores quaternions as x, y, z, w, so this is a quarter turn about Y.
  arm.rotation = {0, 0.7071068, 0, 0.7071068};
  tinygltf::Value::Object comp;
  comp["Machine"] = tinygltf::Value(tinygltf::Value::Object{{"speed", tinygltf::Value(2)}});
  arm.extras = tinygltf::Value(tinygltf::Value::Object{{"tw_components", tinygltf::Value(comp)}});
  b.m.nodes = {body, arm};
  tinygltf::Skin skin;
  // The skin has no inverse bind matrices of its own. The spawned skin is still expected to have
  // one for each joint.
  skin.joints = {0, 1};
  b.m.skins.push_back(skin);
  tinygltf::Scene sc;
  sc.name = "Scene";
  sc.nodes = {0};
  b.m.scenes.push_back(sc);
  b.m.defaultScene = 0;

  tinygltf::Animation anim;
  anim.name = "Wave";
  tinygltf::AnimationSampler s;
  // Two keys: at 0 s the translation is zero, and at 1 s it is 5 along Y. Halfway, Arm should be
  // at y = 2.5.
  s.input = b.accessor({0, 1}, TINYGLTF_TYPE_SCALAR, 2);
  s.output = b.accessor({0, 0, 0, 0, 5, 0}, TINYGLTF_TYPE_VEC3, 2);
  s.interpolation = "LINEAR";
  anim.samplers.push_back(s);
  tinygltf::AnimationChannel ch;
  ch.sampler = 0;
  ch.target_node = 1;
  ch.target_path = "translation";
  anim.channels.push_back(ch);
  // A channel with a bad sampler is dropped.
  tinygltf::AnimationChannel bad = ch;
  bad.sampler = 5;
  anim.channels.push_back(bad);
  b.m.animations.push_back(anim);
  return b.m;
}

// Filled by an observer as a resource, so a test can tell how often the ready event came and, in
// the first test, for which root.
struct Ready {
  int count = 0;
  ecs::Entity root{};
};

}  // namespace

TEST(GltfSpawn, HierarchyNamesExtrasMeshMaterialSkinAnimationAndReadyEvent) {
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, ScenePlugin{});
  app.insert_resource(Ready{});
  app.add_observer([](ecs::On<SceneInstanceReady> ev, ecs::ResMut<Ready> r) {
    ++r->count;
    r->root = ev.entity();
  });
  ecs::World& w = app.world();
  tinygltf::Model model = sample_model();
  GltfAssets assets = load_gltf_assets(w, model);
  ASSERT_EQ(assets.meshes.size(), 1u);
  // The broken primitive keeps its place as an empty id, so positions in this list still match the
  // primitives of the file.
  ASSERT_EQ(assets.meshes[0].size(), 2u);
  EXPECT_TRUE(assets.meshes[0][0]);
  EXPECT_FALSE(assets.meshes[0][1]) << "the broken primitive is left out";
  const render::Material* mat = w.resource<render::Materials>().get(assets.materials[0]);
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(mat->standard.base_color, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
  EXPECT_FLOAT_EQ(mat->standard.metallic, 0.3f);
  EXPECT_EQ(mat->standard.alpha_mode, render::AlphaMode::Mask);
  EXPECT_TRUE(mat->standard.double_sided);
  ASSERT_EQ(assets.animations.size(), 1u);
  EXPECT_EQ(assets.animation_names[0], "Wave");
  // The clip has two channels, but the one with the bad sampler adds no curve.
  EXPECT_EQ(w.resource<AnimationClips>().get(assets.animations[0])->curves.size(), 1u);

  // The scene index -1 picks no particular scene. The model's only scene, which is also its
  // default, is the one spawned.
  ecs::Entity root = spawn_gltf_scene(w, model, assets, -1, transform::Transform::from_xyz(10, 0, 0));
  // No frame has run since the spawn, so the event must be raised during spawn_gltf_scene itself.
  // The observer therefore has to be added before it.
  EXPECT_EQ(w.resource<Ready>().count, 1);
  EXPECT_EQ(w.resource<Ready>().root, root);
  EXPECT_EQ(w.get<ecs::Name>(root)->as_str(), "Scene");
  auto kids = ecs::descendants(w, root);
  // Only the two nodes are expected: with one usable primitive, the mesh sits on the Body entity
  // and needs no child of its own.
  ASSERT_EQ(kids.size(), 2u);
  ecs::Entity body = kids[0], arm = kids[1];
  EXPECT_EQ(w.get<ecs::Name>(body)->as_str(), "Body");
  EXPECT_EQ(w.get<ecs::Name>(arm)->as_str(), "Arm");
  EXPECT_EQ(w.get<ecs::ChildOf>(arm)->parent, body);
  // The extras come through as compact JSON text, and a node without extras gets no component at
  // all.
  EXPECT_EQ(w.get<GltfExtras>(arm)->json, R"({"tw_components":{"Machine":{"speed":2}}})");
  EXPECT_FALSE(w.has<GltfExtras>(body));
  EXPECT_EQ(w.get<transform::Transform>(body)->translation, glm::vec3(1, 2, 3));
  ASSERT_TRUE(w.has<render::Mesh3d>(body));
  EXPECT_EQ(w.get<render::MeshMaterial3d>(body)->material, assets.materials[0]);
  const auto* skin = w.get<render::SkinnedMesh>(body);
  ASSERT_NE(skin, nullptr);
  // Joints are node indexes in the file and entities here. Arm is a child of Body, so the list can
  // be complete only when the whole hierarchy exists.
  EXPECT_EQ(skin->joints, (std::vector<ecs::Entity>{body, arm}));
  EXPECT_EQ(skin->inverse_bindposes.size(), 2u);

  // The player on the root drives the Arm node; transforms propagate after animation in the same frame.
  auto* player = w.get_mut<AnimationPlayer>(root);
  ASSERT_NE(player, nullptr);
  // Node 0 of the generated graph is its root, so the first clip of the file is node 1.
  player->play(1);
  // Five frames of 0.1 s bring the clip to 0.5 s, which gives y = 2.5. One frame more or less
  // would be off by 0.5 and fail the check.
  for (int i = 0; i < 5; ++i) app.update(std::chrono::milliseconds(100));
  EXPECT_NEAR(w.get<transform::Transform>(arm)->translation.y, 2.5f, 0.11f);
  glm::vec3 world_pos = w.get<transform::GlobalTransform>(arm)->translation();
  // The root's 10 and Body's 1 add up to 11, as the clip moves Arm only along Y.
  EXPECT_NEAR(world_pos.x, 11.0f, 1e-4);
  // A global transform computed before the animation of this frame would lag by 0.5 and fail here.
  EXPECT_NEAR(world_pos.y, 2.0f + w.get<transform::Transform>(arm)->translation.y, 1e-4);
}

TEST(GltfSpawn, NodeCyclesAndMissingNodesAreSkipped) {
  tinygltf::Model m;
  tinygltf::Node a, b;
  a.name = "A";
  // Node 1 is B. Node 7 does not exist, as the model has only two.
  a.children = {1, 7};
  b.name = "B";
  b.children = {0};  // cycle back to A
  m.nodes = {a, b};
  tinygltf::Scene s;
  s.nodes = {0};
  m.scenes.push_back(s);
  ecs::World w;
  GltfAssets assets = load_gltf_assets(w, m);
  ecs::Entity root = spawn_gltf_scene(w, m, assets);
  // A and B appear once each. Following the cycle would never end, and the missing node adds
  // nothing.
  EXPECT_EQ(ecs::descendants(w, root).size(), 2u);
}

namespace {
// Gives an empty vector when the file cannot be opened, so the callers check first that it exists.
std::vector<unsigned char> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
}  // namespace

// Generated models through the asset server: a building and a belt whose surface texture is an embedded KTX2.
TEST(SceneRoots, GeneratedModelsSpawnSharedAndWithTheirKtx2Texture) {
  const std::filesystem::path dir(TW_TEST_CONTENT_DIR);
  const char* fab = "core/buildings/fabricator/Fabricator_01.glb";
  const char* belt = "core/buildings/belts/Belt_01_Straight_Level_0.glb";
  if (!std::filesystem::exists(dir / fab) || !std::filesystem::exists(dir / belt))
    GTEST_SKIP() << "content not generated in " << dir;
  // The embedded table points into these vectors. They are declared before the app and so outlive
  // it.
  std::vector<unsigned char> fab_bytes = read_file(dir / fab), belt_bytes = read_file(dir / belt);
  asset::EmbeddedEntry entries[] = {{fab, fab_bytes.data(), fab_bytes.size()},
                                    {belt, belt_bytes.data(), belt_bytes.size()}};
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, render::RenderPlugin{},
                  asset::EmbeddedAssetPlugin{asset::EmbeddedTable{entries, 2}}, asset::AssetPlugin{}, ScenePlugin{});
  app.insert_resource(Ready{});
  app.add_observer([](ecs::On<SceneInstanceReady>, ecs::ResMut<Ready> r) { ++r->count; });
  auto& server = app.world().resource<asset::AssetServer>();
  // The first two roots load the same scene, to show that instances share meshes. The last names a
  // file that is not in the table.
  ecs::Entity a = app.world().spawn(SceneRoot{server.load<asset::GltfScene>(std::string(fab) + "#Scene0")}).id();
  ecs::Entity b = app.world().spawn(SceneRoot{server.load<asset::GltfScene>(std::string(fab) + "#Scene0")}).id();
  ecs::Entity c = app.world().spawn(SceneRoot{server.load<asset::GltfScene>(std::string(belt) + "#Scene0")}).id();
  ecs::Entity missing = app.world().spawn(SceneRoot{server.load<asset::GltfScene>("core/nothing.glb#Scene0")}).id();
  // Stops at three events because the missing file never raises one. wait_idle lets the loading
  // finish, and the update then lets the app act on it.
  for (int i = 0; i < 200 && app.world().resource<Ready>().count < 3; ++i) {
    server.wait_idle();
    app.update(std::chrono::milliseconds(16));
  }
  ASSERT_EQ(app.world().resource<Ready>().count, 3);
  ecs::World& w = app.world();
  auto meshes_of = [&](ecs::Entity root) {
    std::vector<render::Id<render::Mesh>> v;
    for (ecs::Entity e : ecs::descendants(w, root))
      if (const auto* m = w.get<render::Mesh3d>(e)) v.push_back(m->mesh);
    return v;
  };
  // Must come first, since two empty lists would also be equal.
  EXPECT_FALSE(meshes_of(a).empty());
  EXPECT_EQ(meshes_of(a), meshes_of(b)) << "instances of one file share meshes";
  EXPECT_EQ(w.get<ecs::Name>(ecs::descendants(w, a)[0])->as_str(), "Fabricator_01");
  // The belt surface material (material 0) carries the decoded 64 x 64 KTX2 texture.
  bool textured = false;
  for (ecs::Entity e : ecs::descendants(w, c))
    if (const auto* mm = w.get<render::MeshMaterial3d>(e)) {
      const render::Material* mat = w.resource<render::Materials>().get(mm->material);
      if (mat && mat->standard.base_color_texture) {
        const render::Image* img = w.resource<render::Images>().get(mat->standard.base_color_texture);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->width, 64u);
        EXPECT_EQ(img->level_size(0), 64u * 64u * 4u);
        // The offset of the level after the last one is the total size, so equality means that no
        // level is missing or surplus.
        EXPECT_EQ(img->pixels().size(), img->level_offset(img->mip_levels)) << "every level of the file";
        textured = true;
      }
    }
  // The checks above run only if a texture is found, so without this line a belt that lost its
  // texture would pass.
  EXPECT_TRUE(textured);
  EXPECT_TRUE(w.has<SceneSpawned>(missing)) << "a failed file is given up, not retried forever";
  EXPECT_TRUE(ecs::descendants(w, missing).empty());
}

// A decoded image becomes a renderer image with all its levels and faces, its pixels shared rather than copied
// (a skybox is over 100 MB), and none when its pixels are not all there.
TEST(RenderImages, DecodedImagesShareTheirPixelsWithEveryLevel) {
  struct Case {
    std::uint32_t size, faces, levels;
    // How many bytes the pixel data is cut short. 0 leaves it complete.
    std::size_t missing_bytes;
    bool converted;
  };
  // The complete images with one or six faces convert. One missing byte is enough for a refusal,
  // and so is a face count of 2 even with all its data there.
  for (const Case c : {Case{8, 6, 4, 0, true}, Case{8, 1, 1, 0, true}, Case{4, 1, 3, 0, true}, Case{8, 6, 4, 1, false},
                       Case{8, 1, 2, 4, false}, Case{8, 2, 1, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << c.size << "x" << c.size << " faces " << c.faces << " levels " << c.levels
                                      << " short by " << c.missing_bytes);
    auto decoded = std::make_shared<asset::Image>();
    decoded->width = decoded->height = c.size;
    decoded->format = asset::ImageFormat::Rgba8Unorm;
    decoded->faces = c.faces;
    decoded->mip_levels = c.levels;
    // The offset after the last level is the full size. For 4 x 4 with three levels that is 16 + 4
    // + 1 = 21 pixels, or 84 bytes at four bytes each.
    decoded->data.assign(decoded->level_offset(c.levels) - c.missing_bytes, 7);
    const std::optional<render::Image> img = to_render_image(decoded);
    ASSERT_EQ(img.has_value(), c.converted);
    // A refused image has nothing more to compare, so the loop goes on to the next case.
    if (!img) continue;
    EXPECT_EQ(img->mip_levels, c.levels);
    EXPECT_EQ(img->faces, c.faces);
    EXPECT_EQ(img->format, render::Image::Format::Rgba8Unorm);
    EXPECT_EQ(img->pixels().data(), decoded->data.data()) << "the asset's own pixels, not a copy";
    // The image's own storage stays empty, because the pixels are reached through the shared
    // asset.
    EXPECT_TRUE(img->data.empty());
    // Compares level 2 where there is one: 4 and 3 levels give 2, and 1 level gives 0. Using the
    // last face shows that both sides lay out faces and levels alike.
    EXPECT_EQ(img->level_offset(2 % c.levels, c.faces - 1), decoded->level_offset(2 % c.levels, c.faces - 1));
  }
}

TEST(GltfSpawn, GeneratedBuildingModelSpawns) {
  std::filesystem::path p = std::filesystem::path(TW_TEST_CONTENT_DIR) / "core/buildings/fabricator/Fabricator_01.glb";
  if (!std::filesystem::exists(p)) GTEST_SKIP() << "content not generated: " << p;
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  std::vector<unsigned char> bytes = read_file(p);
  ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size())))
      << err;
  // A bare world without app, plugins or asset server is enough for this direct path.
  ecs::World w;
  GltfAssets assets = load_gltf_assets(w, model);
  ecs::Entity root = spawn_gltf_scene(w, model, assets);
  int with_mesh = 0;
  for (ecs::Entity e : ecs::descendants(w, root))
    if (w.has<render::Mesh3d>(e)) ++with_mesh;
  EXPECT_GT(with_mesh, 0);
  EXPECT_EQ(w.get<ecs::Name>(ecs::descendants(w, root)[0])->as_str(), "Fabricator_01");
}

namespace {

// A generated model served by the asset system, as the game loads it.
struct ServedModel {
  static constexpr const char* kPath = "core/mekframes/tier0_mekframe/Mekframe_01.glb";
  std::vector<unsigned char> bytes;
  // The app reads the model through pointers into bytes and entries. Both are declared before it,
  // so they are destroyed after it, and the object must stay where it was built.
  asset::EmbeddedEntry entries[1];
  app::App app;
  bool present = false;
  ServedModel() {
    const std::filesystem::path p = std::filesystem::path(TW_TEST_CONTENT_DIR) / kPath;
    present = std::filesystem::exists(p);
    // Without the file the app gets no plugins, so a test has to check present before it uses
    // anything else.
    if (!present) return;
    bytes = read_file(p);
    entries[0] = {kPath, bytes.data(), bytes.size()};
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, render::RenderPlugin{},
                    asset::EmbeddedAssetPlugin{asset::EmbeddedTable{entries, 1}}, asset::AssetPlugin{}, ScenePlugin{});
  }
  ecs::World& w() { return app.world(); }
  std::string label(const char* l) const { return std::string(kPath) + "#" + l; }
  template <class F>
  bool pump_until(F done) {
    for (int i = 0; i < 300; ++i) {
      // Tested before each frame, so a condition that already holds costs no update.
      if (done()) return true;
      w().resource<asset::AssetServer>().wait_idle();
      app.update(std::chrono::milliseconds(16));
    }
    return done();
  }
};

}  // namespace

TEST(SubAssets, LabelsMapToTheIdsASpawnedSceneUsesWithoutSpawningOne) {
  ServedModel m;
  if (!m.present) GTEST_SKIP() << "content not generated";
  // Asked before the file is there: loading, then ready, with no scene spawned at all.
  EXPECT_EQ(gltf_animation(m.w(), m.label("Animation4")).state, SubAsset<AnimationClip>::State::Loading);
  ASSERT_TRUE(m.pump_until([&] { return gltf_animation(m.w(), m.label("Animation4")).ready(); }));
  int drawn = 0;
  for (ecs::Entity e : m.w().query<ecs::Entity, ecs::With<render::Mesh3d>>()) drawn += e == ecs::Entity{} ? 0 : 1;
  EXPECT_EQ(drawn, 0) << "no scene was spawned";
  std::vector<render::Id<AnimationClip>> clips;
  for (int i = 0; i < 5; ++i) {
    auto a = gltf_animation(m.w(), m.label(("Animation" + std::to_string(i)).c_str()));
    ASSERT_TRUE(a.ready()) << i;
    clips.push_back(a.id);
  }
  // A set drops duplicates, so a size of 5 shows that the five labels lead to five different
  // clips.
  EXPECT_EQ(
      std::set<std::uint32_t>({clips[0].value, clips[1].value, clips[2].value, clips[3].value, clips[4].value}).size(),
      5u);
  const auto mesh = gltf_mesh(m.w(), m.label("Mesh0/Primitive0"));
  const auto material = gltf_material(m.w(), m.label("Material0"));
  ASSERT_TRUE(mesh.ready() && material.ready());
  // Taken before a scene is spawned. If spawning converted the file again, the number of clips
  // would grow.
  const std::size_t clip_count = m.w().resource<AnimationClips>().size();

  // A scene of the same file spawned afterwards uses exactly these ids: the file was converted once.
  ecs::Entity root =
      m.w().spawn(SceneRoot{m.w().resource<asset::AssetServer>().load<asset::GltfScene>(m.label("Scene0"))}).id();
  ASSERT_TRUE(m.pump_until([&] { return m.w().has<SceneSpawned>(root); }));
  EXPECT_EQ(m.w().resource<AnimationClips>().size(), clip_count);
  const AnimationGraph* g = m.w().resource<AnimationGraphs>().get(m.w().get<AnimationGraphHandle>(root)->graph);
  ASSERT_TRUE(g);
  ASSERT_GE(g->nodes.size(), 6u);  // the root and a node per clip of the file
  // The root is node 0, so clip i of the file is found at node i + 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g->nodes[std::size_t(i) + 1].clip, clips[std::size_t(i)]);
  bool mesh_used = false, material_used = false;
  for (ecs::Entity e : ecs::descendants(m.w(), root)) {
    if (const auto* m3 = m.w().get<render::Mesh3d>(e)) mesh_used = mesh_used || m3->mesh == mesh.id;
    if (const auto* mm = m.w().get<render::MeshMaterial3d>(e))
      material_used = material_used || mm->material == material.id;
  }
  EXPECT_TRUE(mesh_used);
  EXPECT_TRUE(material_used);

  // Labels that name nothing, and files that never load.
  using State = SubAsset<AnimationClip>::State;
  // An index beyond the end, a missing number, text after the number, and labels of another kind
  // of asset are all refused. The file is already loaded, so the answer comes at once, without
  // further frames.
  for (const char* bad : {"Animation99", "Animation", "Animation1x", "Material0", "Mesh0/Primitive0"})
    EXPECT_EQ(gltf_animation(m.w(), m.label(bad)).state, State::Missing) << bad;
  // A mesh label has to name a primitive as well, so "Mesh0" alone is not enough.
  for (const char* bad : {"Mesh0", "Mesh0/Primitive99", "Mesh99/Primitive0", "Mesh0/Primitive", "Material0"})
    EXPECT_EQ(gltf_mesh(m.w(), m.label(bad)).state, SubAsset<render::Mesh>::State::Missing) << bad;
  for (const char* bad : {"Material999", "Material", "Animation0"})
    EXPECT_EQ(gltf_material(m.w(), m.label(bad)).state, SubAsset<render::Material>::State::Missing) << bad;
  // A path without any label names no sub-asset either.
  EXPECT_EQ(gltf_mesh(m.w(), std::string(ServedModel::kPath)).state, SubAsset<render::Mesh>::State::Missing);
  const std::string absent = "core/nothing_here.glb#Animation0";
  // An absent file is found out only by trying to load it, so this one needs frames before it
  // changes from loading to missing.
  ASSERT_TRUE(
      m.pump_until([&] { return gltf_animation(m.w(), absent).state != SubAsset<AnimationClip>::State::Loading; }));
  EXPECT_EQ(gltf_animation(m.w(), absent).state, SubAsset<AnimationClip>::State::Missing);
}

TEST(SubAssets, SpawnedScenesFreeTheirGraphsButKeptGraphsStay) {
  ServedModel m;
  if (!m.present) GTEST_SKIP() << "content not generated";
  auto& server = m.w().resource<asset::AssetServer>();
  // The game's own graph, made from sub-asset clips at loading.
  ASSERT_TRUE(m.pump_until([&] { return gltf_animation(m.w(), m.label("Animation1")).ready(); }));
  AnimationGraph own;
  const AnimationNodeIndex idle = own.add_clip(gltf_animation(m.w(), m.label("Animation1")).id);
  const auto own_id = m.w().resource_mut<AnimationGraphs>().add(std::move(own));
  // Counts the test's own graph too, so the figures below show only what the spawned scenes add
  // and free.
  const std::size_t before = m.w().resource<AnimationGraphs>().size();

  std::vector<ecs::Entity> roots;
  for (int i = 0; i < 3; ++i)
    roots.push_back(m.w().spawn(SceneRoot{server.load<asset::GltfScene>(m.label("Scene0"))}).id());
  ASSERT_TRUE(m.pump_until([&] {
    return std::all_of(roots.begin(), roots.end(), [&](ecs::Entity r) { return m.w().has<SceneSpawned>(r); });
  }));
  // Each spawned scene gets a graph of its own, even though all three share the clips of one file.
  EXPECT_EQ(m.w().resource<AnimationGraphs>().size(), before + 3);
  // The game puts its own graph on one (as the mekframe does): that spawn's graph goes.
  m.w().insert(roots[0], AnimationGraphHandle{own_id});
  // The node index belongs to the test's own graph, so the handle has to be replaced before this
  // clip is started.
  m.w().get_mut<AnimationPlayer>(roots[0])->start(idle).repeat_forever();
  // Checked before any update: the replaced graph is freed by the insert itself, not by a later
  // frame.
  EXPECT_EQ(m.w().resource<AnimationGraphs>().size(), before + 2);
  m.app.update(std::chrono::milliseconds(16));  // the player runs on the kept graph
  EXPECT_TRUE(m.w().get<AnimationPlayer>(roots[0])->is_playing(idle));
  // Despawning frees the others; the kept graph stays even once nothing names it.
  for (ecs::Entity r : roots) m.w().despawn(r);
  // The remaining two spawned graphs go with their entities. The first root now names the kept
  // graph, so its despawn must not free that one.
  EXPECT_EQ(m.w().resource<AnimationGraphs>().size(), before);
  EXPECT_NE(m.w().resource<AnimationGraphs>().get(own_id), nullptr);
}
