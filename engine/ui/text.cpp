#include "ui/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tw::ui {

struct FontLibrary::Face {
  std::string name;
  std::vector<std::uint8_t> bytes;
  FT_Face ft = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  bool variable = false;
  float ft_size = -1;

  ~Face() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    if (blob) hb_blob_destroy(blob);
    if (ft) FT_Done_Face(ft);
  }
  // Shaping scale in 26.6 units of the requested pixel size.
  void set_shaping(float size_px, FontWeight weight) {
    const int s = int(std::lround(size_px * 64.0f));
    hb_font_set_scale(hb_font, s, s);
    if (variable) {
      hb_variation_t v{HB_TAG('w', 'g', 'h', 't'), float(weight)};
      hb_font_set_variations(hb_font, &v, 1);
    }
  }
  void set_raster_size(float size_px) {
    if (ft_size == size_px) return;
    FT_Set_Char_Size(ft, 0, FT_F26Dot6(std::lround(size_px * 64.0f)), 72, 72);
    ft_size = size_px;
  }
};

FontLibrary::FontLibrary() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("FontLibrary: FreeType failed to initialise");
  ft_ = lib;
}

FontLibrary::~FontLibrary() {
  faces_.clear();
  FT_Done_FreeType(static_cast<FT_Library>(ft_));
}

FontHandle FontLibrary::load(std::vector<std::uint8_t> bytes, const std::string& name) {
  auto f = std::make_unique<Face>();
  f->name = name;
  f->bytes = std::move(bytes);
  if (f->bytes.empty()) throw std::runtime_error("Failed to load font " + name + ": empty file");
  FT_Error err = FT_New_Memory_Face(static_cast<FT_Library>(ft_), f->bytes.data(), FT_Long(f->bytes.size()), 0, &f->ft);
  if (err != 0) {
    f->ft = nullptr;
    throw std::runtime_error("Failed to load font " + name + ": not a font file (FreeType error " +
                             std::to_string(err) + ")");
  }
  if (!FT_IS_SCALABLE(f->ft)) throw std::runtime_error("Failed to load font " + name + ": not a scalable font");
  f->blob = hb_blob_create(reinterpret_cast<const char*>(f->bytes.data()), unsigned(f->bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  f->hb_face = hb_face_create(f->blob, 0);
  f->hb_font = hb_font_create(f->hb_face);
  hb_ot_font_set_funcs(f->hb_font);
  f->variable = FT_HAS_MULTIPLE_MASTERS(f->ft);
  faces_.push_back(std::move(f));
  return FontHandle{std::uint32_t(faces_.size() - 1)};
}

FontHandle FontLibrary::load_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Failed to read font file " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return load(std::move(bytes), path.string());
}

FontLibrary::Face& FontLibrary::face(FontHandle h) {
  if (!has(h)) throw std::out_of_range("FontLibrary: unknown font handle " + std::to_string(h.id));
  return *faces_[h.id];
}

const std::string& FontLibrary::name(FontHandle h) const {
  if (!has(h)) throw std::out_of_range("FontLibrary: unknown font handle " + std::to_string(h.id));
  return faces_[h.id]->name;
}

bool FontLibrary::has_glyph(FontHandle h, char32_t cp) const {
  if (!has(h)) return false;
  return FT_Get_Char_Index(faces_[h.id]->ft, FT_ULong(cp)) != 0;
}

FontMetrics FontLibrary::metrics(FontHandle h, float size_px, FontWeight weight) {
  Face& f = face(h);
  f.set_shaping(size_px, weight);
  hb_font_extents_t ext{};
  hb_font_get_h_extents(f.hb_font, &ext);
  FontMetrics m;
  m.ascender = float(ext.ascender) / 64.0f;
  m.descender = float(ext.descender) / 64.0f;
  m.line_height = float(ext.ascender - ext.descender + ext.line_gap) / 64.0f;
  return m;
}

std::vector<CodePoint> decode_utf8(std::string_view s) {
  std::vector<CodePoint> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::uint32_t len = 1;
    char32_t cp = 0xFFFD;
    auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && cont(i + 1)) {
      cp = char32_t(b0 & 0x1F) << 6 | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      char32_t c = char32_t(b0 & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        cp = c;
        len = 3;
      }
    } else if ((b0 & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      char32_t c = char32_t(b0 & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 |
                   (s[i + 3] & 0x3F);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        cp = c;
        len = 4;
      }
    }
    out.push_back({cp, std::uint32_t(i), len});
    i += len;
  }
  return out;
}

namespace {

bool is_space(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }
// Break allowed after c (before the next character).
bool breaks_after(char32_t c) {
  return is_space(c) || c == U'-' || c == 0x2010 || c == 0x2013 || c == 0x2014 || c == 0x200B || c == U'/';
}
bool breaks_before(char32_t c) { return c == 0x2014; }

struct Segment {
  std::size_t begin, end;  // code point indices [begin, end)
  float core = 0;          // width without trailing spaces
  float total = 0;
  std::size_t core_end;    // first trailing space
};

}  // namespace

TextLayoutInfo layout_text(FontLibrary& fonts, std::string_view text, const TextFont& font, float scale,
                           std::optional<float> max_width, TextLayout layout) {
  TextLayoutInfo info;
  FontLibrary::Face& face = fonts.face(font.font);
  const float size_px = std::max(0.0f, font.font_size * scale);
  const FontMetrics m = fonts.metrics(font.font, size_px, font.weight);  // sets the shaping scale
  const std::vector<CodePoint> cps = decode_utf8(text);
  std::vector<float> advance(cps.size(), 0.0f);

  // Map byte offsets back to code point indices for cluster lookups.
  std::vector<std::uint32_t> cp_of_byte(text.size() + 1, 0);
  for (std::size_t i = 0; i < cps.size(); ++i)
    for (std::uint32_t k = 0; k < cps[i].len; ++k) cp_of_byte[cps[i].byte + k] = std::uint32_t(i);
  cp_of_byte[text.size()] = std::uint32_t(cps.size());

  struct Shaped {
    std::uint32_t glyph, cluster;
    float adv, dx, dy;
  };
  std::vector<Shaped> shaped;
  hb_buffer_t* buf = hb_buffer_create();
  // Shape each paragraph on its own so clusters never cross a hard break.
  std::size_t para_start = 0;
  for (std::size_t i = 0; i <= cps.size(); ++i) {
    if (i < cps.size() && cps[i].cp != U'\n') continue;
    if (i > para_start) {
      const std::uint32_t b0 = cps[para_start].byte;
      const std::uint32_t b1 = i < cps.size() ? cps[i].byte : std::uint32_t(text.size());
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf8(buf, text.data(), int(text.size()), b0, int(b1 - b0));
      hb_buffer_guess_segment_properties(buf);
      hb_shape(face.hb_font, buf, nullptr, 0);
      unsigned n = 0;
      hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &n);
      hb_glyph_position_t* gp = hb_buffer_get_glyph_positions(buf, &n);
      for (unsigned g = 0; g < n; ++g) {
        Shaped s{gi[g].codepoint, gi[g].cluster, float(gp[g].x_advance) / 64.0f, float(gp[g].x_offset) / 64.0f,
                 float(gp[g].y_offset) / 64.0f};
        advance[cp_of_byte[std::min<std::size_t>(s.cluster, text.size())]] += s.adv;
        if (s.glyph == 0) ++info.missing;
        shaped.push_back(s);
      }
    }
    para_start = i + 1;
  }
  hb_buffer_destroy(buf);

  // Segments between break opportunities; hard breaks end a line.
  const bool wrap = max_width.has_value() && layout.linebreak != LineBreak::NoWrap;
  const float limit = max_width.value_or(0.0f);
  struct LineRange {
    std::size_t begin, end;  // shown code points
    float width;
  };
  std::vector<LineRange> lines;
  std::size_t line_begin = 0, line_end = 0;
  float line_width = 0;  // width up to line_end, including trailing spaces of inner segments
  float line_core = 0;   // width without the trailing spaces
  bool line_open = false;
  auto flush = [&](std::size_t next_begin) {
    lines.push_back({line_begin, line_end, line_core});
    line_begin = line_end = next_begin;
    line_width = line_core = 0;
    line_open = false;
  };
  std::size_t i = 0;
  while (i <= cps.size()) {
    if (i == cps.size() || cps[i].cp == U'\n') {
      if (!line_open) line_end = line_begin;
      // Spaces at the very end count (a label such as "Current Focus: " keeps its gap to the next node);
      // spaces at wrap points hang outside the line.
      if (i == cps.size()) line_core = line_width;
      flush(i + 1);
      if (i == cps.size()) break;
      ++i;
      continue;
    }
    // Gather one segment.
    Segment seg{i, i, 0, 0, i};
    std::size_t j = i;
    for (; j < cps.size() && cps[j].cp != U'\n'; ++j) {
      if (j > i && layout.linebreak != LineBreak::AnyCharacter && breaks_before(cps[j].cp) && !is_space(cps[j - 1].cp))
        break;
      seg.total += advance[j];
      const bool brk = layout.linebreak == LineBreak::AnyCharacter || breaks_after(cps[j].cp);
      if (brk) {
        ++j;
        // Trailing spaces belong to the segment.
        while (j < cps.size() && is_space(cps[j].cp)) seg.total += advance[j++];
        break;
      }
    }
    seg.end = j;
    seg.core_end = j;
    while (seg.core_end > seg.begin && is_space(cps[seg.core_end - 1].cp)) --seg.core_end;
    seg.core = seg.total;
    for (std::size_t k = seg.core_end; k < seg.end; ++k) seg.core -= advance[k];

    if (wrap && line_open && line_width + seg.core > limit + 1e-3f) flush(seg.begin);
    if (wrap && seg.core > limit + 1e-3f && layout.linebreak != LineBreak::AnyCharacter) {
      // A word wider than the line: break it between characters.
      for (std::size_t k = seg.begin; k < seg.end; ++k) {
        if (is_space(cps[k].cp) && k >= seg.core_end) {
          line_width += advance[k];
          line_end = k + 1;
          continue;
        }
        if (line_open && line_width + advance[k] > limit + 1e-3f) flush(k);
        line_width += advance[k];
        line_core = line_width;
        line_end = k + 1;
        line_open = true;
      }
      line_end = seg.end;
    } else {
      line_core = line_width + seg.core;
      line_width += seg.total;
      line_end = seg.end;
      line_open = true;
    }
    i = seg.end;
  }

  float widest = 0;
  for (auto& l : lines) widest = std::max(widest, l.width);
  info.size = {widest, m.line_height * float(std::max<std::size_t>(lines.size(), 1))};
  // Alignment happens in the box the caller gives (max_width), or in the widest line.
  const float align_w = max_width ? std::max(*max_width, widest) : widest;

  for (std::size_t li = 0; li < lines.size(); ++li) {
    const LineRange& l = lines[li];
    TextLineInfo tl;
    // Trailing spaces are not shown.
    std::size_t shown_end = l.end;
    while (shown_end > l.begin && is_space(cps[shown_end - 1].cp)) --shown_end;
    tl.first_byte = l.begin < cps.size() ? cps[l.begin].byte : std::uint32_t(text.size());
    tl.end_byte = shown_end < cps.size() ? cps[shown_end].byte : std::uint32_t(text.size());
    if (shown_end == l.begin) tl.end_byte = tl.first_byte;
    tl.width = l.width;
    tl.x = layout.justify == Justify::Center ? (align_w - l.width) / 2
           : layout.justify == Justify::Right ? align_w - l.width
                                              : 0.0f;
    tl.baseline = m.ascender + m.line_height * float(li);
    info.lines.push_back(tl);
  }
  if (info.lines.empty()) info.lines.push_back({0, 0, 0, 0, m.ascender});

  // Place glyphs: LTR glyph order follows the clusters.
  std::size_t li = 0;
  float pen = 0;
  for (const Shaped& s : shaped) {
    while (li + 1 < info.lines.size() && s.cluster >= info.lines[li + 1].first_byte) {
      ++li;
      pen = 0;
    }
    const TextLineInfo& tl = info.lines[li];
    if (s.cluster < tl.first_byte || s.cluster >= tl.end_byte) continue;
    if (cps[cp_of_byte[s.cluster]].cp == U'\n') continue;
    PositionedGlyph g;
    g.font = font.font;
    g.glyph = s.glyph;
    g.size_px = size_px;
    g.origin = {tl.x + pen + s.dx, tl.baseline - s.dy};
    g.byte_index = s.cluster;
    g.line = std::uint32_t(li);
    info.glyphs.push_back(g);
    pen += s.adv;
  }
  return info;
}

GlyphAtlas::GlyphAtlas(int initial_size, int max_size)
    : width_(initial_size), height_(initial_size), max_size_(max_size),
      pixels_(std::size_t(initial_size) * std::size_t(initial_size), 0) {}

bool GlyphAtlas::place(int w, int h, int& x, int& y) {
  constexpr int pad = 1;
  for (Shelf& s : shelves_) {
    if (h + pad <= s.height && s.x + w + pad <= width_) {
      x = s.x;
      y = s.y;
      s.x += w + pad;
      return true;
    }
  }
  const int top = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
  if (top + h + pad > height_ || w + pad > width_) return false;
  shelves_.push_back({top, h + pad, w + pad});
  x = 0;
  y = top;
  return true;
}

void GlyphAtlas::grow() {
  // Doubling the height keeps every placed glyph where it is.
  const int nh = height_ * 2;
  pixels_.resize(std::size_t(width_) * std::size_t(nh), 0);
  height_ = nh;
  dirty = true;
}

std::optional<AtlasGlyph> GlyphAtlas::get(FontLibrary& fonts, FontHandle font, std::uint32_t glyph, float size_px,
                                          FontSmoothing smoothing) {
  const std::uint64_t q = std::uint64_t(std::lround(std::clamp(size_px, 0.0f, 4000.0f) * 8.0f));
  const std::uint64_t k = (std::uint64_t(font.id & 0xFFFF) << 48) | (q << 33) |
                          (std::uint64_t(smoothing == FontSmoothing::None) << 32) | glyph;
  if (auto it = entries_.find(k); it != entries_.end()) return it->second;

  FontLibrary::Face& f = fonts.face(font);
  f.set_raster_size(std::max(size_px, 1.0f));
  const FT_Int32 flags = FT_LOAD_RENDER | (smoothing == FontSmoothing::None ? FT_LOAD_TARGET_MONO : 0);
  if (FT_Load_Glyph(f.ft, glyph, flags) != 0) return std::nullopt;
  const FT_GlyphSlot slot = f.ft->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  AtlasGlyph ag;
  ag.bearing_x = float(slot->bitmap_left);
  ag.bearing_y = float(slot->bitmap_top);
  if (bm.width > 0 && bm.rows > 0) {
    int x = 0, y = 0;
    while (!place(int(bm.width), int(bm.rows), x, y)) {
      if (height_ >= max_size_) return std::nullopt;
      grow();
    }
    for (unsigned row = 0; row < bm.rows; ++row) {
      const unsigned char* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
      std::uint8_t* dst = pixels_.data() + std::size_t(y + int(row)) * std::size_t(width_) + std::size_t(x);
      for (unsigned col = 0; col < bm.width; ++col) {
        dst[col] = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0)
                                                       : src[col];
      }
    }
    ag.x = std::uint16_t(x);
    ag.y = std::uint16_t(y);
    ag.w = std::uint16_t(bm.width);
    ag.h = std::uint16_t(bm.rows);
    dirty = true;
  }
  entries_.emplace(k, ag);
  return ag;
}

}  // namespace tw::ui
