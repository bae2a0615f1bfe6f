// Standard forward PBR (metallic-roughness) with cascaded sun shadows, point lights, ambient and distance fog.
// Variants: HOOK (extended material: material_hook after lighting), SURFACE_HOOK (extended material:
// material_surface before lighting), CUSTOM (own fragment body), SHADOW (depth only; with ALPHA_MASK the base
// colour's alpha below the cutoff discards).
#include "view_common.glsl"
uniform int u_base_instance;
uniform int u_skinned;

#ifdef VERTEX
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_tangent;
layout(location = 5) in uvec4 a_joints;
layout(location = 6) in vec4 a_weights;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_tangent;
#ifdef SHADOW
uniform mat4 u_light_vp;
#endif
void main() {
  mat4 model = u_instances.models[u_base_instance + gl_InstanceID];
  if (u_skinned != 0) {
    model = a_weights.x * u_joints.joint_mats[a_joints.x] + a_weights.y * u_joints.joint_mats[a_joints.y] +
            a_weights.z * u_joints.joint_mats[a_joints.z] + a_weights.w * u_joints.joint_mats[a_joints.w];
  }
  vec4 world = model * vec4(a_position, 1.0);
  mat3 nmat = transpose(inverse(mat3(model)));
  v_world = world.xyz;
  v_normal = normalize(nmat * a_normal);
  v_tangent = vec4(normalize(mat3(model) * a_tangent.xyz), a_tangent.w);
  v_uv = a_uv;
#ifdef SHADOW
  gl_Position = u_light_vp * world;
#else
  gl_Position = u_view.view_proj * world;
#endif
}
#endif

#ifdef FRAGMENT
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_tangent;
layout(location = 0) out vec4 o_color;

#ifdef SHADOW
#ifdef ALPHA_MASK
uniform vec4 u_base_color;
uniform vec4 u_mr;
uniform ivec4 u_flags;
layout(binding = 0) uniform sampler2D t_base;
void main() {
  float a = u_base_color.a;
  if ((u_flags.z & 1) != 0) a *= texture(t_base, v_uv).a;
  if (a < u_mr.z) discard;
}
#else
void main() {}
#endif
#else
uniform vec4 u_base_color;
uniform vec3 u_emissive;
uniform vec4 u_mr;     // metallic, roughness, alpha cutoff, alpha mode (0 opaque, 1 mask, 2 blend)
uniform float u_reflectance;
uniform ivec4 u_flags; // unlit, fog, texture bits (1 base, 2 emissive, 4 mr, 8 normal, 16 occlusion), double sided
uniform vec4 u_params[8];
uniform float u_time;
layout(binding = 0) uniform sampler2D t_base;
layout(binding = 1) uniform sampler2D t_emissive;
layout(binding = 2) uniform sampler2D t_mr;
layout(binding = 3) uniform sampler2D t_normal;
layout(binding = 4) uniform sampler2D t_occlusion;
layout(binding = 5) uniform sampler2DArrayShadow t_shadow;
layout(binding = 6) uniform sampler2D u_tex0;
layout(binding = 7) uniform sampler2D u_tex1;
layout(binding = 9) uniform sampler2D t_ssao;
layout(binding = 10) uniform sampler2D u_ext_tex0;
layout(binding = 11) uniform sampler2D u_ext_tex1;
layout(binding = 12) uniform sampler2D u_ext_tex2;
layout(binding = 13) uniform sampler2D u_ext_tex3;

const float PI = 3.14159265359;

struct HookInput {
  vec3 world_position;
  vec3 normal;
  vec2 uv;
  vec4 base_color;
};

// What the standard lighting reads; a surface hook may replace any of it.
struct Surface {
  vec4 base_color;
  float metallic;
  float perceptual_roughness;
  float occlusion;  // multiplies the ambient term
  float reflectance;
  vec3 normal;
  vec3 emissive;    // before exposure
};

float sun_shadow(vec3 world, vec3 n) {
  if (u_view.sun_color.w < 0.5) return 1.0;
  float depth = -(u_view.view * vec4(world, 1.0)).z;
  int count = int(u_view.shadow_params.x);
  int c = shadow_cascade(depth);
  if (depth > u_view.cascade_far[count - 1]) return 1.0;
  float texel = u_view.shadow_params.w;
  vec3 lp_world = world + n * u_view.shadow_params.z * texel * float(1 << c) * 8.0;
  vec4 lp = u_view.cascade_vp[c] * vec4(lp_world, 1.0);
  // Reversed 0..1 depth: 1 at the cascade's near plane (towards the light), 0 at its far plane. The cascades are
  // orthographic: w is exactly 1, nothing to divide.
  vec3 p = vec3(lp.xy * 0.5 + 0.5, lp.z);
  if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z < 0.0 || p.z > 1.0) return 1.0;
  float bias = u_view.shadow_params.y * 0.01;
  float sum = 0.0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      sum += texture(t_shadow, vec4(p.xy + vec2(x, y) * texel, float(c), p.z + bias));
  return sum / 9.0;
}

float d_ggx(float nh, float a) {
  float a2 = a * a;
  float d = nh * nh * (a2 - 1.0) + 1.0;
  return a2 / (PI * d * d);
}
float v_smith(float nv, float nl, float a) {
  float k = a * 0.5;
  return 0.25 / max((nv * (1.0 - k) + k) * (nl * (1.0 - k) + k), 1e-4);
}
vec3 f_schlick(float vh, vec3 f0) { return f0 + (1.0 - f0) * pow(1.0 - vh, 5.0); }

// Every lit material and light goes through here, so one stray NaN cannot reach the bloom chain (which would
// spread it into a black block). With the light straight behind the surface seen (v == -l) the half vector is
// undefined and the light adds nothing (n.l <= 0): the normal stands in. With the light straight behind the eye
// (v == l) v.h rounds to just above 1, and Schlick's pow() of the negative 1 - v.h is NaN: v.h is clamped.
vec3 brdf(vec3 n, vec3 v, vec3 l, vec3 albedo, float metallic, float rough, float reflectance) {
  vec3 vl = v + l;
  vec3 h = dot(vl, vl) > 1e-12 ? normalize(vl) : n;
  float nl = max(dot(n, l), 0.0), nv = max(dot(n, v), 1e-4), nh = max(dot(n, h), 0.0);
  float vh = clamp(dot(v, h), 0.0, 1.0);
  float a = max(rough * rough, 0.002);
  vec3 f0 = mix(vec3(0.16 * reflectance * reflectance), albedo, metallic);
  vec3 f = f_schlick(vh, f0);
  vec3 spec = d_ggx(nh, a) * v_smith(nv, nl, a) * f;
  vec3 diff = (1.0 - f) * (1.0 - metallic) * albedo / PI;
  return (diff + spec) * nl;
}

vec3 apply_fog(vec3 c, vec3 world) {
  if (u_view.fog_params.z < 0.5 || u_flags.y == 0) return c;
  vec3 to_frag = world - u_view.camera_pos.xyz;
  float d = length(to_frag);
  vec3 fog = u_view.fog_color.rgb;
  if (u_view.fog_light.a > 0.0 && u_view.sun_dir.w > 0.5 && d > 0.0) {
    float s = pow(max(dot(to_frag / d, normalize(u_view.sun_dir.xyz)), 0.0), u_view.fog_extinction.w);
    fog = mix(fog, u_view.fog_light.rgb, s * u_view.fog_light.a);
  }
  if (u_view.fog_inscatter.w > 0.5) {
    vec3 te = exp(-d * u_view.fog_extinction.rgb), ti = exp(-d * u_view.fog_inscatter.rgb);
    return mix(c, c * te + fog * (1.0 - ti), u_view.fog_color.a);
  }
  float f = clamp((d - u_view.fog_params.x) / max(u_view.fog_params.y - u_view.fog_params.x, 1e-3), 0.0, 1.0);
  return mix(c, fog, f * u_view.fog_color.a);
}

#if defined(HOOK) || defined(SURFACE_HOOK)
#include "HOOK_SOURCE"
#endif

#ifdef CUSTOM
#include "CUSTOM_SOURCE"
#else
Surface standard_surface() {
  Surface s;
  s.base_color = u_base_color;
  if ((u_flags.z & 1) != 0) s.base_color *= texture(t_base, v_uv);
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  if ((u_flags.z & 8) != 0 && length(v_tangent.xyz) > 0.0) {
    vec3 t = normalize(v_tangent.xyz - n * dot(n, v_tangent.xyz));
    vec3 b = cross(n, t) * v_tangent.w;
    vec3 tn = texture(t_normal, v_uv).xyz * 2.0 - 1.0;
    n = normalize(mat3(t, b, n) * tn);
  }
  s.normal = n;
  s.metallic = u_mr.x;
  s.perceptual_roughness = u_mr.y;
  if ((u_flags.z & 4) != 0) {
    vec4 mr = texture(t_mr, v_uv);
    s.perceptual_roughness *= mr.g;
    s.metallic *= mr.b;
  }
  s.occlusion = (u_flags.z & 16) != 0 ? texture(t_occlusion, v_uv).r : 1.0;
  s.reflectance = u_reflectance;
  s.emissive = u_emissive;
  if ((u_flags.z & 2) != 0) s.emissive *= texture(t_emissive, v_uv).rgb;
  return s;
}

vec3 lit_colour(Surface s) {
  vec3 n = s.normal, albedo = s.base_color.rgb;
  float metallic = s.metallic, rough = s.perceptual_roughness;
  float ao = s.occlusion;
  if (u_view.screen.x > 0.5) ao *= texture(t_ssao, gl_FragCoord.xy * u_view.screen.yz).r;
  vec3 v = normalize(u_view.camera_pos.xyz - v_world);
  vec3 colour = vec3(0.0);
  if (u_view.sun_dir.w > 0.5) {
    float sh = sun_shadow(v_world, n);
    colour += brdf(n, v, normalize(u_view.sun_dir.xyz), albedo, metallic, rough, s.reflectance) * u_view.sun_color.rgb * sh;
  }
  for (int i = 0; i < u_view.counts.x; ++i) {
    vec3 d = u_view.point_pos_range[i].xyz - v_world;
    float dist2 = max(dot(d, d), 1e-4);
    float range = u_view.point_pos_range[i].w;
    float fall = clamp(1.0 - pow(dist2 / (range * range), 2.0), 0.0, 1.0);
    colour += brdf(n, v, normalize(d), albedo, metallic, rough, s.reflectance) * u_view.point_color[i].rgb * fall * fall / dist2;
  }
  return colour + u_view.ambient.rgb * albedo * ao;
}

void main() {
  Surface s = standard_surface();
  HookInput h;
  h.world_position = v_world;
  h.normal = s.normal;
  h.uv = v_uv;
  h.base_color = s.base_color;
#ifdef SURFACE_HOOK
  material_surface(s, h);
#endif
  vec4 base = s.base_color;
  if (u_mr.w == 1.0 && base.a < u_mr.z) discard;
  vec3 colour = u_flags.x != 0 ? base.rgb : lit_colour(s);  // unlit: as given
  colour += s.emissive * u_view.fog_params.w;
  colour = apply_fog(colour, v_world);
  vec4 outc = vec4(colour, u_mr.w == 2.0 ? base.a : 1.0);
#ifdef HOOK
  h.normal = s.normal;
  outc = material_hook(outc, h);
#endif
  o_color = outc;
}
#endif
#endif
#endif
