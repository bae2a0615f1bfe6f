// Dialogue playback: a scene plays line by line, each line's subtitle in the window and its recording on the
// dialogue channel, with the fades and the drawn pauses; the skip binding cuts a line short; the end is
// announced once. Timings run in virtual time; the captured wave hears each line's voice in turn.
#include <gtest/gtest.h>

#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/base_ui/screen_frame.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/event_manager/dialogue/skip_input.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "engine/audio/wave_capture.hpp"
#include "game_state.hpp"
#include "input/input.hpp"
#include "render/render.hpp"
#include "sound_world.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "tween/plugin.hpp"
#include "ui/style.hpp"
#include "ui/text_style.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using tw::ecs::Entity;
using tw::input::ButtonInput;
using tw::input::KeyCode;

// Built during static initialization, before gtest runs a test, so the capture exists before a
// fixture sets up its audio. Only the last playback test reads the recorded wave back, through
// capture.path().
const tw::audio::test::WaveCapture capture("dialogue");

// Builds a line with a single pairing. The length is what the caller states and is not taken from
// the recording, so a test can give 5000 ms to a short clip, or a length to a file that does not
// exist. With the pauses left out, the pause after the line is drawn from 0 to 0; spoken("A",
// path, 200, 1000, 2000) is a 200 ms line followed by 1000 to 2000 ms.
DialogueLine spoken(const std::string& text, const std::string& path, std::uint64_t ms, std::uint64_t pause_min = 0,
                    std::uint64_t pause_max = 0) {
  DialoguePairing p;
  p.display_text = text;
  p.audio_path = path;
  p.audio_duration_ms = ms;
  return DialogueLine{{p}, pause_min, pause_max};
}

TEST(SkipInput, APressAsksForASkipOnlyWhileALinePlaysOrPauses) {
  ButtonInput<KeyCode> keys;
  ButtonInput<tw::input::MouseButton> mouse;
  tw::input::Gamepad pad_a, pad_b;
  const std::vector<const tw::input::Gamepad*> pads{&pad_a, &pad_b};
  const tw::input::MouseButton middle{tw::input::MouseButton::Middle};
  const tw::input::GamepadButton left_thumb{tw::input::GamepadButton::LeftThumb};
  // The first binding has a key, a mouse button and a pad button, so one of the three being
  // pressed is enough; the second leaves the mouse and pad slots unset, to show that an empty slot
  // matches nothing.
  const ActionBinding skip{KeyCode::Enter, middle, left_thumb};
  const ActionBinding key_only{KeyCode::Enter, {}, {}};
  pad_b.buttons.press(left_thumb);  // on the second pad: any pad counts
  for (int p = 0; p <= int(DialoguePhase::Skipping); ++p) {
    const auto phase = DialoguePhase(p);
    // The accepted range is written with the enum's order, and the loop counts from 0 up to
    // Skipping. A phase inserted between TextFadeIn and MomentDelay is therefore expected to
    // accept a skip, and one added after Skipping is not covered here.
    const bool accepts = phase >= DialoguePhase::TextFadeIn && phase <= DialoguePhase::MomentDelay;
    EXPECT_EQ(skip_requested(skip, phase, keys, mouse, pads), accepts) << to_string(phase);
  }
  EXPECT_FALSE(skip_requested(key_only, DialoguePhase::Speaking, keys, mouse, pads)) << "an unbound pad button";
  pad_b.buttons.clear();  // held, no longer just pressed
  EXPECT_FALSE(skip_requested(skip, DialoguePhase::Speaking, keys, mouse, pads));
  // No key is down and the pad's press has been cleared, so the mouse button alone has to trigger
  // the skip.
  mouse.press(middle);
  EXPECT_TRUE(skip_requested(skip, DialoguePhase::LineDelay, keys, mouse, pads));
}

// Runs the dialogue plugin in an app with generated recordings, and steps it in frames of 10 ms.
// Each test starts with the game in GameState::Game and GameMode::Global with no scene playing;
// the helpers read the plugin's own DialogueDisplayState and not a copy.
class Playback : public test::SoundWorld {
 protected:
  void SetUp() override {
    // Each recording gets a tone of its own, so that the captured wave can tell which voice sounds
    // at a given time.
    build({{"voice/one.ogg", 1.0, 500}, {"voice/two.ogg", 0.5, 800}, {"voice/three.ogg", 0.5, 1200}});
    app->add_plugins(tw::tween::TweenPlugin{});
    app->init_resource<ButtonInput<KeyCode>>().init_resource<ButtonInput<tw::input::MouseButton>>();
    // The bindings stay at their defaults, which must let Enter skip: press_skip relies on it, and
    // one test removes this resource to show that no press skips without it.
    app->init_resource<ActiveActionBindings>();
    app->add_message<MusicCommand>();
    app->add_plugins(DisplayDialogue{});
    // A fixed seed keeps the pauses drawn through this resource the same on every run.
    world().insert_resource(DialogueRandom{std::mt19937_64(42)});
    BaseUiAssets ui;
    ui.iosevka_aile_medium =
        world().resource<tw::asset::AssetServer>().load<tw::asset::Font>("fonts/IosevkaAile-Medium.ttf");
    world().insert_resource(ui);
    // The game state is requested first and given its own frames, so that the game is already
    // running when the mode is set.
    world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    frames(2);
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
    frames(2);
  }
  const DialogueDisplayState& state() { return world().resource<DialogueDisplayState>(); }
  DialoguePhase phase() { return state().phase; }
  std::string subtitle() {
    const auto* t = world().get<tw::ui::Text>(*state().text);
    return t ? t->value : "<none>";
  }
  // Returns a snapshot, so the handles may be stale after the next frame; call it again to see
  // whether a voice has ended.
  std::vector<Entity> voices() {
    std::vector<Entity> out;
    for (Entity e : world().query<Entity, tw::ecs::With<DialogueAudioEntity>>()) out.push_back(e);
    return out;
  }
  // One press of the skip key: down for one frame, then up.
  void press_skip() {
    world().resource_mut<ButtonInput<KeyCode>>().press(KeyCode::Enter);
    frame();
    // Release and clear together leave no fresh press behind, so the next frame cannot take the
    // same press for a second skip.
    world().resource_mut<ButtonInput<KeyCode>>().release(KeyCode::Enter);
    world().resource_mut<ButtonInput<KeyCode>>().clear();
  }
  // Frames of 10 ms until `p` or the limit; returns the virtual time taken in ms.
  int until(DialoguePhase p, int limit_ms = 10000) {
    // Returns 0 when the phase is already reached, and the limit when it does not come. Callers
    // that ignore the result therefore notice a missing phase only at their next check. The 10 ms
    // step is also why the expected times carry a tolerance of at least 10.
    int t = 0;
    while (phase() != p && t < limit_ms) {
      frame();
      t += 10;
    }
    return t;
  }
  // Uses the id the next message would get as a running total, so the count does not depend on how
  // long the messages themselves are kept.
  int completions() { return int(world().resource<tw::ecs::Messages<DialogueSceneComplete>>().next_id()); }
};

// With all pauses 0 the scene takes about 3900 ms: 800 for the window to open, 1000 for line one,
// 400 for its fade, 500 for line two, 400 for its fade and 800 for the window to close. A line's
// length includes its own 400 ms fade-in.
TEST_F(Playback, TwoLinesWithoutPausesFollowTheFixedTimeline) {
  const DialogueGroupData scene{
      {{{spoken("Line one.", "voice/one.ogg", 1000), spoken("Line two.", "voice/two.ogg", 500)}, 0, 0}}};
  start_dialogue_scene(world(), scene);
  // Checked before the first frame runs: the duck command is written by the starter itself and
  // does not wait for playback to begin.
  const auto& written = world().resource<tw::ecs::Messages<MusicCommand>>().current();
  ASSERT_EQ(written.size(), 1u) << "the starter ducks the music";
  EXPECT_EQ(written[0].kind, MusicCommand::Kind::Duck);
  EXPECT_FLOAT_EQ(written[0].amount, 0.75f);

  frame();
  EXPECT_FALSE(world().contains_resource<StartDialogueRequest>());
  ASSERT_EQ(phase(), DialoguePhase::WindowFadeIn);
  // The window: bottom of the screen, 10 % in from each side, over the rest of the UI, text in the subtitle font.
  const auto* node = world().get<tw::ui::Node>(*state().window);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->position_type, tw::ui::PositionType::Absolute);
  EXPECT_EQ(node->left, tw::ui::Val::Percent(10));
  EXPECT_EQ(node->right, tw::ui::Val::Percent(10));
  EXPECT_EQ(node->bottom, tw::ui::Val::Px(80));
  EXPECT_EQ(node->height, tw::ui::Val::Px(120));
  EXPECT_EQ(world().get<tw::ui::ZIndex>(*state().window)->value, kSubtitleWindowZ);
  EXPECT_TRUE(world().has<SubtitleWindow>(*state().window));
  const auto* font = world().get<tw::ui::TextFont>(*state().text);
  EXPECT_EQ(font->font_size, 24.0f);
  EXPECT_EQ(font->asset, world().resource<BaseUiAssets>().iosevka_aile_medium);
  EXPECT_EQ(world().get<tw::ecs::ChildOf>(*state().text)->parent, *state().window);

  EXPECT_NEAR(until(DialoguePhase::TextFadeIn), 800, 10);
  EXPECT_EQ(subtitle(), "Line one.");
  ASSERT_EQ(voices().size(), 1u);
  EXPECT_TRUE(world().has<DialogueAudio>(voices()[0]));
  // The 400 ms fade-in and the 600 ms below add up to the line's stated 1000 ms, so the voice and
  // the fade-in start together.
  EXPECT_NEAR(until(DialoguePhase::Speaking), 400, 10);
  EXPECT_NEAR(until(DialoguePhase::TextFadeOut), 600, 10);  // 1000 ms from the line's start
  EXPECT_NEAR(world().get<tw::ui::TextColor>(*state().text)->color.a, 1.0f, 0.05f);
  EXPECT_NEAR(until(DialoguePhase::TextFadeIn), 400, 20);  // the 0.4 s fade, then a pause of 0 (a frame)
  EXPECT_EQ(subtitle(), "Line two.");
  EXPECT_EQ(state().line_index, 1u);
  // Line two's 500 ms and the 400 ms fade of its text; as it is the last line, the window closes
  // next.
  EXPECT_NEAR(until(DialoguePhase::WindowFadeOut), 900, 20);
  EXPECT_EQ(completions(), 0);
  EXPECT_NEAR(until(DialoguePhase::Idle), 800, 10);
  // The end is checked one frame after Idle, by which time the message has been written and the
  // window and voice entities are gone.
  frame();
  EXPECT_EQ(completions(), 1);
  EXPECT_TRUE(voices().empty());
  EXPECT_FALSE(state().window);
  EXPECT_TRUE((world().query<Entity, tw::ecs::With<SubtitleWindow>>().is_empty()));
}

TEST_F(Playback, PausesAreTheDrawnOnesAndARequestDuringAScenePlaysNothing) {
  const DialogueGroupData scene{
      {{{spoken("A", "voice/one.ogg", 200, 1000, 2000)}, 300, 300}, {{spoken("B", "voice/two.ogg", 200)}, 0, 0}}};
  std::mt19937_64 rng(5);
  // The request is built by hand instead of through the starter, so that the test can read the
  // pause that was drawn. line_delays_ms is indexed by moment, then by line.
  StartDialogueRequest request = make_dialogue_request(scene, rng);
  const std::uint64_t pause = request.choices.line_delays_ms[0][0];
  ASSERT_GE(pause, 1000u);
  ASSERT_LE(pause, 2000u);
  world().insert_resource(request);
  until(DialoguePhase::LineDelay);
  EXPECT_NEAR(until(DialoguePhase::MomentDelay), double(pause), 10);
  // A second scene asked for meanwhile is dropped unplayed.
  world().insert_resource(
      make_dialogue_request(DialogueGroupData{{{{spoken("X", "voice/three.ogg", 100)}, 0, 0}}}, rng));
  // This frame takes the second request away and also uses 10 ms of the 300 ms moment pause, which
  // leaves the 290 expected below.
  frame();
  EXPECT_FALSE(world().contains_resource<StartDialogueRequest>());
  EXPECT_NEAR(until(DialoguePhase::TextFadeIn), 290, 10);
  EXPECT_EQ(subtitle(), "B");
  EXPECT_EQ(state().moment_index, 1u);
  until(DialoguePhase::Idle);
  frame();
  EXPECT_EQ(completions(), 1);
}

// A story stage's scene waits for the one playing and plays after it; only the latest waiting one is kept.
TEST_F(Playback, AWaitingRequestPlaysAfterTheSceneAndALaterOneReplacesIt) {
  auto one_line = [](const std::string& text) {
    return DialogueGroupData{{{{spoken(text, "voice/one.ogg", 300)}, 0, 0}}};
  };
  const std::uint64_t playing = start_dialogue_scene(world(), one_line("playing"));
  until(DialoguePhase::Speaking);
  start_dialogue_scene(world(), one_line("replaced"), WhileAScenePlays::Waits);
  // A frame after each start lets playback take the request in, so the next start meets a scene
  // that is already waiting.
  frame();
  const std::uint64_t latest = start_dialogue_scene(world(), one_line("latest"), WhileAScenePlays::Waits);
  frame();
  // Without WhileAScenePlays::Waits a scene asked for during another is dropped, and it must not
  // push out the one that waits.
  start_dialogue_scene(world(), one_line("dropped"));
  frame();
  std::vector<std::string> shown;
  std::vector<DialogueSceneComplete> ended;
  tw::ecs::MessageCursor cursor;
  for (int i = 0; i < 1000 && ended.size() < 2; ++i) {
    // Between the two scenes there may be no text entity, so the optional is tested before
    // subtitle() dereferences it.
    const std::string text = state().text ? subtitle() : "";
    // Only a change of text is recorded, so a line shown for many frames counts once. The loop
    // ends after two completions, or after 1000 frames (10 s) if one is missing.
    if (!text.empty() && text != "<none>" && (shown.empty() || shown.back() != text)) shown.push_back(text);
    frame();
    for (const DialogueSceneComplete& c :
         tw::ecs::read_messages(world().resource<tw::ecs::Messages<DialogueSceneComplete>>(), cursor))
      ended.push_back(c);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"playing", "latest"}));
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].scene_id, playing);
  EXPECT_TRUE(ended[0].another_follows) << "the music stays ducked for the waiting scene";
  EXPECT_EQ(ended[1].scene_id, latest);
  EXPECT_FALSE(ended[1].another_follows);
  // One more second, enough for a scene that was wrongly kept to start and leave Idle.
  frames(100);
  EXPECT_EQ(phase(), DialoguePhase::Idle) << "nothing else was kept";
}

TEST_F(Playback, TheSkipBindingCutsTheLineShortAndSkipsTheMomentPause) {
  const DialogueGroupData scene{
      {{{spoken("A", "voice/one.ogg", 5000, 0, 0)}, 4000, 4000}, {{spoken("B", "voice/two.ogg", 5000)}, 0, 0}}};
  start_dialogue_scene(world(), scene);
  // A press while the window opens asks for nothing, and is not remembered.
  frames(5);
  press_skip();
  EXPECT_EQ(phase(), DialoguePhase::WindowFadeIn);
  until(DialoguePhase::Speaking);
  EXPECT_EQ(subtitle(), "A");
  ASSERT_EQ(voices().size(), 1u);
  press_skip();
  EXPECT_EQ(phase(), DialoguePhase::Skipping);
  frame();
  EXPECT_TRUE(voices().empty()) << "the voice stops at once";
  // Held down, the key asks for no second skip; 0.2 s later the next moment begins without its 4 s pause.
  world().resource_mut<ButtonInput<KeyCode>>().press(KeyCode::Enter);
  frame();
  world().resource_mut<ButtonInput<KeyCode>>().clear();  // still down, no longer just pressed
  // The skip's 200 ms fade began with the press; the two frames since then leave about 180 ms,
  // inside the tolerance. Had the moment's pause been kept, this would take over 4000 ms.
  EXPECT_NEAR(until(DialoguePhase::TextFadeIn), 190, 20);
  EXPECT_EQ(subtitle(), "B");
  EXPECT_EQ(state().moment_index, 1u);
  // 500 ms is longer than the 400 ms fade-in, so line B is being spoken, and the key held all this
  // time has not skipped it.
  frames(50);
  EXPECT_EQ(phase(), DialoguePhase::Speaking);
  // Enter is still down from above; forgetting that lets press_skip make a fresh press.
  world().resource_mut<ButtonInput<KeyCode>>().reset_all();
  // The last line skipped: the window fades out and the scene completes normally.
  press_skip();
  EXPECT_EQ(phase(), DialoguePhase::Skipping);
  until(DialoguePhase::Idle);
  frame();
  EXPECT_EQ(completions(), 1);
}

// At slow frames the skip's fade ends in the frame after the press; the press must still skip one line only.
class SkipAtFrameTime : public Playback, public ::testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(SkipAtFrameTime, OnePressSkipsOneLine) {
  const std::chrono::milliseconds dt = GetParam();
  start_dialogue_scene(world(),
                       DialogueGroupData{{{{spoken("A", "voice/one.ogg", 5000), spoken("B", "voice/two.ogg", 5000),
                                            spoken("C", "voice/three.ogg", 5000)},
                                           0,
                                           0}}});
  until(DialoguePhase::Speaking);
  world().resource_mut<ButtonInput<KeyCode>>().press(KeyCode::Enter);
  // Only the frame with the press and those after it use the tested length; the way to Speaking
  // runs at 10 ms in each case.
  frame(dt);
  world().resource_mut<ButtonInput<KeyCode>>().release(KeyCode::Enter);
  world().resource_mut<ButtonInput<KeyCode>>().clear();
  // The division rounds down: 190 ms gives 5 frames (950 ms) and 220 ms gives 4 (880 ms). That is
  // enough to reach line B and far less than its 5000 ms, so a line index of 2 could only come
  // from a second skip.
  frames(int(1000ms / dt), dt);
  EXPECT_EQ(state().line_index, 1u);
  EXPECT_EQ(subtitle(), "B");
}

// The values lie on both sides of the 200 ms skip fade: at 190 ms it needs a second frame, at 220
// and 250 ms a single frame outlasts it.
INSTANTIATE_TEST_SUITE_P(Frames, SkipAtFrameTime, ::testing::Values(10ms, 100ms, 190ms, 220ms, 250ms),
                         [](const auto& frame_time) { return std::to_string(frame_time.param.count()) + "ms"; });

TEST_F(Playback, WithoutBindingsNoPressSkips) {
  world().remove_resource<ActiveActionBindings>();
  start_dialogue_scene(world(), DialogueGroupData{{{{spoken("A", "voice/one.ogg", 3000)}, 0, 0}}});
  until(DialoguePhase::Speaking);
  press_skip();
  EXPECT_EQ(phase(), DialoguePhase::Speaking);
}

TEST_F(Playback, AMissingRecordingIsSilentAndTheLineKeepsItsLength) {
  start_dialogue_scene(world(), DialogueGroupData{{{{spoken("No voice", "voice/not_shipped.ogg", 700)}, 0, 0}}});
  until(DialoguePhase::TextFadeIn);
  const int shown = until(DialoguePhase::TextFadeOut);
  EXPECT_NEAR(shown, 700, 10);
  EXPECT_EQ(subtitle(), "No voice");
  // Holds whether or not a voice entity was spawned for the missing file; what matters is that
  // none of them got a sink to play through.
  for (Entity v : voices()) EXPECT_FALSE(world().has<tw::audio::AudioSink>(v));
  until(DialoguePhase::Idle);
  frame();
  EXPECT_EQ(completions(), 1);
}

TEST_F(Playback, TheInGameMenuFreezesTheSubtitlesAndTheirTimers) {
  start_dialogue_scene(world(), DialogueGroupData{{{{spoken("A", "voice/one.ogg", 1000)}, 0, 0}}});
  until(DialoguePhase::Speaking);
  frames(20);
  const double at = state().line_timer.elapsed_secs();
  world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::MainMenu);
  // Two seconds in the menu, far more than the roughly 400 ms left of the line, so a timer that
  // kept running would have ended it.
  frames(200);
  EXPECT_EQ(phase(), DialoguePhase::Speaking);
  // The tolerance admits one 10 ms frame that may still count before the mode change takes hold.
  EXPECT_NEAR(state().line_timer.elapsed_secs(), at, 0.011);
  world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
  EXPECT_NEAR(until(DialoguePhase::TextFadeOut), 1000 - at * 1000, 30);
}

// The fades stop with the timers: a menu opened while the window fades in does not leave a full black box without
// a line over the game, nor one opened while the line fades out a window emptied of its text.
TEST_F(Playback, AMenuOpenedMidFadeHoldsTheFadeUntilPlaybackGoesOn) {
  struct Case {
    const char* what;
    DialoguePhase fading;
    GameMode away;
    bool of_window;  // the window's fade, else the text's
    DialoguePhase next;
    float end_alpha;
  };
  const Case cases[] = {
      {"window fading in, in-game menu", DialoguePhase::WindowFadeIn, GameMode::MainMenu, true,
       DialoguePhase::TextFadeIn, 0.85f},
      {"text fading in, settings", DialoguePhase::TextFadeIn, GameMode::Settings, false, DialoguePhase::Speaking, 1.0f},
      {"text fading out, in-game menu", DialoguePhase::TextFadeOut, GameMode::MainMenu, false, DialoguePhase::LineDelay,
       0.0f},
      {"window fading out, a loading stage", DialoguePhase::WindowFadeOut, GameMode::Loading, true, DialoguePhase::Idle,
       0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_dialogue_scene(world(), DialogueGroupData{{{{spoken("A", "voice/one.ogg", 1000)}, 0, 0}}});
    frame();
    until(c.fading);
    // A quarter of the window's 0.8 s fade, or half of the text's 0.4 s.
    frames(20);  // 0.2 s into the fade
    const Entity faded = c.of_window ? *state().window : *state().text;
    auto alpha = [&] {
      return c.of_window ? world().get<tw::ui::BackgroundColor>(faded)->color.a
                         : world().get<tw::ui::TextColor>(faded)->color.a;
    };
    const float held = alpha();
    // The alpha must lie strictly between the two ends of the fade (0.85 is the window's full
    // value), or the check that it holds still would prove nothing.
    ASSERT_GT(held, 0.01f);
    ASSERT_LT(held, 0.99f * (c.of_window ? 0.85f : 1.0f));
    world().resource_mut<tw::app::NextState<GameMode>>().set(c.away);
    // 1.5 s, longer than either fade, so a fade that ran on under the menu would have finished.
    frames(150);
    EXPECT_EQ(phase(), c.fading);
    EXPECT_FLOAT_EQ(alpha(), held);
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
    frame();
    until(c.next);
    // At Idle the window and its text may already be despawned, and alpha() would dereference a
    // missing component.
    if (c.next != DialoguePhase::Idle) {
      EXPECT_NEAR(alpha(), c.end_alpha, 1e-3);
    }
    until(DialoguePhase::Idle);
    frame();
    EXPECT_TRUE((world().query<Entity, tw::ecs::With<SubtitleWindow>>().is_empty()));
  }
}

// Paused under a menu, the window is drawn only with a line in it: opened between two lines, it would stand
// empty over the game for the whole visit. Playing, it is drawn in every phase.
TEST(SubtitleWindow, PausedUnderAMenuItIsDrawnOnlyWithALineInIt) {
  struct Case {
    const char* what;
    bool playing;
    const char* text;
    float alpha;
    bool drawn;
  };
  const Case cases[] = {
      {"paused, a line shown", false, "A", 1.0f, true},
      {"paused, a line half faded", false, "A", 0.4f, true},
      {"paused, the line faded out", false, "A", 0.0f, false},
      {"paused, before the first line", false, "", 0.0f, false},
      {"playing, between two lines", true, "A", 0.0f, true},
      {"playing, before the first line", true, "", 0.0f, true},
  };
  // The table amounts to this: drawn while playing, else only with a non-empty text whose alpha is
  // above 0. A line at 0.4 still counts as shown.
  for (const Case& c : cases) EXPECT_EQ(subtitle_window_drawn(c.playing, c.text, c.alpha), c.drawn) << c.what;
}

TEST_F(Playback, AMenuOpenedBetweenTwoLinesHidesTheEmptyWindowUntilPlaybackGoesOn) {
  struct Case {
    const char* what;
    DialoguePhase at;
    GameMode away;
    bool drawn;
  };
  const Case cases[] = {
      {"a line spoken, in-game menu", DialoguePhase::Speaking, GameMode::MainMenu, true},
      {"between two lines, in-game menu", DialoguePhase::LineDelay, GameMode::MainMenu, false},
      {"between two moments, settings", DialoguePhase::MomentDelay, GameMode::Settings, false},
  };
  using tw::render::Visibility;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_dialogue_scene(
        world(), DialogueGroupData{
                     {{{spoken("A", "voice/one.ogg", 2000, 800, 800), spoken("B", "voice/two.ogg", 300)}, 800, 800},
                      {{spoken("C", "voice/three.ogg", 300)}, 0, 0}}});
    frame();
    until(c.at);
    // 0.3 s stays inside each phase tested: Speaking lasts 1600 ms here (2000 less the fade-in),
    // and both pauses are fixed at 800 ms.
    frames(30);
    const Entity window = *state().window;
    world().resource_mut<tw::app::NextState<GameMode>>().set(c.away);
    frames(3);
    EXPECT_EQ(*world().get<Visibility>(window), c.drawn ? Visibility::Inherited : Visibility::Hidden);
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
    frames(2);
    EXPECT_EQ(*world().get<Visibility>(window), Visibility::Inherited) << "drawn again once playback goes on";
    until(DialoguePhase::Idle);
    frame();
  }
}

TEST_F(Playback, LeavingTheGameClearsTheWindowAndVoicesWithoutAnnouncingTheEnd) {
  start_dialogue_scene(world(), DialogueGroupData{{{{spoken("A", "voice/one.ogg", 3000)}, 0, 0}}});
  until(DialoguePhase::Speaking);
  world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  frames(2);
  EXPECT_TRUE(voices().empty());
  EXPECT_TRUE((world().query<Entity, tw::ecs::With<SubtitleWindow>>().is_empty()));
  EXPECT_EQ(completions(), 0);
}

TEST_F(Playback, TheCapturedWaveHearsEachLinesVoiceInTurn) {
  world().resource<tw::asset::AssetServer>().load<tw::asset::AudioClip>("voice/one.ogg");
  world().resource<tw::asset::AssetServer>().load<tw::asset::AudioClip>("voice/two.ogg");
  // The clips are loaded before the scene starts, so that loading does not delay the voices
  // against the times noted below.
  settle();
  start_dialogue_scene(
      world(),
      DialogueGroupData{{{{spoken("One", "voice/one.ogg", 1000), spoken("Two", "voice/two.ogg", 500)}, 0, 0}}});
  double line_one = -1, line_two = -1;
  const auto end = std::chrono::steady_clock::now() + 6s;
  // The phase is Idle before the first frame as well, so the loop also waits for line two to have
  // started. The 6 s limit is real time and leaves room for the scene's 3.9 s.
  while (std::chrono::steady_clock::now() < end && (line_two < 0 || phase() != DialoguePhase::Idle)) {
    run_for(10ms);
    if (line_one < 0 && phase() == DialoguePhase::TextFadeIn) line_one = now();
    if (line_two < 0 && state().line_index == 1 && phase() == DialoguePhase::TextFadeIn) line_two = now();
  }
  ASSERT_GT(line_one, 0);
  ASSERT_GT(line_two, 0);
  EXPECT_EQ(completions(), 1);
  // The app is torn down before the file is read, so nothing is still playing into the capture.
  app.reset();
  const auto wave = tw::audio::test::read_wave(capture.path());
  // 60 ms are left out around each start to allow for output delay; the windows also end before
  // the tones do, at 0.9 s of 1.0 and 0.45 s of 0.5.
  const double m = 0.06;
  EXPECT_GT(wave.tone_level(500, line_one + m, line_one + 0.9), 0.05) << "line one's voice";
  EXPECT_LT(wave.tone_level(800, line_one + m, line_one + 0.9), 0.01);
  EXPECT_GT(wave.tone_level(800, line_two + m, line_two + 0.45), 0.05) << "line two's voice";
  EXPECT_LT(wave.tone_level(500, line_two + m, line_two + 0.45), 0.01);
  EXPECT_LT(wave.rms(0.0, line_one - m), 0.005) << "silent while the window opens";
}

}  // namespace
}  // namespace tarn
