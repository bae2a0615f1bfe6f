/*
 * Puts up and takes down a pop-up panel with the active mekframe's inventory grid, and keeps its
 * header text inside its box. The toggle system spawns the panel and raises the pop-up
 * restriction; the same toggle, the close button or a step back despawns it and lowers the
 * restriction again. No open flag is kept: the panel counts as open while an entity carries
 * MekframeInfoPopup, and each system finds it by that marker. A language change despawns the panel
 * and builds a new one from the current texts, after which the header is fitted again.
 */
#include "core_game/mekframes/info_ui/info_ui.hpp"

#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/panic.hpp"
#include "core_game/players.hpp"
#include "core_game/step_back.hpp"
#include "game_state.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "ui/text_fit.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

// The header's box: 250 px less its 4 px padding on both sides. A longer header (another language, the fallback
// font) shrinks to fit rather than wrapping out of the box.
constexpr float kHeaderWidth = 250.0f - 2 * 4.0f;
// The size each fit starts from and the smallest it may shrink to.
constexpr float kHeaderSize = 26.0f;
constexpr float kHeaderMinSize = 12.0f;

Color panel_grey() { return Color::srgb(0.804f, 0.804f, 0.804f, 1.0f); }
Color header_ink() { return Color::srgb(0.373f, 0.373f, 0.471f, 1.0f); }

TextFont face(const tw::asset::Handle<tw::asset::Font>& f, float size) {
  TextFont t;
  t.asset = f;
  t.font_size = size;
  return t;
}

// A grey box holding one text; returns the box and the text.
std::pair<Entity, Entity> label_box(Commands& cmd, Node box, const std::string& text, TextFont font) {
  // The box arrives by value, so these two settings replace whatever alignment the caller chose
  // without touching the caller's own node.
  box.align_items = AlignItems::Center;
  box.justify_content = JustifyContent::Center;
  const Entity b = cmd.spawn(box, BackgroundColor{panel_grey()}).id();
  const Entity t = cmd.spawn(Text{text}, font, TextColor{header_ink()}).id();
  cmd.entity(b).add_child(t);
  return {b, t};
}

// The button is absolutely positioned, so it takes no room in the panel's column. Its -4 px
// offsets match the width of the panel's 4 px border.
Entity spawn_close_button(Commands& cmd, const BaseUiAssets& fonts, const LoadedLocalization& texts) {
  Node n;
  n.position_type = PositionType::Absolute;
  n.right = Val::Px(-4);
  n.top = Val::Px(-4);
  n.width = n.height = Val::Px(25);
  n.padding = UiRect::px(0, 0, 3, 0);
  n.border = UiRect::all(Val::Px(4));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  // The marker is what ties a press to handle_mekframe_info_close_button; Button alone would not
  // be found by that query.
  const Entity b = cmd.spawn(Button{}, n, BorderColor::all(panel_grey()), MekframeInfoCloseButton{}).id();
  cmd.entity(b).add_child(cmd.spawn(Text{texts.core.buildings.close}, face(fonts.oxanium_bold, 16),
                                    TextColor{Color::srgb(0.682f, 0.682f, 0.682f, 0.96f)})
                              .id());
  return b;
}

// Counts the slots of the active mekframe's inventory. With no match the result stays empty, which
// spawn_mekframe_info_panel answers with a panic; with several matches the last one visited wins.
template <class Inventories>
std::optional<std::size_t> active_slot_count(Inventories&& active) {
  std::optional<std::size_t> n;
  for (const auto& inv : active) n = inv.inner.slots.size();
  return n;
}

// Tells whether the information action was pressed on any device. Each binding is optional and
// each device pointer may be null, so both are tested before use. It asks for just_pressed rather
// than a held state, so that keeping the key down does not open and close the panel over and over.
bool info_action_triggered(const ActiveActionBindings* b, const tw::input::ButtonInput<tw::input::KeyCode>* keys,
                           const tw::input::ButtonInput<tw::input::MouseButton>* mouse,
                           Query<const tw::input::Gamepad&>& pads) {
  if (!b) return false;
  const auto& a = b->mekframe_information;
  if (a.key && keys && keys->just_pressed(*a.key)) return true;
  if (a.mouse_button && mouse && mouse->just_pressed(*a.mouse_button)) return true;
  // Without a gamepad binding there is nothing to ask the pads; otherwise one pad with the button
  // just pressed is enough.
  if (!a.gamepad_button) return false;
  for (const auto& pad : pads)
    if (pad.just_pressed(*a.gamepad_button)) return true;
  return false;
}

}  // namespace

InventoryGridStyle mekframe_info_grid_style() {
  InventoryGridStyle s;
  s.padding = UiRect::px(12, 8, 8, 8);
  s.columns = 4;
  s.grid_background = Color::srgb(0.1f, 0.1f, 0.15f, 0.3f);
  s.slot_background = Color::srgb(0.05f, 0.05f, 0.08f, 0.2f);
  s.slot_border = Color::srgb(0.65f, 0.68f, 0.82f, 0.85f);
  s.count_color = Color::srgb(0.85f, 0.85f, 0.9f, 0.95f);
  s.tooltip_background = Color::srgb(0.05f, 0.05f, 0.08f, 0.95f);
  s.tooltip_border = Color::srgb(0.6f, 0.6f, 0.95f, 1.0f);
  s.tooltip_text_color = Color::srgb(0.95f, 0.95f, 1.0f, 1.0f);
  // Four cells of 50 px with three gaps of 5 px make a row of 4 * 50 + 3 * 5 = 215 px, padding not
  // counted. A 48 px icon leaves 1 px free on each side of its cell, so raise both sizes together.
  s.cell_size = 50;
  s.icon_size = 48;
  s.gap = 5;
  s.count_font_size = 12;
  s.tooltip_font_size = 16;
  return s;
}

void spawn_mekframe_info_panel(Commands& cmd, const BaseUiAssets& fonts, const LoadedLocalization& texts,
                               std::optional<std::size_t> slots) {
  // Checked before the first spawn, so a failure leaves no half-built panel, and *slots further
  // down can be read without another test.
  if (!slots) panic("mekframe_info: Active mekframe not found in Mekframe mode");
  Node root;
  root.width = Val::Px(700);
  root.height = root.min_height = Val::Px(400);
  // The automatic side margins centre the panel horizontally.
  root.margin = UiRect{Val::Auto(), Val::Auto(), Val::Percent(15), Val::Px(0)};
  root.border = UiRect::all(Val::Px(4));
  root.flex_direction = FlexDirection::Column;
  root.align_content = AlignContent::FlexStart;
  // MekframeInfoPopup on the root is what all the closing systems and the rebuild search for, and
  // DespawnOnExit ties the panel to GameState::Game.
  const Entity panel = cmd.spawn(root, BackgroundColor{Color::srgb(0.078f, 0.078f, 0.082f, 0.8f)},
                                 BorderColor::all(panel_grey()), MekframeInfoPopup{}, DespawnOnExit(GameState::Game))
                           .id();
  Node header;
  header.width = Val::Px(250);
  header.height = Val::Px(28);
  header.margin = UiRect::px(10, 0, 10, 0);
  header.padding = UiRect::all(Val::Px(4));
  const auto& info = texts.core.mekframe.info_ui;
  const auto [head, head_text] = label_box(cmd, header, info.header, face(fonts.oxanium_bold, kHeaderSize));
  // Only this text gets the marker, so fit_mekframe_info_header never resizes the inventory
  // heading made by the same helper below.
  cmd.entity(head_text).insert(MekframeInfoHeaderText{});

  Node body;
  body.width = body.min_width = Val::Percent(100);
  // A minimum height of zero lets the row become smaller than its content, and the grow factor
  // gives it the height left under the header.
  body.min_height = Val::Px(0);
  body.padding = UiRect::all(Val::Px(10));
  body.flex_grow = 1;
  const Entity row = cmd.spawn(body).id();
  Node left;
  left.width = Val::Percent(40);
  left.height = Val::Percent(100);
  left.min_height = Val::Px(0);
  left.padding = UiRect::all(Val::Px(10));
  left.flex_direction = FlexDirection::Column;
  // Copies the left column's settings, then changes the width so that 40 and 60 percent fill the
  // row. A setting added to left after this line would not reach the right column.
  Node right = left;
  right.width = Val::Percent(60);
  right.border = UiRect::all(Val::Px(2));
  const Entity right_col =
      cmd.spawn(right, BorderColor::all(panel_grey()), BackgroundColor{Color::srgb(0.078f, 0.078f, 0.082f, 0.65f)})
          .id();
  Node inv_header;
  inv_header.width = Val::Px(164);
  inv_header.height = Val::Px(20);
  inv_header.margin = UiRect::px(-2, 0, -4, 0);
  inv_header.padding = UiRect::px(0, 0, 2, 0);
  const Entity inv_head = label_box(cmd, inv_header, info.inventory_header, face(fonts.oxanium_medium, 16)).first;
  // The grid is built for a fixed number of slots, but refers to its inventory as the active
  // mekframe's rather than by an entity.
  const Entity grid = spawn_inventory_grid(cmd, fonts.oxanium_regular, *slots, InventoryRef::active_mekframe(),
                                           mekframe_info_grid_style());
  cmd.entity(right_col).add_children({inv_head, grid});
  cmd.entity(row).add_children({cmd.spawn(left).id(), right_col});
  // The order of the children is the order in the column: header above, row below. The close
  // button between them does not shift the row, being absolutely positioned.
  cmd.entity(panel).add_children({head, spawn_close_button(cmd, fonts, texts), row});
}

// Decides between opening and closing by whether a panel exists. Each ShowPopup written here needs
// one HidePopup later, which every closing path in these systems writes along with its despawn.
void handle_mekframe_info_toggle(std::optional<Res<ActiveActionBindings>> bindings,
                                 std::optional<Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                                 std::optional<Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
                                 Query<const tw::input::Gamepad&> pads, Query<Entity, With<MekframeInfoPopup>> open,
                                 Query<const MekframeInventory&, With<ActiveMekFrame>> active,
                                 std::optional<Res<BaseUiAssets>> fonts, std::optional<Res<LoadedLocalization>> texts,
                                 MessageWriter<InputRestrictionEvent> restrictions, Commands cmd) {
  if (!info_action_triggered(get_ptr(bindings), get_ptr(keys), get_ptr(mouse), pads)) return;
  if (!open.is_empty()) {
    // Closing needs neither fonts nor texts, so this branch comes before they are unwrapped.
    for (Entity e : open) cmd.entity(e).despawn();
    restrictions.write(InputRestrictionEvent{InputRestrictionEvent::Kind::HidePopup, std::nullopt});
    return;
  }
  restrictions.write(InputRestrictionEvent{InputRestrictionEvent::Kind::ShowPopup, std::nullopt});
  // value() throws std::bad_optional_access if the fonts or texts resource is absent, so both must
  // exist by the time the panel can be opened.
  spawn_mekframe_info_panel(cmd, *fonts.value(), *texts.value(), active_slot_count(active));
}

void handle_mekframe_info_close_button(
    Commands cmd, Query<const Interaction&, Changed<Interaction>, With<MekframeInfoCloseButton>> buttons,
    Query<Entity, With<MekframeInfoPopup>> open, MessageWriter<InputRestrictionEvent> restrictions) {
  bool pressed = false;
  // The query yields only buttons whose Interaction changed, so a button held down does not count
  // as a new press on later frames.
  for (const Interaction& i : buttons) pressed = pressed || i == Interaction::Pressed;
  const auto panel = open.single();
  if (!pressed || !panel) return;
  cmd.entity(*panel).despawn();
  restrictions.write(InputRestrictionEvent{InputRestrictionEvent::Kind::HidePopup, std::nullopt});
}

// Acts only on a request that is active and not yet handled. With no panel open it returns before
// setting handled, leaving the request to other screens.
void handle_mekframe_info_step_back(ResMut<StepBackRequest> request, Query<Entity, With<MekframeInfoPopup>> open,
                                    MessageWriter<InputRestrictionEvent> restrictions, Commands cmd) {
  if (!request.get().active || request.get().handled || open.is_empty()) return;
  for (Entity e : open) cmd.entity(e).despawn();
  restrictions.write(InputRestrictionEvent{InputRestrictionEvent::Kind::HidePopup, std::nullopt});
  request->handled = true;
}

void fit_mekframe_info_header(std::optional<ResMut<UiFonts>> fonts, std::optional<Res<tw::asset::AssetServer>> server,
                              Query<Mut<TextFont>, const Text&, With<MekframeInfoHeaderText>> headers) {
  // The shaping cache the measure fills is a memo, not a change of the fonts.
  UiFonts* measure = fonts ? &(*fonts).bypass_change_detection() : nullptr;
  const tw::asset::AssetServer* assets = server ? &(*server).get() : nullptr;
  for (auto [font, text] : headers) {
    // Works on a copy, whose name hides the face() helper inside this loop. Measuring starts from
    // the full size and not from the current one, so a header shrunk for a long text grows back
    // when a shorter one fits.
    TextFont face = font.get();
    face.font_size = kHeaderSize;
    const float size =
        measure ? fitted_font_size(*measure, assets, text.value, face, kHeaderWidth, kHeaderMinSize) : face.font_size;
    // Reads through get() and writes only on a difference, so a header that already fits is not
    // marked as changed on every run.
    if (font.get().font_size != size) font->font_size = size;
  }
}

// Writes no restriction event: the panel is replaced, not closed, so the pop-up raised on opening
// still stands and must be lowered only once.
void refresh_mekframe_info_ui(Query<Entity, With<MekframeInfoPopup>> open,
                              Query<const MekframeInventory&, With<ActiveMekFrame>> active, Res<BaseUiAssets> fonts,
                              Res<LoadedLocalization> texts, Commands cmd) {
  const auto panel = open.single();
  if (!panel) return;
  cmd.entity(*panel).despawn();
  spawn_mekframe_info_panel(cmd, *fonts, *texts, active_slot_count(active));
}

void MekframeInfoUi::build(App& app) const {
  const Condition in_mekframe = in_state(GameState::Game) && in_state(GameMode::Mekframe);
  // Only the toggle also requires open menu input. The close button, step back and rebuild work
  // regardless of that category.
  app.add_systems(Update,
                  systems(handle_mekframe_info_toggle).run_if(in_mekframe && input_category_open(InputCategory::Menu)));
  app.add_systems(Update, systems(handle_mekframe_info_close_button).run_if(in_mekframe));
  // Runs after both systems that spawn the panel, since each new header starts at full size and
  // may need shrinking.
  app.add_systems(Update, systems(fit_mekframe_info_header)
                              .after(handle_mekframe_info_toggle)
                              .after(refresh_mekframe_info_ui)
                              .run_if(in_mekframe && any_with_component<MekframeInfoHeaderText>()));
  // Step back closes the panel first in the arbitration's Handle phase, so no later screen acts on the same press.
  app.add_systems(Update, systems(handle_mekframe_info_step_back)
                              .in_set(StepBackRow::MekframeInfo)
                              .run_if(in_mekframe && resource_exists<StepBackRequest>()));
  app.add_systems(Update,
                  systems(refresh_mekframe_info_ui)
                      .run_if(localization_changed() && in_mekframe && any_with_component<MekframeInfoPopup>()));
}

}  // namespace tarn
