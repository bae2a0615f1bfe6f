// The generated content tree against the committed manifest: every path exists with the right kind, the
// loader-settings companions are in place, byte-identical pairs are identical and every KTX2 texture is
// well-formed with payloads that decompress.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/ktx2.hpp"
#include "content_paths.hpp"

namespace tw::content::test {
namespace {

// Uses the manifest as the index for checks on the generated tree, the committed settings files
// and the list file. Each test filters manifest entries by kind or owner, turns their paths into
// locations under the content or assets folder, and compares what it reads there with fixed
// expectations. The manifest is parsed once and shared read-only, so the tests can run in any
// order. Fixed totals, such as 189 textures, keep the loops from passing on an empty or shortened
// manifest. Adding or removing an asset therefore means updating the manifest and the numbers here
// together.
std::string extension_of(const std::string& path) {
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? "" : path.substr(dot + 1);
}

TEST(ContentManifest, CountsMatchTheEmbeddedTable) {
  std::map<std::string, int> per_kind;
  std::set<std::string> paths;
  int total = 0;
  for (const auto& e : manifest()) {
    // The second member of the insert result is false when the path was already in the set, so a
    // duplicate is reported by name while the counting goes on.
    EXPECT_TRUE(paths.insert(e.path).second) << "duplicate " << e.path;
    // Sums counts instead of rows, because one row may stand for a whole folder of files.
    per_kind[e.kind] += e.count;
    total += e.count;
    // A row with count 1 names a single file, so its kind must equal its extension. A larger count
    // describes a folder, whose path ends in a slash and has no extension to compare.
    if (e.count == 1) {
      EXPECT_EQ(e.kind, extension_of(e.path)) << e.path;
    } else {
      EXPECT_EQ(e.path.back(), '/') << e.path;
    }
    EXPECT_NE(e.path.front(), '/') << e.path;
    EXPECT_EQ(e.path.find('\\'), std::string::npos) << e.path;
  }
  // 804 entries less the six dialogue recordings the data marks as not shipped; shaders are GLSL.
  EXPECT_EQ(total, 798);
  // These numbers add up to the total of 798, so a new file changes both. The 241 settings files
  // are the 189 textures plus the 54 models, less the two without settings. Comparing whole maps
  // also catches a kind that is not listed here.
  const std::map<std::string, int> expected = {{"ktx2", 189}, {"glb", 54}, {"ogg", 222}, {"ron", 41}, {"csv", 14},
                                               {"json", 1},   {"toml", 2}, {"ttf", 10},  {"glsl", 8}, {"png", 7},
                                               {"tga", 6},    {"hdr", 1},  {"ico", 1},   {"webp", 1}, {"meta", 241}};
  EXPECT_EQ(per_kind, expected);
}

TEST(ContentManifest, EveryTextureAndModelHasSettingsExceptThePowerPoleCopy) {
  std::set<std::string> metas;
  for (const auto& e : manifest())
    if (e.kind == "meta") metas.insert(e.path);
  const std::set<std::string> without = {"core/buildings/power_pole/SensorPost_01.glb",
                                         "core/buildings/power_pole/SensorPost_01_icon.ktx2"};
  for (const auto& e : manifest()) {
    if (e.kind != "ktx2" && e.kind != "glb") continue;
    // Checks both directions: a settings file that appears for one of the two exceptions fails
    // just like one that is absent elsewhere.
    EXPECT_EQ(metas.count(e.path + ".meta"), without.count(e.path) ? 0u : 1u) << e.path;
  }
}

TEST(ContentManifest, ParserRejectsMalformedLines) {
  // The four bad lines have, in order, too few fields, a count that is not a number, a count of
  // zero and an empty path.
  EXPECT_THROW(parse_manifest("glb\tvisual\t1\n"), std::runtime_error);
  EXPECT_THROW(parse_manifest("glb\tvisual\tx\ta.glb\n"), std::runtime_error);
  EXPECT_THROW(parse_manifest("glb\tvisual\t0\ta.glb\n"), std::runtime_error);
  EXPECT_THROW(parse_manifest("glb\tvisual\t1\t\n"), std::runtime_error);
  // Comment and blank lines yield no entry. Fields are separated by tabs, so spaces and
  // parentheses in a path survive.
  const auto ok = parse_manifest("# comment\n\npng\tvisual\t1\tcore/a b (1).png\n");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].path, "core/a b (1).png");
}

TEST(ContentTree, EveryVisualPathIsGeneratedAndNothingElse) {
  std::set<std::string> expected;
  for (const auto& e : manifest())
    if (e.owner == "visual") expected.insert(e.path);
  for (const auto& p : expected) EXPECT_TRUE(std::filesystem::is_regular_file(content_path(p))) << p;
  std::ifstream list(TW_CONTENT_LIST);
  ASSERT_TRUE(list) << TW_CONTENT_LIST;
  // A set makes the order of the list and any repeated lines irrelevant to the comparison.
  std::set<std::string> listed;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) listed.insert(line);
  EXPECT_EQ(listed, expected);
}

TEST(ContentTree, SettingsFilesAreCommittedWithTheirLoader) {
  std::map<std::string, std::set<std::string>> texts_by_kind;
  for (const auto& e : manifest()) {
    if (e.kind != "meta") continue;
    const auto bytes = read_file(asset_path(e.path));
    const std::string text(bytes.begin(), bytes.end());
    // Drops the five characters of ".meta", so "a/b.glb.meta" becomes "a/b.glb" and its extension
    // gives the kind of the asset being configured.
    const std::string target = e.path.substr(0, e.path.size() - 5);
    const std::string kind = extension_of(target);
    // Grass models get a group of their own because their text differs from that of the other
    // models; under "glb" the group would hold two texts and fail the check below.
    texts_by_kind[kind == "glb" && target.find("/grass_3d/") != std::string::npos ? "grass" : kind].insert(text);
    EXPECT_NE(text.find(kind == "ktx2" ? "loader: \"image\"" : "loader: \"gltf\""), std::string::npos) << e.path;
  }
  // one shared text for textures, one for models and one for the grass models
  ASSERT_EQ(texts_by_kind.size(), 3u);
  // Each set holds distinct texts, so size 1 means that all settings in the group are
  // byte-identical.
  for (const auto& [kind, texts] : texts_by_kind) EXPECT_EQ(texts.size(), 1u) << kind;
  EXPECT_NE(texts_by_kind["glb"].begin()->find("meshes_in: [MainMemory, GpuMemory]"), std::string::npos);
  EXPECT_NE(texts_by_kind["grass"].begin()->find("meshes_in: [GpuMemory]"), std::string::npos);
}

TEST(ContentTree, ByteIdenticalPairs) {
  const std::pair<const char*, const char*> pairs[] = {
      {"buttons/keyboard_mouse/10.ktx2", "buttons/keyboard_mouse/F10.ktx2"},
      {"buttons/keyboard_mouse/11.ktx2", "buttons/keyboard_mouse/F11.ktx2"},
      {"buttons/keyboard_mouse/12.ktx2", "buttons/keyboard_mouse/F12.ktx2"},
      {"core/buildings/power_pole/SensorPost_01.glb", "core/buildings/sensor_post/SensorPost_01.glb"},
      {"core/buildings/power_pole/SensorPost_01_icon.ktx2", "core/buildings/sensor_post/SensorPost_01_icon.ktx2"},
      {"core/global_mode_ui/crosshair.ktx2", "core/mekframes/mekframe_mode_ui/crosshair.ktx2"},
  };
  for (const auto& [a, b] : pairs) EXPECT_EQ(content_bytes(a), content_bytes(b)) << a << " vs " << b;
  // and nothing else coincides: the six pairs are the only shared media contents
  std::map<std::vector<std::uint8_t>, std::vector<std::string>> by_bytes;
  // Keys the map by the full contents, so grouping is an exact comparison and not a hash match.
  // Six groups of two, with no larger group, leave no room for a pair beyond those listed above.
  for (const auto& e : manifest())
    if (e.owner == "visual") by_bytes[content_bytes(e.path)].push_back(e.path);
  int shared = 0;
  for (const auto& [bytes, paths] : by_bytes) {
    EXPECT_LE(paths.size(), 2u) << paths[0];
    if (paths.size() == 2) ++shared;
  }
  EXPECT_EQ(shared, 6);
}

// The size is the expected width, and also the height except for the main menu background and the
// controller diagrams.
struct TextureCase {
  std::string prefix;
  std::uint32_t size;
};

TEST(ContentTree, TexturesAreZstdRgba8WithTheirSizes) {
  // Expected width and height by path prefix; the first match wins.
  const std::vector<TextureCase> sizes = {{"buttons/xbox_series/Diagram", 1452},
                                          {"buttons/", 100},
                                          {"core/global_mode_ui/crosshair", 128},
                                          {"core/mekframes/mekframe_mode_ui/crosshair", 128},
                                          {"branding/moss_works_logo", 200},
                                          {"branding/game_icon", 256},
                                          {"core/terrain/skybox", 2048},
                                          {"main_menu/bg", 1920},
                                          {"core/", 128}};
  int checked = 0;
  for (const auto& e : manifest()) {
    if (e.kind != "ktx2") continue;
    SCOPED_TRACE(e.path);
    const auto file = content_bytes(e.path);
    std::vector<std::vector<std::uint8_t>> levels;
    // Asking for the levels makes the payloads available for the level count and pixel checks
    // below.
    const Ktx2Header h = decode_ktx2(file, &levels);
    const bool sky = e.path == "core/terrain/skybox.ktx2";
    EXPECT_EQ(h.vk_format, kVkFormatR8G8B8A8Srgb);
    EXPECT_EQ(h.transfer_function, 2u);
    EXPECT_EQ(h.type_size, 1u);
    EXPECT_EQ(h.supercompression, kSupercompressionZstd);
    EXPECT_EQ(h.faces, sky ? 6u : 1u);
    // 2048 is 2 to the power 11, so halving down to 1 gives 12 levels.
    EXPECT_EQ(h.levels, sky ? 12u : 1u);
    EXPECT_EQ(levels.size(), h.levels);
    // A reverse search limited to position 0 is a starts-with test. Because the first match wins,
    // the diagram prefix has to stand before "buttons/" and the specific core prefixes before
    // "core/".
    const auto it =
        std::find_if(sizes.begin(), sizes.end(), [&](const TextureCase& c) { return e.path.rfind(c.prefix, 0) == 0; });
    ASSERT_NE(it, sizes.end());
    EXPECT_EQ(h.width, it->size);
    const bool diagram = e.path.rfind("buttons/xbox_series/Diagram", 0) == 0;
    EXPECT_EQ(h.height, e.path == "main_menu/bg.ktx2" ? 1080u : diagram ? 940u : it->size);
    // icons and glyphs draw something: some pixels are opaque, and not all are
    if (!sky && e.path != "main_menu/bg.ktx2") {
      const auto& px = levels[0];
      std::size_t opaque = 0;
      // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
      for (std::size_t i = 3; i < px.size(); i += 4) opaque += px[i] > 128;
      // At least a twentieth of the pixels must be covered: a 128 x 128 icon has 16384 pixels, so
      // more than 819 of them need alpha above 128.
      EXPECT_GT(opaque, px.size() / 4 / 20);
      EXPECT_LT(opaque, px.size() / 4);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 189);
}

TEST(ContentTree, SkyboxMipChainHalvesToOneTexel) {
  std::vector<std::vector<std::uint8_t>> levels;
  const auto h = decode_ktx2(content_bytes("core/terrain/skybox.ktx2"), &levels);
  ASSERT_EQ(levels.size(), 12u);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    // Level 0 has side 2048 and level 11 has side 1, which leaves 4 bytes for each of 6 faces, 24
    // in all.
    const std::size_t side = 2048u >> l;
    EXPECT_EQ(levels[l].size(), side * side * 4 * 6) << l;
  }
  // the +Y face (looking up) is bluer than the -Y face (looking down)
  const std::size_t face = 4;  // level 11: one texel per face, four bytes each, faces +X -X +Y -Y +Z -Z
  const auto& top = levels[11];
  // Offset 2 within a texel is blue, so this compares byte 10 with byte 14.
  EXPECT_GT(top[2 * face + 2], top[3 * face + 2]);
  EXPECT_EQ(h.width, 2048u);
}

}  // namespace
}  // namespace tw::content::test
