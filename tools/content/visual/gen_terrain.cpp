// Terrain content of the small 1 m test tile (0, 0): the height map (Radiance HDR, 512 x 512, red = height
// sample in [0, 1] between 2 m and 34 m), colour, normal, metalness, roughness and splat maps (PNG), the tiling
// ground texture set (TGA, 1024 x 1024 RGBA), and the scattered decorations (instance-info JSON and 14 CSVs).
//
// The ground is exactly flat at the lowest height (sample 0.0, world height 2 m) around the tier-1 core at
// (256, 256) and around the eight extraction sites, so buildings there need no support platforms.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <stb_image.h>
#include <stb_image_write.h>
#include <nlohmann/json.hpp>

#include "visual/generate.hpp"

namespace tw::content {

namespace {

// Builds the ground from layered hash noise that is pressed flat around a fixed list of pads, and
// derives the other tile maps and the decoration rows from it. The heights are encoded first and
// decoded again, and that decoded HeightMap feeds both the tile maps and the decorations, so
// write_height_maps has to run before them. The tiling ground textures use the same noise
// functions but no terrain heights. All randomness comes from fixed seeds, so equal code gives
// equal values.
constexpr int kMap = 512;              // height, colour and normal maps
constexpr int kGround = 1024;          // ground texture set
constexpr float kHeightRange = 32.0f;  // metres between sample 0 and 1

// The ground is fully flat up to radius; the transition to open terrain lies outside it.
struct Pad {
  float x, z, radius;
};

// The tier-1 core and the extraction sites, in world metres.
constexpr std::array<Pad, 9> kPads = {{{256, 256, 20},
                                       {262, 217, 10},
                                       {297, 244, 10},
                                       {242, 238, 10},
                                       {212, 290, 10},
                                       {197, 221, 10},
                                       {281, 196, 10},
                                       {297, 229, 10},
                                       {285, 316, 10}}};
// Width in metres of the ring around each pad. The core pad is flat up to 20 m from its centre and
// has no effect from 34 m on. Decorations also keep clear of this ring.
constexpr float kPadBlend = 14.0f;

// Relies on unsigned wrap-around: negative coordinates convert modulo 2^32, so they hash as
// reliably as positive ones. Changing a multiplier or shift changes all terrain and all decoration
// patches.
std::uint32_t hash2(int x, int y, std::uint32_t seed) {
  std::uint32_t h =
      static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float lattice(int x, int y, std::uint32_t seed, int period) {
  if (period > 0) {
    // The second modulo brings negative cells into range, since % keeps the sign in C++: with
    // period 16, cell -1 becomes 15 and cell 16 becomes 0.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
  }
  // 24 bits fit a float exactly, so the result covers 0 to 1 with both ends included.
  return (hash2(x, y, seed) & 0xFFFFFF) / 16777215.0f;
}

// Has zero slope at 0 and 1, which hides creases along the lattice lines; smooth(0.25) is 0.156.
// It does not clamp, so callers pass t in [0, 1].
float smooth(float t) { return t * t * (3 - 2 * t); }

// Value noise in [0, 1]; with period > 0 it tiles every `period` lattice cells.
float value_noise(float x, float y, std::uint32_t seed, int period = 0) {
  // A plain cast would round towards zero: -0.3 must fall in cell -1 with fraction 0.7, not in
  // cell 0 with a negative fraction.
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const float fx = smooth(x - xi), fy = smooth(y - yi);
  const float a = lattice(xi, yi, seed, period), b = lattice(xi + 1, yi, seed, period);
  const float c = lattice(xi, yi + 1, seed, period), d = lattice(xi + 1, yi + 1, seed, period);
  // Interpolates along x on the two cell rows, then along y between the two results.
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Each octave doubles the frequency, halves the weight and takes its own seed. Dividing by the
// summed weights (0.875 for three octaves) keeps the result in [0, 1]. At least one octave is
// required, or the division is 0 / 0.
float fbm(float x, float y, std::uint32_t seed, int octaves, int period = 0) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * value_noise(x, y, seed + o * 17, period);
    norm += amp;
    x *= 2;
    y *= 2;
    // The period has to double with the coordinates; otherwise the finer octaves would repeat at a
    // different distance from the first.
    if (period > 0) period *= 2;
    amp *= 0.5f;
  }
  return sum / norm;
}

// Needs e0 and e1 to differ, because their difference is the divisor.
float smoothstep(float e0, float e1, float x) { return smooth(std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f)); }

// Weight of the flat pads at a world point: 0 inside a pad, rising to 1 outside its blend ring.
float pad_weight(float x, float z) {
  float w = 1.0f;
  for (const auto& p : kPads) {
    const float d = std::hypot(x - p.x, z - p.z);
    // The minimum lets the strongest pad win where rings overlap, so a point inside one pad stays
    // at exactly 0 whatever its neighbours do. At 27 m from the core's centre the ramp is (27 -
    // 20) / 14 = 0.5, which gives weight 0.5.
    w = std::min(w, smoothstep(p.radius, p.radius + kPadBlend, d));
  }
  return w;
}

// Distance in metres to the nearest pad's edge, negative inside a pad. The blend ring is not
// included, so callers add it themselves.
float pad_distance(float x, float z) {
  float best = 1e9f;
  for (const auto& p : kPads) best = std::min(best, std::hypot(x - p.x, z - p.z) - p.radius);
  return best;
}

// Height sample (0..1) at a world point of tile (0, 0).
float height_at(float x, float z) {
  const float w = pad_weight(x, z);
  if (w <= 0.0f) return 0.0f;
  // Open ground spans samples 0.004 to 0.030, about 0.13 m to 0.96 m above the pads.
  float h = 0.004f + 0.026f * fbm(x / 48.0f, z / 48.0f, 7, 4);
  // The larger of the two axis distances makes a square rim: hills begin 200 m from the centre and
  // add between 0.18 and 0.30 at the tile border.
  const float edge = std::max(std::abs(x - 256.0f), std::abs(z - 256.0f));
  h += 0.3f * smoothstep(200.0f, 256.0f, edge) * (0.6f + 0.4f * fbm(x / 20.0f, z / 20.0f, 11, 3));
  return h * w;
}

// World position of a map pixel: column c is x, row r is z counted from the far edge (row 0 at z = 512), which is
// how the terrain samples its maps.
float pixel_x(int c) { return c * 512.0f / (kMap - 1); }
// Dividing by kMap - 1 puts the first and last pixels exactly on the tile borders, so pixels are
// 512 / 511 m apart. Row 511 gives z = 0.
float pixel_z(int r) { return (kMap - 1 - r) * 512.0f / (kMap - 1); }

// The stb writers may call this several times for one file, so it appends and never replaces what
// is there.
void sink(void* ctx, void* d, int size) {
  auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
  v->insert(v->end(), static_cast<std::uint8_t*>(d), static_cast<std::uint8_t*>(d) + size);
}

std::vector<std::uint8_t> png(const std::vector<std::uint8_t>& px, int w, int h, int ch) {
  std::vector<std::uint8_t> out;
  if (!stbi_write_png_to_func(sink, &out, w, h, ch, px.data(), w * ch)) throw std::runtime_error("PNG encoding failed");
  return out;
}

std::vector<std::uint8_t> tga(const std::vector<std::uint8_t>& px, int w, int h) {
  std::vector<std::uint8_t> out;
  if (!stbi_write_tga_to_func(sink, &out, w, h, 4, px.data())) throw std::runtime_error("TGA encoding failed");
  return out;
}

// Clamps before the cast because converting an out-of-range float to a byte is undefined. Adding
// 0.5 rounds to nearest: 0.5 becomes 128.
std::uint8_t u8(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// i counts pixels, not bytes; the buffer must hold four bytes per pixel.
void put(std::vector<std::uint8_t>& px, std::size_t i, float r, float g, float b, float a = 1.0f) {
  px[i * 4] = u8(r);
  px[i * 4 + 1] = u8(g);
  px[i * 4 + 2] = u8(b);
  px[i * 4 + 3] = u8(a);
}

// ---------------------------------------------------------------------------------------------------------

struct HeightMap {
  std::vector<float> decoded;  // red channel as a reader of the HDR file sees it, row-major
  float at_pixel(int c, int r) const { return decoded[static_cast<std::size_t>(r) * kMap + c]; }
  // The value the terrain's sampler reads for world (x, z): truncating the normalised coordinate.
  float sample_world(float x, float z) const {
    const float u = std::clamp(x / 512.0f, 0.0f, 1.0f), v = std::clamp(z / 512.0f, 0.0f, 1.0f);
    // At x = z = 256 both products are 255.5, which truncates to column 255 and row 255. The
    // clamps above keep the index at 511 or less, and z = 0 reads the last row.
    return at_pixel(static_cast<int>(u * (kMap - 1)), static_cast<int>((1 - v) * (kMap - 1)));
  }
};

HeightMap write_height_maps(GenContext& ctx) {
  std::vector<float> rgb(static_cast<std::size_t>(kMap) * kMap * 3);
  for (int r = 0; r < kMap; ++r)
    for (int c = 0; c < kMap; ++c) {
      const float h = height_at(pixel_x(c), pixel_z(r));
      const std::size_t i = (static_cast<std::size_t>(r) * kMap + c) * 3;
      rgb[i] = rgb[i + 1] = rgb[i + 2] = h;
    }
  std::vector<std::uint8_t> hdr;
  if (!stbi_write_hdr_to_func(sink, &hdr, kMap, kMap, 3, rgb.data())) throw std::runtime_error("HDR encoding failed");
  ctx.out->write("core/terrain/gen_terrain_small/1m/test_Height Map_512x512_0_0.hdr", hdr);

  // Read the file back so that everything placed on the ground uses the heights the game will see.
  int w = 0, h = 0, n = 0;
  // Radiance HDR keeps only eight bits of mantissa per channel, so these floats can differ
  // slightly from those that were encoded. Later steps must use them and not height_at.
  float* back = stbi_loadf_from_memory(hdr.data(), static_cast<int>(hdr.size()), &w, &h, &n, 3);
  if (!back || w != kMap || h != kMap) throw std::runtime_error("height map does not read back");
  HeightMap map;
  map.decoded.resize(static_cast<std::size_t>(kMap) * kMap);
  for (std::size_t i = 0; i < map.decoded.size(); ++i) map.decoded[i] = back[i * 3];
  stbi_image_free(back);
  return map;
}

void write_tile_maps(GenContext& ctx, const HeightMap& hm) {
  const std::size_t n = static_cast<std::size_t>(kMap) * kMap;
  std::vector<std::uint8_t> colour(n * 4), normal(n * 4), metal(n), rough(n), splat(n * 4), splat2(n * 4);
  for (int r = 0; r < kMap; ++r)
    for (int c = 0; c < kMap; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * kMap + c;
      const float x = pixel_x(c), z = pixel_z(r);
      const float h = hm.at_pixel(c, r);
      // Central difference: the neighbours are two pixels, about 2 m, apart, hence the division by
      // 2. kHeightRange turns samples into metres, so hx is a true slope.
      const float hx =
          (hm.at_pixel(std::min(c + 1, kMap - 1), r) - hm.at_pixel(std::max(c - 1, 0), r)) * kHeightRange / 2;
      // Row r - 1 lies at greater z, so it comes first to give the slope towards +z.
      const float hz =
          (hm.at_pixel(c, std::max(r - 1, 0)) - hm.at_pixel(c, std::min(r + 1, kMap - 1))) * kHeightRange / 2;
      const float len = std::sqrt(hx * hx + hz * hz + 1);
      const float nx = -hx / len, ny = 1 / len, nz = -hz / len;
      // The up component goes into blue and z into green; level ground is stored as 128, 128, 255.
      put(normal, i, nx * 0.5f + 0.5f, nz * 0.5f + 0.5f, ny * 0.5f + 0.5f);
      const float slope = 1 - ny;
      const float pad = 1 - pad_weight(x, z);
      // Steepness alone gives full rock once ny falls to 5/6, a slope of about 34 degrees. Height
      // adds to it above sample 0.12: at 0.32 it contributes 0.8.
      const float rock = std::clamp(slope * 6.0f + (h > 0.12f ? (h - 0.12f) * 4 : 0), 0.0f, 1.0f);
      const float grass =
          std::clamp((1 - rock) * (0.5f + 0.8f * (fbm(x / 30, z / 30, 23, 3) - 0.4f)), 0.0f, 1.0f) * (1 - pad);
      // Dirt takes what the other weights leave, so the four add up to 1 unless rock and pad
      // together exceed it; the max then stops dirt from going negative.
      const float dirt = std::max(0.0f, 1 - rock - grass - pad);
      const float grain = 0.9f + 0.2f * value_noise(x / 2, z / 2, 31);
      const float cr = (0.30f * grass + 0.42f * dirt + 0.45f * rock + 0.50f * pad) * grain;
      const float cg = (0.36f * grass + 0.34f * dirt + 0.43f * rock + 0.46f * pad) * grain;
      const float cb = (0.16f * grass + 0.24f * dirt + 0.40f * rock + 0.40f * pad) * grain;
      put(colour, i, cr, cg, cb);
      metal[i] = u8(0.02f * rock);
      rough[i] = u8(0.95f - 0.15f * pad);
      put(splat, i, grass, dirt, rock, pad);
      // Holds the same four weights in reverse channel order. In both splat maps alpha is a weight
      // and not opacity.
      put(splat2, i, pad, rock, dirt, grass);
    }
  const std::string dir = "core/terrain/gen_terrain_small/1m/";
  ctx.out->write(dir + "test_Colormap_0_0.png", png(colour, kMap, kMap, 4));
  ctx.out->write(dir + "test_Normal Map_0_0.png", png(normal, kMap, kMap, 4));
  ctx.out->write(dir + "test_Metalness Map_0_0.png", png(metal, kMap, kMap, 1));
  ctx.out->write(dir + "test_Roughness Map_0_0.png", png(rough, kMap, kMap, 1));
  ctx.out->write(dir + "test_Splat Map_0_0.png", png(splat, kMap, kMap, 4));
  ctx.out->write(dir + "test_Splat Map_0_0 (1).png", png(splat2, kMap, kMap, 4));
}

void write_ground_textures(GenContext& ctx) {
  const std::size_t n = static_cast<std::size_t>(kGround) * kGround;
  std::vector<float> height(n);
  constexpr int kPeriod = 16;  // lattice cells across the texture; multiples keep every octave seamless
  parallel_for(kGround, ctx.threads, [&](int y) {
    for (int x = 0; x < kGround; ++x) {
      const float u = static_cast<float>(x) / kGround * kPeriod, v = static_cast<float>(y) / kGround * kPeriod;
      float h = fbm(u, v, 101, 5, kPeriod);
      // pebbles: sharp bumps from a finer noise
      const float p = value_noise(u * 6, v * 6, 202, kPeriod * 6);
      // Subtracting the threshold lets pebbles rise from the surface without a step. They add up
      // to 0.44, so h can pass 1; the stored height is clamped, while the normals use the full
      // value.
      if (p > 0.78f) h += (p - 0.78f) * 2.0f;
      height[static_cast<std::size_t>(y) * kGround + x] = h;
    }
  });
  auto H = [&](int x, int y) {
    // Wraps neighbours across the borders so that normals and cavities tile too: column -1 reads
    // column 1023. Adding kGround once covers offsets down to -1024.
    x = (x + kGround) % kGround;
    y = (y + kGround) % kGround;
    return height[static_cast<std::size_t>(y) * kGround + x];
  };
  std::vector<std::uint8_t> base(n * 4), nrm(n * 4), hgt(n * 4), met(n * 4), rgh(n * 4), ao(n * 4);
  for (int y = 0; y < kGround; ++y)
    for (int x = 0; x < kGround; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kGround + x;
      const float h = H(x, y);
      const float dx = (H(x + 1, y) - H(x - 1, y)) * 6.0f, dy = (H(x, y + 1) - H(x, y - 1)) * 6.0f;
      const float len = std::sqrt(dx * dx + dy * dy + 1);
      // Green takes +dy because image rows run downwards while the normal's green axis points up
      // the image.
      put(nrm, i, -dx / len * 0.5f + 0.5f, dy / len * 0.5f + 0.5f, 1 / len * 0.5f + 0.5f);
      const float shade = 0.75f + 0.5f * (h - 0.5f);
      put(base, i, 0.45f * shade, 0.38f * shade, 0.29f * shade);
      put(hgt, i, h, h, h);
      put(met, i, 0, 0, 0);
      const float rough = 0.92f - 0.1f * std::clamp(h - 0.6f, 0.0f, 1.0f);
      put(rgh, i, rough, rough, rough);
      // Compares a texel with the mean of four neighbours 4 texels away: hollows darken and bumps
      // brighten. Even ground gives 0.6, which becomes an occlusion of 0.82.
      const float cavity =
          std::clamp(0.6f + (h - (H(x + 4, y) + H(x - 4, y) + H(x, y + 4) + H(x, y - 4)) / 4) * 4.0f, 0.0f, 1.0f);
      const float occ = 0.55f + 0.45f * cavity;
      put(ao, i, occ, occ, occ);
    }
  const std::string dir = "core/terrain/ground/";
  const std::pair<const char*, const std::vector<std::uint8_t>*> files[] = {
      {"ground_basecolor.tga", &base}, {"ground_normal.tga", &nrm},    {"ground_height.tga", &hgt},
      {"ground_metallic.tga", &met},   {"ground_roughness.tga", &rgh}, {"ground_ambientocclusion.tga", &ao}};
  // Six encodings may run at once, and each calls ctx.out->write, so that call has to accept
  // concurrent use.
  parallel_for(6, ctx.threads,
               [&](int k) { ctx.out->write(dir + files[k].first, tga(*files[k].second, kGround, kGround)); });
}

// ---------------------------------------------------------------------------------------------------------
// Decorations. Row counts per file are fixed; rows lie in the first 512 m (tx, tz in [0, 0.5]) where the
// ground height sample is between 0.0025 and 0.033, away from the flat building pads.

struct DecorationFile {
  // Names may repeat, as Grass_Short_Dry_01 does, so a name cannot identify a file.
  const char* name;
  int rows;
  // Selects the clearance, the scale range and the written type, and exempts the entry from the
  // patch test. The Stone_Mid entries are false and so follow the grass rules.
  bool rock;
};

constexpr std::array<DecorationFile, 14> kDecorations = {{{"Big_Rock_07", 11, true},
                                                          {"Mid_Rock_6", 15, true},
                                                          {"Mid_Rock_6_v2", 8, true},
                                                          {"Mid_Rock_8", 10, true},
                                                          {"Big_Rock_10", 37, true},
                                                          {"Grass_Short_Dry_02", 4531, false},
                                                          {"Grass_Short_Dry_03", 4596, false},
                                                          {"Grass_Short_Dry_01", 4357, false},
                                                          {"Grass_Short_Dry_01", 119, false},
                                                          {"Stone_Mid_03", 993, false},
                                                          {"Stone_Mid_04", 1038, false},
                                                          {"Stone_Mid_05", 971, false},
                                                          {"Stone_Mid_06", 1053, false},
                                                          {"Stone_Mid_03", 106, false}}};

struct Rng {
  // Must start non-zero: xorshift maps zero to zero and would return 0 forever.
  std::uint64_t s;
  float next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    // Dividing 24 bits by 2^24 gives [0, 1), so 1 is never returned.
    return static_cast<float>((s >> 11) & 0xFFFFFF) / 16777216.0f;
  }
};

void write_decorations(GenContext& ctx, const HeightMap& hm) {
  std::set<std::pair<std::string, std::string>> used;  // distinct positions across all files
  nlohmann::json objects = nlohmann::json::array();
  for (std::size_t n = 0; n < kDecorations.size(); ++n) {
    const auto& def = kDecorations[n];
    // A seed per file lets one file's row count change without moving the starting point of the
    // others.
    Rng rng{0x9E3779B97F4A7C15ull * (n + 1)};
    std::string csv = "tx,ty,tz,sx,sy,sz,qx,qy,qz,qw,gradient,seed\n";
    int rows = 0, attempts = 0;
    while (rows < def.rows) {
      // Turns placement rules that cannot be met into an error instead of an endless loop.
      if (++attempts > 2000000) throw std::runtime_error(std::string("cannot place decorations of ") + def.name);
      // The order of the draws is part of the output: adding, removing or swapping a next() call
      // moves every later row of the file.
      const float x = 4.0f + rng.next() * 504.0f, z = 4.0f + rng.next() * 504.0f;
      const float keep_out = def.rock ? 12.0f : 3.0f;
      // Rocks stay 26 m and the rest 17 m from a pad's edge.
      if (pad_distance(x, z) < kPadBlend + keep_out) continue;
      // grass grows in patches
      if (!def.rock && fbm(x / 25.0f, z / 25.0f, 41 + static_cast<std::uint32_t>(n), 2) < 0.45f) continue;
      char tx_s[32], tz_s[32];
      // Six decimals of a 1024 m unit are steps of about 1 mm.
      std::snprintf(tx_s, sizeof tx_s, "%.6f", x / 1024.0f);
      std::snprintf(tz_s, sizeof tz_s, "%.6f", z / 1024.0f);
      // the height under the position as written, computed the way the game turns it into metres
      const float ty = hm.sample_world(std::strtof(tx_s, nullptr) * 1024.0f, std::strtof(tz_s, nullptr) * 1024.0f);
      if (ty < 0.0025f || ty > 0.033f) continue;
      // Comes after the other tests because it also records the position; earlier, it would
      // reserve places that are then rejected.
      if (!used.insert({tx_s, tz_s}).second) continue;
      const float yaw = rng.next() * 6.2831853f;
      const float s = def.rock ? 0.8f + rng.next() * 0.5f : 0.7f + rng.next() * 0.6f;
      char line[256];
      // The rotation is a quaternion about the y axis: a yaw of 90 degrees writes qy = qw =
      // 0.707107.
      std::snprintf(line, sizeof line, "%s,%.7f,%s,%.4f,%.4f,%.4f,0.000000,%.6f,0.000000,%.6f,%.4f,%u\n", tx_s, ty,
                    tz_s, s, s, s, std::sin(yaw / 2), std::cos(yaw / 2), std::clamp(ty * 20.0f, 0.0f, 1.0f),
                    static_cast<unsigned>(rng.next() * 1e6f));
      csv += line;
      ++rows;
    }
    // Uses the index, so entries with equal names still get separate files.
    const std::string file = "test_Instances_" + std::to_string(n) + "_0_0.csv";
    ctx.out->write("core/terrain/terrain_details/" + file, csv);
    objects.push_back({{"Name", def.name},
                       {"Type", def.rock ? "Object" : "Detail"},
                       {"InstanceDataFiles", nlohmann::json::array({{{"TileX", 0},
                                                                     {"TileY", 0},
                                                                     {"FileName", file},
                                                                     {"TileSize", 8.0},
                                                                     {"Count", def.rows},
                                                                     {"DataOffset", 0}}})}});
  }
  const nlohmann::json info = {
      {"Version", "1.0"}, {"FileType", "CSV"}, {"TerrainSize", {512.0, 512.0}}, {"BiomeObjectList", objects}};
  ctx.out->write("core/terrain/terrain_details/test_InstanceInfo.json", info.dump(2) + "\n");
}

}  // namespace

void generate_terrain(GenContext& ctx) {
  const HeightMap hm = write_height_maps(ctx);
  write_tile_maps(ctx, hm);
  write_decorations(ctx, hm);
  write_ground_textures(ctx);
}

}  // namespace tw::content
