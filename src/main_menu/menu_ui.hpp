#pragma once
// Small builders the menu screens share: a text label and the colours every screen uses.
#include <string>
#include <tuple>

#include "asset/font.hpp"
#include "ui/color.hpp"
#include "ui/style.hpp"
#include "ui/text_style.hpp"

namespace tarn {

inline tw::ui::Color menu_grey(float v, float a = 1.0f) { return tw::ui::Color::srgb(v, v, v, a); }

// The menus' palette: labels, and buttons at rest, focused or hovered, pressed.
inline const tw::ui::Color kMenuLabel = menu_grey(0.9f);
inline const tw::ui::Color kMenuDisabledLabel = menu_grey(0.4f);
inline const tw::ui::Color kMenuDisabledLabelFocused = menu_grey(0.3f);
inline const tw::ui::Color kMenuButton = menu_grey(0.15f);
inline const tw::ui::Color kMenuButtonFocused = menu_grey(0.25f);
inline const tw::ui::Color kMenuButtonFocusedDisabled = menu_grey(0.1f);
inline const tw::ui::Color kMenuButtonPressed = menu_grey(0.35f);

// A text node in the given font, size and colour.
inline auto menu_label(std::string text, const tw::asset::Handle<tw::asset::Font>& font, float size,
                       tw::ui::Color color) {
  tw::ui::TextFont f;
  f.asset = font;
  f.font_size = size;
  return std::tuple{tw::ui::Node{}, tw::ui::Text{std::move(text)}, f, tw::ui::TextColor{color}};
}

// A node of fixed size, with a border, its content centred.
inline tw::ui::Node menu_button_node(float width, float height, float border) {
  tw::ui::Node n;
  n.width = tw::ui::Val::Px(width);
  n.height = tw::ui::Val::Px(height);
  n.border = tw::ui::UiRect::all(tw::ui::Val::Px(border));
  n.justify_content = tw::ui::JustifyContent::Center;
  n.align_items = tw::ui::AlignItems::Center;
  return n;
}

// The framed column of a modal dialog (crash report, delete confirmation) of the given width, with its colours.
inline auto menu_dialog_panel(float width) {
  tw::ui::Node n;
  n.width = tw::ui::Val::Px(width);
  n.padding = tw::ui::UiRect::all(tw::ui::Val::Px(30));
  n.border = tw::ui::UiRect::all(tw::ui::Val::Px(2));
  n.flex_direction = tw::ui::FlexDirection::Column;
  n.align_items = tw::ui::AlignItems::Center;
  n.row_gap = tw::ui::Val::Px(20);
  return std::tuple{n, tw::ui::BackgroundColor{tw::ui::Color::srgb(0.1f, 0.1f, 0.1f, 0.95f)},
                    tw::ui::BorderColor::all(tw::ui::Color::white())};
}

}  // namespace tarn
