#pragma once
// A hidden tooltip node with one text child: the caller places it, fills the text and shows it.
//
//   auto [node, text] = spawn_tooltip_node(cmd, font, layout, colours);
#include <utility>

#include "asset/font.hpp"
#include "ecs/ecs.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct TooltipLayout {
  tw::ui::Val left = tw::ui::Val::Px(0), top = tw::ui::Val::Px(0);
  tw::ui::UiRect padding{}, border{};
  tw::ui::PositionType position = tw::ui::PositionType::Absolute;
  tw::ui::AlignItems align_items = tw::ui::AlignItems::Center;
  tw::ui::JustifyContent justify_content = tw::ui::JustifyContent::Center;
};

struct TooltipColors {
  tw::ui::Color background, border, text;
  float font_size = 14;
};

// (tooltip node, text entity); the node starts with display none and lets focus pass through.
std::pair<tw::ecs::Entity, tw::ecs::Entity> spawn_tooltip_node(tw::ecs::Commands& cmd,
                                                               const tw::asset::Handle<tw::asset::Font>& font,
                                                               const TooltipLayout& layout,
                                                               const TooltipColors& colors);

}  // namespace tarn
