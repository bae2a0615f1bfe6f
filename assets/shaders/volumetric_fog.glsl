// Volumetric fog and light: a march from the camera to the surface (at most `u_max_distance`) through a uniform
// medium; sun in-scattering is shadowed by the cascades, ambient in-scattering uses the fog's ambient intensity.
#include "view_common.glsl"
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_hdr;
layout(binding = 1) uniform sampler2D u_depth;
layout(binding = 5) uniform sampler2DArrayShadow t_shadow;
uniform float u_density;
uniform float u_ambient_intensity;
uniform int u_light;  // volumetric light: sun in-scattering on
uniform float u_max_distance;
uniform int u_steps;

float sun_visibility(vec3 world) {
  if (u_view.sun_color.w < 0.5) return 1.0;
  float depth = -(u_view.view * vec4(world, 1.0)).z;
  int count = int(u_view.shadow_params.x);
  int c = shadow_cascade(depth);
  if (depth > u_view.cascade_far[count - 1]) return 1.0;
  vec4 lp = u_view.cascade_vp[c] * vec4(world, 1.0);
  // Reversed 0..1 depth, 1 towards the light. The cascades are orthographic: w is exactly 1, nothing to divide.
  vec3 p = vec3(lp.xy * 0.5 + 0.5, lp.z);
  if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z < 0.0 || p.z > 1.0) return 1.0;
  return texture(t_shadow, vec4(p.xy, float(c), p.z + 0.001));
}
void main() {
  vec3 scene = texture(u_hdr, v_uv).rgb;
  float d = texture(u_depth, v_uv).r;
  vec4 w = u_view.inv_view_proj * vec4(v_uv * 2.0 - 1.0, d, 1.0);  // reversed 0..1 depth
  vec3 end = w.xyz / w.w;
  vec3 start = u_view.camera_pos.xyz;
  vec3 ray = end - start;
  float len = min(length(ray), u_max_distance);
  vec3 dir = normalize(ray);
  float dt = len / float(u_steps);
  float jitter = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);
  float transmittance = 1.0;
  vec3 light = vec3(0.0);
  // Henyey-Greenstein phase, mild forward scattering.
  float g = 0.3;
  float cos_t = dot(dir, normalize(u_view.sun_dir.xyz));
  float phase = (1.0 - g * g) / (4.0 * 3.14159265 * pow(1.0 + g * g - 2.0 * g * cos_t, 1.5));
  // What does not change along the ray is worked out once, with the same operations in the same order.
  float step_t = exp(-u_density * dt);
  vec3 ambient_scatter = u_view.ambient.rgb * u_ambient_intensity;
  bool sunlit = u_light != 0 && u_view.sun_dir.w > 0.5;
  vec3 sun_scatter = u_view.sun_color.rgb * phase;
  for (int i = 0; i < u_steps; ++i) {
    vec3 in_scatter = ambient_scatter;
    if (sunlit) {
      vec3 p = start + dir * (float(i) + jitter) * dt;
      in_scatter += sun_scatter * sun_visibility(p);
    }
    light += transmittance * (1.0 - step_t) * in_scatter;
    transmittance *= step_t;
  }
  o_color = vec4(scene * transmittance + light, 1.0);
}
#endif
