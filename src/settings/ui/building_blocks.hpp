#pragma once
// Pieces the settings screens build their rows from: the choice button's node and colours, and the label of
// a monitor entry.
//
//   auto [node, border, background] = settings_choice_button_parts(180.0f, 3.0f, selected, kUnselectedBackground);
//   cmd.spawn(tw::ui::Button{}, node, border, background, ...);

#include <string>
#include <string_view>
#include <tuple>

#include "localization/runtime/runtime.hpp"
#include "main_menu/monitor_catalog.hpp"
#include "ui/style.hpp"

namespace tarn {

// A choice button's node, `width` wide, 30 high, padding 5, its label centred; border `selected_border` px
// light blue and a dark blue-grey background when selected, 2 px white and `background` otherwise.
std::tuple<tw::ui::Node, tw::ui::BorderColor, tw::ui::BackgroundColor> settings_choice_button_parts(
    float width, float selected_border, bool selected, tw::ui::Color background);

// "Wide Pa (3840 × 2160)": the name (or the unnamed text and the index plus one) cut so that name and size
// part stay within 21 characters, then the size part.
std::string format_monitor_label(const MonitorCatalogEntry& monitor, std::string_view unnamed_text);
std::string format_monitor_label(const MonitorCatalogEntry& monitor, const LoadedLocalization& texts);

}  // namespace tarn
