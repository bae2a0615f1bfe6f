// The renderer: draw collection (CPU, benchmarked), GPU resources, and the passes of one camera.
//
// Depth is reversed in every pass (see kNearDepth): cleared to 0, nearer is greater, compares are GL_GEQUAL.
// Passes of a camera, in order; each is one function over the shared FrameContext (render_camera runs them):
//   read_frame_inputs        stores, settings and the camera's effect components; targets sized
//   prepare_camera_matrices  view/projection (TAA jitter), time
//   prepare_sun              the first directional light and its cascade matrices
//   prepare_lights_and_fog   ambient, point lights, distance fog, screen block; upload_view sends it
//   collect_frame_draws      batched draw list and skinned joint palettes
//   shadow_pass              one depth layer per cascade
//   clear_main_target        the camera's HDR target (multisampled with Msaa; resolved after the transparent pass)
//   depth_prepass            opaque depth first (with DepthPrepass or ambient occlusion)
//   ssao_pass                ambient occlusion from that depth
//   opaque_pass              lit opaque batches
//   occlusion_readback       opaque depth to tiles: the occluders of the camera's next frame
//   sky_pass                 skybox where nothing was drawn
//   transparent_pass         blended batches, far to near
//   extra_phases             named R8 masks for later passes
//   atmosphere_pass          aerial perspective and the sky of the camera's atmosphere
//   volumetric_fog_pass      fog and light shafts on the HDR image
//   hdr_passes               full-screen passes after the transparent stage
//   taa_pass                 temporal anti-aliasing with the previous frame's history
//   bloom_pass               downsample/upsample chain
//   tonemap_pass             tonemapping and colour grading into LDR
//   ldr_passes               full-screen passes after tonemapping and at the end
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "gl/program.hpp"
#include "log/log.hpp"
#include "render/mesh_runs.hpp"
#include "render/render.hpp"
#include "render/target_stats.hpp"

namespace tw::render {

namespace detail {
const std::map<std::string, std::string>& embedded_shader_table();
}

namespace {
auto logger() { return log::target("render"); }
// Shader source resolution (includes, variants) logs as the shader layer; driver messages as the GPU layer.
auto shader_logger() { return log::target("shader"); }
auto gl_logger() { return log::target("gl"); }

std::mutex g_extra_mutex;
std::map<std::string, std::string>& extra_shaders() {
  static std::map<std::string, std::string> m;
  return m;
}
}  // namespace

void register_shader_source(const std::string& path, std::string text) {
  std::lock_guard lock(g_extra_mutex);
  extra_shaders()[path] = std::move(text);
}

std::optional<std::string> embedded_shader(const std::string& path) {
  {
    std::lock_guard lock(g_extra_mutex);
    auto it = extra_shaders().find(path);
    if (it != extra_shaders().end()) return it->second;
  }
  const auto& t = detail::embedded_shader_table();
  auto it = t.find(path);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

// ---------------------------------------------------------------------------------------------------------------
// Draw collection (CPU side, also benchmarked)

namespace {
// Hidden roots hide their descendants (Inherited); only walk parents when something is hidden at all.
struct HiddenSet {
  std::vector<ecs::Entity> hidden;
  explicit HiddenSet(ecs::World& world) {
    for (auto [e, v] : world.query<ecs::Entity, const Visibility&>())
      if (v == Visibility::Hidden) hidden.push_back(e);
    std::sort(hidden.begin(), hidden.end());
  }
  bool contains(const ecs::World& world, ecs::Entity e) const {
    if (hidden.empty()) return false;
    for (int depth = 0; depth < 64; ++depth) {
      if (std::binary_search(hidden.begin(), hidden.end(), e)) return true;
      if (const Visibility* v = world.get<Visibility>(e); v && *v == Visibility::Visible) return false;
      const ecs::ChildOf* p = world.get<ecs::ChildOf>(e);
      if (!p) return false;
      e = p->parent;
    }
    return false;
  }
};
}  // namespace

void collect_draws(ecs::World& world, DrawList& out, glm::vec3 camera_pos, bool instancing) {
  out.clear();
  const HiddenSet hidden(world);
  auto is_hidden = [&](ecs::Entity e) { return hidden.contains(world, e); };
  const Materials* mats = world.get_resource<Materials>();
  const Meshes* meshes = world.get_resource<Meshes>();
  struct Item {
    std::uint32_t batch;
    const glm::mat4* m;
  };
  // Meshes without a bounding box (never computed) are never culled.
  auto local_sphere = [&](Id<Mesh> id) {
    const Mesh* me = meshes ? meshes->get(id) : nullptr;
    if (!me || (me->aabb_min == glm::vec3(0) && me->aabb_max == glm::vec3(0))) return glm::vec4(0, 0, 0, -1);
    return glm::vec4((me->aabb_min + me->aabb_max) * 0.5f, glm::length(me->aabb_max - me->aabb_min) * 0.5f);
  };
  static thread_local std::vector<Item> items;
  items.clear();
  std::unordered_map<std::uint64_t, std::uint32_t> batch_of;
  std::uint64_t last_key = ~0ull;
  std::uint32_t last_batch = 0;
  for (auto [e, mesh, mat, gt, noshadow] :
       world.query<ecs::Entity, const Mesh3d&, const MeshMaterial3d&, const transform::GlobalTransform&,
                   ecs::Has<NotShadowCaster>, ecs::Without<SkinnedMesh>>()) {
    if (!mesh.mesh || is_hidden(e)) continue;
    const Material* m = mats ? mats->get(mat.material) : nullptr;
    bool blend = false;
    if (m) {
      if (const StandardMaterial* s = m->standard_part())
        blend = s->alpha_mode == AlphaMode::Blend;
      else
        blend = m->custom.alpha_mode == AlphaMode::Blend;
    }
    if (blend || !instancing) {
      DrawBatch b{mesh.mesh, mat.material, 0, 1, !noshadow, blend, glm::distance(camera_pos, glm::vec3(gt.matrix[3]))};
      out.batches.push_back(b);
      items.push_back({static_cast<std::uint32_t>(out.batches.size() - 1), &gt.matrix});
      continue;
    }
    std::uint64_t key =
        (std::uint64_t{mesh.mesh.value} << 33) | (std::uint64_t{mat.material.value} << 1) | (noshadow ? 1u : 0u);
    if (key != last_key) {
      auto [it, fresh] = batch_of.try_emplace(key, static_cast<std::uint32_t>(out.batches.size()));
      if (fresh) out.batches.push_back(DrawBatch{mesh.mesh, mat.material, 0, 0, !noshadow, false, 0.0f});
      last_key = key;
      last_batch = it->second;
    }
    items.push_back({last_batch, &gt.matrix});
  }
  // Counting sort of the items by batch: every batch's matrices end up contiguous.
  std::vector<std::uint32_t> counts(out.batches.size(), 0);
  for (const Item& it : items) ++counts[it.batch];
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < out.batches.size(); ++i) {
    out.batches[i].first = offset;
    out.batches[i].count = counts[i];
    offset += counts[i];
    counts[i] = out.batches[i].first;
  }
  out.matrices.resize(items.size());
  for (const Item& it : items) out.matrices[counts[it.batch]++] = *it.m;
  // World spheres, batch by batch over the now contiguous matrices (one mesh per batch; the batches' ranges
  // follow each other in this order, so the spheres are appended).
  out.bounds.clear();
  out.bounds.reserve(items.size());
  for (const DrawBatch& b : out.batches) {
    const glm::vec4 local = local_sphere(b.mesh);
    const glm::mat4* m = out.matrices.data() + b.first;
    if (local.w < 0) {
      out.bounds.insert(out.bounds.end(), b.count, local);
      continue;
    }
    for (std::uint32_t i = 0; i < b.count; ++i, ++m) {
      const glm::vec3 x((*m)[0]), y((*m)[1]), z((*m)[2]);
      const float scale2 = std::max(std::max(glm::dot(x, x), glm::dot(y, y)), glm::dot(z, z));
      const glm::vec3 centre = glm::vec3((*m)[3]) + x * local.x + y * local.y + z * local.z;
      out.bounds.emplace_back(centre, local.w * std::sqrt(scale2));
    }
  }
  // Opaque first (grouped by material to save state changes), then blended far to near.
  std::vector<std::uint32_t> order(out.batches.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const DrawBatch &x = out.batches[a], &y = out.batches[b];
    if (x.blend != y.blend) return !x.blend;
    if (x.blend) return x.sort_depth > y.sort_depth;
    return x.material.value != y.material.value ? x.material.value < y.material.value : x.mesh.value < y.mesh.value;
  });
  std::vector<DrawBatch> sorted;
  sorted.reserve(order.size());
  for (std::uint32_t i : order) sorted.push_back(out.batches[i]);
  out.batches = std::move(sorted);
}

Frustum Frustum::from_matrix(const glm::mat4& c) {
  Frustum f;
  const glm::vec4 row[4] = {{c[0][0], c[1][0], c[2][0], c[3][0]},
                            {c[0][1], c[1][1], c[2][1], c[3][1]},
                            {c[0][2], c[1][2], c[2][2], c[3][2]},
                            {c[0][3], c[1][3], c[2][3], c[3][3]}};
  for (int i = 0; i < 2; ++i) {
    f.planes[static_cast<std::size_t>(2 * i)] = row[3] + row[i];
    f.planes[static_cast<std::size_t>(2 * i + 1)] = row[3] - row[i];
  }
  // Clip depth 0..1 (reversed: z = w on the near plane, z = 0 on the far plane).
  f.planes[4] = row[2];
  f.planes[5] = row[3] - row[2];
  for (glm::vec4& p : f.planes) {
    float l = glm::length(glm::vec3(p));
    if (l > 0) p /= l;
  }
  return f;
}

bool Frustum::sees(glm::vec4 s) const {
  if (s.w < 0) return true;
  for (const glm::vec4& p : planes)
    if (glm::dot(glm::vec3(p), glm::vec3(s)) + p.w < -s.w) return false;
  return true;
}

bool DepthTiles::occludes(glm::vec4 s) const {
  if (s.w < 0 || tiles.x == 0 || tiles.y == 0) return false;
  glm::vec3 lo(1e30f), hi(-1e30f);
  for (int k = 0; k < 8; ++k) {
    glm::vec3 corner = glm::vec3(s) + glm::vec3(k & 1 ? s.w : -s.w, k & 2 ? s.w : -s.w, k & 4 ? s.w : -s.w);
    glm::vec4 c = view_proj * glm::vec4(corner, 1.0f);
    if (c.w <= 1e-4f) return false;  // crosses the camera plane
    glm::vec3 ndc = glm::vec3(c) / c.w;
    lo = glm::min(lo, ndc);
    hi = glm::max(hi, ndc);
  }
  if (lo.x < -1 || lo.y < -1 || hi.x > 1 || hi.y > 1 || hi.z > kNearDepth) return false;
  const float nearest = hi.z;  // reversed depth: the nearest corner has the greatest
  auto tile = [&](float ndc, std::uint32_t n) {
    return std::min(static_cast<std::uint32_t>((ndc * 0.5f + 0.5f) * static_cast<float>(n)), n - 1);
  };
  for (std::uint32_t y = tile(lo.y, tiles.y); y <= tile(hi.y, tiles.y); ++y)
    for (std::uint32_t x = tile(lo.x, tiles.x); x <= tile(hi.x, tiles.x); ++x)
      if (nearest >= farthest[std::size_t{y} * tiles.x + x]) return false;
  return true;
}

DepthTiles reduce_depth(const std::vector<float>& depth, glm::uvec2 size, glm::uvec2 tiles,
                        const glm::mat4& view_proj) {
  DepthTiles out;
  out.view_proj = view_proj;
  if (size.x == 0 || size.y == 0 || depth.size() < std::size_t{size.x} * size.y) return out;
  out.tiles = glm::max(glm::min(tiles, size), glm::uvec2(1));
  out.farthest.assign(std::size_t{out.tiles.x} * out.tiles.y, kNearDepth);
  for (std::uint32_t y = 0; y < size.y; ++y) {
    const std::size_t ty = std::size_t{y} * out.tiles.y / size.y;
    for (std::uint32_t x = 0; x < size.x; ++x) {
      float& m = out.farthest[ty * out.tiles.x + std::size_t{x} * out.tiles.x / size.x];
      m = std::min(m, depth[std::size_t{y} * size.x + x]);
    }
  }
  return out;
}

std::uint32_t cull_draws(const DrawList& all, const Frustum& view, std::vector<glm::mat4>& matrices,
                         std::vector<DrawBatch>& batches, const DepthTiles* occluders) {
  std::uint32_t hidden = 0;
  for (const DrawBatch& b : all.batches) {
    DrawBatch kept = b;
    kept.first = static_cast<std::uint32_t>(matrices.size());
    for (std::uint32_t i = b.first; i < b.first + b.count; ++i) {
      if (!view.sees(all.bounds[i])) continue;
      if (occluders && occluders->occludes(all.bounds[i])) {
        ++hidden;
        continue;
      }
      matrices.push_back(all.matrices[i]);
    }
    kept.count = static_cast<std::uint32_t>(matrices.size()) - kept.first;
    if (kept.count) batches.push_back(kept);
  }
  return hidden;
}

// ---------------------------------------------------------------------------------------------------------------
// GPU side

namespace {

struct alignas(16) ViewBlock {
  glm::mat4 view, proj, view_proj, inv_view_proj;
  glm::vec4 camera_pos, sun_dir, sun_color, ambient, fog_color, fog_params;
  glm::mat4 cascade_vp[4];
  glm::vec4 cascade_far, shadow_params;
  glm::ivec4 counts;
  glm::vec4 point_pos_range[16];
  glm::vec4 point_color[16];
  glm::vec4 time_params;
  glm::vec4 screen;
  glm::vec4 fog_light, fog_extinction, fog_inscatter;
};

// Resolves `#include "x"` against the embedded shaders (each file once); HOOK_SOURCE/CUSTOM_SOURCE name the
// material's own shader.
bool expand(const std::string& path, const std::map<std::string, std::string>& subst, std::set<std::string>& seen,
            std::string& out) {
  if ((path == "HOOK_SOURCE" || path == "CUSTOM_SOURCE") && !subst.count(path)) return true;  // variant not used
  std::string real = subst.count(path) ? subst.at(path) : path;
  if (seen.count(real)) return true;
  seen.insert(real);
  auto text = embedded_shader(real.rfind("shaders/", 0) == 0 ? real : "shaders/" + real);
  if (!text) {
    shader_logger()->error("Unknown shader '{}'", real);
    return false;
  }
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    auto pos = line.find("#include \"");
    if (pos != std::string::npos && line.find_first_not_of(" \t") == pos) {
      auto end = line.find('"', pos + 10);
      if (end == std::string::npos || !expand(line.substr(pos + 10, end - pos - 10), subst, seen, out)) return false;
      continue;
    }
    out += line;
    out += '\n';
  }
  return true;
}

struct Program {
  GLuint id = 0;
  std::unordered_map<std::string, GLint> locs;
  GLint loc(const char* n) {
    auto it = locs.find(n);
    if (it != locs.end()) return it->second;
    GLint l = glGetUniformLocation(id, n);
    locs.emplace(n, l);
    return l;
  }
};

struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
  bool indexed = false;
  std::uint64_t version = 0;
  glm::vec3 aabb_min{0}, aabb_max{0};
  std::vector<TriangleRun> runs;  // of a large indexed mesh, for single-instance draws
};

struct GpuTexture {
  GLuint id = 0;
  GLenum target = GL_TEXTURE_2D;
  std::uint64_t version = 0;
};

struct Target {
  GLuint fbo = 0, color = 0, depth = 0;
  glm::uvec2 size{0};
  GLenum format = 0;
};

void destroy(Target& t) {
  if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  if (t.color) glDeleteTextures(1, &t.color);
  if (t.depth) glDeleteTextures(1, &t.depth);
  t = Target{};
}

Target make_target(glm::uvec2 size, GLenum format, GLuint shared_depth = 0, bool own_depth = false) {
  Target t;
  t.size = size;
  t.format = format;
  glCreateFramebuffers(1, &t.fbo);
  glCreateTextures(GL_TEXTURE_2D, 1, &t.color);
  glTextureStorage2D(t.color, 1, format, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
  glTextureParameteri(t.color, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTextureParameteri(t.color, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTextureParameteri(t.color, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(t.color, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.color, 0);
  if (own_depth) {
    glCreateTextures(GL_TEXTURE_2D, 1, &t.depth);
    glTextureStorage2D(t.depth, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    glTextureParameteri(t.depth, GL_TEXTURE_MIN_FILTER, GL_NEAREST);  // sampled by ambient occlusion
    glTextureParameteri(t.depth, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTextureParameteri(t.depth, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(t.depth, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glNamedFramebufferTexture(t.fbo, GL_DEPTH_ATTACHMENT, t.depth, 0);
  } else if (shared_depth) {
    glNamedFramebufferTexture(t.fbo, GL_DEPTH_ATTACHMENT, shared_depth, 0);
  }
  return t;
}

}  // namespace

struct Renderer::Impl {
  std::map<std::string, Program> programs;
  std::uint64_t targets_made = 0;  // render targets, multisampled buffers and shadow maps allocated so far

  Target target(glm::uvec2 size, GLenum format, GLuint shared_depth = 0, bool own_depth = false) {
    ++targets_made;
    return make_target(size, format, shared_depth, own_depth);
  }

  std::unordered_map<std::uint32_t, GpuMesh> meshes;
  std::unordered_map<std::uint32_t, GpuTexture> textures;
  GLuint white = 0, flat_normal = 0, black = 0;
  GLuint view_ubo = 0, instance_ssbo = 0, joint_ssbo = 0, empty_vao = 0;
  GLsizeiptr instance_capacity = 0, joint_capacity = 0;
  GLuint shadow_tex = 0, shadow_fbo = 0;
  std::uint32_t shadow_size = 0;
  GLuint sampler_nearest = 0;
  Target hdr, ldr[2], ssao, volumetric;
  Target taa[2];
  int taa_current = 0;
  bool taa_valid = false;
  std::uint64_t taa_frame = 0;
  glm::mat4 taa_prev_view_proj{1.0f};
  std::uint32_t taa_camera = ~0u;
  std::vector<Target> bloom;
  std::array<Target, 2> hdr_scratch;  // full-screen passes on the HDR image
  // Extra-phase textures per camera (entity bits), so cameras of different sizes or contents never share one.
  std::map<std::uint64_t, std::map<std::string, Target>> view_phases;
  std::uint64_t last_phase_camera = 0;
  std::map<std::uint64_t, DepthTiles> occlusion;  // per camera with OcclusionCulling: its previous frame
  std::vector<float> depth_readback;
  DrawList draws;                         // every instance of the frame
  std::vector<glm::mat4> frame_matrices;  // the culled instances of all views, one upload
  std::vector<DrawBatch> view_batches;    // the camera's view
  std::array<std::vector<DrawBatch>, 4> cascade_batches;
  GLuint sampler_repeat = 0, sampler_clamp = 0;         // extended materials' own textures
  std::uint64_t mesh_removals = 0, image_removals = 0;  // the stores' counts when the GPU copies were last pruned
  std::uint32_t shadow_layers = 0;
  std::vector<glm::mat4> joint_mats;
  // Multisampled colour and depth of the 3D passes, resolved into `hdr` (only while a camera asks for it).
  GLuint msaa_fbo = 0, msaa_color = 0, msaa_depth = 0;
  glm::uvec2 msaa_size{0};
  std::uint32_t msaa_samples = 1;
  GLint max_samples = 1;
  // The atmosphere's sun transmittance table, for the medium entry and version it was made from.
  GLuint atmosphere_lut = 0, atmosphere_fbo = 0;
  std::uint32_t atmosphere_medium = 0;
  std::uint64_t atmosphere_version = 0;
  glm::vec2 atmosphere_radii{0.0f};
  // Programs built since the renderer started. During a warm-up (see warm_up_views) each draw is one triangle
  // and at most `build_budget` new programs are built, the rest refused (counted), so the driver's compiles
  // spread over several frames.
  std::uint64_t programs_built = 0;
  bool warming = false;
  std::uint32_t build_budget = 0;
  std::uint32_t programs_refused = 0;
  // Hidden frames since a warm-up last found every program it asked for already built; 0 while it still finds
  // work or while the views are shown.
  std::uint32_t warm_idle_frames = 0;

  Program* program(const std::string& key, const std::string& root, const std::vector<std::string>& defines,
                   const std::map<std::string, std::string>& subst) {
    auto it = programs.find(key);
    if (it != programs.end()) return it->second.id ? &it->second : nullptr;
    if (warming && build_budget == 0) {
      ++programs_refused;  // not built, so asked again next time
      return nullptr;
    }
    if (warming) --build_budget;
    ++programs_built;
    Program& p = programs[key];
    std::string body;
    std::set<std::string> seen;
    if (!expand(root, subst, seen, body)) return nullptr;
    std::string head = "#version 450 core\n";
    for (const auto& d : defines) head += "#define " + d + "\n";
    p.id = gl::build_program(key, head + "#define VERTEX\n" + body, head + "#define FRAGMENT\n" + body);
    return p.id ? &p : nullptr;
  }

  Program* fullscreen(const std::string& shader) { return program("fs:" + shader, shader, {}, {}); }

  GLuint make_solid(glm::u8vec4 c, GLenum fmt) {
    GLuint t;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, fmt, 1, 1);
    glTextureSubImage2D(t, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
    return t;
  }

  Impl() {
    glEnable(GL_DEBUG_OUTPUT);
    glDebugMessageCallback(
        [](GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* msg, const void*) {
          if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) gl_logger()->error("{}", msg);
        },
        nullptr);
    white = make_solid({255, 255, 255, 255}, GL_RGBA8);
    black = make_solid({0, 0, 0, 255}, GL_RGBA8);
    flat_normal = make_solid({128, 128, 255, 255}, GL_RGBA8);
    glCreateBuffers(1, &view_ubo);
    glNamedBufferData(view_ubo, sizeof(ViewBlock), nullptr, GL_DYNAMIC_DRAW);
    glCreateBuffers(1, &instance_ssbo);
    glCreateBuffers(1, &joint_ssbo);
    glNamedBufferData(joint_ssbo, sizeof(glm::mat4), nullptr, GL_DYNAMIC_DRAW);
    glCreateVertexArrays(1, &empty_vao);
    glCreateSamplers(1, &sampler_nearest);
    glSamplerParameteri(sampler_nearest, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_nearest, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_nearest, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_nearest, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    for (auto [sampler, wrap] : {std::pair{&sampler_repeat, GL_REPEAT}, std::pair{&sampler_clamp, GL_CLAMP_TO_EDGE}}) {
      glCreateSamplers(1, sampler);
      glSamplerParameteri(*sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glSamplerParameteri(*sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_S, wrap);
      glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_T, wrap);
    }
  }

  ~Impl() {
    for (auto& [k, p] : programs)
      if (p.id) glDeleteProgram(p.id);
    for (auto& [k, m] : meshes) {
      glDeleteVertexArrays(1, &m.vao);
      glDeleteBuffers(1, &m.vbo);
      if (m.ibo) glDeleteBuffers(1, &m.ibo);
    }
    for (auto& [k, t] : textures) glDeleteTextures(1, &t.id);
    GLuint tex[] = {white, black, flat_normal};
    glDeleteTextures(3, tex);
    GLuint bufs[] = {view_ubo, instance_ssbo, joint_ssbo};
    glDeleteBuffers(3, bufs);
    glDeleteVertexArrays(1, &empty_vao);
    GLuint samplers[] = {sampler_nearest, sampler_repeat, sampler_clamp};
    glDeleteSamplers(3, samplers);
    if (shadow_tex) glDeleteTextures(1, &shadow_tex);
    if (shadow_fbo) glDeleteFramebuffers(1, &shadow_fbo);
    release_msaa();
    if (atmosphere_lut) glDeleteTextures(1, &atmosphere_lut);
    if (atmosphere_fbo) glDeleteFramebuffers(1, &atmosphere_fbo);
    destroy(hdr);
    destroy(ldr[0]);
    destroy(ldr[1]);
    destroy(ssao);
    destroy(volumetric);
    destroy(taa[0]);
    destroy(taa[1]);
    for (auto& b : bloom) destroy(b);
    for (auto& t : hdr_scratch) destroy(t);
    for (auto& [cam, set] : view_phases)
      for (auto& [k, t] : set) destroy(t);
  }

  static void release(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    if (m.ibo) glDeleteBuffers(1, &m.ibo);
    m = GpuMesh{};
  }

  // Drops the GPU copies of entries a store has freed (checked only when its removal count moved).
  template <class T, class Gpu, class Release>
  static void prune_cache(const Store<T>* store, std::uint64_t& seen, std::unordered_map<std::uint32_t, Gpu>& cache,
                          Release release) {
    if (!store || store->removals() == seen) return;
    seen = store->removals();
    for (auto it = cache.begin(); it != cache.end();) {
      if (store->get(Id<T>{it->first})) {
        ++it;
        continue;
      }
      release(it->second);
      it = cache.erase(it);
    }
  }
  void prune(const Meshes* mesh_store, const Images* image_store) {
    prune_cache(mesh_store, mesh_removals, meshes, [](GpuMesh& m) { release(m); });
    prune_cache(image_store, image_removals, textures, [](GpuTexture& t) { glDeleteTextures(1, &t.id); });
  }

  GpuMesh* mesh(const Meshes& store, Id<Mesh> id) {
    const Mesh* m = store.get(id);
    if (!m || m->positions.empty()) return nullptr;
    GpuMesh& g = meshes[id.value];
    if (g.vao && g.version == store.version(id)) return &g;
    if (g.vao) release(g);
    const std::size_t n = m->positions.size();
    // Interleaved: position, normal, uv, tangent, joints (u16x4), weights.
    struct V {
      glm::vec3 p, n;
      glm::vec2 uv;
      glm::vec4 t;
      glm::u16vec4 j;
      glm::vec4 w;
    };
    std::vector<V> verts(n);
    std::vector<glm::vec4> generated;
    if (m->tangents.size() != n) {
      Mesh copy;
      copy.positions = m->positions;
      copy.normals = m->normals;
      copy.uvs = m->uvs;
      copy.indices = m->indices;
      copy.generate_tangents_if_missing();
      generated = std::move(copy.tangents);
    }
    const std::vector<glm::vec4>& tangents = generated.empty() ? m->tangents : generated;
    for (std::size_t i = 0; i < n; ++i) {
      verts[i].p = m->positions[i];
      verts[i].n = i < m->normals.size() ? m->normals[i] : glm::vec3(0, 1, 0);
      verts[i].uv = i < m->uvs.size() ? m->uvs[i] : glm::vec2(0);
      verts[i].t = i < tangents.size() ? tangents[i] : glm::vec4(0);
      verts[i].j = i < m->joints.size() ? m->joints[i] : glm::u16vec4(0);
      verts[i].w = i < m->weights.size() ? m->weights[i] : glm::vec4(1, 0, 0, 0);
    }
    glCreateVertexArrays(1, &g.vao);
    glCreateBuffers(1, &g.vbo);
    glNamedBufferStorage(g.vbo, static_cast<GLsizeiptr>(verts.size() * sizeof(V)), verts.data(), 0);
    glVertexArrayVertexBuffer(g.vao, 0, g.vbo, 0, sizeof(V));
    auto attr = [&](GLuint loc, GLint comps, GLenum type, std::size_t off, bool integer = false) {
      glEnableVertexArrayAttrib(g.vao, loc);
      if (integer)
        glVertexArrayAttribIFormat(g.vao, loc, comps, type, static_cast<GLuint>(off));
      else
        glVertexArrayAttribFormat(g.vao, loc, comps, type, GL_FALSE, static_cast<GLuint>(off));
      glVertexArrayAttribBinding(g.vao, loc, 0);
    };
    attr(0, 3, GL_FLOAT, offsetof(V, p));
    attr(1, 3, GL_FLOAT, offsetof(V, n));
    attr(2, 2, GL_FLOAT, offsetof(V, uv));
    attr(3, 4, GL_FLOAT, offsetof(V, t));
    attr(5, 4, GL_UNSIGNED_SHORT, offsetof(V, j), true);
    attr(6, 4, GL_FLOAT, offsetof(V, w));
    if (!m->indices.empty()) {
      // Indices outside the vertex range would read past the buffer: drop such triangles.
      std::vector<std::uint32_t> idx;
      idx.reserve(m->indices.size());
      for (std::size_t i = 0; i + 2 < m->indices.size(); i += 3)
        if (m->indices[i] < n && m->indices[i + 1] < n && m->indices[i + 2] < n)
          idx.insert(idx.end(), {m->indices[i], m->indices[i + 1], m->indices[i + 2]});
      glCreateBuffers(1, &g.ibo);
      glNamedBufferStorage(g.ibo, static_cast<GLsizeiptr>(std::max<std::size_t>(idx.size(), 1) * 4), idx.data(), 0);
      glVertexArrayElementBuffer(g.vao, g.ibo);
      g.indexed = true;
      g.count = static_cast<GLsizei>(idx.size());
      g.runs = triangle_runs(m->positions, idx);
    } else {
      g.count = static_cast<GLsizei>(n);
    }
    g.version = store.version(id);
    g.aabb_min = m->aabb_min;
    g.aabb_max = m->aabb_max;
    return &g;
  }

  GLuint texture(const Images* store, Id<Image> id, GLuint fallback, GLenum* target_out = nullptr) {
    if (target_out) *target_out = GL_TEXTURE_2D;
    const Image* img = store ? store->get(id) : nullptr;
    if (!img || img->width == 0 || img->height == 0) return fallback;
    GpuTexture& t = textures[id.value];
    if (t.id && t.version == store->version(id)) {
      if (target_out) *target_out = t.target;
      return t.id;
    }
    if (t.id) glDeleteTextures(1, &t.id);
    t = GpuTexture{};
    const bool f32 = img->format == Image::Format::Rgba32Float;
    const std::uint32_t faces = img->faces == 6 ? 6 : 1;
    const GLsizei levels = 1 + static_cast<GLsizei>(std::floor(std::log2(std::max(img->width, img->height))));
    // Levels the image brings are uploaded as they are; only a single level has the rest generated.
    const std::uint32_t given = std::clamp<std::uint32_t>(img->mip_levels, 1, static_cast<std::uint32_t>(levels));
    const std::vector<std::uint8_t>& pixels = img->pixels();
    const std::size_t want = img->level_offset(given - 1) + img->level_size(given - 1) * faces;
    if (pixels.size() < want) {
      logger()->warn("Image {} has {} bytes, {} expected; not uploaded", id.value, pixels.size(), want);
      return fallback;
    }
    GLenum fmt = f32 ? GL_RGBA32F : img->format == Image::Format::Rgba8Srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    GLenum type = f32 ? GL_FLOAT : GL_UNSIGNED_BYTE;
    t.target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glCreateTextures(t.target, 1, &t.id);
    glTextureStorage2D(t.id, levels, fmt, static_cast<GLsizei>(img->width), static_cast<GLsizei>(img->height));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::uint32_t l = 0; l < given; ++l) {
      const auto w = static_cast<GLsizei>(std::max(1u, img->width >> l));
      const auto h = static_cast<GLsizei>(std::max(1u, img->height >> l));
      if (faces == 6) {
        // A cube map's level holds its six faces one after another, as one array of layers.
        glTextureSubImage3D(t.id, static_cast<GLint>(l), 0, 0, 0, w, h, 6, GL_RGBA, type,
                            pixels.data() + img->level_offset(l));
      } else {
        glTextureSubImage2D(t.id, static_cast<GLint>(l), 0, 0, w, h, GL_RGBA, type,
                            pixels.data() + img->level_offset(l));
      }
    }
    if (given < static_cast<std::uint32_t>(levels)) glGenerateTextureMipmap(t.id);
    glTextureParameteri(t.id, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTextureParameteri(t.id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLenum wrap = faces == 6 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTextureParameteri(t.id, GL_TEXTURE_WRAP_S, wrap);
    glTextureParameteri(t.id, GL_TEXTURE_WRAP_T, wrap);
    glTextureParameteri(t.id, GL_TEXTURE_WRAP_R, wrap);
    t.version = store->version(id);
    if (target_out) *target_out = t.target;
    return t.id;
  }

  void ensure_targets(glm::uvec2 size, bool want_bloom) {
    if (hdr.size != size) {
      destroy(hdr);
      destroy(ldr[0]);
      destroy(ldr[1]);
      for (auto& b : bloom) destroy(b);
      bloom.clear();
      hdr = target(size, GL_RGBA16F, 0, true);
      ldr[0] = target(size, GL_SRGB8_ALPHA8);
      ldr[1] = target(size, GL_SRGB8_ALPHA8);
    }
    if (want_bloom && bloom.empty()) {
      glm::uvec2 s = size;
      for (std::size_t i = 0; i < bloom_level_count(size); ++i) {
        s = glm::max(s / 2u, glm::uvec2(1));
        bloom.push_back(target(s, GL_RGBA16F));
      }
    }
  }

  void release_msaa() {
    if (msaa_fbo) glDeleteFramebuffers(1, &msaa_fbo);
    GLuint rb[] = {msaa_color, msaa_depth};
    if (msaa_color) glDeleteRenderbuffers(2, rb);
    msaa_fbo = msaa_color = msaa_depth = 0;
    msaa_size = glm::uvec2(0);
    msaa_samples = 1;
  }

  // Samples actually used for a request: 1 (off) or a power of two up to the driver's limit.
  std::uint32_t usable_samples(std::uint32_t asked) const {
    std::uint32_t s = 1;
    while (s * 2 <= std::min<std::uint32_t>(asked, 8) && static_cast<GLint>(s * 2) <= max_samples) s *= 2;
    return s;
  }

  // The multisampled main target; made again when the size or the sample count changes.
  void ensure_msaa(glm::uvec2 size, std::uint32_t samples) {
    if (samples <= 1) {
      if (msaa_fbo) release_msaa();
      return;
    }
    if (msaa_fbo && msaa_size == size && msaa_samples == samples) return;
    release_msaa();
    ++targets_made;
    glCreateFramebuffers(1, &msaa_fbo);
    glCreateRenderbuffers(1, &msaa_color);
    glCreateRenderbuffers(1, &msaa_depth);
    const auto n = static_cast<GLsizei>(samples);
    glNamedRenderbufferStorageMultisample(msaa_color, n, GL_RGBA16F, static_cast<GLsizei>(size.x),
                                          static_cast<GLsizei>(size.y));
    glNamedRenderbufferStorageMultisample(msaa_depth, n, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(size.x),
                                          static_cast<GLsizei>(size.y));
    glNamedFramebufferRenderbuffer(msaa_fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_color);
    glNamedFramebufferRenderbuffer(msaa_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaa_depth);
    msaa_size = size;
    msaa_samples = samples;
  }

  // One layer per cascade in use.
  void ensure_shadow(std::uint32_t size, std::uint32_t layers) {
    if (shadow_tex && shadow_size == size && shadow_layers == layers) return;
    if (shadow_tex) glDeleteTextures(1, &shadow_tex);
    ++targets_made;
    if (!shadow_fbo) glCreateFramebuffers(1, &shadow_fbo);
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &shadow_tex);
    glTextureStorage3D(shadow_tex, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(size), static_cast<GLsizei>(size),
                       static_cast<GLsizei>(layers));
    glTextureParameteri(shadow_tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(shadow_tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(shadow_tex, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(shadow_tex, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(shadow_tex, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTextureParameteri(shadow_tex, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);  // lit: as near to the light as the caster
    shadow_size = size;
    shadow_layers = layers;
  }

  void upload_instances(const std::vector<glm::mat4>& m) {
    GLsizeiptr bytes = static_cast<GLsizeiptr>(std::max<std::size_t>(m.size(), 1) * sizeof(glm::mat4));
    if (bytes > instance_capacity) {
      instance_capacity = std::max(bytes, instance_capacity * 2);
      glNamedBufferData(instance_ssbo, instance_capacity, nullptr, GL_STREAM_DRAW);
    }
    if (!m.empty())
      glNamedBufferSubData(instance_ssbo, 0, static_cast<GLsizeiptr>(m.size() * sizeof(glm::mat4)), m.data());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, instance_ssbo);
  }

  void upload_joints(const std::vector<glm::mat4>& m) {
    GLsizeiptr bytes = static_cast<GLsizeiptr>(std::max<std::size_t>(m.size(), 1) * sizeof(glm::mat4));
    if (bytes > joint_capacity) {
      joint_capacity = std::max(bytes, joint_capacity * 2);
      glNamedBufferData(joint_ssbo, joint_capacity, nullptr, GL_STREAM_DRAW);
    }
    if (!m.empty())
      glNamedBufferSubData(joint_ssbo, 0, static_cast<GLsizeiptr>(m.size() * sizeof(glm::mat4)), m.data());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, joint_ssbo);
  }

  // Depth only (shadow maps, prepass); alpha-masked materials discard by their base colour's alpha.
  Program* depth_program(const Material* m, bool prepass) {
    const StandardMaterial* s = m ? m->standard_part() : nullptr;
    const bool mask = s && s->alpha_mode == AlphaMode::Mask;
    std::vector<std::string> defines{"SHADOW"};
    if (prepass) defines.push_back("PREPASS");
    if (mask) defines.push_back("ALPHA_MASK");
    std::string key = std::string(prepass ? "pbr:prepass" : "pbr:shadow") + (mask ? ":mask" : "");
    return program(key, "shaders/pbr.glsl", defines, {});
  }

  Program* material_program(const Material* m) {
    if (!m || m->kind == Material::Kind::Standard) return program("pbr", "shaders/pbr.glsl", {}, {});
    if (m->kind == Material::Kind::Extended) {
      const ExtendedMaterial& e = m->extended;
      std::vector<std::string> defines{e.stage == HookStage::BeforeLighting ? "SURFACE_HOOK" : "HOOK"};
      std::string key = "pbr:" + defines[0] + ":" + e.hook_shader;
      for (const std::string& d : e.defines) {
        defines.push_back(d);
        key += ":" + d;
      }
      return program(key, "shaders/pbr.glsl", defines, {{"HOOK_SOURCE", e.hook_shader}});
    }
    return program("pbr:custom:" + m->custom.fragment_shader, "shaders/pbr.glsl", {"CUSTOM"},
                   {{"CUSTOM_SOURCE", m->custom.fragment_shader}});
  }

  static void apply_cull_mode(CullMode c) {
    if (c == CullMode::None) {
      glDisable(GL_CULL_FACE);
      return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(c == CullMode::Front ? GL_FRONT : GL_BACK);
  }

  void bind_material(Program& p, const Material* m, const Images* images) {
    StandardMaterial fallback;
    const StandardMaterial* s = m ? m->standard_part() : &fallback;
    if (!m) s = &fallback;
    if (s) {
      glUniform4fv(p.loc("u_base_color"), 1, glm::value_ptr(s->base_color));
      glUniform3fv(p.loc("u_emissive"), 1, glm::value_ptr(s->emissive));
      float mode = s->alpha_mode == AlphaMode::Opaque ? 0.0f : s->alpha_mode == AlphaMode::Mask ? 1.0f : 2.0f;
      glUniform4f(p.loc("u_mr"), s->metallic, s->perceptual_roughness, s->alpha_cutoff, mode);
      glUniform1f(p.loc("u_reflectance"), s->reflectance);
      int bits = (s->base_color_texture ? 1 : 0) | (s->emissive_texture ? 2 : 0) |
                 (s->metallic_roughness_texture ? 4 : 0) | (s->normal_map_texture ? 8 : 0) |
                 (s->occlusion_texture ? 16 : 0);
      glUniform4i(p.loc("u_flags"), s->unlit ? 1 : 0, s->fog_enabled ? 1 : 0, bits, s->double_sided ? 1 : 0);
      glBindTextureUnit(0, texture(images, s->base_color_texture, white));
      glBindTextureUnit(1, texture(images, s->emissive_texture, white));
      glBindTextureUnit(2, texture(images, s->metallic_roughness_texture, white));
      glBindTextureUnit(3, texture(images, s->normal_map_texture, flat_normal));
      glBindTextureUnit(4, texture(images, s->occlusion_texture, white));
      apply_cull_mode(s->cull_mode.value_or(s->double_sided ? CullMode::None : CullMode::Back));
      if (m && m->kind == Material::Kind::Extended) {
        glUniform4fv(p.loc("u_params"), 8, glm::value_ptr(m->extended.extension[0]));
        for (std::size_t i = 0; i < m->extended.textures.size(); ++i) {
          const MaterialTexture& t = m->extended.textures[i];
          const auto unit = static_cast<GLuint>(10 + i);
          glBindTextureUnit(unit, texture(images, t.image, white));
          glBindSampler(unit, t.wrap == TextureWrap::ClampToEdge ? sampler_clamp : sampler_repeat);
        }
      }
    } else {
      const CustomMaterial& c = m->custom;
      glUniform4fv(p.loc("u_params"), 8, glm::value_ptr(c.params[0]));
      glUniform1f(p.loc("u_time"), c.time);
      glUniform4i(p.loc("u_flags"), 0, 1, 0, c.double_sided ? 1 : 0);
      glBindTextureUnit(6, texture(images, c.textures[0], white));
      glBindTextureUnit(7, texture(images, c.textures[1], white));
      apply_cull_mode(c.double_sided ? CullMode::None : CullMode::Back);
    }
  }

  // What an alpha-masked depth program reads: base colour, its texture and the cutoff.
  void bind_mask(Program& p, const StandardMaterial& s, const Images* images) {
    glUniform4fv(p.loc("u_base_color"), 1, glm::value_ptr(s.base_color));
    glUniform4f(p.loc("u_mr"), s.metallic, s.perceptual_roughness, s.alpha_cutoff, 1.0f);
    glUniform4i(p.loc("u_flags"), 0, 0, s.base_color_texture ? 1 : 0, 0);
    glBindTextureUnit(0, texture(images, s.base_color_texture, white));
  }

  void draw_mesh(const GpuMesh& g, GLsizei instances) {
    glBindVertexArray(g.vao);
    // A warm-up needs each program drawn in its pass's state, not the geometry: software vertex work dominates.
    const GLsizei count = warming ? std::min<GLsizei>(g.count, 3) : g.count;
    if (warming) instances = std::min<GLsizei>(instances, 1);
    if (g.indexed)
      glDrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr, instances);
    else
      glDrawArraysInstanced(GL_TRIANGLES, 0, count, instances);
  }

  // One instance of a mesh with runs: finds the runs not wholly outside `view` (false when there are none), then
  // draws what it found.
  bool find_runs(const GpuMesh& g, const glm::mat4& model, const Frustum& view) {
    visible_runs(g.runs, model, view, run_ranges);
    return !run_ranges.empty();
  }
  void draw_found_runs(const GpuMesh& g) {
    run_counts.clear();
    run_offsets.clear();
    for (const IndexRange& r : run_ranges) {
      run_counts.push_back(static_cast<GLsizei>(r.count));
      run_offsets.push_back(reinterpret_cast<const void*>(std::uintptr_t{r.first} * sizeof(std::uint32_t)));
    }
    glBindVertexArray(g.vao);
    glMultiDrawElements(GL_TRIANGLES, run_counts.data(), GL_UNSIGNED_INT, run_offsets.data(),
                        static_cast<GLsizei>(run_counts.size()));
  }
  std::vector<IndexRange> run_ranges;
  std::vector<GLsizei> run_counts;
  std::vector<const void*> run_offsets;

  void fullscreen_draw() {
    glBindVertexArray(empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

namespace {

struct CameraView {
  ecs::Entity entity;
  const Camera3d* cam;
  transform::GlobalTransform transform;
};

// Light-space matrix of one cascade: a sphere around the frustum slice, snapped to shadow texels so the
// shadow edges do not shimmer when the camera moves.
glm::mat4 cascade_matrix(const glm::mat4& cam_world, const PerspectiveProjection& proj, float aspect, float near,
                         float far, glm::vec3 light_dir, std::uint32_t size) {
  float th = std::tan(proj.fov * 0.5f);
  glm::vec3 corners[8];
  int k = 0;
  for (float d : {near, far})
    for (int sy : {-1, 1})
      for (int sx : {-1, 1}) corners[k++] = glm::vec3(cam_world * glm::vec4(sx * th * aspect * d, sy * th * d, -d, 1));
  glm::vec3 centre(0);
  for (auto& c : corners) centre += c / 8.0f;
  float radius = 0;
  for (auto& c : corners) radius = std::max(radius, glm::distance(c, centre));
  radius = std::ceil(radius * 16.0f) / 16.0f;
  glm::vec3 up = std::abs(light_dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  glm::mat4 view = glm::lookAt(glm::vec3(0), -light_dir, up);
  glm::vec3 c_ls = glm::vec3(view * glm::vec4(centre, 1));
  float texel = 2 * radius / static_cast<float>(size);
  c_ls.x = std::floor(c_ls.x / texel) * texel;
  c_ls.y = std::floor(c_ls.y / texel) * texel;
  // Casters up to 500 m towards the light still land in the map.
  glm::mat4 ortho = reversed_ortho(c_ls.x - radius, c_ls.x + radius, c_ls.y - radius, c_ls.y + radius,
                                   -c_ls.z - radius - 500.0f, -c_ls.z + radius);
  return ortho * view;
}

}  // namespace

namespace {

// Everything the passes of one camera share: inputs read once, the view block, the draw lists, and the colour
// the post chain has reached.
struct Skinned {
  Id<Mesh> mesh;
  Id<Material> material;
  std::uint32_t first_joint;
  bool casts;
  ecs::Entity entity;
};

struct FrameContext {
  Renderer::Impl& r;
  ecs::World& world;
  const CameraView& cv;
  glm::uvec2 size;
  RenderStats& stats;
  const Camera3d& cam;
  const Meshes* meshes = nullptr;
  const Materials* materials = nullptr;
  const Images* images = nullptr;
  const RenderGraph* graph = nullptr;
  RenderSettings settings;
  const Bloom* bloom = nullptr;
  const ScreenSpaceAmbientOcclusion* ssao = nullptr;
  bool taa = false;
  std::uint32_t samples = 1;  // of the 3D passes; above 1 they draw into the multisampled target
  GLuint main_fbo = 0;        // where the 3D passes draw
  float aspect = 1.0f;
  float exposure = 1.0f;
  ViewBlock vb{};
  glm::mat4 unjittered_view_proj{1.0f};
  const DirectionalLight* sun = nullptr;
  bool shadows = false;
  std::uint32_t shadow_size = 2048;
  std::vector<float> far_bounds, near_bounds;
  std::vector<Skinned> skinned;
  GLuint hdr_color = 0;      // the HDR image the next HDR pass reads
  float bloom_scale = 1.0f;  // a single bloom level is weighted at the composite
  GLuint ldr_color = 0;      // the LDR image after tonemapping
  int ldr_which = 0;         // the LDR target the next LDR pass writes

  FrameContext(Renderer::Impl& r_, ecs::World& w, const CameraView& c, glm::uvec2 s, RenderStats& st)
      : r(r_), world(w), cv(c), size(s), stats(st), cam(*c.cam) {}
  void viewport() const { glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y)); }
  std::map<std::string, Target>& phases() const { return r.view_phases[cv.entity.to_bits()]; }
};

// Sub-pixel jitter from the Halton (2, 3) sequence, one step per frame.
glm::vec2 taa_jitter(std::uint64_t frame, glm::uvec2 size) {
  auto halton = [](std::uint64_t i, std::uint64_t b) {
    float f = 1, r = 0;
    for (; i > 0; i /= b) {
      f /= static_cast<float>(b);
      r += f * static_cast<float>(i % b);
    }
    return r;
  };
  std::uint64_t k = (frame % 8) + 1;
  return {(halton(k, 2) - 0.5f) * 2.0f / static_cast<float>(size.x),
          (halton(k, 3) - 0.5f) * 2.0f / static_cast<float>(size.y)};
}

void read_frame_inputs(FrameContext& f) {
  f.meshes = f.world.get_resource<Meshes>();
  f.materials = f.world.get_resource<Materials>();
  f.images = f.world.get_resource<Images>();
  f.r.prune(f.meshes, f.images);
  f.graph = f.world.get_resource<RenderGraph>();
  if (const auto* s = f.world.get_resource<RenderSettings>()) f.settings = *s;
  f.bloom = f.world.get<Bloom>(f.cv.entity);
  f.ssao = f.world.get<ScreenSpaceAmbientOcclusion>(f.cv.entity);
  f.taa = f.world.has<TemporalAntiAliasing>(f.cv.entity);
  f.r.ensure_targets(f.size, f.bloom != nullptr);
  const Msaa* msaa = f.world.get<Msaa>(f.cv.entity);
  f.samples = f.r.usable_samples(msaa ? msaa->samples : 1);
  f.r.ensure_msaa(f.size, f.samples);
  f.main_fbo = f.samples > 1 ? f.r.msaa_fbo : f.r.hdr.fbo;
  f.aspect = static_cast<float>(f.size.x) / static_cast<float>(std::max(f.size.y, 1u));
  f.exposure = exposure_from_ev100(f.cam.exposure_ev100);
}

void prepare_camera_matrices(FrameContext& f) {
  ViewBlock& vb = f.vb;
  vb.view = glm::inverse(f.cv.transform.matrix);
  vb.proj = perspective_matrix(f.cam.projection, f.aspect);
  f.unjittered_view_proj = vb.proj * vb.view;
  if (f.taa) {
    glm::vec2 j = taa_jitter(f.r.taa_frame, f.size);
    vb.proj[2][0] += j.x;
    vb.proj[2][1] += j.y;
  }
  vb.view_proj = vb.proj * vb.view;
  vb.inv_view_proj = glm::inverse(vb.view_proj);
  vb.camera_pos = glm::vec4(f.cv.transform.translation(), 1);
  if (auto* t = f.world.get_resource<app::Time<>>()) vb.time_params.x = t->elapsed_secs();
}

// The sun is the first directional light; its cascades follow the camera.
void prepare_sun(FrameContext& f) {
  glm::vec3 sun_dir(0, 1, 0);
  CascadeShadowConfig cascades;
  for (auto [light, gt, cfg] :
       f.world
           .query<const DirectionalLight&, const transform::GlobalTransform&, ecs::Opt<const CascadeShadowConfig>>()) {
    f.sun = &light;
    sun_dir = -gt.forward();
    if (cfg) cascades = *cfg;
    break;
  }
  f.shadows = f.sun && f.sun->shadows_enabled && f.settings.shadows_enabled;
  if (const auto* m = f.world.get_resource<DirectionalLightShadowMap>())
    f.shadow_size = std::clamp<std::uint32_t>(m->size, 64, 8192);
  f.far_bounds = cascade_far_bounds(cascades);
  f.near_bounds = cascade_near_bounds(cascades);
  if (!f.sun) return;
  ViewBlock& vb = f.vb;
  vb.sun_dir = glm::vec4(glm::normalize(sun_dir), 1);
  vb.sun_color = glm::vec4(f.sun->color * f.sun->illuminance * f.exposure, f.shadows ? 1.0f : 0.0f);
  if (!f.shadows) return;
  for (std::size_t i = 0; i < f.far_bounds.size(); ++i) {
    vb.cascade_vp[i] = cascade_matrix(f.cv.transform.matrix, f.cam.projection, f.aspect, f.near_bounds[i],
                                      f.far_bounds[i], glm::normalize(sun_dir), f.shadow_size);
    vb.cascade_far[static_cast<int>(i)] = f.far_bounds[i];
  }
  vb.shadow_params = glm::vec4(static_cast<float>(f.far_bounds.size()), f.sun->shadow_depth_bias,
                               f.sun->shadow_normal_bias, 1.0f / static_cast<float>(f.shadow_size));
}

void prepare_lights_and_fog(FrameContext& f) {
  ViewBlock& vb = f.vb;
  if (auto* amb = f.world.get_resource<AmbientLight>())
    vb.ambient = glm::vec4(amb->color * amb->brightness * f.exposure, 0);
  int np = 0;
  for (auto [pl, gt] : f.world.query<const PointLight&, const transform::GlobalTransform&>()) {
    if (np == 16) break;
    vb.point_pos_range[np] = glm::vec4(gt.translation(), pl.range);
    vb.point_color[np] = glm::vec4(pl.color * (pl.intensity / (4.0f * 3.14159265f)) * f.exposure, 0);
    ++np;
  }
  vb.counts.x = np;
  if (const DistanceFog* fog = f.world.get<DistanceFog>(f.cv.entity)) {
    vb.fog_color = fog->color;
    vb.fog_params = glm::vec4(fog->start, fog->end, 1.0f, f.exposure);
    vb.fog_light = fog->directional_light_color;
    vb.fog_extinction = glm::vec4(fog->extinction, fog->directional_light_exponent);
    const bool atmospheric = fog->falloff == DistanceFog::Falloff::Atmospheric;
    vb.fog_inscatter = glm::vec4(fog->inscattering, atmospheric ? 1.0f : 0.0f);
  } else {
    vb.fog_params = glm::vec4(0, 0, 0, f.exposure);
  }
  vb.screen = glm::vec4(0.0f, 1.0f / static_cast<float>(f.size.x), 1.0f / static_cast<float>(f.size.y), 0.0f);
}

void upload_view(FrameContext& f) {
  glNamedBufferSubData(f.r.view_ubo, 0, sizeof f.vb, &f.vb);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, f.r.view_ubo);
}

// Batched draws culled per view (the camera, each shadow cascade) into one instance buffer, and skinned meshes
// one by one with their joint palettes.
void collect_frame_draws(FrameContext& f) {
  Renderer::Impl& r = f.r;
  collect_draws(f.world, r.draws, f.cv.transform.translation(), f.settings.instancing);
  r.frame_matrices.clear();
  r.view_batches.clear();
  const DepthTiles* occluders = nullptr;
  if (f.world.has<OcclusionCulling>(f.cv.entity)) {
    auto it = r.occlusion.find(f.cv.entity.to_bits());
    if (it != r.occlusion.end()) occluders = &it->second;
  }
  f.stats.occluded_instances +=
      cull_draws(r.draws, Frustum::from_matrix(f.unjittered_view_proj), r.frame_matrices, r.view_batches, occluders);
  f.stats.visible_instances += static_cast<std::uint32_t>(r.frame_matrices.size());
  for (std::size_t c = 0; c < r.cascade_batches.size(); ++c) {
    r.cascade_batches[c].clear();
    // A cascade that ends before the near plane (or within a millimetre past it) shades nothing the camera can
    // see: its layer stays empty.
    if (f.shadows && c < f.far_bounds.size() && f.far_bounds[c] > f.cam.projection.near + 1e-3f)
      cull_draws(r.draws, Frustum::from_matrix(f.vb.cascade_vp[c]), r.frame_matrices, r.cascade_batches[c]);
  }
  r.upload_instances(r.frame_matrices);
  f.stats.instances += static_cast<std::uint32_t>(r.draws.matrices.size());
  f.stats.batches += static_cast<std::uint32_t>(r.draws.batches.size());
  r.joint_mats.clear();
  for (auto [e, mesh, mat, skin, noshadow] :
       f.world
           .query<ecs::Entity, const Mesh3d&, const MeshMaterial3d&, const SkinnedMesh&, ecs::Has<NotShadowCaster>>()) {
    auto first = static_cast<std::uint32_t>(r.joint_mats.size());
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      const auto* gt = f.world.get<transform::GlobalTransform>(skin.joints[j]);
      glm::mat4 ib = j < skin.inverse_bindposes.size() ? skin.inverse_bindposes[j] : glm::mat4(1);
      r.joint_mats.push_back((gt ? gt->matrix : glm::mat4(1)) * ib);
    }
    f.skinned.push_back({mesh.mesh, mat.material, first, !noshadow, e});
  }
  r.upload_joints(r.joint_mats);
}

void bind_joint_range(const FrameContext& f, std::uint32_t first_joint) {
  const Renderer::Impl& r = f.r;
  glBindBufferRange(
      GL_SHADER_STORAGE_BUFFER, 2, r.joint_ssbo, static_cast<GLintptr>(first_joint * sizeof(glm::mat4)),
      static_cast<GLsizeiptr>(std::max<std::size_t>(r.joint_mats.size() - first_joint, 1) * sizeof(glm::mat4)));
}

// Shadow and prepass draw depth only, through `depth_vp`; Opaque and Blend draw lit with the materials.
enum class PassKind : std::uint8_t { Shadow, Prepass, Opaque, Blend };

Program* pass_program(FrameContext& f, PassKind kind, const Material* m) {
  return kind == PassKind::Shadow || kind == PassKind::Prepass ? f.r.depth_program(m, kind == PassKind::Prepass)
                                                               : f.r.material_program(m);
}

// Binds the program of a draw when it changes and its material when that changes.
struct PassBinder {
  FrameContext& f;
  PassKind kind;
  const glm::mat4* depth_vp;
  Program* current = nullptr;
  Id<Material> bound{~0u};

  Program* use(const Material* m, Id<Material> id, bool force_rebind) {
    Program* p = pass_program(f, kind, m);
    if (!p) return nullptr;
    const bool depth = kind == PassKind::Shadow || kind == PassKind::Prepass;
    if (p != current || force_rebind) {
      glUseProgram(p->id);
      current = p;
      bound = Id<Material>{~0u};
      glUniform1i(p->loc("u_skinned"), 0);
      if (depth) glUniformMatrix4fv(p->loc("u_light_vp"), 1, GL_FALSE, glm::value_ptr(*depth_vp));
    }
    if (bound != id) {
      const StandardMaterial* s = m ? m->standard_part() : nullptr;
      if (!depth)
        f.r.bind_material(*p, m, f.images);
      else if (s && s->alpha_mode == AlphaMode::Mask)
        f.r.bind_mask(*p, *s, f.images);
      bound = id;
    }
    return p;
  }
};

void draw_batches(FrameContext& f, const std::vector<DrawBatch>& batches, PassKind kind,
                  const glm::mat4* depth_vp = nullptr) {
  Renderer::Impl& r = f.r;
  const bool depth = kind == PassKind::Shadow || kind == PassKind::Prepass;
  PassBinder bind{f, kind, depth_vp};
  // The clip volume the pass draws through (jittered, as the shaders use it): runs wholly outside it are left out.
  const Frustum clip = Frustum::from_matrix(depth ? *depth_vp : f.vb.view_proj);
  for (const DrawBatch& b : batches) {
    if (kind == PassKind::Shadow ? !b.casts_shadow || b.blend : depth ? b.blend : b.blend != (kind == PassKind::Blend))
      continue;
    GpuMesh* g = f.meshes ? r.mesh(*f.meshes, b.mesh) : nullptr;
    if (!g) continue;
    // A warm-up draws one triangle of every mesh instead.
    const bool by_runs = b.count == 1 && !g->runs.empty() && !r.warming;
    if (by_runs && !r.find_runs(*g, r.frame_matrices[b.first], clip)) continue;
    const Material* m = f.materials ? f.materials->get(b.material) : nullptr;
    Program* p = bind.use(m, b.material, false);
    if (!p) continue;
    glUniform1i(p->loc("u_base_instance"), static_cast<GLint>(b.first));
    if (by_runs)
      r.draw_found_runs(*g);
    else
      r.draw_mesh(*g, static_cast<GLsizei>(b.count));
    ++f.stats.draw_calls;
  }
  for (const Skinned& s : f.skinned) {
    if (kind == PassKind::Shadow && !s.casts) continue;
    const Material* m = f.materials ? f.materials->get(s.material) : nullptr;
    bool blend = m && m->standard_part() && m->standard_part()->alpha_mode == AlphaMode::Blend;
    if (kind == PassKind::Opaque && blend) continue;
    if (kind == PassKind::Blend && !blend) continue;
    GpuMesh* g = f.meshes ? r.mesh(*f.meshes, s.mesh) : nullptr;
    Program* p = g ? bind.use(m, s.material, true) : nullptr;
    if (!p) continue;
    glUniform1i(p->loc("u_skinned"), 1);
    glUniform1i(p->loc("u_base_instance"), 0);
    bind_joint_range(f, s.first_joint);
    r.draw_mesh(*g, 1);
    glUniform1i(p->loc("u_skinned"), 0);
    ++f.stats.draw_calls;
  }
}

// Reversed depth for every 3D pass; `end_3d_state` gives later GL users (the UI) the defaults back.
void begin_3d_state() {
  glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glClearDepth(kFarDepth);
  glDepthFunc(GL_GEQUAL);
  glEnable(GL_FRAMEBUFFER_SRGB);  // writes into the sRGB targets encode
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
}

// One depth layer per cascade in use, each drawing the casters its own volume sees; thin walls cast from both
// sides.
void end_3d_state() {
  glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  glClearDepth(1.0);
  glDepthFunc(GL_LESS);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
}

void shadow_pass(FrameContext& f) {
  Renderer::Impl& r = f.r;
  if (f.shadows) {
    const auto layers = static_cast<std::uint32_t>(std::min<std::size_t>(f.far_bounds.size(), 4));
    r.ensure_shadow(f.shadow_size, std::max(layers, 1u));
    glViewport(0, 0, static_cast<GLsizei>(f.shadow_size), static_cast<GLsizei>(f.shadow_size));
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.5f, -2.0f);  // casters pushed away from the light: towards smaller reversed depth
    for (std::uint32_t c = 0; c < layers; ++c) {
      glNamedFramebufferTextureLayer(r.shadow_fbo, GL_DEPTH_ATTACHMENT, r.shadow_tex, 0, static_cast<GLint>(c));
      glNamedFramebufferDrawBuffer(r.shadow_fbo, GL_NONE);
      glBindFramebuffer(GL_FRAMEBUFFER, r.shadow_fbo);
      glClear(GL_DEPTH_BUFFER_BIT);
      draw_batches(f, r.cascade_batches[c], PassKind::Shadow, &f.vb.cascade_vp[c]);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
  }
  glBindTextureUnit(5, f.shadows ? r.shadow_tex : 0);
}

// With multisampling, copies the averaged colour and one depth sample per pixel into the single-sample target
// the later passes read.
void resolve_main(const FrameContext& f, GLbitfield what) {
  if (f.samples <= 1) return;
  const auto w = static_cast<GLint>(f.size.x), h = static_cast<GLint>(f.size.y);
  glBlitNamedFramebuffer(f.r.msaa_fbo, f.r.hdr.fbo, 0, 0, w, h, 0, 0, w, h, what, GL_NEAREST);
}

void clear_main_target(FrameContext& f) {
  glBindFramebuffer(GL_FRAMEBUFFER, f.main_fbo);
  f.viewport();
  const glm::vec4& c = f.cam.clear_color;
  glClearColor(c.r, c.g, c.b, c.a);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Ambient occlusion needs the depth of the opaque scene first, so it implies the prepass.
void depth_prepass(FrameContext& f) {
  if (!f.world.has<DepthPrepass>(f.cv.entity) && !f.ssao) return;
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  draw_batches(f, f.r.view_batches, PassKind::Prepass, &f.vb.view_proj);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void ssao_pass(FrameContext& f) {
  if (!f.ssao) return;
  Renderer::Impl& r = f.r;
  resolve_main(f, GL_DEPTH_BUFFER_BIT);
  if (r.ssao.size != f.size) {
    destroy(r.ssao);
    r.ssao = r.target(f.size, GL_R8);
  }
  Program* p = r.fullscreen("shaders/ssao.glsl");
  if (!p) return;
  static constexpr int kSamples[] = {4, 8, 16, 32};
  glBindFramebuffer(GL_FRAMEBUFFER, r.ssao.fbo);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(p->id);
  glBindTextureUnit(0, r.hdr.depth);
  glUniform1i(p->loc("u_samples"), kSamples[static_cast<int>(f.ssao->quality)]);
  glUniform1f(p->loc("u_radius"), 0.5f);
  glUniform1f(p->loc("u_thickness"), std::max(f.ssao->object_thickness, 0.0f));
  r.fullscreen_draw();
  ++f.stats.draw_calls;
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  f.vb.screen.x = 1.0f;
  glNamedBufferSubData(r.view_ubo, 0, sizeof f.vb, &f.vb);
  glBindTextureUnit(9, r.ssao.color);
  glBindFramebuffer(GL_FRAMEBUFFER, f.main_fbo);
}

void opaque_pass(FrameContext& f) { draw_batches(f, f.r.view_batches, PassKind::Opaque); }

// The opaque depth, reduced to tiles, becomes the occluders of the camera's next frame.
void occlusion_readback(FrameContext& f) {
  Renderer::Impl& r = f.r;
  if (r.warming || !f.world.has<OcclusionCulling>(f.cv.entity)) {  // a warm-up's depth is a scissored corner
    r.occlusion.erase(f.cv.entity.to_bits());
    return;
  }
  resolve_main(f, GL_DEPTH_BUFFER_BIT);
  r.depth_readback.resize(std::size_t{f.size.x} * f.size.y);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(r.hdr.depth, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                    static_cast<GLsizei>(r.depth_readback.size() * sizeof(float)), r.depth_readback.data());
  r.occlusion[f.cv.entity.to_bits()] = reduce_depth(r.depth_readback, f.size, {64, 36}, f.unjittered_view_proj);
}

// Sky where nothing was drawn.
void sky_pass(FrameContext& f) {
  const Skybox* sky = f.world.get<Skybox>(f.cv.entity);
  if (!sky) return;
  Renderer::Impl& r = f.r;
  Program* p = r.program("skybox", "shaders/skybox.glsl", {}, {});
  if (!p) return;
  glUseProgram(p->id);
  GLenum target = GL_TEXTURE_2D;
  GLuint tex = r.texture(f.images, sky->image, 0, &target);
  bool cube = tex && target == GL_TEXTURE_CUBE_MAP;
  glBindTextureUnit(8, cube ? tex : 0);
  glUniform1i(p->loc("u_has_cube"), cube ? 1 : 0);
  glUniform3fv(p->loc("u_zenith"), 1, glm::value_ptr(sky->zenith));
  glUniform3fv(p->loc("u_horizon"), 1, glm::value_ptr(sky->horizon));
  glUniform1f(p->loc("u_brightness"), sky->brightness * f.exposure);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  r.fullscreen_draw();
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
}

void transparent_pass(FrameContext& f) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  draw_batches(f, f.r.view_batches, PassKind::Blend);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glCullFace(GL_BACK);
  resolve_main(f, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The entities one extra phase accepts, each drawn with a single-matrix upload: phases draw few entities.
void draw_phase_entities(FrameContext& f, const ExtraPhase& ph, Program& p, const HiddenSet& hidden) {
  Renderer::Impl& r = f.r;
  for (auto [e, mesh, gt] : f.world.query<ecs::Entity, const Mesh3d&, const transform::GlobalTransform&>()) {
    if (ph.includes && !ph.includes(f.world, e)) continue;
    if (hidden.contains(f.world, e)) continue;
    GpuMesh* g = f.meshes ? r.mesh(*f.meshes, mesh.mesh) : nullptr;
    if (!g) continue;
    std::vector<glm::mat4> one{gt.matrix};
    r.upload_instances(one);
    glUniform1i(p.loc("u_base_instance"), 0);
    auto skin = std::find_if(f.skinned.begin(), f.skinned.end(), [&](const Skinned& s) { return s.entity == e; });
    if (skin != f.skinned.end()) {
      glUniform1i(p.loc("u_skinned"), 1);
      bind_joint_range(f, skin->first_joint);
    }
    r.draw_mesh(*g, 1);
    if (skin != f.skinned.end()) glUniform1i(p.loc("u_skinned"), 0);
    ++f.stats.draw_calls;
  }
  r.upload_instances(r.frame_matrices);
}

// Extra phases (after the transparent pass): R8 targets of the camera's size. A depth-tested phase reads the
// camera's depth buffer (never writes it), so only the visible parts of its entities are drawn.
void extra_phases(FrameContext& f) {
  if (!f.graph || f.graph->phases.empty()) return;
  Renderer::Impl& r = f.r;
  const HiddenSet hidden(f.world);
  for (const ExtraPhase& ph : f.graph->phases) {
    Target& t = f.phases()[ph.name];
    if (t.size != f.size) {
      destroy(t);
      t = r.target(f.size, GL_R8);
    }
    glNamedFramebufferTexture(t.fbo, GL_DEPTH_ATTACHMENT, ph.depth_tested ? r.hdr.depth : 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Program* p = r.program("phase:" + ph.fragment_shader, "shaders/pbr.glsl", {"CUSTOM"},
                           {{"CUSTOM_SOURCE", ph.fragment_shader}});
    if (!p) continue;
    if (ph.depth_tested) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_GEQUAL);  // as near as or nearer than what the main passes left
      glDepthMask(GL_FALSE);
      // The same surfaces the main pass drew must pass against their own depth: pulled nearer (greater).
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(1.0f, 1.0f);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    glDisable(GL_CULL_FACE);
    glUseProgram(p->id);
    glUniform1i(p->loc("u_skinned"), 0);
    draw_phase_entities(f, ph, *p, hidden);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
  }
}

// Runs the graph's full-screen passes of one stage, ping-ponging between the two targets of `pair`.
GLuint run_passes(FrameContext& f, PassStage stage, GLuint src, Target* pair, int& which) {
  if (!f.graph) return src;
  Renderer::Impl& r = f.r;
  for (const FullscreenPass& fp : f.graph->passes) {
    if (fp.stage != stage) continue;
    std::optional<std::array<glm::vec4, 4>> params;
    if (fp.params) params = fp.params(f.world, f.cv.entity);
    if (!params) continue;
    Program* p = r.fullscreen(fp.fragment_shader);
    if (!p) continue;
    Target& dst = pair[which];
    glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
    f.viewport();
    glUseProgram(p->id);
    glBindTextureUnit(0, src);
    glBindSampler(0, r.sampler_nearest);
    for (std::size_t i = 0; i < fp.inputs.size() && i < 2; ++i) {
      auto it = f.phases().find(fp.inputs[i]);
      glBindTextureUnit(static_cast<GLuint>(1 + i), it != f.phases().end() ? it->second.color : r.black);
      glBindSampler(static_cast<GLuint>(1 + i), r.sampler_nearest);
    }
    glUniform4fv(p->loc("u_params"), 4, glm::value_ptr((*params)[0]));
    r.fullscreen_draw();
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glBindSampler(2, 0);
    src = dst.color;
    which ^= 1;
    ++f.stats.draw_calls;
  }
  return src;
}

// The sun transmittance table of an atmosphere: x cos zenith -1..1, y sqrt(altitude / thickness), texel centres
// on the grid points (the shader maps to them).
constexpr int kAtmosphereLutWidth = 64, kAtmosphereLutHeight = 32;
void ensure_atmosphere_lut(Renderer::Impl& r, const Atmosphere& a, const ScatteringMedia& media) {
  const ScatteringMedium* m = media.get(a.medium);
  const glm::vec2 radii(a.bottom_radius, a.top_radius);
  if (r.atmosphere_lut && r.atmosphere_medium == a.medium.value && r.atmosphere_version == media.version(a.medium) &&
      r.atmosphere_radii == radii)
    return;
  std::vector<glm::vec4> texels;
  texels.reserve(std::size_t{kAtmosphereLutWidth} * kAtmosphereLutHeight);
  for (int y = 0; y < kAtmosphereLutHeight; ++y) {
    const float v = static_cast<float>(y) / (kAtmosphereLutHeight - 1);
    for (int x = 0; x < kAtmosphereLutWidth; ++x) {
      const float mu = static_cast<float>(x) / (kAtmosphereLutWidth - 1) * 2.0f - 1.0f;
      texels.emplace_back(atmosphere_transmittance(a, *m, v * v * (a.top_radius - a.bottom_radius), mu), 1.0f);
    }
  }
  if (!r.atmosphere_lut) {
    glCreateTextures(GL_TEXTURE_2D, 1, &r.atmosphere_lut);
    glTextureStorage2D(r.atmosphere_lut, 1, GL_RGBA32F, kAtmosphereLutWidth, kAtmosphereLutHeight);
    glTextureParameteri(r.atmosphere_lut, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(r.atmosphere_lut, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(r.atmosphere_lut, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(r.atmosphere_lut, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glTextureSubImage2D(r.atmosphere_lut, 0, 0, 0, kAtmosphereLutWidth, kAtmosphereLutHeight, GL_RGBA, GL_FLOAT,
                      texels.data());
  r.atmosphere_medium = a.medium.value;
  r.atmosphere_version = media.version(a.medium);
  r.atmosphere_radii = radii;
}

// Aerial perspective over the resolved HDR image and the sky where nothing was drawn (unless a skybox is):
// dual-source blending keeps colour * transmittance + in-scattered light in one pass without a copy.
void atmosphere_pass(FrameContext& f) {
  const Atmosphere* a = f.world.get<Atmosphere>(f.cv.entity);
  const auto* media = f.world.get_resource<ScatteringMedia>();
  const ScatteringMedium* m = a && media ? media->get(a->medium) : nullptr;
  if (!m || !f.sun || !(a->top_radius > a->bottom_radius)) return;
  Renderer::Impl& r = f.r;
  Program* p = r.fullscreen("shaders/atmosphere.glsl");
  if (!p) return;
  ensure_atmosphere_lut(r, *a, *media);
  if (!r.atmosphere_fbo) glCreateFramebuffers(1, &r.atmosphere_fbo);
  glNamedFramebufferTexture(r.atmosphere_fbo, GL_COLOR_ATTACHMENT0, r.hdr.color, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, r.atmosphere_fbo);
  f.viewport();
  glUseProgram(p->id);
  glBindTextureUnit(0, r.hdr.depth);
  glBindTextureUnit(1, r.atmosphere_lut);
  glUniform4f(p->loc("u_rayleigh"), m->rayleigh_scattering.r, m->rayleigh_scattering.g, m->rayleigh_scattering.b,
              m->rayleigh_scale_height);
  glUniform4f(p->loc("u_mie"), m->mie_scattering, m->mie_absorption, m->mie_scale_height, m->mie_asymmetry);
  const bool keep_sky = f.world.has<Skybox>(f.cv.entity);
  glUniform4f(p->loc("u_radii"), a->bottom_radius, a->top_radius, a->origin_altitude, keep_sky ? 1.0f : 0.0f);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_SRC1_COLOR, GL_ZERO, GL_ONE);
  r.fullscreen_draw();
  glDisable(GL_BLEND);
  ++f.stats.draw_calls;
}

// Volumetric fog (and light) on the HDR image, from the scene depth and the sun's cascades.
void volumetric_fog_pass(FrameContext& f) {
  const VolumetricFog* vf = f.world.get<VolumetricFog>(f.cv.entity);
  if (!vf || vf->density <= 0.0f) return;
  Renderer::Impl& r = f.r;
  Program* p = r.fullscreen("shaders/volumetric_fog.glsl");
  if (!p) return;
  if (r.volumetric.size != f.size) {
    destroy(r.volumetric);
    r.volumetric = r.target(f.size, GL_RGBA16F);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, r.volumetric.fbo);
  f.viewport();
  glUseProgram(p->id);
  glBindTextureUnit(0, f.hdr_color);
  glBindTextureUnit(1, r.hdr.depth);
  glBindTextureUnit(5, f.shadows ? r.shadow_tex : 0);
  glUniform1f(p->loc("u_density"), vf->density);
  glUniform1f(p->loc("u_ambient_intensity"), vf->ambient_intensity);
  glUniform1i(p->loc("u_light"), f.world.has<VolumetricLight>(f.cv.entity) ? 1 : 0);
  glUniform1f(p->loc("u_max_distance"), std::max(vf->max_distance, 0.0f));
  glUniform1i(p->loc("u_steps"), static_cast<GLint>(std::clamp<std::uint32_t>(vf->steps, 1, 256)));
  r.fullscreen_draw();
  ++f.stats.draw_calls;
  f.hdr_color = r.volumetric.color;
}

// Passes on the HDR image go through a scratch HDR target pair made on demand.
void hdr_passes(FrameContext& f) {
  if (!f.graph || std::none_of(f.graph->passes.begin(), f.graph->passes.end(),
                               [](const FullscreenPass& p) { return p.stage == PassStage::AfterTransparent; }))
    return;
  auto& pair = f.r.hdr_scratch;
  if (pair[0].size != f.size) {
    destroy(pair[0]);
    destroy(pair[1]);
    pair[0] = f.r.target(f.size, GL_RGBA16F);
    pair[1] = f.r.target(f.size, GL_RGBA16F);
  }
  int w = 0;
  f.hdr_color = run_passes(f, PassStage::AfterTransparent, f.hdr_color, pair.data(), w);
}

void taa_pass(FrameContext& f) {
  if (!f.taa) return;
  Renderer::Impl& r = f.r;
  Program* p = r.fullscreen("shaders/taa.glsl");
  if (!p) return;
  if (r.taa[0].size != f.size) {
    destroy(r.taa[0]);
    destroy(r.taa[1]);
    r.taa[0] = r.target(f.size, GL_RGBA16F);
    r.taa[1] = r.target(f.size, GL_RGBA16F);
    r.taa_valid = false;
  }
  if (r.taa_camera != f.cv.entity.index()) r.taa_valid = false;  // history belongs to one camera
  Target& out = r.taa[r.taa_current];
  Target& history = r.taa[r.taa_current ^ 1];
  glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
  f.viewport();
  glUseProgram(p->id);
  glBindTextureUnit(0, f.hdr_color);
  glBindTextureUnit(1, history.color);
  glBindTextureUnit(2, r.hdr.depth);
  glm::mat4 inv = glm::inverse(f.unjittered_view_proj);
  glUniformMatrix4fv(p->loc("u_prev_view_proj"), 1, GL_FALSE, glm::value_ptr(r.taa_prev_view_proj));
  glUniformMatrix4fv(p->loc("u_unjittered_inv_view_proj"), 1, GL_FALSE, glm::value_ptr(inv));
  glUniform1i(p->loc("u_has_history"), r.taa_valid ? 1 : 0);
  glUniform1f(p->loc("u_blend"), 0.1f);
  r.fullscreen_draw();
  ++f.stats.draw_calls;
  f.hdr_color = out.color;
  r.taa_current ^= 1;
  r.taa_valid = true;
  r.taa_camera = f.cv.entity.index();
  r.taa_prev_view_proj = f.unjittered_view_proj;
  ++r.taa_frame;
}

// Bright-pass and downsample chain, then additive upsampling back to the first level.
void bloom_pass(FrameContext& f) {
  Renderer::Impl& r = f.r;
  if (!f.bloom || r.bloom.empty()) return;
  Program* p = r.fullscreen("shaders/bloom.glsl");
  if (!p) return;
  glUseProgram(p->id);
  GLuint src = f.hdr_color;
  glm::uvec2 src_size = f.size;
  for (std::size_t i = 0; i < r.bloom.size(); ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, r.bloom[i].fbo);
    glViewport(0, 0, static_cast<GLsizei>(r.bloom[i].size.x), static_cast<GLsizei>(r.bloom[i].size.y));
    glBindTextureUnit(0, src);
    glUniform2f(p->loc("u_texel"), 1.0f / static_cast<float>(src_size.x), 1.0f / static_cast<float>(src_size.y));
    glUniform1f(p->loc("u_threshold"), f.bloom->threshold);
    glUniform1i(p->loc("u_mode"), i == 0 ? 0 : 1);
    r.fullscreen_draw();
    src = r.bloom[i].color;
    src_size = r.bloom[i].size;
  }
  // Upsampling into level i keeps w_i of that level's own image and adds the coarser sum: level 0 ends as the
  // weighted sum of all levels.
  const std::vector<float> w = bloom_level_weights(*f.bloom, r.bloom.size());
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_CONSTANT_COLOR);
  glUniform1i(p->loc("u_mode"), 2);
  for (std::size_t i = r.bloom.size() - 1; i > 0; --i) {
    glBlendColor(w[i - 1], w[i - 1], w[i - 1], 1.0f);
    glUniform1f(p->loc("u_scale"), i == r.bloom.size() - 1 ? w[i] : 1.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, r.bloom[i - 1].fbo);
    glViewport(0, 0, static_cast<GLsizei>(r.bloom[i - 1].size.x), static_cast<GLsizei>(r.bloom[i - 1].size.y));
    glBindTextureUnit(0, r.bloom[i].color);
    glUniform2f(p->loc("u_texel"), 1.0f / static_cast<float>(r.bloom[i].size.x),
                1.0f / static_cast<float>(r.bloom[i].size.y));
    r.fullscreen_draw();
  }
  glDisable(GL_BLEND);
  glBlendColor(0, 0, 0, 0);
  if (r.bloom.size() == 1) f.bloom_scale = w[0];
}

// Tonemapping with colour grading into the first LDR target.
void tonemap_pass(FrameContext& f) {
  Renderer::Impl& r = f.r;
  f.ldr_color = r.ldr[0].color;
  Program* p = r.fullscreen("shaders/tonemap.glsl");
  if (!p) return;
  glBindFramebuffer(GL_FRAMEBUFFER, r.ldr[0].fbo);
  f.viewport();
  glUseProgram(p->id);
  glBindTextureUnit(0, f.hdr_color);
  glBindTextureUnit(1, f.bloom && !r.bloom.empty() ? r.bloom[0].color : r.black);
  glUniform1f(p->loc("u_bloom_intensity"), f.bloom ? f.bloom->intensity * f.bloom_scale : 0.0f);
  glUniform1i(p->loc("u_tonemapping"), static_cast<int>(f.cam.tonemapping));
  const ColorGrading& g = f.cam.color_grading;
  glUniform1f(p->loc("u_exposure"), g.exposure);
  glUniform4f(p->loc("u_balance"), g.temperature, g.tint, g.hue, g.post_saturation);
  const ColorGradingSection* sec[3] = {&g.shadows, &g.midtones, &g.highlights};
  glm::vec4 s[3];
  for (int i = 0; i < 3; ++i) s[i] = glm::vec4(sec[i]->saturation, sec[i]->contrast, sec[i]->gamma, sec[i]->gain);
  glUniform4fv(p->loc("u_sections"), 3, glm::value_ptr(s[0]));
  glUniform3f(p->loc("u_lift"), g.shadows.lift, g.midtones.lift, g.highlights.lift);
  glUniform2fv(p->loc("u_midtones"), 1, glm::value_ptr(g.midtones_range));
  r.fullscreen_draw();
  ++f.stats.draw_calls;
  f.ldr_which = 1;
}

void ldr_passes(FrameContext& f) {
  f.ldr_color = run_passes(f, PassStage::AfterTonemapping, f.ldr_color, f.r.ldr, f.ldr_which);
  f.ldr_color = run_passes(f, PassStage::EndOfPostProcessing, f.ldr_color, f.r.ldr, f.ldr_which);
}

// Draws one camera through the passes in the order of the index at the top of this file; returns the final
// LDR texture (sRGB-encoded storage).
GLuint render_camera(Renderer::Impl& r, ecs::World& world, const CameraView& cv, glm::uvec2 size, RenderStats& stats) {
  FrameContext f(r, world, cv, size, stats);
  r.last_phase_camera = cv.entity.to_bits();
  read_frame_inputs(f);
  prepare_camera_matrices(f);
  prepare_sun(f);
  prepare_lights_and_fog(f);
  upload_view(f);
  collect_frame_draws(f);
  begin_3d_state();
  shadow_pass(f);
  clear_main_target(f);
  depth_prepass(f);
  ssao_pass(f);
  opaque_pass(f);
  occlusion_readback(f);
  sky_pass(f);
  transparent_pass(f);
  extra_phases(f);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  f.hdr_color = r.hdr.color;
  atmosphere_pass(f);
  volumetric_fog_pass(f);
  hdr_passes(f);
  taa_pass(f);
  bloom_pass(f);
  tonemap_pass(f);
  ldr_passes(f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  end_3d_state();
  return f.ldr_color;
}

std::vector<CameraView> active_cameras(ecs::World& world) {
  std::vector<CameraView> out;
  for (auto [e, cam, gt] : world.query<ecs::Entity, const Camera3d&, const transform::GlobalTransform&>())
    if (cam.is_active) out.push_back({e, &cam, gt});
  std::stable_sort(out.begin(), out.end(),
                   [](const CameraView& a, const CameraView& b) { return a.cam->order < b.cam->order; });
  return out;
}

// While the world's views are hidden, each active camera is drawn offscreen through its real passes, so every
// program the first shown frame needs is built before it (drivers compile at link, software rasterisers at the
// first draw with each program), and every target it draws into is allocated at its real size (a software
// rasteriser clears each new target's memory, about a third of a first 1920x1080 frame). The passes choose the
// programs and targets, so no separate list can drift from them. The scissor keeps the rasterising to a corner
// and each draw is one triangle; a few new programs a frame keep the covering screen moving; no history or
// occlusion is kept. Once a pass finds nothing to build, the passes run only every `kIdleRecheck` hidden frames,
// to catch what content arrived meanwhile. Returns the draw calls it made.
std::uint32_t warm_up_views(Renderer::Impl& r, ecs::World& world, glm::uvec2 size) {
  constexpr std::uint32_t kNewProgramsPerFrame = 2;
  constexpr std::uint32_t kSizeDivisor = 16;
  constexpr std::uint32_t kIdleRecheck = 8;
  if (r.warm_idle_frames > 0 && r.warm_idle_frames++ % kIdleRecheck != 0) return 0;
  // At least 16 pixels a side (or the real size): bloom's levels each keep some rasterising.
  const glm::uvec2 corner = glm::min(size, glm::max(size / kSizeDivisor, glm::uvec2(16)));
  RenderStats unseen;
  const std::uint64_t built_before = r.programs_built;
  r.warming = true;
  r.build_budget = kNewProgramsPerFrame;
  r.programs_refused = 0;
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, static_cast<GLsizei>(corner.x), static_cast<GLsizei>(corner.y));
  for (const CameraView& cv : active_cameras(world)) {
    render_camera(r, world, cv, size, unseen);
    r.occlusion.erase(cv.entity.to_bits());
  }
  glDisable(GL_SCISSOR_TEST);
  r.warming = false;
  r.taa_valid = false;
  const bool found_work = r.programs_built != built_before || r.programs_refused > 0;
  r.warm_idle_frames = found_work ? 0 : std::max<std::uint32_t>(r.warm_idle_frames, 1);
  return unseen.draw_calls;
}

Pixels read_texture(GLuint tex, glm::uvec2 size, GLenum format, int comps) {
  Pixels px;
  px.width = size.x;
  px.height = size.y;
  std::vector<std::uint8_t> raw(std::size_t{size.x} * size.y * static_cast<std::size_t>(comps));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(tex, 0, format, GL_UNSIGNED_BYTE, static_cast<GLsizei>(raw.size()), raw.data());
  px.rgba.resize(std::size_t{size.x} * size.y * 4);
  // GL rows run bottom first; images here run top first.
  for (std::uint32_t y = 0; y < size.y; ++y)
    for (std::uint32_t x = 0; x < size.x; ++x) {
      const std::uint8_t* s = &raw[((std::size_t{size.y} - 1 - y) * size.x + x) * static_cast<std::size_t>(comps)];
      std::uint8_t* d = &px.rgba[(std::size_t{y} * size.x + x) * 4];
      if (comps == 1)
        d[0] = d[1] = d[2] = s[0], d[3] = 255;
      else
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
    }
  return px;
}

}  // namespace

void Renderer::render_frame(ecs::World& world, glm::uvec2 size) {
  stats_ = RenderStats{};
  if (size.x == 0 || size.y == 0) return;
  const std::uint64_t built_before = impl_->programs_built;
  const std::uint64_t made_before = impl_->targets_made;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Hidden views are not drawn; their history and previous depth would be stale when shown. Their phase targets
  // (cleared each frame) stay for the warm-up and the first frame shown; inactive cameras' targets go.
  const bool hidden = world.contains_resource<WorldViewsHidden>();
  const std::vector<CameraView> active = active_cameras(world);
  const std::vector<CameraView> cameras = hidden ? std::vector<CameraView>{} : active;
  for (auto it = impl_->view_phases.begin(); it != impl_->view_phases.end();) {
    const bool kept =
        std::any_of(active.begin(), active.end(), [&](const CameraView& c) { return c.entity.to_bits() == it->first; });
    if (kept) {
      ++it;
      continue;
    }
    for (auto& [k, t] : it->second) destroy(t);
    it = impl_->view_phases.erase(it);
  }
  for (const CameraView& cv : cameras) {
    GLuint out = render_camera(*impl_, world, cv, size, stats_);
    ++stats_.cameras;
    // The LDR targets hold sRGB-encoded bytes; with GL_FRAMEBUFFER_SRGB off the blit copies them unchanged.
    Target* src = out == impl_->ldr[0].color ? &impl_->ldr[0] : &impl_->ldr[1];
    glBlitNamedFramebuffer(src->fbo, 0, 0, 0, static_cast<GLint>(size.x), static_cast<GLint>(size.y), 0, 0,
                           static_cast<GLint>(size.x), static_cast<GLint>(size.y), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  if (hidden)
    stats_.warm_up_draw_calls = warm_up_views(*impl_, world, size);
  else
    impl_->warm_idle_frames = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
  stats_.programs_built = static_cast<std::uint32_t>(impl_->programs_built - built_before);
  world.insert_resource(RenderTargetStats{static_cast<std::uint32_t>(impl_->targets_made - made_before)});
}

Pixels Renderer::render_to_pixels(ecs::World& world, ecs::Entity camera, glm::uvec2 size) {
  stats_ = RenderStats{};
  const Camera3d* cam = world.get<Camera3d>(camera);
  const auto* gt = world.get<transform::GlobalTransform>(camera);
  if (!cam || !gt || size.x == 0 || size.y == 0) return {};
  GLuint out = render_camera(*impl_, world, CameraView{camera, cam, *gt}, size, stats_);
  ++stats_.cameras;
  glFinish();
  return read_texture(out, size, GL_RGBA, 4);
}

std::vector<glm::vec2> Renderer::sample_positions(std::uint32_t samples) {
  const std::uint32_t n = impl_->usable_samples(samples);
  if (n <= 1) return {glm::vec2(0.5f)};
  GLuint fbo = 0, rb = 0;
  glCreateFramebuffers(1, &fbo);
  glCreateRenderbuffers(1, &rb);
  glNamedRenderbufferStorageMultisample(rb, static_cast<GLsizei>(n), GL_RGBA16F, 1, 1);
  glNamedFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  GLint real = 0;
  glGetIntegerv(GL_SAMPLES, &real);
  std::vector<glm::vec2> out(static_cast<std::size_t>(std::max(real, 1)), glm::vec2(0.5f));
  for (GLuint i = 0; i < out.size() && real > 1; ++i) glGetMultisamplefv(GL_SAMPLE_POSITION, i, &out[i].x);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteRenderbuffers(1, &rb);
  glDeleteFramebuffers(1, &fbo);
  return out;
}

std::optional<Pixels> Renderer::read_phase_texture(const std::string& name) {
  auto set = impl_->view_phases.find(impl_->last_phase_camera);
  if (set == impl_->view_phases.end()) return std::nullopt;
  auto it = set->second.find(name);
  if (it == set->second.end()) return std::nullopt;
  return read_texture(it->second.color, it->second.size, GL_RED, 1);
}

}  // namespace tw::render
