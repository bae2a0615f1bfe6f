/*
 * Serves asset bytes from a table linked into the program, through a map from path to bytes.
 * Directories exist only as prefixes of the stored paths, so directory queries scan the whole map.
 */
#include "asset/source.hpp"

extern "C" {
// Defined by the embed step's generated table; weak so that programs without content still link.
__attribute__((weak)) extern const tw::asset::EmbeddedEntry tw_embedded_entries[];
__attribute__((weak)) extern const std::size_t tw_embedded_entry_count;
}

namespace tw::asset {

EmbeddedTable linked_embedded_table() {
  // An undefined weak symbol has a null address, so the addresses are tested before the count is
  // read.
  if (&tw_embedded_entry_count == nullptr || tw_embedded_entries == nullptr) return {};
  return EmbeddedTable{tw_embedded_entries, tw_embedded_entry_count};
}

void register_embedded_assets(const EmbeddedTable& table, EmbeddedRegistry& registry) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const EmbeddedEntry& e = table.entries[i];
    registry.insert(e.path, std::span<const std::uint8_t>(e.data, e.size));
  }
}

std::optional<std::span<const std::uint8_t>> EmbeddedAssetReader::read(std::string_view path) const {
  auto it = map_.find(path);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::span<const std::uint8_t>> EmbeddedAssetReader::read_meta(std::string_view path) const {
  std::string meta(path);
  meta += ".meta";
  return read(meta);
}

// Trailing slashes of `dir` are ignored, and an empty `dir` is the root, which contains every
// non-empty path. A directory is not below itself.
bool path_is_below(std::string_view path, std::string_view dir) {
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) return !path.empty();
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

bool EmbeddedAssetReader::is_directory(std::string_view path) const {
  for (const auto& [p, bytes] : map_)
    if (path_is_below(p, path)) return true;
  return false;
}

std::optional<std::vector<std::string>> EmbeddedAssetReader::list_directory(std::string_view path) const {
  std::vector<std::string> out;
  for (const auto& [p, bytes] : map_)
    if (path_is_below(p, path)) out.emplace_back(p);
  // An empty directory can't be told from a missing one, so both give nothing.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tw::asset
