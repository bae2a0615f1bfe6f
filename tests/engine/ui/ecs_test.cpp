/*
 * Exercises the UI plugin end to end by building small node trees in an ECS world, running whole
 * frames and reading back the components and resources the plugin wrote. Input is fed as state: a
 * test replaces the pointer or key resource, then updates the app, and observers or counting
 * systems record what came out. Picking works on the layout of the previous frame, so a test runs
 * one update after spawning nodes before it points at them. Expected positions follow from the
 * fixture's 1000 x 600 viewport, multiplied by the UI scale where a test sets one. Tests that need
 * a real font skip themselves when it is not installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asset/source.hpp"
#include "render/render.hpp"
#include "ui/plugin.hpp"
#include "window/window.hpp"

namespace tw::ui {
namespace {

using namespace std::chrono_literals;
using app::App;

// Shared sink for observers: each takes it as a resource and appends a line, so the vector keeps
// the order in which the events were delivered.
struct Log {
  std::vector<std::string> lines;
};

// Base fixture. GoogleTest constructs a new one for each test, so entities, resources and systems
// never carry over from one test to the next.
class UiApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(app::MinimalPlugins{}, UiPlugin{});
    app.init_resource<Log>();
    // Percent sizes and auto margins of roots resolve against this size. It is set by hand, so the
    // tests do not depend on any window.
    app.world().resource_mut<UiViewport>().size = {1000, 600};
  }
  ecs::World& w() { return app.world(); }
  // Spawns a node and, if a parent is given, links it with ChildOf; without one the node is a
  // root. Siblings are laid out in the order of these calls.
  Entity node(Node n, std::optional<Entity> parent = std::nullopt) {
    auto em = w().spawn(n);
    if (parent) em.insert(ecs::ChildOf{*parent});
    return em.id();
  }
  // Replaces the pointer list with one pointer in the given state and runs one frame. Presses,
  // releases and moves come from the difference between two calls: a click needs a call with
  // primary true, then one with false at the same spot.
  void pointer(std::optional<Vec2> pos, bool primary) {
    PointerInput in;
    in.position = pos;
    in.pressed[0] = primary;
    w().resource_mut<PointerInputs>().pointers = {in};
    app.update(16ms);
  }
  App app;
};

// Fixed size in logical pixels, all other style fields left at their defaults. Roots built this
// way all start at the viewport's origin, so several of them overlap.
Node box(float w, float h) {
  Node n;
  n.width = Val::Px(w);
  n.height = Val::Px(h);
  return n;
}

TEST_F(UiApp, LayoutWritesComputedNodesAlongTheHierarchy) {
  Node bar = box(0, 48);
  // Replaces the zero width from box: 80 % of the 1000 px viewport is 800.
  bar.width = Val::Percent(80);
  bar.margin = UiRect{Val::Auto(), Val::Auto(), Val::Px(10), Val::Px(0)};
  bar.border = UiRect::all(Val::Px(2));
  auto b = node(bar);
  auto c1 = node(box(100, 20), b);
  auto c2 = node(box(50, 20), b);
  // The scale multiplies Px values but not percentages. That is why the height of 48 becomes 72
  // below while the width stays 800.
  w().insert_resource(UiScale{1.5f});
  app.update(16ms);
  const ComputedNode* cb = w().get<ComputedNode>(b);
  // Stops the test here if the layout wrote nothing, as the next lines dereference the pointer.
  ASSERT_TRUE(cb);
  EXPECT_FLOAT_EQ(cb->size.x, 800);
  EXPECT_FLOAT_EQ(cb->size.y, 72);
  // The auto margins share the 200 px left over, 100 on each side.
  EXPECT_FLOAT_EQ(cb->position.x, 100);
  // The top margin of 10 logical pixels, times 1.5.
  EXPECT_FLOAT_EQ(cb->position.y, 15);
  EXPECT_FLOAT_EQ(cb->inverse_scale_factor, 1.0f / 1.5f);
  // The bar's left edge at 100, its border of 2 x 1.5 = 3, then the first child's width of 100 x
  // 1.5 = 150.
  EXPECT_FLOAT_EQ(w().get<ComputedNode>(c2)->position.x, 100 + 3 + 150);
  EXPECT_FLOAT_EQ(w().get<ComputedNode>(c1)->size.y, 30);
  // Children order follows Children: inserting c2 first moves it to the front.
  w().entity_mut(b).insert_children(0, std::vector<Entity>{c2});
  app.update(16ms);
  // Now c2 comes first and takes 50 x 1.5 = 75 px, so c1 starts after it.
  EXPECT_FLOAT_EQ(w().get<ComputedNode>(c1)->position.x, 100 + 3 + 75);
}

TEST_F(UiApp, PointerEventsBubbleAndDragAndDropOrder) {
  auto root = node(box(300, 100));
  // The root itself is not picked, yet its observer still hears clicks that bubble up from its
  // children.
  w().insert(root, Pickable::ignore());
  auto a = node(box(100, 100), root);
  auto b = node(box(100, 100), root);
  // Captures the entities by value, since the observers keep copies of this lambda. Any other
  // entity is logged by its id, so an unexpected target shows up in the failure message.
  auto name = [a, b](Entity e) { return e == a ? std::string("a") : e == b ? std::string("b") : e.to_string(); };
  w().entity_mut(a).observe([name](ecs::On<Pointer<DragStart>> ev, ecs::ResMut<Log> log) {
    log->lines.push_back("DragStart " + name(ev.entity()));
  });
  w().entity_mut(a).observe([name](ecs::On<Pointer<DragEnd>> ev, ecs::ResMut<Log> log) {
    log->lines.push_back("DragEnd " + name(ev.entity()));
  });
  w().entity_mut(b).observe([name](ecs::On<Pointer<DragEnter>> ev, ecs::ResMut<Log> log) {
    log->lines.push_back("DragEnter " + name(ev.entity()) + " <- " + name(*ev->dragged));
  });
  w().entity_mut(b).observe([name](ecs::On<Pointer<DragDrop>> ev, ecs::ResMut<Log> log) {
    log->lines.push_back("Drop " + name(ev.entity()) + " <- " + name(*ev->dragged));
  });
  w().entity_mut(b).observe([name](ecs::On<Pointer<DragLeave>> ev, ecs::ResMut<Log> log) {
    log->lines.push_back("DragLeave " + name(ev.entity()));
  });
  // Clicks on a child bubble to the root, which can stop them.
  w().entity_mut(root).observe([name](ecs::On<Pointer<Click>> ev, ecs::ResMut<Log> log) {
    // Logs the node that was hit, not the one the observer sits on.
    log->lines.push_back("Click at root from " + name(ev.original_entity()));
  });
  app.update(16ms);  // first layout
  // Child a covers x 0 to 100 and b covers 100 to 200. The pointer first rests on a, presses
  // there, moves to b while held and lets go there.
  pointer(Vec2{50, 50}, false);
  pointer(Vec2{50, 50}, true);
  pointer(Vec2{150, 50}, true);
  pointer(Vec2{150, 50}, false);
  // The whole sequence is compared, so order counts: the drop comes before the drag ends, and the
  // leave comes last. There is no click line, because press and release hit different nodes.
  const std::vector<std::string> expected{"DragStart a", "DragEnter b <- a", "Drop b <- a", "DragEnd a", "DragLeave b"};
  EXPECT_EQ(w().resource<Log>().lines, expected);
  // Empties the log so that the next check sees only the click.
  w().resource_mut<Log>().lines.clear();
  // Press and release on the same spot make a click and no drag.
  pointer(Vec2{150, 50}, true);
  pointer(Vec2{150, 50}, false);
  EXPECT_EQ(w().resource<Log>().lines, (std::vector<std::string>{"Click at root from b"}));
  // Only the child is listed; the root under the same point is left out.
  EXPECT_EQ(w().resource<UiHoverMap>().map.at(kMousePointer), (std::vector<Entity>{b}));
}

TEST_F(UiApp, InteractionChangesOnlyWhenTheStateDoes) {
  auto button = node(box(100, 40));
  w().insert(button, Button{}, Interaction::None);
  int changes = 0;
  // Counts the components marked as changed, not their values. A system that wrote the same state
  // again each frame would push the count up.
  app.add_systems(app::Update, [&changes](ecs::Query<const Interaction&, ecs::Changed<Interaction>> q) {
    for (auto i : q) {
      (void)i;
      ++changes;
    }
  });
  app.update(16ms);
  // Drops whatever the first frame counted for the freshly inserted component, so only the
  // transitions below remain.
  changes = 0;
  pointer(Vec2{10, 10}, false);
  EXPECT_EQ(*w().get<Interaction>(button), Interaction::Hovered);
  // Moves by one pixel inside the button. The state stays Hovered, so this frame must add nothing
  // to the count.
  pointer(Vec2{11, 10}, false);
  pointer(Vec2{11, 10}, true);
  EXPECT_EQ(*w().get<Interaction>(button), Interaction::Pressed);
  // Leaves the button and releases in the same frame, which takes the state from Pressed straight
  // to None.
  pointer(Vec2{500, 500}, false);
  EXPECT_EQ(*w().get<Interaction>(button), Interaction::None);
  EXPECT_EQ(changes, 3);  // Hovered, Pressed, None
}

TEST_F(UiApp, AButtonsLabelDoesNotHideItsInteraction) {
  auto lower = node(box(100, 40));  // a root under the same spot, spawned first so drawn below
  w().insert(lower, Interaction::None);
  auto button = node(box(100, 40));
  w().insert(button, Button{}, Interaction::None);
  Node label = box(100, 40);
  auto text = node(label, button);  // covers the whole button and blocks picking by default
  (void)text;
  app.update(16ms);
  pointer(Vec2{10, 10}, false);
  // The label is on top at this point, but the hit still reaches the button that owns it.
  EXPECT_EQ(*w().get<Interaction>(button), Interaction::Hovered);
  // The button (focus policy Block) hides the root below it.
  pointer(Vec2{10, 10}, true);
  EXPECT_EQ(*w().get<Interaction>(button), Interaction::Pressed);
  EXPECT_EQ(*w().get<Interaction>(lower), Interaction::None);
  // With Pass the button lets the pointer through, so the root below it becomes hovered as well.
  w().insert(button, FocusPolicy::Pass);
  pointer(Vec2{10, 10}, false);
  EXPECT_EQ(*w().get<Interaction>(lower), Interaction::Hovered);
}

TEST_F(UiApp, NavigatingMarksTheFocusChangedOnlyWhenItMoves) {
  const Entity a = node(box(10, 10)), b = node(box(10, 10));
  // One call links both ways: East leads from a to b and West from b to a. Nothing lies east of b
  // or west of a.
  w().resource_mut<DirectionalNavigationMap>().add_symmetrical_edge(a, b, CompassOctant::East);
  w().resource_mut<InputFocus>().set(a);
  CompassOctant dir = CompassOctant::East;
  int seen = 0;
  // Passes the ResMut wrapper itself, not the value inside it, so that navigate_focus decides
  // whether the resource gets marked as changed. The direction is captured by reference, which
  // lets the test steer the system between frames.
  app.add_systems(app::Update, [&dir](ecs::ResMut<InputFocus> f, ecs::Res<DirectionalNavigationMap> m) {
    navigate_focus(f, *m, dir);
  });
  // Runs in Last, after the navigation in Update, and counts only the frames in which the focus
  // resource was marked as changed.
  app.add_systems(app::Last, app::systems([&seen] { ++seen; }).run_if(app::resource_changed<InputFocus>()));
  app.update(16ms);
  EXPECT_EQ(w().resource<InputFocus>().focused, b);
  // The move from a to b has been counted by now; start again for the frames in which nothing
  // moves.
  seen = 0;
  app.update(16ms);  // East of b: nothing
  app.update(16ms);
  EXPECT_EQ(seen, 0);
  // The system reads this variable on its next run and moves the focus back to a.
  dir = CompassOctant::West;
  app.update(16ms);
  EXPECT_EQ(w().resource<InputFocus>().focused, a);
  EXPECT_EQ(seen, 1);
  // A node that leaves without holding the focus leaves the focus unchanged, too.
  w().despawn(b);
  // The direction is still West and a has no neighbour there, so neither the navigation nor the
  // despawn of b may touch the focus.
  app.update(16ms);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(w().resource<InputFocus>().focused, a);
}

// The test relies on the state starting at Menu, the enumerator with value zero.
enum class Screen { Menu, Game };

TEST_F(UiApp, StateScopedRootsLeaveTheLayoutAndTheHoverMap) {
  app.init_state<Screen>();
  auto menu = node(box(300, 100));
  // Only the root is tied to the state. The button must go with it because it is a child.
  w().insert(menu, app::DespawnOnExit{Screen::Menu});
  auto button = node(box(100, 100), menu);
  w().insert(button, Button{}, Interaction::None);
  app.update(16ms);
  pointer(Vec2{10, 10}, false);
  EXPECT_EQ(w().resource<UiHoverMap>().map.at(kMousePointer), (std::vector<Entity>{button}));
  // This only asks for the change; the transition takes place during the next update.
  w().resource_mut<app::NextState<Screen>>().set(Screen::Game);
  pointer(Vec2{10, 10}, false);
  EXPECT_FALSE(w().contains(menu));
  EXPECT_FALSE(w().contains(button));
  // The frame above removed the entities, and this further frame lets the hover map catch up with
  // the layout without them.
  pointer(Vec2{10, 10}, false);
  EXPECT_TRUE(w().resource<UiHoverMap>().map.at(kMousePointer).empty());
  // The layout must also forget despawned nodes, or its table would grow with each screen change.
  EXPECT_TRUE(w().resource<UiLayoutState>().entities.empty());
}

TEST_F(UiApp, SliderDragTrackPressAndCheckbox) {
  auto slider = node(box(300, 30));
  // Starts in the middle of the range 0 to 1, so both the snap and the drag move the value
  // visibly.
  w().insert(slider, Slider{TrackClick::Snap}, SliderValue{0.5f}, SliderRange{0, 1}, SliderStep{0.01f},
             SliderPrecision{2});
  // The thumb is 20 px wide on a 300 px track, which leaves 280 px of travel.
  Node thumb = box(20, 20);
  // Absolute, so the percentage places it on the track and it takes no room in the flow.
  thumb.position_type = PositionType::Absolute;
  thumb.left = Val::Percent(50);
  auto t = node(thumb, slider);
  w().insert(t, SliderThumb{});
  std::vector<float> changes;
  // Records each value the slider reports, in order.
  w().entity_mut(slider).observe([&changes](ecs::On<ValueChange> ev) { changes.push_back(ev->value); });
  app.update(16ms);
  // Snap: a press on the track at the far right sets the end of the range.
  pointer(Vec2{299, 15}, false);
  pointer(Vec2{299, 15}, true);
  EXPECT_FLOAT_EQ(w().get<SliderValue>(slider)->value, 1.0f);
  EXPECT_TRUE(w().get<SliderDragState>(slider)->dragging);
  // Dragging back by 28 of the 280 px of travel takes a tenth off.
  pointer(Vec2{271, 15}, true);
  // 28 / 280 = 0.1, taken off the 1.0 that the press set.
  EXPECT_FLOAT_EQ(w().get<SliderValue>(slider)->value, 0.9f);
  pointer(Vec2{271, 15}, false);
  EXPECT_FALSE(w().get<SliderDragState>(slider)->dragging);
  // One report for the press and one for the drag. The release changes no value and so adds no
  // entry.
  EXPECT_EQ(changes, (std::vector<float>{1.0f, 0.9f}));
  // Disabled: presses do nothing.
  w().insert(slider, Disabled{});
  pointer(Vec2{20, 15}, true);
  pointer(Vec2{20, 15}, false);
  // Neither the press nor the release at x = 20 moved the value while the slider was disabled.
  EXPECT_FLOAT_EQ(w().get<SliderValue>(slider)->value, 0.9f);

  auto cb = node(box(20, 20));
  w().insert(cb, Checkbox{});
  // Takes the node as it stands and changes only its placement, so the size of 20 x 20 is kept.
  Node pos = w().get<Node>(cb) ? *w().get<Node>(cb) : Node{};
  pos.position_type = PositionType::Absolute;
  // Puts the checkbox at y 100 to 120, clear of the slider, which ends at y 30. The clicks at (5,
  // 105) can hit only the checkbox.
  pos.top = Val::Px(100);
  w().insert(cb, pos);
  app.update(16ms);
  pointer(Vec2{5, 105}, true);
  pointer(Vec2{5, 105}, false);
  // The state is the presence of the Checked component: the first click adds it, the second
  // removes it.
  EXPECT_TRUE(w().has<Checked>(cb));
  pointer(Vec2{5, 105}, true);
  pointer(Vec2{5, 105}, false);
  EXPECT_FALSE(w().has<Checked>(cb));
}

TEST_F(UiApp, TextInputPartsTypingAndSubmit) {
  auto input = node(box(200, 30));
  w().insert(input, TextInput{}, TextInputValue{"host"});
  std::vector<std::string> submitted;
  w().entity_mut(input).observe([&submitted](ecs::On<TextInputSubmit> ev) { submitted.push_back(ev->value); });
  // The first frame builds the inner nodes that the lookups below rely on.
  app.update(16ms);
  // The widget's inner overflow node holds the text and the caret.
  const ecs::Children* kids = w().get<ecs::Children>(input);
  ASSERT_TRUE(kids && kids->size() == 1);
  // Copies the entity out, so that the frames below do not depend on the children list staying
  // where it is.
  const Entity container = (*kids)[0];
  EXPECT_EQ(w().get<ecs::Name>(container)->value, "TextInputOverflowContainer");
  // Both start as empty entities; the assertion after the loop fails if either part was not found.
  Entity text{}, caret{};
  for (Entity c : *w().get<ecs::Children>(container)) {
    if (w().has<TextInputText>(c)) text = c;
    if (w().has<TextInputCaret>(c)) caret = c;
  }
  ASSERT_TRUE(w().contains(text) && w().contains(caret));
  EXPECT_EQ(w().get<Text>(text)->value, "host");
  // No caret is shown while the input does not have the focus.
  EXPECT_EQ(w().get<Node>(caret)->display, Display::None);
  // Keys go only to the focused, active input.
  w().resource_mut<TextInputKeys>().keys = {{TextKey::Character, "ignored"}};
  app.update(16ms);
  EXPECT_EQ(w().get<TextInputValue>(input)->value, "host");
  w().resource_mut<InputFocus>().set(input);
  // Focused but inactive: the key must not reach the value in this state either.
  w().insert(input, TextInputInactive{true});
  w().resource_mut<TextInputKeys>().keys = {{TextKey::Character, "x"}};
  app.update(16ms);
  EXPECT_EQ(w().get<TextInputValue>(input)->value, "host");
  w().insert(input, TextInputInactive{false});
  // One Character entry may carry a whole string. Enter follows in the same batch, so the
  // submitted value must already contain that text.
  w().resource_mut<TextInputKeys>().keys = {{TextKey::Character, "name:6000"}, {TextKey::Enter}};
  app.update(16ms);
  // By the second frame the inner text and the caret show the new state. It also proves that Enter
  // submits only once, as the list below has a single entry.
  app.update(16ms);
  EXPECT_EQ(w().get<TextInputValue>(input)->value, "hostname:6000");
  EXPECT_EQ(w().get<Text>(text)->value, "hostname:6000");
  EXPECT_EQ(w().get<Node>(caret)->display, Display::Flex);
  EXPECT_EQ(submitted, (std::vector<std::string>{"hostname:6000"}));
  EXPECT_TRUE(w().resource<TextInputKeys>().keys.empty());
  // A value set from outside replaces the edited one; typing continues at its end.
  w().insert(input, TextInputValue{"::"});
  // Gives the widget a frame to take over the value before more is typed; otherwise the key could
  // be applied to the old text.
  app.update(16ms);
  w().resource_mut<TextInputKeys>().keys = {{TextKey::Character, "1"}};
  app.update(16ms);
  EXPECT_EQ(w().get<TextInputValue>(input)->value, "::1");
  // Despawning the focused input clears the focus.
  w().despawn(input);
  // Checked without another update: the despawn itself has to clear the focus.
  EXPECT_FALSE(w().resource<InputFocus>().focused);
}

TEST_F(UiApp, WheelScrollsTheNearestOptedInScrollAreaAndClamps) {
  Node area = box(100, 100);
  area.flex_direction = FlexDirection::Column;
  // Only the vertical axis scrolls. Four rows of 50 px in an area of 100 px leave 200 - 100 = 100
  // px of scroll range.
  area.overflow = Overflow::scroll_y();
  auto a = node(area);
  w().insert(a, ScrollPosition{});
  std::vector<Entity> rows;
  for (int i = 0; i < 4; ++i) {
    Node r = box(100, 50);
    // Without this the rows would be squeezed into the 100 px of the area and nothing would be
    // left to scroll.
    r.flex_shrink = 0;
    rows.push_back(node(r, a));
  }
  app.update(16ms);
  // The wheel goes to the area under the pointer, so the pointer has to be over it first.
  pointer(Vec2{50, 50}, false);
  // A scroll area without WheelScroll leaves the wheel to the screen's own rule.
  w().write_message(MouseWheelMessage{{0, -1}, WheelUnit::Line});
  app.update(16ms);
  EXPECT_FLOAT_EQ(w().get<ScrollPosition>(a)->y, 0);
  w().insert(a, WheelScroll{});
  w().write_message(MouseWheelMessage{{0, -1}, WheelUnit::Line});
  app.update(16ms);
  EXPECT_FLOAT_EQ(w().get<ScrollPosition>(a)->y, kWheelLinePixels);
  // The row has moved in the same frame as the wheel message, so the offset is applied before the
  // layout runs. A negative wheel delta scrolls down, which moves the content up.
  EXPECT_FLOAT_EQ(w().get<ComputedNode>(rows[0])->position.y, -kWheelLinePixels);
  w().write_message(MouseWheelMessage{{0, -500}, WheelUnit::Pixel});
  app.update(16ms);
  // 500 px of wheel is far more than is left, so the offset stops at the range of 100.
  EXPECT_FLOAT_EQ(w().get<ScrollPosition>(a)->y, 100);
  // A position set by the game beyond the end is clamped by the layout.
  w().insert(a, ScrollPosition{0, 1000});
  app.update(16ms);
  // The clamped value is written back to the component, not merely used for drawing.
  EXPECT_FLOAT_EQ(w().get<ScrollPosition>(a)->y, 100);
}

TEST_F(UiApp, TextNodesMeasureWithTheDefaultFont) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // The first font loaded into the library is the one that FontHandle{0} below refers to.
  w().resource_mut<UiFonts>().library->load_file(path);
  Node n;
  // Keeps the node at the size of its text, instead of stretching it over the viewport.
  n.align_self = AlignSelf::FlexStart;
  auto t = node(n);
  w().insert(t, Text{"Größe"}, TextFont{FontHandle{0}, 20.0f}, TextColor{});
  app.update(16ms);
  const ComputedNode* cn = w().get<ComputedNode>(t);
  ASSERT_TRUE(cn);
  // Loose lower bounds, so the test does not depend on the exact metrics of the font.
  EXPECT_GT(cn->size.x, 40);
  EXPECT_GT(cn->size.y, 20);
  ASSERT_TRUE(w().get<ComputedText>(t));
  // Five glyphs for five letters, although ö and ß take two bytes each in UTF-8.
  EXPECT_EQ(w().get<ComputedText>(t)->layout.glyphs.size(), 5u);
  std::vector<UiQuad> quads;
  collect_ui_quads(w(), quads);
  EXPECT_EQ(quads.size(), 5u);  // one per visible glyph
  // Unchanged labels are not shaped again; shapes of texts no longer shown are dropped.
  auto& cache = *w().resource<UiFonts>().shaping;
  // Size of the cache once the label is settled; two more frames must not change it.
  const std::size_t steady = cache.size();
  app.update(16ms);
  app.update(16ms);
  EXPECT_EQ(cache.size(), steady);
  w().insert(t, Text{"Maß"});
  // The new text is shaped now, and the frames after it give the old shape time to be dropped. The
  // cache may not end up larger than before.
  app.update(16ms);
  app.update(16ms);
  app.update(16ms);
  EXPECT_EQ(w().get<ComputedText>(t)->layout.glyphs.size(), 3u);
  EXPECT_LE(cache.size(), steady);
}

// ---- Stacking, visibility, locked cursor, required components, asset fonts and images ----

const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Reads the file byte for byte, with no skipping of whitespace. A file that cannot be opened gives
// an empty vector.
std::vector<std::uint8_t> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(UiApp, RootsStackByGlobalZThenZThenSpawnOrderNotByEntityIndex) {
  auto splash = node(box(100, 100));
  auto background = node(box(100, 100));
  w().despawn(splash);  // its index is free for the next spawn
  auto menu = node(box(100, 100));
  // Checks the premise: menu took over the lower index, so a sort by index would wrongly put it
  // below background.
  ASSERT_LT(menu.index(), background.index());
  auto loading = node(box(100, 100));
  w().insert(loading, ZIndex{1000});
  auto behind = node(box(100, 100));  // spawned last, but z -1
  w().insert(behind, ZIndex{-1});
  auto top = node(box(100, 100));
  // The global z is compared first, so this root ends up on top in spite of its z of -50.
  w().insert(top, GlobalZIndex{1}, ZIndex{-50});
  app.update(16ms);
  auto stack = [&](Entity e) { return w().get<ComputedNode>(e)->stack_index; };
  EXPECT_LT(stack(behind), stack(background));
  EXPECT_LT(stack(background), stack(menu));  // later spawn on top, whatever the index
  EXPECT_LT(stack(menu), stack(loading));
  EXPECT_LT(stack(loading), stack(top));
  pointer(Vec2{50, 50}, false);
  // All the roots overlap at this point, and only the topmost one is reported.
  EXPECT_EQ(w().resource<UiHoverMap>().map.at(kMousePointer), (std::vector<Entity>{top}));
}

TEST_F(UiApp, HiddenNodesAndTheirInheritingChildrenAreNeitherDrawnNorPicked) {
  auto panel = node(box(200, 100));
  // A hidden panel still takes part in the layout; only drawing and picking leave it out.
  w().insert(panel, BackgroundColor{Color::white()}, render::Visibility::Hidden);
  auto child = node(box(100, 100), panel);
  // Sets no visibility of its own and therefore takes over the panel's Hidden.
  w().insert(child, BackgroundColor{Color::white()}, Button{});
  auto shown = node(box(100, 100), panel);
  w().insert(shown, BackgroundColor{Color::white()}, render::Visibility::Visible);
  app.update(16ms);
  std::vector<UiQuad> quads;
  collect_ui_quads(w(), quads);
  ASSERT_EQ(quads.size(), 1u);  // only the child that overrides with Visible
  // The computed node tells the same (the editor link's ui.get reads it): hidden, inherited, overridden.
  EXPECT_FALSE(w().get<ComputedNode>(panel)->visible);
  EXPECT_FALSE(w().get<ComputedNode>(child)->visible);
  EXPECT_TRUE(w().get<ComputedNode>(shown)->visible);
  // The visible child starts at x = 100, because its hidden sibling keeps its 100 px.
  EXPECT_EQ(quads[0].min, (Vec2{100, 0}));
  pointer(Vec2{50, 50}, true);
  EXPECT_TRUE(w().resource<UiHoverMap>().map.at(kMousePointer).empty());
  EXPECT_EQ(*w().get<Interaction>(child), Interaction::None);
  // The HUD toggle writes Inherited back: the node shows and picks again.
  w().insert(panel, render::Visibility::Inherited);
  app.update(16ms);  // picking reads the layout of the frame before
  pointer(Vec2{50, 50}, false);
  EXPECT_EQ(w().resource<UiHoverMap>().map.at(kMousePointer), (std::vector<Entity>{child}));
  EXPECT_TRUE(w().get<ComputedNode>(child)->visible);
}

TEST_F(UiApp, PointerIsInertWhileThePrimaryWindowLocksTheCursor) {
  window::Window win;
  win.cursor_options.grab_mode = window::CursorGrabMode::Locked;
  // The lock is read from the window marked as primary, so the test supplies one of its own.
  const Entity window = w().spawn(win, window::PrimaryWindow{}).id();
  auto button = node(box(100, 40));
  w().insert(button, Button{});
  int clicks = 0;
  w().entity_mut(button).observe([&clicks](ecs::On<Pointer<Click>>) { ++clicks; });
  app.update(16ms);
  // A complete hover, press and release, none of which may have an effect while the cursor is
  // locked.
  pointer(Vec2{10, 10}, false);
  pointer(Vec2{10, 10}, true);
  pointer(Vec2{10, 10}, false);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(*w().get<Interaction>(button), Interaction::None);
  EXPECT_TRUE(w().resource<UiHoverMap>().map.at(kMousePointer).empty());
  // Changing the mode on the live component is enough; the next frame picks again.
  w().get_mut<window::Window>(window)->cursor_options.grab_mode = window::CursorGrabMode::None;
  pointer(Vec2{10, 10}, false);
  EXPECT_EQ(*w().get<Interaction>(button), Interaction::Hovered);
  pointer(Vec2{10, 10}, true);
  pointer(Vec2{10, 10}, false);
  // Only the click made after unlocking counts. Nothing from the locked frames is delivered late.
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiApp, TextImageAndButtonPullInTheComponentsTheyRequire) {
  // Each entity gets only its main component, plus one explicit colour that the automatic defaults
  // must not overwrite.
  const Entity text = w().spawn(Text{"x"}, TextColor{Color::black()}).id();
  const Entity image = w().spawn(ImageNode{}).id();
  const Entity button = w().spawn(Button{}).id();
  app.update(16ms);
  for (Entity e : {text, image, button}) {
    EXPECT_TRUE(w().has<Node>(e));
    EXPECT_TRUE(w().has<ComputedNode>(e));  // laid out
  }
  EXPECT_TRUE(w().has<TextFont>(text));
  EXPECT_TRUE(w().has<TextLayout>(text));
  EXPECT_EQ(w().get<TextColor>(text)->color, Color::black());  // the entity's own value stays
  EXPECT_EQ(*w().get<Interaction>(button), Interaction::None);
}

// Adds an asset server to the fixture, so that tests can hand in fonts and images made in memory.
class UiAssetApp : public UiApp {
 protected:
  void SetUp() override {
    // Runs first, since it sets up the plugins and the viewport.
    UiApp::SetUp();
    // The tests add assets through the member and the UI finds them through the resource, so both
    // have to refer to the same store.
    w().insert_resource(server);
  }
  asset::AssetServer server{std::make_shared<asset::EmbeddedAssetReader>(), 1};
};

TEST_F(UiAssetApp, FontAssetsMapToOneFaceEach) {
  if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  asset::Font font;
  font.bytes = file_bytes(kSans);
  const auto handle = server.add(std::move(font));
  TextFont tf;
  tf.asset = handle;
  tf.font_size = 20;
  const Entity a = w().spawn(Node{}, Text{"Größe"}, tf).id();
  const Entity b = w().spawn(Node{}, Text{"Maß"}, tf).id();
  app.update(16ms);
  ASSERT_TRUE(w().get<ComputedText>(a));
  ASSERT_TRUE(w().get<ComputedText>(b));
  EXPECT_EQ(w().get<ComputedText>(a)->layout.glyphs.size(), 5u);
  EXPECT_EQ(w().get<ComputedText>(a)->layout.missing, 0u);
  EXPECT_GT(w().get<ComputedNode>(a)->size.x, 40);
  // Two entities share one font handle, so its bytes are loaded as one face and mapped only once.
  EXPECT_EQ(w().resource<UiFonts>().library->size(), 1u);
  EXPECT_EQ(w().resource<UiFonts>().from_assets.size(), 1u);
}

TEST_F(UiAssetApp, ImageAssetGivesTheNaturalSize) {
  asset::Image img;
  img.width = 64;
  img.height = 32;
  // Four bytes per pixel, all 255: an opaque white image.
  img.data.assign(64 * 32 * 4, 255);
  const auto handle = server.add(std::move(img));
  Node n;
  n.align_self = AlignSelf::FlexStart;
  const Entity natural = w().spawn(n, ImageNode{handle}).id();
  Node half = n;
  // Only the width is given; the height has to follow from the image's 2:1 shape.
  half.width = Val::Px(32);
  const Entity sized = w().spawn(half, ImageNode{handle}).id();
  w().insert_resource(UiScale{2.0f});
  app.update(16ms);
  // The natural 64 x 32, times the scale of 2.
  EXPECT_EQ(w().get<ComputedNode>(natural)->size, (Vec2{128, 64}));
  EXPECT_EQ(w().get<ComputedNode>(sized)->size, (Vec2{64, 32}));  // the aspect ratio is kept
  // Without a renderer the asset draws as the default image.
  std::vector<UiQuad> quads;
  collect_ui_quads(w(), quads);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].kind, QuadKind::Image);
  // With one that has not uploaded it yet, the node waits.
  collect_ui_quads(w(), quads, [](std::uint64_t) { return std::nullopt; });
  // The vector held two quads before this call, so the collector clears it before it fills it.
  EXPECT_TRUE(quads.empty());
}

TEST_F(UiApp, TextWithAMaxWidthWrapsThereAndPushesItsSiblingDown) {
  if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  w().resource_mut<UiFonts>().library->load_file(kSans);
  Node column = box(1000, 600);
  column.flex_direction = FlexDirection::Column;
  // Without this the children would stretch across the column, and the widths would say nothing
  // about the text.
  column.align_items = AlignItems::FlexStart;
  auto root = node(column);
  Node capped;
  capped.max_width = Val::Px(120);
  auto text = node(capped, root);
  w().insert(text, Text{"Eine Beschreibung, die viel länger ist als ihr Platz"}, TextFont{FontHandle{0}, 16.0f});
  auto next = node(box(50, 10), root);
  app.update(16ms);
  const ComputedNode& t = *w().get<ComputedNode>(text);
  EXPECT_LE(t.size.x, 120);
  const auto& lines = w().get<ComputedText>(text)->layout.lines;
  EXPECT_GT(lines.size(), 2u);
  // The node has to be tall enough for all its lines; one measured as a single line at the full
  // width would be too low.
  EXPECT_GE(t.size.y, w().get<ComputedText>(text)->layout.size.y);
  EXPECT_GE(w().get<ComputedNode>(next)->position.y, t.position.y + t.size.y);
}

}  // namespace
}  // namespace tw::ui
