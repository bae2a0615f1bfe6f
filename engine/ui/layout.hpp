#pragma once
// CPU flexbox solver over a plain tree of styled nodes. Deterministic: the same tree gives the same rectangles.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/style.hpp"

namespace tw::ui {

// Content size of a leaf (text, image) in physical pixels, for its content box. known_* are definite content-box
// sizes the parent imposes; available_width is the room for wrapping (nullopt: unbounded, 0: narrowest).
using MeasureFn = std::function<Vec2(std::optional<float> known_width, std::optional<float> known_height,
                                     std::optional<float> available_width)>;

constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

struct LayoutNode {
  Node style;
  std::uint32_t parent = kNoNode;
  std::vector<std::uint32_t> children;  // in order
  MeasureFn measure;                    // leaves only; ignored when the node has children
  ScrollPosition scroll;                // clamped by compute_layout on scrolling axes
  std::int32_t z_index = 0;             // among siblings; on a root, among the roots of equal global z-index
  std::optional<std::int32_t> global_z_index;
  bool hidden = false;  // laid out as usual but neither drawn nor picked (children decide for themselves)
};

class LayoutTree {
 public:
  std::uint32_t add(const Node& style, std::uint32_t parent = kNoNode);
  void clear() {
    nodes_.clear();
    roots_.clear();
  }
  std::size_t size() const { return nodes_.size(); }
  LayoutNode& operator[](std::uint32_t id) { return nodes_[id]; }
  const LayoutNode& operator[](std::uint32_t id) const { return nodes_[id]; }
  const std::vector<std::uint32_t>& roots() const { return roots_; }
  std::vector<LayoutNode>& nodes() { return nodes_; }
  const std::vector<LayoutNode>& nodes() const { return nodes_; }

 private:
  std::vector<LayoutNode> nodes_;
  std::vector<std::uint32_t> roots_;
};

struct LayoutResult {
  std::vector<ComputedNode> computed;     // by node id
  std::vector<std::uint32_t> draw_order;  // visible nodes, back to front
};

// Lays out every root in a viewport of `viewport` physical pixels; Px values are multiplied by `scale_factor`.
// Each root is placed as the only child of a viewport-sized row container that stretches its children.
// Scroll positions are clamped into [0, max_scroll] on axes whose overflow is Scroll.
// Stacking: roots are ordered by global z-index, then z-index, then their order in the tree (stable);
// a GlobalZIndex node inside a tree is lifted into that order with its own subtree.
void compute_layout(LayoutTree& tree, Vec2 viewport, float scale_factor, LayoutResult& out);

}  // namespace tw::ui
