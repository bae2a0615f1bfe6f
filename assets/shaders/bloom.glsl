// Bloom: bright-pass downsample (FIRST), 13-tap downsample, tent upsample added onto the finer level.
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_src;
uniform vec2 u_texel;
uniform float u_threshold;
uniform int u_mode;  // 0 first downsample with threshold, 1 downsample, 2 upsample
uniform float u_scale;  // upsample: weight of the source level
vec3 down() {
  vec3 a = texture(u_src, v_uv + u_texel * vec2(-1, -1)).rgb;
  vec3 b = texture(u_src, v_uv + u_texel * vec2(1, -1)).rgb;
  vec3 c = texture(u_src, v_uv + u_texel * vec2(-1, 1)).rgb;
  vec3 d = texture(u_src, v_uv + u_texel * vec2(1, 1)).rgb;
  vec3 e = texture(u_src, v_uv).rgb;
  return (a + b + c + d) * 0.125 + e * 0.5;
}
vec3 up() {
  vec3 s = vec3(0.0);
  s += texture(u_src, v_uv + u_texel * vec2(-1, -1)).rgb;
  s += texture(u_src, v_uv + u_texel * vec2(0, -1)).rgb * 2.0;
  s += texture(u_src, v_uv + u_texel * vec2(1, -1)).rgb;
  s += texture(u_src, v_uv + u_texel * vec2(-1, 0)).rgb * 2.0;
  s += texture(u_src, v_uv).rgb * 4.0;
  s += texture(u_src, v_uv + u_texel * vec2(1, 0)).rgb * 2.0;
  s += texture(u_src, v_uv + u_texel * vec2(-1, 1)).rgb;
  s += texture(u_src, v_uv + u_texel * vec2(0, 1)).rgb * 2.0;
  s += texture(u_src, v_uv + u_texel * vec2(1, 1)).rgb;
  return s / 16.0;
}
void main() {
  if (u_mode == 0) {
    vec3 c = down();
    float l = max(c.r, max(c.g, c.b));
    o_color = vec4(c * max(l - u_threshold, 0.0) / max(l, 1e-4), 1.0);
  } else if (u_mode == 1) {
    o_color = vec4(down(), 1.0);
  } else {
    o_color = vec4(up() * u_scale, 1.0);
  }
}
#endif
