/*
 * Runs loading states in a small app and checks when collections are created, in which order, and
 * what a failed file does. A collection type supplies load, which names the handles to wait for,
 * and create, which builds the resource once they are ready; some types here succeed, some fail
 * and one records what it saw. The fixture serves the files from memory, and the tests step frames
 * until the tracker state changes or an exception arrives. Separate cases cover the text format
 * for dynamic asset files.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "asset/audio.hpp"
#include "asset/image.hpp"
#include "asset/loading_state.hpp"
#include "asset/plugin.hpp"
#include "engine/asset/fixtures.hpp"

namespace tw::asset {
namespace {

using namespace testing;
using tw::app::App;

enum class Tracker { Loading, Loaded };

// load returns untyped handles just to be waited on; create asks for the same paths again to get
// typed ones. That second request has to find the loaded assets, which the files_read check in the
// first test confirms.
struct GoodAssets {
  Handle<Image> image;
  Handle<AudioClip> sound;
  static std::vector<UntypedHandle> load(ecs::World& w) {
    const auto& s = w.resource<AssetServer>();
    return {s.load_untyped("a.png"), s.load_untyped("b.ogg")};
  }
  static GoodAssets create(ecs::World& w) {
    const auto& s = w.resource<AssetServer>();
    return {s.load<Image>("a.png"), s.load<AudioClip>("b.ogg")};
  }
};

// Has no handle to wait for, so it covers the case where a collection is ready from the start.
struct EmptyAssets {
  static std::vector<UntypedHandle> load(ecs::World&) { return {}; }
  static EmptyAssets create(ecs::World&) { return {}; }
};

// Its file holds text instead of an image, so the load fails and the tests expect that create
// never produces the resource.
struct BrokenAssets {
  Handle<Image> image;
  static std::vector<UntypedHandle> load(ecs::World& w) {
    return {w.resource<AssetServer>().load_untyped("broken.png")};
  }
  static BrokenAssets create(ecs::World& w) { return {w.resource<AssetServer>().load<Image>("broken.png")}; }
};

// Records how many dynamic keys were registered when its load step ran.
struct KeyedProbe {
  std::size_t keys_at_load = 0;
  // load is static and has no object to store into, so the count travels to create through this
  // variable. It is shared by the whole program, and each load overwrites it.
  static inline std::size_t seen = 0;
  static std::vector<UntypedHandle> load(ecs::World& w) {
    seen = w.resource<DynamicAssets>().size();
    // The lookup result is dereferenced at once, so the key must be registered before load runs;
    // this is the order the dynamic file test relies on.
    return w.resource<DynamicAssets>().get("the_image")->load(w.resource<AssetServer>());
  }
  static KeyedProbe create(ecs::World&) { return {seen}; }
};

// Uses the same sound as GoodAssets, so two collections can wait on one file.
struct SoundAssets {
  Handle<AudioClip> sound;
  static std::vector<UntypedHandle> load(ecs::World& w) { return {w.resource<AssetServer>().load_untyped("b.ogg")}; }
  static SoundAssets create(ecs::World& w) { return {w.resource<AssetServer>().load<AudioClip>("b.ogg")}; }
};

// A finishing resource that insists on being built after the collections.
struct Finished {
  // Records whether GoodAssets existed at the moment this resource was built, which a test could
  // not tell afterwards.
  bool had_good = false;
  static Finished from_world(ecs::World& w) { return {w.contains_resource<GoodAssets>()}; }
};

class LoadingStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures.add("a.png", make_png(2, 2));
    fixtures.add("b.ogg", make_ogg());
    fixtures.add("broken.png", bytes_of("garbage"));
    // Only "the_image" is ever loaded. The path "x" has no file behind it, so "other" shows that
    // registering a key does not open its file.
    fixtures.add("list.assets.ron",
                 std::string_view("({\"the_image\": File(path: \"a.png\"), \"other\": File(path: \"x\")})"));
  }
  // The table is taken from the fixtures here, so files have to be added before this call.
  void make_app(LoadingState<Tracker> state) {
    app.add_plugins(tw::app::MinimalPlugins{}, EmbeddedAssetPlugin{fixtures.table()}, AssetPlugin{});
    app.init_state<Tracker>();
    add_loading_state(app, std::move(state));
  }
  // Steps frames until the tracker is Loaded; false after the bound.
  bool run_until_loaded() {
    // Allows up to 2000 frames. The sleep gives loading outside the frame real time to progress,
    // since the 1 ms passed to update only moves the app's clock.
    for (int i = 0; i < 2000; ++i) {
      app.update(std::chrono::milliseconds(1));
      if (app.world().resource<tw::app::State<Tracker>>().get() == Tracker::Loaded) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Declared before app and therefore destroyed after it, so the bytes that the embedded table
  // points to outlive the asset server.
  FixtureTable fixtures;
  App app;
};

TEST_F(LoadingStateTest, CreatesEveryCollectionThenFinishesAndContinues) {
  make_app(std::move(LoadingState<Tracker>(Tracker::Loading)
                         .continue_to_state(Tracker::Loaded)
                         .load_collection<GoodAssets>()
                         .load_collection<EmptyAssets>()
                         .init_resource<Finished>()));
  ASSERT_TRUE(run_until_loaded());
  auto& w = app.world();
  ASSERT_TRUE(w.contains_resource<GoodAssets>());
  EXPECT_TRUE(w.contains_resource<EmptyAssets>());
  EXPECT_TRUE(w.resource<Finished>().had_good);
  const auto& server = w.resource<AssetServer>();
  EXPECT_NE(server.get(w.resource<GoodAssets>().image), nullptr);
  // One read for a.png and one for b.ogg.
  EXPECT_EQ(server.files_read(), 2u);  // the create step read nothing again
}

// Features add their collections to a state declared elsewhere, before or after the declaration; the state's own
// come first, and a collection named twice is listed once.
TEST_F(LoadingStateTest, CollectionsAddedBeforeAndAfterTheDeclarationAllLoad) {
  app.add_plugins(tw::app::MinimalPlugins{}, EmbeddedAssetPlugin{fixtures.table()}, AssetPlugin{});
  app.init_state<Tracker>();
  // No loading state exists yet for this value, so the collection has to be kept until the
  // declaration below picks it up. The result is true when the collection was new and false when
  // it was already listed.
  EXPECT_TRUE(add_loading_collection<GoodAssets>(app, Tracker::Loading));
  add_loading_state(app, std::move(LoadingState<Tracker>(Tracker::Loading)
                                       .continue_to_state(Tracker::Loaded)
                                       .load_collection<EmptyAssets>()
                                       .init_resource<Finished>()));
  EXPECT_FALSE(add_loading_collection<GoodAssets>(app, Tracker::Loading));
  EXPECT_TRUE(add_loading_collection<SoundAssets>(app, Tracker::Loading));

  // The expected order is EmptyAssets from the declaration itself, GoodAssets added before it,
  // then SoundAssets added after it. The refused second GoodAssets leaves no entry.
  const auto& configs = app.world().resource<LoadingStates<Tracker>>().configs;
  ASSERT_EQ(configs.size(), 1u);
  std::vector<std::string> names;
  for (const auto& c : configs[0].collections) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{std::string(ecs::type_name<EmptyAssets>()),
                                             std::string(ecs::type_name<GoodAssets>()),
                                             std::string(ecs::type_name<SoundAssets>())}));

  ASSERT_TRUE(run_until_loaded());
  auto& w = app.world();
  EXPECT_TRUE(w.contains_resource<EmptyAssets>());
  EXPECT_TRUE(w.contains_resource<SoundAssets>());
  EXPECT_TRUE(w.resource<Finished>().had_good) << "added collections exist before the finishing resources";
  EXPECT_NE(w.resource<AssetServer>().get(w.resource<GoodAssets>().image), nullptr);
}

TEST_F(LoadingStateTest, DeclaringOneLoadingValueTwiceStops) {
  make_app(std::move(LoadingState<Tracker>(Tracker::Loading).load_collection<EmptyAssets>()));
  try {
    // The second declaration must throw; reaching the next line means that it was accepted.
    add_loading_state(app, LoadingState<Tracker>(Tracker::Loading));
    FAIL() << "a second declaration was accepted";
  } catch (const InvariantViolation& e) {
    EXPECT_NE(std::string(e.what()).find("is added twice"), std::string::npos) << e.what();
  }
}

TEST_F(LoadingStateTest, EmptyCollectionIsCreatedAtTheFirstCheck) {
  make_app(std::move(
      LoadingState<Tracker>(Tracker::Loading).continue_to_state(Tracker::Loaded).load_collection<EmptyAssets>()));
  // A single update has to be enough, so there is no polling here.
  app.update(std::chrono::milliseconds(1));
  EXPECT_TRUE(app.world().contains_resource<EmptyAssets>());
}

TEST_F(LoadingStateTest, AFailedFileStopsTheProgramNamingItOnceTheOthersExist) {
  // The broken collection is listed first on purpose: its failure must not keep the one after it
  // from being created.
  make_app(std::move(LoadingState<Tracker>(Tracker::Loading)
                         .continue_to_state(Tracker::Loaded)
                         .load_collection<BrokenAssets>()
                         .load_collection<GoodAssets>()));
  std::string message;
  // Loading takes an unknown number of frames, so frames are stepped until one throws, and the
  // first message ends the loop.
  for (int i = 0; i < 2000 && message.empty(); ++i) {
    try {
      app.update(std::chrono::milliseconds(1));
    } catch (const InvariantViolation& e) {
      message = e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(message.empty()) << "loading never stopped";
  EXPECT_NE(message.find("BrokenAssets needs 'broken.png', which failed to load: Could not decode image"),
            std::string::npos)
      << message;
  // Checked after the throw: the error may be raised only once the healthy collection is in place.
  EXPECT_TRUE(app.world().contains_resource<GoodAssets>());
  EXPECT_FALSE(app.world().contains_resource<BrokenAssets>());
}

TEST_F(LoadingStateTest, AFailureValueIsEnteredInsteadOfStopping) {
  // Success would lead back to Loading, so Loaded can be reached only through the failure path.
  make_app(std::move(LoadingState<Tracker>(Tracker::Loading)
                         .continue_to_state(Tracker::Loading)
                         .on_failure_continue_to_state(Tracker::Loaded)
                         .load_collection<BrokenAssets>()));
  EXPECT_TRUE(run_until_loaded());
  EXPECT_FALSE(app.world().contains_resource<BrokenAssets>());
}

TEST_F(LoadingStateTest, DynamicFilesAreRegisteredBeforeAnyCollectionStarts) {
  make_app(std::move(LoadingState<Tracker>(Tracker::Loading)
                         .continue_to_state(Tracker::Loaded)
                         .with_dynamic_assets_file("list.assets.ron")
                         .load_collection<KeyedProbe>()));
  ASSERT_TRUE(run_until_loaded());
  // Both keys of list.assets.ron were present when the collection's load step ran.
  EXPECT_EQ(app.world().resource<KeyedProbe>().keys_at_load, 2u);
  EXPECT_EQ(app.world().resource<DynamicAssets>().get("The_image"), nullptr);  // keys match exactly
}

TEST(DynamicAssetFile, ParsesEntryKindsAndRefusesOthers) {
  // The text mixes in a comment, line breaks and a space before a parenthesis. Entries keep their
  // order in the file, and describe returns them in one normal form without that spacing.
  auto f = parse_dynamic_asset_file(
      "({\n  // c\n  \"a\": File (\n path: \"x.png\"\n ),\n \"b\": Files(paths: [\"1\", \"2\"]), \"c\": Folder(path: "
      "\"d\")\n})");
  ASSERT_TRUE(f) << f.error().message;
  ASSERT_EQ(f->entries.size(), 3u);
  EXPECT_EQ(f->entries[0].second.describe(), "File(path: \"x.png\")");
  EXPECT_EQ(f->entries[1].second.describe(), "Files(paths: [\"1\", \"2\"])");
  EXPECT_EQ(f->entries[2].second.describe(), "Folder(path: \"d\")");
  // The first text uses an entry kind that is not known, and the second ends after a comma with
  // its brackets still open.
  EXPECT_FALSE(parse_dynamic_asset_file("({\"a\": Image(path: \"x\")})"));
  EXPECT_FALSE(parse_dynamic_asset_file("({\"a\": File(path: \"x\"),"));
}

}  // namespace
}  // namespace tw::asset
