// Belt surface: the texture slides along v by half its length per second of time, tinted by the base colour.
// u_params[0]: base colour (linear RGBA); u_tex0: the surface texture; u_time: seconds.
void main() {
  vec2 uv = fract(v_uv - vec2(0.0, u_time * 0.5));
  vec4 c = u_params[0] * texture(u_tex0, uv);
  o_color = vec4(apply_fog(c.rgb, v_world), c.a);
}
