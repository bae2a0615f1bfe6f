// Power view: the surface colour pulled 60 % of the way to the tint (u_params[0], linear RGBA), alpha kept.
// View materials are always unlit, so the mixed colour is the result, plus emissive and fog as on the standard
// unlit path.
vec4 material_hook(vec4 lit, HookInput h) {
  vec3 c = mix(h.base_color.rgb, u_params[0].rgb, 0.6);
  vec3 e = u_emissive;
  if ((u_flags.z & 2) != 0) e *= texture(t_emissive, h.uv).rgb;
  return vec4(apply_fog(c + e * u_view.fog_params.w, h.world_position), lit.a);
}
