// Function-key debug tools: only inside a running game, and toggles visible in the same frame.
#include <gtest/gtest.h>

#include "core_game/debug_tools.hpp"
#include "game_state.hpp"
#include "render/render.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "log/log.hpp"

using namespace tarn;
using tw::input::ButtonInput;
using tw::input::KeyCode;

namespace {

// A headless app with just the minimal plugins, the game state machine and the two debug plugins,
// so a key press runs through the same schedule as in a game without any content being loaded. The
// constructor runs one frame and leaves the app in its initial state, outside the game; tests that
// need the game call enter_game() first.
struct DebugApp {
  tw::app::App app;
  DebugApp() {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.init_state<GameState>();
    app.add_plugins(DebugToolsPlugin{}, DebugHacks{});
    app.update(std::chrono::milliseconds(16));
  }
  // The state change is only a request until a frame applies it, so the update belongs to the
  // helper: on return the app is already inside the game.
  void enter_game() {
    app.world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    app.update(std::chrono::milliseconds(16));
  }
  // Holds the key down for exactly one frame. Release and clear come after that update, so the
  // next tap of the same key counts as a new press, and no leftover press or release reaches
  // frames that a test runs by itself.
  void tap(KeyCode k) {
    auto& keys = app.world().resource_mut<ButtonInput<KeyCode>>();
    keys.press(k);
    app.update(std::chrono::milliseconds(16));
    app.world().resource_mut<ButtonInput<KeyCode>>().release(k);
    app.world().resource_mut<ButtonInput<KeyCode>>().clear();
  }
  tw::ecs::World& w() { return app.world(); }
};

}  // namespace

TEST(DebugTools, SlowModeAndHudToggleInsideTheGameOnly) {
  DebugApp d;
  // Both keys are pressed before the game is entered; if either got through, the toggles checked
  // further down would start from the wrong side.
  d.tap(KeyCode::F4);
  d.tap(KeyCode::F3);
  EXPECT_FALSE(d.w().resource<CameraSpeedState>().slow_mode) << "splash: keys do nothing";
  EXPECT_FALSE(d.w().resource<HudHidden>().value);

  d.enter_game();
  d.tap(KeyCode::F4);
  EXPECT_TRUE(d.w().resource<CameraSpeedState>().slow_mode);
  EXPECT_FLOAT_EQ(d.w().resource<CameraSpeedState>().speed_multiplier, 0.2f);
  d.tap(KeyCode::F4);
  EXPECT_FALSE(d.w().resource<CameraSpeedState>().slow_mode);
  EXPECT_EQ(d.w().resource<CameraSpeedState>().speed_multiplier, 1.0f);

  // Spawned with an explicit Inherited, the value the last F3 press must bring back.
  tw::ecs::Entity hud = d.w().spawn(HudElement{}, tw::render::Visibility::Inherited).id();
  d.tap(KeyCode::F3);
  EXPECT_EQ(*d.w().get<tw::render::Visibility>(hud), tw::render::Visibility::Hidden) << "same frame as the press";
  // Created while the HUD is already hidden and without a Visibility of its own: hiding has to
  // cover elements that appear after the key press, not just those present at the time.
  tw::ecs::Entity later = d.w().spawn(HudElement{}).id();
  d.app.update(std::chrono::milliseconds(16));
  d.app.update(std::chrono::milliseconds(16));
  // get() hands back a pointer, so the component's presence is asserted before it is dereferenced.
  ASSERT_NE(d.w().get<tw::render::Visibility>(later), nullptr);
  EXPECT_EQ(*d.w().get<tw::render::Visibility>(later), tw::render::Visibility::Hidden);
  d.tap(KeyCode::F3);
  EXPECT_EQ(*d.w().get<tw::render::Visibility>(hud), tw::render::Visibility::Inherited);
}

TEST(DebugTools, F5TogglesDiagnosticsAndSendsTheUnlockRequest) {
  DebugApp d;
  d.enter_game();
  // A fresh cursor has read nothing yet, so the loop below counts what was sent up to and
  // including the first press. The second press comes after the count.
  tw::ecs::MessageCursor cursor;
  d.tap(KeyCode::F5);
  EXPECT_TRUE(d.w().resource<AssetDiagnosticsEnabled>().value);
  std::size_t sent = 0;
  for ([[maybe_unused]] const auto& m :
       tw::ecs::read_messages(d.w().resource<tw::ecs::Messages<CheatUnlockBuildingsRequest>>(), cursor))
    ++sent;
  EXPECT_EQ(sent, 1u);
  d.tap(KeyCode::F5);
  EXPECT_FALSE(d.w().resource<AssetDiagnosticsEnabled>().value);
}

// ---- cheats: honoured only from the server's own id

#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "replication/replication.hpp"

namespace {

using tw::replication::ClientId;

// A bare world without app or schedule, so the cheat handlers can be called directly with a chosen
// client id. It holds an item registry and one mekframe controlled by the server's id, with the
// given number of empty slots.
struct CheatWorld {
  tw::ecs::World w;
  tw::ecs::Entity mekframe;
  CheatWorld(std::size_t slots) {
    ItemRegistry reg;
    for (std::size_t k = 0; k < kItemTypeCount; ++k) {
      ItemDefinition d;
      // Two stack sizes, so a refill that used one fixed amount would show: ordinals 0 to 3 stack
      // to 64 and the rest to 32.
      d.properties.stack_size = k < 4 ? 64 : 32;
      // The dereference relies on k staying below kItemTypeCount, where each ordinal has an item
      // type.
      reg.item_definitions.insert_or_assign(*item_type_from_ordinal(k), d);
    }
    w.insert_resource(std::move(reg));
    MekframeInventory inv;
    inv.inner.slots.resize(slots);
    mekframe = w.spawn(inv, ControlledBy{ClientId::server().bits, {}, {}}).id();
  }
  const Inventory& inv() { return w.get<MekframeInventory>(mekframe)->inner; }
};

}  // namespace

TEST(Cheats, RefillTopsUpHeldStacksAndAddsOneStackOfEachMissingItem) {
  CheatWorld c(14);
  // Two part-filled iron stacks sit between free slots, so topping up and adding new stacks are
  // both exercised in one call.
  auto& slots = c.w.get_mut<MekframeInventory>(c.mekframe)->inner.slots;
  slots[3] = ItemStack{ItemType::IronOre, 5};
  slots[7] = ItemStack{ItemType::IronOre, 10};
  handle_cheat_refill_inventory(c.w, ClientId::server());
  const auto& s = c.inv().slots;
  EXPECT_EQ(s[3], (ItemStack{ItemType::IronOre, 64}));
  EXPECT_EQ(s[7], (ItemStack{ItemType::IronOre, 64}));
  std::size_t iron = 0;
  // The slot test comes first because an empty slot has no item to compare; each match adds one.
  for (const auto& slot : s) iron += slot && slot->item == ItemType::IronOre;
  EXPECT_EQ(iron, 2u) << "no third iron stack";
  // The other eleven kinds, in kind order, in the free slots from the first.
  EXPECT_EQ(s[0], (ItemStack{ItemType::CopperOre, 64}));
  // The free slots are 0, 1, 2, 4, 5, 6 and 8 to 13. The kinds after iron ore start with copper
  // ore in slot 0, so the fourth of them, the first with a stack of 32, lands in slot 4, and the
  // eleventh in slot 12.
  EXPECT_EQ(s[4], (ItemStack{ItemType::IronIngot, 32}));
  EXPECT_EQ(s[12], (ItemStack{ItemType::LowPowerWire, 32}));
  EXPECT_FALSE(s[13].has_value());
}

TEST(Cheats, RemoteClientsAreIgnored) {
  CheatWorld c(12);
  // The remote client drives a mekframe of its own; still nothing is filled.
  const auto remote = ClientId::from_entity(tw::ecs::Entity(9, 0));
  // Handing the mekframe to the remote id leaves the id check as the reason for the refusal;
  // otherwise the handler might just have found no mekframe for that client.
  c.w.get_mut<ControlledBy>(c.mekframe)->controller = remote.bits;
  handle_cheat_refill_inventory(c.w, remote);
  for (const auto& slot : c.inv().slots) EXPECT_FALSE(slot.has_value());

  BuildingRegistry reg;
  BuildingDefinition def;
  // One definition is enough: unlocking must put exactly this kind into the permissions.
  reg.index.definitions.insert_or_assign(BuildingType{}, def);
  c.w.insert_resource(std::move(reg));
  const auto perms = c.w.spawn(BuildPermissionsSingleton{}, BuildPermissions{}).id();
  handle_cheat_unlock_buildings(c.w, remote);
  EXPECT_TRUE(c.w.get<BuildPermissions>(perms)->kinds.empty());
  // The same call with the server's id does fill the set, which shows that the empty result before
  // it came from the caller's id and not from an incomplete world.
  handle_cheat_unlock_buildings(c.w, ClientId::server());
  EXPECT_EQ(c.w.get<BuildPermissions>(perms)->kinds.size(), 1u);
  EXPECT_TRUE(c.w.get<BuildPermissions>(perms)->kinds.count(BuildingType{}));
}

// Twelve kinds meet two slots: the first two in kind order get a full stack and the other ten find
// no room, which must not disturb what was placed.
TEST(Cheats, FullInventoryOnlyWarns) {
  CheatWorld c(2);
  handle_cheat_refill_inventory(c.w, ClientId::server());
  EXPECT_EQ(c.inv().slots[0], (ItemStack{ItemType::IronOre, 64}));
  EXPECT_EQ(c.inv().slots[1], (ItemStack{ItemType::CopperOre, 64}));
}

TEST(Cheats, F2InASinglePlayerGameReachesTheServerHandler) {
  DebugApp d;
  d.enter_game();
  // Serves only as a source for a filled item registry; its own mekframe plays no part here.
  CheatWorld src(12);
  d.w().insert_resource(src.w.resource<ItemRegistry>());
  MekframeInventory inv;
  inv.inner.slots.resize(12);
  const auto mek = d.w().spawn(inv, ControlledBy{ClientId::server().bits, {}, {}}).id();
  d.tap(KeyCode::F2);
  // One more frame after the press, so the request has time to travel from the key handler to the
  // server handler.
  d.app.update(std::chrono::milliseconds(16));
  EXPECT_EQ(d.w().get<MekframeInventory>(mek)->inner.slots[0], (ItemStack{ItemType::IronOre, 64}));
}

// ---- asset diagnostics

TEST(AssetDiagnostics, ReportLinesAndOrder) {
  AssetCensus c;
  c.images.push_back({1, 16, 16, 1024});
  // Images are pushed out of size order, and the third has no bytes. It still counts towards the
  // four in the first line but gets no line of its own, hence five lines: header, three images,
  // meshes.
  c.images.push_back({2, 1024, 1024, 4u * 1024 * 1024});
  c.images.push_back({3, 0, 0, 0});
  c.images.push_back({4, 512, 256, 512u * 1024});
  c.meshes = 2;
  c.mesh_bytes = 3u * 1024 * 1024 + 5;
  c.standard_materials = 4;
  c.scenes = 1;
  c.animation_clips = 6;
  const auto lines = asset_diagnostics_lines(c);
  ASSERT_EQ(lines.size(), 5u);
  // The sum is 1024 + 4194304 + 0 + 524288 = 4719616 bytes, about 4.5 MB, and is cut down to whole
  // megabytes.
  EXPECT_EQ(lines[0], "[asset_diag] Images: 4 (CPU total 4 MB)");
  EXPECT_EQ(lines[1], "[asset_diag]       4096 KB  image#2  1024x1024");
  EXPECT_EQ(lines[2], "[asset_diag]        512 KB  image#4  512x256");
  EXPECT_EQ(lines[3], "[asset_diag]          1 KB  image#1  16x16");
  EXPECT_EQ(lines[4], "[asset_diag] Meshes: 2 (CPU est. 3 MB)  Std Materials: 4  Scenes: 1  AnimClips: 6");
}

TEST(AssetDiagnostics, AtMostTwentyImagesAreListed) {
  AssetCensus c;
  for (std::uint32_t i = 1; i <= 25; ++i) c.images.push_back({i, 1, 1, i * 2048u});
  const auto lines = asset_diagnostics_lines(c);
  // The header, twenty images and the mesh line; the five smallest images are left out.
  EXPECT_EQ(lines.size(), 22u);
  EXPECT_NE(lines[1].find("image#25"), std::string::npos) << "largest first";
}

// The report the running game logs counts what the renderer's stores hold.
TEST(AssetDiagnostics, ReportCountsTheRendererStores) {
  DebugApp d;
  tw::render::Images images;
  tw::render::Image im;
  im.width = 2;
  im.height = 2;
  // Far more bytes than a 2x2 image needs, so the 4 KB in the report must come from the data's
  // size and not from the dimensions.
  im.data.resize(4096);
  images.add(im);
  d.w().insert_resource(std::move(images));
  tw::render::Materials mats;
  mats.add(tw::render::Material(tw::render::StandardMaterial{}));
  // A second material of another kind: the report's standard material count must stay at 1.
  mats.add(tw::render::Material(tw::render::CustomMaterial{}));
  d.w().insert_resource(std::move(mats));
  tw::render::Meshes meshes;
  meshes.add(tw::render::Mesh::cuboid({1, 1, 1}));
  d.w().insert_resource(std::move(meshes));
  std::ostringstream text;
  tw::log::Settings ls;
  ls.console = false;
  ls.extra_sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(text));
  tw::log::init(std::move(ls));
  d.enter_game();
  d.tap(KeyCode::F5);
  for (int i = 0; i < 320; ++i) d.app.update(std::chrono::milliseconds(16));  // past 5 s
  // The log is shut down before the stream is read, so no logger is still writing to it.
  tw::log::shutdown();
  const std::string all = text.str();
  EXPECT_NE(all.find("[asset_diag] Images: 1 (CPU total 0 MB)"), std::string::npos) << all;
  EXPECT_NE(all.find("       4 KB  image#1  2x2"), std::string::npos) << all;
  EXPECT_NE(all.find("[asset_diag] Meshes: 1 (CPU est. 0 MB)  Std Materials: 1  Scenes: 0  AnimClips: 0"),
            std::string::npos)
      << all;
}

TEST(AssetDiagnostics, FirstReportFiveSecondsAfterEnabling) {
  std::ostringstream text;
  auto capture = [&] {
    tw::log::Settings ls;
    ls.console = false;
    ls.extra_sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(text));
    tw::log::init(std::move(ls));
  };
  capture();
  DebugApp d;
  d.enter_game();
  d.tap(KeyCode::F5);
  for (int i = 0; i < 290; ++i) d.app.update(std::chrono::milliseconds(16));  // 4.66 s after the press
  tw::log::shutdown();
  EXPECT_NE(text.str().find("[asset_diag] enabled — logging every 5s"), std::string::npos);
  EXPECT_EQ(text.str().find("[asset_diag] Images:"), std::string::npos);
  // Starts the log again on the same stream, so the later text is appended to the part already
  // checked. The app and its report timer carry on untouched.
  capture();
  for (int i = 0; i < 30; ++i) d.app.update(std::chrono::milliseconds(16));  // past 5 s
  tw::log::shutdown();
  const std::string all = text.str();
  const auto images = all.find("[asset_diag] Images: 0 (CPU total 0 MB)");
  EXPECT_NE(images, std::string::npos);
  // The search starts at the image line, so the mesh line has to follow it.
  EXPECT_NE(all.find("[asset_diag] Meshes: 0", images), std::string::npos);
}
