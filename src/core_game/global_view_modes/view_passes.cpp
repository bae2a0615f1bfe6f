/*
 * Feeds the render graph with the view-mode mask, the selective saturation pass and the mekframe
 * lens pass. The mask phase picks the meshes that carry ViewModeHighlighted, and the saturation
 * pass names that phase as its input. Both passes take their numbers from settings components on
 * the camera, so adding or removing a component is what switches an effect.
 */
#include "core_game/global_view_modes/view_passes.hpp"

#include <vector>

#include "core_game/cameras.hpp"
#include "core_game/global_view_modes/view_materials.hpp"
#include "core_game/global_view_modes/view_modes.hpp"

namespace tarn {

using tw::ecs::Commands;
using tw::ecs::Entity;
using tw::ecs::Query;
using tw::ecs::Res;
using tw::ecs::With;
using tw::ecs::World;
using tw::render::Camera3d;

namespace {

// A missing Camera3d counts as inactive.
bool active_camera(const World& w, Entity camera) {
  const Camera3d* c = w.get<Camera3d>(camera);
  return c && c->is_active;
}

}  // namespace

std::optional<float> lens_intensity(ChromaticAberrationPreset preset) {
  switch (preset) {
    case ChromaticAberrationPreset::High:
      return 0.004f;
    case ChromaticAberrationPreset::Standard:
      return 0.002f;
    case ChromaticAberrationPreset::Low:
      return 0.001f;
    case ChromaticAberrationPreset::Off:
      // Off gives no value instead of 0, so callers can tell a disabled effect from a weak one.
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::array<glm::vec4, 4>> selective_saturation_params(const World& w, Entity camera) {
  const auto* s = w.get<SelectiveSaturationSettings>(camera);
  if (!s || !active_camera(w, camera)) return std::nullopt;
  // Only the first vector is filled, with the world's saturation in x and the highlighted meshes'
  // in y; the other three are zero through aggregate initialisation.
  return std::array<glm::vec4, 4>{glm::vec4(s->world_saturation, s->highlight_saturation, 0.0f, 0.0f)};
}

std::optional<std::array<glm::vec4, 4>> mekframe_lens_params(const World& w, Entity camera) {
  const auto* l = w.get<MekframeLensSettings>(camera);
  if (!l || !active_camera(w, camera)) return std::nullopt;
  return std::array<glm::vec4, 4>{glm::vec4(l->intensity, l->vignette_start, l->vignette_softness, 0.0f)};
}

// Follows the mode alone: a placement that shows the power view in Normal mode does not add the
// settings. The component is inserted again on a change between two views, with the same values.
void toggle_saturation_settings(std::optional<Res<GlobalViewModeState>> mode, Query<Entity, With<GlobalCamera>> cameras,
                                Commands cmd) {
  if (!mode) return;
  const bool on = (*mode)->current != GlobalViewMode::Normal;
  for (Entity e : cameras) {
    if (on)
      cmd.entity(e).insert(SelectiveSaturationSettings{0.0f, 1.0f});
    else
      cmd.entity(e).remove<SelectiveSaturationSettings>();
  }
}

void ViewModeMaskPlugin::build(tw::app::App& app) {
  using namespace tw::app;
  app.init_resource<GlobalViewModeState>();
  app.add_systems(Update, systems(toggle_saturation_settings).run_if(resource_changed<GlobalViewModeState>()));
}

// The graph is created if needed before its list is extended, so this plugin does not depend on
// another one having set it up.
void MaskRenderPhasePlugin::build(tw::app::App& app) {
  app.init_resource<tw::render::RenderGraph>();
  app.world().resource_mut<tw::render::RenderGraph>().phases.push_back(
      tw::render::ExtraPhase{kViewModeMaskPhase, kViewModeMaskShader,
                             [](const World& w, Entity e) { return w.has<ViewModeHighlighted>(e); }, true});
}

void MekframeLensPlugin::build(tw::app::App& app) {
  using namespace tw::app;
  app.init_resource<tw::render::RenderGraph>();
  app.world().resource_mut<tw::render::RenderGraph>().passes.push_back(tw::render::FullscreenPass{
      "mekframe_lens", tw::render::PassStage::AfterTransparent, kMekframeLensShader, {}, mekframe_lens_params});
}

// kViewModeMaskPhase must be the name MaskRenderPhasePlugin registers, or the pass would ask for a
// mask no phase draws.
void SelectiveSaturationPlugin::build(tw::app::App& app) {
  app.init_resource<tw::render::RenderGraph>();
  app.world().resource_mut<tw::render::RenderGraph>().passes.push_back(
      tw::render::FullscreenPass{"selective_saturation",
                                 tw::render::PassStage::AfterTransparent,
                                 kSelectiveSaturationShader,
                                 {kViewModeMaskPhase},
                                 selective_saturation_params});
}

}  // namespace tarn
