/*
 * Pins the shipped list of fast assets, fast.assets.ron, and what the collections keyed by it do
 * when the list or the registry is wrong. The expected text is rebuilt from the collections' own
 * keys and the glyph naming rule, so list and code are held together byte for byte.
 * KeyedCollectionTest calls load and create by hand on a registry that starts empty. The
 * ShippedTable tests work on the embedded table linked into the program and skip themselves when
 * it lacks the content they need.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "core_game/asset_handles/canonical_gltf.hpp"
#include "game_fixture.hpp"

namespace tarn::testing {
namespace {

using tw::asset::testing::FixtureTable;

// Lists the keys of a keyed collection in the order its fields() tuple gives them: the comma fold
// runs left to right, and the expected text relies on that order.
template <class C>
std::vector<std::string> keys_of() {
  std::vector<std::string> out;
  std::apply([&](const auto&... f) { (out.emplace_back(f.key), ...); }, C::fields());
  return out;
}

// The glyph naming rule: the family folder, each word of the name capitalised, ".ktx2"; the Xbox shoulder glyphs
// wholly in capitals.
std::string glyph_path(const std::string& key) {
  struct Family {
    const char* prefix;
    const char* folder;
  };
  for (const Family& f : {Family{"steamdeck_", "buttons/steam_deck/"}, Family{"xbox_", "buttons/xbox_series/"},
                          Family{"keyboard_", "buttons/keyboard_mouse/"}}) {
    std::string p = f.prefix;
    if (key.rfind(p, 0) != 0) continue;
    std::string name = key.substr(p.size());
    if (p == "xbox_" && (name == "lb" || name == "lt" || name == "rb" || name == "rt")) {
      for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    } else {
      // start marks the first letter of a word. For keyboard_arrow_down the a is raised, the
      // underscore sets start again and the d is raised, giving Arrow_Down; a digit, as in
      // keyboard_0, passes through toupper unchanged.
      bool start = true;
      for (char& c : name) {
        if (start) c = char(std::toupper(static_cast<unsigned char>(c)));
        start = c == '_';
      }
    }
    return f.folder + name + ".ktx2";
  }
  return "";
}

// Only the five menu entries are spelled out here; the glyph entries come from the collections'
// fields, so adding a glyph field changes the expected text too. Groups and entries are kept in
// vectors because their order is the order in the file.
std::string expected_fast_assets() {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> groups;
  groups.push_back({"Main Menu Assets",
                    {{"main_menu_bg", "main_menu/bg.ktx2"},
                     {"mouse_over_sound", "main_menu/sound/mouse_over.ogg"},
                     {"mouse_click_sound", "main_menu/sound/mouse_click.ogg"}}});
  groups.push_back(
      {"Main Menu Fonts",
       {{"font_oxanium_semibold", "fonts/Oxanium-SemiBold.ttf"}, {"font_xolonium_bold", "fonts/XoloniumBold.ttf"}}});
  auto glyphs = [](std::vector<std::string> keys) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& k : keys) out.emplace_back(k, glyph_path(k));
    return out;
  };
  groups.push_back({"Keyboard and Mouse", glyphs(keys_of<KeyboardMouseAssets>())});
  groups.push_back({"Steam Deck", glyphs(keys_of<SteamDeckAssets>())});
  groups.push_back({"Xbox Series", glyphs(keys_of<XboxSeriesAssets>())});
  std::string t = "({\n";
  std::size_t n = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // The gap before the second group is a line of four spaces, and before each later group an
    // empty line; the byte comparison needs that difference.
    if (g > 0) t += g == 1 ? "    \n" : "\n";
    t += "    // " + groups[g].first + "\n";
    for (const auto& [k, p] : groups[g].second) {
      // n runs across all groups, so only the very last entry, number 154, goes without its comma.
      // A longer list needs this number raised along with the counts in the tests.
      ++n;
      t += "    \"" + k + "\": File (\n        path: \"" + p + "\"\n    )" + (n == 154 ? "" : ",") + "\n";
    }
  }
  return t + "})";
}

TEST(FastAssetsFile, IsByteExact) {
  std::string shipped = shipped_fast_assets_text();
  EXPECT_EQ(shipped.size(), 13047u);
  // The 472 add up from expected_fast_assets: 1 for the opening line, 5 group headings, 4 gaps
  // between groups and 3 lines for each of the 154 entries, which is 462.
  EXPECT_EQ(std::count(shipped.begin(), shipped.end(), '\n'), 472);  // 473 lines, none after the last
  EXPECT_EQ(shipped, expected_fast_assets());
  auto parsed = tw::asset::parse_dynamic_asset_file(shipped);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->entries.size(), 154u);
  EXPECT_EQ(glyph_path("keyboard_arrow_down"), "buttons/keyboard_mouse/Arrow_Down.ktx2");
  EXPECT_EQ(glyph_path("steamdeck_left_stick_click"), "buttons/steam_deck/Left_Stick_Click.ktx2");
  EXPECT_EQ(keys_of<KeyboardMouseAssets>().front(), "keyboard_0");
  EXPECT_EQ(keys_of<KeyboardMouseAssets>().back(), "keyboard_z");
  EXPECT_EQ(keys_of<MainMenuAssets>().size() + keys_of<SteamDeckAssets>().size() + keys_of<XboxSeriesAssets>().size() +
                keys_of<KeyboardMouseAssets>().size(),
            154u);
}

class KeyedCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add_game_content(fixtures);
    build_game_app(app, fixtures.table());
    app.world().insert_resource(tw::asset::DynamicAssets{});
  }
  std::string stop_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const tw::asset::InvariantViolation& e) {
      return e.what();
    }
    return "";
  }
  tw::asset::DynamicAssets& registry() { return app.world().resource_mut<tw::asset::DynamicAssets>(); }
  FixtureTable fixtures;
  tw::app::App app;
};

TEST_F(KeyedCollectionTest, AMissingKeyStopsTheLoadStep) {
  EXPECT_EQ(stop_of([&] { SteamDeckAssets::load(app.world()); }), "Failed to get asset for key 'steamdeck_a'");
  // Differs from the wanted key in its first letter only, which shows that lookup is
  // case-sensitive.
  registry().register_asset("Main_menu_bg", {tw::asset::DynamicFile{"main_menu/bg.ktx2"}});
  EXPECT_EQ(stop_of([&] { MainMenuAssets::load(app.world()); }), "Failed to get asset for key 'main_menu_bg'");
}

TEST_F(KeyedCollectionTest, TheCreateStepRefusesCollectionsAndWrongKinds) {
  auto fast = tw::asset::parse_dynamic_asset_file(shipped_fast_assets_text());
  ASSERT_TRUE(fast);
  for (const auto& [k, v] : fast->entries) registry().register_asset(k, v);
  // Replaces the entry just registered from the list. The load step accepts a Files entry; create
  // refuses it even though it holds a single path, since the entry's kind decides and not the
  // number of handles.
  registry().register_asset("xbox_a", {tw::asset::DynamicFiles{{"buttons/xbox_series/A.ktx2"}}});
  XboxSeriesAssets::load(app.world());
  app.world().resource<tw::asset::AssetServer>().wait_idle();
  EXPECT_EQ(
      stop_of([&] { XboxSeriesAssets::create(app.world()); }),
      "The dynamic asset 'xbox_a' cannot be created. The asset collection XboxSeriesAssets expected it to resolve "
      "to `Single(handle)`, but Files(paths: [\"buttons/xbox_series/A.ktx2\"]) resolves to Collection(1 handles)");
  EXPECT_TRUE(app.world().contains_resource<tw::asset::DynamicAssets>());  // put back after the scope
  registry().register_asset("font_xolonium_bold", {tw::asset::DynamicFile{"main_menu/bg.ktx2"}});
  EXPECT_NE(
      stop_of([&] { MainMenuAssets::create(app.world()); }).find("expected tw::asset::Font, found tw::asset::Image"),
      std::string::npos);
  // The order of these two cases counts: font_xolonium_bold is still wrong at this point, yet the
  // message is about main_menu_bg, so the folder entry would have hidden the font error had it
  // come first.
  registry().register_asset("main_menu_bg", {tw::asset::DynamicFolder{"main_menu"}});
  EXPECT_EQ(stop_of([&] { MainMenuAssets::create(app.world()); }),
            "Error building the dynamic asset Folder(path: \"main_menu\") with the key main_menu_bg");
}

TEST_F(KeyedCollectionTest, ASyntaxErrorInTheListStopsAtTheFirstKey) {
  FixtureTable broken;
  add_game_content(broken);
  std::string text = shipped_fast_assets_text();
  text.insert(text.size() / 2, "@");
  broken.add("fast.assets.ron", std::string_view(text));
  tw::app::App other;
  build_game_app(other, broken.table());
  std::string message = run_until_stop(other);
  EXPECT_EQ(message, "Failed to get asset for key 'steamdeck_a'");
}

// The shipped table (when the program links it): the folder of trigger groups and the fast asset list.
TEST(ShippedTable, ServesTheTriggerFolderAndFastAssetList) {
  tw::asset::EmbeddedAssetReader reader(tw::asset::linked_embedded_table());
  if (reader.size() == 0) GTEST_SKIP() << "no embedded table linked";
  auto tier1 = reader.list_directory("core/event_data/dialogue/tier1");
  ASSERT_TRUE(tier1);
  EXPECT_EQ(tier1->size(), 25u);
  for (const auto& p : *tier1) EXPECT_TRUE(p.ends_with(".d_group.ron")) << p;
  EXPECT_FALSE(reader.is_directory("core/event_data/dialogue/tier"));
  auto fast = reader.read("fast.assets.ron");
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->size(), 13047u);
  EXPECT_FALSE(reader.read("Fast.assets.ron"));
  EXPECT_FALSE(reader.list_directory("no/such/folder"));
}

// With the full generated content, the splash reaches Loaded on the real files.
TEST(ShippedTable, SplashLoadsTheRealFastAssets) {
  tw::asset::EmbeddedAssetReader reader(tw::asset::linked_embedded_table());
  // shipped_fast_assets_text falls back to the source tree, so the list can be parsed even when
  // nothing is embedded; the loop then skips the test at the first file the table lacks.
  auto fast = tw::asset::parse_dynamic_asset_file(shipped_fast_assets_text());
  ASSERT_TRUE(fast);
  for (const auto& [k, v] : fast->entries)
    if (!reader.read(std::get<tw::asset::DynamicFile>(v.kind).path)) GTEST_SKIP() << "content not generated: " << k;
  tw::app::App app;
  build_game_app(app, tw::asset::linked_embedded_table());
  ASSERT_TRUE(step_until(app, [&] { return state_of<SplashLoadingTracker>(app) == SplashLoadingTracker::Loaded; }));
  EXPECT_TRUE(app.world().contains_resource<KeyboardMouseAssets>());
}

// With the full generated content, a game's loading state reaches Loaded on the real files.
TEST(ShippedTable, GameLoadsTheRealCollections) {
  tw::asset::EmbeddedAssetReader reader(tw::asset::linked_embedded_table());
  FixtureTable needed;
  // Only the paths of this table are used, as the list of files a game needs; the app below runs
  // on the linked table, with real bytes in place of placeholders.
  add_game_content(needed);
  for (const auto& p : needed.paths())
    if (!reader.read(p)) GTEST_SKIP() << "content not generated: " << p;
  tw::app::App app;
  build_game_app(app, tw::asset::linked_embedded_table());
  ASSERT_TRUE(step_until(app, [&] { return state_of<SplashLoadingTracker>(app) == SplashLoadingTracker::Loaded; }));
  app.world().resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loading);
  ASSERT_TRUE(step_until(app, [&] { return state_of<LoadingTracker>(app) == LoadingTracker::Loaded; }));
  const auto& reg = app.world().resource<CanonicalGltfRegistry>();
  EXPECT_EQ(reg.bases.size(), 23u);
  EXPECT_EQ(reg.scenes.size(), 2u);
  EXPECT_EQ(reg.animations.size(), 5u);
  EXPECT_EQ(reg.materials.size(), 1u);
}

}  // namespace
}  // namespace tarn::testing
