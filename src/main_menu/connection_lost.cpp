#include "main_menu/connection_lost.hpp"

#include "asset/server.hpp"
#include "localization/runtime/runtime.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/menu_plugin.hpp"
#include "main_menu/menu_ui.hpp"
#include "networking/joining.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/widgets.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

const Color kButtonFocused = Color::srgb(0.25f, 0.25f, 0.25f);
const Color kReason = Color::srgb(0.8f, 0.8f, 0.8f);

void connection_lost_setup(Commands cmd, Res<LoadedLocalization> texts, Res<MainMenuAssets> assets,
                           std::optional<Res<ConnectionLost>> lost, ResMut<DirectionalNavigationMap> map,
                           ResMut<InputFocus> focus) {
  clear_menu_focus(*map, *focus);
  const auto& t = texts->main_menu.connection_lost;
  const Entity root = cmd.spawn(tw::ui::full_window_centered(), BackgroundColor{Color::srgb(0, 0, 0, 0.7f)},
                                OnConnectionLostScreen{}, DespawnOnExit(MenuState::ConnectionLost))
                          .id();
  const Entity p = cmd.spawn(menu_dialog_panel(500), ChildOf{root}).id();
  cmd.spawn(menu_label(t.title, assets->font_xolonium_bold, 28, Color::white()), ChildOf{p});
  cmd.spawn(menu_label(t.description, assets->font_oxanium_semibold, 18, kReason), ChildOf{p});
  if (lost && !(*lost)->reason.empty()) {
    auto reason = menu_label((*lost)->reason, assets->font_oxanium_semibold, 16, kReason);
    std::get<Node>(reason).max_width = Val::Px(440);
    cmd.spawn(std::move(reason), ChildOf{p});
  }
  const Entity ok = cmd.spawn(menu_button_node(160, 45, 2), Button{}, BackgroundColor{kButtonFocused},
                              BorderColor::all(Color::white()), ConnectionLostButton{}, ChildOf{p})
                        .id();
  cmd.spawn(menu_label(t.ok, assets->font_oxanium_semibold, 18, Color::white()), ChildOf{ok});
  focus->focused = ok;
}

// The notice is seen once: confirming it forgets the reason.
void confirm(Commands& cmd, const tw::asset::AssetServer& server, const MainMenuAssets& assets,
             NextState<MenuState>& next) {
  play_menu_sound(cmd, server, assets.mouse_click_sound);
  cmd.remove_resource<ConnectionLost>();
  next.set(MenuState::Main);
}

void connection_lost_action(Query<const Interaction&, With<ConnectionLostButton>, Changed<Interaction>> buttons,
                            std::optional<Res<ActiveActionBindings>> bindings,
                            Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                            Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                            Query<const tw::input::Gamepad&> pads, Commands cmd, Res<tw::asset::AssetServer> server,
                            Res<MainMenuAssets> assets, ResMut<NextState<MenuState>> next) {
  bool pressed = interact_pressed(bindings, *keys, *mouse, pads);
  for (auto interaction : buttons) pressed = pressed || interaction == Interaction::Pressed;
  if (pressed) confirm(cmd, *server, *assets, *next);
}

}  // namespace

void add_connection_lost_systems(App& app) {
  app.add_systems(OnEnter(MenuState::ConnectionLost), connection_lost_setup);
  app.add_systems(OnExit(MenuState::ConnectionLost), [](ResMut<DirectionalNavigationMap> map,
                                                        ResMut<InputFocus> focus) { clear_menu_focus(*map, *focus); });
  const auto shown = in_state(GameState::Menu) && in_state(MenuState::ConnectionLost);
  app.add_systems(Update, systems(despawn_screen<OnConnectionLostScreen>, connection_lost_setup)
                              .chain()
                              .run_if(localization_changed() && shown));
  app.add_systems(Update, systems(connection_lost_action).run_if(shown));
}

}  // namespace tarn
