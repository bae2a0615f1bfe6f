/*
 * Builds the main menu as UI entities and turns pointer and focus input into requests for state
 * changes, saves to load or the end of the program. Entering MenuState::Main runs the set-up,
 * which spawns the buttons, links them in the shared DirectionalNavigationMap and puts the focus
 * on New Game. From there input takes two paths, Interaction changes from the pointer and the
 * interact binding on the focused button, and both end in perform_main_menu_action. Colours follow
 * the same split, and the focus colouring runs after the pointer colouring. Leaving the screen
 * clears the map, the focus and the remembered focus, because other screens use the same
 * resources.
 */
#include "main_menu/main_menu.hpp"

#include "asset/server.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "core_game/save_and_load/raw_load_io.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/menu_ui.hpp"
#include "platform/process.hpp"
#include "ui/draw.hpp"
#include "ui/widgets.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

bool saves_exist() { return has_any_save_file(); }

// The browser opener gets the fixed address as its one argument; no shell sees it.
void open_wiki() {
  // The trailing nullptr ends the argument list. The result is dropped, so the menu does not react
  // to a failed launch.
  const char* argv[] = {"xdg-open", kWikiUrl, nullptr};
  (void)tw::platform::spawn_detached(argv);
}

// A side column of the panel. In a column the cross axis is horizontal and the main axis vertical,
// so FlexStart twice packs buttons at the top left and FlexEnd twice at the bottom right. Two
// columns of 250 leave roughly 300 of the panel's 800 px to the title.
Node column(AlignItems cross, JustifyContent main) {
  Node n;
  n.width = Val::Px(250);
  n.height = Val::Px(600);
  n.flex_direction = FlexDirection::Column;
  n.align_items = cross;
  n.justify_content = main;
  return n;
}

// The button's Name: how a driver of the game (the end-to-end games) finds it wherever the layout puts it.
const char* button_name(MenuButtonAction a) {
  switch (a) {
    case MenuButtonAction::NewGame:
      return "MainMenu::NewGame";
    case MenuButtonAction::Continue:
      return "MainMenu::Continue";
    case MenuButtonAction::LoadGame:
      return "MainMenu::LoadGame";
    case MenuButtonAction::JoinGame:
      return "MainMenu::JoinGame";
    case MenuButtonAction::Settings:
      return "MainMenu::Settings";
    case MenuButtonAction::BackToMainMenu:
      return "MainMenu::BackToMainMenu";
    case MenuButtonAction::Exit:
      return "MainMenu::Exit";
    case MenuButtonAction::Wiki:
      return "MainMenu::Wiki";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "MainMenu::Button";
}

struct ButtonSpec {
  MenuButtonAction action;
  // Borrowed: the string must live until spawn_button returns, which copies it into the label.
  const std::string* label;
};

// Spawns the button and its label as a child entity. The margin of -4 px on the outer side equals
// the panel's border width, so the button's own border lies over the panel's instead of beside it.
Entity spawn_button(Commands& cmd, Entity parent, const ButtonSpec& spec, bool left, bool grey,
                    const MainMenuAssets& assets) {
  Node n = menu_button_node(200, 50, 4);
  n.min_width = Val::Px(180);
  if (left)
    n.margin.left = Val::Px(-4);
  else
    n.margin.right = Val::Px(-4);
  n.align_self = left ? AlignSelf::FlexStart : AlignSelf::FlexEnd;
  EntityCommands b = cmd.spawn(n, Button{}, BackgroundColor{Color::black()}, BorderColor::all(Color::white()),
                               spec.action, MainMenuButton{}, Name{button_name(spec.action)}, ChildOf{parent});
  // The markers let the colouring systems pick out the two save-dependent buttons in their queries
  // without looking at the action.
  if (spec.action == MenuButtonAction::Continue) b.insert(ContinueButton{});
  if (spec.action == MenuButtonAction::LoadGame) b.insert(LoadGameButton{});
  // Longer labels (German) stay on one line and shrink to the button rather than break or run past it.
  cmd.spawn(menu_label(*spec.label, assets.font_oxanium_semibold, 30, grey ? kMenuDisabledLabel : kMenuLabel),
            TextLayout{Justify::Center, LineBreak::NoWrap}, FittedMenuLabel{30, 8}, ChildOf{b.id()});
  return b.id();
}

bool needs_save(MenuButtonAction a) { return a == MenuButtonAction::Continue || a == MenuButtonAction::LoadGame; }

// The colour sits on the label child, not on the button. A button without children is skipped, as
// are children without a TextColor.
void set_label_colour(const Children* children, Query<Mut<TextColor>>& labels, Color c) {
  if (!children) return;
  for (Entity child : *children)
    if (auto t = labels.get(child)) (*t)->color = c;
}

// Whether the action can be carried out now. Saves are looked up only for Continue and Load Game;
// `settings` and `join` say whether those screens' plug-ins have announced themselves.
bool screen_available(MenuButtonAction a, bool settings, bool join) {
  if (needs_save(a)) return saves_exist();
  if (a == MenuButtonAction::Settings) return settings;
  if (a == MenuButtonAction::JoinGame) return join;
  return true;
}

// The pointer path. The Changed filter makes a press act once, when the interaction turns to
// Pressed, and not again in every frame the button is held.
void menu_action(Query<const MenuButtonAction&, const Interaction&, Changed<Interaction>> buttons,
                 std::optional<Res<SettingsScreensPresent>> settings, std::optional<Res<JoinGameScreenPresent>> join,
                 ResMut<NextState<MenuState>> menu, ResMut<NextState<GameState>> game,
                 ResMut<PendingSaveLoadRequest> load, MessageWriter<AppExit> exit, Commands cmd) {
  for (auto [action, interaction] : buttons)
    if (interaction == Interaction::Pressed)
      perform_main_menu_action(action, screen_available(action, settings.has_value(), join.has_value()),
                               {*menu, *game, *load, exit, cmd});
}

// Colours and sounds for the pointer. It works on interaction changes, so a sound plays once per
// transition, also on a disabled button. The `cont || load` test comes first to spare the other
// buttons a save lookup.
void button_system(Query<const Interaction&, Mut<BackgroundColor>, Has<ContinueButton>, Has<LoadGameButton>,
                         Has<SelectedOption>, With<Button>, With<MainMenuButton>, Changed<Interaction>>
                       buttons,
                   Commands cmd, Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets) {
  for (auto [interaction, bg, cont, load, selected] : buttons) {
    const bool disabled = (cont || load) && !saves_exist();
    if (interaction == Interaction::Pressed) play_menu_sound(cmd, *server, assets->mouse_click_sound);
    if (interaction == Interaction::Hovered) play_menu_sound(cmd, *server, assets->mouse_over_sound);
    bg->color = main_menu_button_color(interaction, disabled, selected);
  }
}

void save_dependent_button_text_system(
    Query<const Interaction&, Opt<const Children>, Or<With<ContinueButton>, With<LoadGameButton>>, Changed<Interaction>>
        buttons,
    Query<Mut<TextColor>> labels) {
  // The save lookup is put off until a matching button has changed and is then shared by the rest
  // of the loop, so a frame without changes costs none.
  bool checked = false, empty = false;
  for (auto [interaction, children] : buttons) {
    if (!checked) empty = !saves_exist(), checked = true;
    if (empty)
      set_label_colour(children, labels,
                       interaction == Interaction::Hovered ? kMenuDisabledLabelFocused : kMenuDisabledLabel);
  }
}

// Moves the focus colouring from the last focused button to the present one. It acts only when the
// two differ, so the sound plays once per move and the pointer's colours are not overwritten every
// frame.
void main_menu_focus_visuals(
    Res<InputFocus> focus, ResMut<MainMenuFocusState> state,
    Query<Mut<BackgroundColor>, Opt<const Children>, Has<ContinueButton>, Has<LoadGameButton>, With<MainMenuButton>>
        buttons,
    Query<Mut<TextColor>> labels, Commands cmd, Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets) {
  if (focus->focused == state->last_focused) return;
  const bool empty = !saves_exist();
  // The old button may be gone by now, in which case there is nothing to restore.
  if (state->last_focused)
    if (auto old = buttons.get(*state->last_focused)) {
      auto [bg, children, cont, load] = *old;
      bg->color = kMenuButton;
      if ((cont || load) && empty) set_label_colour(children, labels, kMenuDisabledLabel);
    }
  // Cleared before the early returns: if the focus is empty or names no button of this menu,
  // nothing is remembered, and the next button to gain focus is painted even if it is the same one
  // as before.
  state->last_focused.reset();
  if (!focus->focused) return;
  auto now = buttons.get(*focus->focused);
  if (!now) return;
  auto [bg, children, cont, load] = *now;
  if ((cont || load) && empty) {
    bg->color = kMenuButtonFocusedDisabled;
    set_label_colour(children, labels, kMenuDisabledLabelFocused);
  } else {
    bg->color = kMenuButtonFocused;
  }
  play_menu_sound(cmd, *server, assets->mouse_over_sound);
  state->last_focused = focus->focused;
}

// The focus path. Unlike menu_action it checks availability before the call, which is why it can
// pass `true` on.
void main_menu_focus_activation(std::optional<Res<ActiveActionBindings>> bindings,
                                Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                Query<const tw::input::Gamepad&> pads, Res<InputFocus> focus,
                                Query<const MenuButtonAction&, With<MainMenuButton>> buttons,
                                std::optional<Res<SettingsScreensPresent>> settings,
                                std::optional<Res<JoinGameScreenPresent>> join, ResMut<NextState<MenuState>> menu,
                                ResMut<NextState<GameState>> game, ResMut<PendingSaveLoadRequest> load,
                                MessageWriter<AppExit> exit, Commands cmd) {
  if (!interact_pressed(bindings, *keys, *mouse, pads) || !focus->focused) return;
  auto action = buttons.get(*focus->focused);
  if (!action || !screen_available(*action, settings.has_value(), join.has_value())) return;
  perform_main_menu_action(*action, true, {*menu, *game, *load, exit, cmd});
}

void start_new_game_at_menu(Commands cmd, ResMut<NextState<MenuState>> menu, ResMut<NextState<GameState>> game,
                            ResMut<PendingSaveLoadRequest> load, MessageWriter<AppExit> exit) {
  // Removing the resource makes the run condition fail from then on, so a later return to the menu
  // does not start another game.
  cmd.remove_resource<StartNewGameAtMenu>();
  perform_main_menu_action(MenuButtonAction::NewGame, true, {*menu, *game, *load, exit, cmd});
}

}  // namespace

void perform_main_menu_action(MenuButtonAction action, bool available, MainMenuActionTargets t) {
  switch (action) {
    case MenuButtonAction::NewGame:
      t.game.set(GameState::Game);
      t.menu.set(MenuState::Disabled);
      break;
    case MenuButtonAction::Continue:
      // Returning here, before the menu is disabled, keeps the screen up when there is no save to
      // load.
      if (!available) return;
      request_save_load({t.load, t.game, t.cmd}, std::nullopt);
      t.menu.set(MenuState::Disabled);
      break;
    case MenuButtonAction::LoadGame:
      if (available) t.menu.set(MenuState::LoadGame);
      break;
    case MenuButtonAction::JoinGame:
      if (available) t.menu.set(MenuState::JoinGame);
      break;
    case MenuButtonAction::Settings:
      if (available) t.menu.set(MenuState::Settings);
      break;
    case MenuButtonAction::BackToMainMenu:
      t.menu.set(MenuState::Main);
      break;
    case MenuButtonAction::Exit:
      t.exit.write(AppExit::success());
      break;
    case MenuButtonAction::Wiki:
      open_wiki();
      break;
  }
}

// Expects a map cleared of the previous buttons. A symmetrical edge also sets the way back: Wiki
// is south of Exit, and Exit north of Wiki. The looping edges close the left column, so South from
// Settings leads to New Game. Without saves, New Game leads straight to Join Game.
void link_main_menu_buttons(const MainMenuButtons& b, bool saves, DirectionalNavigationMap& map) {
  map.add_symmetrical_edge(b.exit, b.wiki, CompassOctant::South);
  if (saves) {
    map.add_looping_edges({b.new_game, b.continue_game, b.load_game, b.join_game, b.settings}, CompassOctant::South);
    for (Entity e : {b.new_game, b.continue_game}) map.add_symmetrical_edge(e, b.exit, CompassOctant::East);
    for (Entity e : {b.load_game, b.join_game}) map.add_symmetrical_edge(e, b.wiki, CompassOctant::East);
  } else {
    map.add_looping_edges({b.new_game, b.join_game, b.settings}, CompassOctant::South);
    for (Entity e : {b.new_game, b.join_game}) map.add_symmetrical_edge(e, b.exit, CompassOctant::East);
  }
  // One-way: East from Settings reaches Wiki, but this edge gives Wiki no way back to Settings.
  map.add_edge(b.settings, b.wiki, CompassOctant::East);
}

// Disabled wins over selected while pressed, and hovering ignores selected. At rest `disabled` has
// no effect: a disabled button is dark red when hovered and returns to kMenuButton afterwards,
// leaving the grey label to mark it.
Color main_menu_button_color(Interaction i, bool disabled, bool selected) {
  switch (i) {
    case Interaction::Pressed:
      return disabled   ? Color::srgb(0.1f, 0.1f, 0.1f)
             : selected ? Color::srgb(0.25f, 0.65f, 0.25f)
                        : Color::srgb(0.25f, 0.25f, 0.25f);
    case Interaction::Hovered:
      return disabled ? Color::srgb(0.4f, 0.1f, 0.1f) : Color::srgb(0.35f, 0.75f, 0.35f);
    case Interaction::None:
      break;
  }
  return selected ? Color::srgb(0.35f, 0.75f, 0.35f) : kMenuButton;
}

void main_menu_setup(Commands cmd, Res<LoadedLocalization> texts, Res<MainMenuAssets> assets,
                     ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus, ResMut<MainMenuFocusState> state,
                     Query<Entity, With<MainMenuBackground>> background,
                     std::optional<Res<SettingsScreensPresent>> settings,
                     std::optional<Res<JoinGameScreenPresent>> join) {
  // Needed for the rebuild after a language change, where MenuState::Main is not left and the map
  // still links the despawned buttons.
  clear_menu_focus(*map, *focus);
  state->last_focused.reset();
  // The background outlives this screen and goes when GameState::Menu is left, so returning from a
  // sub-screen or rebuilding finds it in place and must not spawn a second.
  if (background.is_empty()) {
    Node bg;
    bg.width = Val::Vw(100);
    bg.height = Val::Vh(100);
    bg.position_type = PositionType::Absolute;
    cmd.spawn(bg, ImageNode{assets->main_menu_bg}, ZIndex{-1}, MainMenuBackground{});
  }
  const Entity r = cmd.spawn(full_window_centered(), OnMainMenuScreen{}, DespawnOnExit(MenuState::Main)).id();
  Node panel;
  panel.position_type = PositionType::Absolute;
  panel.width = Val::Px(800);
  panel.height = Val::Px(600);
  panel.border = UiRect::all(Val::Px(4));
  panel.align_self = AlignSelf::Center;
  const Entity p = cmd.spawn(panel, BackgroundColor{Color::srgb(0.1f, 0.1f, 0.1f, 0.8f)},
                             BorderColor::all(Color::white()), ChildOf{r})
                       .id();
  const Entity left = cmd.spawn(column(AlignItems::FlexStart, JustifyContent::FlexStart), ChildOf{p}).id();
  Node middle;
  middle.height = Val::Px(600);
  middle.flex_grow = 1;
  middle.justify_content = JustifyContent::Center;
  middle.align_items = AlignItems::Center;
  const Entity mid = cmd.spawn(middle, ChildOf{p}).id();
  cmd.spawn(menu_label(texts->general.game_name, assets->font_xolonium_bold, 50, kMenuLabel), ChildOf{mid});
  const Entity right = cmd.spawn(column(AlignItems::FlexEnd, JustifyContent::FlexEnd), ChildOf{p}).id();

  const auto& m = texts->main_menu;
  // Read once, so the grey labels and the focus map agree for this build.
  const bool saves = saves_exist();
  auto left_button = [&](MenuButtonAction a, const std::string& label) {
    // Settings and Join Game may be grey too, but they stay in the focus map; activating them then
    // does nothing.
    const bool grey = needs_save(a) ? !saves : !screen_available(a, settings.has_value(), join.has_value());
    return spawn_button(cmd, left, {a, &label}, true, grey, *assets);
  };
  auto right_button = [&](MenuButtonAction a, const std::string& label) {
    return spawn_button(cmd, right, {a, &label}, false, false, *assets);
  };
  MainMenuButtons b{};
  b.new_game = left_button(MenuButtonAction::NewGame, m.new_game);
  b.continue_game = left_button(MenuButtonAction::Continue, m.continue_game);
  b.load_game = left_button(MenuButtonAction::LoadGame, m.load_game);
  b.join_game = left_button(MenuButtonAction::JoinGame, m.join_game);
  b.settings = left_button(MenuButtonAction::Settings, m.settings);
  b.exit = right_button(MenuButtonAction::Exit, m.exit);
  b.wiki = right_button(MenuButtonAction::Wiki, m.wiki);
  link_main_menu_buttons(b, saves, *map);
  // New Game needs neither a save nor another screen, so the first focus is on a usable button.
  // With last_focused empty, main_menu_focus_visuals paints it.
  focus->focused = b.new_game;
}

void add_main_menu_systems(App& app) {
  const auto in_menu = in_state(GameState::Menu);
  app.add_systems(OnEnter(MenuState::Main), main_menu_setup);
  app.add_systems(OnExit(MenuState::Main),
                  systems(despawn_screen<OnMainMenuScreen>, [](ResMut<DirectionalNavigationMap> map,
                                                               ResMut<InputFocus> focus, ResMut<MainMenuFocusState> s) {
                    clear_menu_focus(*map, *focus);
                    s->last_focused.reset();
                  }));
  // Not tied to MenuState::Main, so MainMenuButton entities on other menu screens get the same
  // actions and colours.
  app.add_systems(Update, systems(menu_action, button_system, save_dependent_button_text_system).run_if(in_menu));
  // The rebuild comes before the colouring so the new buttons are coloured in the frame they appear.
  app.add_systems(Update, systems(despawn_screen<OnMainMenuScreen>, main_menu_setup)
                              .chain()
                              .before(button_system)
                              .run_if(localization_changed() && in_menu && in_state(MenuState::Main)));
  // Running after button_system lets the focus colour win when both paint a button in the same
  // frame.
  app.add_systems(Update,
                  systems(main_menu_focus_visuals).after(button_system).run_if(in_menu && in_state(MenuState::Main)));
  app.add_systems(Update, systems(main_menu_focus_activation).run_if(in_menu && in_state(MenuState::Main)));
  app.add_systems(Update, systems(fit_menu_labels).run_if(in_menu && in_state(MenuState::Main)));
  app.add_systems(Update, systems(start_new_game_at_menu)
                              .run_if(in_menu && in_state(MenuState::Main) && resource_exists<StartNewGameAtMenu>()));
}

}  // namespace tarn
