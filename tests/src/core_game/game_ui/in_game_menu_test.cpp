// The in-game menu laid out by the UI layer with the menus' fonts, as on the player's screen: what each frame
// draws of its button labels from the frame it shows on.
#include <fmt/format.h>

#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "core_game/players.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "core_game/step_back.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "support/label_fit.hpp"
#include "ui_fixture.hpp"

namespace tarn::testing {
namespace {

using namespace tw::ecs;
using namespace tw::ui;

class InGameMenuLayout : public GameUiTest, public ::testing::WithParamInterface<UiFontSet> {
 protected:
  void open(const char* language, UiFontSet fonts) {
    w().resource_mut<UiViewport>().size = {1280, 800};
    w().insert_resource(shipped_texts(language));
    w().insert_resource(menu_fonts(w().resource<tw::asset::AssetServer>(), fonts));
    w().insert_resource(ActiveActionBindings{});
    app.add_message<SaveRequest>();
    app.add_plugins(StepBackPlugin{}, PlayersPlugin{}, InGameMainMenu{});
    enter(GameMode::Global);
    w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().press(tw::input::KeyCode::Escape);
  }
  // The menu's button labels drawn this frame that leave their button's inside, as "text": where.
  std::vector<std::string> drawn_outside() {
    std::vector<std::string> out;
    for (auto [e, text, at] : w().query<Entity, const Text&, const ComputedNode&, With<FittedMenuLabel>>())
      if (const auto why = clipped_by_its_box(w(), e); at.visible && why)
        out.push_back(fmt::format("\"{}\": {}", text.value, *why));
    return out;
  }
  std::vector<std::pair<std::string, float>> label_sizes() {
    std::vector<std::pair<std::string, float>> out;
    for (auto [text, font, at] : w().query<const Text&, const TextFont&, const ComputedNode&, With<FittedMenuLabel>>())
      if (at.visible) out.emplace_back(text.value, font.font_size);
    return out;
  }
};

// From the frame the menu shows on, in German with the shipped fonts and with the fallback: no label is drawn
// outside its button ("Zurück zum Hauptmenü" at its spawn size before the fit shrank it), and once shown the six
// labels stand at one size.
TEST_P(InGameMenuLayout, NoFrameDrawsALabelOutsideItsButtonAndTheButtonsKeepOneSize) {
  open("de-DE", GetParam());
  for (int i = 0; i < 6; ++i) {
    frame();
    w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().clear();
    EXPECT_EQ(drawn_outside(), std::vector<std::string>{}) << "frame " << i;
  }
  ASSERT_TRUE(w().contains_resource<GameMainMenuR>());
  const auto sizes = label_sizes();
  ASSERT_EQ(sizes.size(), 6u);
  for (const auto& [text, size] : sizes) EXPECT_EQ(size, sizes.front().second) << text;
}

INSTANTIATE_TEST_SUITE_P(FontSets, InGameMenuLayout, ::testing::Values(UiFontSet::Shipped, UiFontSet::Fallback),
                         [](const auto& font_set) {
                           return font_set.param == UiFontSet::Shipped ? "Shipped" : "Fallback";
                         });

}  // namespace
}  // namespace tarn::testing
