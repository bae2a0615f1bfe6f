/*
 * Drives pointer handling and directional focus navigation without a window or renderer. In the
 * fixture tests a position goes through pick() on a laid-out tree into a hover map, and
 * PointerDispatcher::update turns that into events, compared as short strings so that order counts
 * as much as content. The dispatcher and InteractionTracker remember buttons and targets between
 * updates, so the calls in a test form a script: dropping or reordering one, even one whose result
 * is discarded, changes what later calls yield. The InteractionTracker tests skip layout and write
 * their hover maps by hand.
 */
#include "ui/pointer.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <sstream>
#include <string>
#include <vector>

namespace tw::ui {
namespace {

// The enumerator's value is the table index, so the strings must stay in the enum's order. A new
// kind needs an entry here, or the lookup reads past the array.
const char* name(PointerEventKind k) {
  static const char* names[] = {"Over", "Out",       "Press",    "Release",   "Click", "DragStart",
                                "Drag", "DragEnter", "DragOver", "DragLeave", "Drop",  "DragEnd"};
  return names[std::size_t(k)];
}

// "Kind(target)" or "Kind(target<-dragged)" per event.
std::vector<std::string> describe(const std::vector<PointerEvent>& evs) {
  // Button and delta are left out of the text, so tests that care about them look at the event
  // itself.
  std::vector<std::string> out;
  for (const auto& e : evs) {
    std::ostringstream s;
    s << name(e.kind) << "(" << e.target;
    if (e.dragged) s << "<-" << *e.dragged;
    s << ")";
    out.push_back(s.str());
  }
  return out;
}

// Three cells side by side (ids 1, 2, 3) in a root (id 0) that ignores the pointer.
class PointerFixture : public ::testing::Test {
 protected:
  // Ids follow the order of add(): the root gets 0, the cells 1 to 3. Cell i covers x from
  // 100*(i-1) to 100*i, so x = 50, 150 and 250 hit cells 1, 2 and 3, while (500, 500) lies outside
  // the root.
  void SetUp() override {
    Node root;
    root.width = Val::Px(300);
    root.height = Val::Px(100);
    tree.add(root);
    for (int i = 0; i < 3; ++i) {
      Node cell;
      cell.width = Val::Px(100);
      cell.height = Val::Px(100);
      tree.add(cell, 0);
    }
    compute_layout(tree, {800, 600}, 1.0f, layout);
    // Indexed by node id, parallel to the tree. A test that adds a node must also append an entry
    // here.
    pickable = {Pickable::ignore(), {}, {}, {}};
  }
  // `pressed_within`: the primary button went down since the last frame (it may be up again by now).
  std::vector<PointerEvent> frame(std::optional<Vec2> pos, bool primary, bool pressed_within = false) {
    PointerInput in;
    in.position = pos;
    in.pressed[0] = primary;
    // `pressed` is the button's state at the end of the frame, `just_pressed` an edge within it.
    // Most calls leave the edge false, so the dispatcher has to notice a press by comparing
    // `pressed` with the previous update.
    in.just_pressed[0] = pressed_within;
    HoverMap hover;
    // The map entry is created inside the loop, so a pointer over nothing, or without a position,
    // gives an empty map and not a key with an empty list.
    if (pos)
      for (auto n : pick(layout, pickable, *pos)) hover[kMousePointer].push_back(n);
    std::vector<PointerEvent> evs;
    dispatcher.update({in}, hover, evs);
    return evs;
  }
  LayoutTree tree;
  LayoutResult layout;
  std::vector<Pickable> pickable;
  // Keeps hover, press and drag state from one frame() to the next. GoogleTest builds a new
  // fixture for each test, so none of it carries over.
  PointerDispatcher dispatcher;
};

using V = std::vector<std::string>;

TEST_F(PointerFixture, DragAndDropEventOrder) {
  EXPECT_EQ(describe(frame(Vec2{50, 50}, false)), V{"Over(1)"});
  EXPECT_EQ(describe(frame(Vec2{50, 50}, true)), V{"Press(1)"});
  // The first movement with the button held starts the drag. The pointer is still over cell 1, and
  // the dragged entity gets no DragEnter or DragOver for itself.
  EXPECT_EQ(describe(frame(Vec2{60, 50}, true)), (V{"DragStart(1)", "Drag(1)"}));
  EXPECT_EQ(describe(frame(Vec2{150, 50}, true)),
            (V{"Out(1)", "Over(2)", "Drag(1)", "DragEnter(2<-1)", "DragOver(2<-1)"}));
  EXPECT_EQ(describe(frame(Vec2{160, 50}, true)), (V{"Drag(1)", "DragOver(2<-1)"}));
  EXPECT_EQ(describe(frame(Vec2{250, 50}, true)),
            (V{"Out(2)", "Over(3)", "Drag(1)", "DragLeave(2<-1)", "DragEnter(3<-1)", "DragOver(3<-1)"}));
  // Standing still: no drag or drag-over events.
  EXPECT_TRUE(frame(Vec2{250, 50}, true).empty());
  // Release and Drop go to the entity under the pointer, DragEnd to the dragged one. There is no
  // Click, because the press was on 1 and the release on 3.
  EXPECT_EQ(describe(frame(Vec2{250, 50}, false)), (V{"Release(3)", "Drop(3<-1)", "DragEnd(1)", "DragLeave(3<-1)"}));
  EXPECT_FALSE(dispatcher.is_dragging(kMousePointer, PointerButton::Primary));
}

TEST_F(PointerFixture, ClickNeedsReleaseOverThePressedEntity) {
  frame(Vec2{50, 50}, false);
  frame(Vec2{50, 50}, true);
  EXPECT_EQ(describe(frame(Vec2{50, 50}, false)), (V{"Release(1)", "Click(1)"}));
  frame(Vec2{50, 50}, true);
  // Movement is handled before the button change, so a whole drag from 1 to 2 starts and ends in
  // this one update.
  auto evs = frame(Vec2{150, 50}, false);  // moved and released in the same frame
  EXPECT_EQ(describe(evs), (V{"Out(1)", "Over(2)", "DragStart(1)", "Drag(1)", "DragEnter(2<-1)", "DragOver(2<-1)",
                              "Release(2)", "Drop(2<-1)", "DragEnd(1)", "DragLeave(2<-1)"}));
}

// Slow frames: each press counts once however briefly the button was down.
TEST_F(PointerFixture, APressWithinOneFrameIsPressedReleasedAndClickedOnce) {
  frame(Vec2{50, 50}, false);
  EXPECT_EQ(describe(frame(Vec2{50, 50}, false, true)), (V{"Press(1)", "Release(1)", "Click(1)"}));
  EXPECT_TRUE(frame(Vec2{50, 50}, false).empty());
  // Held, let go and pressed again within one frame: the held press ends and a new one begins.
  frame(Vec2{50, 50}, true, true);
  EXPECT_EQ(describe(frame(Vec2{50, 50}, true, true)), (V{"Release(1)", "Click(1)", "Press(1)"}));
  // A second click proves that the re-press above was stored as a held button and not merely
  // reported.
  EXPECT_EQ(describe(frame(Vec2{50, 50}, false)), (V{"Release(1)", "Click(1)"}));
}

TEST(InteractionStates, APressWithinOneFrameShowsPressedForThatFrame) {
  InteractionTracker t;
  auto policy = [](UiId) -> std::optional<FocusPolicy> { return FocusPolicy::Block; };
  const HoverMap hover{{kMousePointer, {10}}};
  PointerInput p;
  p.position = Vec2{1, 1};
  EXPECT_EQ(t.update({p}, hover, {10}, policy)[10], Interaction::Hovered);
  p.just_pressed[0] = true;  // down and up again since the last frame
  EXPECT_EQ(t.update({p}, hover, {10}, policy)[10], Interaction::Pressed);
  p.just_pressed[0] = false;
  EXPECT_EQ(t.update({p}, hover, {10}, policy)[10], Interaction::Hovered);
}

TEST_F(PointerFixture, DragReleasedOverEmptySpaceOnlyEnds) {
  frame(Vec2{50, 50}, false);
  frame(Vec2{50, 50}, true);
  frame(Vec2{150, 50}, true);
  // Outside the 300 x 100 root, so the hover map is empty: the drag goes on, but nothing is left
  // to drag over.
  auto evs = frame(Vec2{500, 500}, true);
  EXPECT_EQ(describe(evs), (V{"Out(2)", "Drag(1)", "DragLeave(2<-1)"}));
  evs = frame(Vec2{500, 500}, false);
  // ASSERT and not EXPECT, since evs[0] is read next.
  ASSERT_EQ(describe(evs), (V{"DragEnd(1)"}));
  // 500 - 50 = 450, measured from the press; the last movement alone was 350.
  EXPECT_FLOAT_EQ(evs[0].delta.x, 450);  // total distance from the press
}

TEST_F(PointerFixture, EventsCarryButtonAndPressOnEmptySpaceStartsNoDrag) {
  // Built by hand because frame() can press only button 0.
  PointerInput in;
  in.position = Vec2{50, 50};
  in.pressed[1] = true;  // secondary
  HoverMap hover{{kMousePointer, {1}}};
  std::vector<PointerEvent> evs;
  dispatcher.update({in}, hover, evs);
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_EQ(evs[1].kind, PointerEventKind::Press);
  EXPECT_EQ(evs[1].button, PointerButton::Secondary);
  frame(Vec2{500, 500}, false);
  frame(Vec2{500, 500}, true);
  // The press hit no entity, so moving 50 px with the button held has nothing to drag and yields
  // no events.
  EXPECT_TRUE(frame(Vec2{550, 500}, true).empty());
}

TEST_F(PointerFixture, APointerThatIsNoLongerReportedEndsItsDrag) {
  frame(Vec2{50, 50}, false);
  frame(Vec2{50, 50}, true);
  frame(Vec2{150, 50}, true);
  std::vector<PointerEvent> evs;
  // An empty pointer list is not the same as frame(std::nullopt), which still reports the pointer,
  // just without a position. The drag is cancelled: no Release or Drop, and DragLeave comes before
  // DragEnd, the reverse of a normal release.
  dispatcher.update({}, {}, evs);
  EXPECT_EQ(describe(evs), (V{"Out(2)", "DragLeave(2<-1)", "DragEnd(1)"}));
  evs.clear();
  dispatcher.update({}, {}, evs);
  EXPECT_TRUE(evs.empty());
  EXPECT_FALSE(dispatcher.is_dragging(kMousePointer, PointerButton::Primary));
}

TEST_F(PointerFixture, LeavingTheWindowSendsOut) {
  frame(Vec2{50, 50}, false);
  EXPECT_EQ(describe(frame(std::nullopt, false)), V{"Out(1)"});
}

TEST_F(PointerFixture, PickingRespectsBlockingHoverableAndClip) {
  // A fourth node overlapping cell 1, on top, that does not block: both are hit, top first.
  Node over;
  over.position_type = PositionType::Absolute;
  over.width = Val::Px(50);
  over.height = Val::Px(50);
  tree.add(over, 0);
  // pick() reads the computed layout and not the tree, so each change to the tree needs a new
  // compute_layout before picking.
  compute_layout(tree, {800, 600}, 1.0f, layout);
  pickable.push_back(Pickable{false, true});
  // The list stops at cell 1, which blocks; node 4 lets the search go on beneath it.
  EXPECT_EQ(pick(layout, pickable, {10, 10}), (std::vector<std::uint32_t>{4, 1}));
  pickable[4] = Pickable{true, false};  // blocks but is not hoverable
  EXPECT_TRUE(pick(layout, pickable, {10, 10}).empty());
  pickable[4] = Pickable{true, true};
  EXPECT_EQ(pick(layout, pickable, {10, 10}), (std::vector<std::uint32_t>{4}));
  EXPECT_TRUE(pick(layout, pickable, {700, 10}).empty());
  // Clipped away: a scrolled child outside its clipping parent is not hit.
  tree[0].style.overflow = Overflow::clip();
  // Without this the row of 100 + 100 + 200 = 400 px would shrink to fit the 300 px root, and
  // nothing would be clipped.
  for (int i = 1; i <= 3; ++i) tree[std::uint32_t(i)].style.flex_shrink = 0;
  tree[3].style.width = Val::Px(200);  // cell 3 now reaches past the root's right edge
  compute_layout(tree, {800, 600}, 1.0f, layout);
  ASSERT_FLOAT_EQ(layout.computed[3].position.x + layout.computed[3].size.x, 400);
  // x = 350 is inside cell 3 (200 to 400) but beyond the root's clip edge at 300; x = 250 is
  // inside both.
  EXPECT_EQ(pick(layout, pickable, {350, 50}).size(), 0u);
  EXPECT_EQ(pick(layout, pickable, {250, 50}), (std::vector<std::uint32_t>{3}));
}

TEST(InteractionStates, HoverPressAndFocusPolicy) {
  InteractionTracker t;
  // 10 is a button above 20 (also a button); 30 has no Interaction.
  FocusPolicy top_policy = FocusPolicy::Pass;
  // Captures by reference, so assigning top_policy later changes what the next update sees.
  // nullopt marks an id without an Interaction: 30 lies on top, yet does not keep the hover from
  // 10 and 20.
  auto policy = [&](UiId id) -> std::optional<FocusPolicy> {
    if (id == 10) return top_policy;
    if (id == 20) return FocusPolicy::Block;
    return std::nullopt;
  };
  const std::vector<UiId> tracked{10, 20};
  HoverMap hover{{kMousePointer, {30, 10, 20}}};
  PointerInput p;
  p.position = Vec2{1, 1};
  auto s = t.update({p}, hover, tracked, policy);
  EXPECT_EQ(s[10], Interaction::Hovered);
  EXPECT_EQ(s[20], Interaction::Hovered);
  p.pressed[0] = true;
  s = t.update({p}, hover, tracked, policy);
  EXPECT_EQ(s[10], Interaction::Pressed);
  // Still held while moving off: stays pressed.
  s = t.update({p}, HoverMap{}, tracked, policy);
  EXPECT_EQ(s[10], Interaction::Pressed);
  p.pressed[0] = false;
  s = t.update({p}, HoverMap{}, tracked, policy);
  EXPECT_EQ(s[10], Interaction::None);
  top_policy = FocusPolicy::Block;
  s = t.update({p}, hover, tracked, policy);
  EXPECT_EQ(s[10], Interaction::Hovered);
  EXPECT_EQ(s[20], Interaction::None);
  // A press that starts off the button does not press it when the pointer slides on.
  p.pressed[0] = true;
  // The result is unused but the call matters: it lets the tracker see the button go down over
  // nothing, so the next update counts as a held button sliding in and not as a new press.
  t.update({p}, HoverMap{}, tracked, policy);
  s = t.update({p}, hover, tracked, policy);
  EXPECT_EQ(s[10], Interaction::Hovered);
}

TEST(Navigation, EdgesReplaceClearAndNavigate) {
  BasicDirectionalNavigationMap<UiId> map;
  BasicInputFocus<UiId> focus;
  EXPECT_EQ(map.navigate(focus, CompassOctant::East), NavigationResult::NoFocus);
  // Links neighbours both ways: 1 to 2 to 3 going East, and back going West, as the lookup from 2
  // below shows.
  map.add_edges({1, 2, 3}, CompassOctant::East);
  map.add_edge(3, 9, CompassOctant::South);  // one-way
  focus.set(1);
  EXPECT_EQ(map.navigate(focus, CompassOctant::East), NavigationResult::Moved);
  EXPECT_EQ(focus.focused, 2u);
  map.navigate(focus, CompassOctant::East);
  map.navigate(focus, CompassOctant::South);
  EXPECT_EQ(focus.focused, 9u);
  // A failed move leaves the focus where it was, on 9.
  EXPECT_EQ(map.navigate(focus, CompassOctant::North), NavigationResult::NoNeighbor);
  EXPECT_EQ(focus.focused, 9u);
  EXPECT_EQ(map.get_neighbor(2, CompassOctant::West), 1u);
  // Replacing an edge keeps one neighbour per direction; diagonals are independent.
  map.add_edge(2, 7, CompassOctant::West);
  EXPECT_EQ(map.get_neighbor(2, CompassOctant::West), 7u);
  map.add_symmetrical_edge(5, 6, CompassOctant::NorthEast);
  EXPECT_EQ(map.get_neighbor(6, CompassOctant::SouthWest), 5u);
  map.add_looping_edges({11, 12, 13}, CompassOctant::South);
  EXPECT_EQ(map.get_neighbor(13, CompassOctant::South), 11u);
  EXPECT_EQ(map.get_neighbor(11, CompassOctant::North), 13u);
  // Two entries loop too: each is the other's neighbour in both directions.
  map.add_looping_edges({21, 22}, CompassOctant::East);
  for (auto [from, d, to] : std::vector<std::tuple<int, CompassOctant, int>>{{21, CompassOctant::East, 22},
                                                                             {22, CompassOctant::East, 21},
                                                                             {21, CompassOctant::West, 22},
                                                                             {22, CompassOctant::West, 21}})
    EXPECT_EQ(map.get_neighbor(UiId(from), d), UiId(to)) << from << " " << int(d);
  // Removing an entry also drops the edges that point to it, here East from 1 and West from 3.
  map.remove(2);
  EXPECT_FALSE(map.get_neighbor(1, CompassOctant::East));
  EXPECT_FALSE(map.get_neighbor(3, CompassOctant::West));
  map.clear();
  EXPECT_TRUE(map.empty());
  for (int d = 0; d < 8; ++d) EXPECT_EQ(int(opposite(opposite(CompassOctant(d)))), d);
  // Pins down one real pair, since the round trip above would also pass if opposite() returned its
  // argument.
  EXPECT_EQ(opposite(CompassOctant::North), CompassOctant::South);
}

}  // namespace
}  // namespace tw::ui
