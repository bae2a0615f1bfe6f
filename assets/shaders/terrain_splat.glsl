// Terrain splat: the surface of a terrain tile before lighting. A ground colour and a packed ground surface
// texture (R metallic, G roughness, B occlusion) repeat across the tile; a per-tile jitter, an optional second
// rotated sample and an optional macro sample break up the repetition, and the tile's colour map is blended
// over the ground colour.
// u_params[0]: repeats across the tile, jitter strength, macro weight, macro frequency.
// u_params[1]: colour-map weight, colour map's metres per pixel.
// u_ext_tex0: ground colour; u_ext_tex1: ground surface; u_ext_tex2: the tile's colour map (clamped).
// Features: TERRAIN_MACRO_BLEND, TERRAIN_ROTATION_BLEND, TERRAIN_SURFACE_PROPERTIES, TERRAIN_COLORMAP.

const float TERRAIN_TILE_SIZE = 512.0;
const float TERRAIN_TAU = 6.28318530718;

vec3 terrain_hash3(vec2 p) {
  vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
  vec3 p4 = p3 + dot(p3, p3.yzx + 33.33);
  return fract((p4.xxy + p4.yzz) * p4.zyx);
}

struct TerrainUv {
  vec2 a;
  vec2 b;
  vec2 macro_uv;
  float macro_weight;
};

TerrainUv terrain_uv(vec2 uv, vec3 world) {
  vec4 controls = u_params[0];
  vec2 detail = uv * max(controls.x, 1.0);
  vec3 r = terrain_hash3(floor(world.xz / TERRAIN_TILE_SIZE));
  TerrainUv t;
  t.a = detail + (r.xy - 0.5) * controls.y;
  t.b = t.a;
  t.macro_uv = detail;
  t.macro_weight = 0.0;
#ifdef TERRAIN_ROTATION_BLEND
  float angle = (r.z - 0.5) * TERRAIN_TAU;
  t.b = mat2(cos(angle), -sin(angle), sin(angle), cos(angle)) * t.a;
#endif
#ifdef TERRAIN_MACRO_BLEND
  t.macro_weight = clamp(controls.z, 0.0, 1.0);
  t.macro_uv = detail * max(controls.w, 0.0001) + vec2(r.y, r.x);
#endif
  return t;
}

vec4 terrain_sample(sampler2D tex, TerrainUv t) {
  vec4 c = texture(tex, t.a);
#ifdef TERRAIN_ROTATION_BLEND
  c = mix(c, texture(tex, t.b), 0.5);
#endif
#ifdef TERRAIN_MACRO_BLEND
  c.rgb = mix(c.rgb, texture(tex, t.macro_uv).rgb, t.macro_weight);
#endif
  return c;
}

void material_surface(inout Surface s, HookInput h) {
  TerrainUv t = terrain_uv(h.uv, h.world_position);
  vec3 base = terrain_sample(u_ext_tex0, t).rgb;
#ifdef TERRAIN_COLORMAP
  base = mix(base, texture(u_ext_tex2, h.uv).rgb, clamp(u_params[1].x, 0.0, 1.0));
#endif
  s.base_color = vec4(clamp(base, 0.0, 1.0), 1.0);
#ifdef TERRAIN_SURFACE_PROPERTIES
  vec4 surface = terrain_sample(u_ext_tex1, t);
  s.metallic = clamp(surface.x, 0.0, 1.0);
  s.perceptual_roughness = clamp(surface.y, 0.045, 1.0);
  s.occlusion *= clamp(surface.z, 0.0, 1.0);
#endif
}
