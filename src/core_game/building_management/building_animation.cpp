/*
 * Links the parts of a spawned building model to the game state: clip players run or pause with
 * the building's cycle, arm bones slide along x with the progress of the lifter or lowerer above
 * them. Binding picks the clip out of the scene's graph, gives the players a shared one-clip graph
 * and marks them; the play-state system then touches marked players only. The arm systems find
 * their carrier by climbing the parent chain, and the two level-2 systems share one bone component
 * and its `initialized` flag. Extras and material work goes through the whole hierarchy, root
 * included.
 */
#include "core_game/building_management/building_animation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "asset/tinygltf.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/panic.hpp"
#include "editor_link/components.hpp"
#include "log/log.hpp"
#include "reflect/registry.hpp"
#include "scene/scene.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("tarnwright::building_animation"); }

// Objects and arrays are converted recursively. A value of a kind not tested here, such as binary
// data, becomes JSON null.
nlohmann::json to_json(const tinygltf::Value& v) {
  if (v.IsObject()) {
    nlohmann::json o = nlohmann::json::object();
    for (const std::string& k : v.Keys()) o[k] = to_json(v.Get(k));
    return o;
  }
  if (v.IsArray()) {
    nlohmann::json a = nlohmann::json::array();
    for (std::size_t i = 0; i < v.ArrayLen(); ++i) a.push_back(to_json(v.Get(static_cast<int>(i))));
    return a;
  }
  if (v.IsBool()) return v.Get<bool>();
  // Tested before IsNumber, which also accepts integers, so that 3 stays an integer and does not
  // become 3.0.
  if (v.IsInt()) return v.Get<int>();
  if (v.IsNumber()) return v.GetNumberAsDouble();
  if (v.IsString()) return v.Get<std::string>();
  return nullptr;
}

// The glTF primitive an entity of a spawned scene draws: a node with one primitive carries it itself; a node
// with several has one child per primitive, named "<node>.<primitive>".
std::optional<std::pair<int, int>> node_primitive(const World& w, Entity e, const tinygltf::Model& model) {
  auto mesh_of = [&](int node) -> const tinygltf::Mesh* {
    if (node < 0 || node >= static_cast<int>(model.nodes.size())) return nullptr;
    const int m = model.nodes[static_cast<std::size_t>(node)].mesh;
    return m >= 0 && m < static_cast<int>(model.meshes.size()) ? &model.meshes[static_cast<std::size_t>(m)] : nullptr;
  };
  // The target's id serves as the index of the glTF node. A node with several primitives yields
  // nothing here, because its children stand for them.
  if (const auto* t = w.get<tw::scene::AnimationTarget>(e)) {
    const tinygltf::Mesh* mesh = mesh_of(static_cast<int>(t->id));
    if (mesh && mesh->primitives.size() == 1) return std::pair{static_cast<int>(t->id), 0};
    return std::nullopt;
  }
  const auto* parent = w.get<tw::ecs::ChildOf>(e);
  const auto* name = w.get<tw::ecs::Name>(e);
  if (!parent || !name) return std::nullopt;
  const auto* t = w.get<tw::scene::AnimationTarget>(parent->parent);
  if (!t) return std::nullopt;
  const std::string_view n = name->as_str();
  // The last dot counts, since the node's own name may contain dots: "arm.left.2" means primitive
  // 2.
  const auto dot = n.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  int prim = -1;
  auto [ptr, ec] = std::from_chars(n.data() + dot + 1, n.data() + n.size(), prim);
  // The whole suffix has to be a number: "arm.2b" stops at the b and "arm." has no digits, so both
  // give nothing.
  if (ec != std::errc{} || ptr != n.data() + n.size()) return std::nullopt;
  const tinygltf::Mesh* mesh = mesh_of(static_cast<int>(t->id));
  // The suffix is parsed as a signed number, so "-1" gets this far and must be refused along with
  // numbers past the last primitive.
  if (!mesh || prim < 0 || prim >= static_cast<int>(mesh->primitives.size())) return std::nullopt;
  return std::pair{static_cast<int>(t->id), prim};
}

// Returns a separate list with the root first, so callers can go on using it while they change
// components on the entities in it.
std::vector<Entity> hierarchy_of(const World& w, Entity root) {
  std::vector<Entity> all{root};
  for (Entity e : tw::ecs::descendants(w, root)) all.push_back(e);
  return all;
}

}  // namespace

void apply_model_component_extras(World& world, Entity root, const tinygltf::Model* model) {
  const tw::reflect::TypeRegistry& types = tw::reflect::app_type_registry(world);
  for (Entity e : hierarchy_of(world, root)) {
    if (const auto* ex = world.get<tw::scene::GltfExtras>(e)) {
      // With exceptions turned off, malformed text gives a discarded value: this entity's node
      // extras are skipped and the rest of the model is still handled.
      nlohmann::json j = nlohmann::json::parse(ex->json, nullptr, false);
      if (!j.is_discarded()) tw::editor_link::insert_extras_components(world, e, j, types);
    }
    if (!model || !world.has<tw::render::MeshMaterial3d>(e)) continue;
    auto np = node_primitive(world, e, *model);
    if (!np) continue;
    // node_primitive has already checked the node, mesh and primitive indices, so they are used
    // directly here. It does not look at the material index, which is checked below.
    const tinygltf::Node& node = model->nodes[static_cast<std::size_t>(np->first)];
    const tinygltf::Primitive& prim =
        model->meshes[static_cast<std::size_t>(node.mesh)].primitives[static_cast<std::size_t>(np->second)];
    if (prim.material < 0 || prim.material >= static_cast<int>(model->materials.size())) continue;
    const tinygltf::Material& mat = model->materials[static_cast<std::size_t>(prim.material)];
    // The original text keeps empty objects (markers), which the parsed value drops.
    if (!mat.extras_json_string.empty()) {
      // Text that fails to parse is dropped; the parsed value in the other branch is used only
      // when there is no text at all.
      nlohmann::json j = nlohmann::json::parse(mat.extras_json_string, nullptr, false);
      if (!j.is_discarded()) tw::editor_link::insert_extras_components(world, e, j, types);
    } else if (mat.extras.IsObject()) {
      tw::editor_link::insert_extras_components(world, e, to_json(mat.extras), types);
    }
  }
}

std::pair<tw::render::Id<tw::scene::AnimationGraph>, tw::scene::AnimationNodeIndex> graph_for_clip(
    BuildingAnimationCollection& collection, tw::scene::AnimationGraphs& graphs,
    tw::render::Id<tw::scene::AnimationClip> clip) {
  // The clip id is the key, so a second building with the same clip gets the same graph and node
  // back and nothing new is added to the store.
  auto it = collection.graphs.find(clip.value);
  if (it != collection.graphs.end()) return it->second;
  tw::scene::AnimationGraph g;
  // The node index is taken while the graph is still local, because the graph is moved into the
  // store next. Index and graph id belong together and are returned as a pair.
  const tw::scene::AnimationNodeIndex node = g.add_clip(clip);
  const auto id = graphs.add(std::move(g));
  collection.graphs.emplace(clip.value, std::pair{id, node});
  return {id, node};
}

std::optional<std::size_t> animation_label_index(const std::string& path) {
  const auto hash = path.rfind('#');
  if (hash == std::string::npos) return std::nullopt;
  const std::string_view label = std::string_view(path).substr(hash + 1);
  constexpr std::string_view kPrefix = "Animation";
  // A bare "#Animation" is refused here, as is another label such as "#Scene0".
  if (!label.starts_with(kPrefix) || label.size() == kPrefix.size()) return std::nullopt;
  std::size_t n = 0;
  // "#Animation12" gives 12. A minus sign, trailing characters or a number too large for size_t
  // all end in no index.
  auto [ptr, ec] = std::from_chars(label.data() + kPrefix.size(), label.data() + label.size(), n);
  if (ec != std::errc{} || ptr != label.data() + label.size()) return std::nullopt;
  return n;
}

void bind_building_animation(World& world, Entity root) {
  const auto* b = world.get<Building>(root);
  const auto* cycle = world.get<BuildingCycle>(root);
  // Both components are preconditions of the call: a root without either one stops the game
  // instead of being skipped.
  if (!b || !cycle) panic("on_building_scene_ready_bind_animation should be attached only to Building roots");
  const auto* registry = world.get_resource<BuildingRegistry>();
  const BuildingAssetHandle* clip_path = registry ? registry->animation(b->kind) : nullptr;
  if (!clip_path) return;

  // The clip is one of the model's own: the scene's graph lists the file's clips in order after its root node.
  const auto index = animation_label_index(*clip_path);
  // The root's handle must still name the scene's own graph at this point. If the root itself has
  // a player, the insert at the end replaces that handle with the one-clip graph.
  const auto* scene_graph = world.get<tw::scene::AnimationGraphHandle>(root);
  auto* graphs = world.get_resource_mut<tw::scene::AnimationGraphs>();
  const tw::scene::AnimationGraph* g = scene_graph && graphs ? graphs->get(scene_graph->graph) : nullptr;
  // Clip N sits at node N + 1. In a graph of three nodes, Animation1 is node 2 and is found, while
  // Animation2 would need node 3 and ends in the warning.
  if (!index || !g || *index + 1 >= g->nodes.size()) {
    logger()->warn("{}: the model has no clip '{}'; it stays still", building_type_id(b->kind), *clip_path);
    return;
  }
  const tw::render::Id<tw::scene::AnimationClip> clip = g->nodes[*index + 1].clip;
  world.init_resource<BuildingAnimationCollection>();
  const auto [graph, node] = graph_for_clip(world.resource_mut<BuildingAnimationCollection>(), *graphs, clip);

  // Read once, so every player of the building starts in the same state.
  const bool active = cycle->active;
  std::vector<Entity> players;
  for (Entity e : hierarchy_of(world, root))
    if (world.has<tw::scene::AnimationPlayer>(e)) players.push_back(e);
  for (Entity e : players) {
    auto* player = world.get_mut<tw::scene::AnimationPlayer>(e);
    // This index is valid only in the graph whose handle is inserted below. The clip is started
    // even for an idle building, so that a later resume_all has something to resume.
    player->start(node).repeat_forever();
    if (active)
      player->resume_all();
    else
      player->pause_all();
    world.commands().entity(e).insert(tw::scene::AnimationGraphHandle{graph}, BuildingAnimationBound{});
  }
  // Applies the queued handles and markers before returning; until then the play-state system
  // would not match these players.
  world.flush();
}

void update_building_animation_play_state(
    tw::ecs::Query<Entity, const BuildingCycle&, tw::ecs::With<Building>, tw::ecs::Changed<BuildingCycle>> buildings,
    tw::ecs::Query<const tw::ecs::Children&> children,
    tw::ecs::Query<tw::scene::AnimationPlayer&, tw::ecs::With<BuildingAnimationBound>> players) {
  // Only buildings whose cycle component changed are visited. The state at binding time is
  // therefore set by bind_building_animation itself.
  for (auto [root, cycle] : buildings) {
    auto apply = [&](Entity e) {
      // The query holds bound players only, so entities without a player and players that never
      // received the building's graph are passed over.
      if (auto p = players.get(e)) {
        if (cycle.active)
          p->resume_all();
        else
          p->pause_all();
      }
    };
    // The descendants do not include the root, which may carry a player of its own.
    apply(root);
    for (Entity e : tw::ecs::descendants(children, root)) apply(e);
  }
}

float level2_arm_share(float progress) {
  // Clamping keeps the share within 0 to 1. A progress of 0.35 gives 0, 0.675 gives 0.325 / 0.65 =
  // 0.5, and 1 gives 1.
  const float p = std::clamp(progress, 0.0f, 1.0f);
  return p <= kLevel2Wait ? 0.0f : (p - kLevel2Wait) / (1.0f - kLevel2Wait);
}

namespace {

// The progress of the nearest carrier: the bone itself or its nearest ancestor that carries C.
template <class C>
std::optional<float> carrier_progress(Entity e, const tw::ecs::Query<const tw::ecs::ChildOf&>& parents,
                                      const tw::ecs::Query<const C&>& carriers) {
  // Starts at the entity itself, so its own component wins over an ancestor's, and ends without a
  // result at the first entity that has no parent.
  for (std::optional<Entity> at = e; at;) {
    if (auto c = carriers.get(*at)) return std::clamp((*c).progress, 0.0f, 1.0f);
    auto up = parents.get(*at);
    at = up ? std::optional<Entity>((*up).parent) : std::nullopt;
  }
  return std::nullopt;
}

// Idle bob without a carrier: only ever to the negative side of rest, for half of each period.
float idle_x(const LifterMovingBone& b, float t) {
  // The positive half of the sine is cut to 0, so the arm rests there; at -1 it stands a full
  // amplitude below rest. With the default speed of 3, one period takes about 2.1 seconds.
  return b.rest_position_x + b.amplitude * std::min(std::sin((t + b.time_offset) * b.speed), 0.0f);
}

}  // namespace

// A carried stroke pulls the arm towards negative x: with rest at 2.0 and progress 0.5, x is 2.0 -
// 0.5 * 0.65 = 1.675. Without a lifter above it, the bone bobs on the clock.
void animate_lifter_level1_bones(tw::ecs::Query<Entity, tw::transform::Transform&, LifterLevel01MovingBone&> bones,
                                 tw::ecs::Query<const tw::ecs::ChildOf&> parents,
                                 tw::ecs::Query<const LifterLevel1&> lifters, tw::ecs::Res<tw::app::Time<>> time) {
  const float t = time->elapsed_secs();
  for (auto [e, tr, b] : bones) {
    // The rest position has to be captured before the first write to x, and only once; otherwise
    // each frame would measure from an already moved arm. The amplitude the model supplied is
    // replaced here, while its speed and time offset stay in use.
    if (!b.initialized) {
      b.amplitude = kLifterLevel1Amplitude;
      b.rest_position_x = tr.translation.x;
      b.initialized = true;
    }
    if (auto p = carrier_progress(e, parents, lifters))
      tr.translation.x = b.rest_position_x - *p * b.amplitude;
    else
      tr.translation.x = idle_x(b, t);
  }
}

// Moves level-2 arms below a lifter and those without any carrier. The query filter only rules out
// bones that hold LowererLevel1 themselves; a lowerer further up is found in the loop.
void animate_lifter_level2_bones(
    tw::ecs::Query<Entity, tw::transform::Transform&, LifterLevel02MovingBone&, tw::ecs::Without<LowererLevel1>> bones,
    tw::ecs::Query<const tw::ecs::ChildOf&> parents, tw::ecs::Query<const LifterLevel1&> lifters,
    tw::ecs::Query<const LowererLevel1&> lowerers, tw::ecs::Res<tw::app::Time<>> time) {
  const float t = time->elapsed_secs();
  for (auto [e, tr, b] : bones) {
    // Has to come before the initialization: the lowerer system records a different rest position,
    // and the shared flag keeps whichever was stored first.
    if (carrier_progress(e, parents, lowerers)) continue;  // a lowerer's arm
    if (!b.initialized) {
      b.amplitude = kLifterLevel2Amplitude;
      b.rest_position_x = tr.translation.x;
      b.initialized = true;
    }
    // The arm waits for the first part of the stroke: at progress 0.675 the share is 0.5, so it
    // stands 0.5 below rest.
    if (auto p = carrier_progress(e, parents, lifters))
      tr.translation.x = b.rest_position_x - level2_arm_share(*p) * b.amplitude;
    else
      tr.translation.x = idle_x(b, t);
  }
}

void animate_lowerer_level2_bones(
    tw::ecs::Query<Entity, tw::transform::Transform&, LifterLevel02MovingBone&, tw::ecs::Without<LifterLevel1>> bones,
    tw::ecs::Query<const tw::ecs::ChildOf&> parents, tw::ecs::Query<const LowererLevel1&> lowerers) {
  for (auto [e, tr, b] : bones) {
    auto p = carrier_progress(e, parents, lowerers);
    // Bones without a lowerer are left to the lifter system, which also does the idle movement.
    if (!p) continue;
    if (!b.initialized) {
      b.amplitude = kLifterLevel2Amplitude;
      // The stroke starts one unit below the modelled position and ends on it: a modelled x of 2.0
      // gives a rest of 1.0, then 1.5 at progress 0.675 and 2.0 at the end. The 1.0 matches
      // kLifterLevel2Amplitude; if only one of them changes, the arm no longer ends where it was
      // modelled.
      b.rest_position_x = tr.translation.x - 1.0f;
      b.initialized = true;
    }
    tr.translation.x = b.rest_position_x + level2_arm_share(*p) * b.amplitude;
  }
}

void make_materials_opaque(World& world, Entity root) {
  auto* store = world.get_resource_mut<tw::render::Materials>();
  // New materials are collected first and put on the entities after the walk.
  std::vector<std::pair<Entity, tw::render::Id<tw::render::Material>>> replaced;
  // Without a material store the list is empty, and nothing is replaced.
  for (Entity e : store ? hierarchy_of(world, root) : std::vector<Entity>{}) {
    auto& materials = *store;
    const auto* mm = world.get<tw::render::MeshMaterial3d>(e);
    if (!mm) continue;
    const tw::render::Material* m = materials.get(mm->material);
    if (!m || m->kind != tw::render::Material::Kind::Standard) continue;
    // The change is made on a copy because other entities may draw with the same material. Two
    // entities sharing one material end up with two copies.
    tw::render::StandardMaterial copy = m->standard;
    copy.alpha_mode = tw::render::AlphaMode::Opaque;
    replaced.emplace_back(e, materials.add(tw::render::Material(std::move(copy))));
  }
  auto cmd = world.commands();
  // Each copy belongs to its entity: demolished buildings take their copies with them.
  for (auto [e, id] : replaced) cmd.entity(e).insert(tw::render::MeshMaterial3d{id}, tw::render::OwnedMaterial{id});
  world.flush();
}

void fix_building_materials(World& world, Entity root) {
  // The marker makes this a one-time step: once it is removed below, another call returns here and
  // does not copy the copies.
  if (!world.has<NeedsBuildingMaterialFix>(root)) return;
  make_materials_opaque(world, root);
  world.commands().entity(root).remove<NeedsBuildingMaterialFix>();
  world.flush();
}

}  // namespace tarn
