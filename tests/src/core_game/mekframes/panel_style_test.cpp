// Fitting a panel label to its room, with the game's own font from the content tree.
#include <gtest/gtest.h>

#include "core_game/mekframes/panel_style.hpp"
#include "ui/plugin.hpp"
#include "ui/text.hpp"
#include "ui/text_fit.hpp"

namespace tarn {
namespace {

class PanelFit : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& fonts = world.insert_resource(tw::ui::UiFonts{});
    font.font = fonts.library->load_file(TW_CONTENT_DIR "/fonts/Oxanium-Medium.ttf");
    font.font_size = 16.0f;
  }
  // The one-line width of text at a size, in logical pixels.
  float width(const std::string& text, float size) {
    tw::ui::TextFont f = font;
    f.font_size = size;
    return tw::ui::layout_text(*world.resource<tw::ui::UiFonts>().library, text, f, 1.0f, std::nullopt).size.x;
  }
  float fit(const std::string& text, float room) { return fitted_font_size(world, text, font, room, 10.0f); }

  tw::ecs::World world;
  tw::ui::TextFont font;
};

TEST_F(PanelFit, ALabelKeepsItsSizeWhenItFitsAndShrinksJustEnoughWhenNot) {
  const std::string label = "Production";
  const float natural = width(label, 16.0f);
  ASSERT_GT(natural, 0.0f);
  EXPECT_EQ(fit(label, natural + 1.0f), 16.0f);
  const float room = natural * 0.8f;
  const float size = fit(label, room);
  EXPECT_LT(size, 16.0f);
  EXPECT_LE(width(label, size), room);
  EXPECT_GT(width(label, size + 0.5f), room) << "half a pixel larger would still have fitted";
  // Never below the floor, even when nothing fits.
  EXPECT_EQ(fit(label, 5.0f), 10.0f);
}

TEST(PanelFitWithoutFonts, AWorldWithoutTheUiKeepsTheGivenSize) {
  tw::ecs::World world;
  tw::ui::TextFont font;
  font.font_size = 16.0f;
  EXPECT_EQ(fitted_font_size(world, "Production", font, 10.0f, 10.0f), 16.0f);
}

}  // namespace
}  // namespace tarn
