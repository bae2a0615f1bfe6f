/*
 * Spawns a hidden box with an empty text inside and returns both entities, leaving it to the
 * caller to attach, fill, place and show them.
 */
#include "core_game/ui/widgets/tooltips.hpp"

namespace tarn {

using namespace tw::ui;

std::pair<tw::ecs::Entity, tw::ecs::Entity> spawn_tooltip_node(tw::ecs::Commands& cmd,
                                                               const tw::asset::Handle<tw::asset::Font>& font,
                                                               const TooltipLayout& layout,
                                                               const TooltipColors& colors) {
  Node n;
  // Hidden from the start, since the text is still empty and the caller has yet to decide on the
  // place.
  n.display = Display::None;
  n.position_type = layout.position;
  n.left = layout.left;
  n.top = layout.top;
  n.padding = layout.padding;
  n.border = layout.border;
  n.align_items = layout.align_items;
  n.justify_content = layout.justify_content;
  const tw::ecs::Entity node = cmd.spawn(n, FocusPolicy::Pass, Pickable::ignore(), BackgroundColor{colors.background},
                                         BorderColor::all(colors.border))
                                   .id();
  TextFont f;
  f.asset = font;
  f.font_size = colors.font_size;
  // The text ignores picking just as the box does, so a tooltip lying over a cell does not take
  // the hover from it, which would make it flicker.
  const tw::ecs::Entity text = cmd.spawn(Text{}, f, TextColor{colors.text}, Pickable::ignore()).id();
  cmd.entity(node).add_child(text);
  return {node, text};
}

}  // namespace tarn
