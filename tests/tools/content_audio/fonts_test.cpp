// The fonts of the content tree load in FreeType and cover the letters and marks the interface texts use.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> font_files() {
  std::vector<std::string> out;
  std::stringstream s(TW_FONT_FILES);
  std::string item;
  while (std::getline(s, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

TEST(Fonts, AllTenAssetPathsAreBuilt) {
  const std::vector<std::string> expected = {"fonts/IosevkaAile-Medium.ttf", "fonts/Oxanium-Bold.ttf",
                                             "fonts/Oxanium-ExtraBold.ttf",  "fonts/Oxanium-ExtraLight.ttf",
                                             "fonts/Oxanium-Light.ttf",      "fonts/Oxanium-Medium.ttf",
                                             "fonts/Oxanium-Regular.ttf",    "fonts/Oxanium-SemiBold.ttf",
                                             "fonts/Xolonium.ttf",           "fonts/XoloniumBold.ttf"};
  EXPECT_EQ(font_files(), expected);
  for (const auto& f : expected) EXPECT_TRUE(std::filesystem::exists(std::string(TW_CONTENT_DIR) + "/" + f)) << f;
}

class Font : public ::testing::TestWithParam<std::string> {};

TEST_P(Font, LoadsAndCoversGermanLettersAndTypographicMarks) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  const std::string path = std::string(TW_CONTENT_DIR) + "/" + GetParam();
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0) << path;
  EXPECT_TRUE(FT_IS_SFNT(face));
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);
  const char32_t marks[] = {U'A', U'z', U'0', U'ä', U'ö', U'ü', U'Ä',     U'Ö',
                            U'Ü', U'ß', U'×', U'°', U'–', U'—', U'\u2011'};
  for (char32_t c : marks) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    EXPECT_NE(index, 0u) << "no glyph for U+" << std::hex << static_cast<unsigned>(c);
    if (index == 0) continue;
    ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT), 0);
    EXPECT_GT(face->glyph->outline.n_points, 0) << "empty outline for U+" << std::hex << static_cast<unsigned>(c);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

INSTANTIATE_TEST_SUITE_P(Content, Font, ::testing::ValuesIn(font_files()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           std::string n = std::filesystem::path(p.param).stem().string();
                           for (auto& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
