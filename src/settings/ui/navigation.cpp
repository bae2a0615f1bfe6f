// Keys, pad and stick on the settings screen: direction input moves the focus along the row grid or steps a
// focused slider, interact activates the focused button, the focus is highlighted, and three ways lead back.
#include "settings/ui/screen_systems.hpp"

#include "main_menu/focus/menu_focus.hpp"
#include "settings/ui/styles.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;
using tw::input::ButtonInput;
using tw::input::Gamepad;
using tw::input::KeyCode;
using tw::input::MouseButton;

namespace {

// Shared by button borders and slider thumbs. The same-focus path of settings_focus_visuals also
// compares against it to tell whether the highlight is still up.
const Color kHighlight = Color::srgb(0.95f, 0.95f, 0.6f);

// Common end of all three ways back: click sound first, then the SettingsBackPressed trigger. Null
// pointers only silence the click, since play_settings_click checks them; the trigger is sent
// regardless.
void back(Commands& cmd, const tw::asset::AssetServer* server, const MainMenuAssets* assets) {
  play_settings_click(cmd, server, assets);
  cmd.trigger(SettingsBackPressed{});
}

}  // namespace

// Turns one direction input into either a slider step or a focus move, never both in the same run.
// Without bindings nothing is read and the repeat state stays as it was.
void settings_directional_navigation(
    std::optional<Res<ActiveActionBindings>> bindings, Res<ButtonInput<KeyCode>> keys,
    Res<ButtonInput<MouseButton>> mouse, Query<const Gamepad&> pads, Res<tw::app::Time<>> time,
    ResMut<GamepadSliderAdjustState> adjust, ResMut<UiNavRepeatState> repeat, ResMut<InputFocus> focus,
    Res<DirectionalNavigationMap> map,
    Query<const SliderValue&, const SliderRange&, const SliderStep&, Has<Disabled>> sliders, Commands cmd) {
  if (!bindings) return;
  const double now = time->elapsed_secs_f64();
  // The repeat state is a resource because it has to outlast a single run. An empty result means
  // there is no direction to act on this frame.
  const auto dir = move_focus_in_direction(action_input(**bindings, *keys, *mouse, pads), **bindings, now, *repeat);
  if (!dir) return;
  const bool sideways = *dir == CompassOctant::West || *dir == CompassOctant::East;
  // Only West and East can step a slider. North and South, a focused entity that is not a slider,
  // and a disabled slider all fall through to navigate_focus, so the focus can still leave such a
  // row.
  if (sideways && focus->focused)
    if (auto s = sliders.get(*focus->focused)) {
      auto [value, range, step, disabled] = *s;
      if (!disabled) {
        // East steps by +1 and West by -1; the slider's own range and step go along, so the size
        // of a step is not decided here.
        const float v = slider_step(value.value, *dir == CompassOctant::East ? 1 : -1, range, step);
        // The query gives read-only access, so the new value goes in as a whole SliderValue
        // component through the commands. The global settings are not touched here.
        cmd.entity(*focus->focused).insert(SliderValue{v});
        adjust->last_adjust_time = now;
        // Leaving here keeps the focus on the slider; without it the same press would also move
        // sideways in the grid.
        return;
      }
    }
  navigate_focus(focus, *map, *dir);
}

// Runs the focused button's action from key or pad through the same apply_settings_menu_action
// context that carries settings, queries, windows and catalog. Nothing happens without bindings,
// an interact press or a focused entity.
void settings_focus_activation(std::optional<Res<ActiveActionBindings>> bindings, Res<ButtonInput<KeyCode>> keys,
                               Res<ButtonInput<MouseButton>> mouse, Query<const Gamepad&> pads, Res<InputFocus> focus,
                               ResMut<SettingsGlobal> settings, Commands cmd, SettingsActionButtons buttons,
                               SettingsActionTexts texts, SettingsActionSliders sliders, Res<MonitorCatalog> catalog,
                               Res<LoadedLocalization> localization, SettingsPrimaryWindows windows,
                               std::optional<ResMut<tw::window::FramePacer>> pacer,
                               std::optional<ResMut<LastInputSource>> last_input,
                               std::optional<Res<SettingsEnvironment>> env,
                               std::optional<Res<tw::asset::AssetServer>> server,
                               std::optional<Res<MainMenuAssets>> assets) {
  if (!bindings || !interact_by_key_or_pad(action_input(**bindings, *keys, *mouse, pads), **bindings)) return;
  if (!focus->focused) return;
  std::optional<SettingsMenuAction> action;
  // The action is copied out of the query row before the context below takes the button query. It
  // stays empty when the focused entity does not match that query.
  if (auto b = buttons.get(*focus->focused)) action = std::get<1>(*b);
  if (action) {
    SettingsActionContext c{settings,      cmd,     buttons, texts,      sliders,     *catalog,
                            *localization, windows, pacer,   last_input, get_ptr(env)};
    apply_settings_menu_action(*action, c);
  }
  play_settings_click(cmd, get_ptr(server), get_ptr(assets));
}

// Keeps at most one highlight up. SettingsFocusState remembers which entity carries it and how it
// looked before, so moving from button A to button B first gives A its saved color back, then
// saves B's color and paints B.
void settings_focus_visuals(Res<InputFocus> focus, ResMut<SettingsFocusState> state,
                            Query<Mut<BorderColor>, Opt<Node>, Has<SliderThumb>> borders,
                            Query<const Children&, With<Slider>> sliders, Query<Entity, With<SliderThumb>> thumbs,
                            std::optional<Res<tw::asset::AssetServer>> server,
                            std::optional<Res<MainMenuAssets>> assets, Commands cmd) {
  using H = SettingsFocusState::Highlight;
  const auto f = focus->focused;
  const auto l = state->last_focus;
  // The focus has not moved: only put the highlight back if something else has repainted the
  // border since. Each value is compared before it is written, so an intact highlight causes no
  // write and no sound.
  if (f && l && *f == *l) {
    // The focused entity had nothing to highlight when the focus arrived, for example a slider
    // without a thumb.
    if (state->highlight == H::None) return;
    auto hit = borders.get(state->highlighted_entity);
    if (!hit) return;
    auto [border, node, is_thumb] = *hit;
    if (state->highlight == H::SliderThumb && node && node->border != UiRect::all(Val::Px(4)))
      node->border = UiRect::all(Val::Px(4));
    if (!(border.get().top == kHighlight)) *border = BorderColor::all(kHighlight);
    return;
  }
  if (!f && !l) return;
  // Take the old highlight down.
  if (state->highlight != H::None)
    if (auto hit = borders.get(state->highlighted_entity)) {
      // The lookup fails when the old entity is gone, as after a rebuild of the screen; there is
      // then nothing to restore.
      auto [border, node, is_thumb] = *hit;
      *border = BorderColor::all(state->saved_border_color);
      if (state->highlight == H::SliderThumb && node) node->border = state->saved_thumb_border;
    }
  // Reset before the new focus is examined, so every path below that finds nothing to paint leaves
  // a state that points at no entity.
  state->highlight = H::None;
  state->last_focus = f;
  if (!f) return;
  std::optional<Entity> thumb;
  // A slider shows its focus on its thumb. Only direct children are searched, and the first thumb
  // found wins.
  if (auto children = sliders.get(*f))
    for (Entity child : *children)
      if (thumbs.contains(child)) {
        thumb = child;
        break;
      }
  if (thumb) {
    if (auto hit = borders.get(*thumb)) {
      auto [border, node, is_thumb] = *hit;
      // Color and width must be saved before they are overwritten, or taking the highlight down
      // would restore the highlight itself. One color is kept, read from the top side and later
      // applied to all four.
      state->saved_border_color = border.get().top;
      if (node) state->saved_thumb_border = node->border;
      *border = BorderColor::all(kHighlight);
      if (node) node->border = UiRect::all(Val::Px(4));
      state->highlight = H::SliderThumb;
      state->highlighted_entity = *thumb;
    }
  } else if (!sliders.contains(*f)) {
    if (auto hit = borders.get(*f)) {
      auto [border, node, is_thumb] = *hit;
      state->saved_border_color = border.get().top;
      *border = BorderColor::all(kHighlight);
      state->highlight = H::Button;
      state->highlighted_entity = *f;
    }
  }
  // Reached only when the focus has changed to an entity, so a resting focus stays silent and so
  // does losing it.
  if (server && assets) play_menu_sound(cmd, **server, (*assets)->mouse_over_sound);
}

// The step-back binding works wherever the focus is, even with none.
void handle_settings_step_back(std::optional<Res<ActiveActionBindings>> bindings, Res<ButtonInput<KeyCode>> keys,
                               Res<ButtonInput<MouseButton>> mouse, Query<const Gamepad&> pads,
                               std::optional<Res<tw::asset::AssetServer>> server,
                               std::optional<Res<MainMenuAssets>> assets, Commands cmd) {
  if (!bindings || !action_input(**bindings, *keys, *mouse, pads).just_pressed((*bindings)->step_back)) return;
  back(cmd, get_ptr(server), get_ptr(assets));
}

// Unlike step back, interact leads back only while the focus rests on a back button.
void handle_settings_back_activation(std::optional<Res<ActiveActionBindings>> bindings, Res<ButtonInput<KeyCode>> keys,
                                     Res<ButtonInput<MouseButton>> mouse, Query<const Gamepad&> pads,
                                     Res<InputFocus> focus, Query<Entity, With<SettingsBackButton>> back_buttons,
                                     std::optional<Res<tw::asset::AssetServer>> server,
                                     std::optional<Res<MainMenuAssets>> assets, Commands cmd) {
  if (!bindings || !interact_by_key_or_pad(action_input(**bindings, *keys, *mouse, pads), **bindings)) return;
  if (!focus->focused || !back_buttons.contains(*focus->focused)) return;
  back(cmd, get_ptr(server), get_ptr(assets));
}

// The Changed filter limits this to entities whose Interaction has just changed, so holding the
// button down does not send the trigger again each frame.
void handle_settings_back_click(Query<const Interaction&, With<SettingsBackButton>, Changed<Interaction>> clicked,
                                std::optional<Res<tw::asset::AssetServer>> server,
                                std::optional<Res<MainMenuAssets>> assets, Commands cmd) {
  for (const Interaction& i : clicked)
    if (i == Interaction::Pressed) back(cmd, get_ptr(server), get_ptr(assets));
}

// Drops the navigation and highlight state together, so no entity of the old screen is remembered.
// It does not repaint the highlighted border; the saved colors are simply discarded.
void clear_settings_navigation(ResMut<DirectionalNavigationMap> map, ResMut<InputFocus> focus,
                               ResMut<SettingsMenuNavigation> nav, ResMut<SettingsFocusState> state) {
  clear_menu_focus(*map, *focus);
  *nav = SettingsMenuNavigation{};
  *state = SettingsFocusState{};
}

}  // namespace tarn
