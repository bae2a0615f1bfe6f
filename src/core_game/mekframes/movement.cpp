/*
 * Moves mekframes in the fixed step and derives their animation and walking sound from the
 * resulting motion. Input goes through the character controller, and the body is held inside the
 * terrain before that. Separately, the clips are loaded into one shared graph, each new animation
 * player is bound to it, and a state machine compares speed and ground contact with the last
 * state. Its changes travel as ChangeAnimationState messages, read independently by the clip
 * switcher and the sound. The state machine needs the MekframeAnimatingState that the binding step
 * inserts, so a mekframe without a bound model is not animated.
 */
#include "core_game/mekframes/movement.hpp"

#include <algorithm>

#include <glm/geometric.hpp>

#include "asset/server.hpp"
#include "core_game/authority.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "physics/components.hpp"
#include "replication/conditions.hpp"
#include "scene/scene_root.hpp"

namespace tarn {

using namespace tw::ecs;
using MekframeControllerConfigRef = tw::character::ControllerConfigRef<MekframeControlScheme>;

namespace {

// Depth first, the last pushed child examined first.
std::optional<Entity> animation_controller_below(const MekframeModelTree& tree, Entity mekframe) {
  // Walks the children with an explicit stack and returns the first entity that has the clip
  // table. The mekframe itself is passed over even if it matches, and nothing is returned while no
  // model below it has been set up.
  std::vector<Entity> stack{mekframe};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    auto hit = tree.get(e);
    if (!hit) continue;
    auto [kids, controller] = *hit;
    if (e != mekframe && controller) return e;
    if (kids)
      for (Entity c : *kids) stack.push_back(c);
  }
  return std::nullopt;
}

}  // namespace

tw::scene::AnimationNodeIndex MekframeAnimationController::node_of(MekframeAnimationState s) const {
  switch (s) {
    case MekframeAnimationState::Idle:
      return idle;
    case MekframeAnimationState::Walking:
      return walking;
    case MekframeAnimationState::Jumping:
      return jumping;
  }
  // Reached only by a value outside the enumeration; idle is the harmless clip to show then.
  return idle;
}

MekframeAnimationState next_animation_state(std::optional<MekframeAnimationState> current, bool action_running,
                                            bool ground_contact, float s) {
  using S = MekframeAnimationState;
  // Air and actions come before speed, so a fast mekframe that leaves the ground is Jumping and
  // not Walking.
  if (action_running || !ground_contact) return S::Jumping;
  // Two thresholds keep the state from flickering near a single limit: at 0.4 m/s a walking
  // mekframe goes on walking and an idle one stays idle. A missing current state is treated like
  // any state other than Walking and needs the higher speed.
  if (current == S::Walking) return s < kWalkStopSpeed ? S::Idle : S::Walking;
  return s > kWalkStartSpeed ? S::Walking : S::Idle;
}

// Each axis is handled alone, so a mekframe pressed against one edge can still slide along it.
// With a size of 100 and a margin of 1, a position of 100.5 becomes 99 and a velocity of 3 becomes
// 0, while -2, which leads back inside, is kept.
bool hold_inside_world(glm::vec3& position, glm::vec3& velocity, glm::vec2 extent, float margin) {
  bool held = false;
  const auto hold = [&](float& p, float& v, float size) {
    const float lo = margin, hi = size - margin;
    if (p < lo) {
      p = lo;
      v = std::max(v, 0.0f);
      held = true;
    } else if (p > hi) {
      p = hi;
      v = std::min(v, 0.0f);
      held = true;
    }
  };
  hold(position.x, velocity.x, extent.x);
  // The extent is a flat pair, so its y is the world's size along z. Height is not limited here.
  hold(position.z, velocity.z, extent.y);
  return held;
}

void hold_mekframes_on_the_terrain(
    std::optional<Res<TerrainRuntimeConfig>> terrain,
    Query<Mut<tw::transform::Transform>, Mut<tw::physics::LinearVelocity>, With<Mekframe>> q) {
  if (!terrain) return;
  // The tile counts become world units here, the same units as the positions they are compared
  // with.
  const glm::vec2 extent(float((*terrain)->tiles_x) * kTileSize, float((*terrain)->tiles_z) * kTileSize);
  for (auto [t, v] : q) {
    // Works on copies and writes them back only when the body was held, so mekframes well inside
    // the terrain are not modified.
    glm::vec3 p = t.get().translation, lv = v.get().value;
    if (!hold_inside_world(p, lv, extent, kMekframeHalfExtent)) continue;
    t->translation = p;
    v->value = lv;
  }
}

void drive_mekframe_controller(Query<const MekframeController&, MekframeCharacterController&, With<Mekframe>> q) {
  for (auto [input, c] : q) {
    // The basis is given on every step, also with zero movement, so releasing the input reaches
    // the controller as a stop. The vertical part of the input is dropped; leaving the ground is
    // left to the jump action.
    c.basis(tw::character::Walk{glm::vec3(input.movement.x, 0.0f, input.movement.z), std::nullopt});
    if (input.jump) c.action(tw::character::Jump{});
  }
}

// Exclusive: takes the clips from the model file through the asset store, and adds the graph to its registry.
void add_animation(World& world) {
  // Called both on entering stage two and from the retry in Update, so a finished setup must end
  // here or a second graph would be added.
  if (world.contains_resource<MekframeAnimations>()) return;
  std::vector<tw::render::Id<tw::scene::AnimationClip>> clips;
  for (const char* path : kMekframeAnimationPaths) {
    const auto clip = tw::scene::gltf_animation(world, path);
    // A clip that is missing will not appear by waiting and ends the game, while one still loading
    // just ends this attempt. The clips gathered so far are then dropped and the next attempt
    // starts from the first path, so the graph is never built from part of the list.
    if (clip.state == tw::scene::SubAsset<tw::scene::AnimationClip>::State::Missing)
      panic(std::string("Mekframe animation clip missing: ") + path);
    if (!clip.ready()) return;  // the model file is still loading: the next frame asks again
    clips.push_back(clip.id);
  }
  auto [graph, nodes] = tw::scene::AnimationGraph::from_clips(clips);
  // Checked before the copy below, which writes into an array of fixed size.
  if (nodes.size() != kMekframeAnimationPaths.size()) panic("Mekframe animation graph lacks clip nodes");
  MekframeAnimations a;
  a.graph = world.init_resource<tw::scene::AnimationGraphs>().add(std::move(graph));
  std::copy(nodes.begin(), nodes.end(), a.nodes.begin());
  // Inserting the resource ends the retries and opens the run condition of
  // handle_mekframe_animation.
  world.insert_resource(a);
}

// Only players new since the last run: set up again, a walking mekframe would fall back to idle every frame and
// restart its walk sound.
void handle_mekframe_animation(Res<MekframeAnimations> animations,
                               Query<Entity, Mut<tw::scene::AnimationPlayer>, Added<tw::scene::AnimationPlayer>> added,
                               MekframeLineage lineage, Commands cmd, MessageWriter<ChangeAnimationState> changes) {
  const MekframeAnimations& a = *animations;
  for (auto [player, animation] : added) {
    // Animation players of other models have no mekframe above them and are left alone.
    const auto mekframe = nearest_with(lineage, player);
    if (!mekframe) continue;
    animation->start(a.nodes[1]).repeat_forever();
    tw::scene::AnimationTransitions transitions;
    // The idle clip was started on the player directly, so the transitions are told about it;
    // otherwise they would not know which clip the first change has to fade from.
    transitions.main_animation = a.nodes[1];
    // The indices follow the path list and not the numbers in the clip names: node 3 is
    // #Animation4 for walking and node 4 is #Animation3 for jumping.
    cmd.entity(player).insert(tw::scene::AnimationGraphHandle{a.graph}, std::move(transitions),
                              MekframeAnimationController{a.nodes[1], a.nodes[3], a.nodes[4]});
    // Starts with no state, so the state machine's first result counts as a change and is reported
    // even when it is Idle.
    cmd.entity(*mekframe).insert(MekframeAnimatingState{});
    changes.write(ChangeAnimationState{player, *mekframe, MekframeAnimationState::Idle});
  }
}

void update_animation_state_machine(
    Query<Entity, const tw::physics::LinearVelocity&, const MekframeCharacterController&,
          const MekframeControllerConfigRef&, Mut<MekframeAnimatingState>>
        mekframes,
    MekframeModelTree tree, Commands cmd, MessageWriter<ChangeAnimationState> changes) {
  for (auto [mekframe, v, c, cfg, tracker] : mekframes) {
    // Without a controller config the ground cannot be tested; that counts as no contact and gives
    // Jumping.
    const bool contact = cfg.config && c.ground_contact(*cfg.config);
    // Leaves out the vertical speed, so moving up or down does not count as walking.
    const float s = glm::length(glm::vec2(v.value.x, v.value.z));
    const auto next = next_animation_state(tracker.get().state, c.action_running(), contact, s);
    // Messages go out on changes alone. Repeating them would restart the clips, and the search
    // down the model tree is spared in steady motion.
    if (tracker.get().state == next) continue;
    tracker->state = next;
    // The state as a component of its own, for whatever inspects the mekframe through reflection.
    cmd.entity(mekframe).insert(next);
    if (auto target = animation_controller_below(tree, mekframe))
      changes.write(ChangeAnimationState{*target, mekframe, next});
  }
}

void handle_animation_state_changes(MessageReader<ChangeAnimationState> changes, AnimationTargets targets) {
  for (const ChangeAnimationState& ch : changes.read()) {
    auto hit = targets.get(ch.target);
    if (!hit) continue;
    auto [player, transitions, ctl] = *hit;
    const auto node = ctl.node_of(ch.state);
    switch (ch.state) {
      case MekframeAnimationState::Idle:
        transitions.play(player, node, 0.15f).repeat_forever();
        break;
      case MekframeAnimationState::Walking:
        transitions.play(player, node, 0.15f).repeat_forever().set_speed(2.0f);
        break;
      case MekframeAnimationState::Jumping:
        // The jump cuts in without a fade and is not set to repeat, unlike the two ground clips,
        // which blend over 0.15 s and loop.
        transitions.play(player, node, 0.0f);
        break;
    }
  }
}

void drive_mekframe_walk_audio(MessageReader<ChangeAnimationState> changes, std::optional<Res<MekframeAssets>> assets,
                               std::optional<Res<tw::asset::AssetServer>> server,
                               Query<Mut<MekframeAudioState>> audio_states, Commands cmd) {
  for (const ChangeAnimationState& ch : changes.read()) {
    auto audio = audio_states.get(ch.mekframe);
    if (!audio) continue;
    auto state = *audio;
    if (ch.state == MekframeAnimationState::Walking) {
      // A loop that is already running is kept, so a repeated Walking message cannot stack a
      // second sound on the first.
      if (state.get().walk || !assets || !server) continue;
      state->walk = spawn_mekframe_loop(cmd, **server, ch.mekframe, "mekframe_walk_audio", (*assets)->walk_sound);
    } else if (state.get().walk) {
      // Idle and Jumping both end the walking sound. The entity is copied out before the handle is
      // cleared, because the despawn still needs it.
      const Entity loop = *state.get().walk;
      state->walk.reset();
      if (auto gone = cmd.get_entity(loop)) gone->despawn();
    }
  }
}

void MekframeMovementPlugin::build(tw::app::App& app) const {
  using namespace tw::app;
  app.add_message<ChangeAnimationState>();
  app.add_systems(OnEnter(GameMode::StageTwoLoading), add_animation);
  const Condition loaded =
      in_state(GameState::Game) && !in_state(GameMode::Loading) && !in_state(GameMode::StageTwoLoading);
  // The body moves where the world is authoritative; a joining client sees the replicated motion.
  app.add_systems(FixedUpdate, systems(hold_mekframes_on_the_terrain, drive_mekframe_controller)
                                   .in_set(tw::character::ControllerSystems::UserControls)
                                   .run_if(loaded && authoritative()));
  // A model file still loading when stage two began: its clips are taken as soon as they are there.
  app.add_systems(Update, systems(add_animation).run_if(loaded && !resource_exists<MekframeAnimations>()));
  // Players that come before the clips wait for them: the system sees every player added since it last ran.
  app.add_systems(Update, systems(handle_mekframe_animation)
                              .before(update_animation_state_machine)
                              .run_if(loaded && resource_exists<MekframeAnimations>()));
  // Chained so that a state found in this frame reaches the clips and the sound in the same frame.
  app.add_systems(Update,
                  systems(update_animation_state_machine, handle_animation_state_changes, drive_mekframe_walk_audio)
                      .chain()
                      .run_if(loaded));
}

}  // namespace tarn
