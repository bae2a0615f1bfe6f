/*
 * Shows the player that a save is running and holds back further saves until that feedback is
 * over. show_saving_feedback raises SaveRequestGuard and puts up the indicator,
 * hide_saving_feedback marks it complete, and finalize_saving_feedback removes it once it is
 * complete and its timer has run out. Whichever of the last two ends the feedback also lowers the
 * guard. Both look at PendingSaveRequest::failed, which save_game must have set by then.
 */
#include "core_game/save_and_load/saving_indicator.hpp"

#include <vector>

#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/base_ui/screen_frame.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"
#include "ui/style.hpp"
#include "ui/text_style.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using BuildSounds = BuildingPlacementAudioAssets;

namespace {

// Without the sound assets or the asset server the confirmation is skipped silently.
void play_confirmation(Commands& cmd, const BuildSounds* sounds, const tw::asset::AssetServer* server) {
  if (!sounds || !server) return;
  cmd.spawn(tw::audio::AudioPlayer{server->get_shared(sounds->build_sound)}, tw::audio::PlaybackSettings::despawn(),
            MenuAudio{});
}

void play_confirmation(World& w) {
  Commands cmd = w.commands();
  play_confirmation(cmd, w.get_resource<BuildSounds>(), w.get_resource<tw::asset::AssetServer>());
}

// The member pointer picks which root menu string to show; without a loaded localization the label
// is empty.
std::string indicator_text(const World& w, std::string RootMenu::*text) {
  const auto* loc = w.get_resource<LoadedLocalization>();
  return loc ? loc->core.root_menu.*text : std::string();
}

// A world without a PendingSaveRequest counts as not failed.
bool last_save_failed(const World& w) {
  const auto* pending = w.get_resource<PendingSaveRequest>();
  return pending && pending->failed;
}

// The indicator says the save failed, for a full second from now so that it can be read.
void show_failure(World& w) {
  const std::string text = indicator_text(w, &RootMenu::saving_failed);
  for (tw::ui::Text& label : w.query<tw::ui::Text&, With<SavingIndicatorText>>()) label.value = text;
  // Restarting the timer also undoes a finished one, which would otherwise let the indicator go
  // before the text is read. A save that fails 0.25 s after the indicator appeared keeps it up
  // until about 1.25 s.
  for (SavingIndicatorTimer& t : w.query<SavingIndicatorTimer&>()) t.timer.reset();
}

void spawn_indicator(World& w, const BaseUiAssets& fonts) {
  using namespace tw::ui;
  Node panel;
  panel.padding = UiRect::axes(Val::Px(40), Val::Px(20));
  panel.justify_content = JustifyContent::Center;
  panel.align_items = AlignItems::Center;
  TextFont font;
  font.font_size = kSavingIndicatorFontSize;
  font.asset = fonts.oxanium_medium;

  Commands cmd = w.commands();
  // Over every other screen, and never in the way of their clicks.
  const Entity r = cmd.spawn(full_window_centered(), GlobalZIndex{kSavingIndicatorGlobalZ}, Pickable::ignore(),
                             SavingIndicator{}, SavingIndicatorTimer{}, HudElement{}, DespawnOnExit(GameState::Game))
                       .id();
  // The panel hangs from the root and the label from the panel, so each parent is spawned first to
  // have its id ready.
  const Entity p =
      cmd.spawn(panel, BackgroundColor{Color::black().with_alpha(0.7f)}, Pickable::ignore(), ChildOf{r}).id();
  cmd.spawn(Node{}, Text{indicator_text(w, &RootMenu::saving_in_progress)}, font, TextColor{Color::white()},
            Pickable::ignore(), SavingIndicatorText{}, ChildOf{p});
}

}  // namespace

void show_saving_feedback(World& w) {
  // The guard goes up before the early returns, so it also covers a save that shows no indicator.
  w.resource_mut<SaveRequestGuard>().value = true;
  const auto* fonts = w.get_resource<BaseUiAssets>();
  if (!fonts) return;
  // An indicator that is still present is kept, so two never lie on top of each other.
  if (const auto* shown = w.pool<SavingIndicator>(); shown && shown->size() > 0) return;
  spawn_indicator(w, *fonts);
}

void tick_saving_indicator(Res<Time<>> time, Query<Mut<SavingIndicatorTimer>> timers) {
  for (auto t : timers) t->timer.tick(time->delta());
}

void hide_saving_feedback(World& w) {
  if (auto* pool = w.pool<SavingIndicatorTimer>(); pool && pool->size() > 0) {
    // Completion is only marked here. A save that ends in the frame it began would otherwise take
    // its indicator away before anyone saw it.
    for (std::size_t i = 0; i < pool->size(); ++i) pool->at(static_cast<std::uint32_t>(i)).complete = true;
    if (last_save_failed(w)) show_failure(w);
    return;
  }
  // With no indicator there is no timer for finalize_saving_feedback to find, so the guard has to
  // fall here and the sound plays at once.
  w.resource_mut<SaveRequestGuard>().value = false;
  if (!last_save_failed(w)) play_confirmation(w);
}

void finalize_saving_feedback(Query<Entity, const SavingIndicatorTimer&> timers, ResMut<SaveRequestGuard> guard,
                              std::optional<Res<PendingSaveRequest>> pending,
                              std::optional<Res<BuildingPlacementAudioAssets>> sounds,
                              std::optional<Res<tw::asset::AssetServer>> server, Commands cmd) {
  bool any = false;
  // Both conditions are needed: a save done after 0.1 s waits for the timer at 1.0 s, and one that
  // takes 3 s waits for complete.
  for (auto [e, t] : timers)
    if (t.complete && t.timer.finished()) {
      cmd.entity(e).despawn();
      any = true;
    }
  // Until an indicator is removed the guard is left as it is.
  if (!any) return;
  guard->value = false;
  // The sound confirms a save; a failed one has none.
  if (!(pending && (*pending)->failed)) play_confirmation(cmd, get_ptr(sounds), get_ptr(server));
}

bool saving_indicator_shown(Query<Entity, With<SavingIndicatorTimer>> timers) { return !timers.is_empty(); }

// One complete timer is enough to let the finalizing step run; that step tests each timer again
// for itself.
bool saving_indicator_complete(Query<const SavingIndicatorTimer&> timers) {
  for (const SavingIndicatorTimer& t : timers)
    if (t.complete) return true;
  return false;
}

}  // namespace tarn
