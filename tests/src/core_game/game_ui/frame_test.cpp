// The top bar, the slide-out panel and the control guide in a headless app.
#include "core_game/base_ui/base_ui.hpp"
#include "core_game/base_ui/control_guide.hpp"
#include "core_game/global_mode_ui/global_mode_ui.hpp"
#include "core_game/global_mode_ui/global_mode_ui_assets.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui.hpp"
#include "ui_fixture.hpp"

namespace tarn::testing {
namespace {

using namespace tw::ecs;
using namespace tw::ui;

// Drives the base UI without a window and checks what it shows. The FrameTest cases change a
// resource or a state, run frames so that the UI systems react, and then read texts, nodes and
// layout back through marker components. Tests of the control guide call load_done() before they
// enter a mode. The ControlGuideRules tests at the end need no app: they call the functions that
// choose the guide's mode, rows and glyphs directly.
class FrameTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    app.init_state<LoadingTracker>();
    app.init_resource<GlobalViewModeState>();
    app.add_plugins(BaseUi{});
    frame();
  }
  std::string text_of(Entity e) { return w().get<Text>(e)->value; }
  // Returns one string for each entity with the marker, so comparing with a one-element vector
  // checks the wording and also that the label exists exactly once.
  template <class Marker>
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Text& t : w().query<const Text&, With<Marker>>()) out.push_back(t.value);
    return out;
  }
  void load_done() {
    w().resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loaded);
    frame();
  }
  // The labels of the guide's rows, in order.
  std::vector<std::string> guide_labels() {
    std::vector<std::string> out;
    // The lambda calls itself, so it needs a named std::function captured by reference. It visits
    // a node before its children and the children in list order, which gives the labels from top
    // to bottom.
    std::function<void(Entity)> walk = [&](Entity e) {
      if (const auto* t = w().get<Text>(e)) out.push_back(t->value);
      if (const auto* kids = w().get<Children>(e))
        for (Entity c : kids->list()) walk(c);
    };
    walk(w().resource<ControlGuidePanel>().list);
    return out;
  }
};

TEST_F(FrameTest, TopBarFollowsModeViewAndLanguageAndIsDrawnOnce) {
  enter(GameMode::Global);
  EXPECT_EQ(texts<CurrentFocus>(), std::vector<std::string>{"[_GLOBAL_]"});
  EXPECT_EQ(texts<TopbarFocusLabel>(), std::vector<std::string>{"Current Focus: "});
  EXPECT_EQ(texts<ViewModeDisplay>(), std::vector<std::string>{"[_NORMAL_]"});
  // Only the resource changes here, with no change of mode, so the label has to follow the
  // resource itself.
  w().resource_mut<GlobalViewModeState>().current = GlobalViewMode::Power;
  frame();
  EXPECT_EQ(texts<ViewModeDisplay>(), std::vector<std::string>{"[_POWER_]"});
  enter(GameMode::Mekframe);
  EXPECT_EQ(texts<CurrentFocus>(), std::vector<std::string>{"[_MEKFRAME_]"});
  // The power view is still set from above, so the German label must read STROM: a new language
  // rewrites the words without resetting the view.
  w().insert_resource(shipped_texts("de-DE"));
  frame();
  EXPECT_EQ(texts<ViewModeDisplay>(), std::vector<std::string>{"[_STROM_]"});
  EXPECT_EQ(texts<TopbarFocusLabel>(), std::vector<std::string>{"Aktueller Fokus: "});
  EXPECT_EQ(texts<TopbarViewLayerLabel>(), std::vector<std::string>{"Ansichtsebene: "});
  enter(GameMode::MainMenu);
  // The expected text is built from the loaded language, with the same "[_" and "_]" around it
  // that the bar adds.
  EXPECT_EQ(texts<CurrentFocus>().front(),
            "[_" + w().resource<LoadedLocalization>().core.ui.topbar.focus_target.main_menu + "_]");
  // A second entry into Global reuses the bar.
  enter(GameMode::Global);
  EXPECT_EQ(texts<CurrentFocus>().size(), 1u);
  EXPECT_EQ(texts<CurrentFocus>().front(),
            "[_" + w().resource<LoadedLocalization>().core.ui.topbar.focus_target.root + "_]");
}

// A press folds the guide to the left edge and a press on the edge it leaves in the window unfolds it, however
// wide its rows make it: the global rows, a popup's short rows (the one time the cursor is free), rows rebuilt
// while it is folded, and a larger UI scale.
TEST_F(FrameTest, TheFoldedGuideKeepsAnEdgeInTheWindowThatUnfoldsIt) {
  load_done();
  enter(GameMode::Global);
  // The popup flag is set separately for folding and unfolding, because the popup's rows give the
  // guide another width, and a fold distance taken from the old width would leave the wrong strip
  // visible.
  struct Case {
    const char* name;
    bool popup_when_folding, popup_when_unfolding;
    float scale;
  };
  // The cases share one panel and run in order. Each must end with it unfolded at left 0, since
  // the next one starts by pressing its centre to fold it.
  for (const Case c :
       {Case{"global rows", false, false, 1}, Case{"popup rows", true, true, 1},
        Case{"popup opened while folded", false, true, 1}, Case{"popup closed while folded", true, false, 1},
        Case{"popup rows at 125 %", true, true, 1.25f}}) {
    SCOPED_TRACE(c.name);
    w().resource_mut<UiScale>().factor = c.scale;
    w().resource_mut<InputOverrideState>().popup_open = c.popup_when_folding;
    // Lays the guide out with this case's rows and scale before its centre is measured.
    frame();
    const Entity panel = *w().query<Entity, With<SlideOutPanel>>().single();
    const Vec2 at = centre(panel);
    // The pointer arrives with the button up and then goes down, so that the second call is a new
    // press and toggles the panel once.
    pointer(at, false);
    pointer(at, true);
    EXPECT_FALSE(w().get<SlideOutPanel>(panel)->is_open);
    frame(100ms);
    EXPECT_LT(w().get<Node>(panel)->left.value, 0.0f);
    for (int i = 0; i < 25; ++i) pointer(at, true);  // held: no further toggle
    EXPECT_FALSE(w().get<SlideOutPanel>(panel)->is_open);
    EXPECT_EQ(w().get<Node>(panel)->top, Val::Auto());
    // Takes the pointer out of the window and lets the button go, so that the later press on the
    // edge is a new one.
    pointer(std::nullopt, false);
    w().resource_mut<InputOverrideState>().popup_open = c.popup_when_unfolding;
    // Gives the guide time to rebuild its rows for the changed popup flag and to be laid out at
    // the new width while folded.
    for (int i = 0; i < 3; ++i) frame();
    const ComputedNode& folded = *w().get<ComputedNode>(panel);
    // The right side of the folded panel, which is also the width left in view because the rest
    // lies left of 0. A panel 300 wide at x = -280 would leave 20, inside the allowed 10 to 30. At
    // scale 1.25 the limits become 12.5 and 37.5.
    const float edge = folded.position.x + folded.size.x;
    EXPECT_GE(edge, 10 * c.scale) << "too little of the folded guide is left to click";
    EXPECT_LE(edge, 30 * c.scale) << "the folded guide still covers the view";
    // The middle of the visible strip: with an edge at 20 the press lands at x = 10.
    const Vec2 on_edge{edge / 2, folded.center().y};
    pointer(on_edge, false);
    pointer(on_edge, true);
    EXPECT_TRUE(w().get<SlideOutPanel>(panel)->is_open);
    pointer(std::nullopt, false);
    // Two long frames let the slide run to its end, since the check below wants exactly 0 and not
    // a value on the way.
    frame(200ms);
    frame(200ms);
    EXPECT_EQ(w().get<Node>(panel)->left, Val::Px(0));
  }
}

// The overview's crosshair: one while no popup is up, centred in the window and transparent to the pointer; a
// popup takes it away and its end brings one back; it goes with the overview and comes back with it.
TEST_F(FrameTest, TheOverviewCrosshairFollowsPopupsAndTheMode) {
  w().insert_resource(GlobalModeUiAssets{});
  app.add_plugins(GlobalModeUI{});
  const auto crosshairs = [&] { return w().query<Entity, With<GlobalCrosshair>>().count(); };
  struct Step {
    const char* what;
    GameMode mode;
    bool popup;
    std::size_t shown;
  };
  // The steps build on each other: each return to one crosshair follows a step that removed it, so
  // a crosshair left over or spawned twice would show in the count.
  for (const Step s : {Step{"overview", GameMode::Global, false, 1}, Step{"a popup", GameMode::Global, true, 0},
                       Step{"the popup gone", GameMode::Global, false, 1},
                       Step{"piloting", GameMode::Mekframe, false, 0}, Step{"back", GameMode::Global, false, 1}}) {
    SCOPED_TRACE(s.what);
    // The flag is set before the mode is entered, so the frames that follow see both together.
    w().resource_mut<InputOverrideState>().popup_open = s.popup;
    enter(s.mode);
    frame();
    EXPECT_EQ(crosshairs(), s.shown);
  }
  const Entity overlay = *w().query<Entity, With<GlobalCrosshair>>().single();
  const Entity image = w().get<Children>(overlay)->list().front();
  const ComputedNode& at = *w().get<ComputedNode>(image);
  EXPECT_EQ(at.center(), (Vec2{640, 360}));
  EXPECT_EQ(at.size, (Vec2{kCrosshairPx, kCrosshairPx}));
  // A button drawn under it still takes the pointer.
  Node n;
  // The button covers x 600 to 680 and y 320 to 400, so the pointer at (640, 360) is over its
  // middle and over the crosshair too. ZIndex -1 puts it underneath, so it becomes hovered only if
  // the overlay and its image both let the pointer through.
  n.position_type = PositionType::Absolute;
  n.left = Val::Px(600);
  n.top = Val::Px(320);
  n.width = n.height = Val::Px(80);
  const Entity under = w().spawn(n, Button{}, Interaction::None, ZIndex{-1}).id();
  pointer(Vec2{640, 360}, false);
  frame();
  EXPECT_EQ(*w().get<Interaction>(under), Interaction::Hovered);
}

TEST_F(FrameTest, ControlGuideListsTheModesRowsAndFollowsTriggers) {
  ActionMapResource actions;
  actions.move.keyboard_glyphs.resize(4);
  actions.move.keyboard_glyph_size = glm::vec2(26, 26);
  actions.move.gamepad_glyphs = {kGlyphLeftStick};
  actions.interact.gamepad_glyphs = {kGlyphSouth};
  w().insert_resource(actions);
  w().insert_resource(ControllerType{});
  load_done();
  enter(GameMode::Global);
  const auto& g = w().resource<LoadedLocalization>().core.ui.global_focus.control_descriptions;
  // No mekframe: no Enter Mekframe row.
  EXPECT_EQ(guide_labels(), (std::vector<std::string>{g.move_focus, g.look_around, g.zoom, g.toggle_menu,
                                                      g.interact_building, g.cycle_view}));
  // A popup replaces the rows by the popup's three.
  w().resource_mut<InputOverrideState>().popup_open = true;
  frame();
  const auto& p = w().resource<LoadedLocalization>().core.ui.popup_focus.control_descriptions;
  EXPECT_EQ(guide_labels(), (std::vector<std::string>{p.navigate, p.interact, p.step_back}));
  // Spawning a mekframe alone is no trigger; the next triggered rebuild shows it.
  w().spawn(Mekframe{});
  // Closing the popup is the trigger that rebuilds the rows, and this rebuild finds the mekframe
  // spawned just before.
  w().resource_mut<InputOverrideState>().popup_open = false;
  frame();
  // Index 3 held the toggle menu row in the first list, so the new row has been inserted there and
  // pushes the later ones down.
  EXPECT_EQ(guide_labels().at(3), g.enter_mekframe);
}

// The choice of a building alone (no other trigger) turns the build-mode rows into the placement rows and back.
TEST_F(FrameTest, ControlGuideShowsThePlacementRowsWhileABuildingIsChosen) {
  // These two states are set up here because the test queues changes to them, and the fixture's
  // SetUp does not add them.
  app.init_state<MekframeStates>();
  app.init_state<BuildingPlacementMode>();
  w().insert_resource(ActionMapResource{});
  load_done();
  enter(GameMode::Mekframe);
  const auto& m = w().resource<LoadedLocalization>().core.ui.mekframe_focus.control_descriptions;
  w().resource_mut<tw::app::NextState<MekframeStates>>().set(MekframeStates::Building);
  frame();
  const std::vector<std::string> select{m.select_building, m.step_back};
  EXPECT_EQ(guide_labels(), select);
  w().resource_mut<tw::app::NextState<BuildingPlacementMode>>().set(
      BuildingPlacementMode::place(BuildingType::BeltStraightLevel1));
  frame();
  EXPECT_EQ(guide_labels(), (std::vector<std::string>{m.place_building, m.cancel_placement, m.rotate_building,
                                                      m.delete_mode, m.mirror_building}));
  // Goes back to having no building chosen while MekframeStates stays at Building, so the
  // selection rows must return.
  w().resource_mut<tw::app::NextState<BuildingPlacementMode>>().set(BuildingPlacementMode::mekframe_base());
  frame();
  EXPECT_EQ(guide_labels(), select);
}

TEST(ControlGuideRules, ModeDecisionTable) {
  // The rows fix the order of precedence. A popup wins even over Loading, and the last flag turns
  // Building into Mining. Rows that differ only in the fourth value separate BuildingPlace from
  // BuildingSelect, and a mekframe with no state falls through to MekframeMoving.
  struct Case {
    GuideSituation s;
    ControlGuideMode want;
  } cases[] = {
      {{GameMode::Loading, true, {}, false, false}, ControlGuideMode::Popup},
      {{GameMode::StageTwoLoading, false, {}, false, false}, ControlGuideMode::Loading},
      {{GameMode::Settings, false, {}, false, false}, ControlGuideMode::InMenu},
      {{GameMode::Mekframe, false, MekframeStates::Building, false, true}, ControlGuideMode::Mining},
      {{GameMode::Mekframe, false, MekframeStates::Deleting, false, false}, ControlGuideMode::Deleting},
      {{GameMode::Mekframe, false, MekframeStates::Building, true, false}, ControlGuideMode::BuildingPlace},
      {{GameMode::Mekframe, false, MekframeStates::Building, false, false}, ControlGuideMode::BuildingSelect},
      {{GameMode::Mekframe, false, std::nullopt, false, false}, ControlGuideMode::MekframeMoving},
  };
  // The cases have no names, so a failure prints the number of the wanted mode to identify the
  // row.
  for (const auto& c : cases) EXPECT_EQ(decide_control_guide_mode(c.s), c.want) << int(c.want);
}

TEST(ControlGuideRules, ConditionsFilterMekframeRowsAndDialogueAddsSkip) {
  const auto texts = shipped_texts("en-US");
  const ActionMapResource actions;
  // Builds the full list of rows for a moving mekframe, then drops those whose condition the
  // context does not meet.
  auto labels = [&](const GuideContext& ctx, bool talking) {
    std::vector<std::string> out;
    for (const auto& e :
         visible_entries(control_guide_entries(ControlGuideMode::MekframeMoving, texts, actions, talking), ctx))
      out.push_back(e.label);
    return out;
  };
  InputOverrideState o;
  GuideContext one = guide_context(o, 1, true);
  // Eight rows are the base for the counts below: a second mekframe adds one for 9, nothing
  // unlocked takes one away for 7, and blocked movement takes two away for 6.
  const auto all = labels(one, false);
  EXPECT_EQ(all.size(), 8u);  // no Switch Active Mekframe with one mekframe
  EXPECT_EQ(labels(guide_context(o, 2, true), false).size(), 9u);
  EXPECT_EQ(labels(guide_context(o, 1, false), false).size(), 7u);  // nothing unlocked: no build mode
  o.movement_disabled = true;
  const auto still = labels(guide_context(o, 1, true), false);
  EXPECT_EQ(still.size(), 6u);  // Move and Jump gone
  // With the Move row gone, looking around becomes the first row.
  EXPECT_EQ(still.front(), texts.core.ui.mekframe_focus.control_descriptions.look_around);
  EXPECT_EQ(labels(one, true).back(), "Skip Dialogue");
  // A running dialogue adds its skip row only to a mode that has a guide: the loading mode stays
  // empty although the flag is true.
  EXPECT_TRUE(control_guide_entries(ControlGuideMode::Loading, texts, actions, true).empty());
}

TEST(ControlGuideRules, GlyphsFollowTheDeviceFamily) {
  ActionGlyphs move;
  move.keyboard_glyphs.resize(4);
  move.keyboard_glyph_size = glm::vec2(26, 26);
  move.gamepad_glyphs = {kGlyphLeftStick};
  GamepadIcons icons;
  const auto kb = row_glyphs(move, DeviceFamily::KeyboardMouse, &icons);
  EXPECT_EQ(kb.images.size(), 4u);
  // The width comes from keyboard_glyph_size, set to 26 above. The pad row below is 40 wide
  // although nothing here sets a size for it.
  EXPECT_EQ(kb.width, 26);
  const auto pad = row_glyphs(move, DeviceFamily::Xbox, &icons);
  EXPECT_EQ(pad.images.size(), 1u);
  EXPECT_EQ(pad.width, 40);
  // A null icon set is allowed: the row falls back to the four keyboard glyphs even for a pad.
  EXPECT_EQ(row_glyphs(move, DeviceFamily::SteamDeck, nullptr).images.size(), 4u);  // icons not in yet
  ActionGlyphs unbound;  // a pad button without glyph: the keyboard glyph
  EXPECT_EQ(row_glyphs(unbound, DeviceFamily::Xbox, &icons).images.size(), 1u);
}

}  // namespace
}  // namespace tarn::testing
