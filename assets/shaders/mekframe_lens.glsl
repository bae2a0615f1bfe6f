// Lens: colour channels pulled apart towards the screen edges, past a vignette start.
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_screen;
uniform vec4 u_params[4];  // [0]: intensity, vignette start, vignette softness, padding
void main() {
  vec2 size = vec2(textureSize(u_screen, 0));
  float m = min(size.x, size.y);
  vec2 p = (2.0 * v_uv - 1.0) * vec2(size.x / m, size.y / m);
  float d = length(p);
  // No softness: a hard edge at the start (smoothstep leaves equal edges undefined).
  float e = u_params[0].z > 0.0 ? smoothstep(u_params[0].y, u_params[0].y + u_params[0].z, d) : step(u_params[0].y, d);
  float o = u_params[0].x * e;
  float r = texture(u_screen, v_uv + vec2(o, -o)).r;
  float g = texture(u_screen, v_uv + vec2(-o, 0.0)).g;
  float b = texture(u_screen, v_uv + vec2(0.0, o)).b;
  o_color = vec4(r, g, b, 1.0);
}
#endif
