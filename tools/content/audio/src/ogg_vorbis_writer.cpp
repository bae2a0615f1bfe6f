/*
 * Turns interleaved float PCM into a complete Ogg Vorbis stream held in memory, and puts finished
 * byte buffers on disk. Encoding runs strictly forward: settings, analysis state, three header
 * packets, then audio in chunks, with packets collected into pages after each chunk. The libvorbis
 * and libogg state lives in one owner object, so an exception at a later step still releases what
 * was set up before. Files are written under a temporary name first and renamed only after all
 * bytes were accepted.
 */
#include "ogg_vorbis_writer.hpp"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace tw::content_audio {
namespace {

// Owns the libvorbis/libogg state so every exit path releases it.
struct EncoderState {
  vorbis_info vi{};
  vorbis_comment vc{};
  vorbis_dsp_state vd{};
  vorbis_block vb{};
  ogg_stream_state os{};
  // The two flags record how far set-up got, because the destructor may clear the analysis and
  // stream state only once it has been initialized.
  bool dsp_ready = false;
  bool stream_ready = false;

  EncoderState() {
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
  }
  // Clears in reverse order of set-up. The block belongs to the analysis state, which in turn
  // refers to vi, so vi has to go last.
  ~EncoderState() {
    if (stream_ready) ogg_stream_clear(&os);
    if (dsp_ready) {
      vorbis_block_clear(&vb);
      vorbis_dsp_clear(&vd);
    }
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
  }
  EncoderState(const EncoderState&) = delete;
  EncoderState& operator=(const EncoderState&) = delete;
};

void append_page(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<std::uint8_t> encode_ogg_vorbis(const float* interleaved, std::size_t frames,
                                            const OggEncodeOptions& options) {
  if (options.channels < 1 || options.channels > 2) {
    throw std::runtime_error("Ogg encoder: channel count must be 1 or 2, got " + std::to_string(options.channels));
  }
  if (options.sample_rate < 8000 || options.sample_rate > 192000) {
    throw std::runtime_error("Ogg encoder: unsupported sample rate " + std::to_string(options.sample_rate));
  }
  if (frames > 0 && interleaved == nullptr) {
    throw std::runtime_error("Ogg encoder: no sample data");
  }
  EncoderState st;
  if (vorbis_encode_init_vbr(&st.vi, options.channels, options.sample_rate, options.quality) != 0) {
    throw std::runtime_error("Ogg encoder: libvorbis refused the encoder settings");
  }
  if (!options.title.empty()) vorbis_comment_add_tag(&st.vc, "TITLE", options.title.c_str());
  if (vorbis_analysis_init(&st.vd, &st.vi) != 0 || vorbis_block_init(&st.vd, &st.vb) != 0) {
    throw std::runtime_error("Ogg encoder: analysis set-up failed");
  }
  st.dsp_ready = true;
  if (ogg_stream_init(&st.os, static_cast<int>(options.serial)) != 0) {
    throw std::runtime_error("Ogg encoder: stream set-up failed");
  }
  st.stream_ready = true;

  std::vector<std::uint8_t> out;
  // Rough guess of a quarter byte per sample value plus room for headers: 48000 stereo frames
  // reserve 24000 + 8192 = 32192 bytes. A wrong guess costs a reallocation or some memory, not
  // correctness.
  out.reserve(frames * static_cast<std::size_t>(options.channels) / 4 + 8192);

  ogg_packet header{}, header_comm{}, header_code{};
  vorbis_analysis_headerout(&st.vd, &st.vc, &header, &header_comm, &header_code);
  ogg_stream_packetin(&st.os, &header);
  ogg_stream_packetin(&st.os, &header_comm);
  ogg_stream_packetin(&st.os, &header_code);
  ogg_page page{};
  // The identification header must sit alone on the first page; flushing here also ends the header pages.
  while (ogg_stream_flush(&st.os, &page) != 0) append_page(out, page);

  const std::size_t chunk = 4096;
  std::size_t pos = 0;
  bool eos = false;
  // Moves everything libvorbis can already encode into out: blocks become packets, packets become
  // pages. It has to run after each vorbis_analysis_wrote call, and it leaves partly filled pages
  // inside the stream state.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&st.vd, &st.vb) == 1) {
      vorbis_analysis(&st.vb, nullptr);
      vorbis_bitrate_addblock(&st.vb);
      ogg_packet packet{};
      while (vorbis_bitrate_flushpacket(&st.vd, &packet) == 1) {
        ogg_stream_packetin(&st.os, &packet);
        while (!eos && ogg_stream_pageout(&st.os, &page) != 0) {
          append_page(out, page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  };
  while (pos < frames) {
    // The last chunk may be shorter: 10000 frames go in as 4096, 4096 and 1808.
    const std::size_t n = std::min(chunk, frames - pos);
    float** buffer = vorbis_analysis_buffer(&st.vd, static_cast<int>(n));
    for (int c = 0; c < options.channels; ++c) {
      const float* src = interleaved + pos * static_cast<std::size_t>(options.channels) + static_cast<std::size_t>(c);
      float* dst = buffer[c];
      // libvorbis wants one array per channel, so this picks every channels-th value, starting at
      // the channel's own offset.
      for (std::size_t i = 0; i < n; ++i) dst[i] = src[i * static_cast<std::size_t>(options.channels)];
    }
    vorbis_analysis_wrote(&st.vd, static_cast<int>(n));
    pos += n;
    drain();
  }
  // Zero frames written marks the end; libvorbis then sets the last granule position to the true frame count.
  vorbis_analysis_wrote(&st.vd, 0);
  drain();
  // pageout hands over a page when it is full enough, so a remainder may still be waiting here.
  // The eos flag skips this once the closing page has been appended.
  while (!eos && ogg_stream_flush(&st.os, &page) != 0) {
    append_page(out, page);
    if (ogg_page_eos(&page)) eos = true;
  }
  return out;
}

void write_file_atomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create folder " + path.parent_path().string() + ": " + ec.message());
  }
  // Unique per process and call: several threads may write the same destination at once.
  static std::atomic<unsigned> counter{0};
  // The temporary file sits beside its destination, which keeps the rename within one folder; a
  // rename across file systems would fail.
  std::filesystem::path tmp = path;
  tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + tmp.string());
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing pushes buffered bytes out now, so a full disk shows in the stream state before the
    // rename instead of being lost in the destructor.
    f.flush();
    if (!f) {
      f.close();
      std::filesystem::remove(tmp, ec);
      throw std::runtime_error("write failed for " + tmp.string());
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    throw std::runtime_error("cannot rename " + tmp.string() + " to " + path.string() + ": " + ec.message());
  }
}

std::uint32_t fnv1a32(const std::string& text) {
  std::uint32_t h = 2166136261u;
  // Reading the text as unsigned char keeps bytes above 127 from being sign-extended into the
  // upper bits. The multiplication wraps modulo 2^32, which the hash relies on.
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace tw::content_audio
