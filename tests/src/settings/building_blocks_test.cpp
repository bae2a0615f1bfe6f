/*
 * Checks two helpers of the settings screens: the look of a choice button, picked by the kind of
 * action and whether it is selected, and the text naming a monitor. Both are tested as plain
 * values, without building a screen.
 */
#include "settings/ui/building_blocks.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "settings/ui/settings_ui.hpp"
#include "settings/ui/styles.hpp"

using namespace tarn;
using tw::ui::Color;
using tw::ui::Val;

// The look the settings screens give a choice button, by the kind of choice.
TEST(ChoiceButton, WidthBorderAndColoursByKindAndSelection) {
  using A = SettingsMenuAction;
  struct Case {
    const char* what;
    A action;
    bool selected;
    float width, border, text_size;
  };
  const Color light = Color::srgb(0.9f, 0.9f, 1.0f, 1.0f);
  const Color selected_bg = Color::srgb(0.3f, 0.3f, 0.35f, 1.0f);
  const Color unselected_bg = Color::srgb(0.1f, 0.1f, 0.1f, 0.9f);
  // The kind sets the width, and selection raises the border and text size. The narrow kinds have
  // their own values: a selected language has border 4 where the others have 3, and a plain preset
  // has text 16 where the others have 15.
  const std::vector<Case> cases{
      {"window mode, selected: wide", A{A::SetWindowMode{}}, true, 200, 3, 17},
      {"vertical sync, plain: wide", A{A::SetVsync{}}, false, 200, 2, 15},
      {"resolution, plain", A{A::SetResolution{}}, false, 180, 2, 15},
      {"resolution, selected", A{A::SetResolution{}}, true, 180, 3, 17},
      {"language, selected: narrow, thicker border", A{A::SetLanguage{}}, true, 120, 4, 17},
      {"graphics preset, plain: narrow", A{A::SetGraphicsPreset{}}, false, 120, 2, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChoiceLook look = settings_choice_look(c.action, c.selected);
    EXPECT_EQ(look.node.width, Val::Px(c.width));
    EXPECT_EQ(look.node.height, Val::Px(30));
    EXPECT_EQ(look.node.padding, tw::ui::UiRect::all(Val::Px(5)));
    EXPECT_EQ(look.node.border, tw::ui::UiRect::all(Val::Px(c.border)));
    EXPECT_EQ(look.node.align_items, tw::ui::AlignItems::Center);
    EXPECT_EQ(look.node.justify_content, tw::ui::JustifyContent::Center);
    EXPECT_EQ(look.border.top, c.selected ? light : Color::white());
    EXPECT_EQ(look.border.left, look.border.bottom);
    EXPECT_EQ(look.background.color, c.selected ? selected_bg : unselected_bg);
    EXPECT_EQ(look.text_size, c.text_size);
  }
}

// The expected labels keep to 21 characters, with the size always whole and only the name cut.
// "(3840 × 2160)" takes 13 and the space 1, which leaves 7 for the name: "Wide Panel" becomes
// "Wide Pa".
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
  // An empty name counts as missing. The fallback adds the index plus one, or 1 when there is no
  // index, and is cut like any other name, so at 1920 by 1080 the number is lost. In the last row
  // the size alone exceeds the budget, so no name is left and the label starts with the space.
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

// This overload takes the fallback word from the loaded texts; "Bild 1" has 6 characters and fits
// uncut beside a four-digit size.
TEST(MonitorLabel, UnnamedTextFromTheLoadedLocale) {
  tarn::LoadedLocalization texts;
  texts.main_menu.settings_menu.monitor_display_unnamed = "Bild";
  tarn::MonitorCatalogEntry e;
  e.index = 0;
  e.width = 2560;
  e.height = 1440;
  EXPECT_EQ(format_monitor_label(e, texts), "Bild 1 (2560 \u00D7 1440)");
}
