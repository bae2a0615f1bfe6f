#pragma once
// Whether laid-out texts fit their boxes: under a UI node, the shown texts with a line broken inside a word, a
// line whose glyphs leave its parent's box sideways, or a second line that has no room below the first; and for
// one text, whether its glyph block leaves the inside of its box.
//
//   EXPECT_EQ(label_misfits(world, panel), std::vector<std::string>{});
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ecs/ecs.hpp"
#include "ui/plugin.hpp"
#include "ui/text.hpp"

namespace tarn::testing {

inline std::optional<tw::ecs::Entity> ui_parent_of(const tw::ecs::World& w, tw::ecs::Entity e) {
  const auto* p = w.get<tw::ecs::ChildOf>(e);
  return p ? std::optional(p->parent) : std::nullopt;
}

inline bool shown_on_screen(const tw::ecs::World& w, tw::ecs::Entity e) {
  for (std::optional<tw::ecs::Entity> at = e; at; at = ui_parent_of(w, *at))
    if (const auto* n = w.get<tw::ui::Node>(*at); n && n->display == tw::ui::Display::None) return false;
  return true;
}

// Why a laid-out text does not fit its parent's box; none when it fits.
inline std::optional<std::string> label_misfit(const tw::ecs::World& w, tw::ecs::Entity e) {
  const std::string& s = w.get<tw::ui::Text>(e)->value;
  const tw::ui::TextLayoutInfo& layout = w.get<tw::ui::ComputedText>(e)->layout;
  for (std::size_t i = 1; i < layout.lines.size(); ++i) {
    const char before = s[layout.lines[i].first_byte - 1];
    if (before != ' ' && before != '-' && before != '\n') return "breaks inside a word";
  }
  const auto* box = w.get<tw::ui::ComputedNode>(*ui_parent_of(w, e));
  const auto* at = w.get<tw::ui::ComputedNode>(e);
  constexpr float kSlack = 1.0f;
  for (const tw::ui::TextLineInfo& line : layout.lines) {
    const float left = at->position.x + line.x, right = left + line.width;
    if (left < box->position.x - kSlack || right > box->position.x + box->size.x + kSlack)
      return fmt::format("{:.0f}..{:.0f} outside its box {:.0f}..{:.0f}", left, right, box->position.x,
                         box->position.x + box->size.x);
  }
  // A line box a little taller than a small plate still shows its glyphs; a second line that has no room
  // runs over whatever lies below.
  const float top = at->position.y, bottom = top + layout.size.y;
  const float excess = std::max(box->position.y - top, 0.0f) + std::max(bottom - box->position.y - box->size.y, 0.0f);
  if (layout.lines.size() > 1 && excess > layout.size.y / float(layout.lines.size()) / 2)
    return fmt::format("{} lines {:.0f}..{:.0f} outside its box {:.0f}..{:.0f}", layout.lines.size(), top, bottom,
                       box->position.y, box->position.y + box->size.y);
  return std::nullopt;
}

// How a text's glyph block leaves the inside (within border and padding) of the box that holds it; none
// when it lies inside.
inline std::optional<std::string> clipped_by_its_box(const tw::ecs::World& w, tw::ecs::Entity text) {
  const tw::ui::ComputedNode& at = *w.get<tw::ui::ComputedNode>(text);
  const tw::ui::Vec2 size = w.get<tw::ui::ComputedText>(text)->layout.size;
  const tw::ui::ComputedNode& box = *w.get<tw::ui::ComputedNode>(*ui_parent_of(w, text));
  const tw::ui::Vec2 lo{box.position.x + box.border.left + box.padding.left,
                        box.position.y + box.border.top + box.padding.top};
  const tw::ui::Vec2 hi{box.position.x + box.size.x - box.border.right - box.padding.right,
                        box.position.y + box.size.y - box.border.bottom - box.padding.bottom};
  constexpr float kSlack = 0.5f;
  if (at.position.x < lo.x - kSlack || at.position.y < lo.y - kSlack || at.position.x + size.x > hi.x + kSlack ||
      at.position.y + size.y > hi.y + kSlack)
    return fmt::format("{:.1f},{:.1f} {:.1f}x{:.1f} in {:.1f},{:.1f}..{:.1f},{:.1f}", at.position.x, at.position.y,
                       size.x, size.y, lo.x, lo.y, hi.x, hi.y);
  return std::nullopt;
}

// Each shown, laid-out text under root that does not fit, as "text": why.
inline std::vector<std::string> label_misfits(const tw::ecs::World& w, tw::ecs::Entity root) {
  std::vector<std::string> out;
  std::function<void(tw::ecs::Entity)> walk = [&](tw::ecs::Entity e) {
    const auto* t = w.get<tw::ui::Text>(e);
    if (t && w.get<tw::ui::ComputedText>(e) && !t->value.empty() && shown_on_screen(w, e))
      if (const auto why = label_misfit(w, e)) out.push_back(fmt::format("\"{}\": {}", t->value, *why));
    if (const auto* kids = w.get<tw::ecs::Children>(e))
      for (tw::ecs::Entity c : kids->list()) walk(c);
  };
  walk(root);
  return out;
}

}  // namespace tarn::testing
