// Control glyphs: keyboard caps with their labels, mouse buttons, and the buttons of the two gamepad families.
// Button glyphs are 100 x 100, the two gamepad diagrams 1452 x 940; everything is drawn at a multiple of the final
// size and shrunk for smooth edges.

#include <cmath>

#include "common/text.hpp"
#include "visual/generate.hpp"

namespace tw::content {

namespace {

constexpr int kSize = 100;
constexpr int kSS = 4;
// S is 400, so 0.01f * S is 4 canvas pixels, or one pixel of the finished glyph. The painters that
// use S need a canvas of exactly this size; the gamepad diagram takes its scale from the image
// instead.
constexpr float S = kSize * kSS;  // canvas size

const Color kCapFace = rgb(226, 226, 230);
const Color kCapSide = rgb(150, 150, 158);
const Color kCapEdge = rgb(40, 40, 46);
const Color kInk = rgb(30, 30, 36);
const Color kPad = rgb(36, 38, 44);
const Color kPadEdge = rgb(200, 200, 208);
const Color kHighlight = rgb(236, 140, 24);

// Sets the cap's outline in key_cap and the label's width limit and height in key_label, so both
// must be given the same shape.
enum class CapShape { Square, Wide, Tall };

// Paints three nested rectangles from the largest to the smallest, each covering the middle of the
// one before: edge, side, then face.
void key_cap(Image& img, CapShape shape) {
  float x0 = 0.06f * S, x1 = 0.94f * S, y0 = 0.06f * S, y1 = 0.94f * S;
  // The comma joins both assignments into the one if statement. A wide cap keeps its full width
  // and runs from y 104 to 296 on the canvas.
  if (shape == CapShape::Wide) y0 = 0.26f * S, y1 = 0.74f * S;
  if (shape == CapShape::Tall) x0 = 0.26f * S, x1 = 0.74f * S;
  const float r = 0.14f * S;
  img.fill_rounded_rect(x0, y0, x1, y1, r, kCapEdge);
  img.fill_rounded_rect(x0 + 0.03f * S, y0 + 0.03f * S, x1 - 0.03f * S, y1 - 0.03f * S, r * 0.8f, kCapSide);
  // The face stops 0.12 short of the bottom but only 0.05 short of the top, which leaves a thick
  // strip of the side colour below it and makes the cap look raised.
  img.fill_rounded_rect(x0 + 0.06f * S, y0 + 0.05f * S, x1 - 0.06f * S, y1 - 0.12f * S, r * 0.7f, kCapFace);
}

void key_label(Image& img, const Font& font, const std::string& label, CapShape shape) {
  // The limit follows the width of the face: a tall cap's face is exactly 0.36 wide (0.32 to
  // 0.68), the others' 0.76, of which the label may use 0.72.
  const float max_w = (shape == CapShape::Tall ? 0.36f : 0.72f) * S;
  // Counts code points, not bytes: an arrow is three bytes long but one symbol, so it starts at
  // 200 pixels like a single letter, while longer labels start at 144.
  int size = static_cast<int>(utf8_to_u32(label).size() <= 1 ? 0.5f * S : 0.36f * S);
  size = font.fit_size(label, size, static_cast<int>(max_w));
  // The face sits above the middle of the canvas, from 0.11 to 0.82 on a square cap, so the label
  // is centred near 0.465 rather than at 0.5.
  const float cy = (shape == CapShape::Wide ? 0.47f : 0.455f) * S;
  font.draw_centered(img, label, size, S / 2, cy, kInk);
}

// Label text, falling back to an ASCII spelling when the font lacks the symbol.
std::string pick(const Font& font, const char* symbol, const char* fallback) {
  // One missing code point rejects the whole symbol, since FreeType would otherwise draw the
  // font's missing-glyph shape. The literals must be compiled as UTF-8, because that is how they
  // are decoded here.
  for (char32_t cp : utf8_to_u32(symbol))
    if (!font.has_glyph(cp)) return fallback;
  return symbol;
}

// The highlight goes on before the dividing lines, so that the lines stay unbroken over its edges.
// With button 0 nothing is highlighted.
void mouse(Image& img, int button) {  // 0 none, 1 left, 2 middle, 3 right
  const float x0 = 0.24f * S, x1 = 0.76f * S, y0 = 0.08f * S, y1 = 0.92f * S;
  img.fill_rounded_rect(x0, y0, x1, y1, 0.25f * S, kCapEdge);
  img.fill_rounded_rect(x0 + 0.03f * S, y0 + 0.03f * S, x1 - 0.03f * S, y1 - 0.03f * S, 0.22f * S, kCapFace);
  const float split = 0.42f * S;
  if (button == 1) img.fill_rounded_rect(x0 + 0.03f * S, y0 + 0.03f * S, S / 2, split, 0.2f * S, kHighlight);
  if (button == 3) img.fill_rounded_rect(S / 2, y0 + 0.03f * S, x1 - 0.03f * S, split, 0.2f * S, kHighlight);
  img.fill_rect(x0, split - 0.012f * S, x1, split + 0.012f * S, kCapEdge);
  img.fill_rect(S / 2 - 0.012f * S, y0, S / 2 + 0.012f * S, split, kCapEdge);
  // The wheel is painted last because it lies on top of the vertical line. It is present for all
  // buttons and only its colour changes.
  img.fill_rounded_rect(S / 2 - 0.045f * S, 0.2f * S, S / 2 + 0.045f * S, 0.34f * S, 0.04f * S,
                        button == 2 ? kHighlight : kCapSide);
}

// The two discs differ by 0.04 in radius, which leaves a rim 16 canvas pixels wide, or 4 in the
// finished glyph.
void round_button(Image& img, const Font& font, const std::string& label, Color fill, Color ink) {
  img.fill_circle(S / 2, S / 2, 0.45f * S, kCapEdge);
  img.fill_circle(S / 2, S / 2, 0.41f * S, fill);
  if (!label.empty())
    font.draw_centered(img, label, font.fit_size(label, static_cast<int>(0.5f * S), static_cast<int>(0.6f * S)), S / 2,
                       S / 2, ink);
}

// A trigger is 320 canvas pixels tall and a bumper 176. Both are symmetric about the middle, so
// the label centre (y0 + y1) / 2 is 200 either way.
void pill_button(Image& img, const Font& font, const std::string& label, bool trigger) {
  const float y0 = trigger ? 0.1f * S : 0.28f * S, y1 = trigger ? 0.9f * S : 0.72f * S;
  img.fill_rounded_rect(0.06f * S, y0, 0.94f * S, y1, trigger ? 0.3f * S : 0.2f * S, kPadEdge);
  img.fill_rounded_rect(0.1f * S, y0 + 0.04f * S, 0.9f * S, y1 - 0.04f * S, trigger ? 0.27f * S : 0.17f * S, kPad);
  font.draw_centered(img, label, font.fit_size(label, static_cast<int>(0.36f * S), static_cast<int>(0.7f * S)), S / 2,
                     (y0 + y1) / 2, kPadEdge);
}

void stick(Image& img, const Font& font, const std::string& label, bool click) {
  img.fill_circle(S / 2, S / 2, 0.46f * S, kPadEdge);
  img.fill_circle(S / 2, S / 2, 0.42f * S, kPad);
  img.fill_ring(S / 2, S / 2, 0.28f * S, 0.32f * S, kPadEdge);
  // The label has a fixed size of 120 pixels and is not fitted. That suits the single letters
  // passed in; a longer text could run over the ring around it.
  font.draw_centered(img, label, static_cast<int>(0.3f * S), S / 2, S / 2, kPadEdge);
  if (click) {
    // arrow pressing down onto the stick
    img.fill_polygon({{0.78f * S, 0.06f * S}, {0.96f * S, 0.06f * S}, {0.87f * S, 0.2f * S}}, kHighlight);
  }
}

// Both rim bars are drawn before both inner bars. Finishing one bar at a time would leave the
// second bar's rim cutting across the first one's middle.
void dpad(Image& img, int dir) {  // -1 all, 0 up, 1 right, 2 down, 3 left
  const float a = 0.36f * S, b = 0.64f * S;
  img.fill_rect(a - 0.02f * S, 0.06f * S, b + 0.02f * S, 0.94f * S, kPadEdge);
  img.fill_rect(0.06f * S, a - 0.02f * S, 0.94f * S, b + 0.02f * S, kPadEdge);
  img.fill_rect(a, 0.1f * S, b, 0.9f * S, kPad);
  img.fill_rect(0.1f * S, a, 0.9f * S, b, kPad);
  const Point c{S / 2, S / 2};
  // Paints one arm from 0.1 to 0.3 of the canvas, measured inwards from its own edge. Up covers y
  // 40 to 120, and down mirrors it through S - m and S - t as y 280 to 360.
  auto arm = [&](int d, Color col) {
    const float t = 0.1f * S, m = 0.3f * S;
    switch (d) {
      case 0:
        img.fill_rect(a, t, b, m, col);
        break;
      case 1:
        img.fill_rect(S - m, a, S - t, b, col);
        break;
      case 2:
        img.fill_rect(a, S - m, b, S - t, col);
        break;
      case 3:
        img.fill_rect(t, a, m, b, col);
        break;
    }
  };
  // With dir -1 no arm matches, so all four come out grey here and the next loop paints them again
  // in the highlight colour.
  for (int d = 0; d < 4; ++d) arm(d, dir == d ? kHighlight : rgb(70, 72, 80));
  if (dir == -1)
    for (int d = 0; d < 4; ++d) arm(d, kHighlight);
  img.fill_circle(c.x, c.y, 0.06f * S, rgb(70, 72, 80));
}

// The callback paints over the finished disc in the same canvas coordinates, so an icon has to
// keep inside the radius of 0.41 around the centre to stay off the rim.
void small_icon_button(Image& img, const std::function<void(Image&)>& draw) {
  img.fill_circle(S / 2, S / 2, 0.45f * S, kPadEdge);
  img.fill_circle(S / 2, S / 2, 0.41f * S, kPad);
  draw(img);
}

// The bars are centred at 0.36, 0.49 and 0.62 of the height, each 0.06 thick, which leaves gaps of
// 0.07.
void menu_lines(Image& img) {
  for (int i = 0; i < 3; ++i)
    img.fill_rect(0.32f * S, (0.36f + 0.13f * i) * S - 0.03f * S, 0.68f * S, (0.36f + 0.13f * i) * S + 0.03f * S,
                  kPadEdge);
}

void view_squares(Image& img) {
  img.fill_rect(0.3f * S, 0.3f * S, 0.58f * S, 0.58f * S, kPadEdge);
  // Hollows out the first square. The second one is drawn afterwards and left solid, so it hides
  // the corner where they overlap and appears to lie in front.
  img.fill_rect(0.34f * S, 0.34f * S, 0.54f * S, 0.54f * S, kPad);
  img.fill_rect(0.42f * S, 0.42f * S, 0.7f * S, 0.7f * S, kPadEdge);
}

void share_arrow(Image& img) {
  img.fill_rect(0.32f * S, 0.5f * S, 0.68f * S, 0.7f * S, kPadEdge);
  // Starts at the same height as the outer rectangle, so the box gets sides and a floor but no top
  // edge. The shaft must come later, or this fill would erase its lower end.
  img.fill_rect(0.36f * S, 0.5f * S, 0.64f * S, 0.66f * S, kPad);
  img.fill_rect(0.47f * S, 0.32f * S, 0.53f * S, 0.58f * S, kPadEdge);
  img.fill_polygon({{0.38f * S, 0.38f * S}, {0.5f * S, 0.24f * S}, {0.62f * S, 0.38f * S}}, kPadEdge);
}

// The gamepad seen from the front, for the diagrams; W x H canvas. The detailed diagram names every control.
void controller_diagram(Image& img, const Font* font) {
  // The size comes from the image because this canvas is 2904 x 1880 rather than S x S. That makes
  // u equal to 2, so 80 * u is 160 canvas pixels and 80 in the finished picture.
  const float W = static_cast<float>(img.width()), H = static_cast<float>(img.height());
  const float u = H / 940.0f;  // one unit per pixel of the final image
  const Color body = rgb(58, 60, 68), rim = rgb(200, 200, 208), ink = rgb(235, 235, 240);
  // The centre is a little below the middle to leave room at the top for the triggers and, in the
  // detailed version, for the labels 460 units above it.
  const float cx = W / 2, cy = H * 0.52f;
  // Draws the two grips and the slab between them in one colour, with every edge moved outwards by
  // grow units.
  auto body_shape = [&](float grow, Color c) {
    img.fill_circle(cx - 330 * u, cy + 60 * u, (250 + grow) * u, c);
    img.fill_circle(cx + 330 * u, cy + 60 * u, (250 + grow) * u, c);
    img.fill_rounded_rect(cx - 420 * u - grow * u, cy - 210 * u - grow * u, cx + 420 * u + grow * u,
                          cy + 170 * u + grow * u, (120 + grow) * u, c);
  };
  // shoulder buttons and triggers behind the body
  img.fill_rounded_rect(cx - 560 * u, cy - 330 * u, cx - 300 * u, cy - 180 * u, 60 * u, rim);
  img.fill_rounded_rect(cx + 300 * u, cy - 330 * u, cx + 560 * u, cy - 180 * u, 60 * u, rim);
  img.fill_rounded_rect(cx - 520 * u, cy - 420 * u, cx - 360 * u, cy - 300 * u, 50 * u, rgb(150, 150, 160));
  img.fill_rounded_rect(cx + 360 * u, cy - 420 * u, cx + 520 * u, cy - 300 * u, 50 * u, rgb(150, 150, 160));
  // The whole silhouette is painted 12 units larger in the rim colour and then again at its true
  // size. Only the outer border remains, with no rim lines where the three parts overlap.
  body_shape(12, rim);
  body_shape(0, body);
  // sticks, d-pad, face buttons, centre buttons
  const Point ls{cx - 330 * u, cy - 60 * u}, rs{cx + 150 * u, cy + 110 * u}, dp{cx - 150 * u, cy + 110 * u},
      fb{cx + 330 * u, cy - 60 * u};
  // Sticks, pad and buttons are placed relative to the body's centre, so they move along when cx
  // or cy changes.
  for (const Point p : {ls, rs}) {
    img.fill_circle(p.x, p.y, 80 * u, rim);
    img.fill_circle(p.x, p.y, 68 * u, rgb(36, 38, 44));
    img.fill_ring(p.x, p.y, 44 * u, 52 * u, rim);
  }
  img.fill_rect(dp.x - 24 * u, dp.y - 75 * u, dp.x + 24 * u, dp.y + 75 * u, rim);
  img.fill_rect(dp.x - 75 * u, dp.y - 24 * u, dp.x + 75 * u, dp.y + 24 * u, rim);
  const Color abxy[4] = {rgb(90, 180, 60), rgb(210, 60, 50), rgb(60, 120, 220), rgb(230, 190, 40)};
  // Offsets from the centre of the group in units, with y growing downwards: A is below, B right,
  // X left and Y above. The index ties together the colours, positions and names, so the three
  // arrays must keep the same order.
  const Point face[4] = {{0, 75}, {75, 0}, {-75, 0}, {0, -75}};
  const char* names[4] = {"A", "B", "X", "Y"};
  for (int i = 0; i < 4; ++i) {
    img.fill_circle(fb.x + face[i].x * u, fb.y + face[i].y * u, 38 * u, abxy[i]);
    if (font)
      font->draw_centered(img, names[i], static_cast<int>(40 * u), fb.x + face[i].x * u, fb.y + face[i].y * u, ink);
  }
  img.fill_circle(cx - 90 * u, cy - 80 * u, 24 * u, rim);
  img.fill_circle(cx + 90 * u, cy - 80 * u, 24 * u, rim);
  img.fill_circle(cx, cy - 150 * u, 36 * u, rgb(120, 122, 130));
  // Only text follows, so without a font the picture has the same shapes and no labels.
  if (!font) return;
  const int label = static_cast<int>(44 * u);
  font->draw_centered(img, "LT", label, cx - 440 * u, cy - 460 * u, ink);
  font->draw_centered(img, "RT", label, cx + 440 * u, cy - 460 * u, ink);
  // These labels lie in the middle of the light shoulder buttons and need dark ink; LT and RT
  // stand above the triggers and use the light one.
  font->draw_centered(img, "LB", label, cx - 430 * u, cy - 255 * u, rgb(30, 30, 36));
  font->draw_centered(img, "RB", label, cx + 430 * u, cy - 255 * u, rgb(30, 30, 36));
  font->draw_centered(img, "L", label, ls.x, ls.y, ink);
  font->draw_centered(img, "R", label, rs.x, rs.y, ink);
  font->draw_centered(img, "View", static_cast<int>(30 * u), cx - 90 * u, cy - 30 * u, ink);
  font->draw_centered(img, "Menu", static_cast<int>(30 * u), cx + 90 * u, cy - 30 * u, ink);
}

}  // namespace

// First collects every glyph as a job and then draws them in parallel. The jobs hold references to
// the local font, which works because parallel_for joins its threads before this function returns.
void generate_glyphs(GenContext& ctx) {
  Font font(ctx.font_path);
  struct Job {
    std::string path;
    std::function<void(Image&)> draw;
    // The defaults give the 400 x 400 canvas that the painters based on S expect, so most entries
    // need only a path and a painter.
    int width = kSize, height = kSize, supersample = kSS;
  };
  std::vector<Job> jobs;
  const std::string kb = "buttons/keyboard_mouse/";
  auto key = [&](const std::string& name, const std::string& label, CapShape shape = CapShape::Square) {
    // The label and shape are copied because the job runs long after this call has ended; only the
    // font, which outlives all jobs, is held by reference.
    jobs.push_back({kb + name + ".ktx2", [&font, label, shape](Image& img) {
                      key_cap(img, shape);
                      key_label(img, font, label, shape);
                    }});
  };
  for (int i = 0; i <= 9; ++i) key(std::to_string(i), std::to_string(i));
  for (char c = 'A'; c <= 'Z'; ++c) key(std::string(1, c), std::string(1, c));
  for (int i = 1; i <= 12; ++i) key("F" + std::to_string(i), "F" + std::to_string(i));
  key("Alt", "Alt");
  // pick runs now, while the list is built, so the choice between symbol and fallback is already
  // fixed when the job draws.
  key("Arrow_Down", pick(font, "\u2193", "v"));
  key("Arrow_Left", pick(font, "\u2190", "<"));
  key("Arrow_Right", pick(font, "\u2192", ">"));
  key("Arrow_Up", pick(font, "\u2191", "^"));
  key("Asterisk", "*");
  key("Backspace", "Back");
  key("Backspace_Alt", pick(font, "\u232B", "Bksp"));
  key("Bracket_Left", "[");
  key("Bracket_Right", "]");
  key("Caps_Lock", "Caps");
  key("Command", pick(font, "\u2318", "Cmd"));
  key("Ctrl", "Ctrl");
  key("Del", "Del");
  key("End", "End");
  key("Enter", "Enter");
  key("Enter_Alt", pick(font, "\u21B5", "Ent"));
  key("Enter_Tall", pick(font, "\u21B5", "Ent"), CapShape::Tall);
  key("Esc", "Esc");
  key("Home", "Home");
  key("Insert", "Ins");
  key("Mark_Left", "<");
  key("Mark_Right", ">");
  key("Minus", "-");
  key("Num_Lock", "Num");
  key("Page_Down", "PgDn");
  key("Page_Up", "PgUp");
  key("Plus", "+");
  key("Plus_Tall", "+", CapShape::Tall);
  key("Print_Screen", "PrtSc");
  key("Question", "?");
  key("Quote", "'");
  key("Semicolon", ";");
  key("Shift", "Shift");
  key("Shift_Alt", pick(font, "\u21E7", "Shft"));
  key("Slash", "/");
  key("Space", "Space", CapShape::Wide);
  key("Tab", "Tab");
  key("Tilda", "~");
  key("Win", pick(font, "\u229E", "Win"));
  // The first element spells out std::pair so that the list's type can be deduced; the others then
  // need only braces.
  for (auto [name, button] : {std::pair{"Mouse_Left", 1}, {"Mouse_Middle", 2}, {"Mouse_Right", 3}, {"Mouse_Simple", 0}})
    jobs.push_back({kb + name + ".ktx2", [button](Image& img) { mouse(img, button); }});

  const std::string xb = "buttons/xbox_series/";
  const Color green = rgb(90, 180, 60), red = rgb(210, 60, 50), blue = rgb(60, 120, 220), yellow = rgb(230, 190, 40);
  auto add = [&](const std::string& path, std::function<void(Image&)> draw) {
    jobs.push_back({path, std::move(draw)});
  };
  add(xb + "A.ktx2", [&font, green](Image& img) { round_button(img, font, "A", green, rgb(255, 255, 255)); });
  add(xb + "B.ktx2", [&font, red](Image& img) { round_button(img, font, "B", red, rgb(255, 255, 255)); });
  add(xb + "X.ktx2", [&font, blue](Image& img) { round_button(img, font, "X", blue, rgb(255, 255, 255)); });
  // The yellow button takes dark ink, unlike the three others, because white would hardly stand
  // out on it.
  add(xb + "Y.ktx2", [&font, yellow](Image& img) { round_button(img, font, "Y", yellow, rgb(40, 40, 40)); });
  // A factor of 2 is used here: at the usual 4 the canvas would be 5808 x 3760, four times as many
  // pixels.
  jobs.push_back({xb + "Diagram.ktx2", [&font](Image& img) { controller_diagram(img, &font); }, 1452, 940, 2});
  jobs.push_back({xb + "Diagram_Simple.ktx2", [](Image& img) { controller_diagram(img, nullptr); }, 1452, 940, 2});
  add(xb + "Dpad.ktx2", [](Image& img) { dpad(img, -1); });
  add(xb + "Dpad_Up.ktx2", [](Image& img) { dpad(img, 0); });
  add(xb + "Dpad_Right.ktx2", [](Image& img) { dpad(img, 1); });
  add(xb + "Dpad_Down.ktx2", [](Image& img) { dpad(img, 2); });
  add(xb + "Dpad_Left.ktx2", [](Image& img) { dpad(img, 3); });
  add(xb + "LB.ktx2", [&font](Image& img) { pill_button(img, font, "LB", false); });
  add(xb + "RB.ktx2", [&font](Image& img) { pill_button(img, font, "RB", false); });
  add(xb + "LT.ktx2", [&font](Image& img) { pill_button(img, font, "LT", true); });
  add(xb + "RT.ktx2", [&font](Image& img) { pill_button(img, font, "RT", true); });
  add(xb + "Left_Stick.ktx2", [&font](Image& img) { stick(img, font, "L", false); });
  add(xb + "Left_Stick_Click.ktx2", [&font](Image& img) { stick(img, font, "L", true); });
  add(xb + "Right_Stick.ktx2", [&font](Image& img) { stick(img, font, "R", false); });
  add(xb + "Right_Stick_Click.ktx2", [&font](Image& img) { stick(img, font, "R", true); });
  add(xb + "Menu.ktx2", [](Image& img) { small_icon_button(img, menu_lines); });
  add(xb + "View.ktx2", [](Image& img) { small_icon_button(img, view_squares); });
  add(xb + "Share.ktx2", [](Image& img) { small_icon_button(img, share_arrow); });

  const std::string sd = "buttons/steam_deck/";
  // Red and blue are exchanged in everything under this folder before it is saved, so the colours
  // in these jobs are given in their unswapped form. This fill is written to the file as 62, 54,
  // 52.
  const Color deck = rgb(52, 54, 62), deck_ink = rgb(235, 235, 240);
  for (const char* l : {"A", "B", "X", "Y"})
    add(sd + l + ".ktx2", [&font, l, deck, deck_ink](Image& img) { round_button(img, font, l, deck, deck_ink); });
  for (const char* l : {"L1", "R1", "L4", "L5", "R4", "R5"})
    add(sd + l + ".ktx2", [&font, l](Image& img) { pill_button(img, font, l, false); });
  for (const char* l : {"L2", "R2"}) add(sd + l + ".ktx2", [&font, l](Image& img) { pill_button(img, font, l, true); });
  add(sd + "Dots.ktx2", [](Image& img) {
    small_icon_button(img, [](Image& i) {
      // Centres at 0.34, 0.5 and 0.66 of the width keep the row symmetric.
      for (int k = 0; k < 3; ++k) i.fill_circle((0.34f + 0.16f * k) * S, S / 2, 0.05f * S, kPadEdge);
    });
  });
  add(sd + "Dpad.ktx2", [](Image& img) { dpad(img, -1); });
  add(sd + "Dpad_Up.ktx2", [](Image& img) { dpad(img, 0); });
  add(sd + "Dpad_Right.ktx2", [](Image& img) { dpad(img, 1); });
  add(sd + "Dpad_Down.ktx2", [](Image& img) { dpad(img, 2); });
  add(sd + "Dpad_Left.ktx2", [](Image& img) { dpad(img, 3); });
  add(sd + "Gyro.ktx2", [](Image& img) {
    small_icon_button(img, [](Image& i) {
      i.fill_ring(S / 2, S / 2, 0.2f * S, 0.25f * S, kPadEdge);
      // The bar reaches 0.03 beyond the ring on both sides. It covers the ring, and the dot drawn
      // next covers the middle of the bar.
      i.fill_rect(0.22f * S, 0.48f * S, 0.78f * S, 0.52f * S, kHighlight);
      i.fill_circle(S / 2, S / 2, 0.07f * S, kPadEdge);
    });
  });
  add(sd + "Inventory.ktx2", [](Image& img) {
    small_icon_button(img, [](Image& i) {
      // Cells are 0.18 wide and start 0.22 apart, so the grid has gaps of 0.04 and spans 0.3 to
      // 0.7, centred on the disc.
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
          i.fill_rect((0.3f + 0.22f * c) * S, (0.3f + 0.22f * r) * S, (0.48f + 0.22f * c) * S, (0.48f + 0.22f * r) * S,
                      kPadEdge);
    });
  });
  add(sd + "Left_Stick.ktx2", [&font](Image& img) { stick(img, font, "L", false); });
  add(sd + "Left_Stick_Click.ktx2", [&font](Image& img) { stick(img, font, "L", true); });
  add(sd + "Right_Stick.ktx2", [&font](Image& img) { stick(img, font, "R", false); });
  add(sd + "Right_Stick_Click.ktx2", [&font](Image& img) { stick(img, font, "R", true); });
  for (const char* name : {"Left_Track", "Right_Track"})
    add(sd + name + ".ktx2", [&font, name](Image& img) {
      img.fill_rounded_rect(0.08f * S, 0.08f * S, 0.92f * S, 0.92f * S, 0.16f * S, kPadEdge);
      img.fill_rounded_rect(0.12f * S, 0.12f * S, 0.88f * S, 0.88f * S, 0.13f * S, kPad);
      // The first letter of the file name decides the label, so a name starting with anything but
      // L gets an R.
      font.draw_centered(img, name[0] == 'L' ? "L" : "R", static_cast<int>(0.36f * S), S / 2, S / 2, kPadEdge);
    });
  add(sd + "Menu.ktx2", [](Image& img) { small_icon_button(img, menu_lines); });
  add(sd + "Minus.ktx2", [](Image& img) {
    small_icon_button(img, [](Image& i) { i.fill_rect(0.3f * S, 0.46f * S, 0.7f * S, 0.54f * S, kPadEdge); });
  });
  add(sd + "Plus.ktx2", [](Image& img) {
    small_icon_button(img, [](Image& i) {
      i.fill_rect(0.3f * S, 0.46f * S, 0.7f * S, 0.54f * S, kPadEdge);
      i.fill_rect(0.46f * S, 0.3f * S, 0.54f * S, 0.7f * S, kPadEdge);
    });
  });
  add(sd + "Power.ktx2", [](Image& img) {
    small_icon_button(img, [](Image& i) {
      i.fill_ring(S / 2, 0.53f * S, 0.17f * S, 0.23f * S, kPadEdge);
      // Cuts a gap into the top of the ring with the background colour. It has to come after the
      // ring and before the stroke, which stands inside the gap.
      i.fill_rect(0.43f * S, 0.22f * S, 0.57f * S, 0.44f * S, kPad);
      i.fill_rect(0.47f * S, 0.22f * S, 0.53f * S, 0.5f * S, kPadEdge);
    });
  });
  add(sd + "Square.ktx2", [](Image& img) {
    small_icon_button(img, [](Image& i) {
      i.fill_rect(0.32f * S, 0.32f * S, 0.68f * S, 0.68f * S, kPadEdge);
      // Filling the middle with the disc's colour leaves an outline 0.05 thick.
      i.fill_rect(0.37f * S, 0.37f * S, 0.63f * S, 0.63f * S, kPad);
    });
  });
  add(sd + "Steam.ktx2", [](Image& img) {
    small_icon_button(img, [](Image& i) {
      i.fill_circle(0.6f * S, 0.42f * S, 0.12f * S, kPadEdge);
      i.fill_circle(0.6f * S, 0.42f * S, 0.06f * S, kPad);
      i.fill_circle(0.38f * S, 0.6f * S, 0.08f * S, kPadEdge);
      i.draw_line({0.38f * S, 0.6f * S}, {0.6f * S, 0.42f * S}, 0.05f * S, kPadEdge);
    });
  });

  // Each call works on its own canvas. What the threads share is the font, which locks itself, and
  // ctx.out, whose write is called from several threads at once.
  parallel_for(static_cast<int>(jobs.size()), ctx.threads, [&](int i) {
    const Job& job = jobs[static_cast<std::size_t>(i)];
    Image big(job.width * job.supersample, job.height * job.supersample);
    job.draw(big);
    const std::string& path = jobs[static_cast<std::size_t>(i)].path;
    // The handheld's glyphs share their shapes with the gamepad's but use the handheld's blue accents.
    if (path.rfind(sd, 0) == 0) {
      auto& px = big.pixels();
      // Pixels are four bytes in the order red, green, blue, alpha, so k and k + 2 are red and
      // blue. The orange highlight 236, 140, 24 becomes 24, 140, 236, while near-greys hardly
      // change.
      for (std::size_t k = 0; k < px.size(); k += 4) std::swap(px[k], px[k + 2]);
    }
    const auto bytes = ktx2_single(big.downsample(job.supersample));
    ctx.out->write(path, bytes);
    // The number keys 10 to 12 share their glyphs with F10 to F12.
    for (const char* n : {"10", "11", "12"})
      if (path == kb + "F" + n + ".ktx2") ctx.out->write(kb + n + ".ktx2", bytes);
  });
}

}  // namespace tw::content
