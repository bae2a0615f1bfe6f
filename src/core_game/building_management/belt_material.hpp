#pragma once
// The running surface of every belt scrolls; the surface of a belt whose segment is full and stopped stands
// still. Each surface mesh marked Belt01Anim gets a material of its own whose shader slides the texture by a
// time value, kept running or frozen per segment.
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "app/app.hpp"
#include "asset/gltf.hpp"
#include "asset/handle.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "ecs/ecs.hpp"
#include "render/render.hpp"

namespace tarn {

inline constexpr const char* kBeltSurfaceShader = "shaders/belt_surface.glsl";
// The texture slides along v by this many texture lengths per second of material time.
inline constexpr float kBeltScrollPerSecond = 0.5f;

// The belt surface material: time in seconds, a linear tint and the surface texture.
struct BeltSurfaceMaterial {
  float time = 0.0f;
  glm::vec4 base_color{1.0f};
  tw::render::Id<tw::render::Image> base_texture;

  tw::render::CustomMaterial to_render() const;
  // Reads a belt material back from the renderer's store; none for any other material.
  static std::optional<BeltSurfaceMaterial> from_render(const tw::render::Material& m);
};

// On a surface entity: its own belt material in the renderer's store.
struct BeltSurfaceMaterialHandle {
  tw::render::Id<tw::render::Material> material;
};

// The time at which a surface stopped; present exactly while it is frozen.
struct BeltAnimFrozenAt {
  float time = 0.0f;
};

// Which segment a belt belongs to.
using BeltSegmentLink = BelongToSegment;

// The registry's belt source material made into a renderer material (colour and texture of every surface).
struct BeltSourceMaterial {
  std::string path;                               // the registry path it was made from
  tw::render::Id<tw::render::Material> material;  // none while the model file is still loading
  tw::asset::Handle<tw::asset::GltfMaterial> handle;
  tw::asset::Handle<tw::asset::GltfDocument> document;
};

// Gives new Belt01Anim surfaces their belt material and sets every belt material's time: the elapsed game time
// while the belt's segment moves, the time it stopped at while the segment is full and stopped.
// Stops the program when the registry names no belt source material or that material is unusable.
using FreshBeltSurfaces =
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<Belt01Anim>, tw::ecs::Without<BeltSurfaceMaterialHandle>>;
using BeltSurfaces = tw::ecs::Query<tw::ecs::Entity, const BeltSurfaceMaterialHandle&,
                                    tw::ecs::Opt<const BeltAnimFrozenAt>, tw::ecs::With<Belt01Anim>>;
using SurfaceLinks = tw::ecs::Query<const BeltSegmentLink&>;
using SurfaceSegmentFlags = tw::ecs::Query<const SegmentFullAndStopped&>;
using SurfaceParents = tw::ecs::Query<const tw::ecs::ChildOf&>;
// What a surface's segment is found through: its own link or its nearest linked ancestor's.
struct SurfaceAncestry {
  const SurfaceLinks& links;
  const SurfaceSegmentFlags& flags;
  const SurfaceParents& parents;
};
void update_belt_surface_material(std::optional<tw::ecs::Res<tw::app::Time<>>> time,
                                  std::optional<tw::ecs::ResMut<tw::render::Materials>> materials,
                                  FreshBeltSurfaces fresh, BeltSurfaces surfaces, SurfaceLinks links,
                                  SurfaceSegmentFlags flags, SurfaceParents parents, tw::ecs::Commands cmd);

struct BeltAnimationPlugin {
  tw::app::Condition not_loading;
  void build(tw::app::App& app);
};

}  // namespace tarn
