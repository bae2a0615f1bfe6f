#include "core_game/mekframes/panel_style.hpp"

#include <algorithm>
#include <optional>

#include "asset/server.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "ui/text.hpp"

namespace tarn {

tw::ui::TextFont panel_font(tw::ecs::World& world, float size) {
  tw::ui::TextFont font;
  font.font_size = size;
  if (const auto* ui = world.get_resource<BaseUiAssets>()) font.asset = ui->oxanium_medium;
  return font;
}

float fitted_font_size(tw::ecs::World& world, const std::string& text, const tw::ui::TextFont& font, float max_width,
                       float min_size) {
  auto* fonts = world.get_resource_mut<tw::ui::UiFonts>();
  if (!fonts) return font.font_size;
  std::optional<tw::ui::TextFont> face = fonts->resolve(font, world.get_resource<tw::asset::AssetServer>());
  if (!face) return font.font_size;
  for (; face->font_size > min_size; face->font_size -= 0.5f)
    if (fonts->shaping->get(*fonts->library, text, *face, 1.0f, std::nullopt, {}).size.x <= max_width) break;
  return std::max(face->font_size, min_size);
}

tw::ecs::EntityCommands spawn_panel_text(tw::ecs::Commands& cmd, tw::ecs::Entity parent, std::string text,
                                         const tw::ui::TextFont& font, tw::ui::Color colour) {
  return cmd.spawn(tw::ui::Node{}, tw::ui::Text{std::move(text)}, font, tw::ui::TextColor{colour},
                   tw::ecs::ChildOf{parent});
}

}  // namespace tarn
