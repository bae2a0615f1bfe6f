// Performance overlay: three numbers in a 3x5 pixel font at the top left — frame time in ms (one decimal,
// yellow), frames per second (green), entity count (white) — on a dark panel.
#include "fullscreen.glsl"
#ifdef FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_screen;
uniform vec4 u_params[4];  // [0]: frame ms, fps, entities, scale (screen pixels per font pixel)
const int FONT[11] = int[](31599, 9362, 29671, 29391, 23497, 31183, 31215, 29330, 31727, 31695, 2);
// 1 where the glyph `d` (10: decimal point) covers font cell p (x 0..2, y 0..4 from the top).
float glyph(int d, ivec2 p) {
  if (p.x < 0 || p.x > 2 || p.y < 0 || p.y > 4) return 0.0;
  if (d == 10) return (p.x == 1 && p.y == 4) ? 1.0 : 0.0;
  return float((FONT[d] >> (14 - (p.y * 3 + p.x))) & 1);
}
// Draws `value` with `decimals` digits after a point; cell is the font-pixel position inside the line.
float number(float value, int decimals, ivec2 cell) {
  int v = int(floor(max(value, 0.0) * pow(10.0, float(decimals)) + 0.5));
  int digits = 1;
  for (int t = v; t >= 10; t /= 10) ++digits;
  digits = max(digits, decimals + 1);
  int slots = digits + (decimals > 0 ? 1 : 0);
  int slot = cell.x / 4;
  if (slot >= slots || cell.x < 0) return 0.0;
  ivec2 p = ivec2(cell.x - slot * 4, cell.y);
  if (decimals > 0 && slot == digits - decimals) return glyph(10, p);
  int digit_index = slot - ((decimals > 0 && slot > digits - decimals) ? 1 : 0);  // 0 = most significant
  int power = digits - 1 - digit_index;
  int d = v;
  for (int i = 0; i < power; ++i) d /= 10;
  return glyph(d % 10, p);
}
void main() {
  vec4 c = texture(u_screen, v_uv);
  vec2 size = vec2(textureSize(u_screen, 0));
  ivec2 px = ivec2(v_uv.x * size.x, (1.0 - v_uv.y) * size.y);  // from the top left
  float s = max(u_params[0].w, 1.0);
  ivec2 cell = ivec2(floor(vec2(px) / s)) - ivec2(2, 2);
  if (cell.x >= -1 && cell.x < 40 && cell.y >= -1 && cell.y < 20) {
    c.rgb *= 0.35;  // panel
    int line = cell.y / 6;
    ivec2 lc = ivec2(cell.x, cell.y - line * 6);
    vec3 colours[3] = vec3[](vec3(1, 0.9, 0.2), vec3(0.3, 1, 0.3), vec3(1));
    float on = 0.0;
    if (line == 0) on = number(u_params[0].x, 1, lc);
    else if (line == 1) on = number(u_params[0].y, 0, lc);
    else if (line == 2) on = number(u_params[0].z, 0, lc);
    if (line < 3 && on > 0.5) c.rgb = colours[line];
  }
  o_color = c;
}
#endif
