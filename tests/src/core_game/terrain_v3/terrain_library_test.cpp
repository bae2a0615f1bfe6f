// The terrain library's pure parts: height sampling, ground surface packing, the colour-map scale check, the
// tile build (height field and displaced meshes) and the material numbers.
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "core_game/terrain_v3/config.hpp"
#include "core_game/terrain_v3/load_library.hpp"
#include "core_game/terrain_v3/terrain_material.hpp"

namespace tarn {
namespace {

// An RGBA32F image whose red channel is red(column, row), rows top first.
template <class F>
tw::asset::Image height_image(std::uint32_t w, std::uint32_t h, F red) {
  // Each pixel is four 32-bit floats, 16 bytes in all. Green and blue stay 0, so a test that read
  // the wrong channel would see a flat surface.
  tw::asset::Image img;
  img.width = w;
  img.height = h;
  img.format = tw::asset::ImageFormat::Rgba32Float;
  // Widening to size_t before multiplying keeps the byte count out of 32-bit arithmetic, where a
  // large image could wrap.
  img.data.resize(std::size_t(w) * h * 16);
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) {
      const float px[4] = {red(c, r), 0.0f, 0.0f, 1.0f};
      // The image stores raw bytes, so the floats are copied in rather than assigned. In a 3 x 3
      // image, column 2 of row 1 is pixel 1 * 3 + 2 = 5 and starts at byte 80.
      std::memcpy(img.data.data() + 16 * (std::size_t(r) * w + c), px, 16);
    }
  return img;
}

// The data length is deliberately not checked against width and height: the packing tests pass
// one-channel, empty and uneven buffers through here to reach the checks in pack_ground_surface.
tw::asset::Image rgba8(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> data,
                       tw::asset::ImageFormat f = tw::asset::ImageFormat::Rgba8Unorm) {
  tw::asset::Image img;
  img.width = w;
  img.height = h;
  img.format = f;
  img.data = std::move(data);
  return img;
}

TEST(TerrainHeightSample, RedChannelMapsOntoTheHeightRangeAndCornersReadTheRightPixels) {
  // 3 x 3, every pixel distinct: red = 0.1 column + 0.3 row.
  const auto img =
      height_image(3, 3, [](std::uint32_t c, std::uint32_t r) { return 0.1f * float(c) + 0.3f * float(r); });
  // v runs upwards while rows run downwards, so v = 0 reads row 2 and gives red 0.3 * 2 = 0.6. The
  // distinct pixel values make a swapped axis or a missing flip show up as a wrong height.
  struct Case {
    float u, v, expected_red;
  } const cases[] = {
      {0.0f, 0.0f, 0.6f},    // bottom-left: last row, first column
      {1.0f, 1.0f, 0.2f},    // top-right: first row, last column
      {0.0f, 1.0f, 0.0f},    // top-left
      {1.0f, 0.0f, 0.8f},    // bottom-right
      {0.5f, 0.5f, 0.4f},    // centre
      {0.49f, 0.49f, 0.3f},  // truncated: column trunc(0.98) = 0, row trunc(1.02) = 1
      {-3.0f, 7.0f, 0.0f},   // clamped to (0, 1)
  };
  // The range 2 to 34 spans 32, so the centre's red of 0.4 must come back as 2 + 32 * 0.4 = 14.8.
  for (const Case& c : cases)
    EXPECT_NEAR(sample_height(img, c.u, c.v, 2.0f, 34.0f), 2.0f + 32.0f * c.expected_red, 1e-5f) << c.u << "," << c.v;

  // With a single pixel every coordinate lands on it, which leaves only the mapping from red to
  // height under test.
  const auto flat = [](float red) { return height_image(1, 1, [red](auto, auto) { return red; }); };
  EXPECT_FLOAT_EQ(sample_height(flat(0.0f), 0.3f, 0.3f, 2.0f, 34.0f), 2.0f);
  EXPECT_FLOAT_EQ(sample_height(flat(1.0f), 0.3f, 0.3f, 2.0f, 34.0f), 34.0f);
  EXPECT_FLOAT_EQ(sample_height(flat(0.5f), 0.3f, 0.3f, 2.0f, 34.0f), 18.0f);
}

// The DeathTest suffix makes GoogleTest run this suite before the ordinary ones. Each death
// statement runs in a child process, so the test itself carries on afterwards.
TEST(TerrainHeightSampleDeathTest, ReadingPastThePixelDataStops) {
  auto img = height_image(4, 4, [](auto, auto) { return 0.0f; });
  // Width and height still say 4 x 4. Sampling (0, 0) wants row 3, whose first pixel starts at
  // byte 192, while only 64 bytes remain.
  img.data.resize(16 * 4);  // one row left
  EXPECT_DEATH(sample_height(img, 0.0f, 0.0f, 0.0f, 1.0f), "index out of range");
}

TEST(GroundSurfacePacking, OnePixelAndMixedStrides) {
  // The red bytes of metallic, roughness and occlusion become red, green and blue, and alpha is
  // filled with 255. The occlusion input is sRGB, yet its 30 must arrive unchanged: bytes are
  // copied without colour conversion.
  const auto one = pack_ground_surface(rgba8(1, 1, {10, 0, 0, 255}), rgba8(1, 1, {20, 1, 1, 255}),
                                       rgba8(1, 1, {30, 2, 2, 255}, tw::asset::ImageFormat::Rgba8Srgb));
  EXPECT_EQ(one.width, 1u);
  EXPECT_EQ(one.format, tw::render::Image::Format::Rgba8Unorm);
  EXPECT_EQ(one.data, (std::vector<std::uint8_t>{10, 20, 30, 255}));

  // Single-channel metallic (stride 1) beside RGBA roughness and occlusion (stride 4).
  const auto mixed = pack_ground_surface(rgba8(2, 1, {7, 8}), rgba8(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}),
                                         rgba8(2, 1, {9, 0, 0, 0, 11, 0, 0, 0}));
  // Stride follows from data length over pixel count, not from the format: 2 / 2 = 1 for metallic,
  // 8 / 2 = 4 for the others. The second pixel therefore takes metallic byte 1, roughness byte 4
  // and occlusion byte 4, giving 8, 5, 11.
  EXPECT_EQ(mixed.data, (std::vector<std::uint8_t>{7, 1, 9, 255, 8, 5, 11, 255}));
}

TEST(GroundSurfacePackingDeathTest, MismatchesStopWithTheirMessages) {
  const auto a = rgba8(2, 2, std::vector<std::uint8_t>(16, 1));
  // The 1 x 2 image carries its full 8 bytes, so only its dimensions are at odds with the metallic
  // texture.
  EXPECT_DEATH(pack_ground_surface(a, rgba8(1, 2, std::vector<std::uint8_t>(8, 1)), a),
               "ground surface roughness texture dimensions must match metallic texture");
  EXPECT_DEATH(pack_ground_surface(a, a, rgba8(2, 1, std::vector<std::uint8_t>(8, 1))),
               "ground surface ambient occlusion texture dimensions must match metallic texture");
  auto f32 = a;
  f32.format = tw::asset::ImageFormat::Rgba32Float;
  EXPECT_DEATH(pack_ground_surface(a, f32, a),
               "ground surface roughness format Rgba32Float is not supported for packing");
  EXPECT_DEATH(pack_ground_surface(rgba8(2, 2, {}), a, a), "ground surface metallic texture missing pixel data");
  // Six bytes over four pixels is no whole stride. An empty buffer is reported separately, as
  // missing data.
  EXPECT_DEATH(pack_ground_surface(a, a, rgba8(2, 2, std::vector<std::uint8_t>(6, 1))),
               "ground surface ambient occlusion texture data length must align with pixel count");
  auto cube = a;
  cube.faces = 6;
  EXPECT_DEATH(pack_ground_surface(cube, a, a), "ground surface textures must be 2D with a single layer");
}

TEST(ColormapScaleDeathTest, AColourMapOfTheWrongResolutionStopsNamingTheTile) {
  check_colormap_scale("small-1m", {0, 0}, 512, 1.0f);  // the shipped map passes
  // A tile is 512 m wide, so 1024 pixels give 512 / 1024 = 0.5 m each. The expected text is a
  // regular expression, hence the escaped parentheses.
  EXPECT_DEATH(check_colormap_scale("small-1m", {0, 0}, 1024, 1.0f),
               "small-1m colormap for tile \\(0, 0\\) meters-per-pixel must be 1, got 0.5");
  EXPECT_DEATH(check_colormap_scale("2m", {3, 4}, 0, 2.0f), "2m colormap for tile \\(3, 4\\) width must be positive");
}

TEST(SubdividedPlane, VertexCountUvsAndUpwardWinding) {
  const auto m = subdivided_plane(512.0f, 2);
  // Two subdivisions add two inner vertices between the corners, so a side has 4 vertices and 3
  // quads, with 6 indices per quad.
  ASSERT_EQ(m.positions.size(), 16u);  // (2 + 2)^2
  EXPECT_EQ(m.indices.size(), 3u * 3u * 6u);
  EXPECT_EQ(m.positions.front(), glm::vec3(-256.0f, 0.0f, -256.0f));
  EXPECT_EQ(m.positions.back(), glm::vec3(256.0f, 0.0f, 256.0f));
  EXPECT_EQ(m.uvs.front(), glm::vec2(0.0f, 0.0f));
  // Index 3 ends the first row, which also pins the vertex order: X advances first, then Z.
  EXPECT_EQ(m.uvs[3], glm::vec2(1.0f, 0.0f));  // u grows with X
  for (std::size_t i = 0; i < m.indices.size(); i += 3) {
    const glm::vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], c = m.positions[m.indices[i + 2]];
    // A positive Y in the cross product means the triangle winds counter-clockwise seen from
    // above. One flipped triangle is enough to fail, and its number is printed.
    EXPECT_GT(glm::cross(b - a, c - a).y, 0.0f) << "triangle " << i / 3 << " faces down";
  }
}

// Builds a tile with exactly one LOD, so the per-LOD lists agree in length. The death tests start
// from this valid input and break one thing at a time.
TileBuildInput tile_input(std::uint32_t subdivisions, tw::asset::Image img) {
  TileBuildInput in;
  in.tile = {0, 0};
  in.height_images = {std::move(img)};
  in.materials = {tw::render::Id<TerrainMaterial>{1}};
  in.fallback_materials = {tw::render::Id<tw::render::Material>{1}};
  in.subdivisions = {subdivisions};
  in.min_height = 2.0f;
  in.max_height = 34.0f;
  return in;
}

TEST(TileBuild, ShippedResolutionGivesTheMeshAndHeightFieldSizes) {
  // Red rises with the column, so heights grow along +X; rows do not matter.
  const auto img = height_image(512, 512, [](std::uint32_t c, std::uint32_t) { return float(c) / 511.0f; });
  const TileBuildResult r = build_tile(tile_input(512, img));
  ASSERT_EQ(r.meshes.size(), 1u);
  const auto& mesh = r.meshes[0];
  // The two grids differ for the same 512 subdivisions: the mesh has 512 + 2 vertices a side, the
  // height field 512 + 1 samples.
  EXPECT_EQ(mesh.positions.size(), 514u * 514u);
  const auto& hf = std::get<tw::physics::HeightFieldShape>(r.collider.shape);
  EXPECT_EQ(hf.n, 513u);
  // The vertical scale of 1 means the samples are already real heights, as the 2 and 34 below
  // confirm; only X and Z are stretched to the tile's 512 m.
  EXPECT_EQ(hf.scale, glm::vec3(512.0f, 1.0f, 512.0f));
  // Matrix rows run along X: the first sample of every z row is the lowest, the last the highest.
  EXPECT_FLOAT_EQ((*hf.heights)[0], 2.0f);
  EXPECT_FLOAT_EQ((*hf.heights)[512], 34.0f);
  EXPECT_FLOAT_EQ((*hf.heights)[513 * 100], 2.0f);
  for (const glm::vec3& p : mesh.positions) {
    ASSERT_GE(p.y, 2.0f);
    ASSERT_LE(p.y, 34.0f);
  }
  // Mesh heights follow X; UVs are flipped in v.
  EXPECT_FLOAT_EQ(mesh.positions.front().y, 2.0f);
  // A mesh row holds 514 vertices, so index 513 is the far X end of the first row. In the height
  // field that end is index 512.
  EXPECT_FLOAT_EQ(mesh.positions[513].y, 34.0f);
  EXPECT_EQ(mesh.uvs.front(), glm::vec2(0.0f, 1.0f));
  EXPECT_EQ(mesh.normals.front(), glm::vec3(0.0f, 1.0f, 0.0f));
}

TEST(TileBuildDeathTest, BadSubdivisionCountsAndImagesStop) {
  const auto img = height_image(4, 4, [](auto, auto) { return 0.0f; });
  EXPECT_DEATH(build_tile(tile_input(0, img)), "Terrain collision heightfield must have at least two samples per axis");
  // The sample count is subdivisions + 1, which would wrap to 0 in 32 bits here. Zero
  // subdivisions, above, gives a single sample, one short of the minimum.
  EXPECT_DEATH(build_tile(tile_input(std::numeric_limits<std::uint32_t>::max(), img)),
               "Terrain collision sample count overflowed");
  auto short_data = img;
  short_data.data.resize(16);
  EXPECT_DEATH(build_tile(tile_input(4, short_data)), "Terrain height image must be RGBA32Float data");
  auto two_materials = tile_input(4, img);
  two_materials.materials.push_back({2});
  EXPECT_DEATH(build_tile(two_materials), "LOD material count must match subdivision count");
  auto no_lod = tile_input(4, img);
  // All three lists are emptied together so that their lengths still match; otherwise a count
  // mismatch could be reported instead of the missing LOD.
  no_lod.subdivisions.clear();
  no_lod.materials.clear();
  no_lod.height_images.clear();
  EXPECT_DEATH(build_tile(no_lod), "Terrain tile must define at least one LOD");
}

TEST(TerrainMaterialNumbers, ShippedDataAndQualityFlags) {
  TerrainLodMaterialInputs in;
  in.colormap_width = 512;
  in.feature_flags = 14;
  const TerrainMaterial m = make_terrain_material(TerrainTextureSettings{}, in);
  // These numbers come from default-constructed settings, so changing a default in
  // TerrainTextureSettings means changing them here too.
  EXPECT_EQ(m.extension.tile_controls, glm::vec4(256.0f, 0.35f, 0.0f, 0.05f));
  EXPECT_FLOAT_EQ(m.extension.colormap_params.x, 0.15f);
  EXPECT_FLOAT_EQ(m.extension.colormap_params.y, 1.0f);
  EXPECT_EQ(m.base.perceptual_roughness, 1.0f);
  EXPECT_EQ(m.extension.feature_flags, 14u);
  // Coarse textures never repeat less than once.
  TerrainTextureSettings big;
  // One 4096 m texture over a 512 m tile would repeat 0.125 times, so the repeat count is held at
  // 1.
  big.texture_meters = 4096.0f;
  EXPECT_EQ(make_terrain_material(big, in).extension.tile_controls.x, 1.0f);

  using Q = TerrainQuality;
  // Each level keeps the bits of the one below: Low sets 8, Medium adds 4 and 2, High adds 1.
  EXPECT_EQ(terrain_feature_flags(Q::Minimal), 0u);
  EXPECT_EQ(terrain_feature_flags(Q::Low), 8u);
  EXPECT_EQ(terrain_feature_flags(Q::Medium), 14u);
  EXPECT_EQ(terrain_feature_flags(Q::High), 15u);
  EXPECT_EQ(terrain_shader_defines(8), (std::vector<std::string>{"TERRAIN_COLORMAP"}));
  EXPECT_EQ(terrain_shader_defines(15), (std::vector<std::string>{"TERRAIN_MACRO_BLEND", "TERRAIN_ROTATION_BLEND",
                                                                  "TERRAIN_SURFACE_PROPERTIES", "TERRAIN_COLORMAP"}));
  EXPECT_EQ(make_fallback_material({7}).perceptual_roughness, 0.95f);
  EXPECT_EQ(make_fallback_material({7}).base_color_texture, tw::render::Id<tw::render::Image>{7});

  using S = ShadowQuality;
  EXPECT_EQ(shadow_map_size(S::Low), 1024u);
  EXPECT_EQ(shadow_map_size(S::Medium), 2048u);
  EXPECT_EQ(shadow_map_size(S::High), 4096u);
  EXPECT_EQ(shadow_map_size(S::Ultra), 8192u);
}

TEST(TerrainMaterialNumbers, RenderMaterialCarriesTheSplatShaderTexturesAndFeatures) {
  TerrainLodMaterialInputs in;
  in.colormap_width = 512;
  // Every handle gets a different id, so a texture bound to the wrong slot fails the checks below.
  in.colormap = {3};
  in.normal_map = {4};
  in.ground_texture = {5};
  in.ground_surface_texture = {6};
  in.feature_flags = terrain_feature_flags(TerrainQuality::Low);
  const tw::render::Material r = to_render_material(make_terrain_material(TerrainTextureSettings{}, in));
  // Asserted rather than expected, because everything after it reads the extended part.
  ASSERT_EQ(r.kind, tw::render::Material::Kind::Extended);
  const tw::render::ExtendedMaterial& e = r.extended;
  EXPECT_EQ(e.hook_shader, "shaders/terrain_splat.glsl");
  EXPECT_EQ(e.stage, tw::render::HookStage::BeforeLighting);
  EXPECT_EQ(e.defines, (std::vector<std::string>{"TERRAIN_COLORMAP"}));
  EXPECT_EQ(e.extension[0], glm::vec4(256.0f, 0.35f, 0.0f, 0.05f));
  EXPECT_FLOAT_EQ(e.extension[1].x, 0.15f);
  EXPECT_EQ(e.textures[0].image, tw::render::Id<tw::render::Image>{5});
  EXPECT_EQ(e.textures[1].image, tw::render::Id<tw::render::Image>{6});
  EXPECT_EQ(e.textures[2].image, tw::render::Id<tw::render::Image>{3});
  // Clamping keeps filtering at a tile's edge from picking up the colour of the opposite edge. The
  // ground texture tiles many times across the surface and has to wrap.
  EXPECT_EQ(e.textures[2].wrap, tw::render::TextureWrap::ClampToEdge);
  EXPECT_EQ(e.textures[0].wrap, tw::render::TextureWrap::Repeat);
  EXPECT_EQ(e.base.normal_map_texture, tw::render::Id<tw::render::Image>{4});
}

TEST(TerrainMaterialDeathTest, NonPositiveTextureSizesStop) {
  TerrainLodMaterialInputs in;
  in.colormap_width = 512;
  TerrainTextureSettings zero;
  zero.texture_meters = 0.0f;
  EXPECT_DEATH(make_terrain_material(zero, in), "Terrain texture meters must be a positive finite value");
  // Infinity passes a plain greater-than-zero test, so this case needs the finiteness check as
  // well.
  in.lod_meters_per_pixel = std::numeric_limits<float>::infinity();
  EXPECT_DEATH(make_terrain_material(TerrainTextureSettings{}, in),
               "LOD meters-per-pixel must be a positive finite value");
}

}  // namespace
}  // namespace tarn
