// Terrain content: map sizes and formats the terrain library checks, exactly flat ground where the tier-1 core
// and the extraction sites stand, and decoration tables with their row counts, ranges and heights on the ground.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <stb_image.h>
#include <nlohmann/json.hpp>

#include "content_paths.hpp"

namespace tw::content::test {
namespace {

// Joined to file names by plain concatenation, so the closing slash has to stay.
const std::string kTile = "core/terrain/gen_terrain_small/1m/";

// One decoded image, four values per pixel. load_image() fills f for HDR input and b otherwise and
// leaves the other empty, while channels holds the count the file itself has, not the four that
// were asked for.
struct Loaded {
  int w = 0, h = 0, channels = 0;
  std::vector<float> f;
  std::vector<std::uint8_t> b;
};

Loaded load_image(const std::string& rel, bool hdr) {
  const auto bytes = content_bytes(rel);
  Loaded l;
  if (hdr) {
    float* p = stbi_loadf_from_memory(bytes.data(), static_cast<int>(bytes.size()), &l.w, &l.h, &l.channels, 4);
    EXPECT_TRUE(p) << rel;
    // The copy lets stb's buffer be freed right after. Widening the width first makes the whole
    // product std::size_t, so a large image does not overflow int. A failed decode is recorded by
    // EXPECT_TRUE and leaves the vector empty, and the function still returns.
    if (p) l.f.assign(p, p + static_cast<std::size_t>(l.w) * l.h * 4);
    stbi_image_free(p);
  } else {
    std::uint8_t* p = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &l.w, &l.h, &l.channels, 4);
    EXPECT_TRUE(p) << rel;
    if (p) l.b.assign(p, p + static_cast<std::size_t>(l.w) * l.h * 4);
    stbi_image_free(p);
  }
  return l;
}

// The terrain's height sample: u, v clamped, column = trunc(u (w - 1)), row = trunc((1 - v)(h - 1)), red channel.
float sample(const Loaded& hm, float u, float v) {
  // Clamping keeps the index inside the image, so u = 1 lands on the last column. In a 512 x 512
  // map u = v = 0.5 gives 255.5, cut to column 255 and row 255, and reads f[(255 * 512 + 255) * 4]
  // = f[523260]. Neighbours are not blended. The image must have loaded, since an empty f would be
  // indexed all the same.
  u = std::clamp(u, 0.0f, 1.0f);
  v = std::clamp(v, 0.0f, 1.0f);
  const int col = static_cast<int>(u * (hm.w - 1)), row = static_cast<int>((1 - v) * (hm.h - 1));
  return hm.f[(static_cast<std::size_t>(row) * hm.w + col) * 4];
}

// Takes metres on the 512 m tile: sample 0 gives height 2 and sample 1 gives height 34.
float world_height(const Loaded& hm, float x, float z) { return 2.0f + 32.0f * sample(hm, x / 512.0f, z / 512.0f); }

class Terrain : public ::testing::Test {
 protected:
  // Decoded once for the suite and shared through height_, which the tests read but do not change.
  static void SetUpTestSuite() { height_ = new Loaded(load_image(kTile + "test_Height Map_512x512_0_0.hdr", true)); }
  static void TearDownTestSuite() {
    delete height_;
    height_ = nullptr;
  }
  static Loaded* height_;
};
Loaded* Terrain::height_ = nullptr;

TEST_F(Terrain, MapsHaveTheSizesTheLibraryChecks) {
  EXPECT_EQ(height_->w, 512);
  EXPECT_EQ(height_->h, 512);
  // Walks all four floats of a pixel, not just the red one that sample() uses.
  for (float v : height_->f) {
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
  for (const char* name : {"test_Colormap_0_0.png", "test_Normal Map_0_0.png", "test_Metalness Map_0_0.png",
                           "test_Roughness Map_0_0.png", "test_Splat Map_0_0.png", "test_Splat Map_0_0 (1).png"}) {
    const auto img = load_image(kTile + name, false);
    EXPECT_EQ(img.w, 512) << name;  // 1 m per pixel over the 512 m tile
    EXPECT_EQ(img.h, 512) << name;
  }
  for (const char* name : {"basecolor", "normal", "height", "metallic", "roughness", "ambientocclusion"}) {
    const std::string rel = std::string("core/terrain/ground/ground_") + name + ".tga";
    const auto img = load_image(rel, false);
    EXPECT_EQ(img.w, 1024) << rel;
    EXPECT_EQ(img.h, 1024) << rel;
    // This is the count stored in the file. A three-channel texture would still decode to four
    // values per pixel, but would fail here.
    EXPECT_EQ(img.channels, 4) << rel;
  }
}

TEST_F(Terrain, GroundIsFlatUnderTheCoreAndTheExtractionSites) {
  struct Site {
    float x, z, radius;
  };
  // the core's 2 x 2 footprint with room around it, and each site with a mining machine's 6 x 6 footprint
  const Site sites[] = {{256, 256, 8}, {262, 217, 5}, {297, 244, 5}, {242, 238, 5}, {212, 290, 5},
                        {197, 221, 5}, {281, 196, 5}, {297, 229, 5}, {285, 316, 5}};
  // Half-metre steps are exact in float, so both ends of the square are visited: radius 8 around
  // 256 covers 248 to 264 with 33 x 33 samples. A step moves less than one map column, so none in
  // between is skipped. The exact comparison with 2.0f holds only where the sample is 0, or too
  // small to survive the addition.
  for (const auto& s : sites)
    for (float dx = -s.radius; dx <= s.radius; dx += 0.5f)
      for (float dz = -s.radius; dz <= s.radius; dz += 0.5f)
        ASSERT_EQ(world_height(*height_, s.x + dx, s.z + dz), 2.0f) << s.x + dx << ", " << s.z + dz;
  // and the ground is not flat everywhere
  float lo = 1e9f, hi = -1e9f;
  for (float v : height_->f) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_GT(hi - lo, 0.05f);
}

// The first line goes to header and the others become rows of floats. A blank line is kept as an
// empty row and so counts in the size; a cell that is no number makes std::stof throw.
std::vector<std::vector<float>> read_csv(const std::string& rel, std::string* header) {
  const auto bytes = content_bytes(rel);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::getline(in, *header);
  std::vector<std::vector<float>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<float> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stof(cell));
    rows.push_back(row);
  }
  return rows;
}

TEST_F(Terrain, DecorationTables) {
  const auto info_bytes = content_bytes("core/terrain/terrain_details/test_InstanceInfo.json");
  const auto info = nlohmann::json::parse(info_bytes.begin(), info_bytes.end());
  // Order matters: position n is both the index in BiomeObjectList and the number in the CSV file
  // name. Names repeat (Stone_Mid_03 stands at 9 and 13), so a map keyed by name could not hold
  // this table.
  const std::vector<std::pair<std::string, int>> expected = {
      {"Big_Rock_07", 11},          {"Mid_Rock_6", 15},           {"Mid_Rock_6_v2", 8},
      {"Mid_Rock_8", 10},           {"Big_Rock_10", 37},          {"Grass_Short_Dry_02", 4531},
      {"Grass_Short_Dry_03", 4596}, {"Grass_Short_Dry_01", 4357}, {"Grass_Short_Dry_01", 119},
      {"Stone_Mid_03", 993},        {"Stone_Mid_04", 1038},       {"Stone_Mid_05", 971},
      {"Stone_Mid_06", 1053},       {"Stone_Mid_03", 106}};
  const auto& list = info.at("BiomeObjectList");
  ASSERT_EQ(list.size(), expected.size());
  std::set<std::pair<float, float>> positions;
  std::size_t placed = 0;
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(list[n].at("Name"), expected[n].first);
    const auto& files = list[n].at("InstanceDataFiles");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].at("TileX"), 0);
    EXPECT_EQ(files[0].at("TileY"), 0);
    EXPECT_EQ(files[0].at("TileSize").get<float>(), 8.0f);
    const std::string file = "test_Instances_" + std::to_string(n) + "_0_0.csv";
    EXPECT_EQ(files[0].at("FileName"), file);
    std::string header;
    const auto rows = read_csv("core/terrain/terrain_details/" + file, &header);
    EXPECT_EQ(header, "tx,ty,tz,sx,sy,sz,qx,qy,qz,qw,gradient,seed");
    ASSERT_EQ(static_cast<int>(rows.size()), expected[n].second);
    // True when the name starts with Stone_Mid. Such rows get the range and height checks but stay
    // out of the position set and the total.
    const bool skipped = expected[n].first.rfind("Stone_Mid", 0) == 0;
    for (const auto& r : rows) {
      ASSERT_EQ(r.size(), 12u);
      // Columns 0 and 2 run from 0 to 0.5 across the tile. Multiplied by 1024 / 512 they become
      // the 0 to 1 that sample() takes, so 0.25 turns into 0.5 and reads column 255. Column 1 is
      // compared with the raw map value, not with metres.
      ASSERT_GE(r[0], 0.0f);
      ASSERT_LE(r[0], 0.5f);
      ASSERT_GE(r[2], 0.0f);
      ASSERT_LE(r[2], 0.5f);
      ASSERT_GE(r[1], 0.0025f);
      ASSERT_LE(r[1], 0.033f);
      // standing on the ground the game builds from the height map
      ASSERT_NEAR(r[1], sample(*height_, r[0] * 1024 / 512, r[2] * 1024 / 512), 1e-6f);
      const float qlen = std::sqrt(r[6] * r[6] + r[7] * r[7] + r[8] * r[8] + r[9] * r[9]);
      ASSERT_NEAR(qlen, 1.0f, 1e-4f);
      if (!skipped) {
        // The set outlives the loop over tables, so a position repeated in another table is caught
        // as well.
        ASSERT_TRUE(positions.insert({r[0], r[2]}).second) << "repeated position";
        ++placed;
      }
    }
  }
  // The sum of the rows that are not Stone_Mid: 81 rocks and 13603 grass.
  EXPECT_EQ(placed, 13684u);
}

}  // namespace
}  // namespace tw::content::test
