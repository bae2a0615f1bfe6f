/*
 * Runs an AssetServer over in-memory fixture files and checks the handles, load states, failure
 * reasons and read counts it reports. The fixture-based tests share one order: fill the fixture
 * table, call start() to build the server and register the platform loaders, add any loaders of
 * their own, then request assets. Loading goes on in the background, so values and states are
 * checked after settle() or after stepping update(), while a handle's id and type can be compared
 * as soon as it is returned. Small loaders defined here give a test control over names, timing and
 * dependencies.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "asset/audio.hpp"
#include "asset/gltf.hpp"
#include "asset/image.hpp"
#include "asset/plugin.hpp"
#include "asset/server.hpp"
#include "asset/text_loaders.hpp"
#include "engine/asset/fixtures.hpp"
#include "serial/schema.hpp"

namespace tw::asset {
namespace {

using testing::FixtureTable;
using testing::make_glb;
using testing::make_ktx2;
using testing::make_ogg;
using testing::make_png;

// A loader that only names itself, for the ending-selection table.
class NamedLoader final : public AssetLoader {
 public:
  NamedLoader(std::string name, std::string ext) : name_(std::move(name)), ext_(std::move(ext)) {}
  std::string_view name() const override { return name_; }
  std::vector<std::string> extensions() const override { return {ext_}; }
  // The qualified name is needed: inside the class, this member hides the free asset_type
  // template.
  AssetType asset_type() const override { return tw::asset::asset_type<std::string>(); }
  LoadResult load(std::span<const std::uint8_t> b, LoadContext&) const override {
    return ErasedAsset::make(std::string(b.begin(), b.end()));
  }

 private:
  std::string name_, ext_;
};

// Endings are tried from longest to shortest. For en-US.dialogue_library.dialogue.ron, nobody
// registered dialogue_library.dialogue.ron, so dialogue.ron matches before plain ron is
// considered.
TEST(LoaderSelection, LongestRegisteredEndingWins) {
  AssetServer server(std::make_shared<EmbeddedAssetReader>(), 1);
  // The general "ron" goes in first on purpose: a lookup that took the first registered match
  // would return it for the dialogue path, and the table would catch that.
  for (auto [n, e] : std::vector<std::pair<const char*, const char*>>{
           {"ron", "ron"}, {"dialogue", "dialogue.ron"}, {"group", "d_group.ron"}, {"dynamic", "assets.ron"}})
    server.register_loader<NamedLoader>(n, e);
  struct Case {
    // A null loader means the path must find no loader at all.
    const char* path;
    const char* loader;
  };
  // Two rows hold dots that must not count: those in a directory name, and those in the label
  // after '#'. So m.glb.d/file.ron#Label.x is judged by file.ron alone.
  for (const Case& c :
       {Case{"core/audio/en-US.dialogue_library.dialogue.ron", "dialogue"},
        Case{"core/event_data/dialogue/tier1/finish_demo.d_group.ron", "group"}, Case{"fast.assets.ron", "dynamic"},
        Case{"core/definitions/x.buildings.ron", "ron"}, Case{"dir.with.dots/plain.ron", "ron"},
        Case{"m.glb.d/file.ron#Label.x", "ron"}, Case{"no_ending", nullptr}, Case{"file.png", nullptr}}) {
    auto l = server.loader_for_path(c.path);
    if (!c.loader) {
      EXPECT_EQ(l, nullptr) << c.path;
    } else {
      ASSERT_NE(l, nullptr) << c.path;
      EXPECT_EQ(l->name(), c.loader) << c.path;
    }
  }
  // Candidates start after the first dot of the file name, longest first; the directory and the
  // stem b are left out.
  EXPECT_EQ(candidate_extensions("a/b.c.d"), (std::vector<std::string_view>{"c.d", "d"}));
}

// The RON, JSON and TOML loaders are all instantiated on this record. Its member names are the
// keys used in the fixture texts, so renaming one means changing those texts too.
struct Recipe {
  std::string name;
  int amount = 0;
};
TW_RECORD(Recipe, name, amount)

class ServerTest : public ::testing::Test {
 protected:
  // Tests add their fixtures before this call, because the reader is taken from the table here.
  // Loaders of their own come after it, since there is no server to register them with before.
  void start() {
    server = std::make_unique<AssetServer>(fixtures.reader(), 2);
    register_platform_loaders(*server);
  }
  // A failed ASSERT in a helper returns from the helper only, so after a timeout the test is
  // marked as failed but its body still runs on.
  void settle() { ASSERT_TRUE(server->wait_idle(std::chrono::seconds(20))); }
  FixtureTable fixtures;
  // Declared after the fixtures so that it is destroyed first, while the table its reader came
  // from still exists.
  std::unique_ptr<AssetServer> server;
};

// The second request is made without waiting for the first, so sharing has to work by path and not
// by finding a finished asset. One read for two handles shows that it does.
TEST_F(ServerTest, LoadsAreDeduplicatedByPath) {
  fixtures.add("a.png", make_png(3, 2));
  start();
  auto h1 = server->load<Image>("a.png");
  auto h2 = server->load<Image>("a.png");
  EXPECT_EQ(h1.id(), h2.id());
  settle();
  const Image* img = server->get(h1);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 3u);
  EXPECT_EQ(img->height, 2u);
  EXPECT_EQ(img->format, ImageFormat::Rgba8Srgb);
  // Four bytes for each RGBA8 pixel: 3 * 2 * 4 = 24.
  EXPECT_EQ(img->data.size(), 3u * 2 * 4);
  EXPECT_EQ(server->files_read(), 1u);
  EXPECT_TRUE(server->is_loaded_with_dependencies(h1.untyped()));
}

// Covers four separate ways to fail: no such file, text that does not parse, bytes that do not
// decode, and an ending without a loader. Each request still returns a handle, and the failure is
// read from its state.
TEST_F(ServerTest, FailedLoadsNameThePathAndReason) {
  fixtures.add("bad.recipe.ron", std::string_view("(name: \"x\", amount: )"));
  fixtures.add("bad.png", std::string_view("not a png"));
  start();
  server->register_loader<RonLoader<Recipe>>("recipe.ron");
  auto missing = server->load_untyped("missing.png");
  auto ron = server->load_untyped("bad.recipe.ron");
  auto png = server->load_untyped("bad.png");
  auto none = server->load_untyped("file.unknown");
  settle();
  for (const auto& h : {missing, ron, png, none}) EXPECT_EQ(server->load_state(h), LoadState::Failed) << h.path();
  auto f = server->first_failure(missing);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->path, "missing.png");
  EXPECT_EQ(f->reason, "Could not read the file: Path not found: missing.png");
  // rfind with start position 0 can match only at index 0, so this is a prefix test; what follows
  // "1:" is left open.
  EXPECT_EQ(server->first_failure(ron)->reason.rfind("Could not parse RON: 1:", 0), 0u)
      << server->first_failure(ron)->reason;
  EXPECT_NE(server->first_failure(png)->reason.find("Could not decode image"), std::string::npos);
  EXPECT_NE(server->first_failure(none)->reason.find("file.unknown"), std::string::npos);
}

TEST_F(ServerTest, TextLoadersReadDescribedRecords) {
  fixtures.add("a.recipe.ron", std::string_view("(name: \"screws\", amount: 4)"));
  fixtures.add("a.recipe.json", std::string_view("{\"name\": \"wire\", \"amount\": 2}"));
  fixtures.add("a.recipe.toml", std::string_view("name = \"plate\"\namount = 9\n"));
  // This is valid TOML, but a number cannot fill the string member name. The mismatch is expected
  // to be reported as a parse failure, like a syntax error.
  fixtures.add("b.recipe.toml", std::string_view("name = 3\n"));
  fixtures.add("t.csv", std::string_view("x;y\n1;2\n"));
  // The settings file makes ';' the separator, so the header gives columns x and y, and field(0,
  // "y") is the 2 in the first row below the header.
  fixtures.add("t.csv.meta", std::string_view("(delimiter: \";\")"));
  start();
  server->register_loader<RonLoader<Recipe>>("recipe.ron");
  server->register_loader<JsonLoader<Recipe>>(std::vector<std::string>{"recipe.json"});
  server->register_loader<TomlLoader<Recipe>>(std::vector<std::string>{"recipe.toml"});
  auto ron = server->load<Recipe>("a.recipe.ron");
  auto json = server->load<Recipe>("a.recipe.json");
  auto toml = server->load<Recipe>("a.recipe.toml");
  auto bad = server->load<Recipe>("b.recipe.toml");
  auto csv = server->load<CsvTable>("t.csv");
  settle();
  ASSERT_NE(server->get(ron), nullptr);
  EXPECT_EQ(server->get(ron)->amount, 4);
  ASSERT_NE(server->get(json), nullptr);
  EXPECT_EQ(server->get(json)->name, "wire");
  ASSERT_NE(server->get(toml), nullptr);
  EXPECT_EQ(server->get(toml)->amount, 9);
  EXPECT_EQ(server->load_state(bad.untyped()), LoadState::Failed);
  EXPECT_EQ(server->first_failure(bad.untyped())->reason.rfind("Could not parse TOML: ", 0), 0u);
  ASSERT_NE(server->get(csv), nullptr);
  EXPECT_EQ(*server->get(csv)->field(0, "y"), "2");
}

TEST_F(ServerTest, LabelledPartsComeFromOneLoadOfTheFile) {
  // The model has two scenes and three animations, numbered from 0, so Scene1 is the last scene
  // and Scene2 is one past the end.
  fixtures.add("m/model.glb", make_glb(2, 1, 3));
  start();
  auto scene1 = server->load<GltfScene>("m/model.glb#Scene1");
  auto material = server->load_untyped("m/model.glb#Material0");
  auto prim = server->load_untyped("m/model.glb#Mesh0/Primitive0");
  // A label that the file does not contain fails on its own handle only; the file and its other
  // parts still load.
  auto missing = server->load_untyped("m/model.glb#Scene2");
  auto doc = server->load<GltfDocument>("m/model.glb");
  settle();
  EXPECT_EQ(server->files_read(), 1u);
  ASSERT_NE(server->get(scene1), nullptr);
  EXPECT_EQ(server->get(scene1)->index, 1);
  // An untyped handle to a part carries the type of that part, not the type of the document.
  EXPECT_EQ(material.type(), asset_type<GltfMaterial>());
  EXPECT_EQ(prim.type(), asset_type<GltfPrimitive>());
  EXPECT_TRUE(server->is_loaded_with_dependencies(prim));
  EXPECT_EQ(server->load_state(missing), LoadState::Failed);
  const GltfDocument* d = server->get(doc);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->scenes.size(), 2u);
  EXPECT_EQ(d->scenes[1].id(), scene1.id());  // the document's list holds the same handles
  EXPECT_EQ(d->materials[0].id(), material.id());
  EXPECT_EQ(d->animations.size(), 3u);
  ASSERT_EQ(d->nodes.size(), 1u);
  EXPECT_EQ(d->nodes[0].extras_json, R"({"kind":"fixture"})");
  // A part requested after the file loaded is served without reading again.
  auto late = server->load_untyped("m/model.glb#Animation2");
  // One update() is enough, without settle(), because the file's parts are already there.
  server->update();
  EXPECT_EQ(server->load_state(late), LoadState::Loaded);
  EXPECT_EQ(server->files_read(), 1u);
}

// Both models name the same texture, tex.ktx2, which is looked up beside the model. Only ok/ has
// that file, so the two cases differ in nothing but the dependency.
TEST_F(ServerTest, DependencyStatesFollowTheModelsTextures) {
  fixtures.add("ok/model.glb", make_glb(1, 1, 0, "tex.ktx2"));
  fixtures.add("ok/tex.ktx2", make_ktx2(4, 4));
  fixtures.add("broken/model.glb", make_glb(1, 1, 0, "tex.ktx2"));
  start();
  auto ok = server->load_untyped("ok/model.glb");
  auto broken = server->load_untyped("broken/model.glb");
  settle();
  EXPECT_TRUE(server->is_loaded_with_dependencies(ok));
  auto s = server->load_states(broken);
  ASSERT_TRUE(s);
  // A missing texture leaves the model's own state at Loaded; the failure shows only in the two
  // dependency states.
  EXPECT_EQ(s->own, LoadState::Loaded);
  EXPECT_EQ(s->dependencies, LoadState::Failed);
  EXPECT_EQ(s->recursive_dependencies, LoadState::Failed);
  // The failure reported for the model is that of the texture beneath it, so the path is the
  // texture's.
  EXPECT_EQ(server->first_failure(broken)->path, "broken/tex.ktx2");
}

// A loader whose files finish only when the test says so.
class GatedLoader final : public AssetLoader {
 public:
  explicit GatedLoader(std::shared_future<void> gate) : gate_(std::move(gate)) {}
  std::string_view name() const override { return "gated"; }
  std::vector<std::string> extensions() const override { return {"gated"}; }
  AssetType asset_type() const override { return tw::asset::asset_type<int>(); }
  LoadResult load(std::span<const std::uint8_t>, LoadContext&) const override {
    // The wait is bounded, so a gate that stays shut cannot hold the loading thread for good. If
    // the test returns early, destroying the promise also makes the future ready, and wait_for
    // then returns without throwing, as get() would.
    gate_.wait_for(std::chrono::seconds(10));
    return ErasedAsset::make(1);
  }

 private:
  std::shared_future<void> gate_;
};

class ParentLoader final : public AssetLoader {
 public:
  std::string_view name() const override { return "parent"; }
  std::vector<std::string> extensions() const override { return {"parent"}; }
  AssetType asset_type() const override { return tw::asset::asset_type<double>(); }
  LoadResult load(std::span<const std::uint8_t>, LoadContext& ctx) const override {
    // Only records the dependency and does not wait for it. That lets the parent finish while the
    // child is still held at the gate.
    ctx.load_dependency("child.gated");
    return ErasedAsset::make(2.0);
  }
};

TEST_F(ServerTest, AHandleWhoseDependencyIsStillLoadingIsNotDone) {
  // Empty contents will do, as both loaders ignore the bytes.
  fixtures.add("p.parent", std::string_view(""));
  fixtures.add("child.gated", std::string_view(""));
  start();
  std::promise<void> open;
  server->register_loader<GatedLoader>(open.get_future().share());
  server->register_loader<ParentLoader>();
  auto parent = server->load_untyped("p.parent");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // settle() would wait for the gated child as well, so the loop steps update() by hand until the
  // parent alone is loaded.
  while (server->load_state(parent) != LoadState::Loaded && std::chrono::steady_clock::now() < deadline) {
    server->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(server->load_state(parent), LoadState::Loaded);
  // The state under test: the parent's own load is done, yet the gated child keeps the recursive
  // state at Loading.
  EXPECT_EQ(server->recursive_dependency_load_state(parent), LoadState::Loading);
  EXPECT_FALSE(server->is_loaded_with_dependencies(parent));
  open.set_value();
  settle();
  EXPECT_TRUE(server->is_loaded_with_dependencies(parent));
}

TEST_F(ServerTest, AnAssetIsDroppedWithItsLastHandle) {
  fixtures.add("a.ogg", make_ogg());
  start();
  {
    // The only handle lives in this inner scope, so leaving the scope gives up the asset.
    auto h = server->load<AudioClip>("a.ogg");
    settle();
    ASSERT_NE(server->get(h), nullptr);
    EXPECT_EQ(server->get(h)->sample_rate, 48000u);
    // 4800 frames at 48000 per second make 0.1 s of sound.
    EXPECT_EQ(server->get(h)->frames, 4800u);
    EXPECT_EQ(server->asset_count(), 1u);
  }
  // The drop is checked after an update(), not straight after the handle goes away.
  server->update();
  EXPECT_EQ(server->asset_count(), 0u);
  EXPECT_FALSE(server->get_handle_untyped("a.ogg"));
  auto again = server->load<AudioClip>("a.ogg");
  settle();
  // One read for the first load and one after the drop: nothing of the released asset is reused.
  EXPECT_EQ(server->files_read(), 2u);
}

TEST_F(ServerTest, AHandleOfAnotherKindStopsWithTheMismatch) {
  fixtures.add("font.ktx2", make_ktx2(2, 2));
  start();
  // There is no settle() here: the handle has its type, Image, from the moment of the request, so
  // a mismatch shows before the file has loaded.
  auto h = server->load_untyped("font.ktx2");
  // Caught by hand instead of with EXPECT_THROW, because the message must name both the expected
  // and the found type.
  try {
    h.typed<AudioClip>();
    FAIL() << "no stop";
  } catch (const InvariantViolation& e) {
    EXPECT_NE(std::string(e.what()).find("expected tw::asset::AudioClip, found tw::asset::Image"), std::string::npos)
        << e.what();
  }
  // Asking for the path directly as the wrong type throws from load() itself and does not give a
  // failed handle.
  EXPECT_THROW(server->load<AudioClip>("font.ktx2"), InvariantViolation);
}

TEST_F(ServerTest, FolderLoadsHoldEveryFileButSettings) {
  fixtures.add("dir/a.png", make_png(1, 1));
  fixtures.add("dir/a.png.meta", std::string_view("(loader: \"image\")"));
  fixtures.add("dir/sub/b.png", make_png(1, 1));
  // dir2 begins with the same letters as dir but is another folder, so c.png must not be picked
  // up.
  fixtures.add("dir2/c.png", make_png(1, 1));
  start();
  auto folder = server->load_folder("dir");
  auto missing = server->load_folder("nowhere");
  settle();
  const LoadedFolder* f = server->get(folder.typed<LoadedFolder>());
  ASSERT_NE(f, nullptr);
  std::vector<std::string> paths;
  for (const auto& h : f->handles) paths.push_back(h.path());
  // Sorted because the order of the folder's handles is not part of what is checked.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"dir/a.png", "dir/sub/b.png"}));
  EXPECT_TRUE(server->is_loaded_with_dependencies(folder));
  EXPECT_EQ(server->load_state(missing), LoadState::Failed);
}

TEST_F(ServerTest, SettingsFilesConfigureTheLoader) {
  fixtures.add("linear.png", make_png(1, 1));
  // Leaving main memory out of keep_in clears keep_in_main_memory, and srgb: false turns the
  // default Rgba8Srgb format into Rgba8Unorm.
  fixtures.add("linear.png.meta", std::string_view("(loader: \"image\", srgb: false, keep_in: [GpuMemory])"));
  fixtures.add("wrong.png", make_png(1, 1));
  // The image is valid, but its settings name a loader other than the one its ending selects. That
  // must fail the load, not switch loaders.
  fixtures.add("wrong.png.meta", std::string_view("(loader: \"gltf\")"));
  fixtures.add("garbled.png", make_png(1, 1));
  // Settings that cannot be parsed fail the asset instead of falling back to defaults, and the
  // reason names the settings file.
  fixtures.add("garbled.png.meta", std::string_view("(loader: "));
  start();
  auto linear = server->load<Image>("linear.png");
  auto wrong = server->load_untyped("wrong.png");
  auto garbled = server->load_untyped("garbled.png");
  settle();
  ASSERT_NE(server->get(linear), nullptr);
  EXPECT_EQ(server->get(linear)->format, ImageFormat::Rgba8Unorm);
  EXPECT_FALSE(server->get(linear)->keep_in_main_memory);
  EXPECT_EQ(server->load_state(wrong), LoadState::Failed);
  EXPECT_NE(server->first_failure(wrong)->reason.find("names loader \"gltf\""), std::string::npos);
  EXPECT_EQ(server->load_state(garbled), LoadState::Failed);
  EXPECT_NE(server->first_failure(garbled)->reason.find("garbled.png.meta"), std::string::npos);
}

}  // namespace
}  // namespace tw::asset
