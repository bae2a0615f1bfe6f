// Interface images: the two crosshairs (one file content), the studio logo, the main-menu background and the
// window icon in its four containers (PNG, ICO, WebP, KTX2).

#include <cmath>
#include <cstring>

#include <stb_image_write.h>
#include <webp/encode.h>

#include "common/text.hpp"
#include "visual/generate.hpp"

namespace tw::content {

namespace {

// Draws each picture with shapes on an Image and hands the pixels to an encoder. The crosshair,
// logo and icon are painted at four times their final size and reduced at the end, which smooths
// their edges, while the menu background is painted at its final size. Later shapes cover earlier
// ones, so the order of the drawing calls is part of each picture. This PNG encoder serves both
// the standalone icon and the entries of the ICO container; with fewer than four channels it first
// copies the leading bytes of each pixel into a packed buffer.
std::vector<std::uint8_t> png_bytes(const Image& img, int channels) {
  std::vector<std::uint8_t> data;
  if (channels == 4)
    data = img.pixels();
  else {
    for (std::size_t i = 0; i < img.pixels().size(); i += 4)
      data.insert(data.end(), img.pixels().begin() + i, img.pixels().begin() + i + channels);
  }
  std::vector<std::uint8_t> out;
  auto sink = [](void* ctx, void* d, int size) {
    auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<std::uint8_t*>(d), static_cast<std::uint8_t*>(d) + size);
  };
  if (!stbi_write_png_to_func(sink, &out, img.width(), img.height(), channels, data.data(), img.width() * channels))
    throw std::runtime_error("PNG encoding failed");
  return out;
}

// Shown at 76 x 76 logical pixels, tinted half-transparent white: a white mark with a soft dark outline.
Image crosshair() {
  // Working size; the reduction by 4 returns 128 x 128. Shapes are fractions of S, so they keep
  // their proportions if it changes together with the image size.
  const float S = 512;
  Image img(512, 512);
  const Color edge = rgb(0, 0, 0, 170), white = rgb(255, 255, 255, 235);
  // The dark shape goes first and is wider, so a rim of it stays visible around the white one:
  // 0.02 * 512 is about 10 pixels here, 2.5 after the reduction.
  img.fill_ring(S / 2, S / 2, 0.16f * S, 0.24f * S, edge);
  img.fill_ring(S / 2, S / 2, 0.18f * S, 0.22f * S, white);
  for (int k = 0; k < 4; ++k) {
    // Quarter turns give arms at 0, 90, 180 and 270 degrees. They start at 0.3 S, clear of the
    // ring that ends at 0.24 S.
    const float a = 3.14159265f / 2 * k;
    const Point d{std::cos(a), std::sin(a)};
    const Point p0{S / 2 + d.x * 0.3f * S, S / 2 + d.y * 0.3f * S},
        p1{S / 2 + d.x * 0.46f * S, S / 2 + d.y * 0.46f * S};
    img.draw_line(p0, p1, 0.07f * S, edge);
    img.draw_line(p0, p1, 0.035f * S, white);
  }
  img.fill_circle(S / 2, S / 2, 0.035f * S, edge);
  img.fill_circle(S / 2, S / 2, 0.02f * S, white);
  return img.downsample(4);
}

// The studio mark: a green disc with a stylised leaf and the studio's name.
Image logo(const Font& font) {
  // Reduced to 200 x 200 on return.
  const float S = 800;
  Image img(800, 800);
  img.fill_circle(S / 2, S / 2, 0.48f * S, rgb(22, 48, 30));
  img.fill_circle(S / 2, S / 2, 0.44f * S, rgb(46, 110, 58));
  img.fill_polygon({{0.5f * S, 0.14f * S}, {0.72f * S, 0.34f * S}, {0.5f * S, 0.58f * S}, {0.28f * S, 0.34f * S}},
                   rgb(150, 210, 110));
  img.draw_line({0.5f * S, 0.2f * S}, {0.5f * S, 0.6f * S}, 0.025f * S, rgb(40, 90, 45));
  font.draw_centered(img, "MOSS", static_cast<int>(0.15f * S), S / 2, 0.7f * S, rgb(235, 240, 225));
  font.draw_centered(img, "WORKS", static_cast<int>(0.09f * S), S / 2, 0.83f * S, rgb(200, 225, 190));
  return img.downsample(4);
}

// Main-menu backdrop: dusk sky, layered hills, a factory skyline and a mekframe on the ridge.
Image menu_background() {
  const int W = 1920, H = 1080;
  Image img(W, H);
  for (int y = 0; y < H; ++y) {
    const float t = static_cast<float>(y) / H;
    // Two gradients meet at t = 0.6, row 648, where both give the same orange, so no band shows.
    const Color c = t < 0.6f ? mix(rgb(24, 34, 62), rgb(214, 120, 60), t / 0.6f)
                             : mix(rgb(214, 120, 60), rgb(70, 40, 40), (t - 0.6f) / 0.4f);
    for (int x = 0; x < W; ++x) img.set(x, y, c);
  }
  img.fill_circle(1380, 610, 90, rgb(255, 200, 120, 120));
  img.fill_circle(1380, 610, 60, rgb(255, 226, 160));
  // base is the mean height of the ridge in pixels, and a larger value sits lower in the picture.
  // The sine weights add up to 1, so the crest stays within amp of base.
  auto hills = [&](float base, float amp, float f, float phase, Color c) {
    // The outline starts at the bottom left corner and ends at the bottom right, so the fill
    // covers everything below the crest.
    std::vector<Point> pts{{0, static_cast<float>(H)}};
    // The step must divide W for the last crest point to land on the right border; 1920 / 16 =
    // 120.
    for (int x = 0; x <= W; x += 16)
      pts.push_back({static_cast<float>(x),
                     base - amp * (0.6f * std::sin(x * f + phase) + 0.4f * std::sin(x * f * 2.7f + phase * 1.3f))});
    pts.push_back({static_cast<float>(W), static_cast<float>(H)});
    img.fill_polygon(pts, c);
  };
  // Layers are painted from back to front, each ridge lower and darker than the one before.
  hills(700, 60, 0.004f, 0.3f, rgb(90, 60, 70));
  hills(780, 50, 0.006f, 1.7f, rgb(60, 44, 52));
  // factory skyline
  const Color dark = rgb(30, 24, 30);
  for (int i = 0; i < 7; ++i) {
    // Index arithmetic varies the buildings without random numbers, so the skyline stays the same
    // on every run. For i = 3, x is 590, w is 70 and h is 80 + 111 % 90 = 101.
    const float x = 260.0f + i * 110.0f, w = 70.0f + (i % 3) * 25.0f, h = 80.0f + (i * 37 % 90);
    img.fill_rect(x, 800 - h, x + w, 820, dark);
    // Even indices get a chimney 16 pixels wide that stands 70 pixels above the roof.
    if (i % 2 == 0) img.fill_rect(x + w * 0.6f, 800 - h - 70, x + w * 0.6f + 16, 800 - h, dark);
    img.fill_rect(x + 10, 800 - h + 20, x + 24, 800 - h + 30, rgb(255, 170, 60));
  }
  hills(900, 40, 0.005f, 4.1f, rgb(28, 22, 28));
  // mekframe silhouette
  const Color mek = rgb(18, 14, 18);
  img.fill_rect(1500, 700, 1580, 770, mek);
  img.fill_rect(1488, 710, 1500, 760, mek);
  img.fill_rect(1580, 710, 1592, 760, mek);
  img.fill_rect(1510, 770, 1530, 850, mek);
  img.fill_rect(1550, 770, 1570, 850, mek);
  // Painted after the body, which would otherwise hide this bright strip.
  img.fill_rect(1515, 720, 1565, 730, rgb(120, 220, 255));
  return img;
}

// The window icon: an amber mekframe head on a dark rounded square.
Image game_icon(int size) {
  // Each icon size is drawn anew from fractions of S and not scaled from a larger icon; size 16 is
  // painted on a 64 x 64 canvas.
  const float S = static_cast<float>(size * 4);
  Image img(size * 4, size * 4);
  img.fill_rounded_rect(0.04f * S, 0.04f * S, 0.96f * S, 0.96f * S, 0.2f * S, rgb(30, 34, 42));
  img.fill_rounded_rect(0.2f * S, 0.24f * S, 0.8f * S, 0.72f * S, 0.1f * S, rgb(230, 130, 30));
  img.fill_rect(0.28f * S, 0.4f * S, 0.72f * S, 0.52f * S, rgb(120, 220, 255));
  img.fill_rect(0.3f * S, 0.72f * S, 0.42f * S, 0.88f * S, rgb(150, 150, 160));
  img.fill_rect(0.58f * S, 0.72f * S, 0.7f * S, 0.88f * S, rgb(150, 150, 160));
  return img.downsample(4);
}

std::vector<std::uint8_t> ico_bytes(const std::vector<Image>& images) {
  // Encoded before the directory is written, because each entry states the length and position of
  // its PNG.
  std::vector<std::vector<std::uint8_t>> pngs;
  for (const auto& i : images) pngs.push_back(png_bytes(i, 4));
  std::vector<std::uint8_t> out;
  auto put16 = [&](std::uint16_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
  };
  // ICO numbers are little-endian, so the lowest byte goes first.
  auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  put16(0);
  put16(1);  // icon
  put16(static_cast<std::uint16_t>(images.size()));
  // The data follows a 6-byte header and 16 bytes per image: with four images the first PNG starts
  // at byte 70.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // The field is one byte wide, and ICO reads 0 as 256.
    out.push_back(static_cast<std::uint8_t>(images[i].width() >= 256 ? 0 : images[i].width()));
    out.push_back(static_cast<std::uint8_t>(images[i].height() >= 256 ? 0 : images[i].height()));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(1);   // planes
    put16(32);  // bits per pixel
    put32(static_cast<std::uint32_t>(pngs[i].size()));
    put32(offset);
    offset += static_cast<std::uint32_t>(pngs[i].size());
  }
  // Must keep the order of the entries, since the offsets were added up in that order.
  for (const auto& p : pngs) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::uint8_t> webp_lossless(const Image& img) {
  std::uint8_t* data = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(img.pixels().data(), img.width(), img.height(), img.width() * 4, &data);
  if (size == 0 || !data) throw std::runtime_error("WebP encoding failed");
  // The encoder allocated the buffer, so the bytes are copied out before WebPFree releases it.
  std::vector<std::uint8_t> out(data, data + size);
  WebPFree(data);
  return out;
}

}  // namespace

void generate_ui(GenContext& ctx) {
  Font font(ctx.font_path);
  // Encoded once and written to two paths, so both files hold the same bytes.
  const auto cross = ktx2_single(crosshair());
  ctx.out->write("core/global_mode_ui/crosshair.ktx2", cross);
  ctx.out->write("core/mekframes/mekframe_mode_ui/crosshair.ktx2", cross);
  ctx.out->write("branding/moss_works_logo.ktx2", ktx2_single(logo(font)));
  ctx.out->write("main_menu/bg.ktx2", ktx2_single(menu_background()));
  const Image icon32 = game_icon(32);
  // Three channels drop the alpha, so this PNG has no transparency, unlike the icon's other
  // containers.
  ctx.out->write("branding/game_icon.png", png_bytes(icon32, 3));
  ctx.out->write("branding/game_icon.ico", ico_bytes({game_icon(16), icon32, game_icon(48), game_icon(256)}));
  const Image icon256 = game_icon(256);
  ctx.out->write("branding/game_icon.webp", webp_lossless(icon256));
  ctx.out->write("branding/game_icon.ktx2", ktx2_single(icon256));
}

}  // namespace tw::content
