#pragma once
// File output shared by the content generators: every file is written through a temporary name and renamed, so
// an interrupted build never leaves a truncated asset that a later incremental build would take as up to date.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::content {

// Writes bytes to path, creating parent folders. Throws std::runtime_error naming the path on failure.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);

// Reads a whole file. Throws std::runtime_error naming the path on failure.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// Collects the content paths a generator wrote (relative to the content root) and writes them, sorted, one per
// line, to a list file that doubles as the build stamp of the generator run.
class OutputList {
 public:
  explicit OutputList(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  // Writes bytes under root at the relative content path and records the path.
  void write(const std::string& rel, std::span<const std::uint8_t> bytes);
  void write(const std::string& rel, std::string_view text);
  void save(const std::filesystem::path& list_file) const;
  std::vector<std::string> paths() const;

 private:
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

// One entry of tools/content/manifest.txt.
struct ManifestEntry {
  std::string kind;
  std::string owner;
  int count = 1;
  std::string path;
};

// Parses the manifest text. Throws std::runtime_error with the line number on a malformed line.
std::vector<ManifestEntry> parse_manifest(std::string_view text);

}  // namespace tw::content
