#pragma once
// Forward HDR renderer on OpenGL 4.5 core: meshes, standard/extended/custom materials, cascaded sun shadows,
// point and ambient light, skybox, distance fog, bloom, tonemapping with colour grading, extra render phases and
// full-screen passes between named stages, instancing, screenshots. Without a GL context nothing is drawn.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/app.hpp"
#include "transform/transform.hpp"

namespace tw::render {

// ---- Assets owned by the renderer (plain stores with stable ids) ----

template <typename T>
struct Id {
  std::uint32_t value = 0;  // 0: none
  explicit operator bool() const { return value != 0; }
  friend bool operator==(Id, Id) = default;
  friend auto operator<=>(Id, Id) = default;
};

// RGBA8 pixels (sRGB or linear) or RGBA32F; one face or six (cube: +X -X +Y -Y +Z -Z), rows top first.
// `mip_levels` levels are stored level after level, each level's faces together, each level half the one before
// (at least 1); with one level the GPU upload generates the rest.
struct Image {
  std::uint32_t width = 0, height = 0;
  enum class Format : std::uint8_t { Rgba8Srgb, Rgba8Unorm, Rgba32Float } format = Format::Rgba8Srgb;
  std::uint32_t faces = 1;
  std::uint32_t mip_levels = 1;
  std::vector<std::uint8_t> data;
  // Pixels kept by their owner (a decoded asset) instead of `data`: a large image is handed over without a copy.
  std::shared_ptr<const std::vector<std::uint8_t>> shared_data;

  const std::vector<std::uint8_t>& pixels() const { return shared_data ? *shared_data : data; }
  std::size_t level_size(std::uint32_t level) const;  // one face
  std::size_t level_offset(std::uint32_t level, std::uint32_t face = 0) const;
  static Image solid(glm::u8vec4 rgba, bool srgb = true);
};

struct Mesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<glm::vec4> tangents;     // optional (xyz, w = handedness)
  std::vector<glm::u16vec4> joints;    // optional, for skinning
  std::vector<glm::vec4> weights;      // optional
  std::vector<std::uint32_t> indices;  // triangles; empty: non-indexed
  glm::vec3 aabb_min{0}, aabb_max{0};

  void compute_aabb();
  void compute_flat_normals_if_missing();
  // Per-vertex tangents from the UV layout (accumulated per triangle, orthogonalised against the normal,
  // w = handedness) when the mesh has normals and UVs but no tangents; the GPU upload calls it, so
  // normal-mapped meshes without tangents shade correctly.
  void generate_tangents_if_missing();
  static Mesh cuboid(glm::vec3 half_extents);
  static Mesh plane(float size, float uv_scale = 1.0f);  // XZ plane facing +Y
  static Mesh uv_sphere(float radius, int sectors = 16, int stacks = 8);
  static Mesh blade(float width, float height);                     // a thin upright quad (grass)
  static Mesh cone(float radius, float height, int segments = 32);  // centred on its middle, tip along +Y
};

enum class AlphaMode : std::uint8_t { Opaque, Mask, Blend };
enum class CullMode : std::uint8_t { Back, Front, None };

struct StandardMaterial {
  glm::vec4 base_color{1.0f};  // linear
  Id<Image> base_color_texture;
  glm::vec3 emissive{0.0f};  // linear, multiplied by the emissive texture
  Id<Image> emissive_texture;
  float metallic = 0.0f;
  float perceptual_roughness = 0.5f;
  Id<Image> metallic_roughness_texture;  // glTF layout: G roughness, B metallic
  Id<Image> normal_map_texture;
  Id<Image> occlusion_texture;  // R
  AlphaMode alpha_mode = AlphaMode::Opaque;
  float alpha_cutoff = 0.5f;
  float reflectance = 0.5f;  // dielectric specular: f0 = 0.16 * reflectance^2 (0.5: 4 %)
  bool unlit = false;
  bool double_sided = false;  // back faces lit with the flipped normal
  // Faces left out; none: no culling for double-sided materials, back faces otherwise.
  std::optional<CullMode> cull_mode;
  bool fog_enabled = true;
};

enum class TextureWrap : std::uint8_t { Repeat, ClampToEdge };
// A texture an extended material adds, sampled with its own sampler (linear, mipmapped, `wrap` addressing).
struct MaterialTexture {
  Id<Image> image;
  TextureWrap wrap = TextureWrap::Repeat;
};
enum class HookStage : std::uint8_t { AfterLighting, BeforeLighting };

// Standard base plus an extension: up to 8 vec4 of uniforms (`u_params`), up to 4 textures (`u_ext_tex0..3`,
// white when unset) and defines added to both shader stages (one program per distinct set). The hook shader
// (path of an embedded shader) defines, for `AfterLighting`, `vec4 material_hook(vec4 lit_colour, HookInput h)`
// and, for `BeforeLighting`, `void material_surface(inout Surface s, HookInput h)`, which may replace the base
// colour, metallic, perceptual roughness, occlusion, normal and emissive before the standard lighting.
struct ExtendedMaterial {
  StandardMaterial base;
  std::string hook_shader;
  std::array<glm::vec4, 8> extension{};
  std::array<MaterialTexture, 4> textures{};
  std::vector<std::string> defines;
  HookStage stage = HookStage::AfterLighting;
};

// Own fragment shader (embedded path) with the standard vertex stage; uniforms `u_params[8]` and textures
// `u_tex0`, `u_tex1`; `u_time` holds `time`.
struct CustomMaterial {
  std::string fragment_shader;
  std::array<glm::vec4, 8> params{};
  std::array<Id<Image>, 2> textures{};
  float time = 0.0f;
  AlphaMode alpha_mode = AlphaMode::Opaque;
  bool double_sided = false;
};

struct Material {
  enum class Kind : std::uint8_t { Standard, Extended, Custom } kind = Kind::Standard;
  StandardMaterial standard;
  ExtendedMaterial extended;
  CustomMaterial custom;
  Material() = default;
  Material(StandardMaterial s) : kind(Kind::Standard), standard(std::move(s)) {}
  Material(ExtendedMaterial e) : kind(Kind::Extended), extended(std::move(e)) {}
  Material(CustomMaterial c) : kind(Kind::Custom), custom(std::move(c)) {}
  const StandardMaterial* standard_part() const {
    return kind == Kind::Standard ? &standard : kind == Kind::Extended ? &extended.base : nullptr;
  }
};

// Entries are freed by their owner (`remove`, or an `Owned<T>` component on the entity that owns them); a freed
// slot is reused with a new generation, so a stale id resolves to nothing instead of to the slot's new entry.
// Id layout: low 20 bits slot + 1, high 12 bits generation (a slot reused 4096 times wraps).
template <typename T>
class Store {
 public:
  static constexpr std::uint32_t kSlotBits = 20;
  static constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;

  Id<T> add(T v) {
    std::uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
      slots_[slot].item = std::move(v);
    } else {
      slot = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back(Slot{std::move(v), 0, 0, false});
    }
    Slot& s = slots_[slot];
    s.live = true;
    ++s.version;
    ++live_;
    return Id<T>{(s.generation << kSlotBits) | (slot + 1)};
  }
  const T* get(Id<T> id) const {
    const Slot* s = slot_of(id);
    return s ? &s->item : nullptr;
  }
  // Mutable access bumps the version so the GPU copy is refreshed.
  T* get_mut(Id<T> id) {
    Slot* s = const_cast<Slot*>(slot_of(id));
    if (!s) return nullptr;
    ++s->version;
    return &s->item;
  }
  std::uint64_t version(Id<T> id) const {
    const Slot* s = slot_of(id);
    return s ? s->version : 0;
  }
  // Frees the entry (its memory too); false when the id is stale or none.
  bool remove(Id<T> id) {
    Slot* s = const_cast<Slot*>(slot_of(id));
    if (!s) return false;
    s->item = T{};
    s->live = false;
    s->generation = (s->generation + 1) & (~0u >> kSlotBits);
    free_.push_back((id.value & kSlotMask) - 1);
    --live_;
    ++removals_;
    return true;
  }
  std::size_t size() const { return live_; }            // live entries
  std::uint64_t removals() const { return removals_; }  // changes whenever an entry is freed

 private:
  struct Slot {
    T item;
    std::uint64_t version;
    std::uint32_t generation;
    bool live;
  };
  const Slot* slot_of(Id<T> id) const {
    const std::uint32_t slot = id.value & kSlotMask;
    if (slot == 0 || slot > slots_.size()) return nullptr;
    const Slot& s = slots_[slot - 1];
    return s.live && s.generation == (id.value >> kSlotBits) ? &s : nullptr;
  }
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
  std::uint64_t removals_ = 0;
};
using Images = Store<Image>;
using Meshes = Store<Mesh>;
using Materials = Store<Material>;
struct ScatteringMedium;
using ScatteringMedia = Store<ScatteringMedium>;

// ---- Components ----

struct Mesh3d {
  Id<Mesh> mesh;
};
struct MeshMaterial3d {
  Id<Material> material;
};
enum class Visibility : std::uint8_t { Inherited, Visible, Hidden };
struct NotShadowCaster {};
// A store entry the entity owns: freed when this component is replaced or removed or the entity despawns.
// Shared entries (one material on many entities) are owned by whoever made them, not by these components.
template <typename T>
struct Owned {
  Id<T> id;
  static void on_replace(ecs::World& w, ecs::Entity e) {
    const Owned* o = w.get<Owned>(e);
    if (auto* store = w.get_resource_mut<Store<T>>(); o && store) store->remove(o->id);
  }
};
using OwnedMesh = Owned<Mesh>;
using OwnedMaterial = Owned<Material>;
// Skinned meshes: joint entities and inverse bind matrices; the renderer reads the joints' GlobalTransform.
struct SkinnedMesh {
  std::vector<ecs::Entity> joints;
  std::vector<glm::mat4> inverse_bindposes;
};

struct PerspectiveProjection {
  float fov = 0.785398f;  // vertical, radians
  float near = 0.1f;
  float far = 1000.0f;
};
enum class Tonemapping : std::uint8_t { None, Reinhard, AcesFitted, Filmic };

struct ColorGradingSection {
  float saturation = 1.0f, contrast = 1.0f, gamma = 1.0f, gain = 1.0f, lift = 0.0f;
};
struct ColorGrading {
  float exposure = 0.0f;  // EV offset
  // Luminance range of the mid-tones: shadows fade out over [0, x], highlights fade in over [y, 1].
  glm::vec2 midtones_range{0.2f, 0.7f};
  float temperature = 0.0f;  // -1..1, warm > 0
  float tint = 0.0f;         // -1..1, magenta > 0
  float hue = 0.0f;          // radians
  float post_saturation = 1.0f;
  ColorGradingSection shadows, midtones, highlights;
};

struct Camera3d {
  bool is_active = true;
  int order = 0;
  bool hdr = true;
  glm::vec4 clear_color{0.0f, 0.0f, 0.0f, 1.0f};  // linear
  PerspectiveProjection projection;
  Tonemapping tonemapping = Tonemapping::Filmic;
  float exposure_ev100 = 9.7f;  // physical camera exposure; lux-scale lights
  ColorGrading color_grading;
};
struct Camera2d {
  bool is_active = true;
  int order = 1;
};

struct Skybox {
  Id<Image> image;          // cube image; none: a procedural sky
  float brightness = 1000;  // cd/m^2
  glm::vec3 zenith{0.25f, 0.45f, 0.85f}, horizon{0.75f, 0.85f, 0.95f};
};
// Fog over distance d from the camera. The fog colour turns towards `directional_light_color` (linear; alpha:
// how far) looking into the sun, by max(dot(view, to_sun), 0)^exponent. Linear: mix(c, fog, clamp((d - start) /
// (end - start)) * alpha). Atmospheric: mix(c, c * exp(-d * extinction) + fog * (1 - exp(-d * inscattering)),
// alpha) with per-metre, per-channel coefficients.
struct DistanceFog {
  glm::vec4 color{0.6f, 0.7f, 0.8f, 1.0f};
  float start = 50.0f, end = 400.0f;  // linear falloff
  glm::vec4 directional_light_color{0.0f};
  float directional_light_exponent = 8.0f;
  enum class Falloff : std::uint8_t { Linear, Atmospheric } falloff = Falloff::Linear;
  glm::vec3 extinction{0.0f}, inscattering{0.0f};
  // Atmospheric coefficients from a visibility distance (where a white channel's contrast falls to 5 %):
  // extinction = (1 - extinction_color) * ln 20 / visibility, in-scattering = inscattering_color * ln 20 /
  // visibility; a channel of extinction colour 1 is not absorbed.
  void set_visibility_colors(float visibility, glm::vec3 extinction_color, glm::vec3 inscattering_color);
};
// Bloom levels are weighted before they are summed: w(m) = (1 + boost(m)) * high_pass(m) over the normalised
// level m in [0, 1] (0 finest), boost(m) = low_frequency_boost * (1 - (1 - m)^(1 / (1 - curvature))),
// high_pass(m) = 1 - clamp((m - high_pass_frequency) / high_pass_frequency, 0, 1).
struct Bloom {
  float intensity = 0.15f;
  float threshold = 1.0f;  // after exposure
  float low_frequency_boost = 0.0f;
  float low_frequency_boost_curvature = 0.0f;  // 0..1 (exclusive)
  float high_pass_frequency = 1.0f;            // 0..1
};
// Weights of the bloom levels, finest first.
std::vector<float> bloom_level_weights(const Bloom& b, std::size_t levels);
// Number of bloom levels for a target size (halved while both sides exceed 8, at most 5).
std::size_t bloom_level_count(glm::uvec2 size);
struct DepthPrepass {};
// On a camera: samples per pixel of the 3D passes (1: multisampling off; 2, 4 or 8, capped by the driver). Read
// every frame, so a change applies from the next frame. The passes after the transparent one (masks, ambient
// occlusion, fog, post) read the resolved single-sample colour and depth.
struct Msaa {
  std::uint32_t samples = 1;
};

// The participating medium of an atmosphere: Rayleigh and Mie scatterers whose densities fall off
// exponentially with altitude. Coefficients per metre at the ground.
struct ScatteringMedium {
  glm::vec3 rayleigh_scattering{5.802e-6f, 13.558e-6f, 33.1e-6f};
  float rayleigh_scale_height = 8000.0f;
  float mie_scattering = 3.996e-6f;
  float mie_absorption = 4.4e-6f;
  float mie_scale_height = 1200.0f;
  float mie_asymmetry = 0.8f;  // Cornette-Shanks g
};
// On a camera: the planet's atmosphere lit by the first directional light. It attenuates and in-scatters along
// every view ray up to the opaque depth (aerial perspective) and, where nothing was drawn and the camera has no
// skybox, is the sky itself. The world origin sits `origin_altitude` metres above the ground sphere.
struct Atmosphere {
  Id<ScatteringMedium> medium;
  float bottom_radius = 6360e3f;
  float top_radius = 6460e3f;
  float origin_altitude = 0.0f;
};
// CPU reference of the atmosphere (the GPU pass marches the same steps, with the sun's transmittance from a
// table of `atmosphere_transmittance`): light in-scattered towards an eye at `altitude` along unit `view_dir`
// over at most `distance` metres (the march also stops at the ground or the top), per unit of sun illuminance
// arriving along unit `to_sun`, and the transmittance of that path.
struct AtmosphereSample {
  glm::vec3 inscattering{0.0f};
  glm::vec3 transmittance{1.0f};
};
inline constexpr int kAtmosphereViewSteps = 16;
AtmosphereSample atmosphere_scattering(const Atmosphere& a, const ScatteringMedium& m, float altitude,
                                       glm::vec3 view_dir, glm::vec3 to_sun, float distance);
// Transmittance from a point at `altitude` to the top of the atmosphere at `cos_zenith`; 0 through the ground.
glm::vec3 atmosphere_transmittance(const Atmosphere& a, const ScatteringMedium& m, float altitude, float cos_zenith);
// Inserts on `e` an Atmosphere whose medium is a new entry of the `Store<ScatteringMedium>` resource (made when
// missing), owned by the camera: freed when the camera goes.
void insert_atmosphere(ecs::EntityCommands& e, ScatteringMedium medium, Atmosphere atmosphere = {});
// On a camera: instances hidden behind what the camera drew in its previous frame are skipped (see
// `DepthTiles`); the depth is read back after the opaque pass. A newly uncovered instance shows one frame late.
struct OcclusionCulling {};
enum class SsaoQuality : std::uint8_t { Low, Medium, High, Ultra };
struct ScreenSpaceAmbientOcclusion {
  SsaoQuality quality = SsaoQuality::High;
  float object_thickness = 0.5f;
};
struct TemporalAntiAliasing {};
struct VolumetricFog {
  float ambient_intensity = 0.0f;
  float density = 0.01f;        // extinction per metre
  float max_distance = 100.0f;  // the march stops here
  std::uint32_t steps = 32;
};
struct VolumetricLight {};

struct DirectionalLight {
  glm::vec3 color{1.0f};
  float illuminance = 10000.0f;  // lux
  bool shadows_enabled = false;
  float shadow_depth_bias = 0.02f;
  float shadow_normal_bias = 1.8f;
};
struct CascadeShadowConfig {
  std::uint32_t num_cascades = 4;
  float minimum_distance = 0.1f;
  float maximum_distance = 150.0f;
  float first_cascade_far_bound = 10.0f;
  float overlap_proportion = 0.2f;
};
struct PointLight {
  glm::vec3 color{1.0f};
  float intensity = 100000.0f;  // lumens
  float range = 20.0f;
  bool shadows_enabled = false;
};

// ---- Resources ----
struct AmbientLight {
  glm::vec3 color{1.0f};
  float brightness = 80.0f;  // cd/m^2
};
struct DirectionalLightShadowMap {
  std::uint32_t size = 2048;
};

// Extra render phases: the visible entities `includes` accepts are drawn after the transparent pass into an R8
// target of the camera's size with the given shader (vertex stage standard; the fragment writes the value). The
// texture is handed to later passes by name. With `depth_tested` the camera's depth buffer is tested (not
// written), so parts hidden behind other geometry stay out.
struct ExtraPhase {
  std::string name;
  std::string fragment_shader;
  std::function<bool(const ecs::World&, ecs::Entity)> includes;
  bool depth_tested = false;
};
enum class PassStage : std::uint8_t { AfterTransparent, AfterTonemapping, EndOfPostProcessing };
// A full-screen pass: reads the current colour (u_screen) and optional named textures (u_input0..1), writes
// the next colour. `params` feeds `u_params` (4 vec4); `enabled` is asked per camera each frame.
struct FullscreenPass {
  std::string name;
  PassStage stage = PassStage::AfterTonemapping;
  std::string fragment_shader;
  std::vector<std::string> inputs;  // names of extra-phase textures; a missing one reads as 0
  std::function<std::optional<std::array<glm::vec4, 4>>(const ecs::World&, ecs::Entity camera)> params;
};
struct RenderGraph {
  std::vector<ExtraPhase> phases;
  std::vector<FullscreenPass> passes;
};

// Renderer-wide switches the graphics settings map onto.
struct RenderSettings {
  bool shadows_enabled = true;
  bool instancing = true;
};

// Screenshot request: the next rendered frame of the camera is written as PNG to `path`.
struct ScreenshotRequest {
  std::string path;
  ecs::Entity camera{};
};
struct ScreenshotSaved {
  std::string path;
  bool ok = false;
  std::string error;
};

// Drawing after the 3D cameras into the window's framebuffer (bound, full drawable size), before presenting:
// the UI layer registers its pass here.
struct PostRenderHooks {
  std::vector<std::function<void(ecs::World&, glm::uvec2 drawable_size)>> hooks;
};

// While this resource exists the window's frames draw no 3D camera: its owner covers the whole window with
// something opaque (a loading screen), and under a software rasteriser each hidden view still costs a second.
// The post-render hooks (the interface) still draw; screenshots of a camera are still rendered on request.
// Meanwhile each active camera is drawn offscreen in a scissored corner, a few new programs a frame, so the first
// frame shown builds no program and allocates no target (RenderStats::programs_built, RenderTargetStats); once
// nothing is left to build, that warm-up runs only now and then, for content that arrived since.
struct WorldViewsHidden {};

// Frame statistics of the last rendered frame.
struct RenderStats {
  std::uint32_t draw_calls = 0;
  std::uint32_t instances = 0;           // collected (before culling)
  std::uint32_t visible_instances = 0;   // drawn by the cameras' main passes after frustum culling
  std::uint32_t occluded_instances = 0;  // inside a frustum but behind the previous frame's depth
  std::uint32_t batches = 0;
  std::uint32_t cameras = 0;
  std::uint32_t programs_built = 0;      // GL programs built by the frame (warm-ups behind hidden views included)
  std::uint32_t warm_up_draw_calls = 0;  // draws of the offscreen warm-up behind hidden views
};

// ---- Maths used by cameras, shadows and tests ----
struct Ray {
  glm::vec3 origin, direction;
};
// Depth is reversed everywhere (camera, shadow cascades, prepass, masks, occlusion): clip depth runs 0..1 with
// the near plane at 1 and the far plane at 0, stored as 32-bit float, so precision stays even over distance.
// Depth buffers clear to `kFarDepth`; nearer fragments have greater depth and pass GL_GEQUAL.
inline constexpr float kNearDepth = 1.0f;
inline constexpr float kFarDepth = 0.0f;
glm::mat4 perspective_matrix(const PerspectiveProjection& p, float aspect);
// Orthographic projection with the same reversed 0..1 depth (near plane at 1).
glm::mat4 reversed_ortho(float left, float right, float bottom, float top, float near, float far);
// Viewport position in pixels (origin top-left) to a world ray; none when the camera matrices are degenerate.
std::optional<Ray> viewport_to_world(const PerspectiveProjection& p, const transform::GlobalTransform& camera,
                                     glm::vec2 viewport_size, glm::vec2 viewport_pos);
// Far bound of each cascade.
std::vector<float> cascade_far_bounds(const CascadeShadowConfig& c);
// Near bound of each cascade (overlaps the previous one by `overlap_proportion`).
std::vector<float> cascade_near_bounds(const CascadeShadowConfig& c);
float exposure_from_ev100(float ev100);  // 1 / (1.2 * 2^ev100)

// CPU references of the post-processing maths (tests compare GPU results against these).
// Filmic: linear scene colour to linear display colour, per channel: mid-grey 0.18 shows at display (sRGB)
// 0.5, white is reached about 6.5 stops above mid-grey, shadows roll off in a long toe.
glm::vec3 tonemap_filmic(glm::vec3 c);
glm::vec3 apply_color_grading(glm::vec3 c, const ColorGrading& g);
// The fog of `f` on colour c seen at distance d along the unit view direction; `to_sun` unit, or zero without sun.
glm::vec3 apply_distance_fog(glm::vec3 c, float d, glm::vec3 view_dir, glm::vec3 to_sun, const DistanceFog& f);
float linear_to_srgb(float c);
float srgb_to_linear(float c);

// An RGBA8 image read back from the GPU (rows top first) and PNG output.
struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  glm::u8vec4 at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};
bool write_png(const std::string& path, const Pixels& px, std::string* error = nullptr);

// The embedded shader text of "shaders/<stem>.glsl"; none when unknown.
std::optional<std::string> embedded_shader(const std::string& path);
// Adds or replaces a shader source under `path` (game shaders served by the asset system, tests).
void register_shader_source(const std::string& path, std::string text);

// ---- The renderer ----
class Renderer {
 public:
  Renderer();  // needs a current GL 4.5 context
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws every active 3D camera into its own target of `size` and composites them (by order) into the
  // default framebuffer.
  void render_frame(ecs::World& world, glm::uvec2 size);
  // Draws one camera offscreen and reads back the final (post-processed, sRGB-encoded) image.
  Pixels render_to_pixels(ecs::World& world, ecs::Entity camera, glm::uvec2 size);
  // Reads back a named extra-phase texture of the last camera drawn (R in every channel), for tests.
  std::optional<Pixels> read_phase_texture(const std::string& name);
  const RenderStats& stats() const { return stats_; }
  // Sub-pixel positions (0..1, origin bottom-left) of the samples the main target uses for `samples` per pixel
  // (the driver's pattern; one centre sample when multisampling is off or unsupported).
  std::vector<glm::vec2> sample_positions(std::uint32_t samples);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  RenderStats stats_;
};

// Collects the draw list of a frame: items grouped by (mesh, material) with their world matrices and world
// bounding spheres, the way the renderer submits them. Public so its CPU cost can be measured without a GPU.
struct DrawBatch {
  Id<Mesh> mesh;
  Id<Material> material;
  std::uint32_t first = 0, count = 0;  // range in `matrices`
  bool casts_shadow = true;
  bool blend = false;
  float sort_depth = 0.0f;
};
struct DrawList {
  std::vector<glm::mat4> matrices;
  std::vector<glm::vec4> bounds;  // per matrix: world sphere (xyz centre, w radius; w < 0: never culled)
  std::vector<DrawBatch> batches;
  void clear() {
    matrices.clear();
    bounds.clear();
    batches.clear();
  }
};
void collect_draws(ecs::World& world, DrawList& out, glm::vec3 camera_pos, bool instancing = true);

// The six planes of a clip matrix (GL clip space); a sphere is seen unless it lies wholly outside one plane.
// The far plane is the distance cull: the camera's far distance, or a shadow cascade's reach.
struct Frustum {
  std::array<glm::vec4, 6> planes{};  // inside: dot(xyz, p) + w >= 0, xyz normalised
  static Frustum from_matrix(const glm::mat4& clip);
  bool sees(glm::vec4 sphere) const;
};
// The farthest depth (reversed window depth, 1 near .. 0 far: the least value) of each screen tile of a frame
// and that frame's view-projection: a sphere whose box lies wholly behind every tile it covers is occluded.
// Conservative: boxes crossing the camera plane or leaving the screen count as visible.
struct DepthTiles {
  glm::uvec2 tiles{0};
  std::vector<float> farthest;  // rows bottom first, like GL
  glm::mat4 view_proj{1.0f};
  bool occludes(glm::vec4 sphere) const;
};
// Reduces a depth image (`size`, rows bottom first) to at most `tiles` tiles.
DepthTiles reduce_depth(const std::vector<float>& depth, glm::uvec2 size, glm::uvec2 tiles, const glm::mat4& view_proj);

// Appends the instances of `all` that `view` sees (and `occluders`, when given, does not hide) to `matrices` and
// their batches (with `first` indexing `matrices`, empty batches dropped) to `batches`, keeping the order;
// several views share one instance buffer. Returns the number hidden by `occluders`.
std::uint32_t cull_draws(const DrawList& all, const Frustum& view, std::vector<glm::mat4>& matrices,
                         std::vector<DrawBatch>& batches, const DepthTiles* occluders = nullptr);

// Adds the stores, resources and, in `Last`, the frame render when a GlContext is present.
struct RenderPlugin {
  void build(app::App& app);
};

}  // namespace tw::render
