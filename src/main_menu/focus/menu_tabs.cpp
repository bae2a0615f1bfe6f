/*
 * Builds and wires the shared frame of a tabbed menu panel. One function queues the header, tab
 * column, content area and footer and hands back the entities a screen fills. The others act
 * later: restyling changes a spawned tab in the world, and the two link functions write focus
 * edges into a navigation map. Nothing is kept here between calls, so the caller holds the tab
 * entities and passes them in again.
 */
#include "main_menu/focus/menu_tabs.hpp"

#include "ui/text_style.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;

namespace {

// A full-width band with a 2 px white line on one side.
std::pair<Node, BorderColor> band(bool line_below) {
  Node n;
  n.width = Val::Percent(100);
  BorderColor line;
  if (line_below) {
    n.border.bottom = Val::Px(2);
    line.bottom = Color::white();
  } else {
    n.border.top = Val::Px(2);
    line.top = Color::white();
  }
  return {n, line};
}

}  // namespace

TabbedPanel spawn_tabbed_panel(Commands& cmd, Entity panel, const std::string& title,
                               const tw::asset::Handle<tw::asset::Font>& font, bool centre_title) {
  auto [header, header_line] = band(true);
  header.height = Val::Px(50);
  header.margin.bottom = header.padding.bottom = Val::Px(10);
  if (centre_title) header.justify_content = JustifyContent::Center;
  header.align_items = centre_title ? AlignItems::Center : AlignItems::Default;
  const Entity h = cmd.spawn(header, header_line, ChildOf{panel}).id();
  TextFont f;
  f.asset = font;
  f.font_size = 32;
  cmd.spawn(Node{}, Text{title}, f, TextColor{Color::srgb(0.9f, 0.9f, 0.9f)}, ChildOf{h});

  // The row grows into the height that the 50 px header and the footer leave, which keeps the
  // footer at the panel's lower end. Its two children share the width as 15 % + 85 %.
  Node main_row;
  main_row.width = Val::Percent(100);
  main_row.flex_grow = 1;
  const Entity row = cmd.spawn(main_row, ChildOf{panel}).id();
  TabbedPanel p{};
  p.tab_column = cmd.spawn(menu_tab_column(), ChildOf{row}).id();
  p.content_area = cmd.spawn(menu_tab_content_area(), BackgroundColor{menu_tab_content_background()},
                             BorderColor::all(menu_tab_content_border()), ChildOf{row})
                       .id();
  auto [footer, footer_line] = band(false);
  footer.margin.top = Val::Px(15);
  footer.padding.top = Val::Px(20);
  p.footer = cmd.spawn(footer, footer_line, ChildOf{panel}).id();
  return p;
}

void restyle_menu_tab(World& w, Entity tab, bool current, bool focused, bool switched) {
  const MenuTabLook look = menu_tab_look(current, focused);
  if (auto* bg = w.get_mut<BackgroundColor>(tab)) bg->color = look.background;
  // Focus changes only the background; border, right edge and label colour depend on `current`
  // alone, so they are left as they are without a switch.
  if (!switched) return;
  if (auto* border = w.get_mut<BorderColor>(tab)) *border = BorderColor::all(look.border);
  if (auto* node = w.get_mut<Node>(tab)) node->border.right = menu_tab_right_border(current);
  if (const Children* kids = w.get<Children>(tab))
    for (Entity label : *kids)
      if (auto* c = w.get_mut<TextColor>(label)) c->color = look.label;
}

void link_menu_tabs(const std::vector<std::optional<Entity>>& tabs, std::optional<Entity> back,
                    DirectionalNavigationMap& map) {
  // Missing tabs are dropped first, so the loop closes over the gap.
  std::vector<Entity> present;
  for (const auto& t : tabs)
    if (t) present.push_back(*t);
  if (present.empty()) return;
  // For tabs A, B, C this links A-B, B-C and C-A; a single tab is linked to itself.
  for (std::size_t i = 0; i < present.size(); ++i)
    map.add_symmetrical_edge(present[i], present[(i + 1) % present.size()], CompassOctant::South);
  // Comes after the loop, which has already given the last tab a South edge back to the first.
  if (back) {
    map.add_edge(present.back(), *back, CompassOctant::South);
    map.add_edge(*back, present.front(), CompassOctant::North);
  }
}

void link_menu_tab_action(const std::vector<std::optional<Entity>>& tabs, Entity current_tab, Entity action,
                          std::optional<Entity> back, DirectionalNavigationMap& map) {
  for (const auto& t : tabs)
    if (t) map.add_edge(*t, action, CompassOctant::East);
  map.add_edge(action, current_tab, CompassOctant::West);
  if (back) map.add_edge(action, *back, CompassOctant::South);
}

}  // namespace tarn
