// The sky: an RGBA8 sRGB cube map, 2048 texels a side with the full chain of 12 mip levels. A gradient from a
// hazy horizon to a deep zenith with a glow around the sun, which stands opposite the direction the terrain's
// sun light shines.

#include <cmath>

#include <glm/glm.hpp>

#include "common/ktx2.hpp"
#include "visual/generate.hpp"

namespace tw::content {

namespace {

// Turns each texel of six cube faces into a view direction, mixes a linear colour from its height
// and its angle to the sun, and stores it sRGB-encoded. Parallel jobs fill the full-size faces
// first, then each face is halved down its mip chain, and last the levels are packed for the
// encoder. kSize and kLevels must change together: 2048 halved eleven times is 1.
constexpr int kSize = 2048;
constexpr int kLevels = 12;

// Faces run +X, -X, +Y, -Y, +Z, -Z, with s to the right and t down; the result is not normalised.
glm::vec3 face_direction(int face, float s, float t) {
  switch (face) {
    case 0:
      return {1, -t, -s};
    case 1:
      return {-1, -t, s};
    case 2:
      return {s, 1, t};
    case 3:
      return {s, -1, -t};
    case 4:
      return {s, -t, 1};
    default:
      return {-s, -t, -1};
  }
}

float srgb_encode(float c) {
  // The sun's glow goes past 1, so the clamp keeps the later byte cast in range.
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

void generate_skybox(GenContext& ctx) {
  const glm::vec3 sun = glm::normalize(-glm::vec3(0.866f, -0.354f, -0.354f));
  const glm::vec3 zenith(0.05f, 0.16f, 0.45f), horizon(0.55f, 0.62f, 0.70f), ground(0.16f, 0.15f, 0.14f),
      glow(1.0f, 0.78f, 0.5f);
  std::vector<Image> faces(6, Image(kSize, kSize));
  // one task per face and quarter for the expensive full-size level
  parallel_for(24, ctx.threads, [&](int job) {
    // Job 6 fills face 1, rows 1024 to 1535; the jobs' rows never overlap, so no lock is needed.
    const int face = job / 4, quarter = job % 4;
    Image& img = faces[static_cast<std::size_t>(face)];
    const int y0 = quarter * kSize / 4, y1 = (quarter + 1) * kSize / 4;
    for (int y = y0; y < y1; ++y) {
      const float t = (y + 0.5f) / kSize * 2 - 1;
      for (int x = 0; x < kSize; ++x) {
        const float s = (x + 0.5f) / kSize * 2 - 1;
        const glm::vec3 d = glm::normalize(face_direction(face, s, t));
        glm::vec3 c;
        if (d.y >= 0) {
          // Both branches give the horizon colour at d.y = 0, so no seam shows.
          const float k = std::pow(d.y, 0.45f);
          c = glm::mix(horizon, zenith, k);
        } else {
          c = glm::mix(horizon, ground, std::min(1.0f, -d.y * 4.0f));
        }
        // Without the max, the even powers below would draw a second sun on the opposite side.
        const float sd = std::max(0.0f, glm::dot(d, sun));
        c += glow * (0.6f * std::pow(sd, 12.0f) + 2.0f * std::pow(sd, 400.0f));
        img.set(x, y,
                {static_cast<std::uint8_t>(srgb_encode(c.r) * 255.0f + 0.5f),
                 static_cast<std::uint8_t>(srgb_encode(c.g) * 255.0f + 0.5f),
                 static_cast<std::uint8_t>(srgb_encode(c.b) * 255.0f + 0.5f), 255});
      }
    }
  });
  Ktx2Texture tex;
  tex.width = tex.height = kSize;
  tex.faces = 6;
  tex.srgb = true;
  tex.levels.resize(kLevels);
  std::vector<std::vector<Image>> mips(6);
  parallel_for(6, ctx.threads, [&](int f) {
    auto& chain = mips[static_cast<std::size_t>(f)];
    chain.push_back(std::move(faces[static_cast<std::size_t>(f)]));
    for (int l = 1; l < kLevels; ++l) chain.push_back(chain.back().half());
  });
  for (int l = 0; l < kLevels; ++l)
    for (int f = 0; f < 6; ++f) {
      const auto& px = mips[static_cast<std::size_t>(f)][static_cast<std::size_t>(l)].pixels();
      // Within a level the faces lie back to back, 0 to 5.
      tex.levels[static_cast<std::size_t>(l)].insert(tex.levels[static_cast<std::size_t>(l)].end(), px.begin(),
                                                     px.end());
    }
  ctx.out->write("core/terrain/skybox.ktx2", encode_ktx2(tex, 3));
}

}  // namespace tw::content
