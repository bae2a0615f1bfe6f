/*
 * Runs small trees through compute_layout and build_quads and checks the resulting flat list of
 * quads: their order, edges, colours and clip rectangles. The visuals are looked up by the index
 * that LayoutTree::add returns, so the vector needs an entry for each node.
 */
#include "ui/draw.hpp"

#include <gtest/gtest.h>

namespace tw::ui {
namespace {

TEST(DrawList, BordersPerSideWithFractionalWidthsAndClipping) {
  LayoutTree t;
  Node n;
  n.width = Val::Px(100);
  n.height = Val::Px(50);
  // The sides go left, right, top, bottom, as the quads below confirm.
  n.border = UiRect::px(1.5f, 2, 0, 3);
  n.overflow = Overflow::clip();
  auto r = t.add(n);
  Node child;
  child.width = Val::Px(300);  // overflows the clipping parent
  child.height = Val::Px(10);
  // Without this, flex layout would shrink the child to fit its parent and nothing would be left
  // to clip.
  child.flex_shrink = 0;
  auto c = t.add(child, r);
  LayoutResult layout;
  compute_layout(t, {800, 600}, 1.0f, layout);
  std::vector<NodeVisual> visuals(2);
  const Color red = Color::linear(1, 0, 0, 1), green = Color::linear(0, 1, 0, 1), blue = Color::linear(0, 0, 1, 1);
  visuals[r].background = Color::linear(0, 0, 0, 0.5f);
  visuals[r].border_color = BorderColor{red, green, blue, blue};
  visuals[c].background = Color::white();
  FontLibrary fonts;
  GlyphAtlas atlas(16, 16);
  std::vector<UiQuad> quads;
  build_quads(layout, visuals, fonts, atlas, quads);
  // Background, bottom, left, right of the parent (the top border is 0 wide), then the child.
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_EQ(quads[0].max.x, 100);
  EXPECT_EQ(quads[1].color, blue);  // bottom
  EXPECT_FLOAT_EQ(quads[1].min.y, 47);
  EXPECT_EQ(quads[2].color, red);  // left
  EXPECT_FLOAT_EQ(quads[2].max.x, 1.5f);
  // The left border ends at 50 - 3 = 47, where the bottom one starts, so the two do not overlap in
  // the corner.
  EXPECT_FLOAT_EQ(quads[2].max.y, 47);
  EXPECT_EQ(quads[3].color, green);  // right
  EXPECT_FLOAT_EQ(quads[3].min.x, 98);
  // The child is clipped to the parent's inner edge.
  EXPECT_FLOAT_EQ(quads[4].max.x, 301.5f);
  // The quad keeps its full width, from 1.5 to 301.5, and carries the limit separately: 100 - 2 =
  // 98 on the right.
  EXPECT_FLOAT_EQ(quads[4].clip_max.x, 98);
  EXPECT_FLOAT_EQ(quads[4].clip_min.x, 1.5f);
}

TEST(DrawList, ImageFillsContentBoxAndKeepsAspect) {
  auto m = image_measure({64, 32}, 2.0f);
  EXPECT_EQ(m(std::nullopt, std::nullopt, std::nullopt), (Vec2{128, 64}));
  // With one side given, the other follows from the 2:1 ratio and the scale of 2 no longer
  // matters.
  EXPECT_EQ(m(50.0f, std::nullopt, std::nullopt), (Vec2{50, 25}));
  EXPECT_EQ(m(std::nullopt, 10.0f, std::nullopt), (Vec2{20, 10}));
  LayoutTree t;
  Node n;
  n.padding = UiRect::all(Val::Px(4));
  auto r = t.add(n);
  t[r].measure = image_measure({16, 16}, 1.0f);
  // Keeps the node at its measured size instead of stretching it across the available space.
  t[r].style.align_self = AlignSelf::FlexStart;
  LayoutResult layout;
  compute_layout(t, {800, 600}, 1.0f, layout);
  std::vector<NodeVisual> visuals(1);
  visuals[0].image = ImageVisual{};  // the default image, white
  FontLibrary fonts;
  GlyphAtlas atlas(16, 16);
  std::vector<UiQuad> quads;
  build_quads(layout, visuals, fonts, atlas, quads);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].kind, QuadKind::Image);
  EXPECT_EQ(quads[0].texture, 0u);
  EXPECT_EQ(quads[0].min, (Vec2{4, 4}));
  // The 16 px image starts after the 4 px padding, so it ends at 4 + 16 = 20.
  EXPECT_EQ(quads[0].max, (Vec2{20, 20}));
}

}  // namespace
}  // namespace tw::ui
