#pragma once
// View materials: in the power and productivity views a building's meshes (and the power wires) are drawn with
// an unlit, tinted copy of their standard material. The original handles are kept and put back when the view
// returns to normal.
#include <cstddef>
#include <unordered_map>
#include <vector>

#include <glm/vec4.hpp>

#include "app/app.hpp"
#include "render/render.hpp"

namespace tarn {

inline constexpr const char* kPowerViewShader = "shaders/power_view.glsl";
inline constexpr const char* kProductivityViewShader = "shaders/productivity_view.glsl";
// Weight of the tint in the view shaders' mix (documentation of the shader constant; tests use it).
inline constexpr float kViewTintWeight = 0.6f;

// Marker on every mesh whose standard material a view material replaced: drawn into the view-mode mask, kept in
// colour by selective saturation.
struct ViewModeHighlighted {};

// The standard-material handles meshes and wires had before their first conversion in the current view.
struct OriginalMaterialStorage {
  std::unordered_map<tw::ecs::Entity, tw::render::Id<tw::render::Material>> building_materials;
  std::unordered_map<tw::ecs::Entity, tw::render::Id<tw::render::Material>> wire_materials;
};

// View materials given up when the normal look came back. The material store never shrinks, so later
// conversions overwrite these instead of adding new entries on every view change.
struct ReleasedViewMaterials {
  std::vector<tw::render::Id<tw::render::Material>> ids;
};

enum class ViewMaterialKind : std::uint8_t { Standard, PowerView, ProductivityView, Other };

// The kind of a mesh's material. A handle the store does not know counts as standard (a plain handle is a
// standard material); the conversions then skip it as missing.
ViewMaterialKind view_material_kind(const tw::render::Materials& store, tw::render::Id<tw::render::Material> id);

// The unlit copy a view material is built on: colours, textures, alpha and surface values of `source`,
// defaults for the rest.
tw::render::StandardMaterial view_base_from(const tw::render::StandardMaterial& source);

// Conversions over an entity and all its descendants; each returns the number of meshes converted. Colours are
// sRGB; the tint is stored in linear space.
std::size_t swap_to_power_material(tw::ecs::World& world, tw::ecs::Entity root, glm::vec4 color);
std::size_t swap_productivity_to_power_material(tw::ecs::World& world, tw::ecs::Entity root, glm::vec4 color);
std::size_t swap_to_productivity_material(tw::ecs::World& world, tw::ecs::Entity root, glm::vec4 color);
std::size_t swap_power_to_productivity_material(tw::ecs::World& world, tw::ecs::Entity root, glm::vec4 color);

bool has_material_in_hierarchy(const tw::ecs::World& world, tw::ecs::Entity root, ViewMaterialKind kind);
// Sets the tint of every mesh of the hierarchy that carries a material of that view; nothing else changes.
void set_power_tint_recursive(tw::ecs::World& world, tw::ecs::Entity root, glm::vec4 color);
void set_productivity_tint_recursive(tw::ecs::World& world, tw::ecs::Entity root, glm::vec4 color);

// The productivity tint of a building from its cycle, recipe and telemetry at the world's current game time.
glm::vec4 building_productivity_color(const tw::ecs::World& world, tw::ecs::Entity building);

// Systems. The three `on_enter`/restore systems are exclusive and run only when the view state changed.
void on_enter_power_view(tw::ecs::World& world);
void on_enter_productivity_view(tw::ecs::World& world);
void restore_materials_to_normal(tw::ecs::World& world);

// Registers the view-material systems of the power and productivity views and the restore to normal.
struct ViewMaterialsPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
