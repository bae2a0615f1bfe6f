// Every generated model parses as glTF 2.0 and carries what the game looks up in it: one scene, the animation
// clips the building definitions and the mekframe name, the belt surface material and its texture, the marker
// components in node and material extras, and sizes that fit the building footprints.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include <tiny_gltf.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "common/ktx2.hpp"
#include "content_paths.hpp"

namespace tw::content::test {
namespace {

using nlohmann::json;

// Accepts only embedded KTX2 images and checks that they decode.
bool load_ktx2_image(tinygltf::Image* image, const int, std::string* err, std::string*, int, int,
                     const unsigned char* bytes, int size, void*) {
  // The glTF loader learns of a failed image through the return value and the error string, so
  // exceptions from the decoder are turned into those here.
  try {
    std::vector<std::vector<std::uint8_t>> levels;
    // Passing the level vector makes the decoder unpack the payloads, so a broken texture inside a
    // model fails the load and not just a broken header.
    const auto h = decode_ktx2(std::span(bytes, static_cast<std::size_t>(size)), &levels);
    image->width = static_cast<int>(h.width);
    image->height = static_cast<int>(h.height);
    // Four channels of 8 bits describe the RGBA8 pixels handed over below.
    image->component = 4;
    image->bits = 8;
    // Hands over the largest level alone, as the image has room for one picture.
    image->image = levels[0];
    return true;
  } catch (const std::exception& e) {
    if (err) *err = e.what();
    return false;
  }
}

// Holds the same file twice: the parsed model for geometry and animation, and the raw JSON for
// looking up nodes and materials by name with their extras. Indices agree between the two, so
// material 0 is the same in both.
struct LoadedModel {
  tinygltf::Model model;
  json doc;  // the JSON chunk, for extras
};

// Reports load errors as non-fatal failures and still goes on to read the JSON, so a caller gets a
// result even after a failed expectation.
LoadedModel load(const std::string& path) {
  LoadedModel m;
  const auto bytes = content_bytes(path);
  tinygltf::TinyGLTF loader;
  // Has to be set before loading, because the loader calls it for each image while it parses.
  loader.SetImageLoader(load_ktx2_image, nullptr);
  std::string err, warn;
  const bool ok = loader.LoadBinaryFromMemory(&m.model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()));
  EXPECT_TRUE(ok) << path << ": " << err;
  EXPECT_TRUE(err.empty()) << path << ": " << err;
  // A binary glTF starts with a 12-byte header. The first chunk follows with its length at byte
  // 12, its type at byte 16 and its JSON text from byte 20.
  std::uint32_t json_len = 0;
  std::memcpy(&json_len, bytes.data() + 12, 4);
  m.doc = json::parse(bytes.begin() + 20, bytes.begin() + 20 + json_len);
  return m;
}

std::vector<std::string> model_paths() {
  std::vector<std::string> out;
  for (const auto& e : manifest())
    if (e.kind == "glb") out.push_back(e.path);
  return out;
}

// Copies an accessor into a typed vector by following accessor, buffer view and buffer. The caller
// must pick a T whose size and layout match the stored element, since nothing here compares them:
// the index buffers, for example, are read as 32-bit values.
template <typename T>
std::vector<T> accessor_data(const tinygltf::Model& m, int index) {
  const auto& a = m.accessors[static_cast<std::size_t>(index)];
  const auto& v = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
  const auto& b = m.buffers[static_cast<std::size_t>(v.buffer)];
  std::vector<T> out(a.count);
  // A stride of 0 means tightly packed elements. For a vec3 that is 12 bytes, so element 2 starts
  // 24 bytes after the two offsets; interleaved data uses the stride of its view.
  const std::size_t stride = v.byteStride ? v.byteStride : sizeof(T);
  for (std::size_t i = 0; i < a.count; ++i)
    std::memcpy(&out[i], b.data.data() + v.byteOffset + a.byteOffset + i * stride, sizeof(T));
  return out;
}

// Composes translation, rotation and scale in that order, so a point is scaled first and moved
// last, as glTF defines it. The loader leaves absent parts as empty vectors, which count as
// identity here. Nodes are expected to use these parts and not a matrix.
glm::mat4 local(const tinygltf::Node& n) {
  glm::mat4 m(1.0f);
  if (n.translation.size() == 3) m = glm::translate(m, glm::vec3(n.translation[0], n.translation[1], n.translation[2]));
  // glTF stores a quaternion as x, y, z, w, while this constructor takes w first.
  if (n.rotation.size() == 4)
    m *= glm::mat4_cast(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                  static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
  if (n.scale.size() == 3) m = glm::scale(m, glm::vec3(n.scale[0], n.scale[1], n.scale[2]));
  return m;
}

// Bounding box of the scene's meshes in the rest pose.
void bounds(const tinygltf::Model& m, int node, const glm::mat4& parent, glm::vec3& lo, glm::vec3& hi) {
  const auto& n = m.nodes[static_cast<std::size_t>(node)];
  // The parent's matrix goes on the left, so each child inherits the placement of all its
  // ancestors.
  const glm::mat4 world = parent * local(n);
  if (n.mesh >= 0)
    for (const auto& p : m.meshes[static_cast<std::size_t>(n.mesh)].primitives)
      for (const auto& v : accessor_data<glm::vec3>(m, p.attributes.at("POSITION"))) {
        // Extends the caller's box in place. Callers start with lo at 1e9 and hi at -1e9, so the
        // first vertex replaces both.
        const glm::vec3 w(world * glm::vec4(v, 1.0f));
        lo = glm::min(lo, w);
        hi = glm::max(hi, w);
      }
  for (int c : n.children) bounds(m, c, world, lo, hi);
}

// Returns a pointer into the given list, so the document must outlive the result. The first match
// wins, and null means that no item has the name. Items without a name compare as an empty string
// instead of throwing.
const json* find_by_name(const json& list, const std::string& name) {
  for (const auto& item : list)
    if (item.value("name", "") == name) return &item;
  return nullptr;
}

// The component list of an extras object, as type path -> value.
std::map<std::string, json> components(const json& owner) {
  std::map<std::string, json> out;
  // An owner without extras has no components and gives an empty map. Extras that lack the
  // component list make the lookup below throw, which fails the test.
  if (!owner.contains("extras")) return out;
  for (const auto& entry : owner["extras"].at("tw_components")) {
    // Each list entry is an object with a single key, the type path, whose value holds the
    // component's fields.
    EXPECT_EQ(entry.size(), 1u);
    for (const auto& [k, v] : entry.items()) out[k] = v;
  }
  return out;
}

// Both prefixes end in "::", so a type name can be appended directly, as in kAnim followed by
// "BeltFoot".
constexpr const char* kAnim = "tarnwright::core_game::building_management::building_animation::";
constexpr const char* kPipe = "tarnwright::core_game::building_management::building_animation::pipe_animation::";

TEST(Models, EveryModelParsesWithOneSceneAndWellFormedData) {
  for (const auto& path : model_paths()) {
    SCOPED_TRACE(path);
    const auto lm = load(path);
    const auto& m = lm.model;
    EXPECT_EQ(m.asset.version, "2.0");
    // The checks below index scene 0, so a wrong count has to stop here. A fatal assertion ends
    // the whole test, which leaves the models after this one unchecked in that run.
    ASSERT_EQ(m.scenes.size(), 1u);
    EXPECT_FALSE(m.scenes[0].nodes.empty());
    EXPECT_FALSE(m.meshes.empty());
    for (const auto& mesh : m.meshes)
      for (const auto& p : mesh.primitives) {
        // The lookups that follow throw on an absent attribute; asserting first gives a readable
        // failure.
        ASSERT_TRUE(p.attributes.count("POSITION") && p.attributes.count("NORMAL") && p.attributes.count("TEXCOORD_0"));
        ASSERT_GE(p.material, 0);
        const auto normals = accessor_data<glm::vec3>(m, p.attributes.at("NORMAL"));
        for (const auto& n : normals) ASSERT_NEAR(glm::length(n), 1.0f, 1e-3f);
        const auto count = m.accessors[static_cast<std::size_t>(p.attributes.at("POSITION"))].count;
        // With 24 vertices the valid indices are 0 to 23, so an index equal to the count already
        // points past the data.
        for (auto i : accessor_data<std::uint32_t>(m, p.indices)) ASSERT_LT(i, count);
      }
    for (const auto& mat : m.materials) {
      const auto& pbr = mat.pbrMetallicRoughness;
      EXPECT_GE(pbr.metallicFactor, 0.0);
      EXPECT_LE(pbr.metallicFactor, 1.0);
      EXPECT_GE(pbr.roughnessFactor, 0.0);
      EXPECT_LE(pbr.roughnessFactor, 1.0);
    }
    for (const auto& anim : m.animations)
      for (const auto& s : anim.samplers) {
        const auto times = accessor_data<float>(m, s.input);
        // Key times must rise strictly; two equal times would leave a zero-length step to
        // interpolate over. A sampler with a single key passes.
        for (std::size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i], times[i - 1]) << anim.name;
      }
  }
}

TEST(Models, AnimationClipsTheGameNames) {
  // The numbers are lower bounds for the buildings and an exact count for the mekframe.
  const std::map<std::string, std::size_t> min_clips = {
      {"core/buildings/fabricator/Fabricator_01.glb", 1},
      {"core/buildings/furnace/furnace_01.glb", 1},
      {"core/buildings/integrator/Integrator_Animations_01.glb", 1},
      {"core/buildings/mining_machine/Mining_Machine_01_Rig.glb", 1},
      {"core/buildings/gas_extractor/Gas_Extractor_01_Rig.glb", 1},
      {"core/buildings/lost_ai_core/LostAICore_01_Rig.glb", 2},
      {"core/mekframes/tier0_mekframe/Mekframe_01.glb", 6},
  };
  for (const auto& [path, clips] : min_clips) {
    SCOPED_TRACE(path);
    const auto lm = load(path);
    // The mekframe needs the exact number because its clips are picked by position further down,
    // where an added or removed clip could shift the meaning of an index.
    if (path.find("Mekframe") != std::string::npos)
      EXPECT_EQ(lm.model.animations.size(), clips);
    else
      EXPECT_GE(lm.model.animations.size(), clips);
    for (const auto& a : lm.model.animations) {
      EXPECT_FALSE(a.channels.empty()) << a.name;
      for (const auto& c : a.channels) {
        // The loader leaves the target at -1 when a channel names no node, so this catches
        // channels that would move nothing.
        ASSERT_GE(c.target_node, 0);
        ASSERT_LT(static_cast<std::size_t>(c.target_node), lm.model.nodes.size());
      }
    }
  }
  // the mekframe's idle, walking and jumping clips move different parts, so the states look different
  const auto mek = load("core/mekframes/tier0_mekframe/Mekframe_01.glb");
  // Collects the distinct nodes a clip animates. The clip is given by its position in the model,
  // so reordering clips changes what the comparisons below test.
  auto targets = [&](int clip) {
    std::set<int> s;
    for (const auto& c : mek.model.animations[static_cast<std::size_t>(clip)].channels) s.insert(c.target_node);
    return s;
  };
  // Clip 4 is compared with clip 1 and with clip 3. Differing node sets are enough; the motion
  // itself is not compared.
  EXPECT_NE(targets(1), targets(4));
  EXPECT_NE(targets(4), targets(3));
}

// Buildings loop their working clip while they run and the mekframe loops its states, so every clip must end where
// it starts, with all its channels the same length.
TEST(Models, ClipsLoopSeamlessly) {
  for (const auto& path : model_paths()) {
    const auto lm = load(path);
    const auto& m = lm.model;
    for (const auto& anim : m.animations) {
      SCOPED_TRACE(path + " " + anim.name);
      // A negative length means not set yet. The first channel's last key time becomes the
      // reference for the others: if it ends at 2.0 seconds, a channel ending at 1.5 would stop
      // early in each loop and fails.
      float length = -1;
      for (const auto& c : anim.channels) {
        const auto& s = anim.samplers[static_cast<std::size_t>(c.sampler)];
        const auto times = accessor_data<float>(m, s.input);
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(times.front(), 0.0f);
        if (length < 0) length = times.back();
        EXPECT_FLOAT_EQ(times.back(), length);
        if (c.target_path == "rotation") {
          const auto q = accessor_data<glm::vec4>(m, s.output);
          // the same rotation, possibly with the opposite sign
          EXPECT_NEAR(std::abs(glm::dot(q.front(), q.back())), 1.0f, 1e-4f);
          for (const auto& v : q) ASSERT_NEAR(glm::length(v), 1.0f, 1e-4f);
        } else {
          // Channels other than rotation are read as three floats, which fits translation and
          // scale.
          const auto v = accessor_data<glm::vec3>(m, s.output);
          EXPECT_LT(glm::length(v.front() - v.back()), 1e-4f);
        }
      }
    }
  }
}

// Foot and leg are the exact node names to look up. The lifter flag selects the marker type names
// and the places where the surface's texture coordinates are sampled.
struct BeltCase {
  std::string path;
  std::string foot, leg;
  bool lifter;
};

TEST(Models, BeltSurfacesMarkersAndScrollDirection) {
  const std::vector<BeltCase> cases = {
      {"core/buildings/belts/Belt_01_Straight_Level_0.glb", "Belt_01_Foot", "Belt_01_Leg", false},
      {"core/buildings/belts/Belt_01_Curve_Level_0.glb", "Belt_01_Curve_v2_Foot", "Belt_01_Curve_v2_Leg", false},
      {"core/buildings/belts/Belt_01_Curve_Level_0_mirror.glb", "Belt_01_Curve_v3_Foot", "Belt_01_Curve_v3_Leg", false},
      {"core/buildings/belts/Belt_01_Level2.glb", "Belt_01_Level2_Foot", "Belt_01_Level2_Leg", false},
      {"core/buildings/belts/Belt_Curve_Level2_v2.glb", "Belt_Curve_Level2_v2_Foot", "Belt_Curve_Level2_v2_Leg", false},
      {"core/buildings/belts/Belt_Curve_Level2_mirror.glb", "Belt_Curve_Level2_v3_Foot", "Belt_Curve_Level2_v3_Leg",
       false},
      {"core/buildings/lifters/Lifter_level_2Rig.glb", "Lifter_level_2_Foot", "Lifter_level_2_Leg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto lm = load(c.path);
    const json* foot = find_by_name(lm.doc["nodes"], c.foot);
    const json* leg = find_by_name(lm.doc["nodes"], c.leg);
    // Both pointers are dereferenced below, so a renamed node must end the test here.
    ASSERT_TRUE(foot && leg);
    // Compares the whole map, so an additional component or a value other than an empty object
    // fails. The inner parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(
        components(*foot),
        (std::map<std::string, json>{{std::string(kAnim) + (c.lifter ? "LifterFoot" : "BeltFoot"), json::object()}}));
    EXPECT_EQ(
        components(*leg),
        (std::map<std::string, json>{{std::string(kAnim) + (c.lifter ? "LifterLeg" : "BeltLeg"), json::object()}}));
    // Material 0 is the belt surface: the game takes its colour and texture for every scrolling surface.
    const json& mat0 = lm.doc["materials"][0];
    EXPECT_EQ(mat0["name"], "Belt_01_anim");
    EXPECT_EQ(components(mat0), (std::map<std::string, json>{{std::string(kAnim) + "Belt01Anim", json::object()}}));
    const int tex = lm.model.materials[0].pbrMetallicRoughness.baseColorTexture.index;
    // The index stays -1 when the material has no base colour texture.
    ASSERT_GE(tex, 0);
    const auto& t = lm.model.textures[static_cast<std::size_t>(tex)];
    ASSERT_TRUE(t.extensions.count("KHR_texture_basisu"));
    // With this extension the image index sits in the extension's own source field, so it is read
    // from there and not from the texture's plain source.
    const int source = t.extensions.at("KHR_texture_basisu").Get("source").GetNumberAsInt();
    EXPECT_EQ(lm.model.images[static_cast<std::size_t>(source)].mimeType, "image/ktx2");
    // This width was filled in by load_ktx2_image from the decoded header.
    EXPECT_EQ(lm.model.images[static_cast<std::size_t>(source)].width, 64);
    // Listing the extension as required tells a loader without support to refuse the model instead
    // of showing it untextured.
    EXPECT_NE(std::find(lm.model.extensionsRequired.begin(), lm.model.extensionsRequired.end(), "KHR_texture_basisu"),
              lm.model.extensionsRequired.end());
    // The surface's v grows along the way items travel: from the input side to the output side.
    std::vector<std::pair<glm::vec3, glm::vec2>> surface;
    for (const auto& mesh : lm.model.meshes)
      for (const auto& p : mesh.primitives)
        if (p.material == 0) {
          // Positions are taken as stored in the mesh, without node transforms, so the side
          // centres below are compared in mesh coordinates.
          const auto pos = accessor_data<glm::vec3>(lm.model, p.attributes.at("POSITION"));
          const auto uv = accessor_data<glm::vec2>(lm.model, p.attributes.at("TEXCOORD_0"));
          for (std::size_t i = 0; i < pos.size(); ++i) surface.push_back({pos[i], uv[i]});
        }
    ASSERT_FALSE(surface.empty());
    // Returns the v coordinate of the vertex nearest to a point, seen from above. Height is
    // ignored, and the earliest vertex wins a tie.
    auto v_near = [&](glm::vec2 xz) {
      float best = 1e9f, v = 0;
      for (const auto& [p, uv] : surface) {
        const float d = glm::length(glm::vec2(p.x, p.z) - xz);
        if (d < best) best = d, v = uv.y;
      }
      return v;
    };
    // input and output side centres per belt kind (Left = -X, Right = +X, Back = -Z)
    glm::vec2 in(-0.5f, 0), out(0.5f, 0);
    // A plain belt runs from -X to +X. A curve enters at -X and leaves at -Z, and its mirror runs
    // the other way, from -Z to -X.
    if (c.path.find("Curve") != std::string::npos) {
      const bool mirrored = c.path.find("mirror") != std::string::npos;
      in = mirrored ? glm::vec2(0, -0.5f) : glm::vec2(-0.5f, 0);
      out = mirrored ? glm::vec2(-0.5f, 0) : glm::vec2(0, -0.5f);
    }
    // The lifter is sampled at 0.36 from the centre, inside the 0.5 used for belts.
    if (c.lifter) in = {-0.36f, 0}, out = {0.36f, 0};
    // The sign matters as much as the size: v of 0 at the input and 1 at the output gives 1 and
    // passes, while a reversed surface gives -1 and fails.
    EXPECT_GT(v_near(out) - v_near(in), 0.5f);
  }
}

TEST(Models, LifterBoneCarriesItsParameters) {
  const auto lm = load("core/buildings/lifters/Lifter_level_2Rig.glb");
  const json* bone = find_by_name(lm.doc["nodes"], "LifterLevel02MovingBone");
  ASSERT_TRUE(bone);
  const auto comps = components(*bone);
  ASSERT_EQ(comps.size(), 1u);
  const json& v = comps.at(std::string(kAnim) + "LifterLevel02MovingBone");
  // The comparison covers the complete object, so a field that is added, dropped or renamed fails
  // as well as a changed value.
  EXPECT_EQ(v, (json{{"amplitude", 1.0},
                     {"initialized", false},
                     {"range", 1},
                     {"rest_position_x", 0.0},
                     {"speed", 3.0},
                     {"time_offset", 0.0}}));
  // The lift drivers move the bone's translation x (in its parent's frame) down to lift: the parent's -X must
  // point up in the model, and the bone starts at x = 0 (its rest_position_x).
  const auto& nodes = lm.model.nodes;
  int bone_index = -1;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == "LifterLevel02MovingBone") bone_index = static_cast<int>(i);
  ASSERT_GE(bone_index, 0);
  // An absent translation means zero, so either form puts the bone at its rest position.
  EXPECT_TRUE(nodes[static_cast<std::size_t>(bone_index)].translation.empty() ||
              nodes[static_cast<std::size_t>(bone_index)].translation[0] == 0.0);
  // Nodes list their children but not their parent, so the links are inverted here. Scene roots
  // keep -1, which ends the climb below.
  std::vector<int> parent(nodes.size(), -1);
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (int c : nodes[i].children) parent[static_cast<std::size_t>(c)] = static_cast<int>(i);
  glm::mat4 frame(1.0f);
  // Starts at the bone's parent and multiplies each ancestor on the left, giving root times ...
  // times parent. The bone's own transform stays out, because its translation is expressed in the
  // parent's frame.
  for (int p = parent[static_cast<std::size_t>(bone_index)]; p >= 0; p = parent[static_cast<std::size_t>(p)])
    frame = local(nodes[static_cast<std::size_t>(p)]) * frame;
  // A w of 0 makes this a direction, so the ancestors' translations have no effect. The y value of
  // 1 requires a unit-length result as well: an ancestor scaled by 2 would give 2 and fail.
  const glm::vec3 up = glm::vec3(frame * glm::vec4(-1, 0, 0, 0));
  EXPECT_NEAR(up.y, 1.0f, 1e-4f);
  // and the bone carries the belt surface that lifts the items
  bool carries_surface = false;
  // Walks the bone and all its descendants, since the surface may hang on a child node instead of
  // the bone itself.
  std::vector<int> stack = {bone_index};
  while (!stack.empty()) {
    // The reference points into the node list and not into the stack, so it stays valid through
    // the pop and the insert.
    const auto& n = nodes[static_cast<std::size_t>(stack.back())];
    stack.pop_back();
    if (n.mesh >= 0)
      for (const auto& p : lm.model.meshes[static_cast<std::size_t>(n.mesh)].primitives)
        carries_surface |= p.material == 0;
    stack.insert(stack.end(), n.children.begin(), n.children.end());
  }
  EXPECT_TRUE(carries_surface);
}

TEST(Models, PipeMarkers) {
  for (const auto* path : {"core/buildings/pipes/Pipe_Streight_Rig.glb", "core/buildings/pipes/Pipe_Curve_Rig.glb"}) {
    SCOPED_TRACE(path);
    const auto lm = load(path);
    const json* ridge = find_by_name(lm.doc["nodes"], "TopRidgeMovementBone");
    ASSERT_TRUE(ridge);
    // Tests for the presence of the marker and ignores its value, unlike the belts, where the
    // whole component map must match.
    EXPECT_TRUE(components(*ridge).count(std::string(kPipe) + "TopRidgeMovementBone"));
    // Pairs a material name with the marker type it must carry; the two spellings differ, as with
    // "Pipe_Ring_01" and "PipeRing1".
    const std::pair<const char*, const char*> mats[] = {{"Pipe_Ring_01", "PipeRing1"},
                                                        {"Pipe_Ring_02", "PipeRing2"},
                                                        {"Pipe_Ring_03", "PipeRing3"},
                                                        {"TopRidge", "TopRidge"}};
    for (const auto& [name, type] : mats) {
      const json* mat = find_by_name(lm.doc["materials"], name);
      ASSERT_TRUE(mat) << name;
      EXPECT_TRUE(components(*mat).count(std::string(kPipe) + type)) << name;
    }
  }
  const auto straight = load("core/buildings/pipes/Pipe_Streight_Rig.glb");
  const json* body = find_by_name(straight.doc["nodes"], "Pipe_Streight_01");
  ASSERT_TRUE(body);
  // On the straight pipe the body node also carries the first ring's marker, in addition to the
  // ring's material.
  EXPECT_TRUE(components(*body).count(std::string(kPipe) + "PipeRing1"));
}

// Width runs along X, height along Y and depth along Z. The model is centred on the origin in X
// and Z and stands on y = 0.
struct Footprint {
  std::string path;
  float width, height, depth;
};

TEST(Models, BuildingsFitTheirFootprintsAroundTheOrigin) {
  const std::vector<Footprint> cases = {
      {"core/buildings/fabricator/Fabricator_01.glb", 3, 2, 1},
      {"core/buildings/furnace/furnace_01.glb", 3, 6, 4},
      {"core/buildings/integrator/Integrator_Animations_01.glb", 3, 6, 4},
      {"core/buildings/mining_machine/Mining_Machine_01_Rig.glb", 6, 3, 6},
      {"core/buildings/gas_extractor/Gas_Extractor_01_Rig.glb", 3, 4, 3},
      {"core/buildings/lost_ai_core/LostAICore_01_Rig.glb", 2, 2, 2},
      {"core/buildings/sensor_post/SensorPost_01.glb", 1, 4, 1},
      {"core/buildings/generator/Generator_01.glb", 6, 4, 3},
      {"core/buildings/base_plate/BasePlates_02.glb", 5, 1, 5},
      {"core/buildings/belts/Belt_01_Straight_Level_0.glb", 1, 1, 1},
      {"core/buildings/belts/Belt_01_Level2.glb", 1, 2, 1},
      {"core/buildings/belts/Belt_01_Curve_Level_0.glb", 1, 1, 1},
      {"core/buildings/belts/Belt_Curve_Level2_v2.glb", 1, 2, 1},
      {"core/buildings/lifters/Lifter_level_2Rig.glb", 1, 3, 1},
      {"core/buildings/pipes/Pipe_Streight_Rig.glb", 1, 1, 1},
      {"core/buildings/pipes/Pipe_Curve_Rig.glb", 1, 1, 1},
      {"core/buildings/merger/MergeBox_01.glb", 2, 1, 1},
      {"core/buildings/spliter/SplitBox_01.glb", 2, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto lm = load(c.path);
    // The box starts inside out, so a model without vertices would keep these values and fail the
    // checks below.
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (int root : lm.model.scenes[0].nodes) bounds(lm.model, root, glm::mat4(1.0f), lo, hi);
    // Allows slight overhang: a width of 3 permits x from -1.53 to 1.53, and the lowest point may
    // lie at -0.03.
    const float tol = 0.03f;
    EXPECT_GE(lo.x, -c.width / 2 - tol);
    EXPECT_LE(hi.x, c.width / 2 + tol);
    EXPECT_GE(lo.z, -c.depth / 2 - tol);
    EXPECT_LE(hi.z, c.depth / 2 + tol);
    EXPECT_GE(lo.y, -tol);
    EXPECT_LE(hi.y, c.height + tol);
    // and fill a good part of it
    EXPECT_TRUE(hi.x - lo.x > c.width * 0.6f || hi.z - lo.z > c.depth * 0.6f);
    // Guards against a model that is nearly flat or has the wrong scale: the fabricator with
    // height 2 must reach above 0.6.
    EXPECT_GT(hi.y, c.height * 0.3f);
  }
}

TEST(Models, GrassIsOneMeshWithOneMaterial) {
  for (const char* kind : {"Dry", "Green"})
    for (int i = 1; i <= 3; ++i) {
      // Builds six paths, from Grass_Short_Dry_01.glb to Grass_Short_Green_03.glb.
      const std::string path =
          std::string("core/terrain/grass_3d/Grass_Short_") + kind + "_0" + std::to_string(i) + ".glb";
      SCOPED_TRACE(path);
      const auto lm = load(path);
      ASSERT_EQ(lm.model.meshes.size(), 1u);
      ASSERT_EQ(lm.model.meshes[0].primitives.size(), 1u);
      ASSERT_EQ(lm.model.materials.size(), 1u);
      // Blades are seen from both sides, and a single-sided material would let the renderer cull
      // their back faces.
      EXPECT_TRUE(lm.model.materials[0].doubleSided);
    }
}

TEST(Models, MekframeStandsOnItsFeetFacingPlusZ) {
  const auto lm = load("core/mekframes/tier0_mekframe/Mekframe_01.glb");
  glm::vec3 lo(1e9f), hi(-1e9f);
  for (int root : lm.model.scenes[0].nodes) bounds(lm.model, root, glm::mat4(1.0f), lo, hi);
  // The lowest point must lie within 0.02 of the ground, so the figure neither floats nor sinks;
  // its top may lie between 1.4 and 1.6.
  EXPECT_NEAR(lo.y, 0.0f, 0.02f);
  EXPECT_NEAR(hi.y, 1.5f, 0.1f);
  // the visor is the emissive part, on the front
  bool visor_in_front = false;
  for (std::size_t n = 0; n < lm.model.nodes.size(); ++n) {
    const auto& node = lm.model.nodes[n];
    // Nodes without a mesh, such as pure joints, have -1 here and cannot be used as an index.
    if (node.mesh < 0) continue;
    for (const auto& p : lm.model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
      const auto& mat = lm.model.materials[static_cast<std::size_t>(p.material)];
      // Recognises the visor by a strong blue emission, not by name. One of its vertices beyond z
      // = 0.2, in the mesh's own coordinates, is enough to pass, so another emissive part on the
      // front would count as well.
      if (mat.emissiveFactor.size() == 3 && mat.emissiveFactor[2] > 0.5)
        for (const auto& v : accessor_data<glm::vec3>(lm.model, p.attributes.at("POSITION")))
          visor_in_front |= v.z > 0.2f;
    }
  }
  EXPECT_TRUE(visor_in_front);
}

}  // namespace
}  // namespace tw::content::test
