#pragma once
// The base UI's fonts for tests that lay out screens, so texts are measured as on the player's screen: the
// shipped faces from the generated content tree (the build stops without them), or DejaVu faces, wider ones, in
// their place. A target using it calls tw_test_ui_fonts(<target>) (tests/CMakeLists.txt).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "asset/font.hpp"
#include "asset/server.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn::testing {

enum class UiFontSet { Shipped, Fallback };

inline tw::asset::Handle<tw::asset::Font> add_font_file(const tw::asset::AssetServer& server, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto read = tw::asset::read_font(bytes);
  if (!read) throw std::runtime_error("cannot read the font " + path);
  return server.add(std::move(read.value()));
}

// A shipped face, or the DejaVu face of its weight.
inline tw::asset::Handle<tw::asset::Font> ui_font_face(const tw::asset::AssetServer& server, UiFontSet set,
                                                       const char* name, const char* fallback) {
  return add_font_file(server, set == UiFontSet::Shipped ? std::string(TW_CONTENT_DIR) + "/fonts/" + name + ".ttf"
                                                         : std::string(TW_FALLBACK_FONT_DIR) + "/" + fallback + ".ttf");
}

// The four faces of BaseUiAssets, shipped or DejaVu.
inline BaseUiAssets ui_fonts(const tw::asset::AssetServer& server, UiFontSet set) {
  auto face = [&](const char* name, const char* fallback) { return ui_font_face(server, set, name, fallback); };
  BaseUiAssets f;
  f.oxanium_regular = face("Oxanium-Regular", "DejaVuSans");
  f.oxanium_medium = face("Oxanium-Medium", "DejaVuSans");
  f.oxanium_bold = face("Oxanium-Bold", "DejaVuSans-Bold");
  f.iosevka_aile_medium = face("IosevkaAile-Medium", "DejaVuSans");
  return f;
}

// The menus' assets with their two faces (no images or sounds).
inline MainMenuAssets menu_fonts(const tw::asset::AssetServer& server, UiFontSet set) {
  MainMenuAssets m;
  m.font_oxanium_semibold = ui_font_face(server, set, "Oxanium-SemiBold", "DejaVuSans-Bold");
  m.font_xolonium_bold = ui_font_face(server, set, "XoloniumBold", "DejaVuSans-Bold");
  return m;
}

}  // namespace tarn::testing
