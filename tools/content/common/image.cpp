/*
 * Draws shapes, masks and other images into a row-major buffer of four bytes per pixel with
 * straight alpha, and derives smaller or mirrored copies. The shape fills decide which pixel
 * centres they cover and pass those to blend, which clips to the canvas and composites. Circles
 * are drawn as rings and lines as polygons, or as a dot when they have no length. fill, set and
 * vertical_gradient replace pixels instead of blending.
 */
#include "common/image.hpp"

#include <algorithm>
#include <cmath>

namespace tw::content {

namespace {
// Rounds to nearest and then clamps, so values outside the byte range saturate instead of
// wrapping: 254.5 gives 255 and -3.2 gives 0.
std::uint8_t to_u8(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }
}  // namespace

// Interpolates the four channels separately, alpha included. t is not clamped, but the results
// are: from 100 to 200, t = 0.25 gives 125 and t = 2 gives 255.
Color mix(Color a, Color b, float t) {
  return {to_u8(a.r + (b.r - a.r) * t), to_u8(a.g + (b.g - a.g) * t), to_u8(a.b + (b.b - a.b) * t),
          to_u8(a.a + (b.a - a.a) * t)};
}

Color scale_rgb(Color c, float k) { return {to_u8(c.r * k), to_u8(c.g * k), to_u8(c.b * k), c.a}; }

Image::Image(int w, int h, Color fill_color) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h * 4) {
  fill(fill_color);
}

// Unlike set and blend this does no bounds check, so x and y must lie inside the image.
Color Image::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * w_ + x) * 4;
  return {px_[i], px_[i + 1], px_[i + 2], px_[i + 3]};
}

void Image::set(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  const std::size_t i = (static_cast<std::size_t>(y) * w_ + x) * 4;
  px_[i] = c.r;
  px_[i + 1] = c.g;
  px_[i + 2] = c.b;
  px_[i + 3] = c.a;
}

void Image::blend(int x, int y, Color c, float coverage) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  const float sa = c.a / 255.0f * std::clamp(coverage, 0.0f, 1.0f);
  if (sa <= 0.0f) return;
  const std::size_t i = (static_cast<std::size_t>(y) * w_ + x) * 4;
  const float da = px_[i + 3] / 255.0f;
  // oa is at least sa, which is above zero here, so the division in ch is defined. Each colour is
  // weighted by its own alpha and the sum is divided by oa to get back to straight alpha. White at
  // half coverage over opaque black has sa = 0.5 and oa = 1, so each colour channel becomes 127.5,
  // rounded to 128.
  const float oa = sa + da * (1.0f - sa);
  auto ch = [&](std::uint8_t s, std::uint8_t d) { return to_u8((s * sa + d * da * (1.0f - sa)) / oa); };
  px_[i] = ch(c.r, px_[i]);
  px_[i + 1] = ch(c.g, px_[i + 1]);
  px_[i + 2] = ch(c.b, px_[i + 2]);
  px_[i + 3] = to_u8(oa * 255.0f);
}

void Image::fill(Color c) {
  for (std::size_t i = 0; i < px_.size(); i += 4) {
    px_[i] = c.r;
    px_[i + 1] = c.g;
    px_[i + 2] = c.b;
    px_[i + 3] = c.a;
  }
}

void Image::fill_rect(float x0, float y0, float x1, float y1, Color c) {
  // A pixel is covered when its centre lies in the half-open range from x0 to x1, so rectangles
  // that share an edge neither overlap nor leave a gap. With x0 = 1.5 and x1 = 3.5 the bounds
  // become 1 and 3, which fills pixels 1 and 2.
  const int ix0 = std::max(0, static_cast<int>(std::ceil(x0 - 0.5f)));
  const int iy0 = std::max(0, static_cast<int>(std::ceil(y0 - 0.5f)));
  const int ix1 = std::min(w_, static_cast<int>(std::ceil(x1 - 0.5f)));
  const int iy1 = std::min(h_, static_cast<int>(std::ceil(y1 - 0.5f)));
  for (int y = iy0; y < iy1; ++y)
    for (int x = ix0; x < ix1; ++x) blend(x, y, c);
}

void Image::fill_rounded_rect(float x0, float y0, float x1, float y1, float radius, Color c) {
  // Limiting the radius to half the shorter side keeps the corner centres from crossing, since
  // std::clamp below needs its low bound not above its high one. A 10 by 4 box with radius 5 gets
  // radius 2.
  radius = std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2});
  const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
  const int iy1 = std::min(h_, static_cast<int>(std::ceil(y1)));
  const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
  const int ix1 = std::min(w_, static_cast<int>(std::ceil(x1)));
  for (int y = iy0; y < iy1; ++y) {
    const float py = y + 0.5f;
    for (int x = ix0; x < ix1; ++x) {
      const float px = x + 0.5f;
      if (px < x0 || px >= x1 || py < y0 || py >= y1) continue;
      // Finds the nearest point of the box shrunk by radius on each side. Along the straight edges
      // only one of dx and dy is non-zero and the pixel passes; near a corner the test becomes a
      // circle. For a 10 by 10 box at the origin with radius 3, the centre (0.5, 0.5) is compared
      // with (3, 3): 12.5 exceeds 9, so it stays empty.
      const float cx = std::clamp(px, x0 + radius, x1 - radius);
      const float cy = std::clamp(py, y0 + radius, y1 - radius);
      const float dx = px - cx, dy = py - cy;
      if (dx * dx + dy * dy <= radius * radius) blend(x, y, c);
    }
  }
}

void Image::fill_circle(float cx, float cy, float r, Color c) { fill_ring(cx, cy, -1.0f, r, c); }

void Image::fill_ring(float cx, float cy, float r_in, float r_out, Color c) {
  const int iy0 = std::max(0, static_cast<int>(std::floor(cy - r_out)));
  const int iy1 = std::min(h_, static_cast<int>(std::ceil(cy + r_out)) + 1);
  const int ix0 = std::max(0, static_cast<int>(std::floor(cx - r_out)));
  const int ix1 = std::min(w_, static_cast<int>(std::ceil(cx + r_out)) + 1);
  // A negative inner radius means no hole, as fill_circle uses it. Squaring it would turn -1 into
  // 1 and cut out the middle.
  const float in2 = r_in < 0 ? -1.0f : r_in * r_in;
  const float out2 = r_out * r_out;
  for (int y = iy0; y < iy1; ++y)
    for (int x = ix0; x < ix1; ++x) {
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      const float d2 = dx * dx + dy * dy;
      if (d2 <= out2 && d2 >= in2) blend(x, y, c);
    }
}

void Image::fill_polygon(const std::vector<Point>& pts, Color c) {
  if (pts.size() < 3) return;
  float miny = pts[0].y, maxy = pts[0].y;
  for (const auto& p : pts) {
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  const int y0 = std::max(0, static_cast<int>(std::floor(miny)));
  const int y1 = std::min(h_, static_cast<int>(std::ceil(maxy)) + 1);
  std::vector<float> xs;
  for (int y = y0; y < y1; ++y) {
    const float py = y + 0.5f;
    xs.clear();
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Point a = pts[i], b = pts[(i + 1) % pts.size()];
      // Each edge includes its end with the smaller y and excludes the other. A vertex lying
      // exactly on the scanline is thus not counted twice where the outline passes through it,
      // horizontal edges are skipped, and the division below never has a zero divisor. The number
      // of crossings stays even, as the pairing after the sort requires.
      if ((a.y <= py && b.y > py) || (b.y <= py && a.y > py))
        xs.push_back(a.x + (py - a.y) / (b.y - a.y) * (b.x - a.x));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      const int xa = std::max(0, static_cast<int>(std::ceil(xs[i] - 0.5f)));
      const int xb = std::min(w_, static_cast<int>(std::ceil(xs[i + 1] - 0.5f)));
      for (int x = xa; x < xb; ++x) blend(x, y, c);
    }
  }
}

void Image::draw_line(Point a, Point b, float width, Color c) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len <= 0.0f) {
    fill_circle(a.x, a.y, width / 2, c);
    return;
  }
  // (nx, ny) is perpendicular to the line and half the width long. From (0, 0) to (10, 0) with
  // width 4 it is (0, 2), giving a box from y = -2 to y = 2 with flat ends at a and b.
  const float nx = -dy / len * width / 2, ny = dx / len * width / 2;
  fill_polygon({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}, c);
}

void Image::vertical_gradient(Color top, Color bottom) {
  for (int y = 0; y < h_; ++y) {
    // Dividing by h_ - 1 makes the last row exactly bottom; an image of one row takes top.
    const Color c = mix(top, bottom, h_ > 1 ? static_cast<float>(y) / (h_ - 1) : 0.0f);
    for (int x = 0; x < w_; ++x) set(x, y, c);
  }
}

void Image::blit_mask(const std::vector<std::uint8_t>& mask, int mw, int mh, int x, int y, Color c) {
  for (int j = 0; j < mh; ++j)
    for (int i = 0; i < mw; ++i) {
      // The mask must hold at least mw * mh bytes, row by row. The target position may be partly
      // off the canvas, because blend clips.
      const std::uint8_t m = mask[static_cast<std::size_t>(j) * mw + i];
      if (m) blend(x + i, y + j, c, m / 255.0f);
    }
}

void Image::draw_image(const Image& src, int x, int y) {
  for (int j = 0; j < src.height(); ++j)
    for (int i = 0; i < src.width(); ++i) {
      const Color c = src.at(i, j);
      if (c.a) blend(x + i, y + j, c);
    }
}

Image Image::downsample(int factor) const {
  // Leftover columns and rows are dropped: width 10 with factor 4 gives 2 pixels made from the
  // first 8. The factor must be at least 1.
  Image out(std::max(1, w_ / factor), std::max(1, h_ / factor));
  const float n = static_cast<float>(factor * factor);
  for (int y = 0; y < out.h_; ++y)
    for (int x = 0; x < out.w_; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i) {
          const int sx = std::min(w_ - 1, x * factor + i), sy = std::min(h_ - 1, y * factor + j);
          const std::size_t k = (static_cast<std::size_t>(sy) * w_ + sx) * 4;
          const float pa = px_[k + 3];
          // Weighting by alpha keeps clear pixels from tinting the edges. One opaque red pixel
          // among three clear ones keeps red at 255, while alpha averages to 64.
          r += px_[k] * pa;
          g += px_[k + 1] * pa;
          b += px_[k + 2] * pa;
          a += pa;
        }
      if (a > 0)
        out.set(x, y, {to_u8(r / a), to_u8(g / a), to_u8(b / a), to_u8(a / n)});
      else
        out.set(x, y, {0, 0, 0, 0});
    }
  return out;
}

Image Image::half() const {
  if (w_ <= 1 && h_ <= 1) return *this;
  Image out(std::max(1, w_ / 2), std::max(1, h_ / 2));
  for (int y = 0; y < out.h_; ++y)
    for (int x = 0; x < out.w_; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          // Once one side has shrunk to 1, the clamp reads its only row or column twice, so a 4 by
          // 1 image becomes 2 by 1.
          const int sx = std::min(w_ - 1, x * 2 + i), sy = std::min(h_ - 1, y * 2 + j);
          const std::size_t k = (static_cast<std::size_t>(sy) * w_ + sx) * 4;
          for (int ch = 0; ch < 4; ++ch) sum[ch] += px_[k + ch];
        }
      const std::size_t o = (static_cast<std::size_t>(y) * out.w_ + x) * 4;
      // Each channel is a plain average, with no alpha weighting as in downsample. Adding 2 rounds
      // to nearest: a sum of 10 gives 3.
      for (int ch = 0; ch < 4; ++ch) out.px_[o + ch] = static_cast<std::uint8_t>((sum[ch] + 2) / 4);
    }
  return out;
}

Image Image::mirrored_x() const {
  Image out(w_, h_);
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) out.set(w_ - 1 - x, y, at(x, y));
  return out;
}

}  // namespace tw::content
