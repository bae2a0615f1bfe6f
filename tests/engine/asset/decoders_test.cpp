/*
 * Feeds the content decoders with files built in memory and checks both the decoded facts and the
 * refusals. Valid input comes from the fixture builders, and bad input is mostly made by damaging
 * such a file, so a refusal can be traced to the damage. Where a message matters, only a
 * characteristic part of it is compared. The last test goes through the loaders registered on an
 * asset server instead of calling decoders directly, and throws seeded random damage at them.
 */
#include <gtest/gtest.h>

#include <random>

#include "asset/audio.hpp"
#include "asset/font.hpp"
#include "asset/gltf.hpp"
#include "asset/image.hpp"
#include "asset/plugin.hpp"
#include "asset/text_loaders.hpp"
#include "engine/asset/fixtures.hpp"

namespace tw::asset {
namespace {

using namespace testing;

TEST(Ktx2, ReadsZstdCubeMapsWithMipLevels) {
  for (bool zstd : {true, false}) {
    auto r = decode_ktx2(make_ktx2(8, 8, 4, 6, true, zstd));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->width, 8u);
    EXPECT_EQ(r->faces, 6u);
    EXPECT_EQ(r->mip_levels, 4u);
    EXPECT_EQ(r->format, ImageFormat::Rgba8Srgb);
    // The levels hold 64, 16, 4 and 1 pixels, 85 in all; with 4 bytes a pixel and 6 faces that is
    // 2040 bytes, compressed in the file or not.
    EXPECT_EQ(r->data.size(), (64u + 16 + 4 + 1) * 4 * 6);
    // Each level was written with the value level + 1: the level offsets line up with the payloads.
    for (std::uint32_t l = 0; l < 4; ++l) EXPECT_EQ(r->data[r->level_offset(l, 5)], l + 1) << l;
  }
  auto linear = decode_ktx2(make_ktx2(2, 2, 1, 1, false));
  ASSERT_TRUE(linear);
  EXPECT_EQ(linear->format, ImageFormat::Rgba8Unorm);
}

TEST(Ktx2, RefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::size_t at;  // header word to change
    std::uint32_t value;
    const char* message;
  };
  // The offsets follow the order in which make_ktx2 writes its header: 12 is the format, 20 the
  // width, 36 the face count, 40 the level count and 44 the supercompression scheme. A change to
  // that layout must be repeated here.
  for (const Case& c : {Case{"basis payload", 12, 0, "Basis Universal"}, Case{"bc7", 12, 145, "unsupported format 145"},
                        Case{"4 faces", 36, 4, "face count"}, Case{"too many levels", 40, 9, "too many mip levels"},
                        Case{"zlib", 44, 3, "supercompression scheme 3"}, Case{"huge", 20, 100000, "bad dimensions"}}) {
    Bytes b = make_ktx2(4, 4, 2);
    // Overwrites one header word in little-endian order and leaves the rest of the file valid, so
    // just one check can be the cause.
    for (int i = 0; i < 4; ++i) b[c.at + i] = std::uint8_t(c.value >> (8 * i));
    auto r = decode_ktx2(b);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.what << ": " << r.error().message;
  }
  Bytes truncated = make_ktx2(16, 16, 3);
  // Payloads are stored in level order, so the cut falls in the last level and its indexed range
  // now runs past the end of the file.
  truncated.resize(truncated.size() - 5);
  EXPECT_FALSE(decode_ktx2(truncated));
}

TEST(StbImages, PngTgaAndHdrDecode) {
  auto png = decode_stb_image(make_png(5, 3), false);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->format, ImageFormat::Rgba8Unorm);
  EXPECT_EQ(png->data.size(), 5u * 3 * 4);
  auto tga = decode_stb_image(make_tga(2, 2), true);
  ASSERT_TRUE(tga);
  EXPECT_EQ(tga->data[0], 100);
  // The flag asks for sRGB, yet HDR input still decodes to floats. The source has three channels
  // and the result four, hence 16 bytes a pixel.
  auto hdr = decode_stb_image(make_hdr(4, 2), true);
  ASSERT_TRUE(hdr);
  EXPECT_EQ(hdr->format, ImageFormat::Rgba32Float);
  EXPECT_EQ(hdr->data.size(), 4u * 2 * 16);
}

TEST(OggVorbis, ProbeReadsTheStreamFacts) {
  // Frames are counted per channel: stereo still reports 9600, and 9600 / 48000 is 0.2 s.
  Bytes ogg = make_ogg(9600, 48000, 2);
  auto clip = probe_ogg_vorbis(ogg);
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ(clip->channels, 2u);
  EXPECT_EQ(clip->frames, 9600u);
  EXPECT_DOUBLE_EQ(clip->duration_secs(), 0.2);
  // Starts with the right Ogg signature, so the probe has to look further than the first four
  // bytes.
  EXPECT_FALSE(probe_ogg_vorbis(bytes_of("OggS but not really")));
}

TEST(Fonts, FreeTypeChecksTheFile) {
  auto f = read_font(make_ttf());
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(f->family, "DejaVu Sans");
  EXPECT_GT(f->glyph_count, 100u);
  EXPECT_FALSE(read_font(bytes_of("\x00\x01\x00\x00 truncated")));
}

TEST(Csv, ReadsHeaderNamedColumnsQuotesAndDelimiters) {
  // One text covers a CRLF line end, a comma inside quotes, a blank line that yields no row,
  // doubled quotes, and a line break inside a quoted field.
  auto t = parse_csv("name,x,note\r\nrock,1.5,\"a, b\"\n\ngrass,2,\"say \"\"hi\"\"\nthere\"\n");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->columns, (std::vector<std::string>{"name", "x", "note"}));
  ASSERT_EQ(t->rows.size(), 2u);
  EXPECT_EQ(*t->field(0, "note"), "a, b");
  EXPECT_EQ(*t->field(1, "note"), "say \"hi\"\nthere");
  EXPECT_EQ(t->field(1, "missing"), nullptr);
  auto semi = parse_csv("a;b\n1;2", ';');
  ASSERT_TRUE(semi);
  EXPECT_EQ(*semi->field(0, "b"), "2");
  struct Bad {
    const char* text;
    const char* message;
  };
  for (const Bad& b : {Bad{"a,b\n1,2\n3\n", "line 3: expected 2 fields, found 1"},
                       Bad{"a,b\n\"open,2\n", "line 2: unterminated quoted field"}, Bad{"", "missing header row"},
                       Bad{"a\n\"x\"y\n", "text after a closing quote"}}) {
    auto r = parse_csv(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_NE(r.error().message.find(b.message), std::string::npos) << r.error().message;
  }
}

// Damaged files must give an error, never a crash or a hang: truncations, flipped bytes and pure noise.
TEST(RandomInput, DamagedImagesSoundsAndModelsFailCleanly) {
  AssetServer server(std::make_shared<EmbeddedAssetReader>(), 1);
  register_platform_loaders(server);
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  struct Kind {
    const char* path;
    Bytes good;
  };
  std::vector<Kind> kinds = {{"x.png", make_png(8, 8)},
                             {"x.ktx2", make_ktx2(8, 8, 3, 1)},
                             {"x.ogg", make_ogg(2000)},
                             {"x.glb", make_glb(1, 1, 1)}};
  for (const Kind& k : kinds) {
    auto loader = server.loader_for_path(k.path);
    ASSERT_NE(loader, nullptr);
    LoadContext ctx(server, k.path, nullptr);
    // The undamaged file must load first; otherwise a loader that refused everything would pass
    // the count below.
    ASSERT_TRUE(loader->load(k.good, ctx)) << k.path;
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
      Bytes b = k.good;
      // The 300 rounds split evenly: 100 truncations, 100 with flipped bytes and 100 of noise.
      switch (i % 3) {
        case 0:
          // The new size is at most one less than the original, so at least one byte is lost.
          b.resize(std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng));
          break;
        case 1:
          // Makes one to eight changes. The XOR value is between 1 and 255, never 0, so each
          // change really alters the byte it hits.
          for (int f = 0; f < 1 + i % 8; ++f)
            b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng)] ^= std::uint8_t(1 + rng() % 255);
          break;
        default:
          b.assign(std::uniform_int_distribution<std::size_t>(0, 512)(rng), 0);
          for (auto& x : b) x = std::uint8_t(rng());
          // On odd rounds the noise gets the first 12 bytes of the valid file, so it can pass a
          // signature check and reach the parsing behind it.
          if (b.size() > 12 && i % 2) std::copy(k.good.begin(), k.good.begin() + 12, b.begin());  // right magic
      }
      LoadContext c(server, k.path, nullptr);
      LoadResult r = loader->load(b, c);
      failures += r ? 0 : 1;
    }
    // A flipped byte may leave a file that still decodes, so not every round has to fail.
    EXPECT_GT(failures, 100) << k.path;  // noise and truncation are refused, not accepted as content
  }
}

}  // namespace
}  // namespace tw::asset
