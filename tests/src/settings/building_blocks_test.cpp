#include "settings/ui/building_blocks.hpp"

#include <gtest/gtest.h>

using namespace tarn;

TEST(ChoiceButton, SelectedAndPlain) {
  const Color caller = Color::srgb(0.1f, 0.2f, 0.3f, 0.8f);
  const ChoiceButtonParts wide = settings_wide_choice_button_node(true, caller);
  EXPECT_EQ(wide.node.width, 200.0f);
  EXPECT_EQ(wide.node.height, 30.0f);
  EXPECT_EQ(wide.node.padding, 5.0f);
  EXPECT_EQ(wide.node.border_width, 3.0f);
  EXPECT_TRUE(wide.node.center_children);
  EXPECT_EQ(wide.border, Color::srgb(0.9f, 0.9f, 1.0f, 1.0f));
  EXPECT_EQ(wide.background, Color::srgb(0.3f, 0.3f, 0.35f, 1.0f));

  const ChoiceButtonParts plain = settings_choice_button_node(false, caller);
  EXPECT_EQ(plain.node.width, 180.0f);
  EXPECT_EQ(plain.node.border_width, 2.0f);
  EXPECT_EQ(plain.border, Color::linear(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(plain.background, caller);
}

TEST(MonitorLabel, NameCutToTheBudget) {
  struct Case {
    MonitorEntry monitor;
    std::string label;
  };
  const std::vector<Case> cases = {
      {{"Wide Panel", 0, 3840, 2160}, "Wide Pa (3840 \u00D7 2160)"},
      {{std::nullopt, 1, 1920, 1080}, "Unnamed (1920 \u00D7 1080)"},
      {{std::nullopt, 1, 800, 600}, "Unnamed 2 (800 \u00D7 600)"},
      {{"", 1, 800, 600}, "Unnamed 2 (800 \u00D7 600)"},
      {{std::nullopt, std::nullopt, 800, 600}, "Unnamed 1 (800 \u00D7 600)"},
      {{"Ä€ß", 0, 640, 480}, "Ä€ß (640 \u00D7 480)"},
      {{"ÄÄÄÄÄÄÄÄÄÄÄÄ", 0, 1920, 1080}, "ÄÄÄÄÄÄÄ (1920 \u00D7 1080)"},  // cut by characters, not bytes
      {{"Panel", 0, 4294967295u, 4294967295u}, " (4294967295 \u00D7 4294967295)"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_monitor_label(c.monitor, "Unnamed"), c.label);
}
