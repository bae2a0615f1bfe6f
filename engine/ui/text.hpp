#pragma once
// Text shaping (HarfBuzz), measurement, line breaking and the glyph atlas (FreeType rasterisation).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/style.hpp"
#include "ui/text_style.hpp"

namespace tw::ui {

class FontLibrary;

// One glyph placed in a text block; positions are physical pixels from the block's top-left, at the baseline.
struct PositionedGlyph {
  FontHandle font;
  std::uint32_t glyph = 0;       // glyph index in the face; 0 is the missing-glyph box
  float size_px = 0;             // physical size the glyph is rasterised at
  Vec2 origin;                   // pen position on the baseline
  std::uint32_t byte_index = 0;  // cluster start in the UTF-8 text
  std::uint32_t line = 0;
};

struct TextLineInfo {
  std::uint32_t first_byte = 0, end_byte = 0;  // byte range shown on the line (trailing spaces excluded)
  float width = 0;                             // advance width of the shown range
  float x = 0;                                 // left edge after alignment
  float baseline = 0;
};

struct TextLayoutInfo {
  std::vector<PositionedGlyph> glyphs;
  std::vector<TextLineInfo> lines;
  Vec2 size;                  // block size in physical pixels
  std::uint32_t missing = 0;  // code points the face has no glyph for
};

// Lays out UTF-8 text at font.font_size * scale physical pixels. Spaces at the end of the text count in
// its width; spaces where a line wraps do not. With max_width, lines wrap at break
// opportunities (spaces, after hyphens and dashes; never at U+00A0 or U+2011) and a word longer than the
// line is broken between characters. "\n" always breaks. Alignment is within max_width when given, else
// within the widest line. Invalid UTF-8 shows U+FFFD. Throws std::out_of_range for an unknown font handle.
TextLayoutInfo layout_text(FontLibrary& fonts, std::string_view text, const TextFont& font, float scale,
                           std::optional<float> max_width, TextLayout layout = {});

// Decodes UTF-8 into code points with their byte offsets; malformed sequences become U+FFFD.
struct CodePoint {
  char32_t cp;
  std::uint32_t byte;
  std::uint32_t len;
};
std::vector<CodePoint> decode_utf8(std::string_view s);

struct FontMetrics {
  float ascender = 0, descender = 0, line_height = 0;  // physical pixels at the requested size
};

class FontLibrary {
 public:
  FontLibrary();
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // Loads a face from font file bytes (kept alive by the library). The first face loaded is the default
  // font (handle 0). Throws std::runtime_error naming `name` when the bytes are not a usable font.
  FontHandle load(std::vector<std::uint8_t> bytes, const std::string& name);
  FontHandle load_file(const std::filesystem::path& path);

  bool has(FontHandle h) const { return h.id < faces_.size(); }
  std::size_t size() const { return faces_.size(); }
  const std::string& name(FontHandle h) const;
  bool has_glyph(FontHandle h, char32_t cp) const;
  FontMetrics metrics(FontHandle h, float size_px, FontWeight weight = FontWeight::Normal);

  struct Face;
  Face& face(FontHandle h);

 private:
  void* ft_ = nullptr;  // FT_Library
  std::vector<std::unique_ptr<Face>> faces_;
};

// A glyph's place in the atlas and how to put it on screen.
struct AtlasGlyph {
  std::uint16_t x = 0, y = 0, w = 0, h = 0;  // texel rectangle in its page (w or h 0 for blank glyphs)
  std::uint16_t page = 0;
  float bearing_x = 0, bearing_y = 0;  // offset of the bitmap's top-left from the pen (y up)
};

// Single-channel coverage atlas filled on demand with shelf packing. A page grows by doubling both sides up
// to max_size; when the last page is full at that size a new page is opened, so a glyph that fits a page is
// never refused. Glyphs stay where they are until evict_unused(), which drops those not fetched since
// begin_frame() and packs the rest anew (call it between frames, never while quads refer to the atlas).
class GlyphAtlas {
 public:
  explicit GlyphAtlas(int initial_size = 512, int max_size = 4096);

  // Rasterises on first use and marks the glyph used in this frame. nullopt (logged once per glyph) only
  // when FreeType cannot render it or its bitmap is larger than a page at its largest.
  std::optional<AtlasGlyph> get(FontLibrary& fonts, FontHandle font, std::uint32_t glyph, float size_px,
                                FontSmoothing smoothing = FontSmoothing::AntiAliased);

  struct Page {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height coverage bytes, rows top first
    bool dirty = true;                 // set whenever pixels change; the renderer clears it after uploading
    struct Shelf {
      int y, height, x;
    };
    std::vector<Shelf> shelves;
  };
  const std::vector<Page>& pages() const { return pages_; }
  std::vector<Page>& pages() { return pages_; }
  // The first page (tests and tools).
  int width() const { return pages_.front().width; }
  int height() const { return pages_.front().height; }
  const std::vector<std::uint8_t>& pixels() const { return pages_.front().pixels; }

  void begin_frame() { ++frame_; }
  // Drops the glyphs not fetched since the last begin_frame() and repacks the rest from the first page on.
  // Returns how many were dropped.
  std::size_t evict_unused();
  // More pages are open than one atlas of max_size would need: stale glyphs are worth evicting.
  bool wants_eviction() const { return pages_.size() > 1; }
  std::size_t glyph_count() const { return entries_.size(); }

 private:
  struct Entry {
    AtlasGlyph glyph;
    std::uint64_t last_used = 0;
  };
  bool place_in(Page& page, int w, int h, int& x, int& y) const;
  void grow(Page& page) const;
  // Finds room for a w x h bitmap, growing or opening pages; false only when it can never fit.
  bool allocate(int w, int h, AtlasGlyph& g);
  void blit(const AtlasGlyph& g, const std::uint8_t* src, std::ptrdiff_t pitch, bool mono);

  int initial_size_, max_size_;
  std::vector<Page> pages_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::unordered_map<std::uint64_t, bool> refused_;  // glyphs already reported as not fitting
  std::uint64_t frame_ = 1;
};

}  // namespace tw::ui
