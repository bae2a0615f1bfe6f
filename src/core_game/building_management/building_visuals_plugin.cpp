/*
 * Wires the presentation of buildings into the app through nested plugins, with the run conditions
 * handed down from the outermost one. Once a scene instance reports ready, an observer queues a
 * command that applies the model's component extras and then, for roots carrying Building, fixes
 * materials and binds animation. Separate Update systems move the lifter and lowerer bones and set
 * the play state.
 */
#include "core_game/building_management/building_visuals_plugin.hpp"

#include "asset/gltf.hpp"
#include "asset/server.hpp"
#include "core_game/building_management/belt_material.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/building_management/machine_audio_output.hpp"
#include "reflect/type_info.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"

namespace tarn {

// The components the models name in their extras, found there by type path.
TW_REFLECT_REGISTER(Belt01Anim)
TW_REFLECT_REGISTER(BeltLeg)
TW_REFLECT_REGISTER(BeltFoot)
TW_REFLECT_REGISTER(LifterLeg)
TW_REFLECT_REGISTER(LifterFoot)
TW_REFLECT_REGISTER(LifterLevel01MovingBone)
TW_REFLECT_REGISTER(LifterLevel02MovingBone)
TW_REFLECT_REGISTER(pipe_animation::PipeRing1)
TW_REFLECT_REGISTER(pipe_animation::PipeRing2)
TW_REFLECT_REGISTER(pipe_animation::PipeRing3)
TW_REFLECT_REGISTER(pipe_animation::TopRidge)
TW_REFLECT_REGISTER(pipe_animation::TopRidgeMovementBone)

using namespace tw::ecs;
using namespace tw::app;

namespace {

// The parsed model below a scene root, when it came through the asset server.
const tinygltf::Model* model_of(const World& w, Entity root) {
  // Null at any link of the chain gives null, which on_scene_ready passes on as it is. The
  // returned pointer is borrowed from the loaded scene, so it must not be kept.
  const auto* sr = w.get<tw::scene::SceneRoot>(root);
  const auto* server = w.get_resource<tw::asset::AssetServer>();
  if (!sr || !server) return nullptr;
  const tw::asset::GltfScene* scene = server->get(sr->scene);
  return scene && scene->model ? scene->model.get() : nullptr;
}

void on_scene_ready(World& w, Entity root) {
  // The command runs later than the event, and the root may have been despawned in between.
  if (!w.contains(root)) return;
  apply_model_component_extras(w, root, model_of(w, root));
  // Extras go on every scene root that is ready; the steps below are for buildings only.
  if (!w.has<Building>(root)) return;
  fix_building_materials(w, root);
  bind_building_animation(w, root);
}

}  // namespace

void PipeAnimationPlugin::build(App&) {}

void BuildingAnimation::build(App& app) {
  // Keeps run_if from receiving an empty condition; the belt plugin is still given the original,
  // which may be empty.
  Condition gate = not_loading ? not_loading : Condition([] { return true; });
  app.add_plugins(PipeAnimationPlugin{}, BeltAnimationPlugin{not_loading});
  app.init_resource<BuildingAnimationCollection>();
  app.add_observer([](On<tw::scene::SceneInstanceReady> ev, Commands cmd) {
    const Entity root = ev->root;
    // Queued: the extras, materials and animations bind over the whole instanced hierarchy.
    cmd.queue([root](World& w) { on_scene_ready(w, root); });
  });
  // These bone drivers carry no gate, so they also run while loading.
  app.add_systems(Update, animate_lowerer_level2_bones, animate_lifter_level2_bones, animate_lifter_level1_bones);
  app.add_systems(Update, systems(update_building_animation_play_state).run_if(gate));
}

void BuildingVisualsPlugin::build(App& app) {
  app.add_plugins(BuildingAnimation{not_loading}, MachineAudioOutputPlugin{in_game_not_loading});
}

}  // namespace tarn
