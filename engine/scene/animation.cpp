/*
 * Plays keyframed clips onto entity transforms in two passes, run back to back. The first moves
 * the clock of each active animation and lowers the weights of those fading out. The second
 * samples the curves at those clocks, sums the samples per player and target, and mixes the result
 * into the matching Transform. Both look up clips and graphs by id in world resources, and a
 * player whose graph is not found is skipped. Graph handles on entities keep a count in the graph
 * store, which can drop a graph when its last handle goes.
 */
#include "scene/animation.hpp"

#include <algorithm>
#include <cmath>

#include "transform/transform.hpp"

namespace tw::scene {

namespace {
// Curve samples keep a rotation as x, y, z, w, while the glm::quat constructor takes w first.
glm::quat to_quat(glm::vec4 v) { return glm::quat(v.w, v.x, v.y, v.z); }
glm::vec4 from_quat(glm::quat q) { return glm::vec4(q.x, q.y, q.z, q.w); }

// The weighted sums of one target's samples over every playing clip, by property.
struct Blend {
  glm::vec3 t{0}, s{0};
  glm::vec4 r{0};
  // Weights are summed per property because a clip may animate, say, only the rotation of a
  // target; a property left at 0 keeps its current value.
  float wt = 0, ws = 0, wr = 0;
};

// The pose a blend gives a target now at `tr`: a total weight under 1 keeps that share of the current pose.
transform::Transform blended(transform::Transform tr, const Blend& a) {
  // Weights 1 and 3 divide the sum by 4 and replace the pose fully; a lone weight of 0.25 divides
  // by 0.25 and moves a quarter of the way.
  if (a.wt > 0) tr.translation = glm::mix(tr.translation, a.t / a.wt, std::min(a.wt, 1.0f));
  if (a.ws > 0) tr.scale = glm::mix(tr.scale, a.s / a.ws, std::min(a.ws, 1.0f));
  // Opposing samples can cancel to a zero sum, which has no direction to normalize, so the
  // rotation is then left alone.
  if (a.wr > 0 && glm::length(a.r) > 0) {
    glm::quat q = glm::normalize(to_quat(a.r));
    tr.rotation = glm::normalize(glm::slerp(tr.rotation, q, std::min(a.wr, 1.0f)));
  }
  return tr;
}
}  // namespace

// Key times must ascend. Before the first key and after the last the end value is held, and a
// curve with no complete key gives zero.
glm::vec4 Curve::sample(float t) const {
  const bool cubic = interpolation == Interpolation::CubicSpline;
  // A cubic key takes three values: in-tangent, value, out-tangent. Seven values therefore make
  // two whole keys, and the leftover is ignored.
  const std::size_t stride = cubic ? 3 : 1;
  const std::size_t n = std::min(times.size(), values.size() / stride);
  if (n == 0) return glm::vec4(0);
  auto value = [&](std::size_t k) { return values[k * stride + (cubic ? 1 : 0)]; };
  if (n == 1 || t <= times[0]) return value(0);
  if (t >= times[n - 1]) return value(n - 1);
  // Finds the last key at or before t: with times 0, 1, 2 and t = 1 the bound is key 2, so i = 1
  // and u = 0. The early returns above keep t short of the last key, so i + 1 exists.
  std::size_t i = static_cast<std::size_t>(std::upper_bound(times.begin(), times.begin() + static_cast<long>(n), t) -
                                           times.begin()) -
                  1;
  float t0 = times[i], t1 = times[i + 1];
  float dt = t1 - t0;
  float u = dt > 0 ? (t - t0) / dt : 0.0f;
  if (interpolation == Interpolation::Step) return value(i);
  if (cubic) {
    // Hermite segment from the out-tangent of key i to the in-tangent of key i + 1. Tangents are
    // per second, so they are scaled by the segment length to match u.
    glm::vec4 p0 = value(i), m0 = values[i * 3 + 2] * dt, p1 = value(i + 1), m1 = values[(i + 1) * 3] * dt;
    float u2 = u * u, u3 = u2 * u;
    glm::vec4 r = (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
    if (property == AnimatedProperty::Rotation) r = from_quat(glm::normalize(to_quat(r)));
    return r;
  }
  if (property == AnimatedProperty::Rotation) return from_quat(glm::slerp(to_quat(value(i)), to_quat(value(i + 1)), u));
  return glm::mix(value(i), value(i + 1), u);
}

// The result is stored, so call this again after changing curves; playback wraps on the stored
// value.
void AnimationClip::compute_duration() {
  duration = 0;
  for (const Curve& c : curves)
    if (!c.times.empty()) duration = std::max(duration, c.times.back());
}

std::pair<AnimationGraph, std::vector<AnimationNodeIndex>> AnimationGraph::from_clips(
    const std::vector<render::Id<AnimationClip>>& clips) {
  AnimationGraph g;
  std::vector<AnimationNodeIndex> idx;
  for (auto c : clips) idx.push_back(g.add_clip(c));
  return {std::move(g), std::move(idx)};
}

bool ActiveAnimation::is_finished(float duration) const {
  switch (repeat.kind) {
    case RepeatAnimation::Never:
      return completions >= 1;
    // A count of 0 still plays once.
    case RepeatAnimation::Count:
      return completions >= std::max<std::uint32_t>(repeat.count, 1);
    case RepeatAnimation::Forever:
      return false;
  }
  (void)duration;
  return false;
}

ActiveAnimation& AnimationTransitions::play(AnimationPlayer& player, AnimationNodeIndex node, float duration_secs) {
  for (auto& [n, anim] : player.active) {
    if (n == node) continue;
    // Already fading: keep its current fade.
    if (std::any_of(fades.begin(), fades.end(), [&](const Fade& f) { return f.node == n; })) continue;
    // A weight of 0.8 over 0.4 s falls by 2 per second. A duration of zero or less gives infinity,
    // which ends the fade at the next advance.
    float decline = duration_secs > 0 ? anim.weight / duration_secs : INFINITY;
    fades.push_back(Fade{n, anim.weight, decline});
  }
  // A node played again while fading out must lose its fade, or the next advances would go on
  // lowering its weight and then stop it.
  fades.erase(std::remove_if(fades.begin(), fades.end(), [&](const Fade& f) { return f.node == node; }), fades.end());
  main_animation = node;
  ActiveAnimation& a = player.start(node);
  return a;
}

void advance_animations(ecs::World& world, float dt) {
  const AnimationClips* clips = world.get_resource<AnimationClips>();
  const AnimationGraphs* graphs = world.get_resource<AnimationGraphs>();
  for (auto [player, gh, trans] :
       world.query<AnimationPlayer&, const AnimationGraphHandle&, ecs::Opt<AnimationTransitions>>()) {
    const AnimationGraph* graph = graphs ? graphs->get(gh.graph) : nullptr;
    if (!graph) continue;
    for (auto& [node, anim] : player.active) {
      anim.just_completed = false;
      if (player.paused_all || anim.paused || node >= graph->nodes.size()) continue;
      const AnimationClip* clip = clips ? clips->get(graph->nodes[node].clip) : nullptr;
      float duration = clip ? clip->duration : 0.0f;
      // A finished animation stays active with its time held, so it still contributes its last
      // pose.
      if (anim.is_finished(duration)) continue;
      float step = dt * anim.speed;
      anim.elapsed += step;
      anim.seek_time += step;
      // Without a length there is nothing to wrap, and the loop below would add zero forever.
      if (duration <= 0) continue;
      // Wrap (or clamp at the end) once per completed cycle; negative speed plays backwards.
      while (anim.seek_time > duration || anim.seek_time < 0) {
        // With duration 2, a step from 1.5 to 4.5 wraps to 2.5 and then 0.5, counting two
        // completions. With a repeat count of 2, the second pass clamps to 2 instead.
        ++anim.completions;
        anim.just_completed = true;
        if (anim.is_finished(duration)) {
          anim.seek_time = anim.seek_time > duration ? duration : 0.0f;
          break;
        }
        anim.seek_time += anim.seek_time > duration ? -duration : duration;
      }
    }
    if (trans) {
      // Fades also run while the player is paused, since pausing holds only the clip time.
      for (auto& f : trans->fades) {
        // Infinity times a dt of 0 would be NaN, so an instant cut is set to zero directly.
        f.current_weight =
            std::isinf(f.weight_decline_per_sec) ? 0.0f : f.current_weight - f.weight_decline_per_sec * dt;
        if (ActiveAnimation* a = player.animation(f.node)) a->weight = std::max(f.current_weight, 0.0f);
      }
      auto done = std::remove_if(trans->fades.begin(), trans->fades.end(), [&](const AnimationTransitions::Fade& f) {
        if (f.current_weight > 0) return false;
        player.stop(f.node);
        return true;
      });
      trans->fades.erase(done, trans->fades.end());
    }
  }
}

void animate_targets(ecs::World& world) {
  const AnimationClips* clips = world.get_resource<AnimationClips>();
  const AnimationGraphs* graphs = world.get_resource<AnimationGraphs>();
  if (!clips || !graphs) return;
  // Blend per target and property: weighted mean of the samples of every playing clip with that curve.
  std::map<std::pair<ecs::Entity, std::uint32_t>, Blend> acc;
  for (auto [pe, player, gh] : world.query<ecs::Entity, const AnimationPlayer&, const AnimationGraphHandle&>()) {
    const AnimationGraph* graph = graphs->get(gh.graph);
    if (!graph) continue;
    for (const auto& [node, anim] : player.active) {
      if (node >= graph->nodes.size()) continue;
      const AnimationClip* clip = clips->get(graph->nodes[node].clip);
      // The weight of node 0 scales every clip in the graph: 0.5 * 0.8 * 0.5 gives 0.2.
      float w = anim.weight * graph->nodes[node].weight * graph->nodes[0].weight;
      if (!clip || w <= 0) continue;
      for (const Curve& c : clip->curves) {
        Blend& a = acc[{pe, c.target}];
        glm::vec4 v = c.sample(anim.seek_time);
        switch (c.property) {
          case AnimatedProperty::Translation:
            a.t += glm::vec3(v) * w;
            a.wt += w;
            break;
          case AnimatedProperty::Scale:
            a.s += glm::vec3(v) * w;
            a.ws += w;
            break;
          case AnimatedProperty::Rotation:
            // q and -q are the same rotation, but summed with opposite signs they would cancel.
            if (glm::dot(a.r, v) < 0) v = -v;  // same hemisphere before summing
            a.r += v * w;
            a.wr += w;
            break;
        }
      }
    }
  }
  if (acc.empty()) return;
  // Only a pose that moved is written: a target no clip reaches, or one held still, stays unchanged for the
  // systems that follow changes (transform propagation, physics).
  for (auto [target, tr] : world.query<const AnimationTarget&, ecs::Mut<transform::Transform>>()) {
    auto it = acc.find({target.player, target.id});
    if (it != acc.end()) tr.set_if_neq(blended(tr.get(), it->second));
  }
}

render::Id<AnimationGraph> AnimationGraphs::insert(AnimationGraph g, bool freed_when_unused) {
  const std::uint32_t id = next_++;
  // The count starts at 0 without freeing anything; only a release that brings it back to 0 can
  // erase the graph.
  graphs_.emplace(id, Entry{std::move(g), 0, freed_when_unused});
  return render::Id<AnimationGraph>{id};
}

const AnimationGraph* AnimationGraphs::get(render::Id<AnimationGraph> id) const {
  auto it = graphs_.find(id.value);
  return it == graphs_.end() ? nullptr : &it->second.graph;
}

AnimationGraph* AnimationGraphs::get_mut(render::Id<AnimationGraph> id) {
  auto it = graphs_.find(id.value);
  return it == graphs_.end() ? nullptr : &it->second.graph;
}

void AnimationGraphs::retain(render::Id<AnimationGraph> id) {
  if (auto it = graphs_.find(id.value); it != graphs_.end()) ++it->second.handles;
}

void AnimationGraphs::release(render::Id<AnimationGraph> id) {
  auto it = graphs_.find(id.value);
  // An unknown id or a zero count is ignored, so the unsigned count can't wrap.
  if (it == graphs_.end() || it->second.handles == 0) return;
  if (--it->second.handles == 0 && it->second.freed_when_unused) graphs_.erase(it);
}

void AnimationGraphHandle::on_insert(ecs::World& w, ecs::Entity e) {
  if (auto* graphs = w.get_resource_mut<AnimationGraphs>())
    if (const auto* h = w.get<AnimationGraphHandle>(e)) graphs->retain(h->graph);
}

// Balances on_insert, and must run while the outgoing handle is still on the entity, because the
// graph id is read from it.
void AnimationGraphHandle::on_replace(ecs::World& w, ecs::Entity e) {
  if (auto* graphs = w.get_resource_mut<AnimationGraphs>())
    if (const auto* h = w.get<AnimationGraphHandle>(e)) graphs->release(h->graph);
}

void AnimationPlugin::build(app::App& app) {
  app.init_resource<AnimationClips>().init_resource<AnimationGraphs>();
  app.add_systems(app::PostUpdate, app::systems([](ecs::World& w) {
                                     float dt =
                                         w.get_resource<app::Time<>>() ? w.resource<app::Time<>>().delta_secs() : 0.0f;
                                     advance_animations(w, dt);
                                     // Sampling follows the advance so poses use this frame's
                                     // times and weights, and both precede propagation so it sees
                                     // the new local transforms.
                                     animate_targets(w);
                                   }).before(transform::TransformSystems::Propagate));
}

}  // namespace tw::scene
