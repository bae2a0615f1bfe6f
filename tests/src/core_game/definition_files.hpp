#pragma once
// Reading shipped definition files and RON snippets in tests. TW_ASSETS_DIR is set by the test target.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "serial/ron.hpp"

namespace tarn::test {

inline std::string asset_file_path(std::string_view asset_path) {
  return std::string(TW_ASSETS_DIR) + "/" + std::string(asset_path);
}

inline std::string read_asset_text(std::string_view asset_path) {
  std::ifstream in(asset_file_path(asset_path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + asset_file_path(asset_path));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads a shipped file as T; a reading error fails the test with the file's path and the reader's message.
template <class T>
T load_shipped(std::string_view asset_path) {
  auto r = tw::serial::ron::from_str<T>(read_asset_text(asset_path));
  if (!r) throw std::runtime_error(std::string(asset_path) + ": " + r.error().message);
  return std::move(r).value();
}

// The reader's message for a snippet that must fail, or "<read>" when it unexpectedly reads.
template <class T>
std::string ron_error(std::string_view text) {
  auto r = tw::serial::ron::from_str<T>(text);
  return r ? std::string("<read>") : r.error().message;
}

}  // namespace tarn::test
