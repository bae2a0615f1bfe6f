#include "asset/audio.hpp"

#include <cstring>

#include <fmt/format.h>
#include <vorbis/vorbisfile.h>

namespace tw::asset {

namespace {

struct MemStream {
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;
};

size_t mem_read(void* ptr, size_t size, size_t n, void* src) {
  auto* s = static_cast<MemStream*>(src);
  if (size == 0) return 0;
  size_t want = size * n, left = s->b.size() - s->pos, got = std::min(want, left);
  std::memcpy(ptr, s->b.data() + s->pos, got);
  s->pos += got;
  return got / size;
}
int mem_seek(void* src, ogg_int64_t off, int whence) {
  auto* s = static_cast<MemStream*>(src);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(s->pos) : ogg_int64_t(s->b.size());
  ogg_int64_t p = base + off;
  if (p < 0 || p > ogg_int64_t(s->b.size())) return -1;
  s->pos = size_t(p);
  return 0;
}
long mem_tell(void* src) { return long(static_cast<MemStream*>(src)->pos); }

const ov_callbacks kCallbacks{mem_read, mem_seek, nullptr, mem_tell};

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
  MemStream stream;
  OggVorbis_File vf{};
  int status = -1;
  explicit OpenFile(std::span<const std::uint8_t> b) : stream{b} {
    status = ov_open_callbacks(&stream, &vf, nullptr, 0, kCallbacks);
  }
  ~OpenFile() {
    if (status == 0) ov_clear(&vf);
  }
};

}  // namespace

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
  r->encoded.assign(bytes.begin(), bytes.end());
  return ErasedAsset::make(std::move(r.value()));
}

}  // namespace tw::asset
