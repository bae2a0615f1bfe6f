// The fonts of the content tree load in FreeType and cover the letters and marks the interface texts use; a
// build without the fetched fonts stops and names the setup that fetches them.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.hpp"

namespace {

namespace fs = std::filesystem;

// Splits the comma-separated list from the build, keeping its order and dropping empty items such
// as one left by a trailing comma.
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
  // The comparison includes order and duplicates, so a font added to the build has to be entered
  // here at the same position.
  EXPECT_EQ(font_files(), expected);
  for (const auto& f : expected) EXPECT_TRUE(std::filesystem::exists(std::string(TW_CONTENT_DIR) + "/" + f)) << f;
}

// The build's own font check (cmake/TwFonts.cmake) on a copy of the fetched fonts with some taken away.
TEST(Fonts, AConfigurationWithoutAFetchedFontStopsAndNamesTheSetup) {
  // An empty `removed` means that the font check has to succeed; otherwise it has to fail and name
  // each of these files.
  struct Case {
    const char* name;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {"all fetched", {}},
      {"one missing", {"Oxanium-Light.ttf"}},
      {"none fetched",
       {"IosevkaAile-Medium.ttf", "Oxanium-Bold.ttf", "Oxanium-ExtraBold.ttf", "Oxanium-ExtraLight.ttf",
        "Oxanium-Light.ttf", "Oxanium-Medium.ttf", "Oxanium-Regular.ttf", "Oxanium-SemiBold.ttf"}}};
  const fs::path dir = fs::temp_directory_path() / ("tw_fonts_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy, which brings back the fonts that the case before took
    // away.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : fs::directory_iterator(TW_FETCHED_FONT_DIR))
      if (f.path().extension() == ".ttf") fs::copy_file(f.path(), dir / f.path().filename());
    // remove() returns false for a file that was not there, so a font that is no longer fetched
    // under this name fails here instead of making the case meaningless.
    for (const std::string& f : c.removed) ASSERT_TRUE(fs::remove(dir / f)) << f;
    const std::string err = (dir / "stderr.txt").string();
    // CMake runs the module as a script. The -D definitions have to come before -P, or the script
    // does not see them.
    const int code = tw::content_audio::run({TW_CMAKE, "-DTW_FETCHED_FONT_DIR=" + dir.string(),
                                             "-DTW_DEJAVU_FONT_DIR=" TW_DEJAVU_FONT_DIR, "-P", TW_FONTS_MODULE},
                                            err);
    std::ifstream in(err);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    // Success is expected exactly when nothing was removed; a run that did not exit normally gives
    // -1 and counts as a failure.
    EXPECT_EQ(code == 0, c.removed.empty()) << said;
    // With all eight fonts gone, one run has to name all eight, so the check may not stop at the
    // first missing file.
    for (const std::string& f : c.removed) EXPECT_NE(said.find(f), std::string::npos) << said;
    if (!c.removed.empty()) {
      EXPECT_NE(said.find("Run scripts/setup.sh"), std::string::npos) << said;
    }
  }
  fs::remove_all(dir);
}

class Font : public ::testing::TestWithParam<std::string> {};

TEST_P(Font, LoadsAndCoversGermanLettersAndTypographicMarks) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  const std::string path = std::string(TW_CONTENT_DIR) + "/" + GetParam();
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0) << path;
  EXPECT_TRUE(FT_IS_SFNT(face));
  // A width of 0 means the same as the height. The size has to be set before FT_Load_Glyph, which
  // scales the outline to it.
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);
  const char32_t marks[] = {U'A', U'z', U'0', U'ä', U'ö', U'ü', U'Ä',     U'Ö',
                            U'Ü', U'ß', U'×', U'°', U'–', U'—', U'\u2011'};
  for (char32_t c : marks) {
    // FreeType returns index 0 for a character the font does not map. The loop then goes on, so
    // one run reports all missing marks of a font.
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    EXPECT_NE(index, 0u) << "no glyph for U+" << std::hex << static_cast<unsigned>(c);
    if (index == 0) continue;
    ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT), 0);
    // A font can map a character to a glyph that draws nothing; a mark without outline points
    // would be invisible in the interface.
    EXPECT_GT(face->glyph->outline.n_points, 0) << "empty outline for U+" << std::hex << static_cast<unsigned>(c);
  }
  // The face belongs to the library object, so it is released first.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

INSTANTIATE_TEST_SUITE_P(Content, Font, ::testing::ValuesIn(font_files()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names: "fonts/Oxanium-Bold.ttf" becomes "Oxanium_Bold".
                           std::string n = std::filesystem::path(p.param).stem().string();
                           for (auto& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
