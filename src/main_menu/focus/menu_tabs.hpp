#pragma once
// The vertical tab column of the multiplayer screens (the join-game screen and the in-game multiplayer
// submenu): one look for a tab button and its label, current or not, focused or not.
//
//   cmd.spawn(menu_tab_node(), Button{}, BackgroundColor{menu_tab_look(current, false).background}, ...);
//   restyle: menu_tab_look(tab == current, focused) for the background, border and label colours
//   TabbedPanel p = spawn_tabbed_panel(cmd, panel, title, font, centred);   // header, tab column, area, footer
//   cmd.spawn(label..., FittedMenuLabel{14, kMenuTabInsets}, ChildOf{tab});   // shrinks to its tab
#include <optional>
#include <string>
#include <vector>

#include "asset/font.hpp"
#include "ecs/ecs.hpp"
#include "ui/color.hpp"
#include "ui/plugin.hpp"
#include "ui/style.hpp"

namespace tarn {

struct MenuTabLook {
  tw::ui::Color background, border, label;
};

inline MenuTabLook menu_tab_look(bool current, bool focused) {
  using tw::ui::Color;
  if (current)
    return {focused ? Color::srgb(0.86f, 0.86f, 0.86f) : Color::srgb(0.804f, 0.804f, 0.804f),
            Color::srgb(0.804f, 0.804f, 0.804f), Color::srgb(0.373f, 0.373f, 0.471f)};
  return {focused ? Color::srgb(0.45f, 0.45f, 0.58f) : Color::srgb(0.373f, 0.373f, 0.471f), Color::none(),
          Color::srgb(0.682f, 0.682f, 0.682f, 0.96f)};
}

// A tab button: full width of the column, 30 % high (at least 60 px), a 4 px border on every side.
inline tw::ui::Node menu_tab_node() {
  using tw::ui::Val;
  tw::ui::Node n;
  n.width = Val::Percent(100);
  n.height = Val::Percent(30);
  n.min_height = Val::Px(60);
  n.padding = tw::ui::UiRect::all(Val::Px(8));
  n.border = tw::ui::UiRect::all(Val::Px(4));
  n.margin.bottom = Val::Px(2);
  n.justify_content = tw::ui::JustifyContent::Center;
  n.align_items = tw::ui::AlignItems::Center;
  return n;
}

// A tab's inner room besides its width: 8 px padding and, as on a tab that is not current, 4 px borders on
// both sides, so a label keeps its size when its tab becomes current.
inline constexpr float kMenuTabInsets = 2 * 8.0f + 2 * 4.0f;

// The right border after a switch: none on the current tab, so it runs into the content area.
inline tw::ui::Val menu_tab_right_border(bool current) { return tw::ui::Val::Px(current ? 0.0f : 4.0f); }

// The column holding the tabs and the framed area beside it holding the current tab's content.
inline tw::ui::Node menu_tab_column() {
  tw::ui::Node n;
  n.width = tw::ui::Val::Percent(15);
  n.height = tw::ui::Val::Percent(100);
  n.flex_direction = tw::ui::FlexDirection::Column;
  n.align_items = tw::ui::AlignItems::Stretch;
  n.justify_content = tw::ui::JustifyContent::FlexStart;
  return n;
}
inline tw::ui::Node menu_tab_content_area() {
  tw::ui::Node n;
  n.width = tw::ui::Val::Percent(85);
  n.height = tw::ui::Val::Percent(100);
  n.padding = tw::ui::UiRect::all(tw::ui::Val::Px(15));
  n.border = tw::ui::UiRect::all(tw::ui::Val::Px(4));
  n.flex_direction = tw::ui::FlexDirection::Column;
  return n;
}
inline tw::ui::Color menu_tab_content_border() { return tw::ui::Color::srgb(0.804f, 0.804f, 0.804f); }
inline tw::ui::Color menu_tab_content_background() { return tw::ui::Color::srgb(0.078f, 0.078f, 0.082f, 0.4f); }

// Under `panel` (a column): the header with the title, the main row with the tab column and the content area,
// and the footer. The caller adds the tabs, the area's marker and content, and the footer's buttons.
struct TabbedPanel {
  tw::ecs::Entity tab_column, content_area, footer;
};
TabbedPanel spawn_tabbed_panel(tw::ecs::Commands& cmd, tw::ecs::Entity panel, const std::string& title,
                               const tw::asset::Handle<tw::asset::Font>& font, bool centre_title);

// Restyles one tab button and its label; a switch also sets the border colour and the right border width.
void restyle_menu_tab(tw::ecs::World& w, tw::ecs::Entity tab, bool current, bool focused, bool switched);

// The tabs in a vertical loop (South to the next, North back), the last tab down to `back`, `back` up to the
// first tab.
void link_menu_tabs(const std::vector<std::optional<tw::ecs::Entity>>& tabs, std::optional<tw::ecs::Entity> back,
                    tw::ui::DirectionalNavigationMap& map);
// The current tab's action button beside the column: every tab East to it, it West to the current tab and
// South to `back`, so a pad reaches it from the tabs and leaves it the way the tabs do.
void link_menu_tab_action(const std::vector<std::optional<tw::ecs::Entity>>& tabs, tw::ecs::Entity current_tab,
                          tw::ecs::Entity action, std::optional<tw::ecs::Entity> back,
                          tw::ui::DirectionalNavigationMap& map);

}  // namespace tarn
