#pragma once
// The game's shipped texts of one language ("en-US", "de-DE"), read from the source tree's locale files.
// Needs TW_ASSETS_DIR.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "localization/runtime/runtime.hpp"
#include "serial/toml.hpp"

namespace tarn::testing {

inline LoadedLocalization shipped_texts(const std::string& language) {
  std::ifstream in(std::string(TW_ASSETS_DIR) + "/locales/" + language + ".toml", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  auto read = tw::serial::toml::from_str<Localization>(s.str());
  if (!read) throw std::runtime_error("cannot read " + language);
  return LoadedLocalization(std::move(read.value()));
}

}  // namespace tarn::testing
