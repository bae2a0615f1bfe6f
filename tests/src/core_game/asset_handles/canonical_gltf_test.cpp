/*
 * Checks the registry that maps normalised glTF paths to shared handles for base files, scenes,
 * animations and materials. The fixture serves generated files under the canonical paths, waits
 * for them to load and builds the registry from them, so each test starts with a filled cache. The
 * tests then tell two kinds of lookup apart: the cached ones only find existing entries, while the
 * canonical ones resolve a label against the loaded file and can add an entry. Broken paths are
 * checked by the exact text of the exception.
 */
#include <gtest/gtest.h>

#include "asset/dynamic.hpp"
#include "asset/plugin.hpp"
#include "core_game/asset_handles/canonical_gltf.hpp"
#include "engine/asset/fixtures.hpp"

namespace tarn {
namespace {

using namespace tw::asset::testing;
using tw::asset::InvariantViolation;

TEST(NormalizeAssetPath, FollowsTheNormalisationTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Backslashes become slashes, leading ./ parts go, however many there are, and runs of slashes
  // shrink to one. Everything else stays: letter case, .. parts, a trailing slash, a ./ inside the
  // path and a lone dot. Thus .\core\a.glb first turns into ./core/a.glb and then into core/a.glb.
  for (const Case& c :
       {Case{"core\\buildings\\platform\\Platform_01.glb#Scene0", "core/buildings/platform/Platform_01.glb#Scene0"},
        Case{"./core/a.glb", "core/a.glb"}, Case{"././core/a.glb", "core/a.glb"}, Case{"core//a.glb", "core/a.glb"},
        Case{"core///a.glb", "core/a.glb"}, Case{"core////a.glb", "core/a.glb"}, Case{".\\core\\a.glb", "core/a.glb"},
        Case{"./", ""}, Case{".", "."}, Case{"Core/../A.glb/", "Core/../A.glb/"}, Case{"a/./b", "a/./b"}, Case{"", ""}})
    EXPECT_EQ(normalize_asset_path(c.in), c.out) << c.in;
}

// Turns the expected exception into its text for comparison. An empty result means that nothing
// was thrown; an exception of another type passes through and fails the test.
std::string stop_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const InvariantViolation& e) {
    return e.what();
  }
  return "";
}

// The 23 canonical files as fixtures: the mekframe with six animations, every file one scene and one material.
class CanonicalRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Visits every field of the canonical list, so a path added there gets a fixture without a
    // change here. Each file holds six animations, which the index checks below count on.
    std::apply([&](const auto&... f) { (fixtures.add(std::string(f.path), make_glb(1, 1, 6)), ...); },
               CanonicalGltfBases::fields());
    server = std::make_unique<tw::asset::AssetServer>(fixtures.reader(), 2);
    tw::asset::register_platform_loaders(*server);
    world.insert_resource(*server);
    world.insert_resource(tw::asset::DynamicAssets{});
    pending = CanonicalGltfBases::load(world);
    // The loads must have finished before the next two calls, because the registry takes its
    // scene, animation and material handles from the loaded documents.
    ASSERT_TRUE(server->wait_idle());
    world.insert_resource(CanonicalGltfBases::create(world));
    registry = init_canonical_gltf_registry(world);
  }
  // Members are destroyed in reverse order, so the handles and the world go before the server, and
  // the server before the fixtures it reads from.
  FixtureTable fixtures;
  std::unique_ptr<tw::asset::AssetServer> server;
  tw::ecs::World world;
  CanonicalGltfRegistry registry;
  std::vector<tw::asset::UntypedHandle> pending;
  const std::string platform = "core/buildings/platform/Platform_01.glb";
};

TEST_F(CanonicalRegistryTest, CreationCachesTheMekframeAndPlatformParts) {
  EXPECT_EQ(registry.bases.size(), 23u);
  EXPECT_EQ(registry.scenes.size(), 2u);
  // Five of the mekframe's six animations are cached at creation. Animation5 is left out, and a
  // later test uses it as a part that exists but is not cached.
  EXPECT_EQ(registry.animations.size(), 5u);
  EXPECT_EQ(registry.materials.size(), 1u);
  // The two SensorPost files are two assets.
  const auto& bases = world.resource<CanonicalGltfBases>();
  EXPECT_NE(bases.sensor_post.id(), bases.power_pole.id());
  EXPECT_EQ(registry.bases.at("core/buildings/power_pole/SensorPost_01.glb").id(), bases.power_pole.id());
}

TEST_F(CanonicalRegistryTest, NormalisedSpellingsHitTheCachedEntry) {
  auto cached = cached_scene_handle(registry, platform + "#Scene0");
  for (const std::string& p :
       {std::string("core\\buildings\\platform\\Platform_01.glb#Scene0"), "./" + platform + "#Scene0",
        std::string("core/buildings//platform/Platform_01.glb#Scene0")}) {
    // Equal ids alone could come from a second entry for the same scene, so the entry count is
    // checked after the loop as well.
    EXPECT_EQ(canonical_scene_handle(registry, p, *server).id(), cached.id()) << p;
  }
  EXPECT_EQ(registry.scenes.size(), 2u);
  // Scene00 is a new entry for the same scene; Scene+0 likewise.
  EXPECT_EQ(canonical_scene_handle(registry, platform + "#Scene00", *server).id(), cached.id());
  // The key keeps the label as written while the index is parsed as a number: 00 and +0 both mean
  // scene 0, so the handle is the same but the cache grows from 2 entries to 4.
  EXPECT_EQ(canonical_scene_handle(registry, platform + "#Scene+0", *server).id(), cached.id());
  EXPECT_EQ(registry.scenes.size(), 4u);
  auto mat = canonical_material_handle(registry, *server);
  EXPECT_EQ(mat.id(), registry.materials.at(std::string(kCanonicalMaterialPath)).id());
}

TEST_F(CanonicalRegistryTest, MalformedOrMissingPartsStopWithTheirMessage) {
  struct Case {
    std::string path;
    std::string message;
  };
  // The path is split at the last #, so the final case looks for a base that itself contains one.
  // Scene01 parses as index 1 and fails on the range, as the file has one scene, whereas -0, an
  // empty index and a leading space already fail as numbers.
  for (const Case& c : std::vector<Case>{
           {platform, "Expected labeled GLTF sub-asset path like file.glb#Scene0, got '" + platform + "'"},
           {platform + "#Scene01", "Scene index 1 missing for '" + platform + "'; available scenes: 1"},
           {platform + "#Scene-0", "Expected numeric index after 'Scene' in '" + platform + "#Scene-0', got '-0'"},
           {platform + "#Scene", "Expected numeric index after 'Scene' in '" + platform + "#Scene', got ''"},
           {platform + "#Scene 0", "Expected numeric index after 'Scene' in '" + platform + "#Scene 0', got ' 0'"},
           {platform + "#Animation0",
            "Expected GLTF label prefix 'Scene' in '" + platform + "#Animation0', got 'Animation0'"},
           {"a#" + platform + "#Scene0", "GLTF base 'a#" + platform + "' was not registered in CanonicalGltfBases"},
       })
    EXPECT_EQ(stop_of([&] { canonical_scene_handle(registry, c.path, *server); }), c.message) << c.path;
  const std::string mek = "core/mekframes/tier0_mekframe/Mekframe_01.glb";
  // Asked before the canonical lookup of the same path further down, so the miss is seen while
  // Animation5 has not been resolved yet.
  EXPECT_EQ(stop_of([&] { cached_animation_handle(registry, mek + "#Animation5"); }),
            "Cached animation handle missing for '" + mek + "#Animation5'");
  EXPECT_EQ(stop_of([&] { canonical_animation_handle(registry, mek + "#Animation6", *server); }),
            "Animation index 6 missing for '" + mek + "'; available animations: 6");
  EXPECT_EQ(canonical_animation_handle(registry, mek + "#Animation5", *server).id(),
            server->get(registry.bases.at(mek))->animations[5].id());
  EXPECT_EQ(stop_of([&] { cached_scene_handle(registry, platform + "#Scene7"); }),
            "Cached scene handle missing for '" + platform + "#Scene7'");
}

TEST_F(CanonicalRegistryTest, ABaseThatIsNotLoadedStops) {
  CanonicalGltfRegistry other;
  // Registering normalises the key, so ./x//y.glb is stored as x/y.glb.
  register_canonical_base(other.bases, "./x//y.glb", server->add(tw::asset::GltfDocument{}));
  EXPECT_EQ(other.bases.count("x/y.glb"), 1u);
  // The fixtures have no such file, so the base is registered but its document never arrives. That
  // gives a different message from a base that was not registered at all.
  other.bases["x/z.glb"] = tw::asset::Handle<tw::asset::GltfDocument>(server->load<tw::asset::GltfDocument>("x/z.glb"));
  server->wait_idle();
  EXPECT_EQ(stop_of([&] { canonical_scene_handle(other, "x/z.glb#Scene0", *server); }),
            "GLTF base 'x/z.glb' is not loaded");
}

}  // namespace
}  // namespace tarn
