/*
 * Computes flexbox layout for a tree of nodes and the order to draw them in, in physical pixels.
 * compute_layout starts at the roots, and layout_node and run_flex call each other down the tree.
 * Calls without perform only measure, and their results are cached per node; calls with perform
 * write sizes and parent-relative positions. After that, place turns those positions into window
 * ones and applies scrolling and clipping, so it must run once and last. Stacking then sorts the
 * nodes into draw order. Ctx carries the state shared by all these steps.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>

namespace tw::ui {

// The id is the node's index, so ids count up from 0 in the order of adding. A parent must be
// added before its children, since its id indexes nodes_ directly; kNoNode makes the node a root.
std::uint32_t LayoutTree::add(const Node& style, std::uint32_t parent) {
  auto id = std::uint32_t(nodes_.size());
  LayoutNode n;
  n.style = style;
  n.parent = parent;
  nodes_.push_back(std::move(n));
  if (parent == kNoNode)
    roots_.push_back(id);
  else
    nodes_[parent].children.push_back(id);
  return id;
}

namespace {

using OptF = std::optional<float>;
// Slack in pixels for float rounding, so that items which exactly fill a line do not wrap and tiny
// violations count as zero.
constexpr float kEps = 1e-4f;

// One measured result with the inputs that led to it: known width and height, parent width and
// height, and available width. An open input is stored as NaN.
struct CacheEntry {
  float kw, kh, pw, ph, aw;
  bool width_only;
  Vec2 size;
};

// Bits of layout_node's `ignore`: measure the content as if the width / height style were auto.
constexpr std::uint8_t kIgnoreWidth = 1, kIgnoreHeight = 2;
// The caller reads only the width: an open-width node skips measuring its height again at that width.
constexpr std::uint8_t kWidthOnly = 4;

// NaN stands for "open" and cannot be confused with a real size, not even 0.
float key(OptF v) { return v ? *v : std::numeric_limits<float>::quiet_NaN(); }
// NaN never equals itself, so two open inputs need their own test to match.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Everything one compute_layout call shares through the recursion. It holds references, so the
// tree, the result and the scratch storage must outlive it.
struct Ctx {
  LayoutTree& tree;
  Vec2 viewport;
  float scale;
  std::vector<ComputedNode>& out;
  // Per node: a small ring of measured sizes, kept in storage reused from call to call.
  static constexpr std::size_t kCacheSlots = 8;
  struct NodeCache {
    std::array<CacheEntry, kCacheSlots> entries;
    // count is the number of filled slots and next the slot to write. Once all eight are full, the
    // oldest entry is overwritten.
    std::uint8_t count = 0, next = 0;
  };
  std::vector<NodeCache>& cache;
  std::vector<bool>& uses_percent;                  // the node's own style resolves something against its parent
  std::deque<std::vector<struct Item>>& item_pool;  // deque: growing keeps references to the inner vectors
  std::deque<std::vector<struct Line>>& line_pool;
  std::size_t depth = 0;

  // Empty means "open": the value is Auto, or a percentage of a size not known yet. At scale 2, 10
  // Px gives 20, while 50 Percent of a parent of 300 gives 150. Percent, Vw and Vh are not
  // multiplied by the scale, because the sizes they refer to are already in physical pixels.
  OptF resolve(Val v, OptF parent) const {
    switch (v.kind) {
      case Val::Kind::Auto:
        return std::nullopt;
      case Val::Kind::Px:
        return v.value * scale;
      case Val::Kind::Percent:
        return parent ? OptF(*parent * v.value / 100.0f) : std::nullopt;
      case Val::Kind::Vw:
        return viewport.x * v.value / 100.0f;
      case Val::Kind::Vh:
        return viewport.y * v.value / 100.0f;
    }
    return std::nullopt;
  }
  // For margins, padding, borders and gaps, where an open value counts as no space.
  float resolve0(Val v, OptF parent) const { return resolve(v, parent).value_or(0.0f); }
};

bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

// max applied first, then min: min wins when they conflict.
float clampf(float v, OptF lo, OptF hi) {
  if (hi && v > *hi) v = *hi;
  if (lo && v < *lo) v = *lo;
  return v;
}

// Children that take part in flex lines. Absolute ones are handled by layout_absolute_children and
// take no room here.
bool in_flow(const Node& s) { return s.display != Display::None && s.position_type == PositionType::Relative; }

// Returns the border-box size of a node. known_w and known_h are border-box sizes fixed by the
// caller, parent_w and parent_h are what percentages refer to, and avail_w is the room for
// wrapping while the width is open. Only with perform does it write to ctx.out, and it leaves the
// node's position to the caller.
Vec2 layout_node(Ctx& ctx, std::uint32_t id, OptF known_w, OptF known_h, OptF parent_w, OptF parent_h, OptF avail_w,
                 bool perform, std::uint8_t ignore = 0);

// Working state of one child during run_flex, in main and cross terms so that rows and columns
// share the code. s points into the tree, so nodes must not be added or moved while layout runs.
struct Item {
  std::uint32_t id;
  const Node* s;
  float m_ms = 0, m_me = 0, m_cs = 0, m_ce = 0;  // margins main-start/end, cross-start/end
  bool a_ms = false, a_me = false, a_cs = false, a_ce = false;
  OptF def_main, def_cross;
  OptF min_main, max_main, min_cross, max_cross;
  // basis is the size before flexing, hypo is basis clamped to the limits, target is the main size
  // after flexing and cross is the size on the other axis. All four are border-box sizes without
  // margins.
  float basis = 0, hypo = 0, target = 0, cross = 0;
  bool frozen = false;
  float violation = 0;
  bool lazy_min = false;  // automatic minimum not yet measured (only needed when the line shrinks)
  OptF measure_cross, child_avail_w;
  float pb_main = 0;
  AlignSelf align = AlignSelf::Stretch;
  float main_pos = 0, cross_pos = 0;
  float outer_main() const { return target + m_ms + m_me; }
};

// A half-open range [begin, end) of items, with the line's cross size and its offset from the
// cross start.
struct Line {
  std::size_t begin, end;
  float cross = 0, offset = 0;
};

AlignSelf effective_align(const Node& parent, const Node& child) {
  if (child.align_self != AlignSelf::Auto) return child.align_self;
  switch (parent.align_items) {
    case AlignItems::Default:
    case AlignItems::Stretch:
      return AlignSelf::Stretch;
    case AlignItems::Start:
      return AlignSelf::Start;
    case AlignItems::End:
      return AlignSelf::End;
    case AlignItems::FlexStart:
      return AlignSelf::FlexStart;
    case AlignItems::FlexEnd:
      return AlignSelf::FlexEnd;
    case AlignItems::Center:
      return AlignSelf::Center;
    case AlignItems::Baseline:
      return AlignSelf::Baseline;
  }
  return AlignSelf::Stretch;
}

// A node with neither children nor a measure callback has no content that could set an automatic
// minimum.
bool has_content(const LayoutNode& n) { return !n.children.empty() || static_cast<bool>(n.measure); }

// Shares out the free space of one line by grow or shrink factors. With 300 of room and two items
// of basis 100, grow factors 1 and 2 split the free 100 into 33.3 and 66.7. The line must hold at
// least one item, since end - begin - 1 is unsigned.
void resolve_flexible_lengths(std::vector<Item>& items, const Line& line, float inner_main, float gap) {
  float used = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].hypo + items[i].m_ms + items[i].m_me;
  used += gap * float(line.end - line.begin - 1);
  // Decided once from the clamped sizes: a line either grows or shrinks, and later passes never
  // switch.
  const bool growing = used < inner_main;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    Item& it = items[i];
    it.target = it.hypo;
    const float factor = growing ? it.s->flex_grow : it.s->flex_shrink;
    // An item stays at its clamped size if it has no factor for this direction, or if a limit
    // already holds it against the flexing: a maximum below its basis while growing, a minimum
    // above it while shrinking.
    it.frozen = factor <= 0 || (growing && it.basis > it.hypo) || (!growing && it.basis < it.hypo);
  }
  auto free_space = [&] {
    float f = inner_main - gap * float(line.end - line.begin - 1);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items[i];
      // Frozen items count with their final size and the others with their basis, because each
      // pass starts again from the basis.
      f -= (it.frozen ? it.target : it.basis) + it.m_ms + it.m_me;
    }
    return f;
  };
  const float initial_free = free_space();
  // The cap bounds the passes; if it is reached, the targets of the last pass stand.
  for (int guard = 0; guard < 64; ++guard) {
    bool any_unfrozen = false;
    for (std::size_t i = line.begin; i < line.end; ++i) any_unfrozen |= !items[i].frozen;
    if (!any_unfrozen) break;
    float free = free_space();
    float sum_grow = 0, sum_scaled = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      if (items[i].frozen) continue;
      sum_grow += items[i].s->flex_grow;
      sum_scaled += items[i].s->flex_shrink * items[i].basis;
    }
    // Factors that sum to less than 1 take only that share. A lone item with grow 0.5 and 100 free
    // gains 50, and the other 50 stays empty for justify-content.
    if (growing && sum_grow < 1.0f) free = std::min(free, initial_free * sum_grow);
    float total_violation = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      if (it.frozen) continue;
      float t = it.basis;
      if (growing) {
        if (sum_grow > 0) t += free * it.s->flex_grow / sum_grow;
      } else if (sum_scaled > 0) {
        // Shrinking is weighted by basis so that small items are not squeezed to nothing. With
        // equal factors, bases of 300 and 100 that must lose 100 lose 75 and 25.
        t += free * (it.s->flex_shrink * it.basis) / sum_scaled;
      }
      const float c = clampf(t, it.min_main, it.max_main);
      // Positive when a minimum raised the item, negative when a maximum cut it. Take two items of
      // basis 100 in 100 of room, one with a minimum of 80. Both aim for 50, the first is raised
      // by 30 and freezes at 80, and the next pass leaves 20 for the other.
      it.violation = c - t;
      total_violation += it.violation;
      it.target = c;
    }
    // Freeze by the sign of the total violation; every pass freezes at least one item.
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      if (it.frozen) continue;
      if (std::fabs(total_violation) < kEps)
        it.frozen = true;
      else if (total_violation > 0 && it.violation > 0)
        it.frozen = true;
      else if (total_violation < 0 && it.violation < 0)
        it.frozen = true;
    }
  }
}

// The content's own minimum, not the specified size (a 100 % wide box may still shrink).
void measure_auto_min(Ctx& ctx, Item& it, bool row, OptF inner_w, OptF inner_h) {
  // Clearing the flag makes repeated calls harmless: the content is measured at most once per item
  // and run.
  if (!it.lazy_min) return;
  it.lazy_min = false;
  // In a row the available width is 0, so wrapping content reports its narrowest width. In a
  // column the height is measured at the width the item will have. The ignore bit keeps the item's
  // own specified size from being returned as its content size.
  const Vec2 sz = row ? layout_node(ctx, it.id, std::nullopt, it.measure_cross, inner_w, inner_h, 0.0f, false,
                                    std::uint8_t(kIgnoreWidth | kWidthOnly))
                      : layout_node(ctx, it.id, it.measure_cross, std::nullopt, inner_w, inner_h, it.child_avail_w,
                                    false, kIgnoreHeight);
  const float min_content = row ? sz.x : sz.y;
  // A specified size caps the minimum: with content of 80, a width of 200 gives a minimum of 80,
  // and a width of 50 gives 50. Padding and border are the floor in both cases.
  it.min_main = std::max(it.def_main ? std::min(*it.def_main, min_content) : min_content, it.pb_main);
  // hypo was clamped without this minimum, so it has to be worked out again.
  it.hypo = clampf(it.basis, it.min_main, it.max_main);
}

// Distributes `free` over n slots for justify-content / align-content; returns (leading offset, between).
std::pair<float, float> distribute(JustifyContent j, float free, std::size_t n) {
  // With free = 90 and n = 3, SpaceBetween gives (0, 45), SpaceAround (15, 30) and SpaceEvenly
  // (22.5, 22.5). Negative free means overflow: the End values and Center let it spill past the
  // start, SpaceBetween packs from the start, and the other two fall back to centring.
  switch (j) {
    case JustifyContent::End:
    case JustifyContent::FlexEnd:
      return {free, 0};
    case JustifyContent::Center:
      return {free / 2, 0};
    case JustifyContent::SpaceBetween:
      if (free > 0 && n > 1) return {0, free / float(n - 1)};
      return {0, 0};
    case JustifyContent::SpaceAround:
      if (free > 0) return {free / float(n) / 2, free / float(n)};
      return {free / 2, 0};
    case JustifyContent::SpaceEvenly:
      if (free > 0) return {free / float(n + 1), free / float(n + 1)};
      return {free / 2, 0};
    default:
      return {0, 0};
  }
}

// Lets lines be spread by the same code as items. Stretch falls to Start because run_flex has
// already given any spare room to the lines.
JustifyContent content_as_justify(AlignContent a) {
  switch (a) {
    case AlignContent::End:
      return JustifyContent::End;
    case AlignContent::FlexEnd:
      return JustifyContent::FlexEnd;
    case AlignContent::Center:
      return JustifyContent::Center;
    case AlignContent::SpaceBetween:
      return JustifyContent::SpaceBetween;
    case AlignContent::SpaceAround:
      return JustifyContent::SpaceAround;
    case AlignContent::SpaceEvenly:
      return JustifyContent::SpaceEvenly;
    default:
      return JustifyContent::Start;
  }
}

// Runs the flex algorithm over `children` of a container with style `s` and content box (inner_w, inner_h).
// Returns the content-box size the children need (main and cross mapped back to x/y). When `perform` is set,
// both inner sizes must be definite; children get their final sizes and positions relative to the parent's
// border box (content origin `origin`).
Vec2 run_flex(Ctx& ctx, const Node& s, const std::vector<std::uint32_t>& children, OptF inner_w, OptF inner_h,
              OptF avail_inner_w, bool perform, Vec2 origin) {
  // From here on, sizes are in main and cross terms: main is x in a row and y in a column.
  const bool row = is_row(s.flex_direction);
  const OptF inner_main = row ? inner_w : inner_h;
  const OptF inner_cross = row ? inner_h : inner_w;
  // Items in a row are separated by the column gap and its lines by the row gap; a column swaps
  // the two. A percentage gap against an open size counts as 0.
  const float gap_main = ctx.resolve0(row ? s.column_gap : s.row_gap, inner_main);
  const float gap_cross = ctx.resolve0(row ? s.row_gap : s.column_gap, inner_cross);
  const bool wrap = s.flex_wrap != FlexWrap::NoWrap;
  auto& nodes = ctx.tree.nodes();

  // Scratch vectors are reused per recursion depth: nested calls are always one level deeper.
  if (ctx.item_pool.size() <= ctx.depth) {
    ctx.item_pool.resize(ctx.depth + 1);
    ctx.line_pool.resize(ctx.depth + 1);
  }
  std::vector<Item>& items = ctx.item_pool[ctx.depth];
  std::vector<Line>& lines = ctx.line_pool[ctx.depth];
  items.clear();
  lines.clear();
  // Raises the depth only after this call has picked its vectors, so nested calls get the next
  // ones. The destructor lowers it again on both return paths.
  struct DepthGuard {
    std::size_t& d;
    explicit DepthGuard(std::size_t& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  } guard(ctx.depth);
  for (std::uint32_t c : children) {
    const Node& cs = nodes[c].style;
    if (!in_flow(cs)) continue;
    // This reference stays valid while the child is measured below, because nested calls fill the
    // vectors of deeper levels and not this one.
    Item& it = items.emplace_back();
    it.id = c;
    it.s = &cs;
    auto margin = [&](Val v, float& m, bool& a) {
      // An auto margin counts as 0 for now; the flag lets it take a share of the free space later.
      // Percentages refer to the container's width, for top and bottom margins as well.
      a = v.is_auto();
      m = ctx.resolve0(v, inner_w);
    };
    if (row) {
      margin(cs.margin.left, it.m_ms, it.a_ms);
      margin(cs.margin.right, it.m_me, it.a_me);
      margin(cs.margin.top, it.m_cs, it.a_cs);
      margin(cs.margin.bottom, it.m_ce, it.a_ce);
    } else {
      margin(cs.margin.top, it.m_ms, it.a_ms);
      margin(cs.margin.bottom, it.m_me, it.a_me);
      margin(cs.margin.left, it.m_cs, it.a_cs);
      margin(cs.margin.right, it.m_ce, it.a_ce);
    }
    // Padding and border floor the border-box size.
    const float pb_w = ctx.resolve0(cs.padding.left, inner_w) + ctx.resolve0(cs.padding.right, inner_w) +
                       ctx.resolve0(cs.border.left, inner_w) + ctx.resolve0(cs.border.right, inner_w);
    // Vertical padding and borders also resolve against the width, as in CSS.
    const float pb_h = ctx.resolve0(cs.padding.top, inner_w) + ctx.resolve0(cs.padding.bottom, inner_w) +
                       ctx.resolve0(cs.border.top, inner_w) + ctx.resolve0(cs.border.bottom, inner_w);
    const float pb_main = row ? pb_w : pb_h, pb_cross = row ? pb_h : pb_w;
    it.def_main = ctx.resolve(row ? cs.width : cs.height, inner_main);
    it.def_cross = ctx.resolve(row ? cs.height : cs.width, inner_cross);
    it.min_main = ctx.resolve(row ? cs.min_width : cs.min_height, inner_main);
    it.max_main = ctx.resolve(row ? cs.max_width : cs.max_height, inner_main);
    it.min_cross = ctx.resolve(row ? cs.min_height : cs.min_width, inner_cross);
    it.max_cross = ctx.resolve(row ? cs.max_height : cs.max_width, inner_cross);
    // The cross minimum includes padding and border, so later clamps on this axis cannot go below
    // them.
    it.min_cross = std::max(it.min_cross.value_or(0.0f), pb_cross);
    if (it.def_cross) it.def_cross = clampf(*it.def_cross, it.min_cross, it.max_cross);
    it.align = effective_align(s, cs);

    // Cross size known while measuring the content: definite, or stretched in a single definite line.
    OptF measure_cross = it.def_cross;
    // Auto cross margins switch stretching off, as they do in the final cross pass. In a column
    // 300 wide, a child with margins of 10 on each side is measured at 280, so its text wraps as
    // it will when drawn.
    if (!measure_cross && !wrap && inner_cross && it.align == AlignSelf::Stretch && !it.a_cs && !it.a_ce)
      measure_cross = clampf(*inner_cross - it.m_cs - it.m_ce, it.min_cross, it.max_cross);
    auto measure_main = [&](OptF avail, std::uint8_t ignore = 0) {
      Vec2 sz = row ? layout_node(ctx, c, std::nullopt, measure_cross, inner_w, inner_h, avail, false,
                                  std::uint8_t(ignore | kWidthOnly))
                    : layout_node(ctx, c, measure_cross, std::nullopt, inner_w, inner_h, avail, false, ignore);
      return row ? sz.x : sz.y;
    };
    // A row item is measured with unlimited width, which gives its unwrapped size. A column item
    // wraps at its known width or, failing that, at the room left by its margins.
    const OptF child_avail_w = row ? std::nullopt
                                   : (measure_cross   ? measure_cross
                                      : avail_inner_w ? OptF(*avail_inner_w - it.m_cs - it.m_ce)
                                                      : std::nullopt);
    OptF basis;
    // The basis comes from flex-basis, then from the specified size, then from the content. A
    // percentage flex-basis in a container of open size resolves to nothing and falls through to
    // the next source.
    if (!cs.flex_basis.is_auto()) basis = ctx.resolve(cs.flex_basis, inner_main);
    if (!basis) basis = it.def_main;
    if (!basis) basis = measure_main(child_avail_w);
    it.basis = std::max(*basis, pb_main);

    // Automatic minimum: a visible-overflow item with content does not shrink below its min-content size.
    // It never exceeds a basis taken from the content or the specified size, so it is measured only when
    // the line shrinks, unless an explicit flex-basis could be below it.
    it.measure_cross = measure_cross;
    it.child_avail_w = child_avail_w;
    it.pb_main = pb_main;
    if (!it.min_main) {
      // An item that clips or scrolls on this axis may shrink down to its padding and border,
      // since its content need not fit.
      const OverflowAxis ov = row ? cs.overflow.x : cs.overflow.y;
      if (ov == OverflowAxis::Visible && has_content(nodes[c])) {
        it.lazy_min = true;
        if (!cs.flex_basis.is_auto()) measure_auto_min(ctx, it, row, inner_w, inner_h);
      }
    }
    // A lazy item keeps min_main empty, so until it is measured the clamp below applies no minimum
    // to it.
    if (!it.lazy_min) it.min_main = std::max(it.min_main.value_or(0.0f), pb_main);
    it.hypo = clampf(it.basis, it.min_main, it.max_main);
    it.target = it.hypo;
  }

  // Lines.
  if (wrap && inner_main) {
    // Fills lines greedily. With 100 of room, a gap of 10 and items of 40, the sums run 40, 90,
    // 140, so the third item opens a new line. The test i > start keeps an item wider than the
    // container on a line of its own and prevents empty lines.
    std::size_t start = 0;
    float sum = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float outer = items[i].hypo + items[i].m_ms + items[i].m_me;
      if (i > start && sum + gap_main + outer > *inner_main + kEps) {
        lines.push_back({start, i});
        start = i;
        sum = outer;
      } else {
        sum += (i > start ? gap_main : 0) + outer;
      }
    }
    // An empty container still gets one line, because the code below subtracts 1 from the unsigned
    // line count.
    if (start < items.size() || items.empty()) lines.push_back({start, items.size()});
  } else {
    lines.push_back({0, items.size()});
  }

  // With an open main size there is no free space to share, so items keep their hypothetical size
  // and the container is sized from them.
  if (inner_main) {
    for (const Line& l : lines) {
      if (l.end == l.begin) continue;
      float used = gap_main * float(l.end - l.begin - 1);
      for (std::size_t i = l.begin; i < l.end; ++i) used += items[i].hypo + items[i].m_ms + items[i].m_me;
      // The automatic minimums must be in place before flexing, which clamps against them. Items
      // that cannot shrink do not need theirs.
      if (used > *inner_main)
        for (std::size_t i = l.begin; i < l.end; ++i)
          if (items[i].s->flex_shrink > 0) measure_auto_min(ctx, items[i], row, inner_w, inner_h);
      resolve_flexible_lengths(items, l, *inner_main, gap_main);
    }
  }

  // Hypothetical cross sizes.
  for (Item& it : items) {
    // def_cross was clamped when the item was collected.
    if (it.def_cross) {
      it.cross = *it.def_cross;
      continue;
    }
    // A row item's width is settled by now, so its height is measured at that width. A column
    // item's height is settled and its width is still open, so it gets the container's room less
    // its margins.
    const OptF aw = row ? OptF(it.target) : (inner_w ? OptF(*inner_w - it.m_cs - it.m_ce) : avail_inner_w);
    Vec2 sz = row ? layout_node(ctx, it.id, it.target, std::nullopt, inner_w, inner_h, aw, false)
                  : layout_node(ctx, it.id, std::nullopt, it.target, inner_w, inner_h, aw, false);
    // A column item's width is its max-content width bounded by the container.
    if (!row && inner_w) sz.x = std::min(sz.x, std::max(0.0f, *inner_w - it.m_cs - it.m_ce));
    it.cross = clampf(row ? sz.y : sz.x, it.min_cross, it.max_cross);
  }

  float max_line_main = 0;
  float sum_cross = 0;
  for (Line& l : lines) {
    float lm = 0, lc = 0;
    // A line is as thick as its thickest item with margins.
    for (std::size_t i = l.begin; i < l.end; ++i) {
      lm += items[i].outer_main();
      lc = std::max(lc, items[i].cross + items[i].m_cs + items[i].m_ce);
    }
    if (l.end > l.begin) lm += gap_main * float(l.end - l.begin - 1);
    max_line_main = std::max(max_line_main, lm);
    l.cross = lc;
  }
  // A single line fills a definite container, so that stretching and alignment use the whole cross
  // size and not just the thickest item.
  if (!wrap && inner_cross) lines[0].cross = *inner_cross;
  for (const Line& l : lines) sum_cross += l.cross;
  sum_cross += gap_cross * float(lines.size() - 1);

  const Vec2 needed = row ? Vec2{max_line_main, sum_cross} : Vec2{sum_cross, max_line_main};
  if (!perform) return needed;

  // Reading these needs both inner sizes to be set, which layout_node ensures by settling width
  // and height before it calls with perform.
  const float final_main = *inner_main;
  const float final_cross = *inner_cross;

  // Align content (lines in the cross axis).
  {
    float free = final_cross - sum_cross;
    const AlignContent ac = s.align_content;
    // Stretch splits the spare room evenly: 60 over three lines adds 20 to each. Setting free to 0
    // then leaves nothing for distribute to place.
    if (wrap && free > 0 && (ac == AlignContent::Default || ac == AlignContent::Stretch)) {
      for (Line& l : lines) l.cross += free / float(lines.size());
      free = 0;
    }
    auto [lead, between] = wrap ? distribute(content_as_justify(ac), free, lines.size()) : std::pair{0.0f, 0.0f};
    float pos = lead;
    for (Line& l : lines) {
      l.offset = pos;
      pos += l.cross + gap_cross + between;
    }
  }

  const bool reverse = is_reverse(s.flex_direction);
  for (const Line& l : lines) {
    const std::size_t n = l.end - l.begin;
    if (n == 0) continue;
    float used = gap_main * float(n - 1);
    int auto_margins = 0;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      used += items[i].outer_main();
      auto_margins += int(items[i].a_ms) + int(items[i].a_me);
    }
    float free = final_main - used;
    float lead = 0, between = 0;
    // Auto margins absorb the free space first, and justify-content then has no effect on the
    // line. One item with an auto main-start margin is pushed, along with those after it, to the
    // far end. An overfull line gives them nothing.
    if (auto_margins > 0) {
      const float each = free > 0 ? free / float(auto_margins) : 0;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        if (items[i].a_ms) items[i].m_ms += each;
        if (items[i].a_me) items[i].m_me += each;
      }
    } else {
      JustifyContent j = s.justify_content;
      // Positions are computed from the main start and mirrored below when reversed. Start and End
      // name fixed sides, so they are swapped here to survive the mirroring; FlexStart and FlexEnd
      // follow the direction and are left alone.
      if (reverse && j == JustifyContent::Start)
        j = JustifyContent::FlexEnd;
      else if (reverse && j == JustifyContent::End)
        j = JustifyContent::FlexStart;
      std::tie(lead, between) = distribute(j, free, n);
    }
    float pos = lead;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      pos += it.m_ms;
      // Mirrors the position within the container: with 300 of room, an item of 100 at position 0
      // lands at 300 - 0 - 100 = 200.
      it.main_pos = reverse ? final_main - pos - it.target : pos;
      pos += it.target + it.m_me + gap_main + between;
    }
    // Cross axis within the line.
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      // Repeats the stretch with the line's final cross size, which is known only now that
      // align-content has widened the lines.
      if (it.align == AlignSelf::Stretch && !it.def_cross && !it.a_cs && !it.a_ce)
        it.cross = clampf(l.cross - it.m_cs - it.m_ce, it.min_cross, it.max_cross);
      const float cfree = l.cross - it.cross - it.m_cs - it.m_ce;
      float off = 0;
      // Auto cross margins win over align: two centre the item, and a single one takes all the
      // space on its side. Other alignments, Baseline among them, leave the item at the line's
      // start.
      if (it.a_cs && it.a_ce)
        off = cfree / 2;
      else if (it.a_cs)
        off = cfree;
      else if (it.a_ce)
        off = 0;
      else if (it.align == AlignSelf::End || it.align == AlignSelf::FlexEnd)
        off = cfree;
      else if (it.align == AlignSelf::Center)
        off = cfree / 2;
      it.cross_pos = l.offset + it.m_cs + off;
      // Mirrors the lines and the items within them in one step, so the first line ends up at the
      // far cross edge.
      if (s.flex_wrap == FlexWrap::WrapReverse) it.cross_pos = final_cross - it.cross_pos - it.cross;
    }
  }

  for (Item& it : items) {
    const float w = row ? it.target : it.cross, h = row ? it.cross : it.target;
    // Both sizes are fixed here, so this pass only lays out the inside. The child's position must
    // be written before returning, as the parent's layout_node reads it for the content extent.
    layout_node(ctx, it.id, w, h, inner_w, inner_h, w, true);
    ComputedNode& cn = ctx.out[it.id];
    cn.position = row ? Vec2{origin.x + it.main_pos, origin.y + it.cross_pos}
                      : Vec2{origin.x + it.cross_pos, origin.y + it.main_pos};
    const Node& cs = *it.s;
    // Insets on a relative item shift it after layout without moving its siblings or changing the
    // returned size. left wins over right, and top over bottom.
    if (auto l = ctx.resolve(cs.left, inner_w))
      cn.position.x += *l;
    else if (auto r = ctx.resolve(cs.right, inner_w))
      cn.position.x -= *r;
    if (auto t = ctx.resolve(cs.top, inner_h))
      cn.position.y += *t;
    else if (auto b = ctx.resolve(cs.bottom, inner_h))
      cn.position.y -= *b;
  }
  return needed;
}

enum class Place : std::uint8_t { Start, Center, End };

// Where the parent's justify-content puts a lone item on the main axis.
Place justify_place(JustifyContent j, bool reverse) {
  // Agrees with what distribute yields for one item with room to spare: the two spacing modes
  // centre it, and SpaceBetween falls to the main start. The result is a physical side, so
  // reversed directions swap the flex-relative cases.
  switch (j) {
    case JustifyContent::Start:
      return Place::Start;
    case JustifyContent::End:
      return Place::End;
    case JustifyContent::FlexEnd:
      return reverse ? Place::Start : Place::End;
    case JustifyContent::Center:
    case JustifyContent::SpaceAround:
    case JustifyContent::SpaceEvenly:
      return Place::Center;
    default:
      return reverse ? Place::End : Place::Start;
  }
}

// Stretch and Baseline count as Start, since an absolute box is not stretched by alignment.
Place align_place(AlignSelf a) {
  switch (a) {
    case AlignSelf::End:
    case AlignSelf::FlexEnd:
      return Place::End;
    case AlignSelf::Center:
      return Place::Center;
    default:
      return Place::Start;
  }
}

// One axis of an absolutely positioned box, relative to the parent's border box.
struct AbsAxis {
  float box_start, box_size;          // padding box: what insets and percentages refer to
  float content_start, content_size;  // content box: where a box without insets sits
  OptF inset_start, inset_end;
  Val margin_start, margin_end;
  Place place;  // the parent's alignment on this axis, for a box without insets or auto margins
};

// Position of a box of `size` along one axis. Auto margins share the free space (both: centred), between
// the insets when both are set, else in the content box; a box with neither insets nor auto margins
// follows the parent's alignment.
float place_absolute(const Ctx& ctx, const AbsAxis& a, float size) {
  const float ms = ctx.resolve0(a.margin_start, a.box_size), me = ctx.resolve0(a.margin_end, a.box_size);
  const bool auto_s = a.margin_start.is_auto(), auto_e = a.margin_end.is_auto();
  // Auto margins resolve to 0 above, so free is what they have to share. In a box of 400 with
  // insets of 50 on both sides, a size of 100 leaves 200 free, and two auto margins place it at 50
  // + 100 = 150. A box too large for the room starts at the start edge.
  auto share = [&](float start, float room) {
    const float free = std::max(0.0f, room - size - ms - me);
    if (auto_s && auto_e) return start + ms + free / 2;
    if (auto_s) return start + ms + free;
    return start + ms;
  };
  if (a.inset_start && a.inset_end)
    return share(a.box_start + *a.inset_start, a.box_size - *a.inset_start - *a.inset_end);
  // With only one inset the box hangs from that edge, and auto margins count as 0.
  if (a.inset_start) return a.box_start + *a.inset_start + ms;
  if (a.inset_end) return a.box_start + a.box_size - *a.inset_end - size - me;
  if (auto_s || auto_e) return share(a.content_start, a.content_size);
  // free may be negative here: a centred box larger than the content box then overhangs both sides
  // equally.
  const float free = a.content_size - size - ms - me;
  return a.content_start + ms + (a.place == Place::Center ? free / 2 : a.place == Place::End ? free : 0.0f);
}

void layout_absolute_children(Ctx& ctx, const LayoutNode& node, Vec2 size, const Edges& bor, const Edges& pad) {
  auto& nodes = ctx.tree.nodes();
  const Node& ps = node.style;
  const bool row = is_row(ps.flex_direction);
  // Insets and percentages refer to the padding box, which is the parent's size without its
  // borders.
  const float pw = std::max(0.0f, size.x - bor.left - bor.right);
  const float ph = std::max(0.0f, size.y - bor.top - bor.bottom);
  for (std::uint32_t c : node.children) {
    const Node& cs = nodes[c].style;
    if (cs.display == Display::None || cs.position_type != PositionType::Absolute) continue;
    const Place main = justify_place(ps.justify_content, is_reverse(ps.flex_direction));
    const Place cross = align_place(effective_align(ps, cs));
    // The parent's justify-content governs x in a row and y in a column; alignment governs the
    // other axis.
    const AbsAxis x{bor.left,
                    pw,
                    bor.left + pad.left,
                    std::max(0.0f, pw - pad.left - pad.right),
                    ctx.resolve(cs.left, pw),
                    ctx.resolve(cs.right, pw),
                    cs.margin.left,
                    cs.margin.right,
                    row ? main : cross};
    const AbsAxis y{bor.top,
                    ph,
                    bor.top + pad.top,
                    std::max(0.0f, ph - pad.top - pad.bottom),
                    ctx.resolve(cs.top, ph),
                    ctx.resolve(cs.bottom, ph),
                    cs.margin.top,
                    cs.margin.bottom,
                    row ? cross : main};
    const float ml = ctx.resolve0(cs.margin.left, pw), mr = ctx.resolve0(cs.margin.right, pw);
    const float mt = ctx.resolve0(cs.margin.top, pw), mb = ctx.resolve0(cs.margin.bottom, pw);
    OptF w = ctx.resolve(cs.width, pw), h = ctx.resolve(cs.height, ph);
    // Two opposite insets define a size that is otherwise open: in a width of 400, left 10 and
    // right 30 without margins give 360.
    if (!w && x.inset_start && x.inset_end) w = std::max(0.0f, pw - *x.inset_start - *x.inset_end - ml - mr);
    if (!h && y.inset_start && y.inset_end) h = std::max(0.0f, ph - *y.inset_start - *y.inset_end - mt - mb);
    // Measures first to settle whatever is still open, then lays out with both sizes fixed. While
    // the width is open, content wraps at the width of the padding box.
    Vec2 sz = layout_node(ctx, c, w, h, pw, ph, w ? w : OptF(pw), false);
    layout_node(ctx, c, sz.x, sz.y, pw, ph, sz.x, true);
    ComputedNode& cn = ctx.out[c];
    cn.position = {place_absolute(ctx, x, sz.x), place_absolute(ctx, y, sz.y)};
  }
}

// Settles the width first and the height second, because the height of wrapped content depends on
// the width. With both known, a perform call lays out the children for good.
Vec2 layout_node(Ctx& ctx, std::uint32_t id, OptF known_w, OptF known_h, OptF parent_w, OptF parent_h, OptF avail_w,
                 bool perform, std::uint8_t ignore) {
  LayoutNode& node = ctx.tree.nodes()[id];
  const Node& s = node.style;
  // Without percentages the parent's size cannot change the result, so dropping it lets calls with
  // different parents' sizes share cache entries. The flag must therefore cover each property
  // resolved against the parent below.
  if (!ctx.uses_percent[id]) parent_w = parent_h = std::nullopt;
  Edges pad{ctx.resolve0(s.padding.left, parent_w), ctx.resolve0(s.padding.right, parent_w),
            ctx.resolve0(s.padding.top, parent_w), ctx.resolve0(s.padding.bottom, parent_w)};
  Edges bor{ctx.resolve0(s.border.left, parent_w), ctx.resolve0(s.border.right, parent_w),
            ctx.resolve0(s.border.top, parent_w), ctx.resolve0(s.border.bottom, parent_w)};
  const float pb_w = pad.left + pad.right + bor.left + bor.right;
  const float pb_h = pad.top + pad.bottom + bor.top + bor.bottom;
  const OptF min_w = ctx.resolve(s.min_width, parent_w), max_w = ctx.resolve(s.max_width, parent_w);
  const OptF min_h = ctx.resolve(s.min_height, parent_h), max_h = ctx.resolve(s.max_height, parent_h);
  // A size from the caller wins over the style. The ignore bits make a specified size look open,
  // so the content decides.
  OptF w = known_w ? known_w : (ignore & kIgnoreWidth) ? std::nullopt : ctx.resolve(s.width, parent_w);
  OptF h = known_h ? known_h : (ignore & kIgnoreHeight) ? std::nullopt : ctx.resolve(s.height, parent_h);
  // Known sizes are taken as they stand. Only a size from the style is clamped here, with padding
  // and border as the floor.
  if (w && !known_w) w = std::max(clampf(*w, min_w, max_w), pb_w);
  if (h && !known_h) h = std::max(clampf(*h, min_h, max_h), pb_h);
  // The result depends only on the resolved sizes, the room for wrapping while the width is open, and the
  // parent's size when the style has percentages: keying on just those lets more calls hit the cache.
  if (w) avail_w = std::nullopt;
  // Taken before the code below fills in w and h: an entry must be stored under the inputs a later
  // call will ask with.
  const OptF key_w = w, key_h = h;
  if (!perform) {
    const auto& nc = ctx.cache[id];
    for (std::size_t k = 0; k < nc.count; ++k) {
      const CacheEntry& e = nc.entries[k];
      // The ignored size bits need no place in the key, since they already show as an open width
      // or height. An entry with an approximate height may answer only width-only calls, while a
      // full entry answers both kinds.
      if (same(e.kw, key(w)) && same(e.kh, key(h)) && same(e.pw, key(parent_w)) && same(e.ph, key(parent_h)) &&
          same(e.aw, key(avail_w)) && (e.width_only == bool(ignore & kWidthOnly) || !e.width_only))
        return e.size;
    }
  }
  // Turns a border-box size into a content-box one, never below 0, and keeps an open size open.
  auto inner = [](OptF v, float pb) { return v ? OptF(std::max(0.0f, *v - pb)) : std::nullopt; };
  OptF avail_inner = w ? inner(w, pb_w) : inner(avail_w, pb_w);
  // An open width never exceeds max-width: content wraps there, so its height is measured at that width.
  if (!w && max_w) avail_inner = std::min(avail_inner.value_or(*max_w), std::max(0.0f, *max_w - pb_w));

  Vec2 size, content;
  bool approx_height = false;
  if (node.children.empty()) {
    Vec2 c{0, 0};
    // The callback works in content-box sizes, so padding and border are taken off before the call
    // and added back after it. A leaf without one is just its padding and border, unless a size or
    // minimum says more.
    if (node.measure) c = node.measure(inner(w, pb_w), inner(h, pb_h), avail_inner);
    content = {c.x + pb_w, c.y + pb_h};
    size.x = w ? *w : std::max(clampf(c.x + pb_w, min_w, max_w), pb_w);
    size.y = h ? *h : std::max(clampf(c.y + pb_h, min_h, max_h), pb_h);
  } else {
    OptF iw = inner(w, pb_w), ih = inner(h, pb_h);
    if (!iw || !ih) {
      Vec2 need{0, 0};
      const bool width_open = !w;
      if (width_open) {
        // First pass with the width open, to learn how wide the children want to be.
        need = run_flex(ctx, s, node.children, iw, ih, avail_inner, false, {});
        w = std::max(clampf(need.x + pb_w, min_w, max_w), pb_w);
        iw = inner(w, pb_w);
      }
      // The height of the first pass may be wrong once the width is clamped, but this caller reads
      // only the width. Skipping the second pass saves work at each level of nesting, and the
      // cache entry is marked so that its height is not reused.
      if (!h && width_open && (ignore & kWidthOnly) && !perform) {
        h = std::max(clampf(need.y + pb_h, min_h, max_h), pb_h);
        approx_height = true;
      } else if (!h) {
        // The width is now definite: measure the height again with it (text wraps, rows flex).
        need = run_flex(ctx, s, node.children, iw, std::nullopt, iw, false, {});
        h = std::max(clampf(need.y + pb_h, min_h, max_h), pb_h);
      }
      ih = inner(h, pb_h);
    }
    size = {*w, *h};
    // The children's origin is the content box's corner, measured from this node's border box.
    if (perform) run_flex(ctx, s, node.children, iw, ih, iw, true, {bor.left + pad.left, bor.top + pad.top});
  }

  if (!perform) {
    auto& nc = ctx.cache[id];
    nc.entries[nc.next] =
        CacheEntry{key(key_w), key(key_h), key(parent_w), key(parent_h), key(avail_w), approx_height, size};
    nc.next = std::uint8_t((nc.next + 1) % Ctx::kCacheSlots);
    if (nc.count < Ctx::kCacheSlots) ++nc.count;
    return size;
  }

  ComputedNode& cn = ctx.out[id];
  cn.size = size;
  cn.border = bor;
  cn.padding = pad;
  cn.inverse_scale_factor = 1.0f / ctx.scale;
  // Runs before the content extent is worked out, because absolute children count towards it and
  // need their positions.
  layout_absolute_children(ctx, node, size, bor, pad);
  // Content extent: children's margin boxes (before scrolling) plus trailing padding and border.
  if (!node.children.empty()) {
    // Measured from the node's border-box corner, so the left and top border and padding are
    // already part of the children's positions.
    content = {0, 0};
    const OptF iw = inner(size.x, pb_w);
    for (std::uint32_t c : node.children) {
      const Node& cs = ctx.tree.nodes()[c].style;
      if (cs.display == Display::None) continue;
      const ComputedNode& cc = ctx.out[c];
      content.x = std::max(content.x, cc.position.x + cc.size.x + ctx.resolve0(cs.margin.right, iw));
      content.y = std::max(content.y, cc.position.y + cc.size.y + ctx.resolve0(cs.margin.bottom, iw));
    }
    content.x += pad.right + bor.right;
    content.y += pad.bottom + bor.bottom;
  }
  cn.content_size = content;
  return size;
}

// Layout skips undisplayed nodes, so the whole subtree is reset to an empty, invisible state.
void mark_hidden(Ctx& ctx, std::uint32_t id) {
  ComputedNode& cn = ctx.out[id];
  cn = ComputedNode{};
  cn.visible = false;
  cn.inverse_scale_factor = 1.0f / ctx.scale;
  for (std::uint32_t c : ctx.tree.nodes()[id].children) mark_hidden(ctx, c);
}

// Converts relative positions to window space, applies scrolling and clipping.
void place(Ctx& ctx, std::uint32_t id, Vec2 origin, Vec2 clip_min, Vec2 clip_max) {
  // Goes from parent to child, since each position is an offset from the parent's final one. It
  // adds in place, so a second run over the same result would shift everything again.
  LayoutNode& node = ctx.tree.nodes()[id];
  if (node.style.display == Display::None) {
    mark_hidden(ctx, id);
    return;
  }
  ComputedNode& cn = ctx.out[id];
  cn.position = {origin.x + cn.position.x, origin.y + cn.position.y};
  // A hidden node keeps its space, and its children are still placed and carry their own flag.
  cn.visible = !node.hidden;
  cn.clip_min = clip_min;
  cn.clip_max = clip_max;
  const Overflow ov = node.style.overflow;
  const Vec2 max_scroll = cn.max_scroll();
  // Writes the clamped offset back into the tree, so a scroll position left over from longer
  // content returns to the valid range.
  if (ov.x == OverflowAxis::Scroll) node.scroll.x = std::clamp(node.scroll.x, 0.0f, max_scroll.x);
  if (ov.y == OverflowAxis::Scroll) node.scroll.y = std::clamp(node.scroll.y, 0.0f, max_scroll.y);
  // A node is clipped by its ancestors only; its own overflow narrows the rectangle for its
  // children. The clip lies inside the border, and each axis is narrowed separately, so content
  // may be cut off in x and still spill in y.
  Vec2 cmin = clip_min, cmax = clip_max;
  if (ov.x != OverflowAxis::Visible) {
    cmin.x = std::max(cmin.x, cn.position.x + cn.border.left);
    cmax.x = std::min(cmax.x, cn.position.x + cn.size.x - cn.border.right);
  }
  if (ov.y != OverflowAxis::Visible) {
    cmin.y = std::max(cmin.y, cn.position.y + cn.border.top);
    cmax.y = std::min(cmax.y, cn.position.y + cn.size.y - cn.border.bottom);
  }
  // Scrolling moves the children against the scroll direction. The offset is stored unscaled, so
  // it is multiplied by the scale here.
  const Vec2 child_origin{cn.position.x - node.scroll.x * ctx.scale, cn.position.y - node.scroll.y * ctx.scale};
  for (std::uint32_t c : node.children) place(ctx, c, child_origin, cmin, cmax);
}

// A stacking context: (global z-index, z-index for roots) and the node that opens it.
struct StackContext {
  std::int32_t global_z, z;
  std::uint32_t node;
};

// Finds global-z nodes at any depth, including ones inside another such subtree. They are pushed
// in tree order, which the stable sort keeps for equal values.
void collect_contexts(const LayoutTree& tree, std::uint32_t id, std::vector<StackContext>& ctxs) {
  for (std::uint32_t c : tree[id].children) {
    if (tree[c].style.display == Display::None) continue;
    if (tree[c].global_z_index) ctxs.push_back({*tree[c].global_z_index, 0, c});
    collect_contexts(tree, c, ctxs);
  }
}

// Emits a node before its children, so a child with a negative z-index is still drawn above its
// parent. A hidden node is left out, but its children are still visited.
void emit_order(const LayoutTree& tree, std::uint32_t id, std::vector<std::uint32_t>& order) {
  if (tree[id].style.display == Display::None) return;
  if (!tree[id].hidden) order.push_back(id);
  const auto& children = tree[id].children;
  // With no z-index among the children, tree order is already right and the temporary vector is
  // not needed.
  bool plain = true;
  for (std::uint32_t c : children) plain = plain && tree[c].z_index == 0 && !tree[c].global_z_index;
  if (plain) {
    for (std::uint32_t c : children) emit_order(tree, c, order);
    return;
  }
  // Stable order by z-index; global-z children are drawn with their own stacking context.
  std::vector<std::uint32_t> kids;
  for (std::uint32_t c : children)
    if (!tree[c].global_z_index) kids.push_back(c);
  std::stable_sort(kids.begin(), kids.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return tree[a].z_index < tree[b].z_index; });
  for (std::uint32_t c : kids) emit_order(tree, c, order);
}

}  // namespace

void compute_layout(LayoutTree& tree, Vec2 viewport, float scale_factor, LayoutResult& out) {
  // Written as a negated test so that NaN is caught too. The scale is later used as a divisor, so
  // it must not be 0.
  if (!(scale_factor > 0) || !std::isfinite(scale_factor)) scale_factor = 1.0f;
  out.computed.assign(tree.size(), ComputedNode{});
  out.draw_order.clear();
  // Scratch storage survives between calls on this thread, so a steady frame allocates nothing.
  thread_local std::vector<Ctx::NodeCache> cache;
  thread_local std::vector<bool> uses_percent;
  thread_local std::deque<std::vector<Item>> item_pool;
  thread_local std::deque<std::vector<Line>> line_pool;
  // Cached sizes hold only for this tree, viewport and scale, so the contents are reset on each
  // call while the memory is kept.
  cache.assign(tree.size(), Ctx::NodeCache{});
  uses_percent.assign(tree.size(), false);
  Ctx ctx{tree, viewport, scale_factor, out.computed, cache, uses_percent, item_pool, line_pool, 0};
  // Margins and insets are not listed, because the parent resolves those and not the node's own
  // layout_node call.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const Node& s = tree.nodes()[i].style;
    auto pct = [](Val v) { return v.kind == Val::Kind::Percent; };
    auto rect = [&](const UiRect& r) { return pct(r.left) || pct(r.right) || pct(r.top) || pct(r.bottom); };
    ctx.uses_percent[i] = pct(s.width) || pct(s.height) || pct(s.min_width) || pct(s.min_height) || pct(s.max_width) ||
                          pct(s.max_height) || rect(s.padding) || rect(s.border);
  }

  // Each root is the only item of a viewport-sized row container.
  Node viewport_style;
  for (std::uint32_t r : tree.roots()) {
    if (tree[r].style.display == Display::None) continue;
    // An absolute root gets a temporary parent of the viewport's size without border or padding,
    // so that its insets refer to the viewport.
    if (tree[r].style.position_type == PositionType::Absolute) {
      LayoutNode holder;
      holder.children = {r};
      Vec2 sz{viewport.x, viewport.y};
      layout_absolute_children(ctx, holder, sz, Edges{}, Edges{});
    } else {
      run_flex(ctx, viewport_style, {r}, viewport.x, viewport.y, viewport.x, true, {0, 0});
    }
  }
  // Runs once all roots are laid out, undisplayed ones included, so that their subtrees get marked
  // as hidden. The huge clip rectangle means no clipping at the top level.
  for (std::uint32_t r : tree.roots()) place(ctx, r, {0, 0}, {-1e30f, -1e30f}, {1e30f, 1e30f});

  // Stacking: roots and global-z subtrees are contexts ordered by global z (stable), then tree order within.
  std::vector<StackContext> contexts;
  for (std::uint32_t r : tree.roots()) {
    if (tree[r].style.display == Display::None) continue;
    // A root without a global z counts as 0, and its plain z-index orders it among contexts of the
    // same global z.
    contexts.push_back({tree[r].global_z_index.value_or(0), tree[r].z_index, r});
    collect_contexts(tree, r, contexts);
  }
  // A node with global z 5 deep inside the first root is drawn after a second root at 0, while one
  // with -1 goes beneath both.
  std::stable_sort(contexts.begin(), contexts.end(), [](const StackContext& a, const StackContext& b) {
    return a.global_z != b.global_z ? a.global_z < b.global_z : a.z < b.z;
  });
  for (const StackContext& c : contexts) emit_order(tree, c.node, out.draw_order);
  // Numbers only the nodes that are drawn; the others keep the default index.
  for (std::uint32_t i = 0; i < out.draw_order.size(); ++i) out.computed[out.draw_order[i]].stack_index = i;
}

}  // namespace tw::ui
