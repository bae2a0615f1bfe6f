#include "core_game/event_manager/dialogue/display_dialogue.hpp"

#include <algorithm>

#include "asset/audio.hpp"
#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/base_ui/screen_frame.hpp"
#include "core_game/event_manager/dialogue/skip_input.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "render/render.hpp"
#include "tween/lenses.hpp"
#include "tween/plugin.hpp"
#include "tween/tween.hpp"
#include "ui/style.hpp"
#include "ui/text_style.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using tw::tween::Animator;
using tw::tween::EaseFunction;
using tw::tween::Tween;

namespace {

// A voice whose recording is still loading; it starts the frame the clip is in, and stays silent if the
// recording cannot be loaded (the line keeps its length either way).
struct PendingVoice {
  tw::asset::Handle<tw::asset::AudioClip> clip;
};

Timer one_shot_secs(double secs) { return Timer::from_seconds(secs, TimerMode::Once); }
Timer one_shot_ms(std::uint64_t ms) { return one_shot_secs(double(ms) / 1000.0); }

// Inclusive; a range written the wrong way round (the reader does not check) is read as [max, min].
std::uint64_t uniform_in(std::uint64_t min_ms, std::uint64_t max_ms, std::mt19937_64& rng) {
  const auto [lo, hi] = std::minmax(min_ms, max_ms);
  if (lo == hi) return lo;
  return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
}

void fade_background(Commands& cmd, Entity e, float from, float to) {
  using tw::ui::BackgroundColor;
  const tw::ui::Color black = tw::ui::Color::black();
  cmd.entity(e).insert(Animator<BackgroundColor>(
      Tween<BackgroundColor>(EaseFunction::QuadraticInOut, kWindowFadeSecs,
                             tw::tween::UiBackgroundColorLens{black.with_alpha(from), black.with_alpha(to)})));
}

void fade_text(Commands& cmd, Entity e, float from, float to, float secs, EaseFunction ease) {
  using tw::ui::TextColor;
  cmd.entity(e).insert(Animator<TextColor>(Tween<TextColor>(ease, secs, tw::tween::TextColorAlphaLens{from, to})));
}

using Voices = Query<Entity, With<DialogueAudioEntity>>;
using SubtitleTexts = Query<Entity, With<SubtitleText>>;
using SubtitleWindows = Query<Entity, With<SubtitleWindow>>;

void despawn_voices(Commands& cmd, Voices& voices) {
  for (Entity e : voices) cmd.entity(e).try_despawn();
}

// What the playback's steps change besides its state: the subtitle window and text, and the voices.
struct Playback {
  Commands& cmd;
  const tw::asset::AssetServer& server;
  const BaseUiAssets* fonts;
  SubtitleTexts& texts;
  SubtitleWindows& windows;

  bool text_shown(const DialogueDisplayState& st) const { return st.text && texts.contains(*st.text); }
};

const DialoguePairing& current_pairing(const DialogueDisplayState& st) {
  if (!st.scene) panic("Current scene must be available during playback");
  if (st.moment_index >= st.scene->size()) panic("Current moment must be available during playback");
  const DialogueMoment& moment = (*st.scene)[st.moment_index];
  if (st.line_index >= moment.dialogue_lines.size()) panic("Current line must be available during playback");
  if (!st.choices) panic("PreGeneratedDialogueChoices must be available during playback");
  const DialogueLine& line = moment.dialogue_lines[st.line_index];
  const std::size_t pick = st.choices->pairing_choices.at(st.moment_index).at(st.line_index);
  if (pick >= line.dialogue_pairings.size()) panic("Chosen dialogue pairing must exist during playback");
  return line.dialogue_pairings[pick];
}

void show_current_line(Playback& p, DialogueDisplayState& st) {
  const DialoguePairing& pairing = current_pairing(st);
  st.phase = DialoguePhase::TextFadeIn;
  st.fade_timer = one_shot_secs(kTextFadeSecs);
  st.line_timer = one_shot_ms(pairing.audio_duration_ms);
  if (p.text_shown(st)) {
    p.cmd.entity(*st.text).insert(tw::ui::Text{pairing.display_text});
    fade_text(p.cmd, *st.text, 0.0f, 1.0f, kTextFadeSecs, EaseFunction::QuadraticInOut);
  }
  const auto clip = p.server.load<tw::asset::AudioClip>(pairing.audio_path);
  p.cmd.spawn(tw::audio::AudioPlayer{}, tw::audio::PlaybackSettings::once(), PendingVoice{clip}, DialogueAudio{},
              DialogueAudioEntity{}, DespawnOnExit(GameState::Game));
}

void begin_window_fade_out(Playback& p, DialogueDisplayState& st) {
  st.phase = DialoguePhase::WindowFadeOut;
  st.fade_timer = one_shot_secs(kWindowFadeSecs);
  if (st.window && p.windows.contains(*st.window)) fade_background(p.cmd, *st.window, kWindowAlpha, 0.0f);
}

bool has_next_line(const DialogueDisplayState& st) {
  return st.line_index + 1 < (*st.scene)[st.moment_index].dialogue_lines.size();
}
bool has_next_moment(const DialogueDisplayState& st) { return st.moment_index + 1 < st.scene->size(); }

void start_next_moment(Playback& p, DialogueDisplayState& st) {
  ++st.moment_index;
  st.line_index = 0;
  show_current_line(p, st);
}

// After a line's pause (or its skip): the moment's next line, else the next moment (after the moment's pause,
// at once after a skip), else the window fades out.
void after_line(Playback& p, DialogueDisplayState& st, bool skipped) {
  if (has_next_line(st)) {
    ++st.line_index;
    show_current_line(p, st);
  } else if (!has_next_moment(st)) {
    begin_window_fade_out(p, st);
  } else if (skipped) {
    start_next_moment(p, st);
  } else {
    if (!st.choices) panic("PreGeneratedDialogueChoices must be available during playback");
    st.phase = DialoguePhase::MomentDelay;
    st.fade_timer = one_shot_ms(st.choices->moment_delays_ms.at(st.moment_index));
  }
}

void take_start_request(Playback& p, StartDialogueRequest& taken, DialogueDisplayState& st) {
  StartDialogueRequest request = std::move(taken);
  p.cmd.remove_resource<StartDialogueRequest>();
  if (st.phase != DialoguePhase::Idle) {  // one scene at a time: the request waits or is dropped
    if (request.waits_for_scene) st.waiting = std::move(request);
    return;
  }
  st.scene_id = request.id;
  st.scene = std::move(request.scenes);
  st.choices = std::move(request.choices);
  st.fade_timer = one_shot_secs(kWindowFadeSecs);
  st.moment_index = st.line_index = 0;
  st.phase = DialoguePhase::WindowFadeIn;
  spawn_subtitle_window(p.cmd, p.fonts, st);
}

void advance_timers_and_phase(Playback& p, DialogueDisplayState& st, Duration dt) {
  st.fade_timer.tick(dt);
  st.line_timer.tick(dt);
  const bool faded = st.fade_timer.finished();
  switch (st.phase) {
    case DialoguePhase::WindowFadeIn:
      if (faded) show_current_line(p, st);
      break;
    case DialoguePhase::Speaking:
      if (st.line_timer.finished()) {
        st.phase = DialoguePhase::TextFadeOut;
        st.fade_timer = one_shot_secs(kTextFadeSecs);
        if (p.text_shown(st)) fade_text(p.cmd, *st.text, 1.0f, 0.0f, kTextFadeSecs, EaseFunction::QuadraticInOut);
      }
      break;
    case DialoguePhase::LineDelay:
      if (faded) after_line(p, st, /*skipped=*/false);
      break;
    case DialoguePhase::MomentDelay:
      if (faded) start_next_moment(p, st);
      break;
    case DialoguePhase::Skipping:
      if (faded) after_line(p, st, /*skipped=*/true);
      break;
    default:
      break;
  }
}

// ---- the chained systems -------------------------------------------------------------------------------------

// Requests stay queued for a second frame, so they are marked read here: at slow frames the skip's fade ends
// by then, and a request seen twice would skip the next line too. Several in one frame skip one line.
void handle_skip_line_request(MessageReader<SkipLineRequest> requests, ResMut<DialogueDisplayState> st, Voices voices,
                              SubtitleTexts texts, Commands cmd) {
  const bool asked = !requests.is_empty();
  requests.clear();
  if (!asked || !phase_accepts_skip(st.get().phase)) return;
  despawn_voices(cmd, voices);
  if (st->text && texts.contains(*st->text))
    fade_text(cmd, *st->text, 1.0f, 0.0f, kSkipFadeSecs, EaseFunction::QuadraticOut);
  st->fade_timer = one_shot_secs(kSkipFadeSecs);
  st->phase = DialoguePhase::Skipping;
}

void update_dialogue_progression(ResMut<DialogueDisplayState> state,
                                 std::optional<ResMut<StartDialogueRequest>> request, Res<Time<>> time,
                                 Res<tw::asset::AssetServer> server, std::optional<Res<BaseUiAssets>> fonts,
                                 SubtitleTexts texts, SubtitleWindows windows, Commands cmd) {
  if (!request && state.get().phase == DialoguePhase::Idle) return;
  Playback p{cmd, *server, get_ptr(fonts), texts, windows};
  DialogueDisplayState& st = *state;
  if (request) take_start_request(p, **request, st);
  if (st.phase != DialoguePhase::Idle) advance_timers_and_phase(p, st, time->delta());
}

void handle_fade_transitions(ResMut<DialogueDisplayState> st) {
  if (!st->fade_timer.finished()) return;
  if (st->phase == DialoguePhase::TextFadeIn) {
    st->phase = DialoguePhase::Speaking;
  } else if (st->phase == DialoguePhase::TextFadeOut) {
    if (!st->choices) panic("PreGeneratedDialogueChoices must be available during playback");
    st->phase = DialoguePhase::LineDelay;
    st->fade_timer = one_shot_ms(st->choices->line_delays_ms.at(st->moment_index).at(st->line_index));
  }
}

// A waiting request becomes the request again, taken next frame.
void cleanup_dialogue_scene(ResMut<DialogueDisplayState> st, Voices voices, MessageWriter<DialogueSceneComplete> out,
                            Commands cmd) {
  if (st.get().phase != DialoguePhase::WindowFadeOut || !st.get().fade_timer.finished()) return;
  if (st->window) cmd.entity(*st->window).try_despawn();
  despawn_voices(cmd, voices);
  std::optional<StartDialogueRequest> next = std::move(st->waiting);
  const DialogueSceneComplete done{st->scene_id, next.has_value()};
  *st = DialogueDisplayState{};
  if (next) cmd.insert_resource(std::move(*next));
  out.write(done);
}

// Voices start when their recording is in; a recording that failed stays silent.
void start_loaded_voices(Query<Entity, const PendingVoice&, Mut<tw::audio::AudioPlayer>> voices,
                         Res<tw::asset::AssetServer> server, Commands cmd) {
  for (auto [e, pending, player] : voices) {
    if (auto clip = server->get_shared(pending.clip)) {
      player->clip = std::move(clip);
      cmd.entity(e).remove<PendingVoice>();
    } else if (server->load_state(pending.clip.untyped()) == tw::asset::LoadState::Failed) {
      cmd.entity(e).remove<PendingVoice>();
    }
  }
}

template <class T, class Marker>
void hold_fades(bool playing, Query<Mut<Animator<T>>, With<Marker>>& fades) {
  const auto wanted = playing ? tw::tween::AnimatorState::Playing : tw::tween::AnimatorState::Paused;
  for (auto fade : fades)
    if (fade.get().state() != wanted) fade.get_mut().set_state(wanted);
}

// The window's and the text's fades are tweens, which run in every mode: they are held along with the playback's
// timers, or a menu opened mid-fade would show the window faded in and its text faded out, an empty box, until
// the menu closes.
bool dialogue_playing(const Res<State<GameMode>>& mode) {
  return mode->get() == GameMode::Global || mode->get() == GameMode::Mekframe;
}

void hold_subtitle_fades(std::optional<Res<State<GameMode>>> mode,
                         Query<Mut<Animator<tw::ui::BackgroundColor>>, With<SubtitleWindow>> windows,
                         Query<Mut<Animator<tw::ui::TextColor>>, With<SubtitleText>> texts) {
  if (!mode) return;
  const bool playing = dialogue_playing(*mode);
  hold_fades(playing, windows);
  hold_fades(playing, texts);
}

void hide_empty_subtitle_window(std::optional<Res<State<GameMode>>> mode,
                                Query<Mut<tw::render::Visibility>, With<SubtitleWindow>> windows,
                                Query<const tw::ui::Text&, const tw::ui::TextColor&, With<SubtitleText>> texts) {
  if (!mode) return;
  auto text = texts.single();
  const bool drawn =
      !text || subtitle_window_drawn(dialogue_playing(*mode), std::get<0>(*text).value, std::get<1>(*text).color.a);
  const auto want = drawn ? tw::render::Visibility::Inherited : tw::render::Visibility::Hidden;
  for (Mut<tw::render::Visibility> v : windows)
    if (v.get() != want) *v = want;
}

}  // namespace

void spawn_subtitle_window(World& w, DialogueDisplayState& st) {
  Commands cmd = w.commands();
  spawn_subtitle_window(cmd, w.get_resource<BaseUiAssets>(), st);
}

void spawn_subtitle_window(Commands& cmd, const BaseUiAssets* ui, DialogueDisplayState& st) {
  using namespace tw::ui;
  Node window;
  window.position_type = PositionType::Absolute;
  window.left = Val::Percent(10);
  window.right = Val::Percent(10);
  window.bottom = Val::Px(80);
  window.height = Val::Px(120);
  window.padding = UiRect::all(Val::Px(20));
  window.justify_content = JustifyContent::Center;
  window.align_items = AlignItems::Center;
  Node text_node;
  text_node.align_self = AlignSelf::Center;
  TextFont font;
  font.font_size = kSubtitleFontSize;
  if (ui) font.asset = ui->iosevka_aile_medium;
  TextLayout layout;
  layout.justify = Justify::Center;

  // Over the building panels, whose clicks pass through it. The Names let a driver of the game find them.
  const Entity win = cmd.spawn(window, BackgroundColor{Color::black().with_alpha(0.0f)}, ZIndex{kSubtitleWindowZ},
                               Pickable::ignore(), tw::render::Visibility::Inherited, SubtitleWindow{},
                               Name{"Subtitles::Window"}, DespawnOnExit(GameState::Game))
                         .id();
  const Entity text = cmd.spawn(text_node, Text{}, font, TextColor{Color::white().with_alpha(0.0f)}, layout,
                                Pickable::ignore(), SubtitleText{}, Name{"Subtitles::Line"}, ChildOf{win})
                          .id();
  fade_background(cmd, win, 0.0f, kWindowAlpha);
  st.window = win;
  st.text = text;
}

const char* to_string(DialoguePhase p) {
  switch (p) {
    case DialoguePhase::Idle:
      return "Idle";
    case DialoguePhase::WindowFadeIn:
      return "WindowFadeIn";
    case DialoguePhase::TextFadeIn:
      return "TextFadeIn";
    case DialoguePhase::Speaking:
      return "Speaking";
    case DialoguePhase::TextFadeOut:
      return "TextFadeOut";
    case DialoguePhase::LineDelay:
      return "LineDelay";
    case DialoguePhase::MomentDelay:
      return "MomentDelay";
    case DialoguePhase::WindowFadeOut:
      return "WindowFadeOut";
    case DialoguePhase::Skipping:
      return "Skipping";
  }
  return "?";
}

bool subtitle_window_drawn(bool playing, std::string_view text, float text_alpha) {
  return playing || (!text.empty() && text_alpha > 0.0f);
}

bool phase_accepts_skip(DialoguePhase p) { return p >= DialoguePhase::TextFadeIn && p <= DialoguePhase::MomentDelay; }

PreGeneratedDialogueChoices pregenerate_dialogue_choices(const std::vector<DialogueMoment>& moments,
                                                         std::mt19937_64& rng) {
  PreGeneratedDialogueChoices c;
  for (const DialogueMoment& m : moments) {
    auto& picks = c.pairing_choices.emplace_back();
    auto& pauses = c.line_delays_ms.emplace_back();
    for (const DialogueLine& line : m.dialogue_lines) {
      const std::size_t n = line.dialogue_pairings.size();
      picks.push_back(n > 0 ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng) : 0);
      pauses.push_back(uniform_in(line.time_delay_min_ms, line.time_delay_max_ms, rng));
    }
    c.moment_delays_ms.push_back(uniform_in(m.time_delay_min_ms, m.time_delay_max_ms, rng));
  }
  return c;
}

StartDialogueRequest make_dialogue_request(const DialogueGroupData& group, std::mt19937_64& rng) {
  return StartDialogueRequest{group.dialogue_scenes, pregenerate_dialogue_choices(group.dialogue_scenes, rng)};
}

namespace {

StartDialogueRequest next_dialogue_request(const DialogueGroupData& group, WhileAScenePlays meanwhile,
                                           DialogueRandom& random, DialogueSceneIds& ids) {
  StartDialogueRequest request = make_dialogue_request(group, random.engine);
  request.waits_for_scene = meanwhile == WhileAScenePlays::Waits;
  request.id = ++ids.last;
  return request;
}

}  // namespace

std::uint64_t start_dialogue_scene(World& w, const DialogueGroupData& group, WhileAScenePlays meanwhile) {
  if (!w.contains_resource<DialogueRandom>()) w.init_resource<DialogueRandom>();
  if (!w.contains_resource<DialogueSceneIds>()) w.init_resource<DialogueSceneIds>();
  StartDialogueRequest request =
      next_dialogue_request(group, meanwhile, w.resource_mut<DialogueRandom>(), w.resource_mut<DialogueSceneIds>());
  const std::uint64_t id = request.id;
  w.insert_resource(std::move(request));
  w.resource_mut<Messages<MusicCommand>>().write(MusicCommand::duck(kDialogueMusicDuck));
  return id;
}

std::uint64_t start_dialogue_scene(Commands& cmd, DialogueRandom& random, DialogueSceneIds& ids,
                                   MessageWriter<MusicCommand>& music, const DialogueGroupData& group,
                                   WhileAScenePlays meanwhile) {
  StartDialogueRequest request = next_dialogue_request(group, meanwhile, random, ids);
  const std::uint64_t id = request.id;
  cmd.insert_resource(std::move(request));
  music.write(MusicCommand::duck(kDialogueMusicDuck));
  return id;
}

void DisplayDialogue::build(App& app) const {
  // Messages: the skip request (input to playback) and the end of a scene (playback to the starters).
  app.add_message<SkipLineRequest>().add_message<DialogueSceneComplete>();
  if (!app.world().contains_resource<Messages<MusicCommand>>()) app.add_message<MusicCommand>();
  // Resources: the playback state (idle), the starters' random source and scene numbers.
  add_per_game_resource<DialogueDisplayState>(app);
  remove_on_leaving_game<StartDialogueRequest>(app);
  app.init_resource<DialogueRandom>().init_resource<DialogueSceneIds>();
  // Chained so that a skip asked for in a frame is handled in that frame before the timers advance, and a line
  // shown this frame reaches its fade transition with this frame's timers. Only in the playing modes: the
  // in-game menu and the loading stages freeze the subtitles (the voice keeps playing).
  app.add_systems(Update, systems(dialogue_skip_input, handle_skip_line_request, update_dialogue_progression,
                                  handle_fade_transitions, cleanup_dialogue_scene)
                              .chain()
                              .run_if(in_state(GameMode::Global) || in_state(GameMode::Mekframe)));
  // Before the tweens advance, so a fade stops in the frame the menu opens.
  app.add_systems(Update, systems(hold_subtitle_fades)
                              .before(tw::tween::animate_component<tw::ui::BackgroundColor>)
                              .before(tw::tween::animate_component<tw::ui::TextColor>));
  app.add_systems(Update, systems(hide_empty_subtitle_window).run_if(in_state(GameState::Game)));
  // Voices start as soon as their recordings are loaded, also while playback is frozen.
  app.add_systems(Update, systems(start_loaded_voices).run_if(in_state(GameState::Game)));
}

}  // namespace tarn
