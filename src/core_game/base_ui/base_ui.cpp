/*
 * Builds the top bar and the slide-out panel of the in-game screen and keeps their texts and
 * positions current. Plain functions turn the game mode and view mode into text; the drawing
 * system uses them when it spawns the bar, and the update systems use them again to rewrite the
 * entities found by their marker components. The panel keeps its state in SlideOutPanel: a press
 * flips it and starts a tween, and a second system corrects the folded offset when no tween is
 * running. BaseUi::build decides which state change or resource change runs which system.
 */
#include "core_game/base_ui/base_ui.hpp"

#include <fmt/format.h>

#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/base_ui/control_guide.hpp"
#include "core_game/base_ui/screen_frame.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/shell_resources.hpp"
#include "game_state.hpp"
#include "localization/text_format.hpp"
#include "tween/lenses.hpp"
#include "tween/tween.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

constexpr float kTopbarFontPx = 13.5f;

Color topbar_caption_color() { return Color::srgb(0.9f, 0.9f, 0.9f, 1.0f); }
Color topbar_value_color() { return Color::srgb(0.0902f, 0.6352f, 0.3843f, 1.0f); }

TextFont face(const tw::asset::Handle<tw::asset::Font>& f, float size) {
  TextFont t;
  t.asset = f;
  t.font_size = size;
  return t;
}

// One cell of the bar: the automatic top and bottom margins centre it vertically, and only its
// left and right edges have a border, which separates it from its neighbours.
Node topbar_section() {
  Node n;
  n.width = Val::Percent(100);
  n.height = Val::Percent(85);
  n.margin = UiRect{Val::Px(0), Val::Px(0), Val::Auto(), Val::Auto()};
  n.border = UiRect::px(2, 2, 0, 0);
  n.align_content = AlignContent::Center;
  return n;
}

// A section holding a centred caption and value.
template <class CaptionMarker, class ValueMarker>
void spawn_labelled_section(Commands& cmd, Entity root, const BaseUiAssets& fonts, const std::string& caption,
                            const std::string& value) {
  Entity section = cmd.spawn(topbar_section(), BorderColor::all(Color::white())).id();
  Node holder;
  holder.margin = UiRect::all(Val::Auto());
  holder.align_content = AlignContent::Center;
  Entity container = cmd.spawn(holder).id();
  // The markers sit on the text entities themselves, not on the section, because the update
  // systems query Text together with the marker.
  Entity cap = cmd.spawn(CaptionMarker{}, Text{caption_text(caption)}, face(fonts.oxanium_regular, kTopbarFontPx),
                         TextColor{topbar_caption_color()})
                   .id();
  // The value passes through framed_display_text here as in the update systems, so a later rewrite
  // keeps the same form.
  Entity val = cmd.spawn(ValueMarker{}, Text{framed_display_text(value)}, face(fonts.oxanium_bold, kTopbarFontPx),
                         TextColor{topbar_value_color()})
                   .id();
  cmd.entity(container).add_children({cap, val});
  cmd.entity(section).add_child(container);
  cmd.entity(root).add_child(section);
}

}  // namespace

// The switch has no default; a value outside the listed modes falls through to the root text.
std::string focus_target_text(GameMode mode, const LoadedLocalization& texts) {
  const auto& t = texts.core.ui.topbar.focus_target;
  switch (mode) {
    case GameMode::Loading:
    case GameMode::StageTwoLoading:
      return t.loading;
    case GameMode::Global:
      return t.root;
    case GameMode::Mekframe:
      return t.mekframe;
    case GameMode::MainMenu:
    case GameMode::Settings:
      return t.main_menu;
  }
  return t.root;
}

std::string view_mode_text(GlobalViewMode mode, const LoadedLocalization& texts) {
  const auto& v = texts.core.ui.topbar.view_modes;
  switch (mode) {
    case GlobalViewMode::Power:
      return v.power;
    case GlobalViewMode::Productivity:
      return v.productivity;
    case GlobalViewMode::Normal:
      break;
  }
  return v.normal;
}

std::string caption_text(const std::string& caption) { return fmt::format("{}: ", caption); }

// The open state and the button marker are on the same entity, so a press on the panel itself
// toggles it. Interaction must be present from the start, since the press handler's query reads
// it. The panel starts open at left 0, which is also the offset an unfolding slide returns to.
EntityCommands spawn_slide_out_panel(Commands& cmd) {
  Node n;
  n.left = Val::Px(0);
  n.max_width = Val::Px(kGuideMaxWidthPx);
  n.margin = UiRect::all(Val::Px(kGuideMarginPx));
  n.padding = UiRect::all(Val::Px(5));
  n.border = UiRect::all(Val::Px(2));
  n.flex_direction = FlexDirection::Column;
  n.align_self = AlignSelf::Center;
  n.align_content = AlignContent::FlexStart;
  return cmd.spawn(n, BackgroundColor{Color::srgb(0, 0, 0, 0.95f)}, BorderColor::all(Color::white()),
                   SlideOutPanel{true}, SlideOutPanelButton{}, HudElement{}, Interaction::None,
                   GlobalZIndex{kControlGuideGlobalZ}, DespawnOnExit(GameState::Game));
}

// An empty list adds nothing to the parent, and a single image is attached directly, without a row
// around it. From two images on, a row node holds them in list order.
void spawn_glyph_icons(Commands& cmd, Entity parent, const std::vector<tw::asset::Handle<tw::asset::Image>>& images,
                       float width, float height) {
  if (images.empty()) return;
  auto icon = [&](const tw::asset::Handle<tw::asset::Image>& img) {
    Node n;
    n.width = Val::Px(width);
    n.height = Val::Px(height);
    return cmd.spawn(ImageNode{img, Color::white()}, n).id();
  };
  if (images.size() == 1) {
    cmd.entity(parent).add_child(icon(images.front()));
    return;
  }
  Node row;
  row.column_gap = Val::Px(4);
  row.align_items = AlignItems::Center;
  Entity r = cmd.spawn(row).id();
  for (const auto& img : images) cmd.entity(r).add_child(icon(img));
  cmd.entity(parent).add_child(r);
}

void draw_topbar_ui(Commands cmd, Res<LoadedLocalization> texts, Res<BaseUiAssets> fonts, Res<State<GameMode>> mode,
                    Res<GlobalViewModeState> view, Query<Entity, With<CurrentFocus>> bars) {
  // CurrentFocus is on the bar's value text, so finding one means that the whole bar exists. An
  // existing bar needs no redraw on entering Global, as update_focus also runs then. Leaving the
  // game despawns the root, and the next game draws a new bar.
  if (!bars.is_empty()) return;
  Node n;
  n.width = Val::Percent(80);
  n.height = Val::Px(kTopBarHeightPx);
  n.margin = UiRect{Val::Auto(), Val::Auto(), Val::Px(kTopBarTopPx), Val::Px(0)};
  n.padding = UiRect::all(Val::Px(5));
  n.border = UiRect::all(Val::Px(2));
  n.flex_direction = FlexDirection::Row;
  n.align_content = AlignContent::FlexStart;
  Entity root = cmd.spawn(n, BorderColor::all(Color::white()), BackgroundColor{Color::srgb(0, 0, 0, 0.95f)},
                          HudElement{}, DespawnOnExit(GameState::Game))
                    .id();
  // The first of the three sections stays empty; the two labelled ones follow it in the row.
  cmd.entity(root).add_child(cmd.spawn(topbar_section(), BorderColor::all(Color::white())).id());
  const auto& topbar = texts->core.ui.topbar;
  spawn_labelled_section<TopbarFocusLabel, CurrentFocus>(cmd, root, *fonts, topbar.current_focus,
                                                         focus_target_text(mode->get(), *texts));
  spawn_labelled_section<TopbarViewLayerLabel, ViewModeDisplay>(cmd, root, *fonts, topbar.view_layer,
                                                                view_mode_text(view->current, *texts));
}

// On the first entry into Global this may run before or after the bar is drawn. The order does not
// matter, because both take the text from focus_target_text.
void update_focus(Res<LoadedLocalization> texts, Res<State<GameMode>> mode, Query<Text&, With<CurrentFocus>> focus) {
  const std::string value = framed_display_text(focus_target_text(mode->get(), *texts));
  for (Text& t : focus) t.value = value;
}

void update_view_mode_display(Res<GlobalViewModeState> view, Res<LoadedLocalization> texts,
                              Query<Text&, With<ViewModeDisplay>> values) {
  const std::string value = framed_display_text(view_mode_text(view->current, *texts));
  for (Text& t : values) t.value = value;
}

void update_base_ui_localized_labels(Res<LoadedLocalization> texts, LocalizedLabels<TopbarFocusLabel> focus,
                                     LocalizedLabels<TopbarViewLayerLabel> view_layer,
                                     LocalizedLabels<ControlGuideHeaderText> guide_header) {
  const auto& topbar = texts->core.ui.topbar;
  // Compares through get() and takes write access only for a different text, so labels that
  // already match are not marked as changed.
  const auto set = [](auto& labels, const std::string& value) {
    for (auto t : labels)
      if (t.get().value != value) t->value = value;
  };
  set(focus, caption_text(topbar.current_focus));
  set(view_layer, caption_text(topbar.view_layer));
  set(guide_header, texts->core.ui.global_focus.control_descriptions.title);
}

// The panel's margin is added to its left offset, so its right edge lies at left + margin + width.
// Solving that for kSlideOutEdgePx gives this formula: a 125 px panel gets -109 minus the margin,
// and its right edge ends at -109 + 125 = 16 px.
float folded_left(float panel_width) { return kSlideOutEdgePx - kGuideMarginPx - panel_width; }

namespace {
// Offsets are set in logical pixels, so the laid-out size is scaled first: 600 with an inverse
// scale factor of 0.5 gives 300.
float logical_width(const ComputedNode& c) { return c.size.x * c.inverse_scale_factor; }
}  // namespace

void handle_slide_panel_interaction(Commands cmd, Query<Entity, const Interaction&, SlideOutPanel&, const ComputedNode&,
                                                        Changed<Interaction>, With<SlideOutPanelButton>>
                                                      panels) {
  using tw::tween::Animator;
  using tw::tween::Tween;
  for (auto [e, interaction, panel, laid] : panels) {
    // The query yields a panel only when its Interaction changed, so holding the button down does
    // not toggle it again in each frame.
    if (interaction != Interaction::Pressed) continue;
    const bool was_open = panel.is_open;
    panel.is_open = !was_open;
    // Uses the width as laid out now, since the guide's rows, and with them the width, can differ
    // from one press to the next.
    const float folded = folded_left(logical_width(laid));
    // An open panel slides from 0 to the folded offset, a folded one from that offset back to 0.
    // The state before the flip selects the direction.
    const float from = was_open ? 0.0f : folded;
    const float to = was_open ? folded : 0.0f;
    // The lens takes all four edges; only the left one carries a number, the others stay automatic
    // at both ends.
    const UiRect start{Val::Px(from), Val::Auto(), Val::Auto(), Val::Auto()};
    const UiRect end{Val::Px(to), Val::Auto(), Val::Auto(), Val::Auto()};
    Tween<Node> slide(tw::tween::EaseFunction::ExponentialOut, kSlideOutSecs, tw::tween::UiPositionLens{start, end});
    cmd.entity(e).insert(Animator<Node>(std::move(slide), 1.0f));
  }
}

void keep_folded_panel_edge(
    Query<Mut<Node>, const ComputedNode&, const SlideOutPanel&, Opt<const tw::tween::Animator<Node>>> panels) {
  for (auto [node, laid, panel, slide] : panels) {
    // An open panel rests at 0 and needs no correction. During a slide the tween owns the left
    // offset, and writing it here would fight the animation. A finished Animator can still be on
    // the entity, so its completion is tested and not just its presence.
    if (panel.is_open || (slide && !slide->completed())) continue;
    const Val left = Val::Px(folded_left(logical_width(laid)));
    // Writes only when the offset differs, so a folded panel at rest is not marked as changed
    // every frame.
    if (node.get().left != left) node.get_mut().left = left;
  }
}

// Registers the assets, then the systems with their conditions. Systems that read the texts or
// fonts as plain Res parameters depend on the matching resource being present, which is what
// texts_in and fonts_in test.
void BaseUi::build(App& app) const {
  add_base_ui_assets(app);
  const Condition in_game = in_state(GameState::Game);
  const Condition fonts_in = resource_exists<BaseUiAssets>();
  // A headless game may run without texts or fonts; the frame then has nothing to show.
  const Condition texts_in = resource_exists<LoadedLocalization>();
  app.add_systems(OnEnter(GameMode::Global), systems(draw_topbar_ui).run_if(in_game && texts_in && fonts_in));
  app.add_systems(OnEnter(LoadingTracker::Loaded), systems(create_control_guide_ui).run_if(texts_in && fonts_in));
  // The focus text follows the mode on entry; it needs no fonts, because it only replaces the
  // string of an existing text entity.
  for (GameMode m : {GameMode::Global, GameMode::Mekframe, GameMode::MainMenu, GameMode::Loading})
    app.add_systems(OnEnter(m), systems(update_focus).run_if(texts_in));
  for (GameMode m : {GameMode::Global, GameMode::Mekframe, GameMode::MainMenu})
    app.add_systems(OnEnter(m), systems(update_control_guide_ui).run_if(fonts_in));
  // The Loading mode can be entered before the tracker reaches Loaded, and the guide is first
  // created on entering Loaded. The extra condition holds the rebuild back until then.
  app.add_systems(OnEnter(GameMode::Loading),
                  systems(update_control_guide_ui).run_if(in_state(LoadingTracker::Loaded) && fonts_in));
  // Each trigger of a rebuild is its own registration, so one trigger's change tick never hides another's.
  app.add_systems(Update,
                  systems(update_control_guide_ui)
                      .run_if(in_state(GameMode::Mekframe) && control_guide_mekframe_state_changed() && fonts_in));
  app.add_systems(Update,
                  systems(update_control_guide_ui).run_if(resource_changed<ControllerType>() && in_game && fonts_in));
  app.add_systems(Update, systems(update_control_guide_ui).run_if(build_permissions_changed() && in_game && fonts_in));
  app.add_systems(Update, systems(update_control_guide_ui).run_if(input_restrictions_changed() && in_game && fonts_in));
  app.add_systems(Update, systems(update_control_guide_ui).run_if(dialogue_playing_changed() && in_game && fonts_in));
  app.add_systems(Update, systems(update_control_guide_ui).run_if(localization_changed() && in_game && fonts_in));
  // The edge follows before a press of this frame starts its own slide.
  app.add_systems(Update, systems(keep_folded_panel_edge, handle_slide_panel_interaction).chain().run_if(in_game));
  // The view mode is a resource and not a state, so its display follows the resource's change and
  // not an OnEnter schedule.
  app.add_systems(
      Update, systems(update_view_mode_display).run_if(resource_changed<GlobalViewModeState>() && in_game && texts_in));
  // A new language affects the values as well as the captions, so all three text systems run. The
  // guide's rows are rebuilt by their own registration above, while its header is rewritten here.
  app.add_systems(Update, systems(update_focus, update_view_mode_display, update_base_ui_localized_labels)
                              .run_if(localization_changed() && in_game));
}

}  // namespace tarn
