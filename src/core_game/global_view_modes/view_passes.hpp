#pragma once
// The render side of the view modes: the mask of highlighted meshes, selective saturation on the overview
// camera while a view mode is shown, and the mekframe lens on the first-person camera.
#include <array>
#include <optional>

#include <glm/vec4.hpp>

#include "app/app.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"

namespace tarn {

struct GlobalCamera;
struct GlobalViewModeState;

inline constexpr const char* kViewModeMaskPhase = "view_mode_mask";
inline constexpr const char* kViewModeMaskShader = "shaders/view_mode_mask.glsl";
inline constexpr const char* kSelectiveSaturationShader = "shaders/selective_saturation.glsl";
inline constexpr const char* kMekframeLensShader = "shaders/mekframe_lens.glsl";

// Saturation outside the mask (0 grey, 1 unchanged) and inside it (1 unchanged, above 1 stronger).
struct SelectiveSaturationSettings {
  float world_saturation = 0.0f;
  float highlight_saturation = 1.0f;
  friend bool operator==(const SelectiveSaturationSettings&, const SelectiveSaturationSettings&) = default;
};

// Chromatic aberration towards the screen edges: channel shift in texture units, and where (1.0 = half the
// shorter screen side) and over how wide a zone the effect sets in.
struct MekframeLensSettings {
  float intensity = 0.0f;
  float vignette_start = 0.0f;
  float vignette_softness = 0.0f;
  friend bool operator==(const MekframeLensSettings&, const MekframeLensSettings&) = default;
};

// The lens strength of a preset; none when the preset is off.
std::optional<float> lens_intensity(ChromaticAberrationPreset preset);

// The uniforms of the two passes for a camera (16 bytes each, trailing padding 0); none when the camera is
// inactive or carries no settings, which switches the pass off for it.
std::optional<std::array<glm::vec4, 4>> selective_saturation_params(const tw::ecs::World& world,
                                                                    tw::ecs::Entity camera);
std::optional<std::array<glm::vec4, 4>> mekframe_lens_params(const tw::ecs::World& world, tw::ecs::Entity camera);

// Puts the saturation settings on the global camera while the view mode is not normal, takes them off otherwise.
void toggle_saturation_settings(std::optional<tw::ecs::Res<GlobalViewModeState>> mode,
                                tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<GlobalCamera>> cameras,
                                tw::ecs::Commands cmd);

// Copies the highlight marker into the mask phase and switches the saturation settings with the view mode.
struct ViewModeMaskPlugin {
  void build(tw::app::App& app);
};
// The mask phase: visible highlighted meshes, depth-tested against the camera's depth, into an R8 texture.
struct MaskRenderPhasePlugin {
  void build(tw::app::App& app);
};
struct MekframeLensPlugin {
  void build(tw::app::App& app);
};
struct SelectiveSaturationPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
