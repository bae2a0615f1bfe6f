/*
 * Shows the saves found on disk as a scrolling list, lets the player select, load or delete one,
 * and asks for confirmation before deleting. Mouse and keyboard or gamepad systems both end in
 * perform_list_action or perform_dialog_action, which write the shared resources and the next
 * state. SelectedSave holds the entry that Load acts on, and PendingDeleteSave carries the entry
 * from the list to the dialog. Leaving the dialog for the list runs load_game_setup again, which
 * reads the files afresh, so a deleted save disappears without the rows being edited.
 */
#include "main_menu/load_game_ui/load_game_ui.hpp"

#include <system_error>

#include "asset/server.hpp"
#include "core_game/game_modes.hpp"
#include "localization/runtime/runtime.hpp"
#include "log/log.hpp"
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

auto logger() { return tw::log::target("tarnwright::main_menu::load_game_ui"); }

const Color kRowSelected = Color::srgb(0.2f, 0.2f, 0.3f);
const Color kRow = Color::srgb(0.1f, 0.1f, 0.1f);
const Color kRowHovered = Color::srgb(0.2f, 0.2f, 0.2f);
const Color kRowLine = Color::srgb(0.3f, 0.3f, 0.3f);
const Color kHighlight = Color::srgb(0.95f, 0.95f, 0.6f);

// Saves are matched by path, so two with the same display name stay distinct. With nothing
// selected this is false for any entry.
bool is_selected(const SelectedSave& s, const SaveFileEntry& e) { return s.entry && s.entry->path == e.path; }

// What a button or row of the list is.
enum class ListItem { Row, Load, Back, Delete };

using ListItems = Query<Entity, Has<SaveEntryButton>, Has<LoadButton>, Has<BackButton>, Has<DeleteButton>>;

// Sorts an entity by its marker component. Hover, focus, mouse and keyboard systems go through
// this, so an entity without one of the four markers is ignored by them. A Delete button is an
// entity of its own below the row and is therefore reported as Delete, not as Row.
std::optional<ListItem> list_item(const ListItems& items, Entity e) {
  auto hit = items.get(e);
  if (!hit) return std::nullopt;
  auto [entity, row, load, back, del] = *hit;
  if (row) return ListItem::Row;
  if (load) return ListItem::Load;
  if (back) return ListItem::Back;
  if (del) return ListItem::Delete;
  return std::nullopt;
}

struct Look {
  Color background;
  Color border;
  UiRect widths;
};

// Must agree with what spawn_row and spawn_small_button set at creation; otherwise an item would
// change its appearance for good after the first hover or focus.
Look idle_look(ListItem item, bool selected) {
  if (item == ListItem::Row) return {selected ? kRowSelected : kRow, kRowLine, UiRect::px(0, 0, 0, 1)};
  return {kMenuButton, Color::white(), UiRect::all(Val::Px(2))};
}

// A selected row keeps its selection colour under the pointer or focus, and only its border shows
// the highlight. That way the save Load would act on stays recognisable while the player moves
// through the list.
Look hovered_look(ListItem item, bool selected) {
  if (item == ListItem::Row) return {selected ? kRowSelected : kRowHovered, kHighlight, UiRect::all(Val::Px(2))};
  return {kMenuButtonFocused, kHighlight, UiRect::all(Val::Px(3))};
}

void apply_look(const Look& look, BackgroundColor& bg, BorderColor& border, Node& node) {
  bg.color = look.background;
  border = BorderColor::all(look.border);
  node.border = look.widths;
}

// Makes a plain button without a role. The caller adds the marker component afterwards, and until
// then list_item and the dialog queries do not recognise it.
Entity spawn_small_button(Commands& cmd, Entity parent, float w, float h, const std::string& label, float size,
                          const MainMenuAssets& assets) {
  const Entity b = cmd.spawn(menu_button_node(w, h, 2), Button{}, BackgroundColor{kMenuButton},
                             BorderColor::all(Color::white()), ChildOf{parent})
                       .id();
  // One line that shrinks to the button inside its widest (focused, 3 px) border: "Löschen" is wider than
  // the 60 px Delete button at 14 px.
  cmd.spawn(menu_label(label, assets.font_oxanium_semibold, size, Color::white()),
            TextLayout{Justify::Center, LineBreak::NoWrap}, FittedMenuLabel{size, 8}, ChildOf{b});
  return b;
}

// Spawns one save as a row with name and time on the left and Delete on the right. Returns the row
// and hands the Delete button back through delete_button, since navigation needs both. Row and
// Delete button each carry the entry, so later clicks do not depend on the file list, which is
// local to load_game_setup.
Entity spawn_row(Commands& cmd, Entity list, const SaveFileEntry& e, bool selected, const std::string& delete_label,
                 const MainMenuAssets& assets, Entity& delete_button) {
  Node n;
  n.width = Val::Percent(100);
  // The minimum keeps a long list from squeezing its rows. The 320 px list area holds at most five
  // whole rows of 60 px, and the rest is reached by scrolling.
  n.min_height = Val::Px(60);
  n.padding = UiRect::all(Val::Px(10));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::SpaceBetween;
  n.border = UiRect::px(0, 0, 0, 1);
  const Entity row = cmd.spawn(n, Button{}, BackgroundColor{selected ? kRowSelected : kRow}, BorderColor::all(kRowLine),
                               SaveEntryButton{e}, ChildOf{list})
                         .id();
  Node texts;
  texts.flex_direction = FlexDirection::Column;
  const Entity t = cmd.spawn(texts, ChildOf{row}).id();
  cmd.spawn(menu_label(e.display_name, assets.font_oxanium_semibold, 20, Color::white()), ChildOf{t});
  cmd.spawn(menu_label(format_save_time(e.timestamp), assets.font_oxanium_semibold, 14, menu_grey(0.6f)), ChildOf{t});
  delete_button = spawn_small_button(cmd, row, 60, 28, delete_label, 14, assets);
  cmd.entity(delete_button).insert(DeleteButton{e});
  return row;
}

// Builds the screen from the files present now, on entering the state and again after a language
// change. Selection and focus start over each time, so returning from the delete dialog puts the
// selection on the first save even if the player cancelled.
void load_game_setup(Commands cmd, Res<LoadedLocalization> texts, Res<MainMenuAssets> assets,
                     ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus, ResMut<LoadGameFocusState> state,
                     ResMut<SelectedSave> selected) {
  // The navigation map and the focus are shared between screens, so old edges and the old focus
  // have to go before this screen adds its own.
  clear_menu_focus(*map, *focus);
  state->last_focused.reset();
  const std::vector<SaveFileEntry> saves = list_save_files();
  // Set before the rows are spawned, because spawn_row picks the background from it. An empty list
  // leaves no selection, and the Load action then returns without doing anything.
  selected->entry = saves.empty() ? std::nullopt : std::optional(saves.front());
  const auto& t = texts->main_menu.load_game_screen;
  // Everything hangs below this root. DespawnOnExit removes it with the state, while the
  // OnLoadGameScreen marker lets the language-change system remove it without leaving the state.
  const Entity root =
      cmd.spawn(tw::ui::full_window_centered(), OnLoadGameScreen{}, DespawnOnExit(MenuState::LoadGame)).id();
  Node panel;
  panel.width = Val::Px(600);
  panel.height = Val::Px(500);
  panel.padding = UiRect::all(Val::Px(20));
  panel.border = UiRect::all(Val::Px(2));
  panel.flex_direction = FlexDirection::Column;
  panel.align_items = AlignItems::Center;
  const Entity p = cmd.spawn(panel, BackgroundColor{Color::srgb(0.1f, 0.1f, 0.1f, 0.95f)},
                             BorderColor::all(Color::white()), ChildOf{root})
                       .id();
  auto title = menu_label(t.title, assets->font_oxanium_semibold, 36, Color::white());
  std::get<Node>(title).margin.bottom = Val::Px(20);
  cmd.spawn(std::move(title), ChildOf{p});
  Node scroll;
  scroll.width = Val::Percent(100);
  scroll.height = Val::Px(320);
  scroll.flex_direction = FlexDirection::Column;
  scroll.overflow = Overflow::scroll_y();
  const Entity list =
      cmd.spawn(scroll, ScrollPosition{}, BackgroundColor{menu_grey(0.05f)}, LoadGameScrollArea{}, ChildOf{p}).id();
  std::vector<Entity> rows, deletes;
  if (saves.empty()) {
    auto none = menu_label(t.no_saves, assets->font_oxanium_semibold, 20, menu_grey(0.5f));
    std::get<Node>(none).margin = UiRect::all(Val::Px(20));
    cmd.spawn(std::move(none), ChildOf{list});
  }
  // Row and Delete button are pushed in the same pass, so equal indices belong to the same save,
  // which link_load_game_buttons relies on.
  for (const SaveFileEntry& e : saves) {
    Entity del;
    rows.push_back(spawn_row(cmd, list, e, is_selected(*selected, e), t.delete_, *assets, del));
    deletes.push_back(del);
  }
  Node bottom;
  bottom.width = Val::Percent(100);
  bottom.height = Val::Px(60);
  bottom.margin.top = Val::Px(20);
  bottom.justify_content = JustifyContent::Center;
  bottom.align_items = AlignItems::Center;
  bottom.column_gap = Val::Px(20);
  const Entity b = cmd.spawn(bottom, ChildOf{p}).id();
  const Entity back = spawn_small_button(cmd, b, 120, 40, t.back, 18, *assets);
  const Entity load = spawn_small_button(cmd, b, 120, 40, t.load, 18, *assets);
  // These markers turn the two plain buttons into Back and Load for list_item.
  cmd.entity(back).insert(BackButton{}, Name{"LoadGame::Back"});
  cmd.entity(load).insert(LoadButton{}, Name{"LoadGame::Load"});
  link_load_game_buttons(rows, deletes, load, back, *map);
  // Focus always has a starting point, so keyboard and gamepad work at once: the first row, or
  // Load when there are no saves.
  focus->focused = rows.empty() ? load : rows.front();
}

// Styles every list item whose interaction changed, whatever has the focus.
void load_game_hover_interaction(Query<Entity, const Interaction&, Mut<BackgroundColor>, Mut<BorderColor>, Mut<Node>,
                                       Opt<const SaveEntryButton>, Changed<Interaction>>
                                     changed,
                                 ListItems items, Res<SelectedSave> selected, Commands cmd,
                                 Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets) {
  for (auto [e, interaction, bg, border, node, row] : changed) {
    const auto item = list_item(items, e);
    if (!item) continue;
    // The row component is absent on Load, Back and Delete, so those never count as selected.
    const bool sel = row && is_selected(*selected, row->entry);
    if (interaction == Interaction::Hovered) {
      play_menu_sound(cmd, *server, assets->mouse_over_sound);
      apply_look(hovered_look(*item, sel), *bg, *border, *node);
    } else if (interaction == Interaction::None) {
      // A pressed row gets no colour of its own here; its feedback is the selection colour set by
      // update_save_entry_selection_visuals.
      apply_look(idle_look(*item, sel), *bg, *border, *node);
    } else if (*item != ListItem::Row) {
      bg->color = kMenuButtonPressed;
    }
  }
}

void load_game_focus_visuals(Res<InputFocus> focus, ResMut<LoadGameFocusState> state, ListItems items,
                             Query<Mut<BackgroundColor>, Mut<BorderColor>, Mut<Node>, Opt<const SaveEntryButton>> looks,
                             Res<SelectedSave> selected, Commands cmd, Res<tw::asset::AssetServer> server,
                             Res<MainMenuAssets> assets) {
  // Acts only when the focus differs from the item styled last, so the sound plays once per move
  // and not each frame.
  if (focus->focused == state->last_focused) return;
  // Returns false when the entity is not a list item or lacks the styling components, so the
  // caller can tell whether the focus really landed on something.
  auto restyle = [&](Entity e, bool hovered) {
    const auto item = list_item(items, e);
    auto look = looks.get(e);
    if (!item || !look) return false;
    auto [bg, border, node, row] = *look;
    const bool sel = row && is_selected(*selected, row->entry);
    apply_look(hovered ? hovered_look(*item, sel) : idle_look(*item, sel), *bg, *border, *node);
    return true;
  };
  if (state->last_focused) restyle(*state->last_focused, false);
  // Cleared before the new focus is tried. If that one cannot be styled, last_focused stays empty
  // and the next frame tries again.
  state->last_focused.reset();
  if (!focus->focused || !restyle(*focus->focused, true)) return;
  play_menu_sound(cmd, *server, assets->mouse_over_sound);
  state->last_focused = focus->focused;
}

// Repaints the background of all rows when the selection changes, which also takes the colour off
// the row selected before. Borders are left alone, since they show hover and focus.
void update_save_entry_selection_visuals(Res<SelectedSave> selected,
                                         Query<const SaveEntryButton&, Mut<BackgroundColor>> rows) {
  if (!selected.is_changed()) return;
  for (auto [row, bg] : rows) bg->color = is_selected(*selected, row.entry) ? kRowSelected : kRow;
}

// Bundles what an action may write so that the mouse and keyboard systems can share
// perform_list_action. It holds references to system parameters and must not outlive the call.
struct ListTargets {
  SelectedSave& selected;
  PendingDeleteSave& pending_delete;
  NextState<MenuState>& menu;
  NextState<GameState>& game;
  PendingSaveLoadRequest& load;
  Commands& cmd;
};

// Activating a row only selects it. To load the second save by keyboard, the player activates that
// row, moves to Load and activates that; the path then comes from SelectedSave, not from the
// focus.
void perform_list_action(Entity e, ListItem item, Query<const SaveEntryButton&>& rows,
                         Query<const DeleteButton&>& deletes, ListTargets t) {
  switch (item) {
    case ListItem::Row:
      if (auto r = rows.get(e)) t.selected.entry = r->entry;
      break;
    case ListItem::Load:
      if (!t.selected.entry) return;
      // Copies nothing from the widgets: the request takes the selected path, and the menu is then
      // disabled so that it does not stay up during the load.
      request_save_load({t.load, t.game, t.cmd}, t.selected.entry->path);
      t.menu.set(MenuState::Disabled);
      break;
    case ListItem::Back:
      t.menu.set(MenuState::Main);
      break;
    case ListItem::Delete:
      // delete_confirm_setup reads the pending entry for the name it shows, so it has to be stored
      // along with the request for the dialog state.
      if (auto d = deletes.get(e)) t.pending_delete.entry = d->entry;
      t.menu.set(MenuState::DeleteConfirmation);
      break;
  }
}

void load_game_mouse_interaction(Query<Entity, const Interaction&, Changed<Interaction>> changed, ListItems items,
                                 Query<const SaveEntryButton&> rows, Query<const DeleteButton&> deletes,
                                 ResMut<SelectedSave> selected, ResMut<PendingDeleteSave> pending,
                                 ResMut<NextState<MenuState>> menu, ResMut<NextState<GameState>> game,
                                 ResMut<PendingSaveLoadRequest> load, Commands cmd, Res<tw::asset::AssetServer> server,
                                 Res<MainMenuAssets> assets) {
  // The query yields changed interactions only, so a button held down acts once.
  for (auto [e, interaction] : changed) {
    const auto item = list_item(items, e);
    if (!item || interaction != Interaction::Pressed) continue;
    play_menu_sound(cmd, *server, assets->mouse_click_sound);
    perform_list_action(e, *item, rows, deletes, {*selected, *pending, *menu, *game, *load, cmd});
  }
}

void load_game_keyboard_activation(std::optional<Res<ActiveActionBindings>> bindings,
                                   Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                   Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                   Query<const tw::input::Gamepad&> pads, Res<InputFocus> focus, ListItems items,
                                   Query<const SaveEntryButton&> rows, Query<const DeleteButton&> deletes,
                                   ResMut<SelectedSave> selected, ResMut<PendingDeleteSave> pending,
                                   ResMut<NextState<MenuState>> menu, ResMut<NextState<GameState>> game,
                                   ResMut<PendingSaveLoadRequest> load, Commands cmd,
                                   Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets) {
  // Acts on whatever has the focus, regardless of where the pointer is. An empty focus or one
  // outside the list does nothing and makes no sound.
  if (!interact_pressed(bindings, *keys, *mouse, pads) || !focus->focused) return;
  const auto item = list_item(items, *focus->focused);
  if (!item) return;
  play_menu_sound(cmd, *server, assets->mouse_click_sound);
  perform_list_action(*focus->focused, *item, rows, deletes, {*selected, *pending, *menu, *game, *load, cmd});
}

// Goes back one screen on the step_back action.
template <MenuState Target>
void step_back_to(std::optional<Res<ActiveActionBindings>> bindings,
                  Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                  Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse, Query<const tw::input::Gamepad&> pads,
                  ResMut<NextState<MenuState>> menu) {
  // Without bindings there is no step_back action to look up, so nothing happens. The list uses
  // this with Main as target and the dialog with LoadGame, so stepping back from the dialog leaves
  // the save in place.
  if (bindings && action_input(**bindings, *keys, *mouse, pads).just_pressed((*bindings)->step_back)) menu->set(Target);
}

// The entity itself comes first, then its parents upwards, so a pointer directly on the empty part
// of the scroll area is found as well.
std::vector<Entity> self_and_ancestors(const Query<const ChildOf&>& parents, Entity e) {
  std::vector<Entity> chain{e};
  for (Entity a : ancestors(parents, e)) chain.push_back(a);
  return chain;
}

void load_game_scroll(MessageReader<MouseWheelMessage> wheels, Res<UiHoverMap> hovered, Query<const ChildOf&> parents,
                      Query<Mut<ScrollPosition>, With<LoadGameScrollArea>> areas) {
  for (const MouseWheelMessage& w : wheels.read()) {
    // The pointer is often over something inside the list, so each hovered node is followed
    // upwards until a scroll area turns up. From a save's name that takes three steps: text
    // column, row, list.
    for (const auto& [pointer, entities] : hovered->map)
      for (Entity e : entities)
        for (Entity at : self_and_ancestors(parents, e))
          if (auto area = areas.get(at)) {
            (*area)->y -= load_game_scroll_delta(w);
            return;  // the rest waits for the next frame
          }
  }
}

void delete_confirm_setup(Commands cmd, Res<LoadedLocalization> texts, Res<MainMenuAssets> assets,
                          ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus,
                          ResMut<DeleteConfirmFocusState> state, Res<PendingDeleteSave> pending) {
  clear_menu_focus(*map, *focus);
  state->last_focused.reset();
  const auto& t = texts->main_menu.load_game_screen;
  const Entity root =
      cmd.spawn(tw::ui::full_window_centered(), BackgroundColor{Color::srgb(0, 0, 0, 0.7f)}, OnDeleteConfirmScreen{},
                DeleteConfirmDialog{}, DespawnOnExit(MenuState::DeleteConfirmation))
          .id();
  const Entity p = cmd.spawn(menu_dialog_panel(450), ChildOf{root}).id();
  const MainMenuAssets& a = *assets;
  cmd.spawn(menu_label(t.delete_confirm_title, a.font_oxanium_semibold, 28, Color::white()), ChildOf{p});
  // The fallback covers a dialog opened without a pending entry; confirming then deletes nothing,
  // as perform_dialog_action checks for it.
  cmd.spawn(menu_label(pending->entry ? pending->entry->display_name : "Unknown", a.font_oxanium_semibold, 20,
                       Color::srgb(0.9f, 0.7f, 0.4f)),
            ChildOf{p});
  auto message = menu_label(t.delete_confirm_message, a.font_oxanium_semibold, 16, menu_grey(0.8f));
  std::get<Node>(message).max_width = Val::Px(400);
  cmd.spawn(std::move(message), ChildOf{p});
  Node row;
  row.margin.top = Val::Px(10);
  row.column_gap = Val::Px(20);
  row.justify_content = JustifyContent::Center;
  const Entity r = cmd.spawn(row, ChildOf{p}).id();
  const Entity cancel = spawn_small_button(cmd, r, 120, 40, t.delete_confirm_no, 18, a);
  const Entity confirm = spawn_small_button(cmd, r, 120, 40, t.delete_confirm_yes, 18, a);
  cmd.entity(cancel).insert(DeleteCancelButton{});
  cmd.entity(confirm).insert(DeleteConfirmButton{});
  // Cancel is spawned first and so stands on the left, which is why Confirm lies to its East.
  map->add_symmetrical_edge(cancel, confirm, CompassOctant::East);
  // The focus starts on Cancel, so activating again straight after Delete closes the dialog and
  // keeps the file.
  focus->focused = cancel;
}

using DialogButtons = Query<Entity, Has<DeleteConfirmButton>, Or<With<DeleteConfirmButton>, With<DeleteCancelButton>>>;

// Both answers return to the list. On confirmation the file is removed before the state change is
// requested, so the list built on entering LoadGame no longer finds it.
void perform_dialog_action(bool confirm, const PendingDeleteSave& pending, SelectedSave& selected,
                           NextState<MenuState>& menu) {
  if (confirm && pending.entry) delete_save(*pending.entry, selected);
  menu.set(MenuState::LoadGame);
}

void delete_confirm_focus_visuals(Res<InputFocus> focus, ResMut<DeleteConfirmFocusState> state, DialogButtons dialog,
                                  Query<Mut<BackgroundColor>> looks, Commands cmd, Res<tw::asset::AssetServer> server,
                                  Res<MainMenuAssets> assets) {
  // Same scheme as load_game_focus_visuals, but only the background changes. An entity outside the
  // dialog leaves last_focused empty.
  if (focus->focused == state->last_focused) return;
  if (state->last_focused && dialog.contains(*state->last_focused))
    if (auto bg = looks.get(*state->last_focused)) (*bg)->color = kMenuButton;
  state->last_focused.reset();
  if (!focus->focused || !dialog.contains(*focus->focused)) return;
  if (auto bg = looks.get(*focus->focused)) (*bg)->color = kMenuButtonFocused;
  play_menu_sound(cmd, *server, assets->mouse_over_sound);
  state->last_focused = focus->focused;
}

void delete_confirm_mouse_interaction(Query<Entity, const Interaction&, Changed<Interaction>> changed,
                                      DialogButtons dialog, Res<PendingDeleteSave> pending,
                                      ResMut<SelectedSave> selected, ResMut<NextState<MenuState>> menu, Commands cmd,
                                      Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets) {
  for (auto [e, interaction] : changed) {
    auto hit = dialog.get(e);
    if (!hit) continue;
    // The query admits the two dialog buttons only, so confirm being false means Cancel.
    auto [entity, confirm] = *hit;
    if (interaction == Interaction::Hovered) play_menu_sound(cmd, *server, assets->mouse_over_sound);
    if (interaction != Interaction::Pressed) continue;
    play_menu_sound(cmd, *server, assets->mouse_click_sound);
    perform_dialog_action(confirm, *pending, *selected, *menu);
  }
}

void delete_confirm_keyboard_activation(std::optional<Res<ActiveActionBindings>> bindings,
                                        Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                        Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                        Query<const tw::input::Gamepad&> pads, Res<InputFocus> focus,
                                        DialogButtons dialog, Res<PendingDeleteSave> pending,
                                        ResMut<SelectedSave> selected, ResMut<NextState<MenuState>> menu, Commands cmd,
                                        Res<tw::asset::AssetServer> server, Res<MainMenuAssets> assets) {
  if (!interact_pressed(bindings, *keys, *mouse, pads) || !focus->focused) return;
  auto hit = dialog.get(*focus->focused);
  if (!hit) return;
  auto [entity, confirm] = *hit;
  play_menu_sound(cmd, *server, assets->mouse_click_sound);
  perform_dialog_action(confirm, *pending, *selected, *menu);
}

template <class FocusState>
void clear_screen_navigation(ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus, ResMut<FocusState> s) {
  clear_menu_focus(*map, *focus);
  s->last_focused.reset();
}

}  // namespace

// Wires up the directions for keyboard and gamepad. The vectors must have the same length and
// order, because rows[i] is linked with deletes[i]. With no saves only Back and Load are linked,
// which also keeps front() and back() from being called on empty vectors.
void link_load_game_buttons(const std::vector<Entity>& rows, const std::vector<Entity>& deletes, Entity load,
                            Entity back, DirectionalNavigationMap& map) {
  if (!rows.empty()) {
    map.add_looping_edges(rows, CompassOctant::South);
    map.add_looping_edges(deletes, CompassOctant::South);
    for (std::size_t i = 0; i < rows.size(); ++i) map.add_symmetrical_edge(rows[i], deletes[i], CompassOctant::East);
    // The loops above already gave the last row and last Delete button a South edge to the top, so
    // these edges to Load have to come after them. For rows A, B, C the way down is A, B, C, Load,
    // and North from Load leads to A.
    map.add_edge(rows.back(), load, CompassOctant::South);
    map.add_edge(deletes.back(), load, CompassOctant::South);
    map.add_edge(load, rows.front(), CompassOctant::North);
  }
  map.add_symmetrical_edge(back, load, CompassOctant::East);
}

void delete_save(const SaveFileEntry& entry, SelectedSave& selected) {
  std::error_code ec;
  // remove returns false without setting ec when the file was not there, so both results are
  // tested and the missing-file message is made by hand for the log.
  if (!std::filesystem::remove(entry.path, ec) || ec) {
    const std::string why = ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    logger()->error("Failed to delete save {}: {}", entry.path.string(), why);
  } else {
    logger()->info("Deleted save file: {}", entry.path.string());
  }
  // Works on a copy because replace_extension changes the path in place. The twin shares the
  // save's folder and base name but ends in .ron; the result is not examined, so a save without
  // one passes quietly.
  std::filesystem::path twin = entry.path;
  std::filesystem::remove(twin.replace_extension("ron"), ec);
  // Comes last so that entry can still be read even if the caller passed the selected entry
  // itself, which the reset destroys.
  if (selected.entry && selected.entry->path == entry.path) selected.entry.reset();
}

// Converts a wheel step to pixels, counting a line as 16 px, and doubles it. One line up gives 1 *
// 16 * 2 = 32, and 10 px give 20. load_game_scroll subtracts the result, so a positive delta moves
// towards the top of the list.
float load_game_scroll_delta(const MouseWheelMessage& wheel) {
  const float px = wheel.unit == WheelUnit::Pixel ? wheel.delta.y : wheel.delta.y * 16.0f;
  return 2.0f * px;
}

void add_load_game_systems(App& app) {
  app.init_resource<SelectedSave>()
      .init_resource<LoadGameFocusState>()
      .init_resource<PendingDeleteSave>()
      .init_resource<DeleteConfirmFocusState>();
  app.add_systems(OnEnter(MenuState::LoadGame), load_game_setup);
  app.add_systems(OnExit(MenuState::LoadGame), clear_screen_navigation<LoadGameFocusState>);
  app.add_systems(OnEnter(MenuState::DeleteConfirmation), delete_confirm_setup);
  app.add_systems(OnExit(MenuState::DeleteConfirmation), clear_screen_navigation<DeleteConfirmFocusState>);
  const auto list = in_state(GameState::Menu) && in_state(MenuState::LoadGame);
  // Rebuilds the open list in the new language. The chain keeps the despawn ahead of the setup;
  // the other way round, it could remove the new screen, which has the same marker.
  app.add_systems(
      Update,
      systems(despawn_screen<OnLoadGameScreen>, load_game_setup).chain().run_if(localization_changed() && list));
  // fit_menu_labels runs here and for the dialog because both use spawn_small_button, whose labels
  // have to shrink to their buttons.
  app.add_systems(Update,
                  systems(load_game_hover_interaction, load_game_focus_visuals, update_save_entry_selection_visuals,
                          load_game_mouse_interaction, load_game_keyboard_activation, step_back_to<MenuState::Main>,
                          load_game_scroll, fit_menu_labels)
                      .run_if(list));
  app.add_systems(Update,
                  systems(delete_confirm_focus_visuals, delete_confirm_mouse_interaction,
                          delete_confirm_keyboard_activation, step_back_to<MenuState::LoadGame>, fit_menu_labels)
                      .run_if(in_state(GameState::Menu) && in_state(MenuState::DeleteConfirmation)));
}

}  // namespace tarn
