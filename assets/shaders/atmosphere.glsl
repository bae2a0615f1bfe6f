// Single scattering of sunlight in a planet's atmosphere along each view ray, up to the opaque depth or, for
// the sky, the ground or the top of the atmosphere. Blended with dual sources: the result is
// o_inscattering + destination * o_transmittance. The march matches atmosphere_scattering on the CPU.
#include "view_common.glsl"
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0, index = 0) out vec4 o_inscattering;
layout(location = 0, index = 1) out vec4 o_transmittance;
layout(binding = 0) uniform sampler2D u_depth;
layout(binding = 1) uniform sampler2D u_sun_transmittance;  // x: cos zenith -1..1, y: sqrt(altitude / thickness)
uniform vec4 u_rayleigh;  // scattering per metre (rgb), scale height
uniform vec4 u_mie;       // scattering, absorption, scale height, asymmetry
uniform vec4 u_radii;     // ground radius, top radius, altitude of the world origin, 1: sky pixels keep a skybox
const int kSteps = 16;
const float kPi = 3.14159265;

float sphere_distance(vec3 p, vec3 dir, float r, bool far_hit) {
  float b = dot(p, dir);
  float l = length(p);
  float disc = b * b - (l - r) * (l + r);  // factored: |p| and r are both near the planet radius
  if (disc < 0.0) return -1.0;
  float s = sqrt(disc);
  return far_hit ? -b + s : -b - s;
}

vec3 sun_transmittance(float altitude, float mu) {
  vec2 size = vec2(textureSize(u_sun_transmittance, 0));
  vec2 t = vec2(mu * 0.5 + 0.5, sqrt(clamp(altitude / (u_radii.y - u_radii.x), 0.0, 1.0)));
  return texture(u_sun_transmittance, (t * (size - 1.0) + 0.5) / size).rgb;
}

void main() {
  float d = texture(u_depth, v_uv).r;
  bool sky = d <= 0.0;  // reversed depth: nothing drawn
  if (sky && u_radii.w > 0.5) discard;
  vec4 w = u_view.inv_view_proj * vec4(v_uv * 2.0 - 1.0, d, 1.0);
  vec3 ray = w.xyz / w.w - u_view.camera_pos.xyz;
  vec3 dir = normalize(ray);
  float distance = sky ? 1e30 : length(ray);
  vec3 eye = vec3(0.0, u_radii.x + max(u_radii.z + u_view.camera_pos.y, 0.0), 0.0);
  float len = max(sphere_distance(eye, dir, u_radii.y, true), 0.0);
  float ground = sphere_distance(eye, dir, u_radii.x, false);
  if (ground > 0.0) len = min(len, ground);
  len = min(len, distance);
  vec3 to_sun = normalize(u_view.sun_dir.xyz);
  float c = dot(dir, to_sun);
  float rayleigh_phase = 3.0 / (16.0 * kPi) * (1.0 + c * c);
  float g = u_mie.w;
  float mie_phase = 3.0 / (8.0 * kPi) * (1.0 - g * g) * (1.0 + c * c) /
                    ((2.0 + g * g) * pow(max(1.0 + g * g - 2.0 * g * c, 1e-6), 1.5));
  vec3 inscattering = vec3(0.0), transmittance = vec3(1.0);
  float n2 = float(kSteps * kSteps);
  for (int i = 0; i < kSteps && len > 0.0; ++i) {
    float fi = float(i);
    float t = len * (fi + 0.5) * (fi + 0.5) / n2;
    float dt = len * (2.0 * fi + 1.0) / n2;
    vec3 p = eye + dir * t;
    float r = length(p);
    float h = max(r - u_radii.x, 0.0);
    float rho_r = exp(-h / u_rayleigh.w), rho_m = exp(-h / u_mie.z);
    vec3 sigma = u_rayleigh.rgb * rho_r + vec3((u_mie.x + u_mie.y) * rho_m);
    vec3 scatter = (u_rayleigh.rgb * rho_r * rayleigh_phase + vec3(u_mie.x * rho_m * mie_phase)) *
                   sun_transmittance(h, dot(p / r, to_sun));
    vec3 step_t = exp(-sigma * dt);
    inscattering += transmittance * scatter * (1.0 - step_t) / max(sigma, vec3(1e-12));
    transmittance *= step_t;
  }
  o_inscattering = vec4(inscattering * u_view.sun_color.rgb, 1.0);
  o_transmittance = vec4(transmittance, 1.0);
}
#endif
