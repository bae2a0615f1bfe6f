// HDR to display: exposure, colour grading, filmic tonemapping; bloom added first. Writes into an sRGB target.
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_hdr;
layout(binding = 1) uniform sampler2D u_bloom;
uniform float u_bloom_intensity;
uniform int u_tonemapping;  // 0 none, 1 Reinhard, 2 ACES fitted, 3 filmic
uniform float u_exposure;   // EV offset of the grading
uniform vec4 u_balance;     // temperature, tint, hue, post saturation
uniform vec4 u_sections[3]; // shadows/midtones/highlights: saturation, contrast, gamma, gain
uniform vec3 u_lift;        // lift of the three sections
uniform vec2 u_midtones;    // shadows fade out over [0, x], highlights fade in over [y, 1]

// Filmic: per channel in stops about mid-grey, an S-curve that puts 0.18 at display 0.5, reaches white about
// 6.5 stops above it and has a long toe below; the curve gives display (sRGB-encoded) values, decoded here
// because the target encodes. Matches tonemap_filmic on the CPU.
float srgb_decode(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
float filmic_display(float x) {
  if (x <= 0.0) return 0.0;
  float stops = log2(x / 0.18);
  float width = mix(3.5, 2.45, smoothstep(-1.0, 1.0, stops));
  return 0.5 + 0.5 * tanh(stops / width);
}
vec3 tonemap_filmic(vec3 x) {
  return vec3(srgb_decode(filmic_display(x.r)), srgb_decode(filmic_display(x.g)), srgb_decode(filmic_display(x.b)));
}
vec3 aces(vec3 x) { return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 saturate_by(vec3 c, float s) { float l = luma(c); return vec3(l) + (c - vec3(l)) * s; }
vec3 rotate_hue(vec3 c, float a) {
  // Rodrigues rotation about the grey axis
  const vec3 k = vec3(0.57735);
  float cs = cos(a), sn = sin(a);
  return c * cs + cross(k, c) * sn + k * dot(k, c) * (1.0 - cs);
}
vec3 section(vec3 c, vec4 s, float lift) {
  c = saturate_by(c, s.x);
  c = (c - 0.18) * s.y + 0.18;  // contrast about mid-grey
  c = max(c, 0.0);
  c = pow(c, vec3(1.0 / s.z)) * s.w + lift;
  return c;
}
// smoothstep over [0, 1] that also holds for an empty range (smoothstep's edges must differ).
float smooth01(float t) {
  t = clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
vec3 grade(vec3 c) {
  c *= exp2(u_exposure);
  // White balance: warm/cool along blue-orange, tint along green-magenta.
  c *= vec3(1.0 + u_balance.x * 0.1 + u_balance.y * 0.05, 1.0 - u_balance.y * 0.1, 1.0 - u_balance.x * 0.1 + u_balance.y * 0.05);
  if (u_balance.z != 0.0) c = rotate_hue(c, u_balance.z);
  float l = luma(c);
  float ws = 1.0 - smooth01(l / max(u_midtones.x, 1e-5));
  float wh = smooth01((l - u_midtones.y) / max(1.0 - u_midtones.y, 1e-5));
  float wm = max(1.0 - ws - wh, 0.0);
  vec3 g = section(c, u_sections[0], u_lift.x) * ws + section(c, u_sections[1], u_lift.y) * wm +
           section(c, u_sections[2], u_lift.z) * wh;
  return saturate_by(g, u_balance.w);
}
void main() {
  vec3 c = texture(u_hdr, v_uv).rgb + texture(u_bloom, v_uv).rgb * u_bloom_intensity;
  c = grade(c);
  if (u_tonemapping == 1) c = c / (1.0 + c);
  else if (u_tonemapping == 2) c = aces(c);
  else if (u_tonemapping == 3) c = tonemap_filmic(c);
  o_color = vec4(clamp(c, 0.0, 1.0), 1.0);
}
#endif
