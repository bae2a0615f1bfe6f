/*
 * Runs the pause menu of a game, from the key press that asks for it to the action that leaves it.
 * The menu key only raises a StepBackRequest; resolve_step_back later turns what is left of it
 * into a stored return mode, a switch to GameMode::MainMenu and the menu's entities. While the
 * menu is up, a pointer press and an activated focus both end in perform_game_menu_action, so both
 * inputs act alike. GameMainMenuR marks the menu as shown, and PausedGameMode must hold a mode
 * before anything resumes.
 */
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"

#include "asset/server.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/base_ui/screen_frame.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/in_game_main_menu/multiplayer/multiplayer.hpp"
#include "core_game/panic.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "log/log.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/menu_ui.hpp"
#include "ui/widgets.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

using Action = GameMainMenuButtonAction;
using Restriction = InputRestrictionEvent::Kind;

// The resting colours: a button gets one of the first two at spawn and again when focus leaves it;
// kFocused replaces it in between.
const Color kEnabled = Color::srgb(0.15f, 0.15f, 0.15f, 0.8f);
const Color kDisabled = Color::srgb(0.1f, 0.1f, 0.1f, 0.6f);
const Color kFocused = Color::srgb(0.25f, 0.25f, 0.25f, 0.8f);

// ShowPopup goes out when the menu opens, HidePopup when the player resumes or exits. Going on to
// Settings or Multiplayer sends neither, so the restriction stays in force there.
InputRestrictionEvent popup(Restriction k) { return {k, std::nullopt}; }

// The button's Name: how a driver of the game (the end-to-end games) finds it wherever the layout puts it.
const char* button_name(Action a) {
  switch (a) {
    case Action::Resume:
      return "GameMenu::Resume";
    case Action::SaveGame:
      return "GameMenu::SaveGame";
    case Action::Settings:
      return "GameMenu::Settings";
    case Action::Multiplayer:
      return "GameMenu::Multiplayer";
    case Action::ExitToMainMenu:
      return "GameMenu::ExitToMainMenu";
    case Action::ExitToDesktop:
      return "GameMenu::ExitToDesktop";
  }
  return "GameMenu::Button";
}

// What closing the menu by Resume or the toggle key shares.
void close_and_resume(Commands& cmd, Query<Entity, With<GameMainMenu>>& roots, MessageWriter<InputRestrictionEvent>& r,
                      PausedGameMode& paused, NextState<GameMode>& next, DirectionalNavigationMap& map,
                      InputFocus& focus, const char* invariant) {
  // Removal and despawn are queued in cmd and take effect when the commands apply, while the
  // paused mode, next mode and focus change directly.
  cmd.remove_resource<GameMainMenuR>();
  for (Entity e : roots) cmd.entity(e).despawn();
  r.write(popup(Restriction::HidePopup));
  // resolve_step_back fills the mode whenever it opens the menu, so an empty one here is a broken
  // invariant. The text passed in tells whether the key or the Resume button ran into it.
  if (!paused.mode) panic(invariant);
  // Must come before the reset below, which empties the optional being read.
  next.set(*paused.mode);
  paused.mode.reset();
  clear_menu_focus(map, focus);
  cmd.insert_resource(GameMainMenuFocusState{});
}

// The menu key does one of two things: outside GameMode::MainMenu it only raises a request for the
// Resolve step, inside it closes the pause menu or its submenu straight away and resumes the game.
void keyboard_trigger_in_game_main_menu(
    Res<ActiveActionBindings> bindings, Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
    Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse, Query<const tw::input::Gamepad&> pads,
    Res<State<GameMode>> mode, std::optional<Res<InputOverrideState>> overrides, ResMut<StepBackRequest> request,
    Query<Entity, With<GameMainMenu>> roots, Commands cmd, MessageWriter<InputRestrictionEvent> restrictions,
    ResMut<PausedGameMode> paused, ResMut<NextState<GameMode>> next, ResMut<DirectionalNavigationMap> map,
    ResMut<InputFocus> focus, std::optional<Res<InGameMultiplayerMenuR>> submenu) {
  if (!action_input(*bindings, *keys, *mouse, pads).just_pressed(bindings->toggle_menu)) return;
  if (mode->get() != GameMode::MainMenu) {
    // With a popup open the request is active but does not set opens_menu, so a screen in front
    // can consume it while resolve_step_back will not open the pause menu for it. Otherwise the
    // menu may open if no overrides exist or they leave the Menu category open.
    if (overrides && (*overrides)->popup_open)
      request->active = true;
    else if (!overrides || input_open(**overrides, InputCategory::Menu))
      request->active = request->opens_menu = true;
    return;
  }
  // Queued: the sub-menu goes the way its own Back takes it down, its resources and hierarchy at once.
  if (submenu) cmd.queue([](World& w) { remove_in_game_multiplayer_menu(w); });
  // In MainMenu mode with neither menu present there is nothing to close, and resuming could hit
  // the panic on an empty paused mode.
  if (roots.is_empty() && !submenu) return;
  close_and_resume(cmd, roots, restrictions, *paused, *next, *map, *focus, "resume_toggle: missing paused game mode");
}

// Adapts a system's optional resources to the plain overload, so that systems and world code
// follow the same rules.
InGameMenuAvailability availability_of(const std::optional<Res<ClientConnectionState>>& connection,
                                       const std::optional<Res<SettingsScreensPresent>>& settings,
                                       const std::optional<Res<InGameMultiplayerScreenPresent>>& multiplayer) {
  return in_game_menu_availability(get_ptr(connection), settings.has_value(), multiplayer.has_value());
}

// The opening step for a pending request; the request is cleared whatever happens.
void resolve_step_back(ResMut<StepBackRequest> r, std::optional<Res<GameMainMenuR>> shown,
                       std::optional<Res<State<GameMode>>> mode, std::optional<Res<State<MekframeStates>>> mek,
                       ResMut<PausedGameMode> paused, ResMut<NextState<GameMode>> next,
                       std::optional<Res<LoadedLocalization>> texts, std::optional<Res<MainMenuAssets>> assets,
                       std::optional<Res<ClientConnectionState>> connection,
                       std::optional<Res<SettingsScreensPresent>> settings,
                       std::optional<Res<InGameMultiplayerScreenPresent>> multiplayer,
                       MessageWriter<InputRestrictionEvent> restrictions, Commands cmd) {
  // Copied first, because the next line clears the resource; the decisions below read the copy.
  const StepBackRequest request = r.get();
  *r = StepBackRequest{};
  // A menu already shown (its mode change still pending on a slow frame) is not built twice.
  if (request.handled || !request.opens_menu || shown) return;
  // Without a GameMode state nothing opens. A missing mekframe state is passed on as an empty
  // optional, which still allows opening from Global but not from Mekframe.
  if (!mode || !menu_opens_from((*mode)->get(), mek ? std::optional((*mek)->get()) : std::nullopt)) return;
  // Leaving the menu always returns to the overview camera, also when it was opened from a mekframe.
  paused->mode = GameMode::Global;
  // The change is only requested here, so the old mode can still be current when another request
  // arrives; the check on the shown marker above covers that gap.
  next->set(GameMode::MainMenu);
  // The build only queues commands, so the buttons cannot be linked for navigation here;
  // initialize_game_menu_navigation does that once they exist.
  if (texts && assets)
    build_in_game_main_menu(cmd, **texts, **assets, availability_of(connection, settings, multiplayer));
  restrictions.write(popup(Restriction::ShowPopup));
}

// Links the buttons for directional navigation and focuses Resume, once per built menu. It runs
// each frame the menu is shown and returns early after it has succeeded.
void initialize_game_menu_navigation(
    ResMut<GameMainMenuFocusState> state,
    Query<Entity, const GameMainMenuButtonAction&, Has<DisabledMenuButton>, With<GameMainMenuButton>> buttons,
    ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus) {
  // build_in_game_main_menu inserts a fresh state with this flag false, which is how a rebuilt
  // menu gets its new entities linked.
  if (state->initialized) return;
  std::vector<std::pair<Action, Entity>> found;
  std::vector<Entity> disabled;
  std::optional<Entity> resume;
  for (auto [e, action, off] : buttons) {
    found.emplace_back(action, e);
    if (off) disabled.push_back(e);
    if (action == Action::Resume) resume = e;
  }
  // The buttons are spawned through commands and may not exist yet. Leaving before the flag is set
  // makes the next run try again.
  if (!resume) return;
  map->clear();
  const std::vector<Entity> loop = game_menu_focus_loop(found, disabled);
  // A loop needs two ends. Resume and Exit to Desktop are kept even if listed as disabled, so a
  // complete menu always has at least two entries.
  if (loop.size() >= 2) map->add_looping_edges(loop, CompassOctant::South);
  focus->focused = *resume;
  // Emptying this makes the focus differ from the last drawn one, so the visuals step that follows
  // in the chain paints Resume.
  state->last_focused.reset();
  state->initialized = true;
}

// Repaints only the button that lost focus and the one that gained it, by comparing the current
// focus with the one drawn last.
void game_menu_focus_visuals(Res<InputFocus> focus, ResMut<GameMainMenuFocusState> state,
                             Query<Mut<BackgroundColor>, Has<DisabledMenuButton>, With<GameMainMenuButton>> buttons) {
  if (focus->focused == state->last_focused) return;
  // The lookup fails when that entity is gone or is no button of this menu; then there is nothing
  // to restore.
  if (state->last_focused)
    if (auto old = buttons.get(*state->last_focused)) {
      auto [bg, off] = *old;
      bg->color = off ? kDisabled : kEnabled;
    }
  if (focus->focused)
    if (auto now = buttons.get(*focus->focused)) std::get<0>(*now)->color = kFocused;
  // Recorded even when the focused entity is not one of these buttons, so the same focus is not
  // looked up again every frame.
  state->last_focused = focus->focused;
}

// Bundles what an action may touch, so the click and focus systems can share one function. It
// holds references to the calling system's parameters and must not outlive that call.
struct MenuActionContext {
  Commands& cmd;
  Query<Entity, With<GameMainMenu>>& roots;
  MessageWriter<InputRestrictionEvent>& restrictions;
  MessageWriter<SaveRequest>& saves;
  MessageWriter<AppExit>& exit;
  const SaveRequestGuard& guard;
  PausedGameMode& paused;
  NextState<GameMode>& mode;
  NextState<GameState>& game;
  DirectionalNavigationMap& map;
  InputFocus& focus;
};

// Takes the menu down without resuming: the paused mode and the popup restriction stay as they
// are, since Settings and Multiplayer still need the way back. A caller that really ends the pause
// must clear both itself.
void leave_menu(MenuActionContext& c) {
  c.cmd.remove_resource<GameMainMenuR>();
  for (Entity e : c.roots) c.cmd.entity(e).despawn();
  clear_menu_focus(c.map, c.focus);
  c.cmd.insert_resource(GameMainMenuFocusState{});
}

// Does not check for disabled buttons; both callers filter them out first, and a new caller has to
// do the same.
void perform_game_menu_action(Action action, MenuActionContext c) {
  switch (action) {
    case Action::Resume:
      close_and_resume(c.cmd, c.roots, c.restrictions, c.paused, c.mode, c.map, c.focus,
                       "resume_button: missing paused game mode");
      break;
    case Action::SaveGame:
      // While the guard is set, the press is dropped rather than queued for later. The menu stays
      // open in either case.
      if (!c.guard.value) c.saves.write(SaveRequest{SaveKind::Manual});
      break;
    case Action::Settings:
      // The menu goes before the mode changes, and the paused mode is kept.
      leave_menu(c);
      c.mode.set(GameMode::Settings);
      break;
    case Action::Multiplayer:
      leave_menu(c);
      // The submenu opens in the same GameMode::MainMenu, so no mode change is requested here.
      c.cmd.trigger(OpenInGameMultiplayerMenu{});
      break;
    case Action::ExitToMainMenu:
      leave_menu(c);
      c.restrictions.write(popup(Restriction::HidePopup));
      // The running game is being left, so a stored mode must not survive into the next one.
      c.paused.mode.reset();
      c.game.set(GameState::Menu);
      break;
    case Action::ExitToDesktop:
      // The menu's entities are left alone, since the application is asked to quit with a success
      // code.
      c.restrictions.write(popup(Restriction::HidePopup));
      c.paused.mode.reset();
      c.exit.write(AppExit::success());
      break;
  }
}

using MenuButtons = Query<const GameMainMenuButtonAction&, Has<DisabledMenuButton>, With<GameMainMenuButton>>;

// Reacts to buttons whose Interaction changed, so holding a button down does not repeat its
// action. Disabled buttons are excluded by the query.
void handle_game_menu_clicks(
    Query<const GameMainMenuButtonAction&, const Interaction&, Without<DisabledMenuButton>, Changed<Interaction>>
        pressed,
    Commands cmd, Query<Entity, With<GameMainMenu>> roots, MessageWriter<InputRestrictionEvent> restrictions,
    MessageWriter<SaveRequest> saves, MessageWriter<AppExit> exit, Res<SaveRequestGuard> guard,
    ResMut<PausedGameMode> paused, ResMut<NextState<GameMode>> mode, ResMut<NextState<GameState>> game,
    ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus) {
  // Presses count only with exactly one menu root; with none, for example while the submenu is
  // open, they are ignored.
  if (roots.count() != 1) return;
  for (auto [action, interaction] : pressed)
    if (interaction == Interaction::Pressed)
      perform_game_menu_action(action,
                               {cmd, roots, restrictions, saves, exit, *guard, *paused, *mode, *game, *map, *focus});
}

// The keyboard and gamepad counterpart of the click system: the interact input performs the action
// of the focused button.
void game_menu_focus_activation(std::optional<Res<ActiveActionBindings>> bindings,
                                Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                Query<const tw::input::Gamepad&> pads, MenuButtons buttons, Commands cmd,
                                Query<Entity, With<GameMainMenu>> roots,
                                MessageWriter<InputRestrictionEvent> restrictions, MessageWriter<SaveRequest> saves,
                                MessageWriter<AppExit> exit, Res<SaveRequestGuard> guard, ResMut<PausedGameMode> paused,
                                ResMut<NextState<GameMode>> mode, ResMut<NextState<GameState>> game,
                                ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus) {
  if (roots.count() != 1 || !focus->focused || !interact_pressed(bindings, *keys, *mouse, pads)) return;
  // The focus may rest on an entity that is not a pause menu button, in which case the lookup is
  // empty and nothing happens.
  auto hit = buttons.get(*focus->focused);
  if (!hit) return;
  auto [action, off] = *hit;
  if (!off)
    perform_game_menu_action(action,
                             {cmd, roots, restrictions, saves, exit, *guard, *paused, *mode, *game, *map, *focus});
}

// Labels take their text at spawn, so a language change replaces the whole menu. The old roots are
// queued for despawn before the new ones are built, and focus returns to Resume.
void refresh_in_game_main_menu_on_localization_change(Query<Entity, With<GameMainMenu>> roots,
                                                      ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus,
                                                      Res<LoadedLocalization> texts, Res<MainMenuAssets> assets,
                                                      std::optional<Res<ClientConnectionState>> connection,
                                                      std::optional<Res<SettingsScreensPresent>> settings,
                                                      std::optional<Res<InGameMultiplayerScreenPresent>> multiplayer,
                                                      Commands cmd) {
  if (roots.is_empty()) return;
  for (Entity e : roots) cmd.entity(e).despawn();
  clear_menu_focus(*map, *focus);
  build_in_game_main_menu(cmd, *texts, *assets, availability_of(connection, settings, multiplayer));
}

Condition menu_shown() { return resource_exists<GameMainMenuR>(); }

}  // namespace

// For code that holds the world, such as the submenu's Back action, which rebuilds the pause menu.
InGameMenuAvailability in_game_menu_availability(const World& w) {
  return in_game_menu_availability(w.get_resource<ClientConnectionState>(),
                                   w.contains_resource<SettingsScreensPresent>(),
                                   w.contains_resource<InGameMultiplayerScreenPresent>());
}

InGameMenuAvailability in_game_menu_availability(const ClientConnectionState* connection, bool settings_screen,
                                                 bool multiplayer_screen) {
  // Only the Connected phase counts as being a client; a null connection or any other phase leaves
  // Save Game enabled.
  return {connection && connection->phase == ClientConnectionState::Phase::Connected, settings_screen,
          multiplayer_screen};
}

// Resume and both exits fall to the default and are never disabled, so the player can always get
// out of the menu.
bool game_menu_button_disabled(Action a, const InGameMenuAvailability& avail) {
  switch (a) {
    case Action::SaveGame:
      return avail.is_client;
    case Action::Multiplayer:
      return avail.is_client || !avail.multiplayer_screen;
    case Action::Settings:
      return !avail.settings_screen;
    default:
      return false;
  }
}

// Returns the buttons in the order focus moves through them, whatever order the query found them
// in. For a connected client with the settings screens present, Save Game and Multiplayer drop out
// and the loop is Resume, Settings, Exit to Desktop.
std::vector<Entity> game_menu_focus_loop(const std::vector<std::pair<Action, Entity>>& buttons,
                                         const std::vector<Entity>& disabled) {
  auto find = [&](Action a) -> std::optional<Entity> {
    for (const auto& [action, e] : buttons)
      if (action == a) return std::optional(e);
    return std::nullopt;
  };
  auto enabled = [&](Entity e) { return std::find(disabled.begin(), disabled.end(), e) == disabled.end(); };
  std::vector<Entity> loop;
  // Resume and Exit to Desktop skip the disabled check; an action with no button in the list is
  // left out.
  for (Action a : {Action::Resume, Action::SaveGame, Action::Settings, Action::Multiplayer, Action::ExitToDesktop})
    if (auto e = find(a); e && (a == Action::Resume || a == Action::ExitToDesktop || enabled(*e))) loop.push_back(*e);
  return loop;
}

bool menu_opens_from(GameMode mode, std::optional<MekframeStates> mekframe) {
  // An empty mekframe compares unequal to Moving, so Mekframe mode without a known state does not
  // open the menu.
  return mode == GameMode::Global || (mode == GameMode::Mekframe && mekframe == MekframeStates::Moving);
}

void build_in_game_main_menu(Commands& cmd, const LoadedLocalization& texts, const MainMenuAssets& assets,
                             const InGameMenuAvailability& avail) {
  // Queued together with the entities, so marker, fresh focus state and buttons arrive when the
  // commands are applied.
  cmd.insert_resource(GameMainMenuR{});
  cmd.insert_resource(GameMainMenuFocusState{});
  tw::log::target("tarnwright::in_game_main_menu")->info("In-game menu shown");
  Node root;
  root.width = Val::Px(300);
  root.height = Val::Px(500);
  root.margin.left = Val::Px(kGuideRightPx + kFrameGapPx);  // clear of the control guide stacked over it
  root.align_self = AlignSelf::Center;
  root.flex_direction = FlexDirection::Column;
  root.align_items = AlignItems::Center;
  root.justify_content = JustifyContent::SpaceEvenly;
  // The root is tied to GameMode::MainMenu and goes with it, also when no code here despawns it.
  const Entity r = cmd.spawn(root, BackgroundColor{Color::black()}, GlobalZIndex{kMenuOverGameGlobalZ}, GameMainMenu{},
                             DespawnOnExit(GameMode::MainMenu))
                       .id();
  const auto& m = texts.core.root_menu;
  // The order here is the order on screen, top to bottom. The labels are pointers into texts, used
  // only within this call.
  const std::pair<Action, const std::string*> buttons[] = {{Action::Resume, &m.resume},
                                                           {Action::SaveGame, &m.save_game},
                                                           {Action::Settings, &texts.main_menu.settings},
                                                           {Action::Multiplayer, &m.multiplayer},
                                                           {Action::ExitToMainMenu, &m.exit_to_main_menu},
                                                           {Action::ExitToDesktop, &m.exit_game}};
  for (const auto& [action, label] : buttons) {
    const bool off = game_menu_button_disabled(action, avail);
    Node n;
    // 80 percent of the 300 px root gives 240 px; less the 20 px of insets given to the label
    // below, 220 px remain for the text before it shrinks.
    n.width = Val::Percent(80);
    n.height = Val::Px(40);
    n.border = UiRect::all(Val::Px(2));
    n.justify_content = JustifyContent::Center;
    n.align_items = AlignItems::Center;
    EntityCommands b = cmd.spawn(n, Button{}, BackgroundColor{off ? kDisabled : kEnabled},
                                 BorderColor::all(off ? Color::srgb(0.4f, 0.4f, 0.4f) : Color::white()),
                                 GameMainMenuButton{}, action, Name{button_name(action)}, ChildOf{r});
    // The marker is what makes the button inert: the click query excludes it, and the focus
    // systems read it through Has.
    if (off) b.insert(DisabledMenuButton{});
    TextFont font;
    font.asset = assets.font_oxanium_semibold;
    font.font_size = 24;
    // A label longer than the button (its 2 px borders and 8 px on each side) shrinks to fit.
    cmd.spawn(Node{}, Text{*label}, font, TextLayout{Justify::Center, LineBreak::NoWrap}, FittedMenuLabel{24, 20},
              TextColor{off ? kMenuDisabledLabel : kMenuLabel}, ChildOf{b.id()});
  }
}

void InGameMainMenu::build(App& app) const {
  add_per_game_resource<GameMainMenuFocusState>(app);
  app.init_resource<UiNavRepeatState>();
  // A guard that is already in the world keeps its value; this only supplies a default one.
  if (!app.world().contains_resource<SaveRequestGuard>()) app.init_resource<SaveRequestGuard>();
  // The menu key raises its request with the other detectors; the screens in front consume it in Handle; only
  // then may the opening step act on what is left.
  app.add_systems(Update, systems(keyboard_trigger_in_game_main_menu)
                              .in_set(StepBackSystems::Detect)
                              .run_if(in_state(GameState::Game) && state_exists<GameMode>() &&
                                      !in_state(GameMode::Loading) && input_layer_ready()));
  app.add_systems(Update, systems(resolve_step_back).in_set(StepBackSystems::Resolve).run_if(step_back_request_active));
  const auto in_menu = in_state(GameMode::MainMenu);
  // Needs no check for the shown marker, because the system itself insists on exactly one root.
  app.add_systems(Update, systems(handle_game_menu_clicks).run_if(in_menu));
  // Navigation is built once the menu's buttons exist, then moved, drawn and activated in that order.
  app.add_systems(
      Update, systems(
                  initialize_game_menu_navigation,
                  [](Res<ActiveActionBindings> bindings, Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                     Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse, Query<const tw::input::Gamepad&> pads,
                     Res<Time<>> time, ResMut<UiNavRepeatState> repeat, ResMut<InputFocus> focus,
                     Res<DirectionalNavigationMap> map) {
                    navigate_menu_focus(bindings, keys, mouse, pads, time, repeat, focus, map);
                  },
                  game_menu_focus_visuals)
                  .chain()
                  .run_if(in_menu && menu_shown() && input_layer_ready()));
  app.add_systems(Update, systems(game_menu_focus_activation).run_if(in_menu && menu_shown()));
  app.add_systems(Update, systems(fit_menu_labels).run_if(in_menu && menu_shown()));
  // A game left any other way (a lost connection) takes the menu's marker with it.
  remove_on_leaving_game<GameMainMenuR>(app);
  // Also inserts InGameMultiplayerScreenPresent, without which the Multiplayer button would be
  // greyed out.
  add_in_game_multiplayer_systems(app);
  // The mode alone does not tell the pause menu from its submenu, so each of the two refresh
  // systems returns when its own root is absent.
  app.add_systems(Update,
                  systems(refresh_in_game_main_menu_on_localization_change).run_if(localization_changed() && in_menu));
}

}  // namespace tarn
