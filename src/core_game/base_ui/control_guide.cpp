/*
 * Builds the control guide's frame and refills it with rows for the actions that fit the current
 * situation. create_control_guide_ui has to run first: it stores the list node in
 * ControlGuidePanel, and update_control_guide_ui does nothing until that resource exists. Each
 * update empties the list, folds the game's states into a GuideSituation, picks a mode from it,
 * turns the mode into labelled entries and drops those whose condition fails. The functions for
 * mode, entries and glyphs work only on their arguments, while the update system gathers the
 * world's state and spawns the nodes.
 */
#include "core_game/base_ui/control_guide.hpp"

#include <array>

#include "splash_screen/controller_global/glyphs.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

constexpr float kGuideFontPx = 14.5f;

TextFont guide_font(const BaseUiAssets& fonts, float size) {
  TextFont f;
  f.asset = fonts.oxanium_regular;
  f.font_size = size;
  return f;
}

// A row before its glyphs are looked up: the member pointer picks the action out of whichever
// ActionMapResource is supplied later, and the label points into the localization texts, so a spec
// must not outlive those texts.
struct EntrySpec {
  ActionGlyphs ActionMapResource::*action;
  const std::string* label;
  GuideCondition condition;
};

// The order inside each braced list is the order of the rows on screen. The same action can carry
// another label per mode: interact reads as select_building in BuildingSelect and as
// place_building in BuildingPlace.
std::vector<EntrySpec> entry_specs(ControlGuideMode mode, const LoadedLocalization& texts) {
  using A = ActionMapResource;
  using C = GuideCondition;
  const auto& g = texts.core.ui.global_focus.control_descriptions;
  const auto& m = texts.core.ui.mekframe_focus.control_descriptions;
  const auto& p = texts.core.ui.popup_focus.control_descriptions;
  switch (mode) {
    case ControlGuideMode::Loading:
      return {};
    case ControlGuideMode::Global:
      return {{&A::move, &g.move_focus, C::MovementAllowed},
              {&A::look, &g.look_around, C::CameraAllowed},
              {&A::zoom, &g.zoom, C::CameraAllowed},
              {&A::enter_mekframe_mode, &g.enter_mekframe, C::HasMekframe},
              {&A::toggle_menu, &g.toggle_menu, C::Always},
              {&A::interact, &g.interact_building, C::BuildingAllowed},
              {&A::cycle_global_view, &g.cycle_view, C::Always}};
    case ControlGuideMode::MekframeMoving:
      return {{&A::move, &m.move_focus, C::MovementAllowed},
              {&A::jump, &m.jump, C::MovementAllowed},
              {&A::look, &m.look_around, C::CameraAllowed},
              {&A::building_mode, &m.enter_building_mode, C::CanBuild},
              {&A::delete_building, &m.delete_mode, C::Always},
              {&A::interact, &m.interact, C::Always},
              {&A::exit_to_root_mode, &m.exit_mekframe, C::Always},
              {&A::change_mekframe, &m.change_mekframe, C::HasTwoMekframes},
              {&A::mekframe_information, &m.mekframe_information, C::Always}};
    case ControlGuideMode::BuildingSelect:
      return {{&A::interact, &m.select_building, C::Always}, {&A::step_back, &m.step_back, C::Always}};
    case ControlGuideMode::BuildingPlace:
      return {{&A::interact, &m.place_building, C::Always},
              {&A::step_back, &m.cancel_placement, C::Always},
              {&A::rotate_object, &m.rotate_building, C::Always},
              {&A::delete_building, &m.delete_mode, C::Always},
              {&A::mirror_building, &m.mirror_building, C::Always}};
    case ControlGuideMode::Deleting:
      return {{&A::interact, &m.confirm_delete, C::Always}, {&A::step_back, &m.cancel_delete, C::Always}};
    case ControlGuideMode::Mining:
      return {{&A::interact, &m.interact, C::Always},
              {&A::mekframe_information, &m.mekframe_information, C::Always},
              {&A::exit_to_root_mode, &m.exit_mekframe, C::Always}};
    case ControlGuideMode::InMenu:
      return {{&A::interact, &texts.core.ui.main_menu_focus.control_descriptions.use_menu, C::Always}};
    case ControlGuideMode::Popup:
      return {{&A::navigate, &p.navigate, C::Always},
              {&A::interact, &p.interact, C::Always},
              {&A::step_back, &p.step_back, C::Always}};
  }
  // Every enumerator returns inside the switch, so this is reached only by a value outside the
  // enum.
  return {};
}

// The one local player's mekframe has a mining task.
bool local_player_mining(const ControlGuidePlayers& players, const ControlGuideMining& mining) {
  // Without a single matching local player the result is false, and the mode is then decided by
  // the pilot's state.
  const auto player = players.single();
  return player && mining.contains(player->entity);
}

// A permissions component whose kinds are empty counts as no permission, and so does having no
// such component at all.
bool any_building_permitted(const ControlGuidePermits& permits) {
  for (const BuildPermissions& p : permits)
    if (!p.kinds.empty()) return true;
  return false;
}

void spawn_row(Commands& cmd, Entity rows, const ControlGuideEntry& entry, const RowGlyphs& glyphs,
               const BaseUiAssets& fonts) {
  Node n;
  n.min_width = Val::Percent(100);
  n.max_width = Val::Percent(100);
  n.padding = UiRect::px(0, 0, 5, 5);
  n.border = UiRect::px(0, 0, 1, 1);
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::FlexStart;
  Entity row = cmd.spawn(n, BorderColor::all(Color::white())).id();
  // The icons are added before the label, so the child order puts the glyphs ahead of the text.
  spawn_glyph_icons(cmd, row, glyphs.images, glyphs.width, glyphs.height);
  cmd.entity(row).add_child(
      cmd.spawn(Text{entry.label}, guide_font(fonts, kGuideFontPx), TextColor{Color::white()}).id());
  cmd.entity(rows).add_child(row);
}

}  // namespace

// The order of the tests is the priority: popup, then the game mode, then mining, then the pilot's
// state.
ControlGuideMode decide_control_guide_mode(const GuideSituation& s) {
  // Tested ahead of the switch, so an open popup shows its own hints even while the game mode is
  // Loading.
  if (s.popup) return ControlGuideMode::Popup;
  switch (s.mode) {
    case GameMode::Loading:
    case GameMode::StageTwoLoading:
      return ControlGuideMode::Loading;
    case GameMode::Global:
      return ControlGuideMode::Global;
    case GameMode::MainMenu:
    case GameMode::Settings:
      return ControlGuideMode::InMenu;
    // Only this mode goes on to the finer checks below; the other modes have returned by now.
    case GameMode::Mekframe:
      break;
  }
  // Mining comes before the pilot's state, so a pilot in Building whose mekframe is mining gets
  // the Mining rows. An empty `pilot` equals neither Deleting nor Building and ends in
  // MekframeMoving.
  if (s.mining) return ControlGuideMode::Mining;
  if (s.pilot == MekframeStates::Deleting) return ControlGuideMode::Deleting;
  if (s.pilot == MekframeStates::Building)
    return s.placing_building ? ControlGuideMode::BuildingPlace : ControlGuideMode::BuildingSelect;
  return ControlGuideMode::MekframeMoving;
}

// Reduces the input restrictions to plain flags, so condition_holds needs no access to the world.
GuideContext guide_context(const InputOverrideState& o, std::size_t mekframes, bool any_permitted) {
  GuideContext c;
  c.mekframes = mekframes;
  c.any_building_permitted = any_permitted;
  c.movement_allowed = input_open(o, InputCategory::Movement);
  c.camera_allowed = input_open(o, InputCategory::Camera);
  c.building_allowed = input_open(o, InputCategory::Building);
  return c;
}

// With one mekframe HasMekframe holds and HasTwoMekframes does not, so the guide offers entering a
// mekframe but not changing between them.
bool condition_holds(GuideCondition c, const GuideContext& ctx) {
  switch (c) {
    case GuideCondition::Always:
      return true;
    case GuideCondition::HasMekframe:
      return ctx.mekframes >= 1;
    case GuideCondition::HasTwoMekframes:
      return ctx.mekframes >= 2;
    case GuideCondition::CanBuild:
      // Both halves are needed: a permitted building kind is no use while building input is
      // closed, and open input is no use with nothing permitted.
      return ctx.any_building_permitted && ctx.building_allowed;
    case GuideCondition::MovementAllowed:
      return ctx.movement_allowed;
    case GuideCondition::CameraAllowed:
      return ctx.camera_allowed;
    case GuideCondition::BuildingAllowed:
      return ctx.building_allowed;
  }
  return false;
}

std::vector<ControlGuideEntry> control_guide_entries(ControlGuideMode mode, const LoadedLocalization& texts,
                                                     const ActionMapResource& actions, bool dialogue_playing) {
  std::vector<ControlGuideEntry> out;
  // Returns before the dialogue entry is added, so Loading yields no entries even while a dialogue
  // plays.
  if (mode == ControlGuideMode::Loading) return out;
  // Glyphs and label are copied into the entry here, so the result no longer depends on `texts` or
  // `actions`. Global gives seven entries this way, and eight with the dialogue skip.
  for (const EntrySpec& s : entry_specs(mode, texts)) out.push_back({actions.*s.action, *s.label, s.condition});
  if (dialogue_playing)
    out.push_back(
        {actions.skip_dialogue, texts.core.ui.global_focus.control_descriptions.skip_dialogue, GuideCondition::Always});
  return out;
}

// Removes entries in place and keeps the order of the rest. In Global with no mekframe and the
// camera closed, look, zoom and enter_mekframe_mode drop out, which leaves four of the seven.
std::vector<ControlGuideEntry> visible_entries(std::vector<ControlGuideEntry> entries, const GuideContext& ctx) {
  std::erase_if(entries, [&](const ControlGuideEntry& e) { return !condition_holds(e.condition, ctx); });
  return entries;
}

RowGlyphs row_glyphs(const ActionGlyphs& g, DeviceFamily family, const GamepadIcons* icons) {
  RowGlyphs out;
  const bool pad = family == DeviceFamily::Xbox || family == DeviceFamily::SteamDeck;
  // All three must hold for gamepad images. A pad user whose icons are not there, or whose action
  // has no gamepad glyphs, falls through to the keyboard images rather than getting a row without
  // icons.
  if (pad && icons != nullptr && !g.gamepad_glyphs.empty()) {
    out.images = icons->images(g.gamepad_glyphs);
    // Without a size of its own the action keeps the 40 by 40 default of RowGlyphs.
    if (g.gamepad_glyph_size)
      std::tie(out.width, out.height) = std::pair{g.gamepad_glyph_size->x, g.gamepad_glyph_size->y};
    return out;
  }
  // The list of glyphs wins over the single glyph, which is used only when the list is empty.
  out.images = g.keyboard_glyphs.empty() ? std::vector{g.keyboard_glyph} : g.keyboard_glyphs;
  if (g.keyboard_glyph_size)
    std::tie(out.width, out.height) = std::pair{g.keyboard_glyph_size->x, g.keyboard_glyph_size->y};
  return out;
}

void create_control_guide_ui(Commands cmd, Res<LoadedLocalization> texts, Res<BaseUiAssets> fonts) {
  Node header;
  header.min_width = Val::Percent(100);
  header.padding = UiRect::px(0, 0, 5, 5);
  header.border = UiRect::px(0, 0, 1, 1);
  header.align_items = AlignItems::Center;
  header.justify_content = JustifyContent::Center;
  Entity head = cmd.spawn(header, BorderColor::all(Color::white())).id();
  TextFont title_font;
  title_font.asset = fonts->oxanium_bold;
  title_font.font_size = 20;
  cmd.entity(head).add_child(cmd.spawn(Text{texts->core.ui.global_focus.control_descriptions.title}, title_font,
                                       TextColor{Color::white()}, ControlGuideHeaderText{})
                                 .id());
  Entity panel = spawn_slide_out_panel(cmd).id();
  Node list;
  list.min_width = Val::Percent(100);
  list.max_width = Val::Percent(100);
  list.flex_direction = FlexDirection::Column;
  Entity l = cmd.spawn(list).id();
  // The header is a sibling of the list and not its child, so clearing the list on each update
  // leaves the title standing.
  cmd.entity(panel).add_children({head, l});
  cmd.insert_resource(ControlGuidePanel{l});
}

void update_control_guide_ui(std::optional<Res<ControlGuidePanel>> panel, Query<Entity, With<tw::ui::Node>> nodes,
                             std::optional<Res<LoadedLocalization>> loc, std::optional<Res<BaseUiAssets>> ui_fonts,
                             std::optional<Res<InputOverrideState>> input,
                             std::optional<Res<State<GameMode>>> game_mode,
                             std::optional<Res<State<MekframeStates>>> pilot,
                             std::optional<Res<State<BuildingPlacementMode>>> placing, ControlGuidePlayers players,
                             ControlGuideMining mining, std::optional<Res<ActionMapResource>> actions,
                             std::optional<Res<DialogueDisplayState>> dialogue, Query<Entity, With<Mekframe>> mekframes,
                             ControlGuidePermits permits, std::optional<Res<ControllerType>> controller,
                             std::optional<Res<GamepadIcons>> icons, Commands cmd) {
  // The stored entity may no longer be a live node, so it is looked up before any command is aimed
  // at it.
  if (!panel || !nodes.contains((*panel)->list)) return;
  const Entity list = (*panel)->list;
  // Present whenever the panel is: it is built from the texts and fonts, after the input layer.
  if (!loc || !ui_fonts || !input) throw std::runtime_error("control guide: texts, fonts or input overrides missing");
  const Res<LoadedLocalization>& texts = *loc;
  const Res<BaseUiAssets>& fonts = *ui_fonts;
  const Res<InputOverrideState>& overrides = *input;
  // Clearing comes before the returns below, so a situation without rows leaves an empty list and
  // not the rows of the previous one.
  cmd.entity(list).despawn_children();

  // A state resource that is absent leaves its default in place. Without a GameMode state the mode
  // stays Loading, and the loading text is shown unless a popup is open.
  GuideSituation s;
  if (game_mode) s.mode = (*game_mode)->get();
  s.popup = overrides->popup_open;
  if (pilot) s.pilot = (*pilot)->get();
  // Any placement state other than the base one counts as a building chosen, which separates
  // BuildingPlace from BuildingSelect.
  if (placing) s.placing_building = !(*placing)->get().is_base();
  s.mining = local_player_mining(players, mining);
  const ControlGuideMode mode = decide_control_guide_mode(s);

  // Loading has no entries, so a single line of text takes the place of the rows.
  if (mode == ControlGuideMode::Loading) {
    Node holder;
    holder.margin = UiRect::all(Val::Px(10));
    cmd.entity(list).add_child(
        cmd.spawn(Text{texts->general.loading}, guide_font(*fonts, kGuideFontPx), TextColor{Color::white()}, holder)
            .id());
    return;
  }
  const bool talking = dialogue && (*dialogue)->phase != DialoguePhase::Idle;
  const GuideContext ctx = guide_context(*overrides, mekframes.count(), any_building_permitted(permits));
  // The glyphs come from the action map, so without it there is nothing to show and the list stays
  // empty.
  const auto entries = actions ? visible_entries(control_guide_entries(mode, *texts, **actions, talking), ctx)
                               : std::vector<ControlGuideEntry>{};
  if (entries.empty()) return;
  Node rows_node;
  rows_node.width = Val::Percent(100);
  rows_node.flex_direction = FlexDirection::Column;
  Entity rows = cmd.spawn(rows_node).id();
  // Until a controller type is known the rows show keyboard glyphs.
  const DeviceFamily family = controller ? (*controller)->family : DeviceFamily::KeyboardMouse;
  for (const auto& e : entries) spawn_row(cmd, rows, e, row_glyphs(e.glyphs, family, get_ptr(icons)), *fonts);
  cmd.entity(list).add_child(rows);
}

// Either change is enough: choosing a building alters the rows while the pilot's state stays
// Building.
Condition control_guide_mekframe_state_changed() {
  return state_changed<MekframeStates>() || state_changed<BuildingPlacementMode>();
}

Condition input_restrictions_changed() {
  using Flags = std::array<bool, 5>;
  // Compares the flags with those of the previous call. `last` starts empty and an empty optional
  // differs from any value, so the first call that finds the resource returns true. While the
  // resource is absent, `last` is left as it was.
  return Condition([](std::optional<Res<InputOverrideState>> o, Local<std::optional<Flags>> last) {
    if (!o) return false;
    // A flag left out of this array would not trigger a rebuild when it changes. The array's size
    // in Flags has to grow with it.
    const Flags now{(*o)->popup_open, (*o)->movement_disabled, (*o)->building_disabled, (*o)->camera_disabled,
                    (*o)->menu_disabled};
    const bool changed = *last != now;
    *last = now;
    return changed;
  });
}

Condition dialogue_playing_changed() {
  return Condition([](std::optional<Res<DialogueDisplayState>> d, Local<std::optional<bool>> last) {
    if (!d) return false;
    // Only the step between Idle and not Idle counts, so moving from one non-idle phase to another
    // does not rebuild the rows.
    const bool playing = (*d)->phase != DialoguePhase::Idle;
    const bool changed = *last != playing;
    *last = playing;
    return changed;
  });
}

Condition build_permissions_changed() {
  // The Changed filter does the detecting here, so no last value is kept as in the two conditions
  // above.
  return Condition(
      [](Query<Entity, Changed<BuildPermissions>, With<BuildPermissionsSingleton>> q) { return !q.is_empty(); });
}

}  // namespace tarn
