#pragma once
// Style of a UI node: lengths, flex properties, overflow and the values the layout writes back.
#include <cstdint>
#include <optional>

#include "ui/color.hpp"

namespace tw::ui {

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// A length. Px is logical pixels (multiplied by the UI scale); Percent is of the parent's matching size;
// Vw/Vh are percent of the viewport's width/height. Negative values are allowed everywhere.
struct Val {
  enum class Kind : std::uint8_t { Auto, Px, Percent, Vw, Vh };
  Kind kind = Kind::Auto;
  float value = 0;

  static constexpr Val Auto() { return Val{Kind::Auto, 0}; }
  static constexpr Val Px(float v) { return Val{Kind::Px, v}; }
  static constexpr Val Percent(float v) { return Val{Kind::Percent, v}; }
  static constexpr Val Vw(float v) { return Val{Kind::Vw, v}; }
  static constexpr Val Vh(float v) { return Val{Kind::Vh, v}; }
  constexpr bool is_auto() const { return kind == Kind::Auto; }

  friend bool operator==(const Val&, const Val&) = default;
};

// Four sides of a box (margins, padding, borders, positions).
struct UiRect {
  Val left = Val::Px(0), right = Val::Px(0), top = Val::Px(0), bottom = Val::Px(0);

  static constexpr UiRect all(Val v) { return UiRect{v, v, v, v}; }
  static constexpr UiRect axes(Val horizontal, Val vertical) {
    return UiRect{horizontal, horizontal, vertical, vertical};
  }
  static constexpr UiRect px(float l, float r, float t, float b) {
    return UiRect{Val::Px(l), Val::Px(r), Val::Px(t), Val::Px(b)};
  }
  friend bool operator==(const UiRect&, const UiRect&) = default;
};

enum class Display : std::uint8_t { Flex, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
// Default behaves as Stretch.
enum class AlignItems : std::uint8_t { Default, Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
// Auto takes the parent's align-items.
enum class AlignSelf : std::uint8_t { Auto, Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
// Default behaves as Stretch.
enum class AlignContent : std::uint8_t {
  Default,
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly
};
enum class JustifyContent : std::uint8_t {
  Default,
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly
};
enum class OverflowAxis : std::uint8_t { Visible, Clip, Scroll };

struct Overflow {
  OverflowAxis x = OverflowAxis::Visible, y = OverflowAxis::Visible;
  static constexpr Overflow visible() { return {}; }
  static constexpr Overflow clip() { return {OverflowAxis::Clip, OverflowAxis::Clip}; }
  static constexpr Overflow scroll_y() { return {OverflowAxis::Visible, OverflowAxis::Scroll}; }
  static constexpr Overflow scroll_x() { return {OverflowAxis::Scroll, OverflowAxis::Visible}; }
  friend bool operator==(const Overflow&, const Overflow&) = default;
};

// Layout style of a node. Sizes are border-box sizes (they include padding and border).
struct Node {
  Display display = Display::Flex;
  PositionType position_type = PositionType::Relative;
  Val left = Val::Auto(), right = Val::Auto(), top = Val::Auto(), bottom = Val::Auto();
  Val width = Val::Auto(), height = Val::Auto();
  Val min_width = Val::Auto(), min_height = Val::Auto();
  Val max_width = Val::Auto(), max_height = Val::Auto();
  UiRect margin{};  // Auto sides take the free space (auto margins centre)
  UiRect padding{};
  UiRect border{};  // per-side widths; fractional values are kept
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Val flex_basis = Val::Auto();
  AlignItems align_items = AlignItems::Default;
  AlignSelf align_self = AlignSelf::Auto;
  AlignContent align_content = AlignContent::Default;
  JustifyContent justify_content = JustifyContent::Default;
  Val row_gap = Val::Px(0), column_gap = Val::Px(0);
  Overflow overflow{};
  friend bool operator==(const Node&, const Node&) = default;
};

// A node over the whole window (absolute at the top left, 100 % on both axes) that centres its children on both
// axes: the root of overlays, screens and pop-ups.
inline Node full_window_centered(FlexDirection direction = FlexDirection::Row) {
  Node n;
  n.position_type = PositionType::Absolute;
  n.left = Val::Px(0);
  n.top = Val::Px(0);
  n.width = Val::Percent(100);
  n.height = Val::Percent(100);
  n.flex_direction = direction;
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  return n;
}

struct BackgroundColor {
  Color color = Color::none();
  friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};

struct BorderColor {
  Color left = Color::none(), right = Color::none(), top = Color::none(), bottom = Color::none();
  static constexpr BorderColor all(Color c) { return BorderColor{c, c, c, c}; }
};

// Scroll offset in logical pixels; y = 0 shows the top of the content. The layout clamps it on scrolling axes.
struct ScrollPosition {
  float x = 0, y = 0;
  friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
};

// Order among siblings (higher draws later and is picked first).
struct ZIndex {
  std::int32_t value = 0;
};
// Lifts a node and its subtree out of the tree order into a stacking context of the whole UI.
struct GlobalZIndex {
  std::int32_t value = 0;
};

// The global UI scale factor: logical pixels times factor = physical pixels.
struct UiScale {
  float factor = 1.0f;
};

// Border-box edges in physical pixels.
struct Edges {
  float left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

// What the layout writes back for each node; all in physical pixels unless named otherwise.
struct ComputedNode {
  Vec2 position;      // top-left of the border box in window space (after scrolling)
  Vec2 size;          // border-box size
  Vec2 content_size;  // extent of the children plus padding and border (scroll range basis)
  Edges border;
  Edges padding;
  float inverse_scale_factor = 1.0f;  // logical pixels per physical pixel
  std::uint32_t stack_index = 0;      // draw order: 0 is drawn first
  // Visible region after clipping by ancestors (window space); empty when clipped away.
  Vec2 clip_min{-1e30f, -1e30f}, clip_max{1e30f, 1e30f};
  bool visible = true;  // false under display none or hidden by its own or an inherited Visibility

  friend bool operator==(const ComputedNode&, const ComputedNode&) = default;

  Vec2 center() const { return {position.x + size.x * 0.5f, position.y + size.y * 0.5f}; }
  bool contains(Vec2 p) const {
    return p.x >= position.x && p.y >= position.y && p.x < position.x + size.x && p.y < position.y + size.y &&
           p.x >= clip_min.x && p.y >= clip_min.y && p.x < clip_max.x && p.y < clip_max.y;
  }
  // max(content - size, 0) in logical pixels, per axis.
  Vec2 max_scroll() const {
    auto m = [&](float c, float s) {
      return (c - s) * inverse_scale_factor > 0 ? (c - s) * inverse_scale_factor : 0.0f;
    };
    return {m(content_size.x, size.x), m(content_size.y, size.y)};
  }
};

}  // namespace tw::ui
