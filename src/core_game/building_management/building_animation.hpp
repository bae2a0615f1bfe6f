#pragma once
// Placed buildings move: a machine's clip loops while its cycle is active and holds still while it is not, and
// the arms of lifters and lowerers follow the stroke of the item they carry. Also the components the models
// carry in their extras, and the opaque-material fix-up of the buildings that ask for it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "ecs/ecs.hpp"
#include "reflect/traits.hpp"
#include "render/render.hpp"
#include "scene/animation.hpp"
#include "serial/schema.hpp"
#include "transform/transform.hpp"

namespace tinygltf {
class Model;
}

namespace tarn {

// ---- Components the models carry (named in node and material extras) ----
// The models name them by type path in their extras; they reach the entities through the type registry.
struct Belt01Anim {};  // the scrolling belt surface
struct LifterLeg {};
struct LifterFoot {};
struct BeltLeg {};
struct BeltFoot {};
TW_UNIT_RECORD(Belt01Anim)
TW_UNIT_RECORD(LifterLeg)
TW_UNIT_RECORD(LifterFoot)
TW_UNIT_RECORD(BeltLeg)
TW_UNIT_RECORD(BeltFoot)

struct LifterMovingBone {
  std::uint32_t range = 1;  // carried by the models, read by nothing
  float amplitude = 0.0f;
  float speed = 3.0f;
  float time_offset = 0.0f;
  bool initialized = false;
  float rest_position_x = 0.0f;
  friend bool operator==(const LifterMovingBone&, const LifterMovingBone&) = default;
};
// The two arms differ in their default stroke.
struct LifterLevel01MovingBone : LifterMovingBone {
  LifterLevel01MovingBone() { amplitude = 0.8f; }
};
struct LifterLevel02MovingBone : LifterMovingBone {
  LifterLevel02MovingBone() { amplitude = 1.6f; }
};

template <class T>
constexpr auto describe_moving_bone(std::string_view name) {
  using namespace tw::serial;
  return record<T>(name, field("range", static_cast<std::uint32_t T::*>(&T::range)),
                   field("amplitude", static_cast<float T::*>(&T::amplitude)),
                   field("speed", static_cast<float T::*>(&T::speed)),
                   field("time_offset", static_cast<float T::*>(&T::time_offset)),
                   field("initialized", static_cast<bool T::*>(&T::initialized)),
                   field("rest_position_x", static_cast<float T::*>(&T::rest_position_x)));
}
constexpr auto tw_describe(tw::serial::Tag<LifterLevel01MovingBone>) {
  return describe_moving_bone<LifterLevel01MovingBone>("LifterLevel01MovingBone");
}
constexpr auto tw_describe(tw::serial::Tag<LifterLevel02MovingBone>) {
  return describe_moving_bone<LifterLevel02MovingBone>("LifterLevel02MovingBone");
}

#define TW_BUILDING_ANIMATION_MODULE "tarnwright::core_game::building_management::building_animation"
TW_REFLECT(Belt01Anim, TW_BUILDING_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(LifterLeg, TW_BUILDING_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(LifterFoot, TW_BUILDING_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(BeltLeg, TW_BUILDING_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(BeltFoot, TW_BUILDING_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(LifterLevel01MovingBone, TW_BUILDING_ANIMATION_MODULE,
           tw::reflect::kComponent | tw::reflect::kDefault | tw::reflect::kFromReflectKeepsDefaults)
TW_REFLECT(LifterLevel02MovingBone, TW_BUILDING_ANIMATION_MODULE,
           tw::reflect::kComponent | tw::reflect::kDefault | tw::reflect::kFromReflectKeepsDefaults)

namespace pipe_animation {
struct PipeRing1 {};
struct PipeRing2 {};
struct PipeRing3 {};
struct TopRidge {};
struct TopRidgeMovementBone {};
TW_UNIT_RECORD(PipeRing1)
TW_UNIT_RECORD(PipeRing2)
TW_UNIT_RECORD(PipeRing3)
TW_UNIT_RECORD(TopRidge)
TW_UNIT_RECORD(TopRidgeMovementBone)
#define TW_PIPE_ANIMATION_MODULE TW_BUILDING_ANIMATION_MODULE "::pipe_animation"
TW_REFLECT(PipeRing1, TW_PIPE_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(PipeRing2, TW_PIPE_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(PipeRing3, TW_PIPE_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(TopRidge, TW_PIPE_ANIMATION_MODULE, tw::reflect::kComponent)
TW_REFLECT(TopRidgeMovementBone, TW_PIPE_ANIMATION_MODULE, tw::reflect::kComponent)
}  // namespace pipe_animation

// The type paths under which the models name these components.
inline constexpr const char* kBuildingAnimationTypePath = TW_BUILDING_ANIMATION_MODULE "::";
inline constexpr const char* kPipeAnimationTypePath = TW_PIPE_ANIMATION_MODULE "::";

// Applies the extras of a spawned model below `root`: each node entity's own extras (GltfExtras) and, on each
// mesh entity, the extras of the material its primitive uses in `model` (null: node extras only). The components
// are found in the world's type registry (the editor link's extras insertion).
void apply_model_component_extras(tw::ecs::World& world, tw::ecs::Entity root, const tinygltf::Model* model);

// ---- Machine clips ----

// One graph per distinct clip (keyed by the clip's id), shared by every building whose definition names it.
struct BuildingAnimationCollection {
  std::map<std::uint32_t, std::pair<tw::render::Id<tw::scene::AnimationGraph>, tw::scene::AnimationNodeIndex>> graphs;
};

// On every animation player inside a building that received the building's graph; only these follow the cycle.
struct BuildingAnimationBound {};

// The graph holding just `clip`, created and recorded on first use.
std::pair<tw::render::Id<tw::scene::AnimationGraph>, tw::scene::AnimationNodeIndex> graph_for_clip(
    BuildingAnimationCollection& collection, tw::scene::AnimationGraphs& graphs,
    tw::render::Id<tw::scene::AnimationClip> clip);

// The clip index a labelled path "file.glb#AnimationN" names; none for any other label.
std::optional<std::size_t> animation_label_index(const std::string& path);

// Binds the building's clip to every animation player of its hierarchy (its scene became ready): looping,
// paused unless the cycle is active. A building kind without a clip is left alone.
void bind_building_animation(tw::ecs::World& world, tw::ecs::Entity root);

void update_building_animation_play_state(
    tw::ecs::Query<tw::ecs::Entity, const BuildingCycle&, tw::ecs::With<Building>, tw::ecs::Changed<BuildingCycle>>
        buildings,
    tw::ecs::Query<const tw::ecs::Children&> children,
    tw::ecs::Query<tw::scene::AnimationPlayer&, tw::ecs::With<BuildingAnimationBound>> players);

// ---- Lifter arms ----
inline constexpr float kLifterLevel1Amplitude = 0.65f;
inline constexpr float kLifterLevel2Amplitude = 1.0f;
inline constexpr float kLevel2Wait = 0.35f;  // share of the stroke before a level-2 arm moves

// Level-2 arm travel for a stroke progress p: still for the first 35 %, then all the way.
float level2_arm_share(float progress);

void animate_lifter_level1_bones(
    tw::ecs::Query<tw::ecs::Entity, tw::transform::Transform&, LifterLevel01MovingBone&> bones,
    tw::ecs::Query<const tw::ecs::ChildOf&> parents, tw::ecs::Query<const LifterLevel1&> lifters,
    tw::ecs::Res<tw::app::Time<>> time);
void animate_lifter_level2_bones(tw::ecs::Query<tw::ecs::Entity, tw::transform::Transform&, LifterLevel02MovingBone&,
                                                tw::ecs::Without<LowererLevel1>>
                                     bones,
                                 tw::ecs::Query<const tw::ecs::ChildOf&> parents,
                                 tw::ecs::Query<const LifterLevel1&> lifters,
                                 tw::ecs::Query<const LowererLevel1&> lowerers, tw::ecs::Res<tw::app::Time<>> time);
void animate_lowerer_level2_bones(
    tw::ecs::Query<tw::ecs::Entity, tw::transform::Transform&, LifterLevel02MovingBone&, tw::ecs::Without<LifterLevel1>>
        bones,
    tw::ecs::Query<const tw::ecs::ChildOf&> parents, tw::ecs::Query<const LowererLevel1&> lowerers);

// ---- Material fix-up ----

// Gives every entity of root's hierarchy drawn with a standard material its own copy of it, opaque whatever
// blending the model file asked for.
void make_materials_opaque(tw::ecs::World& world, tw::ecs::Entity root);
// A building root marked NeedsBuildingMaterialFix gets its own opaque copy of every standard material of its
// hierarchy (owned by the mesh entity, freed with it); the marker goes.
void fix_building_materials(tw::ecs::World& world, tw::ecs::Entity root);

}  // namespace tarn
