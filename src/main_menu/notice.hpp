#pragma once
// A notice shown instead of the main menu until the player confirms it: a title, a line of explanation, the
// reason held by the resource `Reason` (its `reason` text) and one OK button, which drops `Reason` and opens the
// main menu. The lost connection and the failed load are such notices:
//
//   add_notice_systems<ConnectionLost, OnConnectionLostScreen, ConnectionLostButton, MenuState::ConnectionLost,
//                      &MainMenu::connection_lost>(app);
#include "asset/server.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/menu_plugin.hpp"
#include "main_menu/menu_ui.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/widgets.hpp"

namespace tarn {

// The three texts of a notice's panel.
struct NoticeLines {
  const std::string& title;
  const std::string& description;
  const std::string& ok;
};

// Fills the notice's full-window `root` with its panel; returns the OK button.
tw::ecs::Entity spawn_menu_notice(tw::ecs::Commands& cmd, tw::ecs::Entity root, const MainMenuAssets& assets,
                                  const NoticeLines& texts, const std::string* reason);

template <class Reason, class Screen, class Button, MenuState kState, auto kTexts>
void notice_setup(tw::ecs::Commands cmd, tw::ecs::Res<LoadedLocalization> texts, tw::ecs::Res<MainMenuAssets> assets,
                  std::optional<tw::ecs::Res<Reason>> why, tw::ecs::ResMut<tw::ui::DirectionalNavigationMap> map,
                  tw::ecs::ResMut<tw::ui::InputFocus> focus) {
  clear_menu_focus(*map, *focus);
  const tw::ecs::Entity root =
      cmd.spawn(tw::ui::full_window_centered(), tw::ui::BackgroundColor{tw::ui::Color::srgb(0, 0, 0, 0.7f)}, Screen{},
                tw::app::DespawnOnExit(kState))
          .id();
  const auto& t = texts->main_menu.*kTexts;
  const tw::ecs::Entity ok =
      spawn_menu_notice(cmd, root, *assets, {t.title, t.description, t.ok}, why ? &(*why)->reason : nullptr);
  cmd.entity(ok).insert(Button{});
  focus->focused = ok;
}

// The notice is seen once: confirming it forgets the reason.
template <class Reason, class Button>
void notice_action(
    tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::With<Button>, tw::ecs::Changed<tw::ui::Interaction>> buttons,
    std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
    tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
    tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse, tw::ecs::Query<const tw::input::Gamepad&> pads,
    tw::ecs::Commands cmd, tw::ecs::Res<tw::asset::AssetServer> server, tw::ecs::Res<MainMenuAssets> assets,
    tw::ecs::ResMut<tw::app::NextState<MenuState>> next) {
  bool pressed = interact_pressed(bindings, *keys, *mouse, pads);
  for (auto interaction : buttons) pressed = pressed || interaction == tw::ui::Interaction::Pressed;
  if (!pressed) return;
  play_menu_sound(cmd, *server, assets->mouse_click_sound);
  cmd.remove_resource<Reason>();
  next->set(MenuState::Main);
}

// The set-up on entering `kState` and again when the language changes, and the OK action while it is shown.
template <class Reason, class Screen, class Button, MenuState kState, auto kTexts>
void add_notice_systems(tw::app::App& app) {
  using namespace tw::app;
  app.add_systems(OnEnter(kState), notice_setup<Reason, Screen, Button, kState, kTexts>);
  app.add_systems(OnExit(kState), [](tw::ecs::ResMut<tw::ui::DirectionalNavigationMap> map,
                                     tw::ecs::ResMut<tw::ui::InputFocus> focus) { clear_menu_focus(*map, *focus); });
  const auto shown = in_state(GameState::Menu) && in_state(kState);
  app.add_systems(Update, systems(despawn_screen<Screen>, notice_setup<Reason, Screen, Button, kState, kTexts>)
                              .chain()
                              .run_if(localization_changed() && shown));
  app.add_systems(Update, systems(notice_action<Reason, Button>).run_if(shown));
}

}  // namespace tarn
