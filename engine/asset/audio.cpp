/*
 * Opens an Ogg Vorbis file held in memory and reads its channel count, sample rate and length
 * without decoding the sound. libvorbisfile reaches the bytes through callbacks that move a cursor
 * in OggMemoryStream, and OpenFile ties the open decoder to a scope. AudioLoader probes first and
 * then stores the encoded bytes beside the facts.
 */
#include "asset/audio.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <vorbis/vorbisfile.h>

#include "asset/ogg_memory.hpp"

namespace tw::asset {

namespace {

std::string ov_error(int code) {
  switch (code) {
    case OV_EREAD:
      return "read error";
    case OV_ENOTVORBIS:
      return "not Vorbis data";
    case OV_EVERSION:
      return "Vorbis version mismatch";
    case OV_EBADHEADER:
      return "invalid Vorbis header";
    case OV_EFAULT:
      return "internal decoder fault";
    case OV_HOLE:
      return "interruption in the data";
    case OV_EBADLINK:
      return "invalid stream section";
    default:
      return fmt::format("error {}", code);
  }
}

// Owns an open OggVorbis_File over memory.
struct OpenFile {
  OggMemoryStream stream;
  OggVorbis_File vf{};
  int status = -1;
  // The decoder keeps the address of stream, so an OpenFile must stay where it was built while it
  // is open.
  explicit OpenFile(std::span<const std::uint8_t> b) : stream{b} {
    status = ov_open_callbacks(&stream, &vf, nullptr, 0, ogg_memory_callbacks());
  }
  ~OpenFile() {
    // A failed open leaves nothing for ov_clear to release, so it runs only after success.
    if (status == 0) ov_clear(&vf);
  }
};

}  // namespace

ov_callbacks ogg_memory_callbacks() {
  auto read = [](void* ptr, size_t size, size_t n, void* src) -> size_t {
    auto* s = static_cast<OggMemoryStream*>(src);
    if (size == 0) return 0;
    // Clamps to the bytes left, so a read at the end returns 0, which libvorbisfile takes as end
    // of data.
    const size_t got = std::min(size * n, s->bytes.size() - s->pos);
    if (got > 0) std::memcpy(ptr, s->bytes.data() + s->pos, got);
    s->pos += got;
    return got / size;
  };
  auto seek = [](void* src, ogg_int64_t off, int whence) -> int {
    auto* s = static_cast<OggMemoryStream*>(src);
    const auto size = ogg_int64_t(s->bytes.size());
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(s->pos) : size;
    const ogg_int64_t p = base + off;
    // The position just past the last byte is valid: with 100 bytes, 100 is accepted, while 101
    // fails and leaves the cursor alone.
    if (p < 0 || p > size) return -1;
    s->pos = size_t(p);
    return 0;
  };
  auto tell = [](void* src) -> long { return long(static_cast<OggMemoryStream*>(src)->pos); };
  return ov_callbacks{read, seek, nullptr, tell};
}

serial::Result<AudioClip> probe_ogg_vorbis(std::span<const std::uint8_t> bytes) {
  OpenFile f(bytes);
  if (f.status != 0) return load_error(fmt::format("Could not read Ogg Vorbis stream: {}", ov_error(f.status)));
  vorbis_info* info = ov_info(&f.vf, -1);
  if (!info || info->channels <= 0 || info->rate <= 0)
    return load_error("Could not read Ogg Vorbis stream: no stream info");
  ogg_int64_t total = ov_pcm_total(&f.vf, -1);
  if (total < 0) return load_error("Could not read Ogg Vorbis stream: unknown length");
  AudioClip c;
  c.channels = std::uint32_t(info->channels);
  c.sample_rate = std::uint32_t(info->rate);
  c.frames = std::uint64_t(total);
  return c;
}

LoadResult AudioLoader::load(std::span<const std::uint8_t> bytes, LoadContext&) const {
  auto r = probe_ogg_vorbis(bytes);
  if (!r) return std::move(r).error();
  // The probe leaves encoded empty, so the bytes are copied here, and only for a readable stream.
  r->encoded.assign(bytes.begin(), bytes.end());
  return ErasedAsset::make(std::move(r.value()));
}

}  // namespace tw::asset
