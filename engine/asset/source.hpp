#pragma once
// Where asset bytes come from. The game reads every content file from the table embedded in the executable; tests
// may give a table of their own. Nothing here reads the disk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::asset {

// One entry of a table built into the program: a path relative to the content root and the file's bytes.
struct EmbeddedEntry {
  const char* path;
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedTable {
  const EmbeddedEntry* entries = nullptr;
  std::size_t count = 0;
};

// The table of the executable (the build's embed step defines it); an empty table when the program was linked
// without content.
EmbeddedTable linked_embedded_table();

// The one operation `register_embedded_assets` needs: insert(path, bytes). A second insert of a path replaces the
// bytes of the first.
class EmbeddedRegistry {
 public:
  virtual ~EmbeddedRegistry() = default;
  virtual void insert(std::string_view path, std::span<const std::uint8_t> bytes) = 0;
};

// Feeds every entry of the table, in table order, to registry.insert.
void register_embedded_assets(const EmbeddedTable& table, EmbeddedRegistry& registry);

enum class ReadError { NotFound };

// Read access to one source. Implementations are thread-safe for reads (the loaders run on worker threads).
class AssetReader {
 public:
  virtual ~AssetReader() = default;
  // The file's bytes; they stay valid for the life of the reader.
  virtual std::optional<std::span<const std::uint8_t>> read(std::string_view path) const = 0;
  // The bytes of path + ".meta", or nothing.
  virtual std::optional<std::span<const std::uint8_t>> read_meta(std::string_view path) const = 0;
  virtual bool is_directory(std::string_view path) const = 0;
  // Every entry path below the directory, at any depth, settings files included, in the map's iteration order;
  // nothing when path is not a directory.
  virtual std::optional<std::vector<std::string>> list_directory(std::string_view path) const = 0;
};

// The embedded source's reader: one hash map from path to bytes. Keys and values refer to the table's read-only
// data; building the map copies neither.
class EmbeddedAssetReader final : public AssetReader, public EmbeddedRegistry {
 public:
  EmbeddedAssetReader() = default;
  explicit EmbeddedAssetReader(const EmbeddedTable& table) { register_embedded_assets(table, *this); }

  void insert(std::string_view path, std::span<const std::uint8_t> bytes) override { map_[path] = bytes; }

  std::optional<std::span<const std::uint8_t>> read(std::string_view path) const override;
  std::optional<std::span<const std::uint8_t>> read_meta(std::string_view path) const override;
  bool is_directory(std::string_view path) const override;
  std::optional<std::vector<std::string>> list_directory(std::string_view path) const override;
  std::size_t size() const { return map_.size(); }

 private:
  std::unordered_map<std::string_view, std::span<const std::uint8_t>> map_;
};

// Component-wise prefix test: "a/b" is below "a", "a/bc" is not.
bool path_is_below(std::string_view path, std::string_view dir);

}  // namespace tw::asset
