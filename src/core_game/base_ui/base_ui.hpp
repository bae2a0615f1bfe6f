#pragma once
// The frame of the in-game screen: the top bar (current focus and view layer, following the game mode, the view
// mode and the language) and the slide-out panel that carries the control guide and folds to the left edge
// when clicked. `BaseUi` registers these systems and the control guide's (control_guide.hpp).
//
//   app.add_plugins(BaseUi{});
#include <string>
#include <vector>

#include "app/app.hpp"
#include "asset/image.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "localization/runtime/runtime.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "tween/tween.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct CurrentFocus {};
struct ViewModeDisplay {};
struct TopbarFocusLabel {};
struct TopbarViewLayerLabel {};
struct ControlGuideHeaderText {};
struct SlideOutPanelButton {};

struct SlideOutPanel {
  bool is_open = true;
};

inline constexpr float kSlideOutSecs = 0.3f;
// How much of a folded panel stays in the window, to be clicked to unfold it.
inline constexpr float kSlideOutEdgePx = 16.0f;
// The left offset that folds a panel of this laid-out width (logical px) to its edge: the guide is as narrow as
// 125 px while a popup frees the cursor, so a fixed fold would push it wholly off-screen.
float folded_left(float panel_width);

// The focus text of a game mode (Settings reads as the in-game menu).
std::string focus_target_text(GameMode mode, const LoadedLocalization& texts);
std::string view_mode_text(GlobalViewMode mode, const LoadedLocalization& texts);
// "Current Focus: " from "Current Focus"; the value beside it is framed by framed_display_text.
std::string caption_text(const std::string& caption);

// The slide-out panel: flex node, colours, markers and the tie to the game; the caller adds its children.
tw::ecs::EntityCommands spawn_slide_out_panel(tw::ecs::Commands& cmd);
// Adds the glyph images to `parent`: one image of width x height, or a row of them with a 4 px gap.
void spawn_glyph_icons(tw::ecs::Commands& cmd, tw::ecs::Entity parent,
                       const std::vector<tw::asset::Handle<tw::asset::Image>>& images, float width, float height);

// Draws the top bar unless one exists already (one bar for the whole game, reused on every entry into Global).
void draw_topbar_ui(tw::ecs::Commands cmd, tw::ecs::Res<LoadedLocalization> texts, tw::ecs::Res<BaseUiAssets> fonts,
                    tw::ecs::Res<tw::app::State<GameMode>> mode, tw::ecs::Res<GlobalViewModeState> view,
                    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<CurrentFocus>> bars);
void update_focus(tw::ecs::Res<LoadedLocalization> texts, tw::ecs::Res<tw::app::State<GameMode>> mode,
                  tw::ecs::Query<tw::ui::Text&, tw::ecs::With<CurrentFocus>> focus);
void update_view_mode_display(tw::ecs::Res<GlobalViewModeState> view, tw::ecs::Res<LoadedLocalization> texts,
                              tw::ecs::Query<tw::ui::Text&, tw::ecs::With<ViewModeDisplay>> values);
template <class Marker>
using LocalizedLabels = tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>, tw::ecs::With<Marker>>;
void update_base_ui_localized_labels(tw::ecs::Res<LoadedLocalization> texts, LocalizedLabels<TopbarFocusLabel> focus,
                                     LocalizedLabels<TopbarViewLayerLabel> view_layer,
                                     LocalizedLabels<ControlGuideHeaderText> guide_header);
// A press on a panel flips `is_open` and slides it out to its folded offset or back to 0 px in 0.3 s.
void handle_slide_panel_interaction(
    tw::ecs::Commands cmd,
    tw::ecs::Query<tw::ecs::Entity, const tw::ui::Interaction&, SlideOutPanel&, const tw::ui::ComputedNode&,
                   tw::ecs::Changed<tw::ui::Interaction>, tw::ecs::With<SlideOutPanelButton>>
        panels);
// A folded panel whose width changed (its rows were rebuilt) moves so that its edge stays in the window.
void keep_folded_panel_edge(tw::ecs::Query<tw::ecs::Mut<tw::ui::Node>, const tw::ui::ComputedNode&,
                                           const SlideOutPanel&, tw::ecs::Opt<const tw::tween::Animator<tw::ui::Node>>>
                                panels);

struct BaseUi {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
