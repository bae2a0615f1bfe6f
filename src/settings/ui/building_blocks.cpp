#include "settings/ui/building_blocks.hpp"

namespace tarn {

namespace {

ChoiceButtonParts choice_button(float width, bool selected, Color background) {
  ChoiceButtonParts p;
  p.node.width = width;
  p.node.border_width = selected ? 3.0f : 2.0f;
  p.border = selected ? Color::srgb(0.9f, 0.9f, 1.0f) : Color::linear(1.0f, 1.0f, 1.0f);
  p.background = selected ? Color::srgb(0.3f, 0.3f, 0.35f) : background;
  return p;
}

// Bytes of the first `count` scalar values of UTF-8 text (all of it when shorter).
std::size_t prefix_bytes(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (seen == count) break;
    ++seen;
  }
  return i;
}

}  // namespace

ChoiceButtonParts settings_choice_button_node(bool selected, Color background) {
  return choice_button(180.0f, selected, background);
}

ChoiceButtonParts settings_wide_choice_button_node(bool selected, Color background) {
  return choice_button(200.0f, selected, background);
}

std::string format_monitor_label(const MonitorEntry& monitor, std::string_view unnamed_text) {
  std::string name;
  if (monitor.name && !monitor.name->empty()) {
    name = *monitor.name;
  } else {
    name = std::string(unnamed_text) + " " + std::to_string(monitor.number ? *monitor.number + 1 : 1);
  }
  const std::string size = "(" + std::to_string(monitor.width) + " \u00D7 " + std::to_string(monitor.height) + ")";
  const std::size_t budget = size.size() >= 21 ? 0 : 21 - size.size();
  name.resize(prefix_bytes(name, budget));
  return name + " " + size;
}

}  // namespace tarn
