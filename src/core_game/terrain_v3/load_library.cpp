/*
 * Turns the loaded terrain images and settings into tiles that are ready to spawn. The work has
 * three stages: the calling thread gathers each tile's inputs and creates its materials, one task
 * per tile builds meshes and collider from those inputs alone, and the calling thread stores the
 * results. Only the first and last stages touch the world, so the tasks need no locks. Renderer
 * images are kept in a world resource so that a later run finds them, and the ready flag is set
 * last, after the library is filled.
 */
#include "core_game/terrain_v3/load_library.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core_game/panic.hpp"
#include "core_game/terrain_v3/config.hpp"
#include "core_game/terrain_v3/decorations.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"
#include "scene/scene_root.hpp"
#include "settings/settings.hpp"

namespace tarn {

using tw::ecs::World;
using tw::render::Id;

namespace {

constexpr const char* kSurface = "ground surface";
// 2^-23, compared as an absolute difference in metres per pixel, not relative to the LOD's value.
// Widths that are powers of two divide the tile size exactly and leave no error.
constexpr float kScaleTolerance = 1.1920929e-07f;

const char* format_name(tw::asset::ImageFormat f) {
  switch (f) {
    case tw::asset::ImageFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case tw::asset::ImageFormat::Rgba8Srgb:
      return "Rgba8UnormSrgb";
    case tw::asset::ImageFormat::Rgba32Float:
      return "Rgba32Float";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new format is left out.
  return "?";
}

// The packer copies one byte per channel, so only formats with 8-bit channels qualify. The first
// byte of a 32-bit float would be just a fragment of its value.
bool packable(tw::asset::ImageFormat f) {
  return f == tw::asset::ImageFormat::Rgba8Unorm || f == tw::asset::ImageFormat::Rgba8Srgb;
}

// Pairs a source with the word that names it in messages. The image is borrowed and must outlive
// the check loops.
struct SurfaceSource {
  const char* role;  // "metallic", "roughness", "ambient occlusion"
  const tw::asset::Image* image;
};

// Converted renderer images by asset path; the embedded files are the same in every game.
struct TerrainRenderImages {
  // The key is the path alone, so the first conversion of a path fixes its format for later
  // callers. The packed ground surface sits in the same map under a key of its own.
  std::map<std::string, Id<tw::render::Image>> by_path;
};

// The member order matters: from_8x8 and tile_images fill this by position, as colour, normal,
// height. All three handles have the same type, so a mix-up would compile.
struct TileImages {
  tw::asset::Handle<tw::asset::Image> colormap, normal_map, height_map;
};

// Set is the resource type of one resolution; the three share this code because each has tables of
// the same names. `label` goes into messages about a tile, `set_name` into the one about a set
// that is not loaded.
template <class Set>
TileImages from_8x8(World& world, const char* label, const char* set_name, TileCoord t) {
  const auto* set = world.get_resource<Set>();
  if (set == nullptr)
    panic(fmt::format("{} terrain assets not loaded; ensure ACTIVE_TERRAIN includes {}", label, set_name));
  // Generic over the table, so one lookup serves all three kinds. A tile without an entry stops
  // the program here, before an empty handle can travel on.
  auto pick = [&](const auto& table, const char* what) {
    auto h = TerrainGenAssets8x8::entry(table, t.x, t.z);
    if (!h) panic(fmt::format("Missing {} {} for tile ({}, {})", label, what, t.x, t.z));
    return *h;
  };
  return {pick(set->colormaps, "colormap"), pick(set->normal_maps, "normal map"), pick(set->height_maps, "height map")};
}

// The generated sources return from inside the switch. The small test set leaves it by break and
// is handled below.
TileImages tile_images(World& world, TerrainSource source, TileCoord t) {
  switch (source) {
    case TerrainSource::Generated1m8x8:
      return from_8x8<TerrainGenAssets1m8x8>(world, "1m", "Generated1m8x8", t);
    case TerrainSource::Generated2m8x8:
      return from_8x8<TerrainGenAssets2m8x8>(world, "2m", "Generated2m8x8", t);
    case TerrainSource::Generated4m8x8:
      return from_8x8<TerrainGenAssets4m8x8>(world, "4m", "Generated4m8x8", t);
    case TerrainSource::SmallTest1m:
      break;
  }
  const auto* small = world.get_resource<TerrainGenAssetsSmall1m>();
  if (small == nullptr) panic("Small test terrain assets not loaded; ensure ACTIVE_TERRAIN includes SmallTest1m");
  // The small set holds a single image of each kind, so it can serve tile (0, 0) only. A
  // configuration of more than one tile that uses it stops here.
  if (t.x != 0 || t.z != 0) panic(fmt::format("Missing small-1m colormap for tile ({}, {})", t.x, t.z));
  return {small->colormap, small->normal_map, small->height_map};
}

// Per tile: everything the parallel build needs, gathered on the main thread.
TileBuildInput gather_tile(World& world, TileCoord tile, const TerrainRuntimeConfig& config,
                           const TerrainTextureSettings& texture, Id<tw::render::Image> ground,
                           Id<tw::render::Image> surface, std::uint32_t flags) {
  TileBuildInput in;
  in.tile = tile;
  in.min_height = config.min_height;
  in.max_height = config.max_height;
  const auto& server = world.resource<tw::asset::AssetServer>();
  // Each pass appends one element to every per-LOD vector, so index k means the same LOD in all of
  // them. build_tile relies on this and compares the material and height counts with the
  // subdivision count.
  for (const TerrainLodConfig& lod : config.lods) {
    const char* label = terrain_source_label(lod.source);
    const TileImages images = tile_images(world, lod.source, tile);
    const tw::asset::Image* colormap = server.get(images.colormap);
    if (colormap == nullptr) panic(fmt::format("Missing {} colormap for tile ({}, {})", label, tile.x, tile.z));
    // Checked before the width is used for the material below, so a zero width or a wrong scale
    // stops first.
    check_colormap_scale(label, tile, colormap->width, lod.meters_per_pixel);
    const Id<tw::render::Image> colormap_id =
        terrain_render_image(world, images.colormap, fmt::format("{} colormap", label));
    // Linear, because a normal map stores directions, not colours; sRGB decoding would bend them.
    const Id<tw::render::Image> normal_id =
        terrain_render_image(world, images.normal_map, fmt::format("{} normal map", label), true);
    TerrainMaterial material =
        make_terrain_material(texture, TerrainLodMaterialInputs{lod.meters_per_pixel, colormap->width, colormap_id,
                                                                normal_id, ground, surface, flags});
    // Materials are created here because adding them changes the world. The task only carries the
    // ids through to its result.
    in.materials.push_back(world.resource_mut<TerrainMaterials>().add(std::move(material)));
    in.fallback_materials.push_back(
        world.resource_mut<tw::render::Materials>().add(tw::render::Material(make_fallback_material(colormap_id))));
    in.subdivisions.push_back(lod.subdivisions);
    const tw::asset::Image* height = server.get(images.height_map);
    if (height == nullptr) panic(fmt::format("Missing {} height map for tile ({}, {})", label, tile.x, tile.z));
    // A full copy of the pixels, so the task holds no pointer into the asset server. At 16 bytes a
    // pixel, a 512 x 512 map costs 4 MiB per LOD and tile until its task is done.
    in.height_images.push_back(*height);
  }
  if (world.contains_resource<TerrainWorldCreatorAssets>())
    in.decorations = build_tile_decorations(world, tile.x, tile.z, config.min_height, config.max_height);
  return in;
}

// A cube map, with its six faces, is refused: the packer addresses pixels by width and height
// only.
void check_single_layer(const SurfaceSource& s) {
  if (s.image->faces != 1) panic(fmt::format("{} textures must be 2D with a single layer", kSurface));
}

}  // namespace

// Takes the single texel found by truncation, with no blending between neighbours. On a 5 x 5
// image, u = 0.5 and v = 1 give column 2, row 0 and byte offset 32; a red of 0.25 with a range of
// 0 to 100 gives a height of 25.
float sample_height(const tw::asset::Image& image, float u, float v, float min_height, float max_height) {
  u = std::clamp(u, 0.0f, 1.0f);
  v = std::clamp(v, 0.0f, 1.0f);
  const std::size_t column = static_cast<std::size_t>(u * float(image.width - 1));
  // v is flipped, so v = 1 reads the top row. build_tile flips the mesh's texture coordinates in
  // the same way, and the two must stay in step for colour and relief to line up.
  const std::size_t row = static_cast<std::size_t>((1.0f - v) * float(image.height - 1));
  // Four 32-bit floats make 16 bytes a texel, and red comes first.
  const std::size_t offset = 16 * (row * image.width + column);
  // Covers just the four bytes read below; the index in the message is the last of them.
  if (offset + 4 > image.data.size())
    panic(fmt::format("index out of range: the len is {} but the index is {}", image.data.size(), offset + 3));
  float red = 0;
  // The pixels are raw bytes, so the float is copied out rather than read through a cast pointer,
  // which would break aliasing and alignment rules.
  std::memcpy(&red, image.data.data() + offset, 4);
  return min_height + (max_height - min_height) * red;
}

// The order of the checks matters: once the dimensions agree, the pixel count of the metallic
// image holds for all three sources, and it is known to be non-zero before anything is divided by
// it.
tw::render::Image pack_ground_surface(const tw::asset::Image& metallic, const tw::asset::Image& roughness,
                                      const tw::asset::Image& occlusion) {
  const SurfaceSource sources[] = {
      {"metallic", &metallic}, {"roughness", &roughness}, {"ambient occlusion", &occlusion}};
  for (const auto& s : sources) check_single_layer(s);
  if (roughness.width != metallic.width || roughness.height != metallic.height)
    panic(fmt::format("{} roughness texture dimensions must match metallic texture", kSurface));
  if (occlusion.width != metallic.width || occlusion.height != metallic.height)
    panic(fmt::format("{} ambient occlusion texture dimensions must match metallic texture", kSurface));
  for (const auto& s : sources)
    if (s.image->data.empty()) panic(fmt::format("{} {} texture missing pixel data", kSurface, s.role));
  for (const auto& s : sources)
    if (!packable(s.image->format))
      panic(
          fmt::format("{} {} format {} is not supported for packing", kSurface, s.role, format_name(s.image->format)));
  // Widened before multiplying, so the product is not cut to 32 bits.
  const std::size_t pixels = std::size_t(metallic.width) * metallic.height;
  if (pixels == 0) panic(fmt::format("{} textures must have positive dimensions", kSurface));
  std::size_t stride[3];
  for (int k = 0; k < 3; ++k) {
    const auto& s = sources[k];
    if (s.image->data.size() % pixels != 0)
      panic(fmt::format("{} {} texture data length must align with pixel count", kSurface, s.role));
    if (s.image->data.size() < pixels) panic(fmt::format("{} {} texture must have data", kSurface, s.role));
    // Bytes per pixel come from the data length, so sources may differ: 64 bytes for 4 x 4 pixels
    // give a stride of 4, 16 bytes a stride of 1.
    stride[k] = s.image->data.size() / pixels;
  }
  tw::render::Image out;
  out.width = metallic.width;
  out.height = metallic.height;
  // Linear, since the channels hold material properties and not colours. Bytes from an sRGB source
  // are copied as they are, without conversion.
  out.format = tw::render::Image::Format::Rgba8Unorm;
  out.data.resize(pixels * 4);
  // With strides 4, 1 and 4, pixel 2 fills bytes 8 to 11 from metallic byte 8, roughness byte 2,
  // occlusion byte 8 and the constant 255.
  for (std::size_t i = 0; i < pixels; ++i) {
    out.data[i * 4 + 0] = metallic.data[i * stride[0]];
    out.data[i * 4 + 1] = roughness.data[i * stride[1]];
    out.data[i * 4 + 2] = occlusion.data[i * stride[2]];
    out.data[i * 4 + 3] = 255;
  }
  return out;
}

void check_colormap_scale(const char* label, TileCoord tile, std::uint32_t width, float lod_meters_per_pixel) {
  const std::string subject = fmt::format("{} colormap for tile ({}, {})", label, tile.x, tile.z);
  if (width == 0) panic(fmt::format("{} width must be positive", subject));
  // A map 256 pixels wide gives 512 / 256 = 2 metres per pixel, which suits a 2 m LOD and stops
  // the program for a 1 m one.
  const float image_mpp = kTileSize / float(width);
  if (!(std::isfinite(image_mpp) && image_mpp > 0.0f))
    panic(fmt::format("{} meters-per-pixel must be positive", subject));
  // Written as a negated "within" test, so a NaN in the LOD's configuration fails too; a plain
  // "greater than" would let it pass.
  if (!(std::abs(image_mpp - lod_meters_per_pixel) <= kScaleTolerance))
    panic(fmt::format("{} meters-per-pixel must be {}, got {}", subject, lod_meters_per_pixel, image_mpp));
}

tw::render::Mesh subdivided_plane(float size, std::uint32_t subdivisions) {
  // Zero cuts still leave the two edge vertices per axis: one quad with 4 vertices and 6 indices.
  // The divisor count - 1 below is then 1.
  const std::uint32_t count = subdivisions + 2;  // vertices per axis
  tw::render::Mesh m;
  m.positions.reserve(std::size_t(count) * count);
  // The normals point straight up and stay so: build_tile moves the vertices but does not
  // recompute them.
  m.normals.assign(std::size_t(count) * count, glm::vec3(0, 1, 0));
  m.uvs.reserve(std::size_t(count) * count);
  for (std::uint32_t z = 0; z < count; ++z)
    for (std::uint32_t x = 0; x < count; ++x) {
      const float tx = float(x) / float(count - 1), tz = float(z) / float(count - 1);
      m.positions.emplace_back((tx - 0.5f) * size, 0.0f, (tz - 0.5f) * size);
      m.uvs.emplace_back(tx, tz);
    }
  m.indices.reserve(std::size_t(count - 1) * (count - 1) * 6);
  for (std::uint32_t z = 0; z + 1 < count; ++z)
    for (std::uint32_t x = 0; x + 1 < count; ++x) {
      const std::uint32_t i = z * count + x;
      // Both triangles run counter-clockwise seen from above, so they face +Y. With 3 vertices per
      // axis, the quad at x = 1, z = 0 has i = 1 and gives 1, 4, 2 and 2, 4, 5.
      m.indices.insert(m.indices.end(), {i, i + count, i + 1, i + 1, i + count, i + count + 1});
    }
  return m;
}

// Takes its input by value, so the task owns everything it reads and can move the ids and
// decorations into the result.
TileBuildResult build_tile(TileBuildInput in) {
  const std::size_t lods = in.subdivisions.size();
  if (in.materials.size() != lods)
    panic(fmt::format("LOD material count must match subdivision count ({} vs {})", in.materials.size(), lods));
  if (in.height_images.size() != lods)
    panic(fmt::format("Height map count must match subdivision count ({} vs {})", in.height_images.size(), lods));
  if (lods == 0) panic("Terrain tile must define at least one LOD");
  // Keeps the + 1 below from wrapping round to 0.
  if (in.subdivisions[0] == std::numeric_limits<std::uint32_t>::max())
    panic("Terrain collision sample count overflowed");
  // The collider has one sample per axis fewer than the first LOD's mesh has vertices: 127 cuts
  // give 128 samples and 129 vertices. Zero cuts in the first LOD give one sample and stop the
  // program.
  const std::uint32_t n = in.subdivisions[0] + 1;
  if (n < 2) panic("Terrain collision heightfield must have at least two samples per axis");
  const tw::asset::Image& first = in.height_images[0];
  if (first.width == 0 || first.height == 0) panic("Terrain height image must have positive dimensions");
  if (first.data.empty()) panic("Terrain height image is missing pixel data");
  // Only the first LOD's image has its size checked here, since the collider is cut from it; for
  // the other LODs the range check in sample_height has to catch short data.
  const std::size_t expected = std::size_t(first.width) * first.height * 16;
  if (first.data.size() != expected)
    panic(fmt::format("Terrain height image must be RGBA32Float data: left {} right {}", first.data.size(), expected));

  // Rows of the matrix run along X, columns along Z; the collider stores them z-major.
  std::vector<float> heights(std::size_t(n) * n);
  // With n = 3, i = 2 and j = 1 the sample is taken at u = 1, v = 0.5 and stored at index 1 * 3 +
  // 2 = 5. Swapping the two indices would mirror the collider against the mesh.
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      heights[std::size_t(j) * n + i] =
          sample_height(first, float(i) / float(n - 1), float(j) / float(n - 1), in.min_height, in.max_height);

  TileBuildResult out;
  out.tile = in.tile;
  // The heights are already in metres, so the vertical scale is 1 and only X and Z are stretched
  // to the tile size.
  out.collider = tw::physics::Collider::heightfield(n, std::move(heights), glm::vec3(kTileSize, 1.0f, kTileSize));
  for (std::size_t k = 0; k < lods; ++k) {
    tw::render::Mesh mesh = subdivided_plane(kTileSize, in.subdivisions[k]);
    // Tangent +X with the bitangent along +Z: the normal maps' green channel points along world +Z.
    mesh.tangents.assign(mesh.positions.size(), glm::vec4(1.0f, 0.0f, 0.0f, -1.0f));
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
      // Flipped to match sample_height: the +Z edge of the tile gets 0, the top row of the
      // textures.
      mesh.uvs[v].y = 1.0f - mesh.uvs[v].y;
      glm::vec3& p = mesh.positions[v];
      // Positions run from -256 to 256 around the tile's centre, so dividing by 512 and adding 0.5
      // gives 0 to 1. Each LOD reads its own height map, so the same spot may differ in height
      // between LODs.
      p.y = sample_height(in.height_images[k], p.x / kTileSize + 0.5f, p.z / kTileSize + 0.5f, in.min_height,
                          in.max_height);
    }
    // Must follow the displacement, or the box would be that of the flat plane.
    mesh.compute_aabb();
    out.meshes.push_back(std::move(mesh));
  }
  out.materials = std::move(in.materials);
  out.fallback_materials = std::move(in.fallback_materials);
  out.decorations = std::move(in.decorations);
  return out;
}

Id<tw::render::Image> terrain_render_image(World& world, const tw::asset::Handle<tw::asset::Image>& handle,
                                           const std::string& name, bool linear) {
  world.init_resource<TerrainRenderImages>();
  // A handle without a path is not served from the map, because all such handles would share one
  // key; it is converted anew on each call.
  if (auto it = world.resource<TerrainRenderImages>().by_path.find(handle.path());
      it != world.resource<TerrainRenderImages>().by_path.end() && !handle.path().empty())
    return it->second;
  std::optional<tw::render::Image> pixels =
      tw::scene::to_render_image(world.resource<tw::asset::AssetServer>().get_shared(handle));
  if (!pixels) panic(fmt::format("Missing {} texture", name));
  // Only the label changes, the bytes stay the same. Images in other formats are left alone.
  if (linear && pixels->format == tw::render::Image::Format::Rgba8Srgb)
    pixels->format = tw::render::Image::Format::Rgba8Unorm;
  const Id<tw::render::Image> id = world.resource_mut<tw::render::Images>().add(std::move(*pixels));
  world.resource_mut<TerrainRenderImages>().by_path[handle.path()] = id;
  return id;
}

namespace {

// Packed once; every later game reuses it.
Id<tw::render::Image> ground_surface_image(World& world, const TerrainAssets& assets) {
  // Shares the map with the asset paths, so it must never equal one of them.
  constexpr const char* kKey = "ground surface properties";
  world.init_resource<TerrainRenderImages>();
  if (auto it = world.resource<TerrainRenderImages>().by_path.find(kKey);
      it != world.resource<TerrainRenderImages>().by_path.end())
    return it->second;
  const auto& server = world.resource<tw::asset::AssetServer>();
  const tw::asset::Image* metallic = server.get(assets.ground_metallic);
  if (metallic == nullptr) panic(fmt::format("Missing {} metallic texture", kSurface));
  const tw::asset::Image* roughness = server.get(assets.ground_roughness);
  if (roughness == nullptr) panic(fmt::format("Missing {} roughness texture", kSurface));
  const tw::asset::Image* occlusion = server.get(assets.ground_ambientocclusion);
  if (occlusion == nullptr) panic(fmt::format("Missing {} ambient occlusion texture", kSurface));
  const Id<tw::render::Image> id =
      world.resource_mut<tw::render::Images>().add(pack_ground_surface(*metallic, *roughness, *occlusion));
  world.resource_mut<TerrainRenderImages>().by_path[kKey] = id;
  return id;
}

}  // namespace

void populate_terrain_library(World& world) {
  // Clears the flags of an earlier game first, so try_spawn_initial_tiles waits for this build and
  // then spawns again.
  world.resource_mut<TerrainBootstrapState>() = TerrainBootstrapState{};
  // A copy, like the configuration and texture settings below, so no reference into the world is
  // held while images and materials are added to it.
  const TerrainAssets assets = world.resource<TerrainAssets>();
  const Id<tw::render::Image> ground = terrain_render_image(world, assets.ground_basecolor, "ground basecolor");
  const Id<tw::render::Image> surface = ground_surface_image(world, assets);
  const TerrainRuntimeConfig config = world.resource<TerrainRuntimeConfig>();
  const TerrainTextureSettings texture = world.resource<TerrainTextureSettings>();
  const std::uint32_t flags = terrain_feature_flags(world.resource<SettingsGlobal>().graphics.terrain_quality);

  // Runs one tile after another on this thread, because gather_tile adds to the shared image and
  // material stores.
  std::vector<TileBuildInput> inputs;
  for (std::int32_t x = 0; x < config.tiles_x; ++x)
    for (std::int32_t z = 0; z < config.tiles_z; ++z)
      inputs.push_back(gather_tile(world, {x, z}, config, texture, ground, surface, flags));

  // One task per tile; waiting here keeps the build inside this system.
  std::vector<std::future<TileBuildResult>> tasks;
  // The async policy is spelled out because the default one may defer a task until get(), which
  // would run the builds one by one. The inputs are moved from and must not be read afterwards.
  for (TileBuildInput& in : inputs) tasks.push_back(std::async(std::launch::async, build_tile, std::move(in)));
  std::vector<TileBuildResult> results;
  // Results are taken in the order the tasks were started, whichever finishes first.
  for (auto& t : tasks) results.push_back(t.get());

  auto& library = world.resource_mut<TerrainLibrary>();
  for (TileBuildResult& r : results) {
    TerrainTileData tile;
    tile.tile = r.tile;
    // The meshes enter the store here, on the calling thread, and the tile keeps only their ids in
    // LOD order.
    for (tw::render::Mesh& m : r.meshes)
      tile.lod_meshes.push_back(world.resource_mut<tw::render::Meshes>().add(std::move(m)));
    tile.lod_materials = std::move(r.materials);
    tile.lod_fallback_materials = std::move(r.fallback_materials);
    tile.collider = std::move(r.collider);
    tile.decorations = std::move(r.decorations);
    // Replaces a tile that an earlier run left under the same coordinate.
    library.tiles.insert_or_assign(r.tile, std::move(tile));
  }
  world.resource_mut<TerrainBootstrapState>().library_ready = true;
}

}  // namespace tarn
