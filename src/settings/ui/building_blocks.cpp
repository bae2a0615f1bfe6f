/*
 * Gives the choice button its node and colours, and fits a monitor's name and size into one short
 * label.
 */
#include "settings/ui/building_blocks.hpp"

namespace tarn {

using namespace tw::ui;

namespace {

// Bytes of the first `count` scalar values of UTF-8 text (all of it when shorter).
std::size_t prefix_bytes(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // Stops on the first byte of the next character, so a cut never splits one.
    if (seen == count) break;
    ++seen;
  }
  return i;
}

}  // namespace

std::tuple<Node, BorderColor, BackgroundColor> settings_choice_button_parts(float width, float selected_border,
                                                                            bool selected, Color background) {
  Node n;
  n.width = Val::Px(width);
  n.height = Val::Px(30);
  n.padding = UiRect::all(Val::Px(5));
  n.border = UiRect::all(Val::Px(selected ? selected_border : 2.0f));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Color border = selected ? Color::srgb(0.9f, 0.9f, 1.0f) : Color::white();
  return {n, BorderColor::all(border), BackgroundColor{selected ? Color::srgb(0.3f, 0.3f, 0.35f) : background}};
}

std::string format_monitor_label(const MonitorCatalogEntry& monitor, std::string_view unnamed_text) {
  std::string name;
  if (monitor.name && !monitor.name->empty()) {
    name = *monitor.name;
  } else {
    // Without an index the number is 1, the same as for index 0.
    name = std::string(unnamed_text) + " " + std::to_string(monitor.index ? std::uint64_t(*monitor.index) + 1 : 1);
  }
  const std::string size = "(" + std::to_string(monitor.width) + " \u00D7 " + std::to_string(monitor.height) + ")";
  // size() counts bytes and the × takes two, which pays for the space that joins the parts: "(3840
  // × 2160)" has 14 bytes and leaves 7 characters for the name, and 7 + 1 + 13 makes 21.
  const std::size_t budget = size.size() >= 21 ? 0 : 21 - size.size();
  name.resize(prefix_bytes(name, budget));
  return name + " " + size;
}

std::string format_monitor_label(const MonitorCatalogEntry& monitor, const LoadedLocalization& texts) {
  return format_monitor_label(monitor, texts.main_menu.settings_menu.monitor_display_unnamed);
}

}  // namespace tarn
