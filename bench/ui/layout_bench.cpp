/*
 * Times compute_layout on two trees: a scrolling screen of wrapping rows and a chain of 200 nested
 * nodes. Each tree is built once before the timed loop, and the result object is reused between
 * iterations.
 */
#include <benchmark/benchmark.h>

#include "ui/layout.hpp"

namespace {

using namespace tw::ui;

// A settings-like screen: a scrolling column of 100 rows, each a label, a wrapping group of 17 buttons
// with padding and borders, and a grow spacer: 2,001 nodes.
LayoutTree make_tree() {
  LayoutTree t;
  Node root;
  root.width = Val::Percent(100);
  root.height = Val::Percent(100);
  root.flex_direction = FlexDirection::Column;
  root.overflow = Overflow::scroll_y();
  root.row_gap = Val::Px(4);
  auto r = t.add(root);
  for (int row = 0; row < 100; ++row) {
    Node rn;
    rn.column_gap = Val::Px(6);
    rn.align_items = AlignItems::Center;
    rn.padding = UiRect::all(Val::Px(3));
    // Rows keep their height and overflow the scrolling root; if they could shrink, flex layout
    // would squeeze them to fit.
    rn.flex_shrink = 0;
    auto rid = t.add(rn, r);
    auto label = t.add(Node{}, rid);
    t[label].measure = [](std::optional<float> kw, std::optional<float>, std::optional<float> avail) {
      // Takes the known width, else the available one, else a huge one, and holds it to 60..180:
      // room 100 gives 100 x 36, room 300 gives 180 x 18.
      const float room = kw ? *kw : avail ? *avail : 1e9f;
      const float w = std::min(180.0f, std::max(room, 60.0f));
      return Vec2{w, w < 180.0f ? 36.0f : 18.0f};
    };
    Node group;
    group.flex_wrap = FlexWrap::Wrap;
    group.flex_grow = 1;
    group.column_gap = Val::Px(4);
    group.row_gap = Val::Px(4);
    auto g = t.add(group, rid);
    for (int b = 0; b < 17; ++b) {
      Node btn;
      // Widths spread over 60..97, so wrapped lines fill unevenly: b = 5 gives 95, b = 6 gives 62.
      btn.width = Val::Px(float(60 + (b * 7) % 40));
      btn.height = Val::Px(30);
      btn.padding = UiRect::all(Val::Px(5));
      btn.border = UiRect::all(Val::Px(2));
      btn.justify_content = JustifyContent::Center;
      btn.align_items = AlignItems::Center;
      t.add(btn, g);
    }
    Node spacer;
    spacer.flex_grow = 1;
    t.add(spacer, rid);
  }
  return t;
}

void BM_Layout2000Nodes(benchmark::State& state) {
  LayoutTree tree = make_tree();
  LayoutResult out;
  for (auto _ : state) {
    compute_layout(tree, {1920, 1080}, 1.25f, out);
    benchmark::DoNotOptimize(out.computed.data());
  }
  // One root plus 100 rows of 21 nodes (row, label, group, 17 buttons, spacer) makes 2,101.
  state.counters["nodes"] = double(tree.size());
}
BENCHMARK(BM_Layout2000Nodes)->Unit(benchmark::kMicrosecond);

// A deep chain of auto-sized nodes: each level is measured more than once, so caching matters.
void BM_LayoutDeepChain(benchmark::State& state) {
  LayoutTree t;
  std::uint32_t parent = kNoNode;
  for (int i = 0; i < 200; ++i) {
    Node n;
    n.padding = UiRect::all(Val::Px(1));
    n.flex_direction = i % 2 ? FlexDirection::Column : FlexDirection::Row;
    parent = t.add(n, parent);
  }
  // parent now holds the deepest node, the only one with measured content.
  t[parent].measure = [](auto, auto, auto) { return Vec2{10, 10}; };
  LayoutResult out;
  for (auto _ : state) {
    compute_layout(t, {1920, 1080}, 1.0f, out);
    benchmark::DoNotOptimize(out.computed.data());
  }
}
BENCHMARK(BM_LayoutDeepChain)->Unit(benchmark::kMicrosecond);

}  // namespace
