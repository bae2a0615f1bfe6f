/*
 * Does the renderer's arithmetic on the CPU: projections and picking rays, shadow cascade ranges,
 * exposure, tonemapping, colour grading, fog and bloom weights. The functions share no state and
 * work from their arguments; set_visibility_colors alone writes to its object, filling the fog
 * fields that apply_distance_fog reads in its atmospheric mode. Colours go in and come out linear,
 * except in the helpers that convert to or from display encoding.
 */
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "render/render.hpp"

namespace tw::render {

// Right-handed, clip depth 0..1 with near and far swapped: the near plane lands on 1, the far plane on 0.
glm::mat4 perspective_matrix(const PerspectiveProjection& p, float aspect) {
  return glm::perspectiveRH_ZO(p.fov, std::max(aspect, 1e-6f), p.far, p.near);
}

glm::mat4 reversed_ortho(float left, float right, float bottom, float top, float near, float far) {
  // Far and near are passed in swapped places, so depth runs the same way as in
  // perspective_matrix.
  return glm::orthoRH_ZO(left, right, bottom, top, far, near);
}

std::optional<Ray> viewport_to_world(const PerspectiveProjection& p, const transform::GlobalTransform& camera,
                                     glm::vec2 viewport_size, glm::vec2 viewport_pos) {
  if (viewport_size.x <= 0 || viewport_size.y <= 0) return std::nullopt;
  // Viewport rows grow downwards while clip space grows upwards, hence the flipped y: (400, 150)
  // in an 800 by 600 viewport becomes (0, 0.5).
  glm::vec2 ndc{viewport_pos.x / viewport_size.x * 2.0f - 1.0f, 1.0f - viewport_pos.y / viewport_size.y * 2.0f};
  glm::mat4 inv = camera.matrix * glm::inverse(perspective_matrix(p, viewport_size.x / viewport_size.y));
  glm::vec4 n = inv * glm::vec4(ndc, kNearDepth, 1.0f);
  glm::vec4 f = inv * glm::vec4(ndc, kFarDepth, 1.0f);
  if (std::abs(n.w) < 1e-12f || std::abs(f.w) < 1e-12f) return std::nullopt;
  glm::vec3 a = glm::vec3(n) / n.w, b = glm::vec3(f) / f.w;
  glm::vec3 d = b - a;
  float len = glm::length(d);
  // Written as a negation so that a NaN length is rejected too.
  if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
  // The ray starts on the near plane, not at the camera's position.
  return Ray{a, d / len};
}

std::vector<float> cascade_far_bounds(const CascadeShadowConfig& c) {
  std::uint32_t n = std::clamp<std::uint32_t>(c.num_cascades, 1, 4);
  std::vector<float> out;
  if (n == 1) return {c.maximum_distance};
  // First cascade up to its far bound, the rest spaced geometrically up to the maximum distance.
  float first = std::min(c.first_cascade_far_bound, c.maximum_distance);
  // With a first bound of 10, a maximum of 80 and 4 cascades the ratio is 8^(1/3) = 2, giving 10,
  // 20, 40, 80. The single cascade returned above, so n - 1 is not zero here.
  float ratio = std::pow(c.maximum_distance / std::max(first, 1e-3f), 1.0f / static_cast<float>(n - 1));
  float f = first;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The last bound is the configured maximum itself, free of the rounding that repeated
    // multiplication gathers.
    out.push_back(i + 1 == n ? c.maximum_distance : f);
    f *= ratio;
  }
  return out;
}

std::vector<float> cascade_near_bounds(const CascadeShadowConfig& c) {
  std::vector<float> far = cascade_far_bounds(c);
  std::vector<float> out{c.minimum_distance};
  // Each later cascade starts before the previous one ends: a far bound of 10 with an overlap of
  // 0.2 starts the next at 8.
  for (std::size_t i = 1; i < far.size(); ++i) out.push_back(far[i - 1] * (1.0f - c.overlap_proportion));
  return out;
}

float exposure_from_ev100(float ev100) { return 1.0f / (1.2f * std::exp2(ev100)); }

namespace {
// Display value (sRGB-encoded) of one channel: an S-curve in stops about mid-grey.
float filmic_display(float x) {
  if (!(x > 0.0f)) return 0.0f;
  const float stops = std::log2(x / 0.18f);
  const float t = std::clamp((stops + 1.0f) * 0.5f, 0.0f, 1.0f);
  // The width eases from 3.5 at one stop below mid-grey to 2.45 at one stop above, so highlights
  // flatten sooner than shadows. An input of 0.18 gives 0.5.
  const float width = 3.5f + (2.45f - 3.5f) * (t * t * (3.0f - 2.0f * t));
  return 0.5f + 0.5f * std::tanh(stops / width);
}
}  // namespace

glm::vec3 tonemap_filmic(glm::vec3 x) {
  return {srgb_to_linear(filmic_display(x.r)), srgb_to_linear(filmic_display(x.g)),
          srgb_to_linear(filmic_display(x.b))};
}

namespace {
float luma(glm::vec3 c) { return glm::dot(c, glm::vec3(0.2126f, 0.7152f, 0.0722f)); }
glm::vec3 saturate_by(glm::vec3 c, float s) {
  float l = luma(c);
  return glm::vec3(l) + (c - glm::vec3(l)) * s;
}
glm::vec3 section(glm::vec3 c, const ColorGradingSection& s) {
  c = saturate_by(c, s.saturation);
  c = (c - 0.18f) * s.contrast + 0.18f;
  // Contrast and saturation can push a channel below zero, where pow has no real result.
  c = glm::max(c, 0.0f);
  return glm::pow(c, glm::vec3(1.0f / s.gamma)) * s.gain + s.lift;
}
float smooth(float a, float b, float x) {
  float t = std::clamp((x - a) / std::max(b - a, 1e-5f), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
}  // namespace

glm::vec3 apply_color_grading(glm::vec3 c, const ColorGrading& g) {
  c *= std::exp2(g.exposure);
  c *= glm::vec3(1.0f + g.temperature * 0.1f + g.tint * 0.05f, 1.0f - g.tint * 0.1f,
                 1.0f - g.temperature * 0.1f + g.tint * 0.05f);
  if (g.hue != 0.0f) {
    // Rotates the colour about the grey axis by hue radians, which leaves greys unchanged.
    const glm::vec3 k(0.57735f);
    float cs = std::cos(g.hue), sn = std::sin(g.hue);
    c = c * cs + glm::cross(k, c) * sn + k * glm::dot(k, c) * (1.0f - cs);
  }
  float l = luma(c);
  // With midtones_range at 0.2 and 0.7, a luma of 0.1 is weighted half shadows, half midtones.
  float ws = 1.0f - smooth(0.0f, g.midtones_range.x, l), wh = smooth(g.midtones_range.y, 1.0f, l);
  float wm = std::max(1.0f - ws - wh, 0.0f);
  glm::vec3 out = section(c, g.shadows) * ws + section(c, g.midtones) * wm + section(c, g.highlights) * wh;
  return saturate_by(out, g.post_saturation);
}

void DistanceFog::set_visibility_colors(float visibility, glm::vec3 extinction_color, glm::vec3 inscattering_color) {
  // At the visibility distance exp(-k * d) is 1/20, so a black extinction colour lets 5% of the
  // scene through.
  const float k = std::log(20.0f) / std::max(visibility, 1e-3f);
  falloff = Falloff::Atmospheric;
  extinction = (glm::vec3(1.0f) - extinction_color) * k;
  inscattering = inscattering_color * k;
}

glm::vec3 apply_distance_fog(glm::vec3 c, float d, glm::vec3 view_dir, glm::vec3 to_sun, const DistanceFog& f) {
  glm::vec3 fog(f.color);
  if (f.directional_light_color.a > 0.0f && glm::dot(to_sun, to_sun) > 0.0f) {
    float s = std::pow(std::max(glm::dot(view_dir, to_sun), 0.0f), f.directional_light_exponent);
    fog = glm::mix(fog, glm::vec3(f.directional_light_color), s * f.directional_light_color.a);
  }
  if (f.falloff == DistanceFog::Falloff::Atmospheric) {
    glm::vec3 te = glm::exp(-d * f.extinction), ti = glm::exp(-d * f.inscattering);
    return glm::mix(c, c * te + fog * (1.0f - ti), f.color.a);
  }
  float t = std::clamp((d - f.start) / std::max(f.end - f.start, 1e-3f), 0.0f, 1.0f);
  return glm::mix(c, fog, t * f.color.a);
}

std::size_t bloom_level_count(glm::uvec2 size) {
  std::size_t n = 0;
  // Stops at five halvings or once a side is 8 or less: 32 by 32 gives 2 levels, 1920 by 1080
  // gives 5.
  for (glm::uvec2 s = size; n < 5 && s.x > 8 && s.y > 8; ++n) s = glm::max(s / 2u, glm::uvec2(1));
  return n;
}

std::vector<float> bloom_level_weights(const Bloom& b, std::size_t levels) {
  std::vector<float> w(levels, 1.0f);
  const float curvature = std::clamp(b.low_frequency_boost_curvature, 0.0f, 0.999f);
  const float hp = std::max(b.high_pass_frequency, 1e-3f);
  for (std::size_t i = 0; i < levels; ++i) {
    float m = levels > 1 ? static_cast<float>(i) / static_cast<float>(levels - 1) : 0.0f;
    // The boost grows from nothing at the first level to its full value at the last; curvature is
    // held below 1 to keep the exponent finite.
    float boost = b.low_frequency_boost * (1.0f - std::pow(1.0f - m, 1.0f / (1.0f - curvature)));
    // Full weight up to hp, fading to zero at twice hp: with hp 0.5, m = 0.75 keeps half.
    float high_pass = 1.0f - std::clamp((m - hp) / hp, 0.0f, 1.0f);
    w[i] = (1.0f + boost) * high_pass;
  }
  return w;
}

float linear_to_srgb(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
// Inverse of linear_to_srgb on 0..1, but without its clamp.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

}  // namespace tw::render
