/*
 * Turns the graphics settings into render components on camera entities, once when a camera is set
 * up and again when the settings change. Most optional effects are switched by presence: the
 * component is there when the effect is on and absent when it is off. The same small builder
 * functions serve the set-up and the sync systems, so a camera gets equal values by either path.
 * The sync systems run only in the Game state and reach components through queries and commands,
 * keeping no state of their own.
 */
#include "core_game/camera_settings.hpp"

#include <cmath>

#include "game_state.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
namespace render = tw::render;

namespace {

constexpr float kFogVisibility = 2000.0f;  // metres

// The standard sRGB curve, linear near black and a power above it: 0.5 becomes about 0.214. The
// fog colours below are written as sRGB and pass through here channel by channel.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
glm::vec3 srgb(float r, float g, float b) { return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b)}; }

render::SsaoQuality ssao_quality(SsaoQuality q) {
  switch (q) {
    case SsaoQuality::Low:
      return render::SsaoQuality::Low;
    case SsaoQuality::Medium:
      return render::SsaoQuality::Medium;
    case SsaoQuality::High:
      return render::SsaoQuality::High;
  }
  // Reached only by a value outside the enumerators, which then counts as High.
  return render::SsaoQuality::High;
}

}  // namespace

// Takes nothing from the settings, which is why sync_bloom_from_settings only adds or removes the
// component and does not refresh it.
render::Bloom camera_bloom() {
  render::Bloom b;
  b.intensity = 0.15f;
  b.threshold = 1.0f;
  b.low_frequency_boost = 0.7f;
  b.low_frequency_boost_curvature = 0.95f;
  b.high_pass_frequency = 1.0f;
  return b;
}

render::ScreenSpaceAmbientOcclusion camera_ssao(const SsaoSettings& s) {
  return {ssao_quality(s.quality), s.object_thickness};
}

// The density is ln(20) / 2000, about 0.0015 per metre. Light falls off as exp(-density *
// distance), so about 22 % is left after 1000 m and 5 % after 2000 m. Changing kFogVisibility
// moves this fog and the distance fog together.
render::VolumetricFog camera_volumetric_fog(const VolumetricFogSettings& s) {
  render::VolumetricFog f;
  f.ambient_intensity = s.ambient_intensity;
  f.steps = 64;
  // The medium is as clear as the distance fog's air (2000 m visibility); the renderer's default density
  // (300 m visibility) would veil the whole view.
  f.density = std::log(20.0f) / kFogVisibility;
  return f;
}

render::DistanceFog camera_distance_fog() {
  // Colours given in sRGB; atmospheric fall-off from the visibility distance.
  render::DistanceFog f;
  // Only the three colour channels are converted; the fourth component is passed on as written.
  f.color = glm::vec4(srgb(0.35f, 0.48f, 0.66f), 0.1f);
  f.directional_light_color = glm::vec4(srgb(1.0f, 0.95f, 0.85f), 0.5f);
  f.directional_light_exponent = 3.0f;
  f.set_visibility_colors(kFogVisibility, srgb(0.35f, 0.5f, 0.66f), srgb(0.8f, 0.844f, 1.0f));
  return f;
}

render::ScatteringMedium camera_scattering_medium() {
  // An earth-like clear sky; the same medium for every camera, whatever the settings.
  return render::ScatteringMedium{};
}

// Expects the field of view in radians, while the settings hold degrees. Disabled effects are left
// out but not removed, so this suits an entity that does not carry them yet. Depth prepass and
// occlusion culling are read only here; no sync system below follows their later changes.
void insert_camera_render_settings(EntityCommands& e, render::Id<render::Image> skybox, bool active,
                                   const GraphicsCamera& s, float fov_radians) {
  render::Camera3d cam;
  cam.projection.fov = fov_radians;
  cam.projection.near = 0.1f;
  cam.projection.far = 1000.0f;
  cam.is_active = active;
  // High dynamic range keeps values above 1, the part of the picture that the bloom threshold of
  // 1.0 picks out.
  cam.hdr = true;
  cam.exposure_ev100 = 15.0f;
  cam.tonemapping = render::Tonemapping::Filmic;
  cam.color_grading.exposure = 0.15f;
  cam.color_grading.temperature = 0.0f;
  cam.color_grading.tint = 0.0f;
  cam.color_grading.hue = -0.1f;
  cam.color_grading.post_saturation = 1.2f;
  cam.color_grading.midtones_range = {0.2f, 0.7f};
  e.insert(cam);
  if (s.skybox.enabled) {
    render::Skybox sky;
    sky.image = skybox;
    sky.brightness = s.skybox.brightness;
    e.insert(sky);
  }
  render::insert_atmosphere(e, camera_scattering_medium());
  e.insert(render::Msaa{1});  // multisampling off: anti-aliasing is temporal
  if (s.depth_prepass.enabled) e.insert(render::DepthPrepass{});
  if (s.occlusion_culling.enabled) e.insert(OcclusionCulling{});
  if (s.bloom.enabled) e.insert(camera_bloom());
  if (s.ssao.enabled) e.insert(camera_ssao(s.ssao));
  if (s.taa.enabled) e.insert(render::TemporalAntiAliasing{});
  if (s.volumetric_fog.enabled) e.insert(camera_volumetric_fog(s.volumetric_fog));
  if (s.volumetric_light.enabled) e.insert(render::VolumetricLight{});
  e.insert(camera_distance_fog());
}

void sync_camera_fov_from_settings(
    Res<SettingsGlobal> settings,
    Query<render::Camera3d&, Has<GlobalCamera>, Has<MekframeCamera>, Or<With<GlobalCamera>, With<MekframeCamera>>>
        cameras) {
  const auto& cam = settings->graphics.camera;
  for (auto [c, global, mekframe] : cameras) {
    (void)mekframe;
    // A camera with both markers takes the global angle. Only the angle is written, so the near
    // and far planes set at creation stay; 60 degrees becomes about 1.047.
    c.projection.fov = (global ? cam.global_fov_degrees : cam.mekframe_fov_degrees) * kDegreesToRadians;
  }
}

void sync_skybox_brightness_from_settings(Res<SettingsGlobal> settings, Query<render::Skybox&> skyboxes) {
  const auto& sky = settings->graphics.camera.skybox;
  // Only brightness is carried over. While the skybox is disabled, components already present keep
  // their last value.
  if (!sky.enabled) return;
  for (render::Skybox& s : skyboxes) s.brightness = sky.brightness;
}

void sync_bloom_from_settings(Res<SettingsGlobal> settings,
                              Query<Entity, Has<render::Bloom>, With<render::Camera3d>> cameras, Commands cmd) {
  // The presence test on both branches makes the system harmless to run after a change to some
  // unrelated setting.
  const bool on = settings->graphics.camera.bloom.enabled;
  for (auto [e, has] : cameras) {
    if (on && !has) cmd.entity(e).insert(camera_bloom());
    if (!on && has) cmd.entity(e).remove<render::Bloom>();
  }
}

void sync_taa_from_settings(Res<SettingsGlobal> settings,
                            Query<Entity, Has<render::TemporalAntiAliasing>, With<render::Camera3d>> cameras,
                            Commands cmd) {
  // A camera that already has the component is left alone, since replacing it at each settings
  // change would throw away its history.
  const bool on = settings->graphics.camera.taa.enabled;
  for (auto [e, has] : cameras) {
    // A new component starts without history, which is the reset.
    if (on && !has) cmd.entity(e).insert(render::TemporalAntiAliasing{});
    if (!on && has) cmd.entity(e).remove<render::TemporalAntiAliasing>();
  }
}

void sync_ssao_from_settings(Res<SettingsGlobal> settings,
                             Query<Entity, Has<render::ScreenSpaceAmbientOcclusion>, With<render::Camera3d>> cameras,
                             Commands cmd) {
  const auto& s = settings->graphics.camera.ssao;
  for (auto [e, has] : cameras) {
    // Inserted even when present, because quality or thickness may be what changed and an insert
    // replaces the old values.
    if (s.enabled)
      cmd.entity(e).insert(camera_ssao(s));
    else if (has)
      cmd.entity(e).remove<render::ScreenSpaceAmbientOcclusion>();
  }
}

void sync_volumetric_fog_from_settings(Res<SettingsGlobal> settings,
                                       Query<Entity, Has<render::VolumetricFog>, With<render::Camera3d>> cameras,
                                       Commands cmd) {
  const auto& s = settings->graphics.camera.volumetric_fog;
  for (auto [e, has] : cameras) {
    // Replaced when present for the same reason as ambient occlusion: the ambient intensity is
    // copied into the component.
    if (s.enabled)
      cmd.entity(e).insert(camera_volumetric_fog(s));
    else if (has)
      cmd.entity(e).remove<render::VolumetricFog>();
  }
}

void sync_volumetric_light_from_settings(Res<SettingsGlobal> settings,
                                         Query<Entity, Has<render::VolumetricLight>, With<render::Camera3d>> cameras,
                                         Commands cmd) {
  // No setting besides the switch goes into this component, so its presence is all there is to
  // keep in step.
  const bool on = settings->graphics.camera.volumetric_light.enabled;
  for (auto [e, has] : cameras) {
    if (on && !has) cmd.entity(e).insert(render::VolumetricLight{});
    if (!on && has) cmd.entity(e).remove<render::VolumetricLight>();
  }
}

void sync_chromatic_aberration_from_settings(Res<SettingsGlobal> settings,
                                             Query<Entity, Has<MekframeLensSettings>, With<MekframeCamera>> cameras,
                                             Commands cmd) {
  const auto& lens = settings->graphics.camera.lens;
  // No intensity for the preset means the effect is off, and the component is removed. Otherwise
  // intensity, vignette start and softness are written anew, so a change to one of them reaches
  // existing mekframe cameras.
  const std::optional<float> intensity = lens_intensity(lens.mekframe_lens_chromatic_aberration_preset);
  for (auto [e, has] : cameras) {
    if (intensity) {
      cmd.entity(e).insert(MekframeLensSettings{*intensity, lens.mekframe_lens_chromatic_aberration_vignette_start,
                                                lens.mekframe_lens_chromatic_aberration_vignette_softness});
    } else if (has) {
      cmd.entity(e).remove<MekframeLensSettings>();
    }
  }
}

void CameraSettingsPlugin::build(App& app) const {
  // The settings resource is watched as a whole, so a change to any part of it runs these systems.
  app.add_systems(
      Update,
      systems(sync_camera_fov_from_settings).run_if(in_state(GameState::Game) && resource_changed<SettingsGlobal>()));
  app.add_systems(
      Update, systems(sync_skybox_brightness_from_settings, sync_bloom_from_settings, sync_taa_from_settings,
                      sync_ssao_from_settings, sync_volumetric_fog_from_settings, sync_volumetric_light_from_settings)
                  .run_if(in_state(GameState::Game) && resource_changed<SettingsGlobal>()));
  // A mekframe camera spawned after the last settings change gets its lens settings in its first frame too.
  const Condition mekframe_camera_added(
      [](Query<Entity, tw::ecs::Added<MekframeCamera>> added) { return added.begin() != added.end(); });
  // insert_camera_render_settings does not add the lens component, so a new camera must trigger
  // this system itself. The inner parentheses matter: both triggers count only in the Game state.
  app.add_systems(
      Update, systems(sync_chromatic_aberration_from_settings)
                  .run_if(in_state(GameState::Game) && (resource_changed<SettingsGlobal>() || mekframe_camera_added)));
}

}  // namespace tarn
