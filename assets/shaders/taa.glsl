// Temporal anti-aliasing: the history, reprojected through the depth and last frame's view-projection, clamped to
// the current neighbourhood, blended with the jittered current frame.
#include "view_common.glsl"
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_current;
layout(binding = 1) uniform sampler2D u_history;
layout(binding = 2) uniform sampler2D u_depth;
uniform mat4 u_prev_view_proj;
uniform mat4 u_unjittered_inv_view_proj;
uniform int u_has_history;
uniform float u_blend;  // weight of the current frame
void main() {
  vec3 cur = texture(u_current, v_uv).rgb;
  if (u_has_history == 0) { o_color = vec4(cur, 1.0); return; }
  vec2 texel = 1.0 / vec2(textureSize(u_current, 0));
  vec3 lo = cur, hi = cur;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) {
      vec3 c = texture(u_current, v_uv + vec2(x, y) * texel).rgb;
      lo = min(lo, c);
      hi = max(hi, c);
    }
  float d = texture(u_depth, v_uv).r;
  vec4 w = u_unjittered_inv_view_proj * vec4(v_uv * 2.0 - 1.0, d, 1.0);  // reversed 0..1 depth
  vec4 prev = u_prev_view_proj * vec4(w.xyz / w.w, 1.0);
  vec2 puv = prev.xy / prev.w * 0.5 + 0.5;
  if (puv.x < 0.0 || puv.x > 1.0 || puv.y < 0.0 || puv.y > 1.0) { o_color = vec4(cur, 1.0); return; }
  vec3 hist = clamp(texture(u_history, puv).rgb, lo, hi);
  o_color = vec4(mix(hist, cur, u_blend), 1.0);
}
#endif
