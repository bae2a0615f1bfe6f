// The multiplayer submenu as a table: built by the pause menu's Multiplayer action (OpenInGameMultiplayerMenu),
// then per frame while it is shown: tab and button presses, focus colours, focus activation and the rebuild on
// a language change. Actions read the live hosting state, so they run on the world.
#include "core_game/in_game_main_menu/multiplayer/multiplayer.hpp"

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/base_ui/screen_frame.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "log/log.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/focus/menu_tabs.hpp"
#include "main_menu/menu_ui.hpp"
#include "networking/events.hpp"
#include "networking/hosting.hpp"
#include "replication/replication.hpp"
#include "ui/widgets.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;
using Tab = InGameMultiplayerMenuTab;
using Action = InGameMultiplayerButtonAction;

namespace {

// The resting and focused backgrounds of the action buttons; the tabs take theirs from
// menu_tab_look.
const Color kButton = menu_grey(0.1f);
const Color kButtonFocused = menu_grey(0.2f);
const Color kLabel = menu_grey(0.9f);

// Returns a reference into texts, so the result must be used while that resource is still in
// place.
const std::string& stop_or_start(const LoadedLocalization& texts, bool stop) {
  const auto& m = texts.core.root_menu;
  return stop ? m.multiplayer_stop_server : m.multiplayer_start_server;
}

// The button's Name: how a driver of the game (the end-to-end games) finds it wherever the layout puts it.
const char* button_name(Action a) {
  switch (a) {
    case Action::ToggleServer:
      return "Multiplayer::ToggleServer";
    case Action::ToggleLanServer:
      return "Multiplayer::ToggleLanServer";
    case Action::Back:
      return "Multiplayer::Back";
  }
  // Reached only by a value outside the three actions above.
  return "Multiplayer::Button";
}

// Builds a toggle or the Back button. The action is stored as a component, and together with the
// button marker it is what the click and focus systems look up.
Entity spawn_action_button(Commands& cmd, Entity parent, Action action, float border, const std::string& label,
                           const MainMenuAssets& assets) {
  Node n;
  n.width = Val::Percent(80);
  n.height = Val::Px(44);
  n.border = UiRect::all(Val::Px(border));
  n.justify_content = JustifyContent::Center;
  n.align_items = AlignItems::Center;
  const Entity b = cmd.spawn(n, Button{}, BackgroundColor{kButton}, BorderColor::all(Color::white()),
                             InGameMultiplayerMenuButton{}, action, Name{button_name(action)}, ChildOf{parent})
                       .id();
  auto text = menu_label(label, assets.font_oxanium_semibold, 24, kLabel);
  // The marker on the text lets set_toggle_server_label find it. Back goes without, or its label
  // would be overwritten by the Start or Stop text.
  if (action != Action::Back)
    cmd.spawn(text, InGameMultiplayerToggleServerButtonText{}, ChildOf{b});
  else
    cmd.spawn(text, ChildOf{b});
  return b;
}

// Returns the tab's Start/Stop Server button.
std::optional<Entity> spawn_multiplayer_tab_content(Commands& cmd, Entity area, Tab tab, HostingState hosting,
                                                    const LoadedLocalization& texts, const MainMenuAssets& assets) {
  // Fills the content area for one tab: a column with a placeholder text and, except on the Steam
  // tab, a toggle button. The caller must have emptied the area first.
  const auto& m = texts.core.root_menu;
  Node column;
  column.width = Val::Percent(100);
  column.flex_direction = FlexDirection::Column;
  column.align_items = AlignItems::Center;
  column.row_gap = Val::Px(20);
  const Entity c = cmd.spawn(column, ChildOf{area}).id();
  const std::string& text = tab == Tab::DirectConnect ? m.multiplayer_direct_connect_placeholder
                            : tab == Tab::Lan         ? m.multiplayer_lan_placeholder
                                                      : m.multiplayer_steam_placeholder;
  cmd.spawn(menu_label(text, assets.font_oxanium_semibold, 20, menu_grey(0.7f)), ChildOf{c});
  // The two toggles follow different flags. With a server running but not announced, Direct
  // Connect offers Stop while the LAN tab still offers Start.
  if (tab == Tab::DirectConnect)
    return spawn_action_button(cmd, c, Action::ToggleServer, 2, stop_or_start(texts, hosting.server_running), assets);
  if (tab == Tab::Lan)
    return spawn_action_button(cmd, c, Action::ToggleLanServer, 2, stop_or_start(texts, hosting.announced), assets);
  // The empty result matters to the navigation: link_multiplayer_menu_navigation then adds no link
  // to a toggle button.
  return std::nullopt;
}

Entity spawn_tab(Commands& cmd, Entity column, Tab tab, const std::string& label, const MainMenuAssets& assets) {
  // Direct Connect starts out looking selected, to match the content the builder spawns. No tab is
  // drawn as focused yet; the visuals system adds that.
  const MenuTabLook look = menu_tab_look(tab == Tab::DirectConnect, false);
  const Entity b = cmd.spawn(menu_tab_node(), Button{}, BackgroundColor{look.background}, BorderColor::all(look.border),
                             tab, InGameMultiplayerTabButton{}, ChildOf{column})
                       .id();
  cmd.spawn(menu_label(label, assets.font_oxanium_semibold, 14, look.label), MultiplayerTabLabel{},
            FittedMenuLabel{14, kMenuTabInsets}, ChildOf{b});
  return b;
}

// Changes the text in place instead of rebuilding the tab, so the button entity, its navigation
// links and the focus on it stay valid.
void set_toggle_server_label(World& w, bool stop) {
  const auto* texts = w.get_resource<LoadedLocalization>();
  if (!texts) return;
  // Just one tab's content exists at a time, so this reaches at most the toggle on display.
  for (auto text : w.query<Mut<Text>, With<InGameMultiplayerToggleServerButtonText>>())
    text.get_mut().value = stop_or_start(*texts, stop);
}

// Makes another tab current: restyles the tab buttons, replaces the content and links the
// navigation anew. It needs the world itself, so systems queue it as a command.
void switch_multiplayer_tab(World& w, Tab tab) {
  auto* state = w.get_resource_mut<InGameMultiplayerMenuFocusState>();
  // Checked when the command runs, since the menu may have closed or the same switch may have been
  // applied after it was queued.
  if (!state || state->current_tab == tab) return;
  state->current_tab = tab;
  const auto focused = w.resource<InputFocus>().focused;
  std::vector<std::pair<Entity, Tab>> tabs;
  // Gathered into a list first, because restyling takes the world mutably and must not happen
  // while the query is being walked.
  for (auto [e, t] : w.query<Entity, const Tab&, With<InGameMultiplayerTabButton>>()) tabs.emplace_back(e, t);
  for (auto [e, t] : tabs) restyle_menu_tab(w, e, t == tab, focused == e, true);
  std::optional<Entity> area;
  for (Entity e : w.query<Entity, With<MultiplayerContentArea>>()) area = e;
  if (!area) return;
  // The old toggle button goes with the old content, so its entity must not stay in the state or
  // in the focus map; both are replaced below.
  despawn_children(w, *area);
  Commands cmd = w.commands();
  // For the Steam tab this stores an empty value, which clears the toggle of the tab before it.
  state->toggle_button = spawn_multiplayer_tab_content(cmd, *area, tab, hosting_state(w),
                                                       w.resource<LoadedLocalization>(), w.resource<MainMenuAssets>());
  auto& map = w.resource_mut<DirectionalNavigationMap>();
  map.clear();
  link_multiplayer_menu_navigation(*state, map);
  // Applies the spawns queued above. The links already use the new entity ids, so the entities
  // should exist before the next system follows them.
  w.flush();
}

// The way back to the pause menu. The paused mode and popup restriction were left in place when
// the submenu opened, so neither is touched here.
void close_multiplayer_menu(World& w) {
  remove_in_game_multiplayer_menu(w);
  Commands cmd = w.commands();
  // The map still links the submenu's buttons; the rebuilt pause menu sets up its own links and
  // focus once its buttons exist.
  clear_menu_focus(w.resource_mut<DirectionalNavigationMap>(), w.resource_mut<InputFocus>());
  build_in_game_main_menu(cmd, w.resource<LoadedLocalization>(), w.resource<MainMenuAssets>(),
                          in_game_menu_availability(w));
  // The builder only queues commands, so this is the point where the pause menu comes into being.
  w.flush();
}

void perform_multiplayer_action(World& w, Action action) {
  // Read before the trigger, since the label is worked out from the state the toggle starts from.
  const HostingState before = hosting_state(w);
  switch (action) {
    case Action::ToggleServer:
    case Action::ToggleLanServer:
      // One request serves both buttons; its flag is true for the LAN toggle only.
      w.trigger(ToggleServerRequest{action == Action::ToggleLanServer});
      set_toggle_server_label(w, toggle_label_shows_stop(action, before));
      break;
    case Action::Back:
      // A click and a focus activation in one frame can queue Back twice, and the menu key may
      // have closed the submenu first. Whoever comes later finds the marker gone and builds no
      // second pause menu.
      if (w.contains_resource<InGameMultiplayerMenuR>()) close_multiplayer_menu(w);
      break;
  }
}

// The tab value is copied into the command, because the query's reference is not good beyond this
// system's run.
void handle_multiplayer_tab_clicks(
    Query<const Tab&, const Interaction&, With<InGameMultiplayerTabButton>, Changed<Interaction>> tabs,
    Res<InGameMultiplayerMenuFocusState> state, Commands cmd) {
  // Queued: a tab switch rebuilds the content area's hierarchy.
  for (auto [tab, interaction] : tabs)
    if (interaction == Interaction::Pressed && tab != state->current_tab)
      cmd.queue([t = tab](World& w) { switch_multiplayer_tab(w, t); });
}

void handle_multiplayer_menu_clicks(
    Query<const Action&, const Interaction&, With<InGameMultiplayerMenuButton>, Changed<Interaction>> buttons,
    Query<Entity, With<InGameMultiplayerMenu>> roots, Commands cmd) {
  // Without exactly one submenu root the presses are ignored, as in the pause menu.
  if (roots.count() != 1) return;
  // Queued: an action triggers the server toggle and relabels its button, or takes the menu down.
  for (auto [action, interaction] : buttons)
    if (interaction == Interaction::Pressed) cmd.queue([a = action](World& w) { perform_multiplayer_action(w, a); });
}

// Does for the focused entity what the two click systems do for the pointer. A focused tab is
// switched to, a focused action button is performed, and pressing on the tab already current does
// nothing.
void multiplayer_menu_focus_activation(std::optional<Res<ActiveActionBindings>> bindings,
                                       Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                       Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                       Query<const tw::input::Gamepad&> pads, Res<InputFocus> focus,
                                       Query<const Tab&, With<InGameMultiplayerTabButton>> tabs,
                                       Query<const Action&, With<InGameMultiplayerMenuButton>> buttons,
                                       Res<InGameMultiplayerMenuFocusState> state, Commands cmd) {
  if (!focus->focused || !interact_pressed(bindings, *keys, *mouse, pads)) return;
  // Queued as the clicks are: a tab switch rebuilds the content area, an action reaches the server toggle.
  if (auto tab = tabs.get(*focus->focused); tab && *tab != state->current_tab)
    cmd.queue([t = *tab](World& w) { switch_multiplayer_tab(w, t); });
  // Tabs and action buttons carry different markers, so at most one of the two lookups is expected
  // to succeed.
  if (auto action = buttons.get(*focus->focused))
    cmd.queue([a = *action](World& w) { perform_multiplayer_action(w, a); });
}

// Recolours backgrounds when the focus has moved. The Without filter keeps the two queries apart,
// as both ask for mutable access to BackgroundColor.
void multiplayer_menu_focus_visuals(Res<InputFocus> focus, ResMut<InGameMultiplayerMenuFocusState> state,
                                    Query<Mut<BackgroundColor>, With<InGameMultiplayerMenuButton>> buttons,
                                    Query<Entity, const Tab&, Mut<BackgroundColor>, With<InGameMultiplayerTabButton>,
                                          Without<InGameMultiplayerMenuButton>>
                                        tabs) {
  if (focus->focused == state->last_focused) return;
  // The lookup is empty when the old focus was a tab, or a toggle button that went away with its
  // tab's content.
  if (state->last_focused)
    if (auto old = buttons.get(*state->last_focused)) old->get_mut().color = kButton;
  if (focus->focused)
    if (auto now = buttons.get(*focus->focused)) now->get_mut().color = kButtonFocused;
  // All tabs are repainted, since a tab's colour depends both on being current and on being
  // focused.
  for (auto [e, tab, bg] : tabs) bg->color = menu_tab_look(tab == state->current_tab, focus->focused == e).background;
  state->last_focused = focus->focused;
}

void refresh_in_game_multiplayer_menu_on_localization_change(
    Query<Entity, With<InGameMultiplayerMenu>> roots, ResMut<InputFocus> focus, Res<LoadedLocalization> texts,
    Res<MainMenuAssets> assets, std::optional<Res<tw::replication::ServerTransport>> server,
    std::optional<Res<MdnsService>> mdns, Commands cmd) {
  // This system also runs while the pause menu is up, in the same mode; returning here keeps it
  // from clearing that menu's focus.
  if (roots.is_empty()) return;
  for (Entity e : roots) cmd.entity(e).despawn();
  focus->clear();
  // The state names entities that are about to be despawned. The builder queues a new one
  // afterwards, and the menu comes back with the Direct Connect content whichever tab was open.
  cmd.remove_resource<InGameMultiplayerMenuFocusState>();
  build_in_game_multiplayer_menu(cmd, *texts, *assets, hosting_state(server.has_value(), get_ptr(mdns)));
}

void open_in_game_multiplayer_menu(On<OpenInGameMultiplayerMenu>, Commands cmd) {
  // Queued: the menu is built from the texts and the hosting state the world holds once the trigger's commands
  // have applied.
  cmd.queue([](World& w) {
    // Looked up inside the command, so that the current language and hosting state are used.
    const auto* texts = w.get_resource<LoadedLocalization>();
    const auto* assets = w.get_resource<MainMenuAssets>();
    if (!texts || !assets) return;
    Commands c = w.commands();
    build_in_game_multiplayer_menu(c, *texts, *assets, hosting_state(w));
    w.flush();
  });
}

}  // namespace

// Gathers the flags from the world; systems that hold the resources use the overload below, so
// both read them alike.
HostingState hosting_state(const World& w) {
  return hosting_state(w.contains_resource<tw::replication::ServerTransport>(), w.get_resource<MdnsService>());
}

HostingState hosting_state(bool server_transport, const MdnsService* mdns) {
  // The flags are independent: the first needs only a server transport, the second an mDNS service
  // with something registered. A null service counts as not announced.
  return {server_transport, mdns && mdns->registered_service.has_value()};
}

// Gives the label that fits after the toggle, from the state before it. With no server running,
// ToggleServer yields true and the button turns to Stop; with one running it yields false and
// turns to Start.
bool toggle_label_shows_stop(Action action, HostingState before) {
  return action == Action::ToggleLanServer ? !before.announced : !before.server_running;
}

void link_multiplayer_menu_navigation(const InGameMultiplayerMenuFocusState& state, DirectionalNavigationMap& map) {
  // The order is significant, because the numeric value of current_tab is used below as an index
  // into this list.
  const std::vector<std::optional<Entity>> tabs{state.direct_connect_tab, state.lan_tab, state.steam_tab};
  link_menu_tabs(tabs, state.back_button, map);
  const auto& current = tabs[static_cast<std::size_t>(state.current_tab)];
  // Skipped when the tab has no toggle button, which leaves the links among the tabs and Back.
  if (state.toggle_button && current)
    link_menu_tab_action(tabs, *current, *state.toggle_button, state.back_button, map);
}

// Queues the whole submenu: root, tabbed panel, three tabs, the Direct Connect content and a
// footer with Back. The entity ids are collected in a local state that becomes a resource at the
// end.
void build_in_game_multiplayer_menu(Commands& cmd, const LoadedLocalization& texts, const MainMenuAssets& assets,
                                    HostingState hosting) {
  const auto& m = texts.core.root_menu;
  cmd.insert_resource(InGameMultiplayerMenuR{});
  tw::log::target("tarnwright::in_game_main_menu")->info("In-game multiplayer menu shown");
  Node root;
  root.width = Val::Px(900);
  root.height = Val::Px(600);
  root.position_type = PositionType::Absolute;
  root.left = Val::Px(kGuideRightPx + kFrameGapPx);  // clear of the control guide stacked over it
  root.align_self = AlignSelf::Center;
  root.padding = UiRect::all(Val::Px(20));
  root.border = UiRect::all(Val::Px(4));
  root.flex_direction = FlexDirection::Column;
  // The root is tied to both states and goes when either the mode leaves MainMenu or the game
  // state leaves Game.
  const Entity r = cmd.spawn(root, BackgroundColor{menu_grey(0.1f, 0.9f)}, BorderColor::all(Color::white()),
                             GlobalZIndex{kMenuOverGameGlobalZ}, InGameMultiplayerMenu{},
                             DespawnOnExit(GameMode::MainMenu), DespawnOnExit(GameState::Game))
                       .id();
  const TabbedPanel parts = spawn_tabbed_panel(cmd, r, m.multiplayer_menu_title, assets.font_oxanium_semibold, true);
  InGameMultiplayerMenuFocusState state;
  state.direct_connect_tab =
      spawn_tab(cmd, parts.tab_column, Tab::DirectConnect, m.multiplayer_tab_direct_connect, assets);
  state.lan_tab = spawn_tab(cmd, parts.tab_column, Tab::Lan, m.multiplayer_tab_lan, assets);
  state.steam_tab = spawn_tab(cmd, parts.tab_column, Tab::Steam, m.multiplayer_tab_steam, assets);
  const Entity area = parts.content_area;
  // The marker is how switch_multiplayer_tab finds the area again, since its entity is not kept in
  // the focus state.
  cmd.entity(area).insert(MultiplayerContentArea{});
  state.toggle_button = spawn_multiplayer_tab_content(cmd, area, Tab::DirectConnect, hosting, texts, assets);

  Node footer_column;
  footer_column.width = Val::Percent(100);
  footer_column.flex_direction = FlexDirection::Column;
  footer_column.row_gap = Val::Px(10);
  footer_column.align_items = AlignItems::Center;
  const Entity fc = cmd.spawn(footer_column, ChildOf{parts.footer}).id();
  state.back_button = spawn_action_button(cmd, fc, Action::Back, 2, m.back, assets);

  // Queued: the builders hold only commands; the focus map and the focus are set at the flush that spawns the
  // menu.
  cmd.queue([state](World& w) {
    auto& map = w.resource_mut<DirectionalNavigationMap>();
    // Drops whatever an earlier menu linked, including despawned buttons after a language change.
    map.clear();
    link_multiplayer_menu_navigation(state, map);
    // The tab was assigned above, so the value is present. Focus starts there, in line with the
    // content shown.
    w.resource_mut<InputFocus>().focused = *state.direct_connect_tab;
    // The captured copy becomes the resource here, so systems that require it cannot run before
    // the links exist.
    w.insert_resource(state);
  });
}

// Removes markers and entities at once but leaves the focus and its map alone. Both ways of
// closing clear those themselves: Back in close_multiplayer_menu, the menu key in
// close_and_resume.
void remove_in_game_multiplayer_menu(World& w) {
  w.remove_resource<InGameMultiplayerMenuR>();
  w.remove_resource<InGameMultiplayerMenuFocusState>();
  // Collected first, so that no entity is despawned while the query is still being walked.
  std::vector<Entity> roots;
  for (Entity e : w.query<Entity, With<InGameMultiplayerMenu>>()) roots.push_back(e);
  for (Entity e : roots) w.despawn(e);
}

void add_in_game_multiplayer_systems(App& app) {
  // Its presence tells the pause menu that a hosting screen exists and enables the Multiplayer
  // button for anyone who is not a connected client.
  app.insert_resource(InGameMultiplayerScreenPresent{});
  app.add_observer(open_in_game_multiplayer_menu);
  // The mode is shared with the pause menu, so the marker resource is needed to tell which of the
  // two is up.
  const auto shown = in_state(GameMode::MainMenu) && resource_exists<InGameMultiplayerMenuR>();
  // Both systems take the focus state as a required resource, hence the extra condition.
  app.add_systems(Update, systems(handle_multiplayer_tab_clicks, multiplayer_menu_focus_activation)
                              .run_if(shown && resource_exists<InGameMultiplayerMenuFocusState>()));
  // Needs no focus state: it works from the buttons and the root alone.
  app.add_systems(Update, systems(handle_multiplayer_menu_clicks).run_if(shown));
  // The pause menu's directional step runs only while the pause menu itself is shown; the submenu has its own.
  app.add_systems(Update,
                  systems(navigate_menu_focus)
                      .run_if(shown && resource_exists<InGameMultiplayerMenuFocusState>() && input_layer_ready()));
  app.add_systems(Update, systems(fit_menu_labels).run_if(shown));
  app.add_systems(
      Update,
      systems(multiplayer_menu_focus_visuals).run_if(shown && resource_exists<InGameMultiplayerMenuFocusState>()));
  // Not tied to the shown marker; the system checks for a submenu root itself.
  app.add_systems(Update, systems(refresh_in_game_multiplayer_menu_on_localization_change)
                              .run_if(localization_changed() && in_state(GameMode::MainMenu)));
  // A game left any other way (a lost connection) takes the submenu's marker with it.
  remove_on_leaving_game<InGameMultiplayerMenuR>(app);
  // The focus state names entities of the game being left, so it goes along with the marker.
  remove_on_leaving_game<InGameMultiplayerMenuFocusState>(app);
}

}  // namespace tarn
