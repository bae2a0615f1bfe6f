/*
 * Packs textures into KTX2 files and reads them back, with zstd handling the level data.
 * encode_ktx2 checks and compresses the levels first, because the file offsets depend on the
 * section sizes, then writes header, level index, data format descriptor, key/value data and
 * levels in that order. decode_ktx2 reads the same layout through the bounds-checked get32 and
 * get64, and unpacks levels only when given a vector for them. Both compare level sizes with the
 * dimensions from level_dim.
 */
#include "common/ktx2.hpp"

#include <algorithm>
#include <cstring>

#include <zstd.h>

namespace tw::content {

namespace {

constexpr std::uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// Comes to 80 bytes. The level index follows directly, so both the encoder and the decoder use
// this as its position.
constexpr std::size_t kHeaderSize = 12 + 9 * 4 + 4 * 4 + 2 * 8;  // identifier, header words, index

// Shifting out the lowest byte first gives the little-endian order KTX2 requires, whatever the
// byte order of the host.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites eight bytes that must already exist in out; it never grows the vector.
void patch64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Halves the size once per level, rounding down and stopping at 1: a side of 5 runs 5, 2, 1, 1.
std::uint32_t level_dim(std::uint32_t d, std::size_t level) { return std::max<std::uint32_t>(1, d >> level); }

std::vector<std::uint8_t> data_format_descriptor(bool srgb) {
  std::vector<std::uint8_t> d;
  // A 24-byte block header plus four 16-byte samples makes 88. The total written first is 92, as
  // it also counts its own four bytes.
  constexpr std::uint32_t block_size = 24 + 16 * 4;
  put32(d, 4 + block_size);  // dfdTotalSize
  put32(d, 0);               // vendor 0 (Khronos), descriptor type 0 (basic)
  d.push_back(2);            // version 2 (low byte of u16)
  d.push_back(0);
  d.push_back(block_size & 0xFF);
  d.push_back(block_size >> 8);
  d.push_back(1);                              // colour model RGBSDA
  d.push_back(1);                              // primaries BT.709
  d.push_back(srgb ? 2 : 1);                   // transfer: sRGB or linear
  d.push_back(0);                              // straight alpha
  for (int i = 0; i < 4; ++i) d.push_back(0);  // texel block 1x1x1x1
  d.push_back(4);                              // bytesPlane0: 4 bytes per texel
  for (int i = 0; i < 7; ++i) d.push_back(0);
  for (std::uint8_t ch = 0; ch < 4; ++ch) {
    // Alpha has channel id 15, not 3. With the qualifier merged in, its byte is 0x1F in an sRGB
    // texture and 0x0F in a linear one.
    const std::uint8_t id = ch == 3 ? 15 : ch;  // R, G, B, A
    // Alpha is never sRGB-encoded, so it carries the linear qualifier in sRGB textures.
    const std::uint8_t qualifiers = (ch == 3 && srgb) ? 0x10 : 0x00;
    d.push_back(static_cast<std::uint8_t>(ch * 8));  // bitOffset (u16)
    d.push_back(0);
    d.push_back(7);  // bitLength - 1
    d.push_back(static_cast<std::uint8_t>(id | qualifiers));
    put32(d, 0);    // sample position
    put32(d, 0);    // lower
    put32(d, 255);  // upper
  }
  return d;
}

std::vector<std::uint8_t> key_value_data() {
  std::vector<std::uint8_t> d;
  const std::string key = "KTXwriter";
  const std::string value = "tarnwright content generator";
  // The length counts both terminating zeros but not the padding. Here it is 9 + 1 + 28 + 1 = 39;
  // with the length word that makes 43 bytes, padded to 44.
  const std::uint32_t len = static_cast<std::uint32_t>(key.size() + 1 + value.size() + 1);
  put32(d, len);
  d.insert(d.end(), key.begin(), key.end());
  d.push_back(0);
  d.insert(d.end(), value.begin(), value.end());
  d.push_back(0);
  while (d.size() % 4) d.push_back(0);
  return d;
}

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  // get64 reads through this function too, so both of its halves are checked against the end of
  // the data.
  if (at + 4 > b.size()) throw Ktx2Error("KTX2 file truncated");
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint64_t get64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(get32(b, at)) | static_cast<std::uint64_t>(get32(b, at + 4)) << 32;
}

}  // namespace

std::vector<std::uint8_t> encode_ktx2(const Ktx2Texture& tex, int zstd_level) {
  if (tex.width == 0 || tex.height == 0) throw Ktx2Error("KTX2 texture without size");
  if (tex.faces != 1 && tex.faces != 6) throw Ktx2Error("KTX2 texture must have 1 or 6 faces");
  if (tex.levels.empty()) throw Ktx2Error("KTX2 texture without levels");
  for (std::size_t l = 0; l < tex.levels.size(); ++l) {
    // All faces of a level share one buffer, so the face count multiplies its size. A 4 by 2
    // texture with one face needs levels of 32, 8 and 4 bytes.
    const std::size_t want =
        static_cast<std::size_t>(level_dim(tex.width, l)) * level_dim(tex.height, l) * 4 * tex.faces;
    if (tex.levels[l].size() != want) throw Ktx2Error("KTX2 level " + std::to_string(l) + " has the wrong size");
  }

  std::vector<std::vector<std::uint8_t>> packed(tex.levels.size());
  for (std::size_t l = 0; l < tex.levels.size(); ++l) {
    const auto& src = tex.levels[l];
    // ZSTD_compressBound gives the worst-case size, so compression cannot run out of room; the
    // buffer is cut to the real size afterwards.
    packed[l].resize(ZSTD_compressBound(src.size()));
    const std::size_t n = ZSTD_compress(packed[l].data(), packed[l].size(), src.data(), src.size(), zstd_level);
    if (ZSTD_isError(n)) throw Ktx2Error(std::string("zstd: ") + ZSTD_getErrorName(n));
    packed[l].resize(n);
  }

  const auto dfd = data_format_descriptor(tex.srgb);
  const auto kvd = key_value_data();
  const std::size_t levels = tex.levels.size();
  // These offsets must match the order of the appends below. With three levels the index is at 80,
  // the descriptor at 80 + 72 = 152, the key/value data at 152 + 92 = 244 and the first level data
  // at 244 + 44 = 288.
  const std::size_t level_index_at = kHeaderSize;
  const std::size_t dfd_at = level_index_at + levels * 24;
  const std::size_t kvd_at = dfd_at + dfd.size();
  std::size_t data_at = kvd_at + kvd.size();

  std::vector<std::uint8_t> out(kIdentifier, kIdentifier + 12);
  put32(out, tex.srgb ? kVkFormatR8G8B8A8Srgb : kVkFormatR8G8B8A8Unorm);
  put32(out, 1);  // typeSize
  put32(out, tex.width);
  put32(out, tex.height);
  put32(out, 0);  // depth
  put32(out, 0);  // layers
  put32(out, tex.faces);
  put32(out, static_cast<std::uint32_t>(levels));
  put32(out, kSupercompressionZstd);
  put32(out, static_cast<std::uint32_t>(dfd_at));
  put32(out, static_cast<std::uint32_t>(dfd.size()));
  put32(out, static_cast<std::uint32_t>(kvd_at));
  put32(out, static_cast<std::uint32_t>(kvd.size()));
  put64(out, 0);  // no supercompression global data
  put64(out, 0);
  for (std::size_t l = 0; l < levels; ++l) {
    // The offset is a placeholder until the level data is appended. Each entry takes 24 bytes:
    // offset, compressed size, uncompressed size.
    put64(out, 0);
    put64(out, packed[l].size());
    put64(out, tex.levels[l].size());
  }
  out.insert(out.end(), dfd.begin(), dfd.end());
  out.insert(out.end(), kvd.begin(), kvd.end());
  // Level data is stored smallest level first.
  for (std::size_t l = levels; l-- > 0;) {
    // The index runs from the full-size level down while the data runs the other way, so each
    // offset goes into the slot of its own level. data_at has to advance with every append to stay
    // equal to the size of out.
    patch64(out, level_index_at + l * 24, data_at);
    out.insert(out.end(), packed[l].begin(), packed[l].end());
    data_at += packed[l].size();
  }
  return out;
}

Ktx2Header decode_ktx2(std::span<const std::uint8_t> file, std::vector<std::vector<std::uint8_t>>* levels) {
  // The size test comes first so that memcmp has its 12 bytes to read.
  if (file.size() < kHeaderSize || std::memcmp(file.data(), kIdentifier, 12) != 0) throw Ktx2Error("not a KTX2 file");
  Ktx2Header h;
  h.vk_format = get32(file, 12);
  h.type_size = get32(file, 16);
  h.width = get32(file, 20);
  h.height = get32(file, 24);
  h.depth = get32(file, 28);
  h.layers = get32(file, 32);
  h.faces = get32(file, 36);
  h.levels = get32(file, 40);
  h.supercompression = get32(file, 44);
  const std::uint32_t dfd_at = get32(file, 48);
  const std::uint32_t dfd_len = get32(file, 52);
  // level_dim shifts a 32-bit value by the level number, so at most 32 levels keeps that shift at
  // 31 or less.
  if (h.levels == 0 || h.levels > 32) throw Ktx2Error("KTX2 level count out of range");
  if (h.faces != 1 && h.faces != 6) throw Ktx2Error("KTX2 face count out of range");
  // Adding in 64 bits keeps the sum of two 32-bit fields from wrapping. The minimum of 28 bytes
  // makes the transfer byte read below lie inside the descriptor.
  if (static_cast<std::uint64_t>(dfd_at) + dfd_len > file.size() || dfd_len < 4 + 24)
    throw Ktx2Error("KTX2 data format descriptor out of range");
  // Skips the 4-byte total size and then 10 bytes of the block, the place where
  // data_format_descriptor puts the transfer function.
  h.transfer_function = file[dfd_at + 4 + 10];

  const std::size_t level_index_at = kHeaderSize;
  if (level_index_at + static_cast<std::size_t>(h.levels) * 24 > file.size())
    throw Ktx2Error("KTX2 level index truncated");
  // Clearing first drops old contents; if a later level fails, the vector holds just the levels
  // before it.
  if (levels) levels->clear();
  for (std::uint32_t l = 0; l < h.levels; ++l) {
    const std::uint64_t off = get64(file, level_index_at + l * 24);
    const std::uint64_t len = get64(file, level_index_at + l * 24 + 8);
    const std::uint64_t raw = get64(file, level_index_at + l * 24 + 16);
    // Subtracting avoids off + len, which could wrap past 64 bits and look small. The first test
    // ensures the subtraction does not go below zero.
    if (off > file.size() || len > file.size() - off)
      throw Ktx2Error("KTX2 level " + std::to_string(l) + " out of range");
    const std::uint64_t want = static_cast<std::uint64_t>(level_dim(h.width, l)) * level_dim(h.height, l) * 4 * h.faces;
    if (raw != want) throw Ktx2Error("KTX2 level " + std::to_string(l) + " has the wrong uncompressed size");
    // Without an output vector the ranges and sizes in the index are still checked, but the data
    // is not unpacked and the supercompression scheme is not examined.
    if (!levels) continue;
    std::vector<std::uint8_t> data(raw);
    if (h.supercompression == kSupercompressionZstd) {
      const std::size_t n = ZSTD_decompress(data.data(), data.size(), file.data() + off, len);
      // A frame that unpacks to fewer bytes than the index states is rejected as well, not just
      // one zstd reports as broken.
      if (ZSTD_isError(n) || n != raw) throw Ktx2Error("KTX2 level " + std::to_string(l) + " does not decompress");
    } else if (h.supercompression == 0) {
      // Uncompressed data must have equal lengths. The range check covered len bytes, so this
      // equality is what keeps the copy of raw bytes inside the file.
      if (len != raw) throw Ktx2Error("KTX2 level " + std::to_string(l) + " has the wrong size");
      std::memcpy(data.data(), file.data() + off, raw);
    } else {
      throw Ktx2Error("unsupported KTX2 supercompression " + std::to_string(h.supercompression));
    }
    levels->push_back(std::move(data));
  }
  return h;
}

}  // namespace tw::content
