#pragma once
// Animation clips (keyframed translation/rotation/scale per target), graphs of clip nodes, players with
// play/repeat/pause/resume/speed, and cross-fade transitions.
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "app/app.hpp"
#include "render/render.hpp"

namespace tw::scene {

enum class Interpolation : std::uint8_t { Linear, Step, CubicSpline };
enum class AnimatedProperty : std::uint8_t { Translation, Rotation, Scale };

struct Curve {
  std::uint32_t target = 0;  // AnimationTarget::id
  AnimatedProperty property = AnimatedProperty::Translation;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times;       // ascending seconds
  std::vector<glm::vec4> values;  // xyz (or quaternion xyzw); CubicSpline: in-tangent, value, out-tangent per key
  glm::vec4 sample(float t) const;
};

struct AnimationClip {
  std::vector<Curve> curves;
  float duration = 0.0f;  // the last key time over all curves
  void compute_duration();
};
using AnimationClips = render::Store<AnimationClip>;

// A graph of clip nodes under one root; a node's weight scales its player weight.
using AnimationNodeIndex = std::uint32_t;
struct AnimationGraph {
  struct Node {
    render::Id<AnimationClip> clip;  // none: a blend node
    float weight = 1.0f;
  };
  std::vector<Node> nodes{Node{}};  // node 0 is the root
  AnimationNodeIndex root() const { return 0; }
  AnimationNodeIndex add_clip(render::Id<AnimationClip> clip, float weight = 1.0f) {
    nodes.push_back(Node{clip, weight});
    return static_cast<AnimationNodeIndex>(nodes.size() - 1);
  }
  static std::pair<AnimationGraph, std::vector<AnimationNodeIndex>> from_clips(
      const std::vector<render::Id<AnimationClip>>& clips);
};
// The graph store. A graph added with `add` stays until `remove`; one added with `add_freed_when_unused` (what a
// spawned scene gets) is freed as soon as no AnimationGraphHandle names it any more (its entity despawned, or
// the handle replaced by the game's own graph). Ids are never reused.
class AnimationGraphs {
 public:
  render::Id<AnimationGraph> add(AnimationGraph g) { return insert(std::move(g), false); }
  render::Id<AnimationGraph> add_freed_when_unused(AnimationGraph g) { return insert(std::move(g), true); }
  const AnimationGraph* get(render::Id<AnimationGraph> id) const;
  AnimationGraph* get_mut(render::Id<AnimationGraph> id);
  void remove(render::Id<AnimationGraph> id) { graphs_.erase(id.value); }
  std::size_t size() const { return graphs_.size(); }  // graphs held now

  // Handle bookkeeping, from AnimationGraphHandle's hooks.
  void retain(render::Id<AnimationGraph> id);
  void release(render::Id<AnimationGraph> id);

 private:
  struct Entry {
    AnimationGraph graph;
    std::uint32_t handles = 0;
    bool freed_when_unused = false;
  };
  render::Id<AnimationGraph> insert(AnimationGraph g, bool freed_when_unused);
  std::unordered_map<std::uint32_t, Entry> graphs_;
  std::uint32_t next_ = 1;
};

struct RepeatAnimation {
  enum Kind : std::uint8_t { Never, Count, Forever } kind = Never;
  std::uint32_t count = 0;
};

struct ActiveAnimation {
  float weight = 1.0f;
  float speed = 1.0f;
  float seek_time = 0.0f;  // seconds into the clip, in [0, duration]
  float elapsed = 0.0f;    // total playing time (scaled by speed)
  RepeatAnimation repeat;
  std::uint32_t completions = 0;
  bool paused = false;
  bool just_completed = false;

  ActiveAnimation& set_repeat(RepeatAnimation r) {
    repeat = r;
    return *this;
  }
  ActiveAnimation& repeat_forever() {
    repeat = {RepeatAnimation::Forever};
    return *this;
  }
  ActiveAnimation& set_speed(float s) {
    speed = s;
    return *this;
  }
  ActiveAnimation& set_weight(float w) {
    weight = w;
    return *this;
  }
  ActiveAnimation& seek_to(float t) {
    seek_time = t;
    return *this;
  }
  ActiveAnimation& pause() {
    paused = true;
    return *this;
  }
  ActiveAnimation& resume() {
    paused = false;
    return *this;
  }
  bool is_finished(float duration) const;
};

// On the scene root: which graph drives the scene's targets, and the animations playing.
struct AnimationPlayer {
  std::map<AnimationNodeIndex, ActiveAnimation> active;
  bool paused_all = false;

  ActiveAnimation& play(AnimationNodeIndex node) { return active[node]; }  // keeps time when already playing
  ActiveAnimation& start(AnimationNodeIndex node) { return active[node] = ActiveAnimation{}; }
  void stop(AnimationNodeIndex node) { active.erase(node); }
  void stop_all() { active.clear(); }
  bool is_playing(AnimationNodeIndex node) const { return active.count(node) != 0; }
  ActiveAnimation* animation(AnimationNodeIndex node) {
    auto it = active.find(node);
    return it == active.end() ? nullptr : &it->second;
  }
  void pause_all() { paused_all = true; }
  void resume_all() { paused_all = false; }
};
struct AnimationGraphHandle {
  render::Id<AnimationGraph> graph;
  // Count the handles naming each graph, so unused spawned graphs are freed.
  static void on_insert(ecs::World& w, ecs::Entity e);
  static void on_replace(ecs::World& w, ecs::Entity e);
};

// Cross-fades: `play` starts `node` and fades every other playing animation out over `duration`.
struct AnimationTransitions {
  struct Fade {
    AnimationNodeIndex node;
    float current_weight;
    float weight_decline_per_sec;
  };
  std::optional<AnimationNodeIndex> main_animation;
  std::vector<Fade> fades;
  ActiveAnimation& play(AnimationPlayer& player, AnimationNodeIndex node, float duration_secs);
};

// On every animated entity: the target id used by curves and the entity holding the player.
struct AnimationTarget {
  std::uint32_t id = 0;
  ecs::Entity player{};
};

// Advances players (paused ones keep their time), applies fades, then writes the blended transforms of targets.
void advance_animations(ecs::World& world, float delta_secs);
void animate_targets(ecs::World& world);

// Stores, and the two systems in PostUpdate before transform propagation.
struct AnimationPlugin {
  void build(app::App& app);
};

}  // namespace tw::scene
