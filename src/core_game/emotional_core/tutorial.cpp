/*
 * Moves the story through the tutorial stages, with the current TutorialState and the
 * TutorialStageTracker as shared memory between systems. On the authoritative side, entering a
 * stage sends its input restrictions, adds its mood and starts its dialogue; the end of that scene
 * updates the tracker, and the tracker together with the player's memories decides the next stage.
 * Completing the tutorial switches the trigger set to Tier1. Stage and set are copied to a
 * replicated singleton, from which the other side updates its own states and input restrictions.
 * Stage entry must run before the advance check, which reads the tracker that entry resets.
 */
#include "core_game/emotional_core/tutorial.hpp"

#include <fmt/format.h>

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/authority.hpp"
#include "core_game/emotional_core/tiered_triggers.hpp"
#include "core_game/event_manager/dialogue/dialogue_library.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "replication/replication.hpp"
#include "serial/enum_ids.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using Kind = InputRestrictionEvent::Kind;
using S = TutorialState;

namespace {

auto logger() { return tw::log::target("tarnwright::emotional_core::tutorial"); }
std::string_view name(TutorialState s) { return tw::serial::enum_name(s, "?"); }

// An empty optional matches no stage, so with a fresh tracker even the first stage counts as newly
// entered.
bool is_stage(const std::optional<TutorialState>& v, TutorialState s) { return v && *v == s; }

// The default branch serves FirstOre but would also catch the two stages without dialogue, so
// callers check stage_has_dialogue first.
const DialogueGroupData& stage_dialogue(const DialogueLibrary& lib, TutorialState stage) {
  switch (stage) {
    case S::Start:
      return lib.tutorial.start;
    case S::FirstLookAround:
      return lib.tutorial.first_look_around;
    case S::FirstMekframe:
      return lib.tutorial.first_mekframe;
    case S::FirstCameraSwap:
      return lib.tutorial.first_camera_swap;
    case S::FirstResourceGathering:
      return lib.tutorial.first_resources_gathered;
    default:
      return lib.tutorial.first_ore;
  }
}

// Keeps the order of stage_controls: the event that disables everything has to go out before the
// ones that enable.
void write_controls(MessageWriter<InputRestrictionEvent>& out, TutorialState stage) {
  for (const InputRestrictionEvent& e : stage_controls(stage)) out.write(e);
}

// What starting a stage's dialogue takes from a system's parameters.
struct StageDialogue {
  // These refer to the running system's own parameters, so a StageDialogue must not outlive that
  // system call.
  ResMut<DialogueRandom>& random;
  ResMut<DialogueSceneIds>& ids;
  MessageWriter<MusicCommand>& music;
  Commands& cmd;
};

// Hands the stage's scenes to the dialogue player (which ducks the music) and notes that it plays. They wait
// for a scene still playing (the previous stage's, when the player is quick): instructions must not be lost.
void start_stage_dialogue(StageDialogue d, const DialogueLibrary& library, TutorialStageTracker& tracker,
                          TutorialState stage) {
  // The scene id is kept in the tracker so that handle_dialogue_completion can tell this scene's
  // end from that of an earlier one.
  const std::uint64_t scene =
      start_dialogue_scene(d.cmd, *d.random, *d.ids, d.music, stage_dialogue(library, stage), WhileAScenePlays::Waits);
  // Replacing the whole tracker also clears `pending`. Two systems can start a pending dialogue,
  // and this keeps the second from starting it again.
  tracker = TutorialStageTracker{true, false, stage, std::nullopt, scene};
}

void add_stage_mood(TutorialRestoreGuard& guard, Query<Mut<Mood>>& moods, TutorialState stage) {
  // A loaded game may pass through WaitingForResources first, so that stage must not use up the
  // guard. If the save then restores FirstOre, its 15 Efficient and 10 Organized are skipped and
  // the guard is cleared; the next stage, TutorialCompleted, adds its amounts as usual.
  if (guard.restoring && stage != S::WaitingForResources) {
    guard.restoring = false;  // the saved mood already holds this stage's amounts
    return;
  }
  auto mood = moods.single();
  if (!mood) return;
  for (const MoodChange& c : stage_mood(stage)) mood_axis(mood->get_mut(), c.axis) += c.amount;
}

// Detects a new stage by comparing it with the tracker's last entered one, so the entry work is
// done once per stage although the system runs every frame. Later frames only retry a dialogue
// that had to wait for the library.
void drive_tutorial_stage_entry(Res<State<TutorialState>> current, std::optional<Res<DialogueLibrary>> library,
                                ResMut<TutorialStageTracker> tracker, ResMut<TutorialRestoreGuard> guard,
                                Query<Mut<Mood>> moods, MessageWriter<InputRestrictionEvent> controls,
                                ResMut<DialogueRandom> random, ResMut<DialogueSceneIds> ids,
                                MessageWriter<MusicCommand> music, Commands cmd) {
  const TutorialState stage = current->get();
  const StageDialogue dialogue{random, ids, music, cmd};
  if (!is_stage(tracker.get().last_entered, stage)) {
    write_controls(controls, stage);
    // A stage without dialogue has nothing to wait for and is marked finished at once.
    const bool silent = !stage_has_dialogue(stage);
    *tracker = TutorialStageTracker{false, silent, stage, std::nullopt};
    // Done on entry and not when the dialogue starts, so a late library neither delays the mood
    // nor adds it twice.
    add_stage_mood(*guard, moods, stage);
    if (silent) return;
    // The library is a resource only once its files are loaded. Until then the stage is noted as
    // pending, and its controls and mood are already in force.
    if (library)
      start_stage_dialogue(dialogue, **library, *tracker, stage);
    else
      tracker->pending = stage;
    return;
  }
  // Reached on the frames after entry; `pending` is empty as soon as the dialogue has been
  // started.
  if (is_stage(tracker.get().pending, stage) && stage_has_dialogue(stage) && library)
    start_stage_dialogue(dialogue, **library, *tracker, stage);
}

// Shares the pending dialogue with drive_tutorial_stage_entry. Both take the tracker mutably, and
// whichever comes first clears `pending`, so their order does not matter.
void resume_pending_tutorial_dialogue(ResMut<TutorialStageTracker> tracker, Res<State<TutorialState>> current,
                                      std::optional<Res<DialogueLibrary>> library, ResMut<DialogueRandom> random,
                                      ResMut<DialogueSceneIds> ids, MessageWriter<MusicCommand> music, Commands cmd) {
  if (!tracker.get().pending) return;
  const TutorialState stage = current->get();
  if (*tracker.get().pending != stage) {
    tracker->pending.reset();  // that stage has been left; its dialogue is dropped
    return;
  }
  if (library && stage_has_dialogue(stage)) start_stage_dialogue({random, ids, music, cmd}, **library, *tracker, stage);
}

void advance_tutorial_state(Res<State<TutorialState>> current, Res<TutorialStageTracker> tracker,
                            Query<const Memories&> memories, Query<Mut<BuildPermissions>> permissions,
                            ResMut<NextState<TriggerSet>> next_set, ResMut<NextState<TutorialState>> next_stage) {
  const TutorialState stage = current->get();
  // Requests Tier1 each time it runs, until the trigger set has changed and the tutorial_running
  // condition stops this system.
  if (stage == S::TutorialCompleted) {
    next_set->set(TriggerSet::Tier1);
    return;
  }
  // Without a single Memories entity there are no counters to judge by, and the stage stays as it
  // is.
  const auto only = memories.single();
  if (!only) return;
  const auto next = next_tutorial_stage(stage, *only, *tracker);
  if (!next) return;
  // The buildings are granted together with the request for the last stage. A game that starts out
  // in TutorialCompleted does not come through here.
  if (*next == S::TutorialCompleted) {
    if (auto granted = permissions.single()) {
      for (BuildingType t : tutorial_granted_buildings()) (*granted)->kinds.insert(t);
    }
  }
  next_stage->set(*next);
}

// Starts the tutorial of a new game. A pending save load brings its own stage, and re-entering the
// mode later changes nothing because the stage is then past WaitingForResources.
void on_global_mode_enter(Res<PendingSaveLoadRequest> load, Res<State<TutorialState>> stage,
                          ResMut<NextState<TutorialState>> next) {
  if (!load->pending && stage->get() == S::WaitingForResources) next->set(S::Start);
}

// Registered without a run condition, so both the authoritative side and a joining client open all
// input on entering Tier1.
void unlock_controls_on_tier1_enter(MessageWriter<InputRestrictionEvent> restrictions) {
  restrictions.write(InputRestrictionEvent::enable_all());
}

// One completion per frame, however many messages: the stage dialogue's end gives back what the stage holds
// back (the end of an earlier scene it waited for does not), the active trigger's end runs its after-actions.
// The music stays ducked while a waiting scene follows.
void handle_dialogue_completion(MessageReader<DialogueSceneComplete> done,
                                std::optional<ResMut<TutorialStageTracker>> stage_scene,
                                Res<State<TutorialState>> current, Res<State<TriggerSet>> set,
                                Query<Mut<TieredTriggerRuntime>> runtimes, Res<TriggerCatalog> catalog,
                                Query<Mut<Mood>> moods, Query<Mut<RecipePermissions>> recipes,
                                Query<Mut<BuildPermissions>> buildings, MessageWriter<InputRestrictionEvent> controls,
                                MessageWriter<MusicCommand> music) {
  bool any = false;
  bool own_scene = false;
  bool follows = false;
  for (const DialogueSceneComplete& m : done.read()) {
    any = true;
    // Suppose scene 4 of Start ends while scene 5 of FirstLookAround is waiting: the tracker holds
    // 5, so own_scene stays false and the stage still counts as playing.
    own_scene = own_scene || (stage_scene && m.scene_id == stage_scene->get().scene);
    // The last message decides: flags true and then false in one frame mean that nothing follows
    // any more.
    follows = m.another_follows;
  }
  if (!any) return;
  bool stage_done = false;
  // The tracker may be absent, since this system also runs outside the tutorial. The `playing`
  // test keeps a stage from being finished twice.
  if (stage_scene && stage_scene->get().playing && own_scene) {
    stage_done = true;
    (*stage_scene)->playing = false;
    (*stage_scene)->finished = true;
    const TutorialState stage = current->get();
    // Building is the category stage_controls leaves closed in this stage. It opens when the
    // instructions end, and the stage is left once the building menu counter is no longer zero.
    if (stage == S::FirstLookAround) controls.write(InputRestrictionEvent{Kind::EnableBuilding, std::nullopt});
    if (stage == S::Start) music.write(MusicCommand::start());  // the music begins after the opening
  }
  TriggerActionTargets targets{moods, recipes, buildings};
  bool trigger_done = false;
  if (auto runtime = runtimes.single()) {
    // find() creates no entry for a set that has none, and mutable access is taken only when a
    // trigger is active.
    const TriggerSetRuntime* rt = (*runtime).get().find(set->get());
    if (rt && rt->active) trigger_done = complete_active_trigger(&runtime->get_mut(), *catalog, set->get(), targets);
  }
  // An end that completed neither the stage nor a trigger leaves the music as it is.
  if ((stage_done || trigger_done) && !follows) music.write(MusicCommand::unduck());
}

// Only restores the music volume; the tracker and the triggers are handled on the authoritative
// side.
void client_handle_dialogue_scene_complete(MessageReader<DialogueSceneComplete> done,
                                           MessageWriter<MusicCommand> music) {
  for ([[maybe_unused]] const auto& d : done.read()) music.write(MusicCommand::unduck());
}

// Carries stage and trigger set to joining clients. It is tied to GameState::Game, so each game
// entered gets a new one and leaving removes the old.
void spawn_tutorial_singleton(Commands cmd) {
  cmd.spawn(TutorialSingleton{}, NetworkedTutorialState{}, NetworkedTriggerSet{}, tw::replication::Replicated{},
            DespawnOnExit(GameState::Game));
}

// Copies the flag in both cases, so entering a new game also clears it. The guard then stays set
// until add_stage_mood meets the restored stage.
void note_restored_game(Res<PendingSaveLoadRequest> load, ResMut<TutorialRestoreGuard> guard) {
  guard->restoring = load->pending;
}

// A new game starts the story from its beginning, also the second game of one run.
void reset_story_position(ResMut<NextState<TriggerSet>> set, ResMut<NextState<TutorialState>> stage,
                          ResMut<TutorialStageTracker> tracker, ResMut<ClientControlTracker> client,
                          ResMut<TutorialRestoreGuard> guard) {
  // These two are requests for a state change, while the trackers after them are cleared
  // immediately. An empty `applied` makes a client apply the controls again in its next game.
  set->set(TriggerSet::Tutorial);
  stage->set(S::WaitingForResources);
  *tracker = {};
  *client = {};
  *guard = {};
}

void server_sync_trigger_set(Single<Mut<NetworkedTriggerSet>, With<TutorialSingleton>> networked,
                             Res<State<TriggerSet>> set) {
  // Compared first, so the component is written only when the set has really changed.
  if ((*networked).get().set != set->get()) (*networked)->set = set->get();
}

void server_sync_tutorial_state(Single<Mut<NetworkedTutorialState>, With<TutorialSingleton>> networked,
                                Res<State<TutorialState>> stage) {
  const TutorialState old = (*networked).get().state;
  if (old == stage->get()) return;
  logger()->info("server_sync_tutorial_state: updating NetworkedTutorialState from {} to {}", name(old),
                 name(stage->get()));
  (*networked)->state = stage->get();
}

void client_sync_trigger_set(Single<const NetworkedTriggerSet&, With<TutorialSingleton>> networked,
                             Res<State<TriggerSet>> set, ResMut<NextState<TriggerSet>> next) {
  if (networked->set != set->get()) next->set(networked->set);
}

void client_sync_tutorial_state(Single<const NetworkedTutorialState&, With<TutorialSingleton>> networked,
                                Res<State<TutorialState>> stage, ResMut<NextState<TutorialState>> next) {
  // Following the stage here brings no mood or dialogue with it, as drive_tutorial_stage_entry is
  // limited to the authoritative side.
  if (networked->state != stage->get()) next->set(networked->state);
}

// The warning repeats only after the singleton was seen and lost again, not every frame.
void client_apply_controls_from_network(Query<Entity, const NetworkedTutorialState&, With<TutorialSingleton>> networked,
                                        ResMut<ClientControlTracker> tracker,
                                        MessageWriter<InputRestrictionEvent> controls, Local<bool> warned) {
  const auto one = networked.single();
  if (!one) {
    if (!*warned) logger()->warn("client_apply_controls: TutorialSingleton not found yet");
    *warned = true;
    return;
  }
  *warned = false;
  // Uses the replicated stage and not the local TutorialState, so the controls do not depend on
  // when client_sync_tutorial_state takes effect.
  const auto& [entity, networked_stage] = *one;
  const TutorialState stage = networked_stage.state;
  // Each change of stage is applied once; repeating it every frame would disable all input again
  // and again.
  if (is_stage(tracker.get().applied, stage)) return;
  logger()->info("client_apply_controls: entity {} has NetworkedTutorialState={}, applying (was {})",
                 entity.to_string(), name(stage), tracker.get().applied ? name(*tracker.get().applied) : "None");
  tracker->applied = stage;
  write_controls(controls, stage);
}

}  // namespace

// The amounts are added to the current mood, not set. A full run adds up to 62 Confidence, 36
// Security, 38 Organized, 30 Efficient and 12 Nature.
std::vector<MoodChange> stage_mood(TutorialState stage) {
  using A = MoodAxis;
  switch (stage) {
    case S::Start:
      return {{A::Confidence, 5}, {A::Security, 5}};
    case S::FirstLookAround:
      return {{A::Security, 3}, {A::Nature, 4}};
    case S::FirstMekframe:
      return {{A::Confidence, 12}, {A::Security, 8}};
    case S::FirstCameraSwap:
      return {{A::Organized, 8}, {A::Confidence, 5}};
    case S::FirstResourceGathering:
      return {{A::Confidence, 10}, {A::Nature, 8}};
    case S::FirstOre:
      return {{A::Efficient, 15}, {A::Organized, 10}};
    case S::TutorialCompleted:
      return {{A::Confidence, 30}, {A::Security, 20}, {A::Organized, 20}, {A::Efficient, 15}};
    // Must stay without amounts: add_stage_mood lets this stage through even while a save is being
    // restored.
    case S::WaitingForResources:
      break;
  }
  return {};
}

std::vector<InputRestrictionEvent> stage_controls(TutorialState stage) {
  // Starting from a closed state makes each list complete in itself, whatever the previous stage
  // had open. FirstLookAround yields four events: disable all, then camera, movement and menu.
  std::vector<InputRestrictionEvent> out{InputRestrictionEvent::disable_all()};
  auto enable = [&](Kind k) { out.push_back({k, std::nullopt}); };
  switch (stage) {
    case S::WaitingForResources:
    case S::Start:
      break;
    case S::FirstLookAround:
      enable(Kind::EnableCamera);
      enable(Kind::EnableMovement);
      enable(Kind::EnableMenu);
      break;
    case S::TutorialCompleted:
      enable(Kind::EnableAllInput);
      break;
    // Covers the stages from FirstMekframe to FirstOre. A newly added stage would land here too,
    // with building open.
    default:
      enable(Kind::EnableCamera);
      enable(Kind::EnableMovement);
      enable(Kind::EnableBuilding);
      enable(Kind::EnableMenu);
      break;
  }
  return out;
}

// Has to agree with stage_dialogue: a new stage counts as having dialogue and would get the
// FirstOre one from its default branch.
bool stage_has_dialogue(TutorialState stage) {
  return stage != S::WaitingForResources && stage != S::TutorialCompleted;
}

const std::vector<BuildingType>& tutorial_granted_buildings() {
  using B = BuildingType;
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<BuildingType> kGranted{B::BeltStraightLevel0,
                                                  B::BeltStraightLevel1,
                                                  B::BeltCurveLevel0,
                                                  B::BeltCurveLevel0Mirror,
                                                  B::BeltCurveLevel1,
                                                  B::BeltCurveLevel1Mirror,
                                                  B::LifterLevel1,
                                                  B::LowererLevel1,
                                                  B::Merger,
                                                  B::Splitter,
                                                  B::MiningMachine};
  return kGranted;
}

// The counters are not reset between stages, so something the player has already done counts at
// once and a stage can be left soon after it is entered.
std::optional<TutorialState> next_tutorial_stage(TutorialState stage, const Memories& m,
                                                 const TutorialStageTracker& tracker) {
  const ItemMemories& i = m.items;
  switch (stage) {
    case S::Start:
      // Asks for `finished` and not just for `playing` to be false, which also holds while the
      // dialogue still waits for the library.
      if (tracker.finished) return S::FirstLookAround;
      break;
    case S::FirstLookAround:
      if (m.building_menus.tier1_core != 0) return S::FirstMekframe;
      break;
    case S::FirstMekframe:
      // Does not wait for the dialogue. If it is still playing, the next stage's scene waits
      // behind it.
      if (m.mekframes.tier0_mekframe != 0) return S::FirstCameraSwap;
      break;
    case S::FirstCameraSwap:
      // Both directions count together: two switches to global and one back make 3 and pass, one
      // of each makes 2 and does not.
      if (m.camera_switches.to_global + m.camera_switches.from_global_to_mekframe > 2 && !tracker.playing)
        return S::FirstResourceGathering;
      break;
    case S::FirstResourceGathering:
      // One piece of any of the four ores is enough, once the dialogue has ended.
      if (i.iron_ore + i.copper_ore + i.zinc_ore + i.basalt_ore != 0 && !tracker.playing) return S::FirstOre;
      break;
    case S::FirstOre:
      // With the library loaded, stage entry has set `playing` before this test runs. In the
      // reverse order, the false left by the previous stage would end the tutorial before this
      // dialogue started.
      if (!tracker.playing) return S::TutorialCompleted;
      break;
    case S::WaitingForResources:
    case S::TutorialCompleted:
      break;
  }
  return std::nullopt;
}

void EmotionalTriggers::build(App& app) const {
  app.init_state<TriggerSet>();
  app.init_state<TutorialState>();
  add_per_game_resource<TutorialStageTracker>(app);
  // These two are cleared by reset_story_position when a game is left, so nothing carries over
  // into the next one.
  app.init_resource<ClientControlTracker>().init_resource<TutorialRestoreGuard>();
  app.add_message<InputRestrictionEvent>().add_message<MusicCommand>().add_message<DialogueSceneComplete>();
  app.add_plugins(TieredTriggers{});

  // When the set changes to Tier1 this condition ends both stage entry and advancing.
  const Condition tutorial_running = in_state(TriggerSet::Tutorial) && any_with_component<EmotionalStateReady>();
  // Entry before advance: a stage's entry (and its dialogue) is performed before it can be left.
  app.add_systems(
      Update,
      systems(drive_tutorial_stage_entry, advance_tutorial_state).chain().run_if(tutorial_running && authoritative()));
  app.add_systems(Update, systems(resume_pending_tutorial_dialogue).run_if(tutorial_running));
  // Not bound to tutorial_running, because the scenes of tier-1 triggers are completed here as
  // well.
  app.add_systems(Update, systems(handle_dialogue_completion).run_if(authoritative()));
  // The opposite condition to the line before, so a scene's end is handled by one of the two
  // systems and never by both.
  app.add_systems(Update, systems(client_handle_dialogue_scene_complete).run_if(!authoritative()));
  app.add_systems(OnEnter(TriggerSet::Tier1), unlock_controls_on_tier1_enter);
  app.add_systems(OnEnter(GameMode::Global), systems(on_global_mode_enter).run_if(authoritative()));
  app.add_systems(OnEnter(GameState::Game),
                  systems(spawn_tutorial_singleton, note_restored_game).run_if(authoritative()));
  // Runs without a condition, so a client's story position is reset too.
  app.add_systems(OnExit(GameState::Game), reset_story_position);

  app.add_systems(Update, systems(server_sync_tutorial_state, server_sync_trigger_set).run_if(authoritative()));
  app.add_systems(Update,
                  systems(client_sync_tutorial_state, client_sync_trigger_set, client_apply_controls_from_network)
                      .run_if(!authoritative()));
}

}  // namespace tarn
