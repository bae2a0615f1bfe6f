#pragma once
// Small valid content files made in memory, and a table that owns them, for asset tests.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asset/source.hpp"

namespace tw::asset::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text);
// RGBA8 KTX2, Zstandard-supercompressed unless `zstd` is false; `faces` 1 or 6; level l is filled with value l+1.
Bytes make_ktx2(std::uint32_t width, std::uint32_t height, std::uint32_t levels = 1, std::uint32_t faces = 1,
                bool srgb = true, bool zstd = true);
Bytes make_png(int width, int height);
Bytes make_tga(int width, int height);
Bytes make_hdr(int width, int height);
// Mono Ogg Vorbis of `frames` samples at `rate`.
Bytes make_ogg(int frames = 4800, int rate = 48000, int channels = 1);
// A TrueType font from the system (DejaVu).
Bytes make_ttf();
// A GLB with the given numbers of scenes, materials and animations, one mesh with one primitive; optionally one
// image given by URI (an external file).
Bytes make_glb(int scenes = 1, int materials = 1, int animations = 0, const std::string& image_uri = "");

// An embedded table whose bytes this object owns.
class FixtureTable {
 public:
  void add(std::string path, Bytes bytes) { files_[std::move(path)] = std::move(bytes); }
  void add(std::string path, std::string_view text) { add(std::move(path), bytes_of(text)); }
  bool contains(const std::string& path) const { return files_.count(path) != 0; }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& [p, b] : files_) out.push_back(p);
    return out;
  }
  // Valid placeholder content chosen by the path's ending (.ktx2, .png, .tga, .hdr, .ogg, .ttf, .glb, .ron,
  // .json, .csv).
  void add_placeholder(const std::string& path);
  EmbeddedTable table();
  std::shared_ptr<const EmbeddedAssetReader> reader() { return std::make_shared<const EmbeddedAssetReader>(table()); }

 private:
  std::map<std::string, Bytes> files_;
  std::vector<EmbeddedEntry> entries_;
};

}  // namespace tw::asset::testing
