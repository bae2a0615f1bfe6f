#pragma once
// Walking: the fixed-step drive feeds MekframeController into the floating character controller (where the
// world is authoritative); a three-state animation machine follows the body's motion on every peer and switches
// the model's clips; the walking sound loops exactly while the machine reports Walking.
#include <array>
#include <optional>

#include "app/app.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/terrain_v3/config.hpp"
#include "ecs/ecs.hpp"
#include "physics/components.hpp"
#include "scene/animation.hpp"
#include "transform/transform.hpp"

namespace tarn {

// The clip paths of the mekframe graph, in graph order.
inline constexpr std::array<const char*, 5> kMekframeAnimationPaths{
    "core/mekframes/tier0_mekframe/Mekframe_01.glb#Animation0",
    "core/mekframes/tier0_mekframe/Mekframe_01.glb#Animation1",
    "core/mekframes/tier0_mekframe/Mekframe_01.glb#Animation2",
    "core/mekframes/tier0_mekframe/Mekframe_01.glb#Animation4",
    "core/mekframes/tier0_mekframe/Mekframe_01.glb#Animation3"};

// The graph and its five clip nodes, in the order of kMekframeAnimationPaths.
struct MekframeAnimations {
  tw::render::Id<tw::scene::AnimationGraph> graph;
  std::array<tw::scene::AnimationNodeIndex, 5> nodes{};
};

// On the model entity that plays the animations: the node of each state.
struct MekframeAnimationController {
  tw::scene::AnimationNodeIndex idle = 0, walking = 0, jumping = 0;
  tw::scene::AnimationNodeIndex node_of(MekframeAnimationState s) const;
};

// On the mekframe: the last reported state, none before the first report.
struct MekframeAnimatingState {
  std::optional<MekframeAnimationState> state;
};

struct ChangeAnimationState {
  tw::ecs::Entity target;  // the entity with the animation player
  tw::ecs::Entity mekframe;
  MekframeAnimationState state = MekframeAnimationState::Idle;
};

inline constexpr float kWalkStartSpeed = 0.5f;
inline constexpr float kWalkStopSpeed = 0.3f;

// The animation state after this frame: on the ground without an action, Walking above 0.5 m/s (kept down to
// 0.3 m/s), else Idle; Jumping while an action runs or without ground contact.
MekframeAnimationState next_animation_state(std::optional<MekframeAnimationState> current, bool action_running,
                                            bool ground_contact, float horizontal_speed);

// The world's ground ends with the terrain's tiles; a mekframe walking past it would fall without end. Keeps the
// body's centre `margin` inside [0, extent] on x and z and stops its motion outwards there. True when it held.
bool hold_inside_world(glm::vec3& position, glm::vec3& velocity, glm::vec2 extent, float margin);
// Each step, every mekframe where the world is authoritative, as the overview camera is held over the factory.
void hold_mekframes_on_the_terrain(std::optional<tw::ecs::Res<TerrainRuntimeConfig>> terrain,
                                   tw::ecs::Query<tw::ecs::Mut<tw::transform::Transform>,
                                                  tw::ecs::Mut<tw::physics::LinearVelocity>, tw::ecs::With<Mekframe>>
                                       mekframes);

void drive_mekframe_controller(
    tw::ecs::Query<const MekframeController&, MekframeCharacterController&, tw::ecs::With<Mekframe>> mekframes);
void add_animation(tw::ecs::World& world);
// The walk up from a model's animation player to its mekframe.
using MekframeLineage = Lineage<Mekframe>;
// Each entity's children and whether it plays the mekframe's clips: the walk down from a mekframe to its model.
using MekframeModelTree =
    tw::ecs::Query<tw::ecs::Opt<const tw::ecs::Children>, tw::ecs::Has<MekframeAnimationController>>;
void handle_mekframe_animation(tw::ecs::Res<MekframeAnimations> animations,
                               tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::scene::AnimationPlayer>,
                                              tw::ecs::Added<tw::scene::AnimationPlayer>>
                                   added,
                               MekframeLineage lineage, tw::ecs::Commands cmd,
                               tw::ecs::MessageWriter<ChangeAnimationState> changes);
void update_animation_state_machine(
    tw::ecs::Query<tw::ecs::Entity, const tw::physics::LinearVelocity&, const MekframeCharacterController&,
                   const tw::character::ControllerConfigRef<MekframeControlScheme>&,
                   tw::ecs::Mut<MekframeAnimatingState>>
        mekframes,
    MekframeModelTree tree, tw::ecs::Commands cmd, tw::ecs::MessageWriter<ChangeAnimationState> changes);
// The animation player of a mekframe's model with its transitions and the mekframe's clip table.
using AnimationTargets =
    tw::ecs::Query<tw::scene::AnimationPlayer&, tw::scene::AnimationTransitions&, const MekframeAnimationController&>;
void handle_animation_state_changes(tw::ecs::MessageReader<ChangeAnimationState> changes, AnimationTargets targets);
void drive_mekframe_walk_audio(tw::ecs::MessageReader<ChangeAnimationState> changes,
                               std::optional<tw::ecs::Res<MekframeAssets>> assets,
                               std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
                               tw::ecs::Query<tw::ecs::Mut<MekframeAudioState>> audio_states, tw::ecs::Commands cmd);

struct MekframeMovementPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
