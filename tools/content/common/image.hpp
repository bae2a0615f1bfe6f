#pragma once
// A small RGBA8 canvas for drawing icons, glyphs and interface images. Shapes are drawn without anti-aliasing;
// callers draw at a multiple of the final size and shrink with downsample(), which gives smooth edges cheaply.

#include <cstdint>
#include <vector>

namespace tw::content {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return {r, g, b, a}; }
Color mix(Color a, Color b, float t);
Color scale_rgb(Color c, float k);

struct Point {
  float x = 0, y = 0;
};

class Image {
 public:
  Image() = default;
  Image(int w, int h, Color fill = {0, 0, 0, 0});

  int width() const { return w_; }
  int height() const { return h_; }
  std::vector<std::uint8_t>& pixels() { return px_; }
  const std::vector<std::uint8_t>& pixels() const { return px_; }
  Color at(int x, int y) const;
  void set(int x, int y, Color c);
  // Source-over blend of c with coverage in [0, 1].
  void blend(int x, int y, Color c, float coverage = 1.0f);

  void fill(Color c);
  void fill_rect(float x0, float y0, float x1, float y1, Color c);
  void fill_rounded_rect(float x0, float y0, float x1, float y1, float radius, Color c);
  void fill_circle(float cx, float cy, float r, Color c);
  void fill_ring(float cx, float cy, float r_in, float r_out, Color c);
  // Even-odd scanline fill.
  void fill_polygon(const std::vector<Point>& pts, Color c);
  void draw_line(Point a, Point b, float width, Color c);
  void vertical_gradient(Color top, Color bottom);
  // Blends a coverage mask (one byte per pixel) at (x, y) in colour c.
  void blit_mask(const std::vector<std::uint8_t>& mask, int mw, int mh, int x, int y, Color c);
  // Draws src over this image at (x, y).
  void draw_image(const Image& src, int x, int y);

  // Box filter by an integer factor, averaging with premultiplied alpha.
  Image downsample(int factor) const;
  // Half size (rounding down, at least 1) for mip chains.
  Image half() const;
  // Returns the image with rows flipped horizontally (mirror about the vertical axis).
  Image mirrored_x() const;

 private:
  int w_ = 0, h_ = 0;
  std::vector<std::uint8_t> px_;
};

}  // namespace tw::content
