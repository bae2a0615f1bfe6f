// Saturation that differs inside a mask (highlighted things) from the rest of the world; runs on the HDR image,
// so values above 1 keep their hue, and never goes below 0.
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_screen;
layout(binding = 1) uniform sampler2D u_input0;  // mask
uniform vec4 u_params[4];  // [0]: world saturation, highlight saturation
void main() {
  vec4 c = texture(u_screen, v_uv);
  float k = texture(u_input0, v_uv).r;
  float l = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  float s = u_params[0].x + (u_params[0].y - u_params[0].x) * k;
  o_color = vec4(max(vec3(l) + (c.rgb - vec3(l)) * s, vec3(0.0)), c.a);
}
#endif
