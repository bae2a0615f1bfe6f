// Screen-space ambient occlusion from the depth prepass: view-space positions from depth, normals from their
// derivatives, a hemisphere of samples whose count follows the quality level.
#include "view_common.glsl"
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_depth;
uniform int u_samples;
uniform float u_radius;
uniform float u_thickness;
vec3 view_pos(vec2 uv) {
  float d = texture(u_depth, uv).r;
  vec4 p = inverse(u_view.proj) * vec4(uv * 2.0 - 1.0, d, 1.0);  // reversed 0..1 depth
  return p.xyz / p.w;
}
float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }
void main() {
  float d = texture(u_depth, v_uv).r;
  if (d <= 0.0) { o_color = vec4(1.0); return; }  // sky: the far plane
  vec3 p = view_pos(v_uv);
  vec3 n = normalize(cross(dFdx(p), dFdy(p)));
  if (dot(n, p) > 0.0) n = -n;
  float rot = hash(gl_FragCoord.xy) * 6.2831853;
  vec3 t = normalize(abs(n.y) < 0.99 ? cross(n, vec3(0, 1, 0)) : cross(n, vec3(1, 0, 0)));
  vec3 b = cross(n, t);
  float occluded = 0.0;
  for (int i = 0; i < u_samples; ++i) {
    float fi = float(i) + 0.5;
    float r = sqrt(fi / float(u_samples));
    float a = fi * 2.39996323 + rot;  // golden-angle spiral
    float h = sqrt(max(1.0 - r * r, 0.0));
    vec3 dir = t * (cos(a) * r) + b * (sin(a) * r) + n * h;
    vec3 s = p + dir * u_radius * mix(0.2, 1.0, fi / float(u_samples));
    vec4 c = u_view.proj * vec4(s, 1.0);
    vec2 suv = c.xy / c.w * 0.5 + 0.5;
    if (suv.x < 0.0 || suv.x > 1.0 || suv.y < 0.0 || suv.y > 1.0) continue;
    float scene_z = view_pos(suv).z;
    // Occluded when the stored surface is in front of the sample, by no more than the object thickness.
    float diff = scene_z - s.z;
    if (diff > 0.02 && diff < u_thickness + u_radius) occluded += 1.0;
  }
  o_color = vec4(vec3(1.0 - occluded / float(u_samples)), 1.0);
}
#endif
