#pragma once
// Ogg Vorbis sounds: kept encoded (the audio layer streams or decodes them), with the stream facts read by
// libvorbisfile when the file is loaded.
#include <cstdint>
#include <span>
#include <vector>

#include "asset/loader.hpp"

namespace tw::asset {

struct AudioClip {
  std::vector<std::uint8_t> encoded;  // the whole .ogg file
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t frames = 0;  // samples per channel
  double duration_secs() const { return sample_rate ? double(frames) / sample_rate : 0.0; }
};

struct PcmAudio {
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::vector<std::int16_t> samples;  // interleaved
};

// Opens the stream and reads its facts; an error for anything that is not a readable Ogg Vorbis stream.
serial::Result<AudioClip> probe_ogg_vorbis(std::span<const std::uint8_t> bytes);
// Decodes the whole stream to 16-bit PCM; stops with an error on a damaged stream.
serial::Result<PcmAudio> decode_ogg_vorbis(std::span<const std::uint8_t> bytes);

class AudioLoader final : public AssetLoader {
 public:
  std::string_view name() const override { return "audio"; }
  std::vector<std::string> extensions() const override { return {"ogg"}; }
  AssetType asset_type() const override { return tw::asset::asset_type<AudioClip>(); }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const override;
};

}  // namespace tw::asset
