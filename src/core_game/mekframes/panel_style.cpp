/*
 * Builds the font and text node that panels share; the World overload looks up BaseUiAssets and
 * hands the pointer, null or not, to the other.
 */
#include "core_game/mekframes/panel_style.hpp"

#include "core_game/base_ui/base_ui_assets.hpp"

namespace tarn {

tw::ui::TextFont panel_font(tw::ecs::World& world, float size) {
  return panel_font(world.get_resource<BaseUiAssets>(), size);
}

tw::ui::TextFont panel_font(const BaseUiAssets* ui, float size) {
  tw::ui::TextFont font;
  font.font_size = size;
  // ui may be null, as when the resource is absent; only the size is set then.
  if (ui) font.asset = ui->oxanium_medium;
  return font;
}

tw::ecs::EntityCommands spawn_panel_text(tw::ecs::Commands& cmd, tw::ecs::Entity parent, std::string text,
                                         const tw::ui::TextFont& font, tw::ui::Color colour) {
  return cmd.spawn(tw::ui::Node{}, tw::ui::Text{std::move(text)}, font, tw::ui::TextColor{colour},
                   tw::ecs::ChildOf{parent});
}

}  // namespace tarn
