// Copies a texture to the bound target.
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_screen;
void main() { o_color = texture(u_screen, v_uv); }
#endif
