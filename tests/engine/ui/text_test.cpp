/*
 * Checks text layout, UTF-8 decoding, font loading and the glyph atlas against real DejaVu fonts.
 * A shared fixture loads the three faces and works out the width of a monospace cell, so that
 * layout results can be predicted as a number of cells. Strings go through layout_text, and the
 * glyph indices it returns are then fed to the atlas, whose pixels are read back. Tests built on
 * the fixture are skipped when the font is absent, while the decoder and load-error tests need no
 * installed font.
 */
#include "ui/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tw::ui {
namespace {

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

class TextFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so no load is attempted and the test body does not
    // run.
    if (!std::filesystem::exists(kDejaVu / "DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    sans = fonts.load_file(kDejaVu / "DejaVuSans.ttf");
    bold = fonts.load_file(kDejaVu / "DejaVuSans-Bold.ttf");
    mono = fonts.load_file(kDejaVu / "DejaVuSansMono.ttf");
    // Advance of one monospace cell at 20 px, from the face's own units.
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, (kDejaVu / "DejaVuSansMono.ttf").c_str(), 0, &face), 0);
    FT_Fixed adv = 0;
    // FT_LOAD_NO_SCALE yields the advance in font units, which is why no pixel size has to be set
    // on the face first.
    FT_Get_Advance(face, FT_Get_Char_Index(face, 'M'), FT_LOAD_NO_SCALE, &adv);
    // Font units become pixels by size over em: an advance of 1024 in a 2048-unit em would give 10
    // px at 20 px.
    cell = float(adv) * 20.0f / float(face->units_per_EM);
    // The face must go before the library, because FT_Done_FreeType destroys any faces still open
    // and would leave this handle dangling.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    // The shaped cell (advances are rounded to 1/64 px).
    shaped_cell = layout_text(fonts, "M", mono20(), 1.0f, std::nullopt).size.x;
  }
  TextFont mono20() const { return TextFont{mono, 20.0f}; }
  // Line bounds are byte offsets with an exclusive end, so the slice is taken from the UTF-8
  // source and multi-byte characters count for more than one.
  std::string shown(const TextLayoutInfo& info, const std::string& s, std::size_t line) const {
    return s.substr(info.lines[line].first_byte, info.lines[line].end_byte - info.lines[line].first_byte);
  }

  FontLibrary fonts;
  FontHandle sans, bold, mono;
  // cell comes straight from the font file and so is independent of the layout code; shaped_cell
  // is what layout_text itself reports. Limits that must hold an exact number of cells use
  // shaped_cell, otherwise the rounding difference could push the last character over.
  float cell = 0, shaped_cell = 0;
};

TEST_F(TextFixture, EveryCharacterOfTheLocaleFilesHasAGlyph) {
  std::set<char32_t> used;
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(TW_SOURCE_DIR) / "assets/locales")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Code points below 0x20, such as line feeds, are control characters that need no glyph.
    for (const CodePoint& cp : decode_utf8(ss.str()))
      if (cp.cp >= 0x20) used.insert(cp.cp);
    ++files;
  }
  // Without a minimum file count, an empty directory would let the test pass having checked only
  // the fixed characters below.
  ASSERT_GE(files, 2);
  // The typographic marks must be among them or be covered anyway.
  for (char32_t c :
       {U'Ä', U'Ö', U'Ü', U'ä', U'ö', U'ü', U'ß', U'×', U'°', char32_t(0x2013), char32_t(0x2014), char32_t(0x2011)})
    used.insert(c);
  for (char32_t c : used) {
    EXPECT_TRUE(fonts.has_glyph(sans, c)) << "U+" << std::hex << std::uint32_t(c);
    EXPECT_TRUE(fonts.has_glyph(bold, c)) << "U+" << std::hex << std::uint32_t(c);
  }
}

TEST_F(TextFixture, ShapedWidthOfGermanStringInMonospace) {
  const std::string s = "Größe ×2 – 30 °C — Maß‑Einheit";
  const auto n = decode_utf8(s).size();
  // Counts code points, not bytes. The expected width and glyph count both rest on one glyph per
  // code point.
  ASSERT_EQ(n, 30u);
  TextLayoutInfo info = layout_text(fonts, s, mono20(), 1.0f, std::nullopt);
  EXPECT_EQ(info.missing, 0u);
  // Rounding may shift each advance by up to 1/64 px, so the tolerance grows with length: 30
  // glyphs allow about 0.47 px.
  EXPECT_NEAR(info.size.x, cell * float(n), float(n) / 64.0f + 1e-3f);
  EXPECT_EQ(info.lines.size(), 1u);
  EXPECT_EQ(info.glyphs.size(), n);
  // Glyph pens advance by one cell each.
  EXPECT_NEAR(info.glyphs[5].origin.x, 5 * cell, 5.0f / 64.0f + 1e-3f);
}

TEST_F(TextFixture, WidthScalesWithFontSizeAndUiScale) {
  const std::string s = "Prüfungsübersicht: Größenänderung";
  auto a = layout_text(fonts, s, TextFont{sans, 20.0f}, 1.0f, std::nullopt);
  auto b = layout_text(fonts, s, TextFont{sans, 20.0f}, 2.0f, std::nullopt);
  auto c = layout_text(fonts, s, TextFont{sans, 40.0f}, 1.0f, std::nullopt);
  EXPECT_EQ(a.missing, 0u);
  EXPECT_GT(a.size.x, 200.0f);
  // 20 px at scale 2 must match 40 px at scale 1 closely. Doubling the width measured at scale 1
  // also doubles its rounding errors, hence the looser bound on the next check.
  EXPECT_NEAR(b.size.x, c.size.x, 1e-3);
  EXPECT_NEAR(b.size.x, 2 * a.size.x, 0.5f);
  EXPECT_NEAR(b.size.y, 2 * a.size.y, 0.1f);
  // Bold is wider than regular for the same text.
  auto d = layout_text(fonts, s, TextFont{bold, 20.0f}, 1.0f, std::nullopt);
  EXPECT_GT(d.size.x, a.size.x);
}

TEST_F(TextFixture, MissingGlyphsAreCountedAndUnknownFontThrows) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the last
  // escape.
  auto info = layout_text(fonts,
                          "a\xEE\x80\x80"
                          "b",
                          mono20(), 1.0f, std::nullopt);  // U+E000
  EXPECT_EQ(info.missing, 1u);
  EXPECT_THROW(layout_text(fonts, "x", TextFont{FontHandle{99}, 20.0f}, 1.0f, std::nullopt), std::out_of_range);
}

// One wrapping example. The expected lines leave out the spaces at a wrap point and the newline of
// a hard break.
struct WrapCase {
  // Found by GoogleTest through argument-dependent lookup, so a failure prints the case name
  // instead of the raw bytes of the struct.
  friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
  std::string name;
  std::string text;
  float cells;  // max width in monospace cells
  std::vector<std::string> lines;
};

class TextWrap : public TextFixture, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(TextWrap, BreaksLines) {
  const WrapCase& c = GetParam();
  // The extra 0.01 px absorbs float error when a line fills the limit exactly, as in the "fits"
  // case with 9 characters in 9 cells.
  auto info = layout_text(fonts, c.text, mono20(), 1.0f, c.cells * shaped_cell + 0.01f);
  std::vector<std::string> got;
  for (std::size_t i = 0; i < info.lines.size(); ++i) got.push_back(shown(info, c.text, i));
  EXPECT_EQ(got, c.lines);
  const FontMetrics m = fonts.metrics(mono, 20.0f);
  EXPECT_NEAR(info.size.y, m.line_height * float(c.lines.size()), 1e-3);
  // Tests the pen position, not the right edge of the ink; a pen exactly at the limit is accepted.
  for (const PositionedGlyph& g : info.glyphs) EXPECT_LE(g.origin.x, c.cells * shaped_cell);
}

// The widths are picked so that one cell decides. In 5 cells "abcd—" just fits and the break
// follows the dash, but "abcde—" needs 6, so the dash moves to the next line. With a non-breaking
// hyphen, "xx ab‑cd" needs 8 cells of 6 and can only break at the space.
INSTANTIATE_TEST_SUITE_P(
    Wrapping, TextWrap,
    ::testing::Values(WrapCase{"words", "aaaa bbbb cccc", 9.5f, {"aaaa bbbb", "cccc"}},
                      WrapCase{"fits", "aaaa bbbb", 9.0f, {"aaaa bbbb"}},
                      WrapCase{"long_word_breaks_between_characters", "abcdefghij", 4.5f, {"abcd", "efgh", "ij"}},
                      WrapCase{"after_hyphen", "xx ab-cd", 6.0f, {"xx ab-", "cd"}},
                      WrapCase{"never_at_non_breaking_hyphen", "xx ab\u2011cd", 6.0f, {"xx", "ab\u2011cd"}},
                      WrapCase{"never_at_no_break_space", "xx ab\u00a0cd", 6.0f, {"xx", "ab\u00a0cd"}},
                      WrapCase{"after_em_dash", "abcd\u2014efgh", 5.0f, {"abcd\u2014", "efgh"}},
                      WrapCase{"before_em_dash", "abcde\u2014fg", 5.0f, {"abcde", "\u2014fg"}},
                      WrapCase{"after_en_dash", "10\u201320 Uhr", 4.0f, {"10\u2013", "20", "Uhr"}},
                      WrapCase{"hard_breaks", "a\n\nbb", 10.0f, {"a", "", "bb"}},
                      WrapCase{"umlaut_words", "Über Größe", 6.0f, {"Über", "Größe"}}),
    [](const auto& p) { return p.param.name; });

TEST_F(TextFixture, AlignmentAndTrailingSpaces) {
  // Four letters in ten cells leave six free: centring puts three on the left, right alignment all
  // six.
  const float box = 10 * cell;
  auto c = layout_text(fonts, "abcd", mono20(), 1.0f, box, TextLayout{Justify::Center});
  EXPECT_NEAR(c.lines[0].x, 3 * cell, 0.1f);
  EXPECT_NEAR(c.glyphs[0].origin.x, 3 * cell, 0.1f);
  auto r = layout_text(fonts, "abcd", mono20(), 1.0f, box, TextLayout{Justify::Right});
  EXPECT_NEAR(r.lines[0].x, 6 * cell, 0.1f);
  // Trailing spaces of the text count; those at a wrap point do not.
  auto t = layout_text(fonts, "abc   ", mono20(), 1.0f, std::nullopt);
  EXPECT_NEAR(t.size.x, 6 * shaped_cell, 0.01f);
  // The three spaces would reach 6 cells, past the limit of 4, yet they neither open a line of
  // their own nor add to the width, which stays at 3.
  auto w = layout_text(fonts, "abc   def", mono20(), 1.0f, 4 * shaped_cell);
  ASSERT_EQ(w.lines.size(), 2u);
  EXPECT_NEAR(w.lines[0].width, 3 * shaped_cell, 0.01f);
  EXPECT_NEAR(w.size.x, 3 * shaped_cell, 0.01f);
  // With NoWrap the 2-cell limit is ignored and nine characters stay on one line.
  auto nowrap = layout_text(fonts, "aaaa bbbb", mono20(), 1.0f, 2 * cell, TextLayout{Justify::Left, LineBreak::NoWrap});
  EXPECT_EQ(nowrap.lines.size(), 1u);
  // Empty text has no width but keeps a height.
  auto empty = layout_text(fonts, "", mono20(), 1.0f, std::nullopt);
  EXPECT_EQ(empty.size.x, 0.0f);
  EXPECT_GT(empty.size.y, 0.0f);
}

struct Utf8Case {
  std::string bytes;
  std::vector<char32_t> cps;
};

TEST(Utf8, DecodesAndReplacesMalformedSequences) {
  // A malformed sequence gives one U+FFFD for each rejected byte and decoding resumes at the next,
  // so the overlong pair yields two and the three-byte surrogate three. In the last case x is not
  // a hex digit, so it ends the escape and must survive as a character.
  const std::vector<Utf8Case> cases{
      {"a\xC3\xA4", {U'a', U'ä'}},
      {"\xE2\x80\x91", {char32_t(0x2011)}},
      {"\xF0\x9F\x98\x80", {char32_t(0x1F600)}},
      {"\xC3", {char32_t(0xFFFD)}},                                              // truncated
      {"\xC0\xAF", {char32_t(0xFFFD), char32_t(0xFFFD)}},                        // overlong
      {"\xED\xA0\x80", {char32_t(0xFFFD), char32_t(0xFFFD), char32_t(0xFFFD)}},  // surrogate
      {"\xFFx", {char32_t(0xFFFD), U'x'}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    for (const CodePoint& cp : decode_utf8(c.bytes)) got.push_back(cp.cp);
    EXPECT_EQ(got, c.cps) << c.bytes;
  }
}

TEST_F(TextFixture, AtlasCachesGlyphsAndGrows) {
  GlyphAtlas atlas(64, 1024);
  auto info = layout_text(fonts, "Ä", TextFont{sans, 30.0f}, 1.0f, std::nullopt);
  ASSERT_EQ(info.glyphs.size(), 1u);
  auto g = atlas.get(fonts, sans, info.glyphs[0].glyph, 30.0f);
  ASSERT_TRUE(g);
  EXPECT_GT(g->w, 10);
  EXPECT_GT(g->bearing_y, 20.0f);  // the umlaut dots rise above the cap height
  int lit = 0;
  for (int y = g->y; y < g->y + g->h; ++y)
    for (int x = g->x; x < g->x + g->w; ++x) lit += atlas.pixels()[std::size_t(y * atlas.width() + x)] > 128;
  EXPECT_GT(lit, 20);
  const auto again = atlas.get(fonts, sans, info.glyphs[0].glyph, 30.0f);
  EXPECT_EQ(again->x, g->x);
  EXPECT_EQ(again->y, g->y);
  // Two requests with the same font, glyph and size share one entry.
  EXPECT_EQ(atlas.glyph_count(), 1u);
  // A space has no bitmap.
  auto space = layout_text(fonts, " ", TextFont{sans, 30.0f}, 1.0f, std::nullopt);
  EXPECT_EQ(atlas.get(fonts, sans, space.glyphs.empty() ? 3u : space.glyphs[0].glyph, 30.0f)->w, 0);
  // Many sizes overflow 64x64, so the atlas grows both ways, keeping the first glyph in place.
  for (float size = 20; size < 60; size += 4) ASSERT_TRUE(atlas.get(fonts, sans, info.glyphs[0].glyph, size));
  EXPECT_GT(atlas.height(), 64);
  EXPECT_GT(atlas.width(), 64);
  // The loop steps through 20, 24, 28, 32 and so on, never 30, so this still asks for the first
  // entry and shows that growth did not move it.
  EXPECT_EQ(atlas.get(fonts, sans, info.glyphs[0].glyph, 30.0f)->y, g->y);
  // A glyph larger than a page at its largest is refused instead of overwriting.
  GlyphAtlas tiny(16, 16);
  EXPECT_FALSE(tiny.get(fonts, sans, info.glyphs[0].glyph, 60.0f));
}

// The coverage bytes of a glyph's rectangle in its page.
std::vector<std::uint8_t> bitmap_of(const GlyphAtlas& atlas, const AtlasGlyph& g) {
  // The stride is that of the glyph's own page. The bytes are copied out, so the result stays
  // comparable after the atlas is repacked.
  const auto& page = atlas.pages().at(g.page);
  std::vector<std::uint8_t> out;
  for (int y = g.y; y < g.y + g.h; ++y)
    for (int x = g.x; x < g.x + g.w; ++x) out.push_back(page.pixels[std::size_t(y * page.width + x)]);
  return out;
}

TEST_F(TextFixture, FullAtlasOpensPagesAndEvictionRepacksWhatIsStillUsed) {
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzÄÖÜäöüß0123456789";
  // Only the glyph indices are wanted here; they are reused at each size below, so the 1 px layout
  // size does not matter.
  const auto glyphs = layout_text(fonts, text, TextFont{sans, 1.0f}, 1.0f, std::nullopt).glyphs;
  GlyphAtlas atlas(64, 128);  // small pages: a few sizes fill several
  struct Got {
    std::uint32_t glyph;
    float size;
    AtlasGlyph where;
  };
  std::vector<Got> got;
  for (float size : {12.0f, 24.0f, 36.0f})
    for (const PositionedGlyph& pg : glyphs) {
      auto g = atlas.get(fonts, sans, pg.glyph, size);
      ASSERT_TRUE(g) << "glyph " << pg.glyph << " at " << size << " px was dropped";
      const auto& page = atlas.pages().at(g->page);
      ASSERT_LE(g->x + g->w, page.width);
      ASSERT_LE(g->y + g->h, page.height);
      got.push_back({pg.glyph, size, *g});
    }
  ASSERT_GT(atlas.pages().size(), 1u);
  EXPECT_TRUE(atlas.wants_eviction());
  // Nothing overwrote an earlier glyph: every one still reads back with ink.
  for (const Got& g : got) {
    const auto px = bitmap_of(atlas, g.where);
    EXPECT_TRUE(std::any_of(px.begin(), px.end(), [](std::uint8_t v) { return v > 128; })) << g.glyph;
  }
  // A frame that uses only the 12 px glyphs: eviction drops the rest and repacks the 12 px set.
  std::vector<std::vector<std::uint8_t>> before;
  // Must come before the requests below: a get marks its glyph as used in the current frame, and
  // evict_unused keeps what was marked.
  atlas.begin_frame();
  for (const PositionedGlyph& pg : glyphs) before.push_back(bitmap_of(atlas, *atlas.get(fonts, sans, pg.glyph, 12.0f)));
  const std::size_t all = atlas.glyph_count();
  const std::size_t dropped = atlas.evict_unused();
  const std::size_t kept = atlas.glyph_count();
  EXPECT_EQ(kept + dropped, all);
  EXPECT_LT(kept, got.size());
  EXPECT_EQ(atlas.pages().size(), 1u);
  // Rectangles obtained earlier are stale after repacking, so each glyph is requested again and
  // its pixels, not its position, are compared.
  for (std::size_t i = 0; i < glyphs.size(); ++i)
    EXPECT_EQ(bitmap_of(atlas, *atlas.get(fonts, sans, glyphs[i].glyph, 12.0f)), before[i]) << i;
  EXPECT_EQ(atlas.glyph_count(), kept);  // served from the repacked pages, not rasterised again
}

TEST(FontLibraryErrors, RejectsNonFontBytesWithTheirName) {
  FontLibrary lib;
  // Caught by hand rather than with EXPECT_THROW because the message must contain the name passed
  // to load.
  try {
    lib.load({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, "fonts/Broken.ttf");
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("fonts/Broken.ttf"), std::string::npos);
  }
  EXPECT_THROW(lib.load({}, "fonts/Empty.ttf"), std::runtime_error);
  EXPECT_THROW(lib.load_file("/nonexistent/x.ttf"), std::runtime_error);
  // A failed load must leave no entry behind in the library.
  EXPECT_EQ(lib.size(), 0u);
}

}  // namespace
}  // namespace tw::ui
