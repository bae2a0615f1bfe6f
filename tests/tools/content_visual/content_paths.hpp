#pragma once
// Locations of the generated content tree, the committed assets and the manifest, fixed at configure time.

#include <string>
#include <vector>

#include "common/files.hpp"

namespace tw::content::test {

inline std::string content_path(const std::string& rel) { return std::string(TW_CONTENT_DIR) + "/" + rel; }
inline std::string asset_path(const std::string& rel) { return std::string(TW_ASSETS_DIR) + "/" + rel; }

inline const std::vector<ManifestEntry>& manifest() {
  static const std::vector<ManifestEntry> m = [] {
    const auto bytes = read_file(TW_CONTENT_MANIFEST);
    return parse_manifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }();
  return m;
}

inline std::vector<std::uint8_t> content_bytes(const std::string& rel) { return read_file(content_path(rel)); }

}  // namespace tw::content::test
