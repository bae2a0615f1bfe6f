// Coverage volume overlay: a flat translucent tint (u_params[0], linear RGBA) that thickens towards the
// silhouette, so the shape of the solid reads from any side.
void main() {
  vec3 n = normalize(v_normal);
  vec3 v = normalize(u_view.camera_pos.xyz - v_world);
  float rim = 1.0 - abs(dot(n, v));
  vec4 c = u_params[0];
  o_color = vec4(apply_fog(c.rgb, v_world), clamp(c.a * (0.6 + 0.8 * rim * rim), 0.0, 1.0));
}
