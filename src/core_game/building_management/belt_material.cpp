/*
 * Gives each belt surface a material of its own and drives that material's time. The system queues
 * new surfaces for attach_surface_materials, which derives their material from the one the
 * registry names and retries on later frames until its glTF file has loaded. For surfaces that
 * already have a material, the system looks up the segment through the entity's ancestors and
 * writes either the running game time or the time stored in BeltAnimFrozenAt. That component marks
 * a frozen surface and is added and removed here.
 */
#include "core_game/building_management/belt_material.hpp"

#include "core_game/item_logistics/logistics_networks/logistics_networks_plugin.hpp"

#include <vector>

#include <fmt/format.h>

#include "asset/server.hpp"
#include "asset/tinygltf.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/panic.hpp"
#include "scene/scene_root.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;
using tw::render::Id;
using tw::render::Material;

// Colour goes into params slot 0 and the texture into textures slot 0. from_render reads the same
// slots, so the two must change together.
tw::render::CustomMaterial BeltSurfaceMaterial::to_render() const {
  tw::render::CustomMaterial m;
  m.fragment_shader = kBeltSurfaceShader;
  m.params[0] = base_color;
  m.textures[0] = base_texture;
  m.time = time;
  return m;
}

std::optional<BeltSurfaceMaterial> BeltSurfaceMaterial::from_render(const Material& m) {
  // The kind alone is not enough, since another custom material may use a different shader and
  // give these slots another meaning.
  if (m.kind != Material::Kind::Custom || m.custom.fragment_shader != kBeltSurfaceShader) return std::nullopt;
  return BeltSurfaceMaterial{m.custom.time, m.custom.params[0], m.custom.textures[0]};
}

namespace {

// Cuts the label after the last '#', so "belt.glb#Material0" gives "belt.glb"; a path without '#'
// comes back whole.
std::string file_of(const std::string& path) {
  const auto hash = path.rfind('#');
  return hash == std::string::npos ? path : path.substr(0, hash);
}

// Maps a texture index to an image index, with -1 for none. The plain source is preferred; a
// texture that names its image only through the KHR_texture_basisu extension is read from there.
int texture_image(const tinygltf::Model& m, int tex) {
  if (tex < 0 || tex >= static_cast<int>(m.textures.size())) return -1;
  const tinygltf::Texture& t = m.textures[static_cast<std::size_t>(tex)];
  if (t.source >= 0) return t.source;
  auto it = t.extensions.find("KHR_texture_basisu");
  if (it != t.extensions.end() && it->second.Has("source")) return it->second.Get("source").GetNumberAsInt();
  return -1;
}

// Makes the registry's glTF material into a renderer material once its file has loaded. False while loading.
bool resolve_from_assets(World& world, BeltSourceMaterial& src) {
  const auto* server = world.get_resource<tw::asset::AssetServer>();
  if (!server) panic(fmt::format("Belt source material {} is not in the material assets", src.path));
  // The handles are kept in the BeltSourceMaterial resource, so the load is requested once and
  // later calls only poll it.
  if (!src.handle) {
    src.handle = server->load<tw::asset::GltfMaterial>(src.path);
    src.document = server->load<tw::asset::GltfDocument>(file_of(src.path));
  }
  const tw::asset::GltfMaterial* gm = server->get(src.handle);
  const tw::asset::GltfDocument* doc = server->get(src.document);
  if (!gm || !doc || !gm->model) {
    // Not ready can mean still loading or failed. Without this check a failed file would be polled
    // on every frame and the belts would wait forever with no message.
    for (const tw::asset::UntypedHandle& h : {src.handle.untyped(), src.document.untyped()})
      if (server->load_state(h) == tw::asset::LoadState::Failed)
        panic(fmt::format("Belt source material {} is not in the material assets", src.path));
    return false;
  }
  const tinygltf::Model& model = *gm->model;
  if (gm->index < 0 || gm->index >= static_cast<int>(model.materials.size()))
    panic(fmt::format("Belt source material {} is not in the material assets", src.path));
  const tinygltf::Material& mat = model.materials[static_cast<std::size_t>(gm->index)];
  const int image = texture_image(model, mat.pbrMetallicRoughness.baseColorTexture.index);
  // An index of -1 or one past the document's images gives no pixels, which the next check turns
  // into a panic.
  std::optional<tw::render::Image> pixels =
      image >= 0 && image < static_cast<int>(doc->images.size())
          ? tw::scene::to_render_image(server->get_shared(doc->images[static_cast<std::size_t>(image)]))
          : std::nullopt;
  if (!pixels) panic(fmt::format("Belt source material {} has no base colour texture", src.path));
  tw::render::StandardMaterial s;
  const auto& f = mat.pbrMetallicRoughness.baseColorFactor;
  // A base colour factor without exactly four components is ignored, and the tint stays at the
  // StandardMaterial default.
  if (f.size() == 4) s.base_color = glm::vec4(float(f[0]), float(f[1]), float(f[2]), float(f[3]));
  world.init_resource<tw::render::Images>();
  s.base_color_texture = world.resource_mut<tw::render::Images>().add(std::move(*pixels));
  src.material = world.resource_mut<tw::render::Materials>().add(Material(s));
  return true;
}

// The source material's colour and texture; none while its model file is still loading.
std::optional<tw::render::StandardMaterial> belt_source(World& world) {
  const auto* registry = world.get_resource<BuildingRegistry>();
  if (!registry || !registry->belt_source_material) panic("Missing belt source material in BuildingRegistry");
  const std::string& path = *registry->belt_source_material;
  auto* src = world.get_resource_mut<BeltSourceMaterial>();
  // The cached source is valid for one path only. When the registry names another, the entry is
  // replaced with empty handles and no material, which starts a new load.
  if (!src || src->path != path) {
    world.insert_resource(BeltSourceMaterial{path, {}, {}, {}});
    src = world.get_resource_mut<BeltSourceMaterial>();
  }
  if (!src->material && !resolve_from_assets(world, *src)) return std::nullopt;
  src = world.get_resource_mut<BeltSourceMaterial>();
  const Material* m = world.resource<tw::render::Materials>().get(src->material);
  if (!m || !m->standard_part()) panic(fmt::format("Belt source material {} is not in the material assets", path));
  if (!m->standard_part()->base_color_texture)
    panic(fmt::format("Belt source material {} has no base colour texture", path));
  return *m->standard_part();
}

// Stopped: the belt (the entity or its nearest ancestor in a segment) belongs to a full and stopped segment.
bool segment_stopped(const SurfaceAncestry& up, Entity surface) {
  for (std::optional<Entity> at = surface; at;) {
    if (const auto link = up.links.get(*at)) {
      const auto flag = up.flags.get((*link).target);
      return flag && flag->value;
    }
    const auto parent = up.parents.get(*at);
    at = parent ? std::optional<Entity>(parent->parent) : std::nullopt;
  }
  return false;
}

// Each new surface gets a belt material of its own made from the source, at time `t`, frozen at once when its
// segment already stands. Nothing while the source's model file is still loading.
void attach_surface_materials(World& world, const std::vector<Entity>& fresh, float t) {
  const std::optional<tw::render::StandardMaterial> src = belt_source(world);
  // The surfaces still lack BeltSurfaceMaterialHandle after this return, so the FreshBeltSurfaces
  // query finds them again and the next run of the system retries.
  if (!src) return;
  for (Entity e : fresh) {
    // The list was gathered when the command was queued, so an entity may since have been
    // despawned or given its material.
    if (!world.contains(e) || world.has<BeltSurfaceMaterialHandle>(e)) continue;
    // Each surface has its own material so that each can stop on its own.
    const BeltSurfaceMaterial belt{t, src->base_color, src->base_color_texture};
    const Id<Material> id = world.resource_mut<tw::render::Materials>().add(Material(belt.to_render()));
    // Owned by the surface, so a removed belt frees it.
    world.insert(e, tw::render::MeshMaterial3d{id}, BeltSurfaceMaterialHandle{id}, tw::render::OwnedMaterial{id});
  }
  // The stopped surfaces are collected first and changed only after the queries' scope has closed,
  // so no component is added while they are in use.
  std::vector<Entity> stopped;
  {
    const SurfaceLinks links = world.query<const BeltSegmentLink&>();
    const SurfaceSegmentFlags flags = world.query<const SegmentFullAndStopped&>();
    const SurfaceParents parents = world.query<const tw::ecs::ChildOf&>();
    const SurfaceAncestry up{links, flags, parents};
    for (Entity e : fresh)
      if (world.contains(e) && !world.has<BeltAnimFrozenAt>(e) && segment_stopped(up, e)) stopped.push_back(e);
  }
  // This is the same `t` the material was created with, so the frozen time matches what is already
  // on screen.
  for (Entity e : stopped) world.insert(e, BeltAnimFrozenAt{t});
}

}  // namespace

void update_belt_surface_material(std::optional<tw::ecs::Res<tw::app::Time<>>> time,
                                  std::optional<tw::ecs::ResMut<tw::render::Materials>> materials,
                                  FreshBeltSurfaces fresh, BeltSurfaces surfaces, SurfaceLinks links,
                                  SurfaceSegmentFlags flags, SurfaceParents parents, tw::ecs::Commands cmd) {
  // `t` is captured once, so all surfaces moving in this run show the same time.
  const float t = time ? (*time)->elapsed_secs() : 0.0f;
  if (!materials) return;
  // The source material is made from the asset files, which only the world reaches: queued, it runs before the
  // next system, as the direct work did.
  if (!fresh.is_empty()) {
    std::vector<Entity> news;
    for (Entity e : fresh) news.push_back(e);
    cmd.queue([news = std::move(news), t](World& w) { attach_surface_materials(w, news, t); });
  }
  const SurfaceAncestry up{links, flags, parents};
  for (auto [e, h, frozen] : surfaces) {
    const Material* m = (*materials).get().get(h.material);
    if (!m || m->kind != Material::Kind::Custom) continue;
    const bool stopped = segment_stopped(up, e);
    // A belt that stops at 12.0 shows 12.0 in that run and is tagged with 12.0; at 12.5 it still
    // shows 12.0. When released at 20.0 it takes 20.0 at once and does not carry on from 12.0.
    const float shown = stopped && frozen ? frozen->time : t;
    // The material is requested for writing only when its time differs, so a belt at rest is left
    // untouched.
    if (m->custom.time != shown) (*materials)->get_mut(h.material)->custom.time = shown;
    // Tagged once, on the first run that finds it stopped. Writing the tag again each time would
    // move the frozen time along with the clock.
    if (stopped && !frozen) cmd.entity(e).insert(BeltAnimFrozenAt{t});
    if (!stopped && frozen) cmd.entity(e).remove<BeltAnimFrozenAt>();
  }
}

void BeltAnimationPlugin::build(tw::app::App& app) {
  using namespace tw::app;
  // An unset condition would leave nothing to gate on, so it is replaced by one that always passes
  // and the system runs on every update.
  Condition gate = not_loading ? not_loading : Condition([] { return true; });
  // After the belt network has set this frame's full-and-stopped flags.
  app.add_systems(Update, systems(update_belt_surface_material).after(LogisticsSystems::Presentation).run_if(gate));
}

}  // namespace tarn
