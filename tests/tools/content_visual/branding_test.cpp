// The interface images that are not KTX2: the window icon as PNG, ICO and WebP.

#include <gtest/gtest.h>

#include <set>

#include <stb_image.h>

#include "content_paths.hpp"

namespace tw::content::test {
namespace {

// The window icon files: a 32 x 32 RGB PNG, an ICO holding PNG images, a lossless WebP.
TEST(Branding, WindowIconFiles) {
  const auto png = content_bytes("branding/game_icon.png");
  int w = 0, h = 0, n = 0;
  ASSERT_TRUE(stbi_info_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(n, 3);

  const auto ico = content_bytes("branding/game_icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(ico[0] | ico[1] << 8, 0);
  EXPECT_EQ(ico[2] | ico[3] << 8, 1);
  const int count = ico[4] | ico[5] << 8;
  ASSERT_GE(count, 1);
  std::set<int> sizes;
  for (int i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
    ASSERT_LE(e + 16, ico.size());
    const std::uint32_t len =
        ico[e + 8] | ico[e + 9] << 8 | ico[e + 10] << 16 | static_cast<std::uint32_t>(ico[e + 11]) << 24;
    const std::uint32_t off =
        ico[e + 12] | ico[e + 13] << 8 | ico[e + 14] << 16 | static_cast<std::uint32_t>(ico[e + 15]) << 24;
    ASSERT_LE(static_cast<std::size_t>(off) + len, ico.size());
    ASSERT_TRUE(stbi_info_from_memory(ico.data() + off, static_cast<int>(len), &w, &h, &n));
    EXPECT_EQ(w, ico[e] == 0 ? 256 : ico[e]);
    sizes.insert(w);
  }
  EXPECT_TRUE(sizes.count(32));

  const auto webp = content_bytes("branding/game_icon.webp");
  ASSERT_GE(webp.size(), 30u);
  EXPECT_EQ(std::string(webp.begin(), webp.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 16), "WEBPVP8L");
  EXPECT_EQ(webp[20], 0x2F);  // lossless signature
  const std::uint32_t bits = webp[21] | webp[22] << 8 | webp[23] << 16 | static_cast<std::uint32_t>(webp[24]) << 24;
  EXPECT_EQ((bits & 0x3FFF) + 1, 256u);
  EXPECT_EQ(((bits >> 14) & 0x3FFF) + 1, 256u);
}

}  // namespace
}  // namespace tw::content::test
