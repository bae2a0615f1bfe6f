#include "settings/ui/building_blocks.hpp"

#include <gtest/gtest.h>

using namespace tarn;
using tw::ui::Color;
using tw::ui::Val;

TEST(ChoiceButton, SelectedAndPlain) {
  const Color caller = Color::srgb(0.1f, 0.2f, 0.3f, 0.8f);
  const auto [wide, wide_border, wide_bg] = settings_wide_choice_button_node(true, caller);
  EXPECT_EQ(wide.width, Val::Px(200));
  EXPECT_EQ(wide.height, Val::Px(30));
  EXPECT_EQ(wide.padding, tw::ui::UiRect::all(Val::Px(5)));
  EXPECT_EQ(wide.border, tw::ui::UiRect::all(Val::Px(3)));
  EXPECT_EQ(wide.align_items, tw::ui::AlignItems::Center);
  EXPECT_EQ(wide.justify_content, tw::ui::JustifyContent::Center);
  EXPECT_EQ(wide_border.top, Color::srgb(0.9f, 0.9f, 1.0f, 1.0f));
  EXPECT_EQ(wide_border.left, Color::srgb(0.9f, 0.9f, 1.0f, 1.0f));
  EXPECT_EQ(wide_bg.color, Color::srgb(0.3f, 0.3f, 0.35f, 1.0f));

  const auto [plain, plain_border, plain_bg] = settings_choice_button_node(false, caller);
  EXPECT_EQ(plain.width, Val::Px(180));
  EXPECT_EQ(plain.border, tw::ui::UiRect::all(Val::Px(2)));
  EXPECT_EQ(plain_border.bottom, Color::white());
  EXPECT_EQ(plain_bg.color, caller);
}

TEST(MonitorLabel, NameCutToTheBudget) {
  struct Case {
    tarn::MonitorCatalogEntry monitor;
    std::string label;
  };
  auto entry = [](std::optional<std::string> name, std::optional<std::uint32_t> index, std::uint32_t w,
                  std::uint32_t h) {
    tarn::MonitorCatalogEntry e;
    e.name = std::move(name);
    e.index = index;
    e.width = w;
    e.height = h;
    return e;
  };
  const std::vector<Case> cases = {
      {entry("Wide Panel", 0, 3840, 2160), "Wide Pa (3840 \u00D7 2160)"},
      {entry(std::nullopt, 1, 1920, 1080), "Unnamed (1920 \u00D7 1080)"},
      {entry(std::nullopt, 1, 800, 600), "Unnamed 2 (800 \u00D7 600)"},
      {entry("", 1, 800, 600), "Unnamed 2 (800 \u00D7 600)"},
      {entry(std::nullopt, std::nullopt, 800, 600), "Unnamed 1 (800 \u00D7 600)"},
      {entry("Ä€ß", 0, 640, 480), "Ä€ß (640 \u00D7 480)"},
      {entry("ÄÄÄÄÄÄÄÄÄÄÄÄ", 0, 1920, 1080), "ÄÄÄÄÄÄÄ (1920 \u00D7 1080)"},  // cut by characters, not bytes
      {entry("Panel", 0, 4294967295u, 4294967295u), " (4294967295 \u00D7 4294967295)"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_monitor_label(c.monitor, "Unnamed"), c.label);
}

TEST(MonitorLabel, UnnamedTextFromTheLoadedLocale) {
  tarn::LoadedLocalization texts;
  texts.main_menu.settings_menu.monitor_display_unnamed = "Bild";
  tarn::MonitorCatalogEntry e;
  e.index = 0;
  e.width = 2560;
  e.height = 1440;
  EXPECT_EQ(format_monitor_label(e, texts), "Bild 1 (2560 \u00D7 1440)");
}
