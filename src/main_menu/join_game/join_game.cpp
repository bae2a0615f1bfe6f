// The join-game screen as a table: set-up on entering JoinGame (and again on a language change), tear-down on
// leaving it, and the per-frame systems of its tabs, focus, text inputs and Join button. The tab switch and the
// set-up act on the whole world (they start and stop the LAN search), so the input systems queue them.
#include "main_menu/join_game/join_game.hpp"

#include <fmt/format.h>

#include "asset/server.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/panic.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/focus/menu_tabs.hpp"
#include "main_menu/main_menu.hpp"
#include "main_menu/menu_plugin.hpp"
#include "main_menu/menu_ui.hpp"
#include "networking/hosting.hpp"
#include "settings/settings.hpp"
#include "ui/widgets.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

const Color kInputFocusBorder = Color::srgb(0.95f, 0.95f, 0.6f);

Condition on_join_screen() { return in_state(GameState::Menu) && in_state(MenuState::JoinGame); }

// The JoinGameTab value is itself a component of the button: the click, activation and restyle
// systems read from it which tab the button stands for. The button starts unfocused, and its label
// is a child, where restyle_menu_tab looks for the text colour.
Entity spawn_tab(Commands& cmd, Entity column, JoinGameTab tab, const std::string& label, bool current,
                 const MainMenuAssets& assets) {
  const MenuTabLook look = menu_tab_look(current, false);
  const Entity b = cmd.spawn(menu_tab_node(), Button{}, BackgroundColor{look.background}, BorderColor::all(look.border),
                             tab, JoinGameTabButton{}, ChildOf{column})
                       .id();
  // The 14 appears twice on purpose: the label's own size and the size the fit shrinks from have
  // to agree.
  cmd.spawn(menu_label(label, assets.font_oxanium_semibold, 14, look.label), JoinGameTabLabel{},
            FittedMenuLabel{14, kMenuTabInsets}, ChildOf{b});
  return b;
}

// No width is set, as the input grows into what its row leaves beside the label. The 2 px border
// is the unfocused width; join_game_focus_visuals switches between 2 and 3 px.
Node text_input_node() {
  Node n;
  n.flex_grow = 1;
  n.height = Val::Px(40);
  n.padding.top = n.padding.bottom = Val::Px(8);
  n.border = UiRect::all(Val::Px(2));
  return n;
}

// Returns the text input, not the row, because focus, navigation by Enter and the join request all
// refer to the input entity.
Entity spawn_input_row(Commands& cmd, Entity parent, const std::string& label, std::string value,
                       const MainMenuAssets& assets) {
  Node row;
  row.width = Val::Percent(100);
  row.height = Val::Px(40);
  row.column_gap = Val::Px(12);
  row.align_items = AlignItems::Center;
  const Entity r = cmd.spawn(row, ChildOf{parent}).id();
  auto text = menu_label(label, assets.font_oxanium_semibold, 20, kMenuLabel);
  // A fixed label width makes both inputs start at the same place, 160 + 12 = 172 px into the row,
  // whatever the length of the translated label.
  std::get<Node>(text).width = Val::Px(160);
  cmd.spawn(text, ChildOf{r});
  TextFont font;
  font.asset = assets.font_oxanium_semibold;
  font.font_size = 20;
  // The starting text goes into both the editor and TextInputValue, so a join without any typing
  // sends the prefilled value. Interaction is added so that a mouse press on the input can be
  // noticed, and the input starts inactive until it gets the focus.
  return cmd
      .spawn(text_input_node(), TextInput{TextInputEditor(value)}, TextInputValue{value}, TextInputInactive{true},
             Interaction::None, font, TextColor{kMenuLabel}, BackgroundColor{kMenuButton},
             BorderColor::all(Color::white()), ChildOf{r})
      .id();
}

Entity spawn_wide_button(Commands& cmd, Entity parent, const std::string& label, const MainMenuAssets& assets) {
  const Entity b = cmd.spawn(menu_button_node(220, 50, 4), Button{}, BackgroundColor{kMenuButton},
                             BorderColor::all(Color::white()), MainMenuButton{}, ChildOf{parent})
                       .id();
  cmd.spawn(menu_label(label, assets.font_oxanium_semibold, 30, kMenuLabel), ChildOf{b});
  return b;
}

// Prefills the address from the server settings' certificate host name and the port from their
// bind port, written as text. The returned entities are what JoinGameDirectConnectUi later gives
// to the request, the submit listener and the text input fix.
JoinGameDirectConnectUi spawn_direct_connect_content(Commands& cmd, Entity parent, const LoadedLocalization& texts,
                                                     const MainMenuAssets& assets,
                                                     const MultiplayerServerSettings& server) {
  const auto& t = texts.main_menu.join_game_screen;
  Node column;
  column.width = Val::Percent(100);
  column.flex_direction = FlexDirection::Column;
  column.row_gap = Val::Px(12);
  const Entity c = cmd.spawn(column, ChildOf{parent}).id();
  JoinGameDirectConnectUi ui{};
  ui.address_input = spawn_input_row(cmd, c, t.address_label, server.cert_hostname, assets);
  ui.port_input = spawn_input_row(cmd, c, t.port_label, std::to_string(server.bind_port), assets);
  Node row;
  row.width = Val::Percent(100);
  row.justify_content = JustifyContent::Center;
  const Entity r = cmd.spawn(row, ChildOf{c}).id();
  ui.join_button = spawn_wide_button(cmd, r, t.join, assets);
  cmd.entity(ui.join_button).insert(JoinGameJoinButton{}, Name{"JoinGame::Join"});
  cmd.entity(ui.address_input).insert(Name{"JoinGame::Address"});
  cmd.entity(ui.port_input).insert(Name{"JoinGame::Port"});
  return ui;
}

// Without a settings resource the screen still opens, filled with the default server settings.
MultiplayerServerSettings server_settings(const World& w) {
  const auto* s = w.get_resource<SettingsGlobal>();
  return s ? s->multiplayer.server : default_multiplayer_server_settings();
}

// The current tab's content under the area, and the resource that names its parts; returns the Join button of
// the Direct Connect content.
std::optional<Entity> spawn_tab_content(World& w, Commands& cmd, Entity area, JoinGameTab tab) {
  // The UI resource goes in through the commands, like the entities it names, so it is there only
  // after the caller's flush. The LAN branch has no Join button and returns nothing, which leaves
  // the tabs without an East neighbour.
  const auto& texts = w.resource<LoadedLocalization>();
  const auto& assets = w.resource<MainMenuAssets>();
  if (tab == JoinGameTab::Lan) {
    cmd.insert_resource(LanTabUi{spawn_lan_tab_content(cmd, area, texts, assets)});
    return std::nullopt;
  }
  const JoinGameDirectConnectUi ui = spawn_direct_connect_content(cmd, area, texts, assets, server_settings(w));
  cmd.insert_resource(ui);
  return ui.join_button;
}

// The service may exist while no search is running; only a set browse_events counts as a running
// one.
bool lan_search_running(const World& w) {
  const auto* mdns = w.get_resource<MdnsService>();
  return mdns && mdns->browse_events;
}

// Exclusive: it stops a running LAN search, which acts on the whole world, before rebuilding the screen.
void join_game_setup(World& w) {
  // Matters on a language change, which rebuilds the screen without leaving it: the LAN tab may be
  // open then, and the rebuilt screen starts on Direct Connect, where no search should go on.
  if (lan_search_running(w)) {
    stop_lan_browse(w);
    w.remove_resource<LanTabUi>();
  }
  clear_menu_focus(w.resource_mut<DirectionalNavigationMap>(), w.resource_mut<InputFocus>());
  JoinGameFocusState& state = w.resource_mut<JoinGameFocusState>();
  // The reset drops the old tab and button entities before the new ones are stored. After a
  // language change the screen is therefore back on Direct Connect, and typed text is replaced by
  // the values from the settings.
  state = JoinGameFocusState{};
  const auto& texts = w.resource<LoadedLocalization>();
  const auto& assets = w.resource<MainMenuAssets>();
  const auto& t = texts.main_menu.join_game_screen;
  Commands cmd = w.commands();

  const Entity root =
      cmd.spawn(tw::ui::full_window_centered(), OnJoinGameScreen{}, DespawnOnExit(MenuState::JoinGame)).id();
  Node panel;
  panel.width = Val::Px(900);
  panel.height = Val::Px(600);
  panel.padding = UiRect::all(Val::Px(20));
  panel.border = UiRect::all(Val::Px(4));
  panel.flex_direction = FlexDirection::Column;
  const Entity p =
      cmd.spawn(panel, BackgroundColor{menu_grey(0.1f, 0.95f)}, BorderColor::all(Color::white()), ChildOf{root}).id();
  const TabbedPanel parts = spawn_tabbed_panel(cmd, p, t.title, assets.font_oxanium_semibold, false);
  state.direct_connect_tab =
      spawn_tab(cmd, parts.tab_column, JoinGameTab::DirectConnect, t.tab_direct_connect, true, assets);
  state.lan_tab = spawn_tab(cmd, parts.tab_column, JoinGameTab::Lan, t.tab_lan, false, assets);
  const Entity area = parts.content_area;
  cmd.entity(area).insert(JoinGameContentArea{});
  // The first tab was spawned as the current one, so its content has to be the Direct Connect
  // content as well.
  state.join_button = spawn_tab_content(w, cmd, area, JoinGameTab::DirectConnect);

  const Entity back = spawn_wide_button(cmd, parts.footer, t.back, assets);
  cmd.entity(back).insert(MenuButtonAction::BackToMainMenu, JoinGameBackButton{});
  state.back_button = back;
  // The map needs only the entity ids, which the spawns above have already returned. The flush
  // after it applies the queued spawns and the UI resource.
  rebuild_join_game_navigation(state, w.resource_mut<DirectionalNavigationMap>());
  w.flush();
}

void clear_join_game_navigation(World& w) {
  // Has to read the current tab before the state is reset below, otherwise an open LAN tab would
  // no longer be recognised and its search would go on after the screen is left.
  if (w.resource<JoinGameFocusState>().current_tab == JoinGameTab::Lan) stop_lan_browse(w);
  clear_menu_focus(w.resource_mut<DirectionalNavigationMap>(), w.resource_mut<InputFocus>());
  w.resource_mut<JoinGameFocusState>() = JoinGameFocusState{};
  w.remove_resource<JoinGameDirectConnectUi>();
  w.remove_resource<LanTabUi>();
}

void restyle_tabs(World& w, JoinGameTab current) {
  const auto focused = w.resource<InputFocus>().focused;
  // The tabs are collected first, because restyling writes to the world and should not do so while
  // the query over it is being walked.
  std::vector<std::pair<Entity, JoinGameTab>> tabs;
  for (auto [e, tab] : w.query<Entity, const JoinGameTab&, With<JoinGameTabButton>>()) tabs.emplace_back(e, tab);
  for (auto [e, tab] : tabs) restyle_menu_tab(w, e, tab == current, focused == e, true);
}

// Runs as a queued command with the whole world at hand. It marks the new tab, moves the LAN
// search along with it, replaces the content area's children and rebuilds the focus map. The focus
// itself is not touched, so a tab activated by key or pad keeps it.
void switch_join_game_tab(World& w, JoinGameTab tab) {
  JoinGameFocusState& state = w.resource_mut<JoinGameFocusState>();
  const JoinGameTab was = state.current_tab;
  // The input systems compare with the current tab when they queue, but two switches to the same
  // tab can be queued in one frame. The second one ends here instead of rebuilding the content and
  // restarting the search.
  if (was == tab) return;
  state.current_tab = tab;
  // Done here because join_game_focus_visuals acts only on a focus change, and a switch can happen
  // without one.
  restyle_tabs(w, tab);
  if (was == JoinGameTab::Lan) stop_lan_browse(w);
  if (tab == JoinGameTab::Lan) start_lan_browse(w);
  std::optional<Entity> area;
  for (Entity e : w.query<Entity, With<JoinGameContentArea>>()) area = e;
  // Both resources name entities inside the content area, so they go before its children are
  // despawned; spawn_tab_content then queues the one that fits the new tab.
  w.remove_resource<JoinGameDirectConnectUi>();
  w.remove_resource<LanTabUi>();
  // Emptied first, so that without a content area the map is rebuilt with just the tabs and Back
  // and has no edge to an old Join button.
  w.resource_mut<JoinGameFocusState>().join_button.reset();
  if (area) {
    despawn_children(w, *area);
    Commands cmd = w.commands();
    w.resource_mut<JoinGameFocusState>().join_button = spawn_tab_content(w, cmd, *area, tab);
  }
  rebuild_join_game_navigation(w.resource<JoinGameFocusState>(), w.resource_mut<DirectionalNavigationMap>());
  w.flush();
}

void queue_tab_switch(Commands& cmd, JoinGameTab tab) {
  // Queued: the switch despawns the content area's hierarchy, builds the new tab's and starts or stops the LAN
  // browse.
  cmd.queue([tab](World& w) { switch_join_game_tab(w, tab); });
}

void join_game_tab_clicks(
    Query<const JoinGameTab&, const Interaction&, With<JoinGameTabButton>, Changed<Interaction>> tabs,
    Res<JoinGameFocusState> state, Commands cmd) {
  // Pressing the current tab does nothing, so its content is not rebuilt and text already typed
  // stays. The Changed filter keeps a held press from queuing a switch in each frame.
  for (auto [tab, interaction] : tabs)
    if (interaction == Interaction::Pressed && tab != state->current_tab) queue_tab_switch(cmd, tab);
}

void join_game_tab_keyboard_activation(std::optional<Res<ActiveActionBindings>> bindings,
                                       Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                       Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                       Query<const tw::input::Gamepad&> pads, Res<InputFocus> focus,
                                       Query<const JoinGameTab&, With<JoinGameTabButton>> tabs,
                                       Res<JoinGameFocusState> state, Commands cmd) {
  if (!focus->focused || !interact_pressed(bindings, *keys, *mouse, pads)) return;
  // The lookup is empty when the focus is on something other than a tab, such as a text input or
  // Back, and the press is then left to join_game_focus_activation.
  if (auto tab = tabs.get(*focus->focused); tab && *tab != state->current_tab) queue_tab_switch(cmd, *tab);
}

void write_join_request(Commands& cmd) {
  // Queued: the address and port are read from the text inputs once this frame's typing has applied.
  cmd.queue([](World& w) {
    // Checked when the command runs: a tab switch queued earlier in the frame may have removed the
    // resource, and then no request is written.
    if (const auto* ui = w.get_resource<JoinGameDirectConnectUi>()) w.write_message(direct_connect_request(w, *ui));
  });
}

void join_game_focus_activation(std::optional<Res<ActiveActionBindings>> bindings,
                                Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                Query<const tw::input::Gamepad&> pads, Res<InputFocus> focus,
                                Query<Has<JoinGameJoinButton>, Has<JoinGameBackButton>> buttons, Commands cmd,
                                ResMut<NextState<MenuState>> menu) {
  if (!focus->focused || !interact_pressed(bindings, *keys, *mouse, pads)) return;
  auto hit = buttons.get(*focus->focused);
  if (!hit) return;
  auto [join, back] = *hit;
  if (join) write_join_request(cmd);
  if (back) menu->set(MenuState::Main);
}

// Restyles inputs, buttons and tabs in one pass after the focus has moved. For the text inputs
// this is more than looks: it also activates the focused one and deactivates the other. The
// Without filters keep the three queries apart, as each of them writes BackgroundColor.
void join_game_focus_visuals(
    Res<InputFocus> focus, ResMut<JoinGameFocusState> state,
    Query<Entity, Mut<BackgroundColor>, Mut<BorderColor>, Mut<Node>, Mut<TextInputInactive>, With<TextInput>> inputs,
    Query<Entity, Mut<BackgroundColor>, Or<With<JoinGameJoinButton>, With<JoinGameBackButton>>, Without<TextInput>,
          Without<JoinGameTabButton>>
        buttons,
    Query<Entity, const JoinGameTab&, Mut<BackgroundColor>, With<JoinGameTabButton>, Without<TextInput>,
          Without<JoinGameJoinButton>, Without<JoinGameBackButton>>
        tabs) {
  // In frames without a focus change nothing is written. After set-up both sides are cleared, so
  // the screen keeps the look it was spawned with until something gets the focus.
  if (focus->focused == state->last_focused) return;
  for (auto [e, bg, border, node, inactive] : inputs) {
    const bool on = focus->focused == e;
    border.get_mut() = BorderColor::all(on ? kInputFocusBorder : Color::white());
    bg->color = on ? menu_grey(0.25f) : kMenuButton;
    node->border = UiRect::all(Val::Px(on ? 3.0f : 2.0f));
    inactive->inactive = !on;
  }
  for (auto [e, bg] : buttons) bg->color = focus->focused == e ? kMenuButtonFocused : kMenuButton;
  for (auto [e, tab, bg] : tabs) bg->color = menu_tab_look(tab == state->current_tab, focus->focused == e).background;
  state->last_focused = focus->focused;
}

// The shared directional step over the map; with nothing focused (as on entry) a direction focuses the
// current tab, so a pad has a place to start from.
void join_game_directional_focus(Res<ActiveActionBindings> bindings,
                                 Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                 Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                 Query<const tw::input::Gamepad&> pads, Res<Time<>> time,
                                 ResMut<UiNavRepeatState> repeat, ResMut<InputFocus> focus,
                                 Res<DirectionalNavigationMap> map, Res<JoinGameFocusState> state) {
  // Called before the focus is looked at, because it also keeps the stick's repeat state up to
  // date.
  const auto d = move_focus_in_direction(action_input(*bindings, *keys, *mouse, pads), *bindings,
                                         time->elapsed_secs_f64(), *repeat);
  if (!d) return;
  if (focus.get().focused) {
    navigate_focus(focus, *map, *d);
    return;
  }
  // This first direction only places the focus, whichever way it points; the next one moves along
  // the map.
  const auto tab = state->current_tab == JoinGameTab::Lan ? state->lan_tab : state->direct_connect_tab;
  if (tab) focus->focused = *tab;
}

void join_game_mouse_focus_text_inputs(Query<Entity, const Interaction&, With<TextInput>, Changed<Interaction>> inputs,
                                       ResMut<InputFocus> focus) {
  // Only the focus is set here. The input becomes active through join_game_focus_visuals, which is
  // ordered after this system.
  for (auto [e, interaction] : inputs)
    if (interaction == Interaction::Pressed) focus->focused = e;
}

void join_game_join_button_clicks(Query<const Interaction&, With<JoinGameJoinButton>, Changed<Interaction>> buttons,
                                  std::optional<Res<JoinGameDirectConnectUi>> ui, Commands cmd) {
  // The resource exists only while the Direct Connect content does, so on the LAN tab there is
  // nothing to join from here.
  if (!ui) return;
  for (auto interaction : buttons)
    if (interaction == Interaction::Pressed) write_join_request(cmd);
}

// Enter in the address input moves on to the port; Enter in the port input joins.
void join_game_submit_listener(On<TextInputSubmit> ev, World& w) {
  const auto* ui = w.get_resource<JoinGameDirectConnectUi>();
  if (!ui) return;
  // Moving the focus to the port is enough to let the player type there, since the visuals system
  // activates the newly focused input. No request is sent from the address input.
  if (ev.entity() == ui->address_input) w.resource_mut<InputFocus>().focused = ui->port_input;
  if (ev.entity() == ui->port_input) w.write_message(direct_connect_request(w, *ui));
}

// The widget's inner scrolling node fills the 40 px box with the text centred vertically.
void join_game_fix_text_input_internals(Res<JoinGameDirectConnectUi> ui, Query<const Children&> children,
                                        Query<const Name&, Mut<Node>> inner) {
  // Runs each frame because the inputs are rebuilt on a tab switch or language change, and an
  // input whose children are not there yet is simply passed over until a later frame.
  for (Entity input : {ui->address_input, ui->port_input}) {
    auto kids = children.get(input);
    if (!kids) continue;
    for (Entity c : *kids) {
      auto hit = inner.get(c);
      if (!hit) continue;
      auto [name, node] = *hit;
      if (name.value != kTextInputOverflowName) continue;
      // The node is compared through read access first, so once it has the wanted layout it is not
      // written again in every frame.
      const Node& n = node.get();
      if (n.height == Val::Percent(100) && n.align_items == AlignItems::Center &&
          n.justify_content == JustifyContent::FlexStart)
        continue;
      Node& m = node.get_mut();
      m.height = Val::Percent(100);
      m.align_items = AlignItems::Center;
      m.justify_content = JustifyContent::FlexStart;
    }
  }
}

}  // namespace

// Call this after the tabs, Join or Back entities in the state have changed; clearing first
// removes edges to buttons that are gone. On Direct Connect, South leads from that tab to LAN and
// on to Back, North from Back to the first tab, and East from either tab to Join.
void rebuild_join_game_navigation(const JoinGameFocusState& state, DirectionalNavigationMap& map) {
  map.clear();
  link_menu_tabs({state.direct_connect_tab, state.lan_tab}, state.back_button, map);
  // Join exists only in the Direct Connect content, so the current tab for its West edge is that
  // tab, without a look at current_tab.
  if (state.join_button && state.direct_connect_tab)
    link_menu_tab_action({state.direct_connect_tab, state.lan_tab}, *state.direct_connect_tab, *state.join_button,
                         state.back_button, map);
}

// Passes on both texts as typed: the port is neither parsed nor checked for its range here, and
// either text may be empty. The inputs are spawned with a TextInputValue, so a missing one means
// that `ui` does not name living inputs, and that panics.
DirectConnectJoinRequest direct_connect_request(const World& w, const JoinGameDirectConnectUi& ui) {
  const auto* host = w.get<TextInputValue>(ui.address_input);
  if (!host) panic("join_game: the address input has no value");
  const auto* port = w.get<TextInputValue>(ui.port_input);
  if (!port) panic("join_game: the port input has no value");
  return {host->value, port->value};
}

void add_join_game_systems(App& app) {
  app.insert_resource(JoinGameScreenPresent{});
  app.add_message<DirectConnectJoinRequest>();
  app.init_resource<JoinGameFocusState>();
  app.add_systems(OnEnter(MenuState::JoinGame), join_game_setup);
  app.add_systems(OnExit(MenuState::JoinGame), systems(clear_join_game_navigation, despawn_screen<OnJoinGameScreen>));
  // The chain matters: the old screen has to be despawned before the set-up spawns a new root with
  // the same marker, or the new one could be removed along with it.
  app.add_systems(Update, systems(despawn_screen<OnJoinGameScreen>, join_game_setup)
                              .chain()
                              .run_if(localization_changed() && on_join_screen()));
  app.add_systems(Update, systems(join_game_tab_clicks, join_game_tab_keyboard_activation, join_game_focus_activation,
                                  join_game_mouse_focus_text_inputs, join_game_join_button_clicks)
                              .run_if(on_join_screen()));
  // Needs the extra condition because this system takes the action bindings as a plain resource,
  // while the activation systems take them as optional.
  app.add_systems(Update, systems(join_game_directional_focus).run_if(on_join_screen() && input_layer_ready()));
  // The tab labels name no row, so the tab column counts as theirs: if one of them has to shrink,
  // both do, and the tabs keep one text size.
  app.add_systems(Update, systems(fit_menu_labels).run_if(on_join_screen()));
  // The focus a press gave this frame is drawn in the same frame.
  app.add_systems(Update,
                  systems(join_game_focus_visuals).after(join_game_mouse_focus_text_inputs).run_if(on_join_screen()));
  // The system takes the Direct Connect resource directly, so it must not run on the LAN tab,
  // where that resource is removed.
  app.add_systems(Update, systems(join_game_fix_text_input_internals)
                              .run_if(on_join_screen() && resource_exists<JoinGameDirectConnectUi>()));
  app.add_observer(join_game_submit_listener);
  add_lan_list_systems(app);
}

}  // namespace tarn
