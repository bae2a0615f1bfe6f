// Build and delete mode: the drag path rules, a drag rated as one placement, and the pilot's road in a headless
// game with the buildings' server handlers: the build menu, placing a dragged belt (one message per piece, the
// server builds exactly those), the ghost's colour out of range, step back, and deleting with a refund.
#include <glm/gtc/quaternion.hpp>

#include <fstream>
#include <iterator>

#include "asset/image.hpp"
#include "asset/plugin.hpp"
#include "audio/audio.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/extraction_sites/systems.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "core_game/mekframes/building_placement/belt_drag.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/building_placement/ghost.hpp"
#include "core_game/mekframes/building_placement/menu.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/camera_shake.hpp"
#include "core_game/mekframes/delete_mode/delete_mode.hpp"
#include "core_game/mekframes/hud/hud.hpp"
#include "core_game/mekframes/info_ui/info_ui.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/mekframe_plugin.hpp"
#include "core_game/mekframes/movement.hpp"
#include "core_game/mekframes/panel_style.hpp"
#include "core_game/players.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "core_game/shell_resources.hpp"
#include "core_game/step_back.hpp"
#include "core_game/terrain_v3/config.hpp"
#include "core_game/terrain_v3/load_library.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "input/input.hpp"
#include "localization/localization.hpp"
#include "log_capture.hpp"
#include "physics/physics.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"
#include "src/core_game/building_management/building_test_world.hpp"
#include "support/label_fit.hpp"
#include "support/shipped_texts.hpp"
#include "support/ui_fonts.hpp"
#include "ui/plugin.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using tw::input::ButtonInput;
using tw::input::KeyCode;
using tw::input::MouseButton;
using B = BuildingType;
using I = ItemType;
using R = BuildingRotation;

DragPiece straight(int x, int z, R r) { return {{x, 0, z}, r, B::BeltStraightLevel0}; }

std::vector<DragPiece> path(glm::ivec3 to, R rotation, std::optional<DragAxis> axis = std::nullopt,
                            B start_kind = B::BeltStraightLevel0) {
  BeltDragState d;
  d.active = true;
  d.current = to;
  d.rotation = rotation;
  d.building = start_kind;
  d.axis = axis ? axis : decide_drag_axis(d);
  return belt_drag_path(d, start_kind);
}

TEST(BeltDrag, LShapedPathsTurnThroughTheRightCorner) {
  struct Case {
    const char* what;
    std::vector<DragPiece> got, want;
  };
  const std::vector<Case> cases{
      {"x then +z: mirrored corner",
       path({3, 0, 2}, R::Degrees0),
       {straight(0, 0, R::Degrees0),
        straight(1, 0, R::Degrees0),
        straight(2, 0, R::Degrees0),
        {{3, 0, 0}, R::Degrees90, B::BeltCurveLevel0Mirror},
        straight(3, 1, R::Degrees270),
        straight(3, 2, R::Degrees270)}},
      {"x then -z: plain corner",
       path({3, 0, -2}, R::Degrees0),
       {straight(0, 0, R::Degrees0),
        straight(1, 0, R::Degrees0),
        straight(2, 0, R::Degrees0),
        {{3, 0, 0}, R::Degrees0, B::BeltCurveLevel0},
        straight(3, -1, R::Degrees90),
        straight(3, -2, R::Degrees90)}},
      {"undecided axis, drag rotation 0: z first",
       path({2, 0, 2}, R::Degrees0),
       {straight(0, 0, R::Degrees270),
        straight(0, 1, R::Degrees270),
        {{0, 0, 2}, R::Degrees270, B::BeltCurveLevel0},
        straight(1, 2, R::Degrees0),
        straight(2, 2, R::Degrees0)}},
      {"undecided axis, drag rotation 90: x first",
       path({1, 0, 1}, R::Degrees90),
       {straight(0, 0, R::Degrees0),
        {{1, 0, 0}, R::Degrees90, B::BeltCurveLevel0Mirror},
        straight(1, 1, R::Degrees270)}},
      {"axis along x kept, aim back over the start",
       path({0, 0, 2}, R::Degrees0, DragAxis::AlongX),
       {{{0, 0, 0}, R::Degrees90, B::BeltCurveLevel0Mirror},
        straight(0, 1, R::Degrees270),
        straight(0, 2, R::Degrees270)}},
      {"higher aim stays at the start's height",
       path({2, 3, 0}, R::Degrees0),
       {straight(0, 0, R::Degrees0), straight(1, 0, R::Degrees0), straight(2, 0, R::Degrees0)}},
      {"curve start exits -z and bends towards +x",
       path({3, 0, -3}, R::Degrees0, std::nullopt, B::BeltCurveLevel0),
       {{{0, 0, 0}, R::Degrees0, B::BeltCurveLevel0},
        straight(0, -1, R::Degrees90),
        straight(0, -2, R::Degrees90),
        {{0, 0, -3}, R::Degrees180, B::BeltCurveLevel0Mirror},
        straight(1, -3, R::Degrees0),
        straight(2, -3, R::Degrees0),
        straight(3, -3, R::Degrees0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  // Not a belt: one piece at the aim.
  BeltDragState d;
  d.current = {4, 0, 4};
  d.rotation = R::Degrees180;
  EXPECT_EQ(belt_drag_path(d, B::Fabricator), (std::vector<DragPiece>{{{4, 0, 4}, R::Degrees180, B::Fabricator}}));
}

struct CameraAim {
  glm::vec3 from, to;
};

class BuildMode : public test::BuildingWorld {
 protected:
  void add_more_plugins(tw::app::App& a) override {
    a.add_plugins(tw::transform::TransformPlugin{}, tw::physics::PhysicsPlugin{});
    a.init_resource<ButtonInput<KeyCode>>().init_resource<ButtonInput<MouseButton>>();
    a.add_message<tw::input::MouseMotion>();
    a.init_resource<SettingsGlobal>().init_resource<StepBackRequest>();
    a.add_plugins(InputOverrides{}, PlayersPlugin{}, Mekframes{});
  }

  void SetUp() override {
    test::BuildingWorld::SetUp();
    mek = spawn_mekframe({0, 0, 0}, {{I::StructuralIron, 20}, {I::LowPowerWire, 20}});
    world().insert(mek, ActiveMekFrame{});
    camera = world().spawn(tw::render::Camera3d{}, tw::transform::Transform{}, tw::transform::GlobalTransform{}).id();
    aim({{0, 5, 0}, {0, 0, 0}});
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Mekframe);
    frame();
  }

  void aim(CameraAim a) {
    const glm::quat q = glm::quatLookAt(
        glm::normalize(a.to - a.from),
        std::abs(a.to.x - a.from.x) + std::abs(a.to.z - a.from.z) > 0 ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, -1));
    *world().get_mut<tw::transform::Transform>(camera) = tw::transform::Transform{a.from, q, glm::vec3(1.0f)};
    frame();  // the world transform follows at the end of the frame
    frame();
  }
  void frame() {
    test::BuildingWorld::frame(std::chrono::milliseconds(50));
    world().resource_mut<ButtonInput<KeyCode>>().clear();
    world().resource_mut<ButtonInput<MouseButton>>().clear();
  }
  void tap(KeyCode k) {
    world().resource_mut<ButtonInput<KeyCode>>().press(k);
    frame();
    world().resource_mut<ButtonInput<KeyCode>>().release(k);
    frame();
    frame();
  }
  void step_back() {
    world().resource_mut<StepBackRequest>() = {true, false, false};
    frame();
    frame();
  }
  MekframeStates state() { return world().resource<tw::app::State<MekframeStates>>().get(); }
  BuildingPlacementMode placement() { return world().resource<tw::app::State<BuildingPlacementMode>>().get(); }
  bool menu_open() { return !world().query<Entity, tw::ecs::With<BuildMenu>>().is_empty(); }
  // The menu layer's press on a button, as the UI would report it.
  void press(Entity button) {
    world().insert(button, tw::ui::Interaction::Pressed);
    frame();
    if (world().contains(button)) world().insert(button, tw::ui::Interaction::None);
    frame();
    frame();
  }
  std::optional<Entity> button_for(B kind) {
    for (auto [e, b] : world().query<Entity, const BuildingButton&>())
      if (b.building == kind) return e;
    return std::nullopt;
  }
  void choose(B kind, MekframeBuildMenuState tab) {
    tap(KeyCode::KeyE);
    ASSERT_TRUE(menu_open());
    press(*world().resource<MekframeBuildMenuResource>().category_buttons[std::size_t(tab)]);
    const auto b = button_for(kind);
    ASSERT_TRUE(b);
    press(*b);
    ASSERT_EQ(placement(), BuildingPlacementMode::place(kind));
    for (int i = 0; i < 4; ++i) frame();  // the closed pop-up's grace period: the choosing click does not place
  }
  std::vector<std::pair<Entity, bool>> ghosts() {
    std::vector<std::pair<Entity, bool>> g;
    for (auto [e, m] : world().query<Entity, const GhostMaterial&, tw::ecs::With<BuildingGhost>>())
      g.emplace_back(e, m.valid);
    return g;
  }
  const Inventory& inventory() { return world().get<MekframeInventory>(mek)->inner; }
  // A building the server placed, with a collider the pilot's aim meets.
  Entity place_aimable(B kind, glm::ivec3 anchor) {
    send(PlaceBuildingMessage{mek, anchor, kind, R::Degrees0});
    const Entity b = *world().resource<SpatialGrid>().at(anchor);
    world().insert(b, tw::physics::RigidBody::fixed(), tw::physics::Collider::box({1.5f, 1.0f, 0.5f}),
                   tw::physics::CollisionLayers{kBuildingColliderMembership, kBuildingColliderFilters});
    return b;
  }

  Entity mek, camera;
};

TEST_F(BuildMode, ActionsMenuAndStepBackMoveBetweenTheStates) {
  EXPECT_EQ(state(), MekframeStates::Moving);
  tap(KeyCode::KeyE);
  EXPECT_EQ(state(), MekframeStates::Building);
  EXPECT_TRUE(placement().is_base());
  EXPECT_TRUE(menu_open());
  EXPECT_EQ((world().query<Entity, tw::ecs::With<BuildMenu>>().count()), 1u);
  EXPECT_TRUE(world().resource<InputOverrideState>().popup_open);
  tap(KeyCode::KeyV);  // the open menu is a pop-up: the movement action waits
  EXPECT_EQ(state(), MekframeStates::Building);
  step_back();
  EXPECT_EQ(state(), MekframeStates::Moving);
  EXPECT_FALSE(menu_open());
  EXPECT_FALSE(world().resource<InputOverrideState>().popup_open);

  choose(B::Fabricator, MekframeBuildMenuState::Production);
  EXPECT_FALSE(menu_open());
  EXPECT_EQ(ghosts().size(), 1u);
  tap(KeyCode::KeyM);  // a fabricator has no mirror twin
  EXPECT_FALSE(world().resource<BuildingRotationState>().mirrored);
  tap(KeyCode::KeyR);
  EXPECT_EQ(world().resource<BuildingRotationState>().rotation, R::Degrees90);
  step_back();  // placing: back to the menu
  EXPECT_EQ(state(), MekframeStates::Building);
  EXPECT_TRUE(placement().is_base());
  EXPECT_TRUE(menu_open());
  EXPECT_TRUE(ghosts().empty());
  step_back();
  EXPECT_EQ(state(), MekframeStates::Moving);
  world().resource_mut<StepBackRequest>() = {true, false, false};
  frame();  // in Moving the request is left for the generic resolution
  EXPECT_FALSE(world().resource<StepBackRequest>().handled);
}

// A run is followed by its log: each mode the pilot enters is one line, in the order entered.
TEST_F(BuildMode, EachEnteredModeIsOneLineOfTheLog) {
  tw::test::LogCapture log;
  choose(B::Fabricator, MekframeBuildMenuState::Production);
  step_back();
  step_back();
  const std::string text = log.text();
  std::size_t at = 0;
  for (const char* line : {"Entered mekframe state Building", "Entered build mode PlaceBuilding(Fabricator)",
                           "Entered build mode MekframeBase", "Entered mekframe state Moving"}) {
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in order in\n" << text;
    ++at;
  }
}

// The menu's focus walks its tabs with the keys and with a held stick, which repeats after its first delay.
TEST_F(BuildMode, TheHeldStickRepeatsTheMenuFocusStep) {
  tap(KeyCode::KeyE);
  ASSERT_TRUE(menu_open());
  const auto tabs = world().resource<MekframeBuildMenuResource>().category_buttons;
  const auto focused = [&] { return world().resource<tw::ui::InputFocus>().focused; };
  EXPECT_EQ(focused(), tabs[0]);
  const Entity pad = world().spawn(tw::input::Gamepad{}).id();
  auto stick_y = [&](float y) {
    world().get_mut<tw::input::Gamepad>(pad)->axes[{tw::input::GamepadAxis::LeftStickY}] = y;
  };
  stick_y(-1.0f);
  frame();
  EXPECT_EQ(focused(), tabs[1]);
  frame();
  frame();
  EXPECT_EQ(focused(), tabs[1]) << "no repeat before the first delay";
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(focused(), tabs[2]) << "one repeat 0.35 s after the first step";
  stick_y(0.0f);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(focused(), tabs[2]);
  tap(KeyCode::KeyW);
  EXPECT_EQ(focused(), tabs[1]);
  EXPECT_EQ(world().resource<tw::app::State<MekframeBuildMenuState>>().get(), MekframeBuildMenuState::Extraction);
}

// A language change while the menu is open relabels all of it, the building buttons with the rest.
// Focus on a building button scrolls its row to the top of the grid (rows of four, 157 px each), and the
// interact action of the gamepad chooses the focused building.
TEST_F(BuildMode, TheFocusedBuildingScrollsIntoViewAndTheGamepadChoosesIt) {
  tap(KeyCode::KeyE);
  ASSERT_TRUE(menu_open());
  press(
      *world().resource<MekframeBuildMenuResource>().category_buttons[std::size_t(MekframeBuildMenuState::Logistics)]);
  const auto buttons = world().resource<MekframeBuildMenuResource>().building_buttons;
  ASSERT_GE(buttons.size(), 10u);
  const Entity area = *world().resource<MekframeBuildMenuResource>().scroll_area;
  struct Case {
    std::size_t focused;
    float scroll;
  };
  for (const Case c : {Case{0, 0}, Case{5, 157}, Case{9, 314}, Case{3, 0}, Case{8, 314}}) {
    SCOPED_TRACE(c.focused);
    world().resource_mut<tw::ui::InputFocus>().set(buttons[c.focused]);
    frame();
    EXPECT_EQ(world().get<tw::ui::ScrollPosition>(area)->y, c.scroll);
  }
  const B chosen = world().get<BuildingButton>(buttons[8])->building;
  const Entity pad = world().spawn(tw::input::Gamepad{}).id();
  world().get_mut<tw::input::Gamepad>(pad)->buttons.press(tw::input::GamepadButton{tw::input::GamepadButton::South});
  frame();
  world().get_mut<tw::input::Gamepad>(pad)->buttons.clear();
  frame();  // the chosen mode is entered the frame after
  EXPECT_EQ(placement(), BuildingPlacementMode::place(chosen));
  EXPECT_FALSE(menu_open());
}

// The wheel over the grid scrolls its area by twice the wheel's pixels (24 a line), never above the top.
TEST_F(BuildMode, TheWheelOverTheGridScrollsItsArea) {
  app->add_message<tw::ui::MouseWheelMessage>();
  world().init_resource<tw::ui::UiHoverMap>();
  tap(KeyCode::KeyE);
  ASSERT_TRUE(menu_open());
  press(
      *world().resource<MekframeBuildMenuResource>().category_buttons[std::size_t(MekframeBuildMenuState::Logistics)]);
  const auto buttons = world().resource<MekframeBuildMenuResource>().building_buttons;
  ASSERT_FALSE(buttons.empty());
  const Entity area = *world().resource<MekframeBuildMenuResource>().scroll_area;
  struct Case {
    float lines;
    bool over_grid;
    float scroll;
  };
  for (const Case c : {Case{-1, true, 48}, Case{-2, true, 144}, Case{-1, false, 144}, Case{10, true, 0}}) {
    SCOPED_TRACE(c.lines);
    world().resource_mut<tw::ui::UiHoverMap>().map[tw::ui::kMousePointer] =
        c.over_grid ? std::vector<Entity>{buttons.front()} : std::vector<Entity>{};
    world().write_message(tw::ui::MouseWheelMessage{{0, c.lines}, tw::ui::WheelUnit::Line});
    frame();
    EXPECT_EQ(world().get<tw::ui::ScrollPosition>(area)->y, c.scroll);
  }
}

TEST_F(BuildMode, ALanguageChangeRelabelsTheOpenMenusBuildingButtons) {
  world().insert_resource(testing::shipped_texts("en-US"));
  tap(KeyCode::KeyE);
  ASSERT_TRUE(menu_open());
  const auto labels = [&] {
    std::vector<std::pair<B, std::string>> out;
    for (auto [l, text] : world().query<const BuildingButtonLabel&, const tw::ui::Text&>())
      out.emplace_back(l.building, text.value);
    return out;
  };
  ASSERT_FALSE(labels().empty());
  for (const char* language : {"de-DE", "en-US"}) {
    SCOPED_TRACE(language);
    world().insert_resource(testing::shipped_texts(language));
    frame();
    const auto& texts = world().resource<LoadedLocalization>();
    for (const auto& [kind, text] : labels()) {
      const auto* entry = find_building(texts.core.buildings, building_type_id(kind));
      ASSERT_TRUE(entry) << building_type_id(kind);
      EXPECT_EQ(text, entry->name) << building_type_id(kind);
    }
    for (const tw::ui::Text& t : world().query<const tw::ui::Text&, tw::ecs::With<BuildMenuTitleText>>())
      EXPECT_EQ(t.value, texts.core.mekframe.build_menu.title);
  }
}

// Every logistics kind shows its name in both languages, the mirrored level-1 curve too: its id, one long word,
// ran out of its button.
TEST_F(BuildMode, EveryLogisticsButtonShowsItsBuildingsNameInBothLanguages) {
  for (const char* language : {"en-US", "de-DE"}) {
    SCOPED_TRACE(language);
    world().insert_resource(testing::shipped_texts(language));
    tap(KeyCode::KeyE);
    ASSERT_TRUE(menu_open());
    press(*world()
               .resource<MekframeBuildMenuResource>()
               .category_buttons[std::size_t(MekframeBuildMenuState::Logistics)]);
    bool mirror_seen = false;
    for (auto [l, text] : world().query<const BuildingButtonLabel&, const tw::ui::Text&>()) {
      EXPECT_NE(text.value, building_type_id(l.building));
      mirror_seen = mirror_seen || l.building == B::BeltCurveLevel1Mirror;
    }
    EXPECT_TRUE(mirror_seen);
    step_back();
  }
}

// Build mode with the asset server, whose clips the placement sounds play.
class PlacementSounds : public BuildMode {
 protected:
  void add_more_plugins(tw::app::App& a) override {
    BuildMode::add_more_plugins(a);
    a.add_plugins(tw::asset::EmbeddedAssetPlugin{}, tw::asset::AssetPlugin{});
    // The mekframe's model is not among the test's assets; its clips are not asked for.
    a.insert_resource(MekframeAnimations{});
  }
  // Players of `clip` spawned so far (nothing plays them here, so none ends).
  std::size_t players_of(const tw::asset::Handle<tw::asset::AudioClip>& clip) {
    const auto wanted = world().resource<tw::asset::AssetServer>().get_shared(clip);
    std::size_t n = 0;
    for (const tw::audio::AudioPlayer& p : world().query<const tw::audio::AudioPlayer&>()) n += p.clip == wanted;
    return n;
  }
};

// Turning the ghost and mirroring it play the rotate sound once each, a building the server builds the build
// sound once.
TEST_F(PlacementSounds, RotateMirrorAndBuildEachPlayTheirSoundOnce) {
  auto& server = world().resource<tw::asset::AssetServer>();
  const BuildingPlacementAudioAssets sounds{server.add(tw::asset::AudioClip{{1}, 1, 8000, 1}),
                                            server.add(tw::asset::AudioClip{{2}, 1, 8000, 1})};
  world().insert_resource(sounds);
  choose(B::BeltCurveLevel0, MekframeBuildMenuState::Logistics);
  aim({{0, 5, 0}, {2, 0, 2}});
  struct Case {
    const char* what;
    std::function<void()> act;
    std::size_t rotate, build;  // players so far
  };
  const std::vector<Case> cases{
      {"rotated", [&] { tap(KeyCode::KeyR); }, 1, 0},
      {"mirrored", [&] { tap(KeyCode::KeyM); }, 2, 0},
      {"placed",
       [&] {
         world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
         frame();
         world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
         for (int i = 0; i < 3; ++i) frame();
       },
       2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(players_of(sounds.rotate_sound), c.rotate);
    EXPECT_EQ(players_of(sounds.build_sound), c.build);
  }
  EXPECT_EQ(count_buildings(B::BeltCurveLevel0) + count_buildings(B::BeltCurveLevel0Mirror), 1u);
}

// The menu's focus map: the tabs loop top to bottom, the active tab leads east to the first building and every
// row's first building back west to it, rows of four join east-west and columns north-south, nothing wraps.
TEST(BuildMenuNavigation, TabsLoopAndTheGridJoinsInRowsOfFourWithoutWrapping) {
  tw::ecs::World w;
  MekframeBuildMenuResource menu;
  for (auto& t : menu.category_buttons) t = w.spawn().id();
  for (int i = 0; i < 6; ++i) menu.building_buttons.push_back(w.spawn().id());
  menu.active_category = MekframeBuildMenuState::Extraction;
  tw::ui::DirectionalNavigationMap map;
  map.add_edge(menu.building_buttons[5], menu.building_buttons[0], tw::ui::CompassOctant::East);  // an old map's
  rebuild_build_menu_navigation(menu, map);
  const auto tab = [&](int i) { return std::optional<Entity>(*menu.category_buttons[std::size_t(i)]); };
  const auto b = [&](int i) { return std::optional<Entity>(menu.building_buttons[std::size_t(i)]); };
  using D = tw::ui::CompassOctant;
  struct Case {
    const char* what;
    std::optional<Entity> from;
    D direction;
    std::optional<Entity> to;
  };
  const std::vector<Case> cases{
      {"first tab up wraps to the last", tab(0), D::North, tab(3)},
      {"last tab down wraps to the first", tab(3), D::South, tab(0)},
      {"a tab down", tab(1), D::South, tab(2)},
      {"the active tab east", tab(1), D::East, b(0)},
      {"another tab east", tab(0), D::East, std::nullopt},
      {"a row's first west", b(0), D::West, tab(1)},
      {"the second row's first west", b(4), D::West, tab(1)},
      {"within a row west", b(2), D::West, b(1)},
      {"within a row east", b(1), D::East, b(2)},
      {"a row's last east, no wrap", b(3), D::East, std::nullopt},
      {"the last button east: the old map is gone", b(5), D::East, std::nullopt},
      {"a column down", b(1), D::South, b(5)},
      {"a column up", b(4), D::North, b(0)},
      {"a column without a second row", b(2), D::South, std::nullopt},
      {"the top row up", b(0), D::North, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(map.get_neighbor(*c.from, c.direction), c.to);
  }
}

// Hovering or focusing a building previews its cost against the mekframe's inventory in the HUD; the hovered
// one wins over the focused one, and nothing previewed clears the preview.
TEST_F(BuildMode, TheMenuPreviewsTheHoveredOrFocusedBuildingsCost) {
  world().insert_resource(testing::shipped_texts("en-US"));
  tap(KeyCode::KeyE);
  ASSERT_TRUE(menu_open());
  struct Case {
    const char* what;
    std::uint32_t wire;  // low-power wire in the inventory, beside 20 structural iron
    std::optional<B> hovered, focused;
    std::optional<std::string> text;
    std::vector<CostLine> lines;
    bool insufficient;
  };
  const std::vector<Case> cases{
      {"focused, short of wire",
       0,
       std::nullopt,
       B::Fabricator,
       "Fabricator \u2014 Cost",
       {{20, 2, I::StructuralIron}, {0, 2, I::LowPowerWire}},
       true},
      {"focused, all there",
       20,
       std::nullopt,
       B::Fabricator,
       "Fabricator \u2014 Cost",
       {{20, 2, I::StructuralIron}, {20, 2, I::LowPowerWire}},
       false},
      {"hovered over focused",
       20,
       B::Furnace,
       B::Fabricator,
       "Furnace \u2014 Cost",
       {{0, 2, I::IronIngot}, {0, 2, I::CopperIngot}, {20, 1, I::LowPowerWire}},
       true},
      {"neither", 20, std::nullopt, std::nullopt, std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& wire = world().get_mut<MekframeInventory>(mek)->inner.slots[1];
    wire = c.wire ? std::optional(ItemStack{I::LowPowerWire, c.wire}) : std::nullopt;
    for (auto [e, button] : world().query<Entity, const BuildingButton&>())
      world().insert(e, c.hovered == button.building ? tw::ui::Interaction::Hovered : tw::ui::Interaction::None);
    auto& focus = world().resource_mut<tw::ui::InputFocus>();
    focus.clear();
    if (c.focused) focus.set(*button_for(*c.focused));
    frame();
    const auto& preview = world().resource<BuildStatusOverrideState>().menu_preview;
    ASSERT_EQ(preview.has_value(), c.text.has_value());
    if (!preview) continue;
    EXPECT_EQ(preview->text, *c.text);
    EXPECT_TRUE(preview->compact);
    EXPECT_EQ(preview->cost_lines, c.lines);
    EXPECT_EQ(preview->insufficient, c.insufficient);
  }
}

// The build menu laid out by the UI layer with the base UI's fonts, as on the player's screen.
class BuildMenuLayout : public BuildMode {
 protected:
  void add_more_plugins(tw::app::App& a) override {
    BuildMode::add_more_plugins(a);
    a.add_plugins(tw::asset::EmbeddedAssetPlugin{}, tw::asset::AssetPlugin{}, tw::ui::UiPlugin{});
    // The mekframe's model is not among the test's assets; its clips are not asked for.
    a.insert_resource(MekframeAnimations{});
  }
  void SetUp() override {
    BuildMode::SetUp();
    world().resource_mut<tw::ui::UiViewport>().size = {1280, 720};
  }
  // A mouse click on a laid-out node: the UI layer sets its Interaction from the pointer.
  void click(Entity node) {
    const auto& c = *world().get<tw::ui::ComputedNode>(node);
    const tw::ui::Vec2 at{c.position.x + c.size.x / 2, c.position.y + c.size.y / 2};
    for (const bool down : {false, true, false}) {
      tw::ui::PointerInput in;
      in.position = at;
      in.pressed[0] = down;
      world().resource_mut<tw::ui::PointerInputs>().pointers = {in};
      frame();
    }
  }
  // Every text of the open menu that does not fit its box, every building label not inside its button's padding
  // (where it runs over the frame) and every icon the label leaves less than its 100 px.
  std::vector<std::string> misfits() {
    const Entity menu = *world().query<Entity, tw::ecs::With<BuildMenu>>().single();
    std::vector<std::string> out = testing::label_misfits(world(), menu);
    for (auto [e, text] : world().query<Entity, const tw::ui::Text&, tw::ecs::With<BuildingButtonLabel>>())
      if (const auto why = testing::clipped_by_its_box(world(), e))
        out.push_back(fmt::format("\"{}\": {}", text.value, *why));
    // A label taller than the room under the icon squeezes the icon.
    for (auto [b, kids] : world().query<const BuildingButton&, const tw::ecs::Children&>())
      if (const float h = world().get<tw::ui::ComputedNode>(kids.list().front())->size.y; h < 99.5f)
        out.push_back(fmt::format("{}: icon {:.0f} px high", building_type_id(b.building), h));
    return out;
  }
};

TEST_F(BuildMenuLayout, EveryLabelStaysInsideItsBoxWithEitherFontInBothLanguages) {
  struct Case {
    testing::UiFontSet fonts;
    const char* language;
  };
  for (const Case c : {Case{testing::UiFontSet::Shipped, "en-US"}, Case{testing::UiFontSet::Shipped, "de-DE"},
                       Case{testing::UiFontSet::Fallback, "en-US"}, Case{testing::UiFontSet::Fallback, "de-DE"}}) {
    world().insert_resource(testing::ui_fonts(world().resource<tw::asset::AssetServer>(), c.fonts));
    world().insert_resource(testing::shipped_texts(c.language));
    tap(KeyCode::KeyE);
    ASSERT_TRUE(menu_open());
    for (std::size_t tab = 0; tab < 4; ++tab) {
      SCOPED_TRACE(fmt::format("{} fonts, {}, tab {}", c.fonts == testing::UiFontSet::Shipped ? "shipped" : "fallback",
                               c.language, tab));
      click(*world().resource<MekframeBuildMenuResource>().category_buttons[tab]);
      ASSERT_EQ(world().resource<MekframeBuildMenuResource>().active_category, MekframeBuildMenuState(tab));
      for (int i = 0; i < 3; ++i) frame();  // labels fit to the layout of the frame before
      EXPECT_EQ(misfits(), std::vector<std::string>{});
    }
    step_back();
    ASSERT_FALSE(menu_open());
  }
}

TEST_F(BuildMode, ADraggedBeltGoesOutAsOneMessagePerPieceAndTheServerBuildsThem) {
  choose(B::BeltStraightLevel0, MekframeBuildMenuState::Logistics);
  world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
  frame();
  aim({{3, 5, 2}, {3, 0, 2}});
  EXPECT_EQ(world().resource<BeltDragState>().pieces.size(), 6u);
  EXPECT_EQ(ghosts().size(), 6u);
  for (auto [g, valid] : ghosts()) EXPECT_TRUE(valid);
  world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
  frame();
  frame();
  EXPECT_FALSE(world().resource<BeltDragState>().active);
  EXPECT_EQ(count_buildings(B::BeltStraightLevel0), 5u);
  EXPECT_EQ(count_buildings(B::BeltCurveLevel0Mirror), 1u);
  const auto& grid = world().resource<SpatialGrid>();
  for (glm::ivec3 c : {glm::ivec3(0, 0, 0), glm::ivec3(2, 0, 0), glm::ivec3(3, 0, 0), glm::ivec3(3, 0, 2)})
    EXPECT_TRUE(grid.at(c)) << c.x << "," << c.z;
  EXPECT_EQ(inventory_count(inventory(), I::StructuralIron), 14u);
}

// Placing shakes the pilot's camera by the building's category, production weakly and extraction strongly, the
// others not; the power view is forced while a power-network building is chosen and only then.
TEST_F(BuildMode, PlacingShakesByCategoryAndAPowerBuildingForcesThePowerView) {
  struct Case {
    B kind;
    MekframeBuildMenuState tab;
    glm::vec3 aim_at;
    std::vector<bool> shakes;  // the requests' strong flags
    bool power_view;
  };
  auto& sites = world().resource_mut<ExtractionLocations>().sites;
  for (int x = -5; x <= 1; ++x)
    for (int z = -8; z <= -2; ++z) sites[{x, -1, z}] = ExtractionSite{I::IronOre, 0.5f};
  for (auto& slot : world().get_mut<MekframeInventory>(mek)->inner.slots) slot = ItemStack{I::StructuralIron, 50};
  world().get_mut<MekframeInventory>(mek)->inner.slots[1] = ItemStack{I::LowPowerWire, 50};
  world().get_mut<MekframeInventory>(mek)->inner.slots[2] = ItemStack{I::IronIngot, 50};
  for (const Case& c : {Case{B::Fabricator, MekframeBuildMenuState::Production, {3, 0, 3}, {false}, false},
                        Case{B::MiningMachine, MekframeBuildMenuState::Extraction, {-2, 0, -5}, {true}, false},
                        Case{B::BeltStraightLevel0, MekframeBuildMenuState::Logistics, {-3, 0, 3}, {}, false},
                        Case{B::PowerPole, MekframeBuildMenuState::Special, {3, 0, -1}, {}, true}}) {
    SCOPED_TRACE(building_type_id(c.kind));
    choose(c.kind, c.tab);
    EXPECT_EQ(world().resource<PlacementVisualizationState>().active, c.power_view);
    aim({{0, 5, 0}, c.aim_at});
    const std::size_t built = count_buildings(c.kind);
    tw::ecs::MessageCursor cursor;
    cursor.next = world().resource<tw::ecs::Messages<MekframePlacementShakeRequested>>().next_id();
    world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
    frame();
    world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
    frame();
    std::vector<bool> shakes;
    for (const auto& m :
         tw::ecs::read_messages(world().resource<tw::ecs::Messages<MekframePlacementShakeRequested>>(), cursor))
      shakes.push_back(m.strong);
    EXPECT_EQ(shakes, c.shakes);
    frame();
    EXPECT_EQ(count_buildings(c.kind), built + 1) << "placed";
    step_back();
    step_back();
    EXPECT_FALSE(world().resource<PlacementVisualizationState>().active) << "out of build mode";
  }
}

// The delete toggle leaves build mode while placing: the ghosts and a drag in progress go with it.
TEST_F(BuildMode, SwitchingToDeleteModeWhilePlacingTakesTheGhostsAlong) {
  choose(B::BeltStraightLevel0, MekframeBuildMenuState::Logistics);
  ASSERT_EQ(ghosts().size(), 1u);
  tap(KeyCode::KeyC);
  EXPECT_EQ(state(), MekframeStates::Deleting);
  EXPECT_TRUE(ghosts().empty()) << "a single ghost";

  choose(B::BeltStraightLevel0, MekframeBuildMenuState::Logistics);
  world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
  frame();
  aim({{3, 5, 2}, {3, 0, 2}});
  ASSERT_EQ(ghosts().size(), 6u);
  tap(KeyCode::KeyC);
  EXPECT_EQ(state(), MekframeStates::Deleting);
  EXPECT_TRUE(ghosts().empty()) << "a drag's ghosts";
  EXPECT_FALSE(world().resource<BeltDragState>().active);
  world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
  frame();
  frame();
  EXPECT_EQ(count_buildings(B::BeltStraightLevel0), 0u) << "the abandoned drag places nothing";
}

// Stepping back to the menu in the middle of a drag drops the drag: the next belt starts afresh where it is aimed.
TEST_F(BuildMode, SteppingBackMidDragDropsTheDrag) {
  choose(B::BeltStraightLevel0, MekframeBuildMenuState::Logistics);
  world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
  frame();
  aim({{3, 5, 2}, {3, 0, 2}});
  ASSERT_EQ(ghosts().size(), 6u);
  step_back();
  EXPECT_TRUE(placement().is_base());
  EXPECT_TRUE(ghosts().empty());
  EXPECT_FALSE(world().resource<BeltDragState>().active);
  world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
  frame();
  press(*button_for(B::BeltStraightLevel0));
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(ghosts().size(), 1u);
  EXPECT_EQ(count_buildings(B::BeltStraightLevel0), 0u);
}

// Step back as the game arbitrates it: the right mouse button's request through the step-back plug-in's order
// of the screens in front, with the mekframe's information panel among them.
class StepBackOrder : public BuildMode {
 protected:
  void add_more_plugins(tw::app::App& a) override {
    BuildMode::add_more_plugins(a);
    a.add_plugins(StepBackPlugin{}, MekframeInfoUi{});
    a.insert_resource(BaseUiAssets{});
    a.insert_resource(testing::shipped_texts("en-US"));
  }
  void right_click() {
    world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Right});
    frame();
    world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Right});
    frame();
    frame();
  }
  std::size_t info_panels() { return world().query<Entity, tw::ecs::With<MekframeInfoPopup>>().count(); }
};

// With the information panel opened while placing, a right click closes the panel alone; the next one steps
// back from placing to the menu.
TEST_F(StepBackOrder, WhilePlacingTheFirstRightClickClosesOnlyTheInformationPanel) {
  choose(B::PowerPole, MekframeBuildMenuState::Special);
  tap(KeyCode::KeyZ);
  ASSERT_EQ(info_panels(), 1u);
  right_click();
  EXPECT_EQ(info_panels(), 0u);
  EXPECT_EQ(state(), MekframeStates::Building);
  EXPECT_EQ(placement(), BuildingPlacementMode::place(B::PowerPole));
  EXPECT_FALSE(world().resource<InputOverrideState>().popup_open);
  right_click();
  EXPECT_EQ(state(), MekframeStates::Building);
  EXPECT_TRUE(placement().is_base());
  EXPECT_TRUE(menu_open());
  right_click();
  EXPECT_EQ(state(), MekframeStates::Moving);
  EXPECT_FALSE(menu_open());
}

// A slow click on the menu's building outlasts the closed pop-up's grace: its release must not place the building
// wherever the pilot happens to look. The next click does.
TEST_F(BuildMode, TheReleaseOfTheClickThatChoseTheBuildingPlacesNothing) {
  world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
  frame();
  choose(B::Fabricator, MekframeBuildMenuState::Production);
  aim({{0, 5, 0}, {0, 0, -5}});
  ASSERT_TRUE(ghosts().size() == 1u && ghosts()[0].second);
  world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
  frame();
  frame();
  EXPECT_EQ(count_buildings(B::Fabricator), 0u);
  world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
  frame();
  world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
  frame();
  frame();
  EXPECT_EQ(count_buildings(B::Fabricator), 1u);
}

// The story layer's building block holds placing too: a pilot who was already placing when it came places
// nothing until building input is given back.
TEST_F(BuildMode, BlockedBuildingInputPlacesNothingUntilItIsFreed) {
  choose(B::Fabricator, MekframeBuildMenuState::Production);
  aim({{0, 5, 0}, {0, 0, -5}});
  ASSERT_TRUE(ghosts().size() == 1u && ghosts()[0].second);
  const auto click = [&] {
    world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
    frame();
    world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
    frame();
    frame();
  };
  for (const auto kind : {InputRestrictionEvent::Kind::DisableBuilding, InputRestrictionEvent::Kind::DisableAllInput}) {
    world().write_message(InputRestrictionEvent{kind, std::nullopt});
    frame();
    click();
    EXPECT_EQ(count_buildings(B::Fabricator), 0u) << debug_string(InputRestrictionEvent{kind, std::nullopt});
    world().write_message(InputRestrictionEvent::enable_all());
    frame();
  }
  click();
  EXPECT_EQ(count_buildings(B::Fabricator), 1u);
}

TEST_F(BuildMode, TheGhostTurnsRedOutOfRangeAndPlacingThenSendsNothing) {
  choose(B::Fabricator, MekframeBuildMenuState::Production);
  aim({{0, 5, 0}, {0, 0, -5}});
  ASSERT_EQ(ghosts().size(), 1u);
  EXPECT_TRUE(ghosts()[0].second);
  aim({{0, 5, 0}, {0, 0, -11}});
  EXPECT_FALSE(ghosts()[0].second);
  const auto ev = PlacementView::of(world()).evaluate({}, B::Fabricator, {}, inventory());
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->issues, (std::vector<PlacementIssue>{PlacementIssue::OutOfRange}));
  world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
  frame();
  world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
  frame();
  EXPECT_EQ(count_buildings(B::Fabricator), 0u);
}

TEST_F(BuildMode, ADragBeyondTheMaterialsIsRatedShortAsAWhole) {
  auto& inv = world().get_mut<MekframeInventory>(mek)->inner;
  inv.slots[0] = ItemStack{I::StructuralIron, 4};
  std::vector<DragPiece> five;
  for (int x = 0; x < 5; ++x) five.push_back(straight(x, 0, R::Degrees0));
  const PlacementEvaluation ev = PlacementView::of(world()).drag_path(five, inventory(), std::nullopt);
  EXPECT_EQ(ev.issues, (std::vector<PlacementIssue>{PlacementIssue::InsufficientMaterials}));
  EXPECT_EQ(ev.cost_lines, (std::vector<CostLine>{{4, 5, I::StructuralIron}}));
  EXPECT_EQ(ev.anchor, glm::ivec3(4, 0, 0));
}

// The server measures a placement's reach from the mekframe to the piece's cells, 10 m at most, and refuses each
// piece beyond it. A drag is rated by the same rule before release, and as the release is all or nothing, one
// piece beyond the reach turns the whole path red: the drag carries the reason, and its release sends nothing.
// A path within reach is blue throughout and built whole.
TEST_F(BuildMode, ADragWithAPieceBeyondTheReachIsRedThroughoutAndNothingIsPlaced) {
  struct Case {
    float mekframe_x;
    int drag_to_x;
  };
  const std::vector<Case> cases{{0.0f, 14}, {4.0f, 14}, {0.0f, 10}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const float z = 2.0f * float(i);  // each drag on a row of its own
    SCOPED_TRACE(i);
    world().get_mut<tw::transform::Transform>(mek)->translation = {c.mekframe_x, 0.0f, z};
    world().get_mut<MekframeInventory>(mek)->inner.slots[0] = ItemStack{I::StructuralIron, 20};
    aim({{0, 5, z}, {0, 0, z}});
    choose(B::BeltStraightLevel0, MekframeBuildMenuState::Logistics);
    world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
    frame();
    aim({{float(c.drag_to_x), 5, z}, {float(c.drag_to_x), 0, z}});
    ASSERT_EQ(world().resource<BeltDragState>().pieces.size(), std::size_t(c.drag_to_x + 1));
    // A belt's cell reaches half a metre either side of its anchor.
    bool any_beyond = false;
    for (int x = 0; x <= c.drag_to_x; ++x)
      any_beyond = any_beyond || std::abs(float(x) - c.mekframe_x) - 0.5f > kPlacementRange;
    std::size_t rated = 0;
    for (auto [index, material] :
         world().query<const GhostIndex&, const GhostMaterial&, tw::ecs::With<BuildingGhost>>()) {
      EXPECT_EQ(material.valid, !any_beyond) << "piece " << index.index;
      ++rated;
    }
    EXPECT_EQ(rated, std::size_t(c.drag_to_x + 1));
    const auto ev =
        PlacementView::of(world()).evaluate(world().resource<BeltDragState>(), B::BeltStraightLevel0, {}, inventory());
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->has(PlacementIssue::OutOfRange), any_beyond);
    const std::size_t before = count_buildings(B::BeltStraightLevel0);
    world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
    frame();
    frame();
    EXPECT_EQ(count_buildings(B::BeltStraightLevel0) - before, any_beyond ? 0u : std::size_t(c.drag_to_x + 1));
    step_back();
    step_back();
  }
}

TEST_F(BuildMode, HoldingOnABuildingDeletesItAndRefundsItsCost) {
  const Entity f = place_aimable(B::Fabricator, {0, 0, -2});
  const std::uint32_t iron_before = inventory_count(inventory(), I::StructuralIron);
  aim({{0, 1, 0}, {0, 0.5f, -2}});
  tap(KeyCode::KeyC);
  ASSERT_EQ(state(), MekframeStates::Deleting);
  frame();
  ASSERT_TRUE(world().resource<DeleteModeState>().target);
  EXPECT_EQ(world().resource<DeleteModeState>().target->building, f);
  world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
  for (int i = 0; i < 6; ++i) frame();  // 0.3 s: not yet
  EXPECT_TRUE(world().contains(f));
  for (int i = 0; i < 8; ++i) frame();
  world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
  frame();
  EXPECT_FALSE(world().contains(f));
  EXPECT_EQ(inventory_count(inventory(), I::StructuralIron), iron_before + 2);
  tap(KeyCode::KeyC);
  EXPECT_EQ(state(), MekframeStates::Moving);
}

// A hold on a building sends the deletion only when it lasts its 0.6 s on that one building: released early, in
// the same frame as pressed, or with the aim turned to another building, nothing is deleted and the target is
// orange again.
TEST_F(BuildMode, ADeleteHoldThatEndsEarlyOrChangesTargetDeletesNothing) {
  struct Case {
    const char* what;
    int held_frames;         // 50 ms each, before the release or the turn
    bool turn_to_the_other;  // the aim moves to the second building, the button still held
  };
  const Entity first = place_aimable(B::Fabricator, {0, 0, -2});
  const Entity second = place_aimable(B::Fabricator, {0, 0, 2});
  tap(KeyCode::KeyC);
  ASSERT_EQ(state(), MekframeStates::Deleting);
  const auto mouse = [&]() -> ButtonInput<MouseButton>& { return world().resource_mut<ButtonInput<MouseButton>>(); };
  for (const Case c : {Case{"released after 0.5 s", 10, false}, Case{"pressed and released in one frame", 0, false},
                       Case{"turned to another building after 0.3 s", 6, true}}) {
    SCOPED_TRACE(c.what);
    aim({{0, 1, 0}, {0, 0.5f, -2}});
    ASSERT_TRUE(world().resource<DeleteModeState>().target);
    ASSERT_EQ(world().resource<DeleteModeState>().target->building, first);
    mouse().press(MouseButton{MouseButton::Left});
    if (c.held_frames == 0) mouse().release(MouseButton{MouseButton::Left});
    for (int i = 0; i < std::max(c.held_frames, 1); ++i) frame();  // frame() clears the edges, not the held button
    EXPECT_EQ(world().resource<DeleteModeState>().target->highlight,
              c.held_frames == 0 ? DeleteHighlight::Target : DeleteHighlight::Hold);
    if (c.turn_to_the_other) {
      aim({{0, 1, 0}, {0, 0.5f, 2}});
      for (int i = 0; i < 16; ++i) frame();  // 0.8 s more on the other
    }
    mouse().release(MouseButton{MouseButton::Left});
    frame();
    for (int i = 0; i < 16; ++i) frame();
    EXPECT_TRUE(world().contains(first));
    EXPECT_TRUE(world().contains(second));
    const auto& target = world().resource<DeleteModeState>().target;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->building, c.turn_to_the_other ? second : first);
    EXPECT_EQ(target->highlight, DeleteHighlight::Target);
    EXPECT_FALSE(world().resource<DeleteModeState>().hold_timer);
  }
}

// The HUD shows delete mode's override before the menu's preview, and an override until its timer ends; a
// compact override with rows takes the compact layout, short rows are red; without overrides it rates the aim,
// and with nothing aimed at it hides.
TEST_F(BuildMode, TheHudShowsTheOverridesInTheirOrderAndLayout) {
  world().insert_resource(testing::shipped_texts("en-US"));
  choose(B::BeltStraightLevel0, MekframeBuildMenuState::Logistics);  // placing, the menu closed
  const auto one_shot = [](float secs) { return tw::app::Timer::from_seconds(secs, tw::app::TimerMode::Once); };
  BuildStatusOverride full{"full", std::vector<CostLine>{{1, 2, I::StructuralIron}, {3, 3, I::LowPowerWire}}, true,
                           false, one_shot(0.2f)};
  BuildStatusOverride preview{"preview", std::vector<CostLine>{{5, 2, I::StructuralIron}}, false, true, std::nullopt};
  struct Case {
    const char* what;
    std::optional<BuildStatusOverride> mode, menu;
    std::string line;  // empty: hidden
    std::size_t rows, red;
    bool compact;
  };
  const std::vector<Case> cases{
      {"both: delete mode's first", full, preview, "full", 2, 1, false},
      {"its 0.2 s over: the preview", std::nullopt, std::nullopt, "preview", 1, 0, true},
      {"a compact override without rows keeps the wide layout",
       BuildStatusOverride{"bare", std::nullopt, false, true, std::nullopt}, std::nullopt, "bare", 0, 0, false},
      {"no override: the aim's rating", std::nullopt, std::nullopt, "Ready to build", 1, 0, false},
      {"aimed at the sky: hidden", std::nullopt, std::nullopt, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& slots = world().resource_mut<BuildStatusOverrideState>();
    if (c.mode || c.menu) slots = {c.mode, c.menu};
    if (c.line == "Ready to build") slots = {};
    if (c.line.empty()) aim({{0, 5, 0}, {0, 10, 1}});
    for (int i = 0; i < 3; ++i) frame();  // 150 ms
    const Entity hud = *world().query<Entity, tw::ecs::With<BuildStatusHud>>().single();
    const auto& node = *world().get<tw::ui::Node>(hud);
    const Entity text = *world().query<Entity, tw::ecs::With<BuildStatusText>>().single();
    EXPECT_EQ(world().get<tw::ui::Text>(text)->value, c.line);
    EXPECT_EQ(node.display, c.line.empty() ? tw::ui::Display::None : tw::ui::Display::Flex);
    EXPECT_EQ(world().get<tw::ui::BackgroundColor>(hud)->color.a, c.line.empty() ? 0.0f : 0.8f);
    if (c.line.empty()) continue;
    EXPECT_EQ(node.padding, tw::ui::UiRect::all(tw::ui::Val::Px(c.compact ? 6.0f : 10.0f)));
    EXPECT_EQ(node.min_width, tw::ui::Val::Px(c.compact ? 320.0f : 0.0f));
    const Entity rows = *world().query<Entity, tw::ecs::With<BuildStatusRows>>().single();
    const auto* kids = world().get<tw::ecs::Children>(rows);
    ASSERT_EQ(kids ? kids->list().size() : 0u, c.rows);
    std::size_t red = 0;
    for (std::size_t i = 0; i < c.rows; ++i) {
      const auto& parts = world().get<tw::ecs::Children>(kids->list()[i])->list();
      ASSERT_EQ(parts.size(), 3u) << "icon, name, amounts";
      EXPECT_EQ(world().get<tw::ui::Node>(parts[0])->width, tw::ui::Val::Px(c.compact ? 32.0f : 60.0f));
      red += world().get<tw::ui::TextColor>(parts[2])->color == panel_shortage();
    }
    EXPECT_EQ(red, c.red);
  }
}

// The cost rows stay the same entities while what they show stays; a changed count spawns them anew.
TEST_F(BuildMode, TheHudsCostRowsAreSpawnedAgainOnlyWhenWhatTheyShowChanges) {
  world().insert_resource(testing::shipped_texts("en-US"));
  choose(B::BeltStraightLevel0, MekframeBuildMenuState::Logistics);
  world().resource_mut<BuildStatusOverrideState>().mode_override =
      BuildStatusOverride{"full", std::vector<CostLine>{{1, 2, I::StructuralIron}}, true, false, std::nullopt};
  const auto shown = [&] {
    const Entity rows = *world().query<Entity, tw::ecs::With<BuildStatusRows>>().single();
    const auto* kids = world().get<tw::ecs::Children>(rows);
    std::vector<Entity> list;
    if (kids) list.assign(kids->list().begin(), kids->list().end());
    std::string amounts;
    for (Entity row : list) amounts += world().get<tw::ui::Text>(world().get<tw::ecs::Children>(row)->list()[2])->value;
    return std::pair{list, amounts};
  };
  for (int i = 0; i < 2; ++i) frame();
  const auto first = shown();
  ASSERT_EQ(first.first.size(), 1u);
  EXPECT_EQ(first.second, "1/2");
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(shown(), first) << "unchanged rows are kept";
  world().resource_mut<BuildStatusOverrideState>().mode_override->cost_lines =
      std::vector<CostLine>{{2, 2, I::StructuralIron}};
  for (int i = 0; i < 2; ++i) frame();
  const auto after = shown();
  ASSERT_EQ(after.first.size(), 1u);
  EXPECT_NE(after.first, first.first);
  EXPECT_EQ(after.second, "2/2");
}

TEST_F(BuildMode, AFullInventoryRefusesTheDeletionAndShowsTheShortfall) {
  const Entity f = place_aimable(B::Fabricator, {0, 0, -2});
  for (auto& s : world().get_mut<MekframeInventory>(mek)->inner.slots) s = ItemStack{I::Bascrete, 64};
  aim({{0, 1, 0}, {0, 0.5f, -2}});
  tap(KeyCode::KeyC);
  ASSERT_EQ(state(), MekframeStates::Deleting);
  frame();
  const std::vector<CostLine> shortfall{{0, 2, I::LowPowerWire}, {0, 2, I::StructuralIron}};
  const auto shown = [&] {
    const auto& o = world().resource<BuildStatusOverrideState>().mode_override;
    return o ? o->cost_lines : std::vector<CostLine>{};
  };
  EXPECT_EQ(shown(), shortfall) << "aimed at: the warning shows what would not fit";
  world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
  for (int i = 0; i < 16; ++i) frame();  // past the 0.6 s hold
  EXPECT_EQ(shown(), shortfall) << "held to the end: the deletion is refused with the shortfall";
  world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
  frame();
  EXPECT_TRUE(world().contains(f));
}

TEST_F(BuildMode, TheStatusLineFollowsTheFirstMatchingRule) {
  BuildStatus t;
  t.out_of_range = "far";
  t.area_occupied = "occupied";
  t.insufficient_materials = "poor";
  t.missing_extraction_point = "no site";
  t.ready_to_build = "ready";
  using P = PlacementIssue;
  const auto line = [&](std::vector<P> issues, std::vector<CostLine> rows, std::optional<I> resource = {}) {
    PlacementEvaluation ev;
    ev.issues = std::move(issues);
    ev.cost_lines = std::move(rows);
    ev.extraction_resource = resource;
    const auto v = status_view_of(ev, t, "extracting");
    return v ? v->line : std::string("(hidden)");
  };
  const std::vector<CostLine> cost{{1, 2, I::StructuralIron}};
  EXPECT_EQ(line({P::AreaOccupied, P::OutOfRange}, cost), "far");
  EXPECT_EQ(line({P::MissingExtractionPoint, P::InsufficientMaterials}, cost), "no site");
  EXPECT_EQ(line({P::InsufficientMaterials}, cost), "poor");
  EXPECT_EQ(line({}, cost, I::IronOre), "extracting");
  EXPECT_EQ(line({}, cost), "ready");
  EXPECT_EQ(line({}, {}), "(hidden)");
  EXPECT_EQ(extraction_status_text("Extracting {item}: {rate}/min", "Iron Ore", I::IronOre, 0.5f,
                                   world().resource<RecipeRegistry>()),
            "Extracting Iron Ore: 120.0/min");
  EXPECT_EQ(extraction_status_text("{item}, {item}: {rate}", "Iron Ore", I::IronOre, 2.0f,
                                   world().resource<RecipeRegistry>()),
            "Iron Ore, Iron Ore: 30.0")
      << "every placeholder is filled";
}

// A ghost's model, once in, takes the colour of the ghost's rating; the animated belt surface keeps its own.
TEST(GhostScene, ReadyModelTakesTheColourOfTheRating) {
  for (bool valid : {true, false}) {
    tw::ecs::World w;
    auto& materials = w.insert_resource(tw::render::Materials{});
    const auto own = materials.add(tw::render::Material{});
    const Entity ghost = w.spawn(BuildingGhost{}, GhostMaterial{valid}, NeedsGhostMaterialFix{}).id();
    const Entity mesh = w.spawn(tw::render::MeshMaterial3d{own}, tw::ecs::ChildOf{ghost}).id();
    const Entity surface = w.spawn(tw::render::MeshMaterial3d{own}, Belt01Anim{}, tw::ecs::ChildOf{mesh}).id();
    on_ghost_scene_ready(w, ghost);
    const auto* got = w.resource<tw::render::Materials>().get(w.get<tw::render::MeshMaterial3d>(mesh)->material);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->standard.base_color, ghost_material(valid).base_color) << valid;
    EXPECT_EQ(w.get<tw::render::MeshMaterial3d>(surface)->material, own);
    EXPECT_FALSE(w.has<NeedsGhostMaterialFix>(ghost));
  }
}

TEST(GhostMarkers, StandBesideTheirCellAndPointInOrOut) {
  BeltConnections c;
  c.inputs = {{{0, 0, 0}, BeltDirection::Back}};
  c.outputs = {{{2, 0, 0}, BeltDirection::Front}};
  // A 3 x 1 footprint at (10, 0, 10): the output leaves +z from x = 12, the input enters from -z at x = 10.
  const auto m = io_marker_placements(c, 3, 1, {10, 0, 10}, R::Degrees0);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[0].output);
  EXPECT_EQ(m[0].position, glm::vec3(12.0f, 0.35f, 11.0f));
  EXPECT_EQ(m[0].arrow, glm::vec3(0, 0, 1));
  EXPECT_EQ(m[1].position, glm::vec3(10.0f, 0.35f, 9.0f));
  EXPECT_EQ(m[1].arrow, glm::vec3(0, 0, 1));  // pointing into the building
  // A quarter turn: cells (px, pz) -> (pz, W - 1 - px), directions +z -> +x.
  const auto turned = io_marker_placements(c, 3, 1, {10, 0, 10}, R::Degrees90);
  EXPECT_EQ(turned[0].position, glm::vec3(11.0f, 0.35f, 10.0f));
  EXPECT_EQ(turned[0].arrow, glm::vec3(1, 0, 0));
}

// The terrain's floor lies exactly on a level's top (its lowest height, 2.0, is a whole metre), and so does every
// building's top. The ray's hit carries float rounding, and a hair above a level's top must not count as the level
// above: a ghost would float a metre over the ground and an extractor would miss its site.
TEST_F(BuildMode, AGhostAimedAtAFloorOnALevelsTopStandsOnThatLevel) {
  constexpr std::uint32_t n = 513;  // a terrain tile's collider: 512 m, a sample a metre
  std::vector<float> heights(std::size_t(n) * n, 2.0f);
  heights.back() = 34.0f;  // the terrain's span: the floor is not the shape's middle
  world().spawn(tw::transform::Transform::from_translation({256.0f, 0.0f, 256.0f}), tw::transform::GlobalTransform{},
                tw::physics::RigidBody::fixed(), tw::physics::Collider::heightfield(n, heights, {512.0f, 1.0f, 512.0f}),
                tw::physics::CollisionLayers{1, 0x1F});
  frame();
  // A mekframe's low eye beside a site, looking at points whose hits rounded to 2.0000002.
  for (glm::vec3 at :
       {glm::vec3{242.5f, 1.9f, 238.5f}, glm::vec3{241.5f, 1.9f, 237.5f}, glm::vec3{241.15f, 1.7f, 237.15f}}) {
    SCOPED_TRACE(at.x);
    aim({{246.162f, 2.59847f, 242.132f}, at});
    const auto ev = PlacementView::of(world()).evaluate({}, B::MiningMachine, {}, inventory());
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->anchor.y, 2);
  }
  // Ground within 5 cm above a level's top stands on that level; above that, the level above holds.
  const BuildingDefinition& def = *world().resource<BuildingRegistry>().definition(B::Fabricator);
  // The shipped ground just beside a flat pad stands a few millimetres over the level (2.0056 is common).
  for (const auto& [y, level] :
       {std::pair{1.5f, 2}, {2.0000002f, 2}, {2.0056f, 2}, {2.01f, 2}, {2.049f, 2}, {2.06f, 3}, {2.5f, 3}}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(aimed_anchor({10.0f, y, 10.0f}, def, R::Degrees0).y, level);
  }
}

// The shipped tile's ground as the game builds it: its height map read into the tile's heightfield collider.
class ShippedGround : public BuildMode {
 protected:
  void SetUp() override {
    BuildMode::SetUp();
    const std::string path = TW_CONTENT_DIR "/core/terrain/gen_terrain_small/1m/test_Height Map_512x512_0_0.hdr";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto image = tw::asset::decode_stb_image(bytes, false);
    ASSERT_TRUE(image) << path;
    height_map = *image;
    TileBuildInput tile;
    tile.height_images = {height_map};
    tile.materials.resize(1);
    tile.fallback_materials.resize(1);
    tile.subdivisions = {TerrainLodConfig{}.subdivisions};
    tile.min_height = config.min_height;
    tile.max_height = config.max_height;
    world().spawn(tw::transform::Transform::from_translation(tile_centre({0, 0})), tw::transform::GlobalTransform{},
                  tw::physics::RigidBody::fixed(), build_tile(std::move(tile)).collider,
                  tw::physics::CollisionLayers{1, 0x1F});
    frame();
  }
  // The height of the heightfield's sample at a whole-metre point of the tile.
  float sample(int x, int z) const {
    return sample_height(height_map, float(x) / kTileSize, float(z) / kTileSize, config.min_height, config.max_height);
  }
  // The level ground: the flat pads (samples at the lowest height) and the first two metres of the rings that
  // blend them into the open ground, where the generator keeps the ground within a few centimetres of the pad.
  std::vector<glm::ivec2> level_ground() const {
    constexpr int kRing = 2;
    std::vector<glm::ivec2> out;
    const int n = static_cast<int>(kTileSize);
    std::vector<bool> pad(std::size_t(n + 1) * (n + 1));
    for (int z = 0; z <= n; ++z)
      for (int x = 0; x <= n; ++x) pad[std::size_t(z) * (n + 1) + x] = sample(x, z) == config.min_height;
    for (int z = kRing; z <= n - kRing; ++z)
      for (int x = kRing; x <= n - kRing; ++x) {
        bool near = false;
        for (int dz = -kRing; dz <= kRing && !near; ++dz)
          for (int dx = -kRing; dx <= kRing && !near; ++dx)
            near = dx * dx + dz * dz <= kRing * kRing && pad[std::size_t(z + dz) * (n + 1) + x + dx];
        if (near) out.emplace_back(x, z);
      }
    return out;
  }
  // The ground's height under a point, as the collider has it.
  float ground_at(float x, float z) {
    const auto hit = world().resource<tw::physics::PhysicsWorld>().cast_ray({x, 100.0f, z}, {0, -1, 0}, 200.0f, true,
                                                                            tw::physics::QueryFilter::from_mask(1));
    return hit ? 100.0f - hit->distance : -1000.0f;
  }
  // The pilot's eye 6 m over a point, looking straight down at it.
  void look_down_at(glm::vec3 p) {
    const glm::quat q = glm::quatLookAt(glm::vec3(0, -1, 0), glm::vec3(0, 0, -1));
    *world().get_mut<tw::transform::GlobalTransform>(camera) =
        tw::transform::GlobalTransform::from(tw::transform::Transform{p + glm::vec3(0, 6, 0), q, glm::vec3(1.0f)});
  }

  const TerrainRuntimeConfig config;
  tw::asset::Image height_map;
};

// Aimed at any point of the shipped level ground, a building stands on it: no footprint cell more than 5 cm over
// the ground under it, none sunk more than 25 cm into it. The ground beside the pads lies millimetres above the
// level; with too tight an allowance such buildings stood a whole level up, in the air.
TEST_F(ShippedGround, ABuildingAimedAtTheLevelGroundStandsOnIt) {
  const auto points = level_ground();
  ASSERT_GT(points.size(), 3000u) << "the core's pad and the eight sites' pads";
  for (B kind : {B::BeltStraightLevel0, B::PowerPole, B::Fabricator}) {
    SCOPED_TRACE(building_type_id(kind));
    const BuildingDefinition& def = *world().resource<BuildingRegistry>().definition(kind);
    ASSERT_EQ(first_position_offset(def).y, 0) << "stands on its anchor's level";
    int misplaced = 0;
    for (const glm::ivec2 at : points) {
      look_down_at({at.x + 0.25f, ground_at(at.x + 0.25f, at.y + 0.25f), at.y + 0.25f});
      const auto ev = PlacementView::of(world()).evaluate({}, kind, {}, inventory());
      ASSERT_TRUE(ev);
      for (std::uint32_t dx = 0; dx < def.dimensions.width; ++dx)
        for (std::uint32_t dz = 0; dz < def.dimensions.depth; ++dz) {
          const float under = ground_at(float(ev->anchor.x + int(dx)), float(ev->anchor.z + int(dz)));
          const float base = float(ev->anchor.y);
          if ((base - under > 0.05f || under - base > 0.25f) && ++misplaced <= 5)
            ADD_FAILURE() << fmt::format("aimed at {},{}: base {} over ground {:.4f} at cell {},{}", at.x, at.y, base,
                                         under, ev->anchor.x + int(dx), ev->anchor.z + int(dz));
        }
    }
    EXPECT_EQ(misplaced, 0);
  }
}

// An extractor is aimed through the site's marker rock at the ground it stands on: aimed at the rock itself, it
// would sit a level above the site and never find it.
TEST_F(BuildMode, ExtractorsAimThroughTheSiteMarkerAtTheSiteBelow) {
  auto& sites = world().resource_mut<ExtractionLocations>().sites;
  for (int x = -5; x <= 1; ++x)
    for (int z = -8; z <= -2; ++z) sites[{x, -1, z}] = ExtractionSite{I::IronOre, 0.5f};
  world().spawn(ExtractionSiteMarkerData{{-2, -1, -5}, I::IronOre, 0.5f},
                tw::transform::Transform::from_translation({-2.0f, 0.45f, -5.0f}), tw::transform::GlobalTransform{},
                tw::physics::RigidBody::fixed(), tw::physics::Collider::box(glm::vec3(0.5f)),
                tw::physics::CollisionLayers{kExtractionMarkerMembership, kExtractionMarkerFilters});
  aim({{0, 5, 0}, {-2, 0, -5}});
  for (B kind : {B::MiningMachine, B::GasExtractor}) {
    SCOPED_TRACE(building_type_id(kind));
    const auto ev = PlacementView::of(world()).evaluate({}, kind, {}, inventory());
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->anchor.y, 0) << "on the ground, not on the marker";
    EXPECT_FALSE(ev->has(PlacementIssue::MissingExtractionPoint));
    EXPECT_EQ(ev->extraction_resource, I::IronOre);
  }
}

}  // namespace
}  // namespace tarn
