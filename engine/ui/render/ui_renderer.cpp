#include "ui/render/ui_renderer.hpp"

#include <epoxy/gl.h>

#include "gl/program.hpp"

#include <string>

namespace tw::ui {
namespace {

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

  glCreateVertexArrays(1, &vao_);
  glCreateBuffers(1, &vbo_);
  glVertexArrayVertexBuffer(vao_, 0, vbo_, 0, kFloatsPerVertex * sizeof(float));
  const int sizes[5] = {2, 2, 4, 4, 1};
  int offset = 0;
  for (unsigned a = 0; a < 5; ++a) {
    glEnableVertexArrayAttrib(vao_, a);
    glVertexArrayAttribFormat(vao_, a, sizes[a], GL_FLOAT, GL_FALSE, unsigned(offset) * sizeof(float));
    glVertexArrayAttribBinding(vao_, a, 0);
    offset += sizes[a];
  }

  const std::uint8_t white[4] = {255, 255, 255, 255};
  glCreateTextures(GL_TEXTURE_2D, 1, &white_);
  glTextureStorage2D(white_, 1, GL_SRGB8_ALPHA8, 1, 1);
  glTextureSubImage2D(white_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
}

UiRenderer::~UiRenderer() {
  for (auto& [id, tex] : images_) glDeleteTextures(1, &tex);
  if (atlas_tex_) glDeleteTextures(1, &atlas_tex_);
  glDeleteTextures(1, &white_);
  glDeleteBuffers(1, &vbo_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgram(program_);
}

std::uint32_t UiRenderer::create_image(int width, int height, const std::uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) throw std::invalid_argument("UiRenderer: empty image");
  unsigned tex = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, 1, GL_SRGB8_ALPHA8, width, height);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTextureSubImage2D(tex, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTextureParameteri(tex, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(tex, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const std::uint32_t id = next_image_++;
  images_[id] = tex;
  return id;
}

void UiRenderer::destroy_image(std::uint32_t id) {
  auto it = images_.find(id);
  if (it == images_.end()) return;
  glDeleteTextures(1, &it->second);
  images_.erase(it);
}

void UiRenderer::draw(const std::vector<UiQuad>& quads, GlyphAtlas& atlas, Vec2 viewport, bool target_srgb) {
  draw_calls_ = 0;
  if (!program_ || quads.empty() || viewport.x <= 0 || viewport.y <= 0) return;

  if (!atlas_tex_ || atlas_w_ != atlas.width() || atlas_h_ != atlas.height()) {
    if (atlas_tex_) glDeleteTextures(1, &atlas_tex_);
    glCreateTextures(GL_TEXTURE_2D, 1, &atlas_tex_);
    glTextureStorage2D(atlas_tex_, 1, GL_R8, atlas.width(), atlas.height());
    glTextureParameteri(atlas_tex_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(atlas_tex_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    atlas_w_ = atlas.width();
    atlas_h_ = atlas.height();
    atlas.dirty = true;
  }
  if (atlas.dirty) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(atlas_tex_, 0, 0, 0, atlas_w_, atlas_h_, GL_RED, GL_UNSIGNED_BYTE, atlas.pixels().data());
    atlas.dirty = false;
  }

  vertices_.clear();
  vertices_.reserve(quads.size() * 6 * kFloatsPerVertex);
  for (const UiQuad& q : quads) {
    Vec2 uv0 = q.uv_min, uv1 = q.uv_max;
    if (q.kind == QuadKind::Glyph) {
      uv0 = {uv0.x / float(atlas_w_), uv0.y / float(atlas_h_)};
      uv1 = {uv1.x / float(atlas_w_), uv1.y / float(atlas_h_)};
    }
    const float kind = float(int(q.kind));
    auto vert = [&](float x, float y, float u, float v) {
      const float f[kFloatsPerVertex] = {x, y, u, v, q.color.r, q.color.g, q.color.b, q.color.a,
                                         q.clip_min.x, q.clip_min.y, q.clip_max.x, q.clip_max.y, kind};
      vertices_.insert(vertices_.end(), f, f + kFloatsPerVertex);
    };
    vert(q.min.x, q.min.y, uv0.x, uv0.y);
    vert(q.max.x, q.min.y, uv1.x, uv0.y);
    vert(q.max.x, q.max.y, uv1.x, uv1.y);
    vert(q.min.x, q.min.y, uv0.x, uv0.y);
    vert(q.max.x, q.max.y, uv1.x, uv1.y);
    vert(q.min.x, q.max.y, uv0.x, uv1.y);
  }
  const std::size_t bytes = vertices_.size() * sizeof(float);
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
  glBindTextureUnit(1, atlas_tex_);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (target_srgb) glEnable(GL_FRAMEBUFFER_SRGB);

  // One draw per run of quads that share the image texture (solid and glyph quads share any run).
  std::size_t start = 0;
  unsigned bound = 0;
  auto texture_of = [&](const UiQuad& q) -> unsigned {
    if (q.kind != QuadKind::Image) return 0;
    auto it = images_.find(q.texture);
    return it == images_.end() ? white_ : it->second;
  };
  for (std::size_t i = 0; i <= quads.size(); ++i) {
    const unsigned tex = i < quads.size() ? texture_of(quads[i]) : 0;
    const bool flush = i == quads.size() || (tex != 0 && bound != 0 && tex != bound);
    if (flush && i > start) {
      glBindTextureUnit(0, bound ? bound : white_);
      glDrawArrays(GL_TRIANGLES, GLint(start * 6), GLsizei((i - start) * 6));
      ++draw_calls_;
      start = i;
      bound = 0;
    }
    if (i < quads.size() && tex != 0) bound = tex;
  }
  if (target_srgb) glDisable(GL_FRAMEBUFFER_SRGB);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace tw::ui
