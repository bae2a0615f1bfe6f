#pragma once
// What the settings screen's files share: the looks of a choice button, the slider parts, saving a copy of the
// record and the menu sounds.
#include "asset/server.hpp"
#include "settings/file.hpp"
#include "settings/ui/settings_ui.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn {

inline constexpr float kSliderThumbSize = 20;

// Selected or not: node, colours and label style of a choice button of the action's group (graphics presets
// and languages 120 px, window mode and vertical sync 200 px, the rest 180 px).
struct ChoiceLook {
  tw::ui::Node node;
  tw::ui::BorderColor border;
  tw::ui::BackgroundColor background;
  float text_size = 15;
  tw::ui::Color text_color;
};
ChoiceLook settings_choice_look(const SettingsMenuAction& action, bool selected);

// The track and the thumb (at `fraction` of the track) under a slider; the thumb.
tw::ecs::Entity spawn_slider_track_and_thumb(tw::ecs::Commands& cmd, tw::ecs::Entity slider, float fraction);
// Puts the thumb's left edge at `fraction` of the track less that fraction of its own width, so a full slider's
// thumb ends where the track ends and its centre travels the span the pointer drags it over.
void place_slider_thumb(tw::ui::Node& thumb, float fraction);
void spawn_reset_label(tw::ecs::Commands& cmd, tw::ecs::Entity reset_button, const MainMenuAssets& assets);

// Writes a copy of the record to config.toml (with the environment's variables when the resource exists).
void save_settings_copy(const SettingsGlobal& s, const SettingsEnvironment* env);

// The click sound of a press; nothing when the menu assets or the asset server are missing.
void play_settings_click(tw::ecs::Commands& cmd, const tw::asset::AssetServer* server, const MainMenuAssets* assets);

}  // namespace tarn
