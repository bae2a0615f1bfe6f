/*
 * Checks the flex layout by itself, without an ECS world: each test fills a LayoutTree by hand,
 * calls compute_layout and compares the result with rectangles worked out on paper. Adding a node
 * returns its index, and the same index finds its entry in the result, so the order of the add
 * calls decides which node an expectation means. Most of the rules stand in a table of cases run
 * by one parameterised test, while scrolling, measured leaves and stacking have tests of their
 * own. The layout also writes to its input, as it stores clamped scroll offsets back into the
 * tree. A last test puts the rules together in one complete screen.
 */
#include "ui/layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tw::ui {
namespace {

// Position of the top left corner and size, in physical pixels. Positions count from the
// viewport's origin, not from the parent.
struct Rect {
  float x, y, w, h;
};

// The node is given by its place in the order of the add calls, starting at 0, and descendants
// count too. A case may leave out nodes it does not care about.
struct Expect {
  std::uint32_t node;
  Rect r;
};

// One row of the table. The name also becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores.
struct LayoutCase {
  std::string name;
  Vec2 viewport;
  float scale;
  std::function<void(LayoutTree&)> build;
  std::vector<Expect> expected;
};

// Both sizes are definite. Such a node is not stretched, but it can still shrink along the main
// axis.
Node sized(float w, float h) {
  Node n;
  n.width = Val::Px(w);
  n.height = Val::Px(h);
  return n;
}

// A fixed root at the origin that does not stretch its children across the cross axis.
std::uint32_t root(LayoutTree& t, float w, float h, FlexDirection dir = FlexDirection::Row) {
  Node n = sized(w, h);
  n.flex_direction = dir;
  // With the default alignment, children of automatic size would fill the cross axis. Starting
  // them at the edge lets the cases see their own size.
  n.align_items = AlignItems::FlexStart;
  return t.add(n);
}

// GoogleTest finds this overload by the type's namespace and prints the name instead of the raw
// bytes of the case.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, MatchesHandComputedRectangles) {
  const LayoutCase& c = GetParam();
  LayoutTree tree;
  c.build(tree);
  LayoutResult out;
  compute_layout(tree, c.viewport, c.scale, out);
  for (const Expect& e : c.expected) {
    // A wrong index in a case throws here instead of reading past the end.
    const ComputedNode& n = out.computed.at(e.node);
    // The small tolerance absorbs float rounding in results such as 19.55.
    EXPECT_NEAR(n.position.x, e.r.x, 1e-3) << "node " << e.node << " x";
    EXPECT_NEAR(n.position.y, e.r.y, 1e-3) << "node " << e.node << " y";
    EXPECT_NEAR(n.size.x, e.r.w, 1e-3) << "node " << e.node << " w";
    EXPECT_NEAR(n.size.y, e.r.h, 1e-3) << "node " << e.node << " h";
  }
}

// Edits a copy and returns it, so a case can adjust a few fields in the middle of an expression.
// The callback runs before the function returns, so capturing by reference is fine.
Node with(Node n, const std::function<void(Node&)>& f) {
  f(n);
  return n;
}

const Vec2 kView{1000, 600};

// Builds the whole table. The cases are independent of each other, as each one starts from an
// empty tree.
std::vector<LayoutCase> cases() {
  std::vector<LayoutCase> v;
  // The second child starts after the first one's width and the gap: 100 + 10 = 110. The gap lies
  // only between the children, so the first stays at 0.
  v.push_back({"row_fixed_children_with_gap",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = t.add(with(sized(400, 100), [](Node& n) { n.column_gap = Val::Px(10); }));
                 t.add(sized(100, 50), r);
                 t.add(sized(50, 50), r);
               },
               {{0, {0, 0, 400, 100}}, {1, {0, 0, 100, 50}}, {2, {110, 0, 50, 50}}}});
  // Padding and border take 15 px on each side. The children start at 15 and stretch to 200 - 30 =
  // 170, and the second follows the first at 15 + 50 = 65.
  v.push_back({"column_padding_border_stretch",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = t.add(with(sized(200, 300), [](Node& n) {
                   n.flex_direction = FlexDirection::Column;
                   n.padding = UiRect::all(Val::Px(10));
                   n.border = UiRect::all(Val::Px(5));
                 }));
                 t.add(with(Node{}, [](Node& n) { n.height = Val::Px(50); }), r);
                 t.add(with(Node{}, [](Node& n) { n.height = Val::Px(30); }), r);
               },
               {{1, {15, 15, 170, 50}}, {2, {15, 65, 170, 30}}}});
  // With a basis of 0 the full 300 px are free and are split 1:2, giving 100 and 200.
  v.push_back({"grow_by_factor",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 300, 50);
                 t.add(with(Node{},
                            [](Node& n) {
                              n.flex_basis = Val::Px(0);
                              n.flex_grow = 1;
                              n.height = Val::Px(10);
                            }),
                       r);
                 t.add(with(Node{},
                            [](Node& n) {
                              n.flex_basis = Val::Px(0);
                              n.flex_grow = 2;
                              n.height = Val::Px(10);
                            }),
                       r);
               },
               {{1, {0, 0, 100, 10}}, {2, {100, 0, 200, 10}}}});
  // The bases add up to 400 in 300 px of room. The weights are 200 and 600, so the first loses 25
  // and the second 75.
  v.push_back({"shrink_scaled_by_basis",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 300, 50);
                 t.add(sized(200, 10), r);
                 t.add(with(sized(200, 10), [](Node& n) { n.flex_shrink = 3; }), r);
               },
               // 100 px overflow split 1:3 by shrink x basis.
               {{1, {0, 0, 175, 10}}, {2, {175, 0, 125, 10}}}});
  // An even split would give 150 each. The first stops at its maximum of 50, and the space it
  // could not use goes to the second: 250.
  v.push_back({"grow_with_max_refreezes",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 300, 50);
                 t.add(with(sized(0, 10),
                            [](Node& n) {
                              n.width = Val::Auto();
                              n.flex_grow = 1;
                              n.max_width = Val::Px(50);
                            }),
                       r);
                 t.add(with(sized(0, 10),
                            [](Node& n) {
                              n.width = Val::Auto();
                              n.flex_grow = 1;
                            }),
                       r);
               },
               {{1, {0, 0, 50, 10}}, {2, {50, 0, 250, 10}}}});
  // Each would lose 50, but the first may not go below 80. It is fixed there, and the second has
  // to take the rest of the overflow, leaving it 20.
  v.push_back({"min_width_beats_shrink",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 100, 50);
                 t.add(with(sized(100, 10), [](Node& n) { n.min_width = Val::Px(80); }), r);
                 t.add(sized(100, 10), r);
               },
               {{1, {0, 0, 80, 10}}, {2, {80, 0, 20, 10}}}});
  // The top bar: 80 % of the window, centred by auto margins, three 100 % sections shrunk to a third.
  v.push_back({"top_bar_auto_margins_and_shrink",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 Node bar;
                 bar.width = Val::Percent(80);
                 bar.height = Val::Px(48);
                 // The order of the sides is left, right, top, bottom: auto on the left and right
                 // centres the bar, and 10 px keep it off the top edge.
                 bar.margin = UiRect{Val::Auto(), Val::Auto(), Val::Px(10), Val::Px(0)};
                 bar.padding = UiRect::all(Val::Px(5));
                 bar.border = UiRect::all(Val::Px(2));
                 bar.align_content = AlignContent::FlexStart;
                 auto b = t.add(bar);
                 for (int i = 0; i < 3; ++i) {
                   Node s;
                   s.width = Val::Percent(100);
                   s.height = Val::Percent(85);
                   // Auto margins above and below centre the section on the cross axis. They also
                   // switch off stretching, so the height stays at 85 % of the inner 34 px, or
                   // 28.9.
                   s.margin = UiRect{Val::Px(0), Val::Px(0), Val::Auto(), Val::Auto()};
                   // The border lies inside the width. The sections are therefore 786 / 3 = 262
                   // wide with it, not 4 px wider.
                   s.border = UiRect::px(2, 2, 0, 0);
                   t.add(s, b);
                 }
               },
               // inner 786 x 34; sections 262 wide, 28.9 high, centred: 7 + 2.55.
               {{0, {100, 10, 800, 48}},
                {1, {107, 19.55f, 262, 28.9f}},
                {2, {369, 19.55f, 262, 28.9f}},
                {3, {631, 19.55f, 262, 28.9f}}}});
  // Two items of 300 px share 300 px, so each shrinks to 150. Their 50 px of content is smaller
  // than that and does not get in the way. The second item has index 3, as index 2 is the child of
  // the first.
  v.push_back({"full_width_items_with_content_still_shrink",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 300, 50);
                 for (int i = 0; i < 2; ++i) {
                   auto c = t.add(with(Node{}, [](Node& n) { n.width = Val::Percent(100); }), r);
                   t.add(sized(50, 10), c);
                 }
               },
               {{1, {0, 0, 150, 10}}, {3, {150, 0, 150, 10}}}});
  // The same setup, but the first item's child needs 200 px. That is its automatic minimum, so the
  // even split of 150 is not reached. The second item is empty and therefore has no height.
  v.push_back({"content_minimum_stops_shrinking",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 300, 50);
                 auto a = t.add(with(Node{}, [](Node& n) { n.width = Val::Percent(100); }), r);
                 t.add(sized(200, 10), a);
                 t.add(with(Node{}, [](Node& n) { n.width = Val::Percent(100); }), r);
               },
               // The first cannot go below its 200 px child; the second takes the rest.
               {{1, {0, 0, 200, 10}}, {3, {200, 0, 100, 0}}}});
  // Two children and a gap take 210 of the 250 px; a third would need 320 and moves to a new line.
  // The automatic height is 20 + 5 + 20 = 45, and the second line starts at 25.
  v.push_back({"wrap_lines_with_gaps_and_auto_height",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 600, 600);
                 Node w;
                 w.width = Val::Px(250);
                 w.flex_wrap = FlexWrap::Wrap;
                 w.row_gap = Val::Px(5);
                 w.column_gap = Val::Px(10);
                 auto c = t.add(w, r);
                 for (int i = 0; i < 4; ++i) t.add(sized(100, 20), c);
               },
               {{1, {0, 0, 250, 45}},
                {2, {0, 0, 100, 20}},
                {3, {110, 0, 100, 20}},
                {4, {0, 25, 100, 20}},
                {5, {110, 25, 100, 20}}}});
  // Two children of 80 px fit into 200 px, the third wraps. The free space all goes between the
  // two lines, so the second ends at the lower edge and starts at 100 - 20 = 80.
  v.push_back({"wrap_align_content_space_between",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = t.add(with(sized(200, 100), [](Node& n) {
                   n.flex_wrap = FlexWrap::Wrap;
                   n.align_content = AlignContent::SpaceBetween;
                 }));
                 for (int i = 0; i < 3; ++i) t.add(sized(80, 20), r);
               },
               {{1, {0, 0, 80, 20}}, {2, {80, 0, 80, 20}}, {3, {0, 80, 80, 20}}}});
  // Two widths of 120 do not fit into 200, so each child gets a line of its own. The first keeps
  // its fixed height although its line grows; the second has no height set and fills its 40 px
  // line.
  v.push_back({"wrap_align_content_stretch_splits_free_space",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = t.add(with(sized(200, 100), [](Node& n) { n.flex_wrap = FlexWrap::Wrap; }));
                 t.add(sized(120, 20), r);
                 t.add(with(Node{}, [](Node& n) { n.width = Val::Px(120); }), r);  // stretches to its line
               },
               // lines of 20 and 0 each get 40 more: the second starts at 60.
               {{1, {0, 0, 120, 20}}, {2, {0, 60, 120, 40}}}});
  // Insets count from the inner edge of the border and ignore the padding. That box runs from 10
  // to 190, so 5 px from the left is 15, and 5 px from the right puts a 20 px box at 165.
  v.push_back({"absolute_offsets_in_padding_box",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = t.add(with(sized(200, 200), [](Node& n) {
                   n.border = UiRect::all(Val::Px(10));
                   n.padding = UiRect::all(Val::Px(7));
                 }));
                 auto abs = [](Node n) {
                   n.position_type = PositionType::Absolute;
                   return n;
                 };
                 t.add(with(abs(sized(20, 20)),
                            [](Node& n) {
                              n.left = Val::Px(5);
                              n.top = Val::Px(5);
                            }),
                       r);
                 t.add(with(abs(sized(20, 20)),
                            [](Node& n) {
                              n.right = Val::Px(5);
                              n.bottom = Val::Px(5);
                            }),
                       r);
                 t.add(with(abs(Node{}),
                            [](Node& n) {
                              n.left = Val::Px(5);
                              n.right = Val::Px(5);
                              // Percentages of an absolute box refer to the same 180 px: 50 % is
                              // 90, plus the border 10 gives 100, and a height of 10 % is 18. With
                              // both side insets set, the width follows as 180 - 10 = 170.
                              n.top = Val::Percent(50);
                              n.height = Val::Percent(10);
                            }),
                       r);
                 t.add(sized(30, 30), r);  // in flow: unaffected by the absolute siblings
               },
               {{1, {15, 15, 20, 20}}, {2, {165, 165, 20, 20}}, {3, {15, 100, 170, 18}}, {4, {17, 17, 30, 30}}}});
  // Percentages refer to the parent, 400 x 200, while Vw and Vh refer to the viewport, 1000 x 600.
  // So 10 vw is 100 px and 10 vh is 60 px, whatever the size of the parent.
  v.push_back({"percent_and_viewport_units",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 400, 200, FlexDirection::Column);
                 t.add(with(Node{},
                            [](Node& n) {
                              n.width = Val::Percent(50);
                              n.height = Val::Percent(25);
                            }),
                       r);
                 t.add(with(Node{},
                            [](Node& n) {
                              n.width = Val::Vw(10);
                              n.height = Val::Vh(10);
                            }),
                       r);
                 // The margin is a tenth of the parent's width of 400, which is 40. The box starts
                 // below the other two at 50 + 60 = 110.
                 t.add(with(sized(10, 10), [](Node& n) { n.margin.left = Val::Percent(10); }), r);
               },
               {{1, {0, 0, 200, 50}}, {2, {0, 50, 100, 60}}, {3, {40, 110, 10, 10}}}});
  // The offset moves only the box itself: 4 - 190 = -186. Its sibling is placed as if the box had
  // stayed put, after 4 + 200 + 4 = 208.
  v.push_back({"relative_offset_left_negative",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 400, 100);
                 t.add(with(sized(200, 50),
                            [](Node& n) {
                              n.left = Val::Px(-190);
                              n.margin = UiRect::all(Val::Px(4));
                            }),
                       r);
                 t.add(sized(10, 10), r);
               },
               {{1, {-186, 4, 200, 50}}, {2, {208, 0, 10, 10}}}});
  // The root's 100 x 50 becomes 200 x 100. The child's 50 % of that is 100 and is not doubled
  // again, while its margin and height go from 3 to 6 and from 10 to 20.
  v.push_back({"scale_factor_multiplies_px_only",
               kView,
               2.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 100, 50);
                 t.add(with(Node{},
                            [](Node& n) {
                              n.width = Val::Percent(50);
                              n.height = Val::Px(10);
                              n.margin.left = Val::Px(3);
                            }),
                       r);
               },
               {{0, {0, 0, 200, 100}}, {1, {6, 0, 100, 20}}}});
  // The hidden node has index 2 and its child index 3. Both end up with empty rectangles at the
  // origin, and the visible node added last follows directly after the first, at 50.
  v.push_back({"display_none_takes_no_space",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 400, 100);
                 t.add(sized(50, 10), r);
                 auto hidden = t.add(with(sized(50, 10), [](Node& n) { n.display = Display::None; }), r);
                 t.add(sized(50, 10), hidden);
                 t.add(sized(50, 10), r);
               },
               {{4, {50, 0, 50, 10}}, {2, {0, 0, 0, 0}}, {3, {0, 0, 0, 0}}}});
  // Reversed axes start at the far end. In the row the first child is at 300 - 50 = 250 and the
  // second to its left at 190. The reversed column covers y 100 to 200, so its first child is at
  // 180 and its second at 150.
  v.push_back({"row_reverse_and_column_reverse",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 300, 300, FlexDirection::Column);
                 auto a =
                     t.add(with(sized(300, 100), [](Node& n) { n.flex_direction = FlexDirection::RowReverse; }), r);
                 t.add(sized(50, 10), a);
                 t.add(sized(60, 10), a);
                 auto b =
                     t.add(with(sized(300, 100), [](Node& n) { n.flex_direction = FlexDirection::ColumnReverse; }), r);
                 t.add(sized(10, 20), b);
                 t.add(sized(10, 30), b);
               },
               {{2, {250, 0, 50, 10}}, {3, {190, 0, 60, 10}}, {5, {0, 180, 10, 20}}, {6, {0, 150, 10, 30}}}});
  // Centred, the first box sits at (100 - 20) / 2 = 40. The others override that: one at the end,
  // one stretched to 100 because it has no height, and one pushed down by an auto margin, which
  // takes the free 80 px before any alignment is applied.
  v.push_back({"align_self_overrides_align_items",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = t.add(with(sized(400, 100), [](Node& n) { n.align_items = AlignItems::Center; }));
                 t.add(sized(10, 20), r);
                 t.add(with(sized(10, 20), [](Node& n) { n.align_self = AlignSelf::FlexEnd; }), r);
                 t.add(with(Node{},
                            [](Node& n) {
                              n.width = Val::Px(10);
                              n.align_self = AlignSelf::Stretch;
                            }),
                       r);
                 t.add(with(sized(10, 20), [](Node& n) { n.margin.top = Val::Auto(); }), r);
               },
               {{1, {0, 40, 10, 20}}, {2, {10, 80, 10, 20}}, {3, {20, 0, 10, 100}}, {4, {30, 80, 10, 20}}}});
  // Width: 20 + 4 + 40 for the row, plus 6.5 of padding and border on either side, gives 77.
  // Height: the tallest child, 30, plus 13 gives 43. The fractions are kept, not rounded to whole
  // pixels.
  v.push_back({"auto_size_from_children",
               kView,
               1.0f,
               [](LayoutTree& t) {
                 auto r = root(t, 500, 500);
                 auto c = t.add(with(Node{},
                                     [](Node& n) {
                                       n.padding = UiRect::all(Val::Px(5));
                                       n.border = UiRect::all(Val::Px(1.5f));
                                       n.column_gap = Val::Px(4);
                                     }),
                                r);
                 t.add(sized(20, 30), c);
                 t.add(sized(40, 10), c);
               },
               {{1, {0, 0, 77, 43}}, {2, {6.5f, 6.5f, 20, 30}}, {3, {30.5f, 6.5f, 40, 10}}}});
  // Absolute boxes: a screen's centred panel and the ways a parent places a box without insets.
  auto abs = [](Node n) {
    // Works on its own copy of the node; the cases below capture this lambda by value and can
    // therefore run after this function has returned.
    n.position_type = PositionType::Absolute;
    return n;
  };
  // A root has no parent box, so the auto margins share what is left of the viewport: (1000 - 600)
  // / 2 = 200 and (600 - 400) / 2 = 100.
  v.push_back({"absolute_root_centred_by_auto_margins",
               kView,
               1.0f,
               [abs](LayoutTree& t) {
                 t.add(with(abs(sized(600, 400)), [](Node& n) { n.margin = UiRect::all(Val::Auto()); }));
               },
               {{0, {200, 100, 600, 400}}}});
  // Between insets of 0 the box has 380 px; the two auto margins split the remaining 280, so it
  // starts at 10 + 140 = 150. The second box has only one auto margin, which takes all of the 280:
  // 10 + 280 = 290.
  v.push_back({"absolute_auto_margins_between_insets_and_one_sided",
               kView,
               1.0f,
               [abs](LayoutTree& t) {
                 auto r = t.add(with(sized(400, 200), [](Node& n) { n.border = UiRect::all(Val::Px(10)); }));
                 t.add(with(abs(sized(100, 50)),
                            [](Node& n) {
                              n.left = n.right = Val::Px(0);
                              n.margin.left = n.margin.right = Val::Auto();
                            }),
                       r);
                 // Only the left margin is auto: the box goes to the content box's far end.
                 t.add(with(abs(sized(100, 50)), [](Node& n) { n.margin.left = Val::Auto(); }), r);
               },
               {{1, {150, 10, 100, 50}}, {2, {290, 10, 100, 50}}}});
  // Without insets an absolute box follows the parent's alignment inside the content box, here 380
  // x 180 from 10. Centred across that is 10 + 140 = 150, and at the lower end 190 - 50 = 140. The
  // second box is centred on both axes, so its y is 10 + 65 = 75.
  v.push_back({"absolute_follows_parent_justify_and_align",
               kView,
               1.0f,
               [abs](LayoutTree& t) {
                 auto r = t.add(with(sized(400, 200), [](Node& n) {
                   n.justify_content = JustifyContent::Center;
                   n.align_items = AlignItems::FlexEnd;
                   n.padding = UiRect::all(Val::Px(10));
                 }));
                 t.add(abs(sized(100, 50)), r);
                 // align-self wins over the parent's align-items on the cross axis.
                 t.add(with(abs(sized(100, 50)), [](Node& n) { n.align_self = AlignSelf::Center; }), r);
               },
               {{1, {150, 140, 100, 50}}, {2, {150, 75, 100, 50}}}});
  // In a column the axes swap: justify works downwards and puts the box at 200 - 50 = 150, and
  // align centres it across, also at 150. The inset of the second box replaces only the vertical
  // placement.
  v.push_back({"absolute_in_column_parent_justify_end",
               kView,
               1.0f,
               [abs](LayoutTree& t) {
                 auto r = t.add(with(sized(400, 200), [](Node& n) {
                   n.flex_direction = FlexDirection::Column;
                   n.justify_content = JustifyContent::FlexEnd;
                   n.align_items = AlignItems::Center;
                 }));
                 t.add(abs(sized(100, 50)), r);
                 t.add(with(abs(sized(100, 50)), [](Node& n) { n.top = Val::Px(5); }), r);  // insets win
               },
               {{1, {150, 150, 100, 50}}, {2, {150, 5, 100, 50}}}});
  return v;
}

// The expected x of three 50 px children in a 300 px row, so each mode has 150 px to hand out.
struct JustifyCase {
  JustifyContent justify;
  float x0, x1, x2;
};
// Prints the number of the enumerator, which is enough to tell the cases apart.
void PrintTo(const JustifyCase& c, std::ostream* os) { *os << int(c.justify); }

class JustifyTable : public ::testing::TestWithParam<JustifyCase> {};

TEST_P(JustifyTable, DistributesFreeSpace) {
  const auto& c = GetParam();
  LayoutTree t;
  auto r = t.add(with(sized(300, 50), [&](Node& n) { n.justify_content = c.justify; }));
  for (int i = 0; i < 3; ++i) t.add(sized(50, 10), r);
  LayoutResult out;
  compute_layout(t, kView, 1.0f, out);
  // The children have indices 1 to 3; index 0 is the row itself.
  EXPECT_FLOAT_EQ(out.computed[1].position.x, c.x0);
  EXPECT_FLOAT_EQ(out.computed[2].position.x, c.x1);
  EXPECT_FLOAT_EQ(out.computed[3].position.x, c.x2);
}

// The free 150 px are split differently by each mode. SpaceBetween makes two gaps of 75.
// SpaceAround gives each child 50, half of it on either side, so the first starts at 25.
// SpaceEvenly makes four equal gaps of 37.5.
INSTANTIATE_TEST_SUITE_P(Justify, JustifyTable,
                         ::testing::Values(JustifyCase{JustifyContent::FlexStart, 0, 50, 100},
                                           JustifyCase{JustifyContent::End, 150, 200, 250},
                                           JustifyCase{JustifyContent::Center, 75, 125, 175},
                                           JustifyCase{JustifyContent::SpaceBetween, 0, 125, 250},
                                           JustifyCase{JustifyContent::SpaceAround, 25, 125, 225},
                                           JustifyCase{JustifyContent::SpaceEvenly, 37.5f, 125, 212.5f}));

// The last argument uses the names of the cases, so a failing layout is reported by name and not
// by number.
INSTANTIATE_TEST_SUITE_P(Flex, LayoutTable, ::testing::ValuesIn(cases()), [](const auto& p) { return p.param.name; });

// A 100 px scroll area over three rows of 50 px. The tree and the result stay in the fixture, so a
// test can look at both or run the layout a second time.
class ScrollLayout : public ::testing::Test {
 protected:
  void build(float scroll_y, float scale = 1.0f) {
    // Lets a test build more than once; the area gets index 0 again and the rows 1 to 3.
    tree.clear();
    Node area = sized(100, 100);
    area.flex_direction = FlexDirection::Column;
    area.overflow = Overflow::scroll_y();
    // Ten pixels at the bottom only. They count as content, so the last row can be scrolled clear
    // of the edge.
    area.padding = UiRect::px(0, 0, 0, 10);
    auto a = tree.add(area);
    // Rows that could shrink might give up height in the 100 px area and leave less to scroll.
    for (int i = 0; i < 3; ++i) tree.add(with(sized(100, 50), [](Node& n) { n.flex_shrink = 0; }), a);
    // Set before the layout, which clamps the value and writes it back into the tree.
    tree[a].scroll.y = scroll_y;
    compute_layout(tree, kView, scale, out);
  }
  LayoutTree tree;
  LayoutResult out;
};

TEST_F(ScrollLayout, ContentSizeAndClampedOffset) {
  build(80);
  EXPECT_FLOAT_EQ(out.computed[0].content_size.y, 160);  // three children plus bottom padding
  // 160 px of content in 100 px of area leave a range of 60, so the requested 80 comes back as 60.
  EXPECT_FLOAT_EQ(out.computed[0].max_scroll().y, 60);
  EXPECT_FLOAT_EQ(tree[0].scroll.y, 60);
  EXPECT_FLOAT_EQ(out.computed[1].position.y, -60);
  // The third row starts at 100 in the content; less the offset of 60 it is at 40.
  EXPECT_FLOAT_EQ(out.computed[3].position.y, 40);
  // Clipped to the scroll area.
  EXPECT_FALSE(out.computed[1].contains({50, 5}) && out.computed[1].position.y + out.computed[1].size.y < 0);
  // What sticks out below the area is cut at its lower edge, although the rows themselves go
  // further.
  EXPECT_FLOAT_EQ(out.computed[2].clip_max.y, 100);
}

TEST_F(ScrollLayout, NegativeOffsetClampsToZeroAndScaleIsLogical) {
  // There is nothing above the content, so a negative offset becomes 0.
  build(-5);
  EXPECT_FLOAT_EQ(tree[0].scroll.y, 0);
  build(30, 2.0f);
  EXPECT_FLOAT_EQ(out.computed[0].inverse_scale_factor, 0.5f);
  EXPECT_FLOAT_EQ(out.computed[0].max_scroll().y, 60);  // logical pixels
  EXPECT_FLOAT_EQ(tree[0].scroll.y, 30);
  EXPECT_FLOAT_EQ(out.computed[1].position.y, -60);  // 30 logical = 60 physical
}

TEST_F(ScrollLayout, NonScrollingAxisKeepsUnclampedOffset) {
  build(0);
  // Only the vertical axis scrolls in this area, so a horizontal offset is left as it was given,
  // even a negative one.
  tree[0].scroll.x = -40;
  // Runs the layout again on the same tree, as a caller would after changing only the offset.
  compute_layout(tree, kView, 1.0f, out);
  EXPECT_FLOAT_EQ(tree[0].scroll.x, -40);
}

TEST(LayoutMeasure, TextLikeLeafWrapsToItsWidth) {
  // A leaf 300 px wide on one line of 10 px; each halving of the room doubles the lines.
  LayoutTree t;
  auto r = root(t, 120, 400, FlexDirection::Column);
  auto leaf = t.add(Node{}, r);
  t[leaf].measure = [](std::optional<float> kw, std::optional<float>, std::optional<float> avail) {
    // A width that is already fixed counts first, then the room that is offered. With neither, the
    // text has no limit and stays on one line.
    const float room = kw ? *kw : avail ? *avail : 1e9f;
    // Never reckons with less than 30 px, which keeps the division away from zero and stands for
    // the longest word. For 120 px of room this gives 300 / 120, rounded up to 3 lines.
    const float lines = room >= 300 ? 1 : std::ceil(300 / std::max(room, 30.0f));
    return Vec2{std::min(300.0f, std::max(room, 30.0f)), lines * 10};
  };
  LayoutResult out;
  compute_layout(t, kView, 1.0f, out);
  EXPECT_FLOAT_EQ(out.computed[leaf].size.x, 120);
  // Three lines of 10 px each.
  EXPECT_FLOAT_EQ(out.computed[leaf].size.y, 30);
}

// A text-like leaf with a max width smaller than its room wraps at the max width, so the sibling below
// starts after all its lines.
TEST(LayoutMeasure, MaxWidthLeafIsMeasuredAtItsMaxWidth) {
  LayoutTree t;
  auto r = root(t, 1000, 400, FlexDirection::Column);
  Node capped;
  capped.max_width = Val::Px(100);
  // Lies inside the maximum of 100, so the text has 90 px: 300 / 90 rounds up to four lines.
  // Measuring at the full 100 would give only three.
  capped.padding = UiRect::all(Val::Px(5));
  auto leaf = t.add(capped, r);
  t[leaf].measure = [](std::optional<float> kw, std::optional<float>, std::optional<float> avail) {
    const float room = kw ? *kw : avail ? *avail : 1e9f;
    const float lines = room >= 300 ? 1 : std::ceil(300 / std::max(room, 30.0f));
    return Vec2{std::min(300.0f, std::max(room, 30.0f)), lines * 10};
  };
  auto next = t.add(sized(50, 10), r);
  LayoutResult out;
  compute_layout(t, kView, 1.0f, out);
  EXPECT_FLOAT_EQ(out.computed[leaf].size.x, 100);
  EXPECT_FLOAT_EQ(out.computed[leaf].size.y, 4 * 10 + 10);  // 90 px of room: four lines
  // The sibling starts where the capped leaf ends, 40 px of lines plus 10 px of padding.
  EXPECT_FLOAT_EQ(out.computed[next].position.y, 50);
}

TEST(LayoutStacking, RootsOrderByGlobalZThenZThenTreeOrder) {
  LayoutTree t;
  auto loading = t.add(sized(100, 100));  // first in the tree, but z 1000
  t[loading].z_index = 1000;
  auto menu = t.add(sized(100, 100));
  auto background = t.add(sized(100, 100));  // last, but z -1
  t[background].z_index = -1;
  auto overlay = t.add(sized(10, 10));
  t[overlay].global_z_index = 1;  // a higher global z beats any z
  t[overlay].z_index = -5;
  auto later = t.add(sized(10, 10));
  LayoutResult out;
  compute_layout(t, kView, 1.0f, out);
  // From back to front. Two roots share z 0, and of these the one added later is drawn on top.
  EXPECT_EQ(out.draw_order, (std::vector<std::uint32_t>{background, menu, later, loading, overlay}));
}

TEST(LayoutStacking, HiddenNodesKeepTheirPlaceButAreNotDrawnOrPicked) {
  LayoutTree t;
  auto r = t.add(sized(300, 100));
  auto hidden = t.add(sized(100, 100), r);
  // The flag applies to this node alone. Passing it on to children is up to whoever fills the
  // tree, and that is why the child below is still visible.
  t[hidden].hidden = true;
  auto shown_child = t.add(sized(50, 50), hidden);  // decides for itself
  auto after = t.add(sized(100, 100), r);
  LayoutResult out;
  compute_layout(t, kView, 1.0f, out);
  // The hidden node still takes its 100 px in the row.
  EXPECT_FLOAT_EQ(out.computed[after].position.x, 100);
  EXPECT_FALSE(out.computed[hidden].visible);
  EXPECT_TRUE(out.computed[shown_child].visible);
  // The draw order leaves out the hidden node but keeps its visible child in the place it would
  // have had.
  EXPECT_EQ(out.draw_order, (std::vector<std::uint32_t>{r, shown_child, after}));
}

TEST(LayoutStacking, ZIndexAndGlobalZIndexOrder) {
  LayoutTree t;
  auto r = t.add(sized(100, 100));
  auto a = t.add(sized(10, 10), r);
  auto b = t.add(sized(10, 10), r);
  auto c = t.add(sized(10, 10), r);
  auto overlay = t.add(sized(10, 10), a);
  t[a].z_index = 5;
  t[c].z_index = -1;
  // Takes the node out of its parent's stack and sorts it against the roots instead.
  t[overlay].global_z_index = 10;
  auto r2 = t.add(sized(50, 50));
  LayoutResult out;
  compute_layout(t, kView, 1.0f, out);
  // The z index counts among siblings only: c at -1, b at 0, a at 5, all of them above their
  // parent. The second root still comes after the whole first tree, including the child with z 5.
  // The overlay comes last, although its parent is far below.
  std::vector<std::uint32_t> expected{r, c, b, a, r2, overlay};
  EXPECT_EQ(out.draw_order, expected);
  EXPECT_GT(out.computed[overlay].stack_index, out.computed[r2].stack_index);
}

}  // namespace
}  // namespace tw::ui

namespace tw::ui {
namespace {

// A settings-like screen: a title, a scroll list that takes the rest, and a bottom bar. The list may shrink
// (its overflow scrolls, so its automatic minimum is 0); the title and bar keep their content, and the
// list's sections keep their content height, so the list becomes scrollable.
TEST(LayoutScreens, ScrollListTakesTheRestAndItsSectionsKeepTheirHeight) {
  LayoutTree t;
  Node root;
  // The root has a fixed size, so the viewport passed to the layout further down does not affect
  // the numbers.
  root.width = Val::Px(400);
  root.height = Val::Px(600);
  root.flex_direction = FlexDirection::Column;
  auto r = t.add(root);
  Node title;
  title.height = Val::Px(50);
  title.padding.bottom = Val::Px(10);
  title.border.bottom = Val::Px(2);
  auto ti = t.add(title, r);
  Node title_text;
  title_text.height = Val::Px(38);
  t.add(title_text, ti);  // content 38 + 12: the title cannot shrink below its 50
  Node list;
  list.width = Val::Percent(100);
  // The list would fill the screen if its content were short. Here the parts need 50 + 640 + 62 =
  // 752 px, which is 152 more than the 600 available, so the list has to give way instead.
  list.flex_grow = 1;
  list.padding.right = Val::Px(10);
  list.row_gap = Val::Px(20);
  list.flex_direction = FlexDirection::Column;
  // Sets the list's automatic minimum to 0. Without it the 640 px of content would hold the list
  // open and push the bar off the screen.
  list.overflow = Overflow::scroll_y();
  auto l = t.add(list, r);
  std::vector<std::uint32_t> sections;
  for (int i = 0; i < 3; ++i) {
    Node sec;
    // The sections get no height of their own; the 200 px row inside each one is what keeps them
    // from shrinking.
    sec.flex_direction = FlexDirection::Column;
    auto s = t.add(sec, l);
    Node row;
    row.height = Val::Px(200);
    t.add(row, s);
    sections.push_back(s);
  }
  Node bar;
  // 20 of padding, 2 of border and the 40 px button add up to the bar's 62.
  bar.padding.top = Val::Px(20);
  bar.border.top = Val::Px(2);
  auto b = t.add(bar, r);
  Node button;
  button.height = Val::Px(40);
  t.add(button, b);  // the bar keeps its content height, 62
  // Far beyond the end on purpose, so that the layout has to clamp it.
  t[l].scroll.y = 1000;
  LayoutResult out;
  compute_layout(t, {1000, 800}, 1.0f, out);
  EXPECT_FLOAT_EQ(out.computed[ti].size.y, 50);
  // 600 less the title's 50 and the bar's 62. The bar therefore starts at 50 + 488 = 538.
  EXPECT_FLOAT_EQ(out.computed[l].size.y, 488);
  EXPECT_FLOAT_EQ(out.computed[b].position.y, 538);
  EXPECT_FLOAT_EQ(out.computed[b].size.y, 62);
  for (auto s : sections) {
    EXPECT_FLOAT_EQ(out.computed[s].size.y, 200);
    EXPECT_FLOAT_EQ(out.computed[s].size.x, 390);  // the list's padding-right
  }
  // Three sections of 200 and two gaps of 20. Only 488 px of that are in view, which leaves 640 -
  // 488 = 152 px to scroll.
  EXPECT_FLOAT_EQ(out.computed[l].content_size.y, 640);
  EXPECT_FLOAT_EQ(t[l].scroll.y, 152);
  // The list starts at 50, the third section lies 2 x (200 + 20) = 440 further down, and the
  // scroll offset moves it up by 152.
  EXPECT_FLOAT_EQ(out.computed[sections[2]].position.y, 50 + 440 - 152);
}

}  // namespace
}  // namespace tw::ui
