// Sky behind all geometry: a cube image or a zenith/horizon gradient, scaled by brightness and exposure.
#include "view_common.glsl"
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 8) uniform samplerCube t_sky;
uniform int u_has_cube;
uniform vec3 u_zenith;
uniform vec3 u_horizon;
uniform float u_brightness;  // already multiplied by exposure
void main() {
  vec4 far = u_view.inv_view_proj * vec4(v_uv * 2.0 - 1.0, 0.0, 1.0);  // reversed depth: 0 is the far plane
  vec3 dir = normalize(far.xyz / far.w - u_view.camera_pos.xyz);
  vec3 c;
  if (u_has_cube != 0) {
    c = texture(t_sky, dir).rgb;
  } else {
    float t = clamp(dir.y, 0.0, 1.0);
    c = mix(u_horizon, u_zenith, sqrt(t));
    if (dir.y < 0.0) c = u_horizon * 0.6;
  }
  o_color = vec4(c * u_brightness, 1.0);
  gl_FragDepth = 0.0;  // the cleared far depth: drawn only where nothing else was
}
#endif
