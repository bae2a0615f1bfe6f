/*
 * Turns UTF-8 text into positioned glyphs and keeps their bitmaps in atlas pages. FontLibrary owns
 * the faces, and each one is set up for both HarfBuzz (shaping) and FreeType (rasterising).
 * layout_text decodes the text, shapes it paragraph by paragraph, sums advances per code point,
 * picks line ranges from those sums and then places the shaped glyphs on the lines.
 * GlyphAtlas::get later rasterises a glyph at its physical size and caches it by font, size,
 * smoothing and glyph index. Faces carry mutable size state shared by all callers, so the size has
 * to be set before each shaping or raster call.
 */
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

#include <spdlog/spdlog.h>

namespace tw::ui {

// FreeType and the HarfBuzz blob both read straight from `bytes` without copying, so the vector
// must stay unchanged while the face lives. The destructor body runs before the members are
// destroyed, so the handles are released while the bytes still exist.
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
    // Weight reaches shaping through the variable font's `wght` axis; on a static face it changes
    // nothing here.
    if (variable) {
      hb_variation_t v{HB_TAG('w', 'g', 'h', 't'), float(weight)};
      hb_font_set_variations(hb_font, &v, 1);
    }
  }
  // At 72 dpi a point equals a pixel, so 20 px is passed as 1280 in 26.6 units. The last size is
  // remembered to skip repeated calls; -1 stands for not set yet.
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
  // Faces have to go first: FT_Done_FreeType also destroys the faces still open in the library,
  // and ~Face would then release them a second time.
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
    // If loading throws, the unique_ptr runs ~Face on a half-built object, which skips handles
    // that are null.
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
  // A handle is the index into faces_. Faces are only appended, so handles stay valid, and the
  // unique_ptr keeps Face references stable when the vector reallocates.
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

// The results tile the input without gaps: each entry starts where the previous one ended, which
// layout_text relies on for its byte map. A malformed sequence consumes one byte and decoding
// resumes at the next, so E2 82 41 gives U+FFFD, U+FFFD, 'A'.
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
      // Overlong forms and UTF-16 surrogates leave cp at U+FFFD and len at 1.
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
  std::size_t core_end;  // first trailing space
};

}  // namespace

TextLayoutInfo layout_text(FontLibrary& fonts, std::string_view text, const TextFont& font, float scale,
                           std::optional<float> max_width, TextLayout layout) {
  TextLayoutInfo info;
  FontLibrary::Face& face = fonts.face(font.font);
  const float size_px = std::max(0.0f, font.font_size * scale);
  // This call has to come before hb_shape below, which uses the scale and weight left on the face.
  const FontMetrics m = fonts.metrics(font.font, size_px, font.weight);  // sets the shaping scale
  const std::vector<CodePoint> cps = decode_utf8(text);
  // Advance per code point, in pixels. A ligature's whole advance lands on the first code point of
  // its cluster and the others keep 0.
  std::vector<float> advance(cps.size(), 0.0f);

  // Map byte offsets back to code point indices for cluster lookups.
  std::vector<std::uint32_t> cp_of_byte(text.size() + 1, 0);
  for (std::size_t i = 0; i < cps.size(); ++i)
    for (std::uint32_t k = 0; k < cps[i].len; ++k) cp_of_byte[cps[i].byte + k] = std::uint32_t(i);
  // The extra slot maps the end of the text to one past the last code point. For "aé" the map is
  // {0, 1, 1, 2}.
  cp_of_byte[text.size()] = std::uint32_t(cps.size());

  struct Shaped {
    std::uint32_t glyph, cluster;
    float adv, dx, dy;
  };
  std::vector<Shaped> shaped;
  hb_buffer_t* buf = hb_buffer_create();
  // Shape each paragraph on its own so clusters never cross a hard break.
  std::size_t para_start = 0;
  // Running to i == cps.size() treats the end of the text as a final newline, so the last
  // paragraph is shaped too.
  for (std::size_t i = 0; i <= cps.size(); ++i) {
    if (i < cps.size() && cps[i].cp != U'\n') continue;
    if (i > para_start) {
      const std::uint32_t b0 = cps[para_start].byte;
      const std::uint32_t b1 = i < cps.size() ? cps[i].byte : std::uint32_t(text.size());
      hb_buffer_clear_contents(buf);
      // Passing the whole text with an offset and length makes clusters byte offsets into `text`,
      // not into the paragraph.
      hb_buffer_add_utf8(buf, text.data(), int(text.size()), b0, int(b1 - b0));
      // Clearing the buffer also resets direction, script and language, so they are guessed again
      // for each paragraph.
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
  // Records the open line with the width that leaves out trailing spaces, then starts an empty one
  // at next_begin.
  auto flush = [&](std::size_t next_begin) {
    lines.push_back({line_begin, line_end, line_core});
    line_begin = line_end = next_begin;
    line_width = line_core = 0;
    line_open = false;
  };
  std::size_t i = 0;
  // The end of the text also closes a line, so empty text gives one empty line and "a\n" gives
  // two.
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
      // j > i guarantees that a segment takes at least one code point. Thus "a—b" splits into "a",
      // "—" and "b", while a dash inside AnyCharacter mode needs no special case.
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

    // Only the core width must fit, so trailing spaces may overhang. With a limit of 100 and 60
    // used, a segment of core 38 and total 45 stays: line_core is 98 and line_width 105, and the
    // next word wraps. The small tolerance absorbs float rounding from summing advances.
    if (wrap && line_open && line_width + seg.core > limit + 1e-3f) flush(seg.begin);
    if (wrap && seg.core > limit + 1e-3f && layout.linebreak != LineBreak::AnyCharacter) {
      // A word wider than the line: break it between characters.
      for (std::size_t k = seg.begin; k < seg.end; ++k) {
        if (is_space(cps[k].cp) && k >= seg.core_end) {
          line_width += advance[k];
          line_end = k + 1;
          continue;
        }
        // Requiring an open line puts at least one character on each line, even one wider than the
        // limit, so no empty lines are produced here.
        if (line_open && line_width + advance[k] > limit + 1e-3f) flush(k);
        line_width += advance[k];
        line_core = line_width;
        line_end = k + 1;
        line_open = true;
      }
      line_end = seg.end;
    } else {
      // line_core has to be computed before line_width grows by the segment's trailing spaces.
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
    // A line that follows a final "\n" has no code point of its own and starts at the end of the
    // text.
    tl.first_byte = l.begin < cps.size() ? cps[l.begin].byte : std::uint32_t(text.size());
    tl.end_byte = shown_end < cps.size() ? cps[shown_end].byte : std::uint32_t(text.size());
    if (shown_end == l.begin) tl.end_byte = tl.first_byte;
    tl.width = l.width;
    tl.x = layout.justify == Justify::Center  ? (align_w - l.width) / 2
           : layout.justify == Justify::Right ? align_w - l.width
                                              : 0.0f;
    tl.baseline = m.ascender + m.line_height * float(li);
    info.lines.push_back(tl);
  }
  if (info.lines.empty()) info.lines.push_back({0, 0, 0, 0, m.ascender});

  // Place glyphs: LTR glyph order follows the clusters.
  std::size_t li = 0;
  // The pen restarts at 0 on each line and grows by glyph advances. This single forward pass
  // depends on clusters that do not decrease.
  float pen = 0;
  for (const Shaped& s : shaped) {
    while (li + 1 < info.lines.size() && s.cluster >= info.lines[li + 1].first_byte) {
      ++li;
      pen = 0;
    }
    const TextLineInfo& tl = info.lines[li];
    // Drops glyphs outside the shown range, such as spaces hanging at a wrap point; they do not
    // move the pen.
    if (s.cluster < tl.first_byte || s.cluster >= tl.end_byte) continue;
    if (cps[cp_of_byte[s.cluster]].cp == U'\n') continue;
    PositionedGlyph g;
    g.font = font.font;
    g.glyph = s.glyph;
    g.size_px = size_px;
    // HarfBuzz offsets point up while the layout's y grows downwards, hence the subtraction.
    g.origin = {tl.x + pen + s.dx, tl.baseline - s.dy};
    g.byte_index = s.cluster;
    g.line = std::uint32_t(li);
    info.glyphs.push_back(g);
    pen += s.adv;
  }
  return info;
}

namespace {

GlyphAtlas::Page make_page(int size) {
  GlyphAtlas::Page p;
  p.width = p.height = size;
  p.pixels.assign(std::size_t(size) * std::size_t(size), 0);
  return p;
}

}  // namespace

// The sizes are raised so that 1 <= initial <= max. One page is opened at once, and pages_ is
// never left empty afterwards, which back() and front() need.
GlyphAtlas::GlyphAtlas(int initial_size, int max_size)
    : initial_size_(std::max(1, initial_size)), max_size_(std::max(initial_size_, max_size)) {
  pages_.push_back(make_page(initial_size_));
}

// Takes the first shelf with enough height and width left, else opens a new shelf below the last
// one. One spare texel to the right and below separates neighbours. On an empty page a 10x12 glyph
// opens a shelf 13 high at (0, 0), and an 8x9 glyph then goes to (11, 0). x and y are written only
// on success.
bool GlyphAtlas::place_in(Page& page, int w, int h, int& x, int& y) const {
  constexpr int pad = 1;
  for (Page::Shelf& s : page.shelves) {
    if (h + pad <= s.height && s.x + w + pad <= page.width) {
      x = s.x;
      y = s.y;
      s.x += w + pad;
      return true;
    }
  }
  const int top = page.shelves.empty() ? 0 : page.shelves.back().y + page.shelves.back().height;
  if (top + h + pad > page.height || w + pad > page.width) return false;
  page.shelves.push_back({top, h + pad, w + pad});
  x = 0;
  y = top;
  return true;
}

void GlyphAtlas::grow(Page& page) const {
  // Doubling both sides keeps every placed glyph at its texel position; shelves gain the new width.
  const int nw = std::min(page.width * 2, max_size_), nh = std::min(page.height * 2, max_size_);
  std::vector<std::uint8_t> px(std::size_t(nw) * std::size_t(nh), 0);
  // Rows are copied one at a time because the row stride changes with the width.
  for (int row = 0; row < page.height; ++row)
    std::copy_n(page.pixels.data() + std::size_t(row) * std::size_t(page.width), page.width,
                px.data() + std::size_t(row) * std::size_t(nw));
  page.pixels = std::move(px);
  page.width = nw;
  page.height = nh;
  page.dirty = true;
}

bool GlyphAtlas::allocate(int w, int h, AtlasGlyph& g) {
  // This test is what ends the loop below: whatever passes it fits an empty page at full size.
  // Only the last page is tried; it grows until it reaches the limit, and then a new page opens at
  // the initial size.
  if (w + 1 > max_size_ || h + 1 > max_size_) return false;
  int x = 0, y = 0;
  for (;;) {
    Page& last = pages_.back();
    if (place_in(last, w, h, x, y)) break;
    if (last.width < max_size_ || last.height < max_size_)
      grow(last);
    else
      pages_.push_back(make_page(initial_size_));
  }
  g.page = std::uint16_t(pages_.size() - 1);
  g.x = std::uint16_t(x);
  g.y = std::uint16_t(y);
  g.w = std::uint16_t(w);
  g.h = std::uint16_t(h);
  return true;
}

// Expands 1-bit rows to 0 or 255, most significant bit first: column 10 is bit 5 of byte 1. Other
// bitmaps are copied byte for byte. `pitch` is the distance in bytes between source rows.
void GlyphAtlas::blit(const AtlasGlyph& g, const std::uint8_t* src, std::ptrdiff_t pitch, bool mono) {
  Page& page = pages_[g.page];
  for (int row = 0; row < g.h; ++row) {
    const std::uint8_t* s = src + std::ptrdiff_t(row) * pitch;
    std::uint8_t* dst = page.pixels.data() + std::size_t(g.y + row) * std::size_t(page.width) + g.x;
    for (int col = 0; col < g.w; ++col) dst[col] = mono ? ((s[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0) : s[col];
  }
  page.dirty = true;
}

std::optional<AtlasGlyph> GlyphAtlas::get(FontLibrary& fonts, FontHandle font, std::uint32_t glyph, float size_px,
                                          FontSmoothing smoothing) {
  // Sizes are keyed in eighths of a pixel, so 16.0 and 16.05 both give 128 and share one entry.
  // The clamp limits q to 32000, which fits the 15 bits between the smoothing flag at bit 32 and
  // the font id at bit 48.
  const std::uint64_t q = std::uint64_t(std::lround(std::clamp(size_px, 0.0f, 4000.0f) * 8.0f));
  const std::uint64_t k = (std::uint64_t(font.id & 0xFFFF) << 48) | (q << 33) |
                          (std::uint64_t(smoothing == FontSmoothing::None) << 32) | glyph;
  if (auto it = entries_.find(k); it != entries_.end()) {
    it->second.last_used = frame_;
    return it->second.glyph;
  }
  // A refused glyph is neither tried nor logged again.
  if (refused_.count(k)) return std::nullopt;
  auto refuse = [&](const char* why) -> std::optional<AtlasGlyph> {
    refused_[k] = true;
    spdlog::warn("GlyphAtlas: glyph {} of font {} at {} px not shown: {}", glyph, font.id, size_px, why);
    return std::nullopt;
  };

  FontLibrary::Face& f = fonts.face(font);
  f.set_raster_size(std::max(size_px, 1.0f));
  const FT_Int32 flags = FT_LOAD_RENDER | (smoothing == FontSmoothing::None ? FT_LOAD_TARGET_MONO : 0);
  if (FT_Load_Glyph(f.ft, glyph, flags) != 0) return refuse("FreeType cannot render it");
  // The slot belongs to the face and is overwritten by its next glyph load, so the bitmap is
  // copied into the page right away.
  const FT_GlyphSlot slot = f.ft->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  AtlasGlyph ag;
  ag.bearing_x = float(slot->bitmap_left);
  ag.bearing_y = float(slot->bitmap_top);
  // Blank glyphs such as a space take no atlas room but are still cached, with w and h at 0.
  if (bm.width > 0 && bm.rows > 0) {
    if (!allocate(int(bm.width), int(bm.rows), ag)) return refuse("larger than an atlas page");
    blit(ag, bm.buffer, bm.pitch, bm.pixel_mode == FT_PIXEL_MODE_MONO);
  }
  entries_.emplace(k, Entry{ag, frame_});
  return ag;
}

// Copies the bitmaps of glyphs used in the current frame out of the pages, rebuilds the pages from
// empty and places the copies again. Survivors may move to another position or page, so rectangles
// from earlier get() calls no longer hold.
std::size_t GlyphAtlas::evict_unused() {
  struct Live {
    std::uint64_t key;
    Entry entry;
    std::vector<std::uint8_t> bitmap;
  };
  std::vector<Live> live;
  std::size_t dropped = 0;
  for (auto& [k, e] : entries_) {
    if (e.last_used != frame_) {
      ++dropped;
      continue;
    }
    Live l{k, e, {}};
    const AtlasGlyph& g = e.glyph;
    const Page& page = pages_[g.page];
    l.bitmap.resize(std::size_t(g.w) * g.h);
    for (int row = 0; row < g.h; ++row)
      std::copy_n(page.pixels.data() + std::size_t(g.y + row) * std::size_t(page.width) + g.x, g.w,
                  l.bitmap.data() + std::size_t(row) * g.w);
    live.push_back(std::move(l));
  }
  // With nothing to drop, pages and positions stay untouched.
  if (dropped == 0) return 0;
  // Tallest first packs the shelves tightly; the key breaks ties so the result does not depend on hashing.
  std::sort(live.begin(), live.end(), [](const Live& a, const Live& b) {
    return a.entry.glyph.h != b.entry.glyph.h ? a.entry.glyph.h > b.entry.glyph.h : a.key < b.key;
  });
  pages_.clear();
  pages_.push_back(make_page(initial_size_));
  entries_.clear();
  for (Live& l : live) {
    // Starting from the old glyph keeps its bearings; allocate replaces only the page and the
    // rectangle.
    AtlasGlyph g = l.entry.glyph;
    if (g.w > 0 && g.h > 0) {
      allocate(g.w, g.h, g);
      // The saved copy is tightly packed and already 8-bit, so its pitch is g.w and mono is false.
      blit(g, l.bitmap.data(), g.w, false);
    }
    entries_.emplace(l.key, Entry{g, l.entry.last_used});
  }
  for (Page& p : pages_) p.dirty = true;
  return dropped;
}

}  // namespace tw::ui
