/*
 * Decodes a whole Ogg Vorbis stream into interleaved float samples for the tests to inspect.
 * decode_file and decode_memory differ only in how they open the stream; both hand it to
 * decode_vorbis and then release it with ov_clear. Errors are not thrown but reported through
 * Decoded::ok, which callers have to check before they use the samples.
 */
#pragma once
// Test helper: decodes an Ogg Vorbis file or memory image completely with libvorbisfile.

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tw::content_audio::testing {

// `ok` turns true only after the stream was read to its end. On a decoding error the layout and
// the samples read so far stay filled in.
struct Decoded {
  bool ok = false;
  int channels = 0;
  long rate = 0;
  std::int64_t pcm_total = -1;  // from the last granule position
  std::vector<float> samples;   // interleaved, as decoded
  std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  // Does no range check: `frame` has to be below frames() and `ch` below `channels`.
  float at(std::size_t frame, int ch) const {
    return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)];
  }
};

// Expects an opened stream and leaves closing it to the caller.
inline Decoded decode_vorbis(OggVorbis_File& vf) {
  Decoded d;
  const vorbis_info* vi = ov_info(&vf, -1);
  if (vi == nullptr) return d;
  d.channels = vi->channels;
  d.rate = vi->rate;
  d.pcm_total = ov_pcm_total(&vf, -1);
  int section = 0;
  for (;;) {
    float** pcm = nullptr;
    // Returns the number of frames read, 0 at the end and a negative value on an error or a gap in
    // the data. The buffers are per channel and owned by the library, so they are copied out
    // before the next call.
    const long n = ov_read_float(&vf, &pcm, 4096, &section);
    if (n < 0) return d;
    if (n == 0) break;
    for (long i = 0; i < n; ++i) {
      for (int c = 0; c < d.channels; ++c) d.samples.push_back(pcm[c][i]);
    }
  }
  d.ok = true;
  return d;
}

inline Decoded decode_file(const std::string& path) {
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return {};
  Decoded d = decode_vorbis(vf);
  ov_clear(&vf);
  return d;
}

// Points at the caller's bytes without copying them, so they have to outlive the decoding.
struct MemorySource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos = 0;
};

inline Decoded decode_memory(const std::vector<std::uint8_t>& bytes) {
  MemorySource src{&bytes, 0};
  ov_callbacks cb{};
  cb.read_func = [](void* ptr, size_t size, size_t count, void* source) -> size_t {
    auto* s = static_cast<MemorySource*>(source);
    const std::size_t want = size * count;
    // At the end of the data this gives 0, which the library takes as end of file.
    const std::size_t n = std::min(want, s->bytes->size() - s->pos);
    std::memcpy(ptr, s->bytes->data() + s->pos, n);
    s->pos += n;
    return size ? n / size : 0;
  };
  cb.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
    auto* s = static_cast<MemorySource*>(source);
    std::int64_t base = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? static_cast<std::int64_t>(s->pos)
                                             : static_cast<std::int64_t>(s->bytes->size());
    const std::int64_t to = base + offset;
    // A position just past the last byte is allowed, because the library seeks to the end to find
    // the total length.
    if (to < 0 || to > static_cast<std::int64_t>(s->bytes->size())) return -1;
    s->pos = static_cast<std::size_t>(to);
    return 0;
  };
  cb.tell_func = [](void* source) -> long { return static_cast<long>(static_cast<MemorySource*>(source)->pos); };
  // The bytes stay with the caller, so ov_clear has nothing to close.
  cb.close_func = nullptr;
  OggVorbis_File vf;
  if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) != 0) return {};
  Decoded d = decode_vorbis(vf);
  ov_clear(&vf);
  return d;
}

}  // namespace tw::content_audio::testing
