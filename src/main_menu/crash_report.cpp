/*
 * Builds a dialog with two buttons and turns the choice into one message and a return to the main
 * menu. Mouse input arrives through Interaction, keyboard and pad input through the shared
 * InputFocus, and both paths end in the same answer function. Set-up links the buttons in the
 * navigation map and focuses one, a visuals system follows the focus with colour and sound, and
 * leaving the state clears map and focus again. A change of language rebuilds the screen while it
 * is shown.
 */
#include "main_menu/crash_report.hpp"

#include "asset/server.hpp"
#include "crash_logging/upload.hpp"
#include "localization/runtime/runtime.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/menu_plugin.hpp"
#include "main_menu/menu_ui.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/widgets.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

// The button carries its action, which the click and activation systems read, and the
// CrashReportButton marker, by which the visuals system finds it. The returned entity is needed
// for the navigation edge and the initial focus.
Entity spawn_choice(Commands& cmd, Entity row, CrashReportButtonAction action, const std::string& label,
                    const MainMenuAssets& assets) {
  const Entity b = cmd.spawn(menu_button_node(160, 45, 2), Button{}, BackgroundColor{kMenuButton},
                             BorderColor::all(Color::white()), action, CrashReportButton{}, ChildOf{row})
                       .id();
  // A translation longer than the button shrinks rather than running past its border.
  cmd.spawn(menu_label(label, assets.font_oxanium_semibold, 18, Color::white()),
            TextLayout{Justify::Center, LineBreak::NoWrap}, FittedMenuLabel{18, 12}, ChildOf{b});
  return b;
}

void crash_report_setup(Commands cmd, Res<LoadedLocalization> texts, Res<MainMenuAssets> assets,
                        ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus,
                        ResMut<CrashReportFocusState> state) {
  // A rebuild after a change of language does not pass through OnExit, so edges and focus
  // belonging to the previous buttons are dropped here before new ones are set.
  clear_menu_focus(*map, *focus);
  state->last_focused.reset();
  const auto& t = texts->main_menu.crash_report;
  // The marker lets the rebuild find this tree, and DespawnOnExit ties the tree to the menu state.
  // Panel, row and buttons hang below this root.
  const Entity root = cmd.spawn(tw::ui::full_window_centered(), BackgroundColor{Color::srgb(0, 0, 0, 0.7f)},
                                OnCrashReportScreen{}, DespawnOnExit(MenuState::CrashReport))
                          .id();
  const Entity p = cmd.spawn(menu_dialog_panel(500), ChildOf{root}).id();
  cmd.spawn(menu_label(t.title, assets->font_xolonium_bold, 28, Color::white()), ChildOf{p});
  auto description = menu_label(t.description, assets->font_oxanium_semibold, 18, Color::srgb(0.8f, 0.8f, 0.8f));
  std::get<Node>(description).max_width = Val::Px(440);
  cmd.spawn(std::move(description), ChildOf{p});
  Node row;
  row.margin.top = Val::Px(10);
  row.column_gap = Val::Px(20);
  row.justify_content = JustifyContent::Center;
  const Entity r = cmd.spawn(row, ChildOf{p}).id();
  const Entity upload = spawn_choice(cmd, r, CrashReportButtonAction::Upload, t.upload, *assets);
  const Entity decline = spawn_choice(cmd, r, CrashReportButtonAction::Decline, t.decline, *assets);
  // One call links both ways: East leads from upload to decline and West leads back.
  map->add_symmetrical_edge(upload, decline, CompassOctant::East);
  // Since last_focused was reset above, the visuals system sees a difference on its next run and
  // highlights this button.
  focus->focused = upload;
}

// Shared by the mouse and the focus path, so that either writes exactly one message and then asks
// for the main menu.
void answer(CrashReportButtonAction a, MessageWriter<UploadCrashReport>& up, MessageWriter<DeclineCrashReport>& down,
            NextState<MenuState>& next) {
  if (a == CrashReportButtonAction::Decline)
    down.write({});
  else
    up.write({});
  next.set(MenuState::Main);
}

// The Changed filter makes this react to a transition, not to a state. Without it a button held
// down would answer again on each run, and a resting pointer would repeat the hover sound.
void crash_report_action(Query<const CrashReportButtonAction&, const Interaction&, Changed<Interaction>> buttons,
                         Commands cmd, Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets,
                         MessageWriter<UploadCrashReport> up, MessageWriter<DeclineCrashReport> down,
                         ResMut<NextState<MenuState>> next) {
  for (auto [action, interaction] : buttons) {
    if (interaction == Interaction::Pressed) {
      play_menu_sound(cmd, *server, assets->mouse_click_sound);
      answer(action, up, down, *next);
    } else if (interaction == Interaction::Hovered) {
      play_menu_sound(cmd, *server, assets->mouse_over_sound);
    }
  }
}

void crash_report_focus_visuals(Res<InputFocus> focus, ResMut<CrashReportFocusState> state,
                                Query<Mut<BackgroundColor>, With<CrashReportButton>> buttons, Commands cmd,
                                Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets) {
  // Colour and sound follow a move of the focus, so an unchanged focus must not repaint or replay
  // anything.
  if (focus->focused == state->last_focused) return;
  if (state->last_focused)
    if (auto old = buttons.get(*state->last_focused)) (*old)->color = kMenuButton;
  // Cleared before the early returns below, so that last_focused stays empty when nothing is
  // focused or the focus rests on an entity that is not one of these buttons.
  state->last_focused.reset();
  if (!focus->focused) return;
  auto now = buttons.get(*focus->focused);
  if (!now) return;
  (*now)->color = kMenuButtonFocused;
  play_menu_sound(cmd, *server, assets->mouse_over_sound);
  state->last_focused = focus->focused;
}

void crash_report_focus_activation(std::optional<Res<ActiveActionBindings>> bindings,
                                   Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                   Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                   Query<const tw::input::Gamepad&> pads, Res<InputFocus> focus,
                                   Query<const CrashReportButtonAction&> buttons, Commands cmd,
                                   Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets,
                                   MessageWriter<UploadCrashReport> up, MessageWriter<DeclineCrashReport> down,
                                   ResMut<NextState<MenuState>> next) {
  // interact_pressed ignores a press of the mouse button bound to interact. Otherwise a click on
  // Decline while Upload has the focus would answer twice, once here and once in
  // crash_report_action.
  if (!interact_pressed(bindings, *keys, *mouse, pads) || !focus->focused) return;
  auto action = buttons.get(*focus->focused);
  if (!action) return;
  play_menu_sound(cmd, *server, assets->mouse_click_sound);
  answer(*action, up, down, *next);
}

// The map and the focus are shared with other menu screens, so the next one must not inherit edges
// or a focus that point to these buttons.
void clear_crash_report_navigation(ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus,
                                   ResMut<CrashReportFocusState> state) {
  clear_menu_focus(*map, *focus);
  state->last_focused.reset();
}

}  // namespace

void add_crash_report_systems(App& app) {
  app.init_resource<CrashReportFocusState>();
  app.add_systems(OnEnter(MenuState::CrashReport), crash_report_setup);
  app.add_systems(OnExit(MenuState::CrashReport), clear_crash_report_navigation);
  const auto shown = in_state(GameState::Menu) && in_state(MenuState::CrashReport);
  // The chain puts the removal first. In the other order the new screen, which has the same
  // marker, would be removed together with the old one.
  app.add_systems(
      Update,
      systems(despawn_screen<OnCrashReportScreen>, crash_report_setup).chain().run_if(localization_changed() && shown));
  // The button labels are FittedMenuLabels, which start hidden, so the fitting system runs along
  // with this screen to size and reveal them.
  app.add_systems(
      Update, systems(crash_report_action, crash_report_focus_visuals, crash_report_focus_activation, fit_menu_labels)
                  .run_if(shown));
}

}  // namespace tarn
