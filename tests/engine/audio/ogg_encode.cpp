/*
 * Builds a complete Ogg Vorbis stream in memory by running a computed sine through libvorbisenc
 * and libogg. The three header packets go out first. Then a loop feeds the encoder in chunks,
 * drains its packets into pages after each feed, and ends once the page carrying the end-of-stream
 * mark is appended.
 */
#include "ogg_encode.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <vorbis/vorbisenc.h>

namespace tw::audio::test {

std::vector<std::uint8_t> encode_sine(double secs, double hz, float amplitude, int channels, int rate) {
  std::vector<std::uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) std::abort();
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  auto put = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &og) != 0) put(og);
  const long frames = long(secs * rate);
  long done = 0;
  bool eos = false;
  while (!eos) {
    // One second at 48000 Hz gives 46 full chunks and one of 896 frames; after that n is 0.
    const long n = std::min(1024L, frames - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      for (long i = 0; i < n; ++i) {
        // The phase comes from the absolute frame index, so the tone runs on without a jump
        // between chunks.
        const float v = amplitude * float(std::sin(2.0 * M_PI * hz * double(done + i) / rate));
        for (int c = 0; c < channels; ++c) buf[c][i] = v;
      }
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    } else {
      // Writing zero frames declares the end of input. The encoder then releases its last blocks
      // and marks the final packet, without which eos would not become true.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) {
          put(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace tw::audio::test
