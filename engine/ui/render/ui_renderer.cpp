/*
 * Draws a list of UI quads as textured, clipped triangles through one shader program and one
 * vertex buffer. Each draw first brings the atlas page textures up to date, then expands the quads
 * into vertices and issues one call per run of quads that can share textures. Images live in
 * images_ under ids of the renderer's own; sync_asset_images adds a map from asset ids to those
 * ids. The OpenGL context must be current in every method that touches textures, buffers or
 * drawing, the destructor included.
 */
#include "ui/render/ui_renderer.hpp"

#include <epoxy/gl.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "gl/program.hpp"

namespace tw::ui {
namespace {

// Maps window pixels with y down to clip space with y up: in an 800x600 viewport, (0, 0) becomes
// (-1, 1) and (800, 600) becomes (1, -1). The kind travels as a float, so it is rounded back to an
// integer and passed flat.
const char* kVertex = R"(#version 450 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_clip;
layout(location = 4) in float a_kind;
uniform vec2 u_viewport;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_clip;
out vec2 v_pos;
flat out int v_kind;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_clip = a_clip;
  v_pos = a_pos;
  v_kind = int(a_kind + 0.5);
  gl_Position = vec4(a_pos.x / u_viewport.x * 2.0 - 1.0, 1.0 - a_pos.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Clipping is done per fragment from vertex data, so quads with different clip rectangles can
// share a draw call. The maximum edges are exclusive, as in ComputedNode::contains. Kind 1
// multiplies by the image; kind 2 uses the atlas's red channel as coverage on alpha; other kinds
// keep the plain vertex colour. The numbers must match QuadKind, which draw casts to int.
const char* kFragment = R"(#version 450 core
in vec2 v_uv;
in vec4 v_color;
in vec4 v_clip;
in vec2 v_pos;
flat in int v_kind;
uniform sampler2D u_image;
uniform sampler2D u_atlas;
uniform bool u_encode_srgb;
out vec4 o_color;
vec3 encode_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
  if (v_pos.x < v_clip.x || v_pos.y < v_clip.y || v_pos.x >= v_clip.z || v_pos.y >= v_clip.w) discard;
  vec4 c = v_color;
  if (v_kind == 1) c *= texture(u_image, v_uv);
  else if (v_kind == 2) c.a *= texture(u_atlas, v_uv).r;
  if (u_encode_srgb) c.rgb = encode_srgb(c.rgb);
  o_color = c;
}
)";

// Position 2, uv 2, colour 4, clip 4 and kind 1. The attribute sizes in the constructor, the
// shader inputs and the array built in draw must all agree with this count and order.
constexpr int kFloatsPerVertex = 13;

}  // namespace

UiRenderer::UiRenderer() {
  program_ = gl::build_program("ui", kVertex, kFragment);
  if (program_) {
    loc_viewport_ = glGetUniformLocation(program_, "u_viewport");
    loc_encode_ = glGetUniformLocation(program_, "u_encode_srgb");
    loc_image_ = glGetUniformLocation(program_, "u_image");
    loc_atlas_ = glGetUniformLocation(program_, "u_atlas");
  }

  // Buffers and textures are created even when the program failed, so the destructor needs no
  // special case; deleting name 0 is ignored by OpenGL.
  glCreateVertexArrays(1, &vao_);
  glCreateBuffers(1, &vbo_);
  glVertexArrayVertexBuffer(vao_, 0, vbo_, 0, kFloatsPerVertex * sizeof(float));
  const int sizes[5] = {2, 2, 4, 4, 1};
  int offset = 0;
  // `offset` counts floats, giving byte offsets 0, 8, 16, 32 and 48 in a 52-byte vertex.
  for (unsigned a = 0; a < 5; ++a) {
    glEnableVertexArrayAttrib(vao_, a);
    glVertexArrayAttribFormat(vao_, a, sizes[a], GL_FLOAT, GL_FALSE, unsigned(offset) * sizeof(float));
    glVertexArrayAttribBinding(vao_, a, 0);
    offset += sizes[a];
  }

  const std::uint8_t white[4] = {255, 255, 255, 255};
  // A single white texel leaves the vertex colour unchanged when multiplied in, so it can stand
  // for an image that is not there.
  glCreateTextures(GL_TEXTURE_2D, 1, &white_);
  glTextureStorage2D(white_, 1, GL_SRGB8_ALPHA8, 1, 1);
  glTextureSubImage2D(white_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
}

UiRenderer::~UiRenderer() {
  // asset_images_ holds only ids into images_, so this loop frees the asset textures as well.
  for (auto& [id, tex] : images_) glDeleteTextures(1, &tex);
  for (PageTexture& p : pages_) glDeleteTextures(1, &p.tex);
  glDeleteTextures(1, &white_);
  glDeleteBuffers(1, &vbo_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgram(program_);
}

// `rgba` must hold width * height * 4 bytes; they are copied, then uploaded by the other overload.
std::uint32_t UiRenderer::create_image(int width, int height, const std::uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) throw std::invalid_argument("UiRenderer: empty image");
  asset::Image img;
  img.width = std::uint32_t(width);
  img.height = std::uint32_t(height);
  img.data.assign(rgba, rgba + std::size_t(width) * std::size_t(height) * 4);
  return create_image(img);
}

std::uint32_t UiRenderer::create_image(const asset::Image& image) {
  if (image.width == 0 || image.height == 0) throw std::invalid_argument("UiRenderer: empty image");
  if (image.is_cube()) throw std::invalid_argument("UiRenderer: a cube map is not a UI image");
  // A level count of 0 is treated as 1. The check below asks whether the end of the last given
  // level lies within the data. All checks come before any texture is created, so a throw from
  // them leaves nothing to free.
  const std::uint32_t given = std::max(1u, image.mip_levels);
  if (image.data.size() < image.level_offset(given - 1) + image.level_size(given - 1))
    throw std::invalid_argument("UiRenderer: the image has no pixel data in main memory");
  GLenum internal = GL_SRGB8_ALPHA8, type = GL_UNSIGNED_BYTE;
  if (image.format == asset::ImageFormat::Rgba8Unorm) internal = GL_RGBA8;
  if (image.format == asset::ImageFormat::Rgba32Float) internal = GL_RGBA16F, type = GL_FLOAT;
  // Icons are drawn well below their size: a full chain of levels keeps them from shimmering.
  const std::uint32_t levels = 1 + std::uint32_t(std::floor(std::log2(double(std::max(image.width, image.height)))));
  // Example for the level count: 256x64 has log2(256) = 8, so 9 levels down to 1x1.
  unsigned tex = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, GLsizei(levels), internal, GLsizei(image.width), GLsizei(image.height));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Halving stops at 1 per side: level 7 of a 256x64 image is 2x1. Levels beyond the full chain
  // are ignored, as the storage has no room for them.
  for (std::uint32_t l = 0; l < std::min(given, levels); ++l)
    glTextureSubImage2D(tex, GLint(l), 0, 0, GLsizei(std::max(1u, image.width >> l)),
                        GLsizei(std::max(1u, image.height >> l)), GL_RGBA, type,
                        image.data.data() + image.level_offset(l));
  if (given < levels) glGenerateTextureMipmap(tex);
  glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTextureParameteri(tex, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(tex, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Ids count up and are not taken from the OpenGL name, which the driver may reuse after a
  // deletion.
  const std::uint32_t id = next_image_++;
  images_[id] = tex;
  return id;
}

// An unknown id does nothing. Image quads that still carry a destroyed id are drawn with the white
// texture.
void UiRenderer::destroy_image(std::uint32_t id) {
  auto it = images_.find(id);
  if (it == images_.end()) return;
  glDeleteTextures(1, &it->second);
  images_.erase(it);
}

void UiRenderer::sync_asset_images(const std::vector<AssetImage>& in_use) {
  std::unordered_set<std::uint64_t> used;
  for (const AssetImage& a : in_use) {
    // Marked before the null check, so an asset listed without its image keeps a texture it
    // already has.
    used.insert(a.asset_id);
    if (!a.image || asset_images_.count(a.asset_id) || failed_assets_.count(a.asset_id)) continue;
    try {
      // The right side is evaluated first, so when create_image throws no empty entry is left in
      // the map.
      asset_images_[a.asset_id] = create_image(*a.image);
    } catch (const std::invalid_argument& e) {
      failed_assets_.insert(a.asset_id);
      spdlog::warn("UiRenderer: image asset {} not shown: {}", a.asset_id, e.what());
    }
  }
  for (auto it = asset_images_.begin(); it != asset_images_.end();) {
    if (used.count(it->first)) {
      ++it;
      continue;
    }
    destroy_image(it->second);
    it = asset_images_.erase(it);
  }
  // Forgetting failures of assets no longer listed lets them be tried, and logged, again when they
  // return.
  std::erase_if(failed_assets_, [&](std::uint64_t id) { return !used.count(id); });
}

std::optional<std::uint32_t> UiRenderer::asset_image(std::uint64_t asset_id) const {
  auto it = asset_images_.find(asset_id);
  if (it == asset_images_.end()) return std::nullopt;
  return it->second;
}

// Keeps pages_ parallel to the atlas pages, because a glyph quad's `texture` is an index into
// both. Clears each page's dirty flag once its pixels are uploaded.
void UiRenderer::upload_atlas(GlyphAtlas& atlas) {
  auto& pages = atlas.pages();
  // Surplus textures are deleted here because resize would only drop their names.
  while (pages_.size() > pages.size()) {
    glDeleteTextures(1, &pages_.back().tex);
    pages_.pop_back();
  }
  pages_.resize(pages.size());
  // Rows are tightly packed single bytes; with the default alignment of 4, a page 510 wide would
  // be read as if its rows were 512 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    GlyphAtlas::Page& page = pages[i];
    PageTexture& t = pages_[i];
    // Texture storage has a fixed size, so a page of another size needs a new texture, and marking
    // it dirty forces its pixels in.
    if (!t.tex || t.width != page.width || t.height != page.height) {
      if (t.tex) glDeleteTextures(1, &t.tex);
      glCreateTextures(GL_TEXTURE_2D, 1, &t.tex);
      glTextureStorage2D(t.tex, 1, GL_R8, page.width, page.height);
      glTextureParameteri(t.tex, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTextureParameteri(t.tex, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      t.width = page.width;
      t.height = page.height;
      page.dirty = true;
    }
    if (page.dirty) {
      glTextureSubImage2D(t.tex, 0, 0, 0, t.width, t.height, GL_RED, GL_UNSIGNED_BYTE, page.pixels.data());
      page.dirty = false;
    }
  }
}

void UiRenderer::draw(const std::vector<UiQuad>& quads, GlyphAtlas& atlas, Vec2 viewport, bool target_srgb) {
  // Reset before the early return, so last_draw_calls reports 0 for a frame that draws nothing.
  draw_calls_ = 0;
  if (!program_ || quads.empty() || viewport.x <= 0 || viewport.y <= 0) return;
  upload_atlas(atlas);

  vertices_.clear();
  vertices_.reserve(quads.size() * 6 * kFloatsPerVertex);
  for (const UiQuad& q : quads) {
    Vec2 uv0 = q.uv_min, uv1 = q.uv_max;
    // Glyph coordinates arrive in texels: 64 on a page 512 wide becomes 0.125. The sizes come from
    // pages_, so upload_atlas must have run.
    if (q.kind == QuadKind::Glyph && q.texture < pages_.size()) {
      const float pw = float(pages_[q.texture].width), ph = float(pages_[q.texture].height);
      uv0 = {uv0.x / pw, uv0.y / ph};
      uv1 = {uv1.x / pw, uv1.y / ph};
    }
    const float kind = float(int(q.kind));
    auto vert = [&](float x, float y, float u, float v) {
      const float f[kFloatsPerVertex] = {x,
                                         y,
                                         u,
                                         v,
                                         q.color.r,
                                         q.color.g,
                                         q.color.b,
                                         q.color.a,
                                         q.clip_min.x,
                                         q.clip_min.y,
                                         q.clip_max.x,
                                         q.clip_max.y,
                                         kind};
      vertices_.insert(vertices_.end(), f, f + kFloatsPerVertex);
    };
    // Two triangles along the diagonal from min to max. The run drawing below relies on exactly
    // six vertices per quad.
    vert(q.min.x, q.min.y, uv0.x, uv0.y);
    vert(q.max.x, q.min.y, uv1.x, uv0.y);
    vert(q.max.x, q.max.y, uv1.x, uv1.y);
    vert(q.min.x, q.min.y, uv0.x, uv0.y);
    vert(q.max.x, q.max.y, uv1.x, uv1.y);
    vert(q.min.x, q.max.y, uv0.x, uv1.y);
  }
  const std::size_t bytes = vertices_.size() * sizeof(float);
  // Reserving twice the need avoids reallocating on small growth: 10 quads take 3120 bytes and
  // reserve 6240, enough for 20.
  if (bytes > vbo_capacity_) {
    vbo_capacity_ = bytes * 2;
    glNamedBufferData(vbo_, GLsizeiptr(vbo_capacity_), nullptr, GL_DYNAMIC_DRAW);
  }
  glNamedBufferSubData(vbo_, 0, GLsizeiptr(bytes), vertices_.data());

  glUseProgram(program_);
  glUniform2f(loc_viewport_, viewport.x, viewport.y);
  glUniform1i(loc_encode_, target_srgb ? 0 : 1);
  glUniform1i(loc_image_, 0);
  glUniform1i(loc_atlas_, 1);
  glBindVertexArray(vao_);
  // Depth test, culling and blending stay as set here after the call; only the sRGB switch, vertex
  // array and program are reset at the end.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha uses factor one for the source so coverage adds up: 0.5 over 0.5 gives 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (target_srgb) glEnable(GL_FRAMEBUFFER_SRGB);

  // One draw per run of quads that agree on the image texture and the atlas page (solid quads join any run).
  auto image_of = [&](const UiQuad& q) -> unsigned {
    // 0 means the quad does not care which image is bound, so it never splits a run.
    if (q.kind != QuadKind::Image) return 0;
    auto it = images_.find(q.texture);
    return it == images_.end() ? white_ : it->second;
  };
  auto page_of = [&](const UiQuad& q) -> unsigned {
    return q.kind == QuadKind::Glyph && q.texture < pages_.size() ? pages_[q.texture].tex : 0;
  };
  std::size_t start = 0;
  unsigned image = 0, page = 0;
  // Goes one step past the end to flush the last run. Example: solid, image A, glyph, image B
  // flushes at index 3, drawing the first three together and B alone, two calls. Only neighbours
  // are merged, so the drawing order is kept.
  for (std::size_t i = 0; i <= quads.size(); ++i) {
    const unsigned img = i < quads.size() ? image_of(quads[i]) : 0;
    const unsigned pg = i < quads.size() ? page_of(quads[i]) : 0;
    const bool flush = i == quads.size() || (img && image && img != image) || (pg && page && pg != page);
    if (flush && i > start) {
      glBindTextureUnit(0, image ? image : white_);
      glBindTextureUnit(1, page ? page : pages_.front().tex);
      glDrawArrays(GL_TRIANGLES, GLint(start * 6), GLsizei((i - start) * 6));
      ++draw_calls_;
      start = i;
      // Cleared so that the lines below start the new run with the needs of quad `i` itself.
      image = page = 0;
    }
    if (img) image = img;
    if (pg) page = pg;
  }
  if (target_srgb) glDisable(GL_FRAMEBUFFER_SRGB);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace tw::ui
