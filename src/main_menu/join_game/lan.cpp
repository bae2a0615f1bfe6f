// The LAN tab of the join-game screen: its two status texts, the row list that follows DiscoveredLanGames,
// and the rows' Join buttons (only a game of this build's version can be joined).
#include <fmt/format.h>

#include "main_menu/join_game/join_game.hpp"
#include "main_menu/menu_plugin.hpp"
#include "main_menu/menu_ui.hpp"
#include "ui/widgets.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

// Both status texts sit in one of these full-width nodes. Later changes touch only its display
// value, so padding and centring set here last as long as the tab content does.
Node status_node() {
  Node n;
  n.width = Val::Percent(100);
  n.justify_content = JustifyContent::Center;
  n.padding = UiRect::all(Val::Px(10));
  return n;
}

void spawn_lan_searching_text(Commands& cmd, Entity parent, const LoadedLocalization& texts,
                              const MainMenuAssets& assets) {
  cmd.spawn(
      menu_label(texts.main_menu.join_game_screen.lan_searching, assets.font_oxanium_semibold, 18, menu_grey(0.7f)),
      ChildOf{parent});
}

void spawn_lan_no_games_text(Commands& cmd, Entity parent, const LoadedLocalization& texts,
                             const MainMenuAssets& assets) {
  cmd.spawn(
      menu_label(texts.main_menu.join_game_screen.lan_no_games, assets.font_oxanium_semibold, 18, menu_grey(0.6f)),
      ChildOf{parent});
}

// Display::None takes the node out of the layout altogether, so a hidden status text leaves no gap
// above the rows.
void show(Node& n, bool visible) { n.display = visible ? Display::Flex : Display::None; }

// Runs when the list changed and when the LAN content was (re)built.
void update_lan_game_list(Res<DiscoveredLanGames> games, Res<LanTabUi> ui, Commands cmd,
                          Query<Mut<Node>, With<LanSearchingIndicator>> searching,
                          Query<Mut<Node>, With<LanNoGamesMessage>, Without<LanSearchingIndicator>> no_games,
                          Query<Entity, With<LanGameEntry>> rows, Res<LoadedLocalization> texts,
                          Res<MainMenuAssets> assets) {
  // The rows are thrown away and spawned anew on an update, so running this each frame would keep
  // replacing the Join buttons whose Interaction changes lan_join_button_clicks waits for. A
  // changed LanTabUi counts too, because freshly built content has no rows even if the games
  // stayed the same.
  if (!games.is_changed() && !ui.is_changed()) return;
  const bool empty = games->games.empty();
  // At most one status shows: an empty list gives the searching text while the search runs and the
  // no-games text otherwise. One found game hides both, even if the search is still going on.
  for (auto node : searching) show(node.get_mut(), games->searching && empty);
  for (auto node : no_games) show(node.get_mut(), !games->searching && empty);
  // Matches the rows of the previous pass only; the ones queued below are not in this query yet.
  for (Entity e : rows) cmd.entity(e).despawn();
  for (const DiscoveredLanGame* g : sorted_lan_games(*games)) {
    Node n;
    n.width = Val::Percent(100);
    n.align_items = AlignItems::Center;
    n.column_gap = Val::Px(10);
    n.padding = UiRect::all(Val::Px(6));
    const Entity row = cmd.spawn(n, LanGameEntry{}, ChildOf{ui->rows}).id();
    // An incompatible game still gets its row, with a red badge and a greyed Join button, so the
    // player can see that it exists and which version it runs.
    const bool ok = lan_game_compatible(*g);
    spawn_lan_game_entry_row(cmd, row, *g, lan_join_request(*g).host, lan_version_color(ok), ok, *texts, *assets);
  }
}

// Reacts to the change to Pressed, so holding the button down sends one request. The compatible
// flag has to be tested here because the greyed button of an incompatible row is a normal Button
// and still reports presses. The port goes out as text, as from the Direct Connect inputs: 5000
// becomes "5000".
void lan_join_button_clicks(Query<const LanGameJoinButton&, const Interaction&, Changed<Interaction>> buttons,
                            MessageWriter<DirectConnectJoinRequest> requests) {
  for (auto [b, interaction] : buttons)
    if (interaction == Interaction::Pressed && b.compatible)
      requests.write(DirectConnectJoinRequest{b.address, std::to_string(b.port)});
}

}  // namespace

Color lan_version_color(bool compatible) {
  return compatible ? Color::srgb(0.4f, 0.8f, 0.4f) : Color::srgb(0.8f, 0.4f, 0.4f);
}

Entity spawn_lan_tab_content(Commands& cmd, Entity parent, const LoadedLocalization& texts,
                             const MainMenuAssets& assets) {
  Node column;
  column.width = Val::Percent(100);
  column.height = Val::Percent(100);
  column.flex_direction = FlexDirection::Column;
  const Entity c = cmd.spawn(column, ChildOf{parent}).id();
  const Entity searching = cmd.spawn(status_node(), LanSearchingIndicator{}, ChildOf{c}).id();
  spawn_lan_searching_text(cmd, searching, texts, assets);
  // Starts hidden while the searching text starts visible; update_lan_game_list then sets both
  // from the real search state.
  Node hidden = status_node();
  hidden.display = Display::None;
  const Entity none = cmd.spawn(hidden, LanNoGamesMessage{}, ChildOf{c}).id();
  spawn_lan_no_games_text(cmd, none, texts, assets);
  Node list;
  list.width = Val::Percent(100);
  // Takes the height the tab leaves and no more: the rows scroll inside it rather than stretch the panel.
  list.flex_grow = 1;
  // With a zero basis the height comes from the space left over, not from the rows: in a column
  // 400 px high with a 40 px status text the list gets 360 px, whether it holds three rows or
  // thirty.
  list.flex_basis = Val::Px(0);
  list.flex_direction = FlexDirection::Column;
  list.row_gap = Val::Px(6);
  list.overflow = Overflow{OverflowAxis::Visible, OverflowAxis::Scroll};
  return cmd.spawn(list, ScrollPosition{}, WheelScroll{}, LanGameScrollArea{}, ChildOf{c}).id();
}

// The colour and the flag are taken as given, so the caller must derive both from the same game;
// update_lan_game_list computes the flag once and uses it for both.
void spawn_lan_game_entry_row(Commands& cmd, Entity row, const DiscoveredLanGame& game, const std::string& address,
                              Color version_color, bool compatible, const LoadedLocalization& texts,
                              const MainMenuAssets& assets) {
  auto name = menu_label(game.name, assets.font_oxanium_semibold, 18, kMenuLabel);
  // The name takes the spare width, which pushes the badge and the Join button to the right end of
  // the row.
  std::get<Node>(name).flex_grow = 1;
  cmd.spawn(name, ChildOf{row});
  Node badge;
  badge.padding = UiRect::px(8, 8, 4, 4);
  badge.border = UiRect::all(Val::Px(1));
  badge.margin.right = Val::Px(10);
  const Entity b =
      cmd.spawn(badge, BackgroundColor{menu_grey(0.12f)}, BorderColor::all(version_color), ChildOf{row}).id();
  cmd.spawn(menu_label(fmt::format("v{}", game.version), assets.font_oxanium_semibold, 14, version_color), ChildOf{b});
  const Color bg = compatible ? Color::srgb(0.2f, 0.5f, 0.2f) : menu_grey(0.3f);
  const Color border = compatible ? Color::srgb(0.4f, 0.7f, 0.4f) : menu_grey(0.4f);
  // The button carries its own address, port and flag, so a click needs no lookup in a game list
  // that may have changed since.
  const Entity join = cmd.spawn(menu_button_node(80, 32, 2), Button{}, BackgroundColor{bg}, BorderColor::all(border),
                                LanGameJoinButton{address, game.port, compatible}, ChildOf{row})
                          .id();
  cmd.spawn(menu_label(texts.main_menu.join_game_screen.join, assets.font_oxanium_semibold, 14,
                       compatible ? kMenuLabel : menu_grey(0.5f)),
            ChildOf{join});
}

void add_lan_list_systems(App& app) {
  const auto on_screen = in_state(GameState::Menu) && in_state(MenuState::JoinGame);
  // LanTabUi and DiscoveredLanGames are plain Res parameters of the system, so it may run only
  // while both exist; with the Direct Connect tab open there is no LanTabUi.
  app.add_systems(Update,
                  systems(update_lan_game_list)
                      .run_if(on_screen && resource_exists<LanTabUi>() && resource_exists<DiscoveredLanGames>()));
  app.add_systems(Update, systems(lan_join_button_clicks).run_if(on_screen));
}

}  // namespace tarn
