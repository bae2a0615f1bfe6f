/*
 * Builds the game's models in code from simple shapes and returns a catalogue that pairs a GLB
 * path with the function that builds it. A builder starts from an empty ModelDef, registers
 * materials first because shapes are filed in Parts under the index that material() returns, then
 * adds nodes parent before child because a child stores its parent's index. Animated builders push
 * clips last, since channels refer to nodes by index as well. Builders share nothing but the
 * palette, helpers and size constants, so each model can be built alone and in any order. The belt
 * surface texture is encoded separately, and belt materials point to it through kBeltTexture.
 */
#include "visual/models.hpp"

#include <cmath>

#include "common/image.hpp"
#include "common/ktx2.hpp"

namespace tw::content {

namespace {

using glm::vec3;
using nlohmann::json;

constexpr float kPi = 3.14159265359f;

// Fills in the fields that the palette varies and fixes alpha at 1; whatever else Material holds
// keeps its default. The result is a plain value, so callers such as glow() and belt_surface()
// adjust it before registering it with a model.
Material make(const char* name, glm::vec3 colour, float metallic, float roughness) {
  Material m;
  m.name = name;
  m.base_color = {colour, 1.0f};
  m.metallic = metallic;
  m.roughness = roughness;
  return m;
}

// Shared palette. Colours are linear.
Material steel() { return make("Steel_Frame", {0.30f, 0.32f, 0.35f}, 0.85f, 0.45f); }
Material dark_steel() { return make("Dark_Steel", {0.06f, 0.065f, 0.07f}, 0.7f, 0.55f); }
Material amber() { return make("Amber_Paint", {0.85f, 0.36f, 0.03f}, 0.1f, 0.55f); }
Material hazard() { return make("Hazard_Stripe", {0.80f, 0.62f, 0.02f}, 0.0f, 0.6f); }
// The emissive colour and its strength stay separate, so a strong light such as the furnace fire
// at 4.0 keeps its colour components within 0 to 1, the range glTF allows for the emissive factor.
Material glow(const char* name, glm::vec3 colour, glm::vec3 emissive, float strength) {
  Material m = make(name, colour, 0.0f, 0.35f);
  m.emissive = emissive;
  m.emissive_strength = strength;
  return m;
}
Material glow_cyan(float strength = 1.0f) {
  return glow("Glow_Cyan", {0.1f, 0.5f, 0.7f}, {0.15f, 0.75f, 1.0f}, strength);
}
Material glow_orange(float strength = 1.0f) {
  return glow("Glow_Orange", {0.9f, 0.35f, 0.05f}, {1.0f, 0.42f, 0.08f}, strength);
}
Material copper_mat() { return make("Copper", {0.80f, 0.38f, 0.20f}, 1.0f, 0.35f); }
// The base colour is white because glTF multiplies it with the texture, so the belt texture shows
// with its own colours. The animation marker sits on the material rather than on a node.
Material belt_surface() {
  Material m = make("Belt_01_anim", {1, 1, 1}, 0.0f, 0.85f);
  m.base_color_texture = kBeltTexture;
  m.extras = component_extras({{std::string(kBuildingAnimationModule) + "Belt01Anim", json::object()}});
  return m;
}

// Makes extras holding one component with no fields. The module string and the type are joined
// with nothing between them, so the module constant has to end with its own separator.
json marker(const char* module, const char* type) {
  return component_extras({{std::string(module) + type, json::object()}});
}

// Turns about Z by a radians; a positive angle takes +X towards +Y.
glm::quat qz(float a) { return glm::angleAxis(a, vec3(0, 0, 1)); }

// ---------------------------------------------------------------------------------------------------------
// Belts. Items enter from local -X (Left) and leave at +X (Right) on straight belts; the surface texture's v runs
// along the direction of travel so the scrolling shader moves it the way the items go.

constexpr float kBeltTop = 0.42f;
// Half the width is 0.36, where the side rails begin; they end at 0.46, which leaves 0.04 to the
// cell edge at 0.5. Rails, bed and curve radii are all derived from this value, but the leg
// positions are written out and have to be moved by hand if it changes.
constexpr float kBeltWidth = 0.72f;

// Indices into the material list of the one ModelDef they were registered in; they mean nothing in
// another model.
struct BeltMaterials {
  int surface, frame, dark, accent, marks;
};

// Has to run on a ModelDef without materials, as its callers do right after creating one: a
// material registered earlier would take index 0 away from the surface.
BeltMaterials belt_materials(ModelDef& m) {
  // The surface material comes first: the game takes "#Material0" of the straight belt as its belt source.
  BeltMaterials b;
  b.surface = m.material(belt_surface());
  b.frame = m.material(steel());
  b.dark = m.material(dark_steel());
  b.accent = m.material(amber());
  b.marks = m.material(glow_cyan());
  return b;
}

// Puts all legs in one node and all feet in another, because each group carries its own marker.
// Only x and z of a leg point are used. Legs reach from the ground to the underside of the frame
// at top - 0.12, so a raised belt gets longer legs while its feet stay at y = 0.
void belt_legs(ModelDef& m, const BeltMaterials& mats, int root, const std::string& prefix, float top,
               const std::vector<vec3>& leg_points) {
  Parts legs, feet;
  for (const auto& p : leg_points) {
    // box_c takes a centre and a full size, hence the halved height. With top = 1.42 the leg is
    // 1.30 tall and centred at 0.65.
    legs.add(mats.frame, box_c({p.x, (top - 0.12f) / 2, p.z}, {0.07f, top - 0.12f, 0.07f}));
    feet.add(mats.dark, box_c({p.x, 0.02f, p.z}, {0.18f, 0.04f, 0.18f}));
  }
  // The find() == 0 test asks whether the prefix starts with "Lifter". "Lifter_level_2" therefore
  // gets the lifter markers, and "Belt_01" and the other belt prefixes get the belt ones.
  m.node(prefix + "_Leg", root, {0, 0, 0}, legs,
         marker(kBuildingAnimationModule, prefix.find("Lifter") == 0 ? "LifterLeg" : "BeltLeg"));
  m.node(prefix + "_Foot", root, {0, 0, 0}, feet,
         marker(kBuildingAnimationModule, prefix.find("Lifter") == 0 ? "LifterFoot" : "BeltFoot"));
}

// One cell of belt along X. The base height lifts the belt but not its feet: 0.0 puts the running
// surface at 0.42 and 1.0 puts it at 1.42. The root node has no shapes of its own and only groups
// the parts.
ModelDef straight_belt(const std::string& root_name, const std::string& prefix, float base) {
  ModelDef m;
  const auto mats = belt_materials(m);
  const int root = m.node(root_name, -1, {0, 0, 0});
  const float top = base + kBeltTop;
  Parts frame;
  frame.add(mats.frame, box({-0.5f, top - 0.12f, -0.46f}, {0.5f, top + 0.04f, -kBeltWidth / 2}));
  frame.add(mats.frame, box({-0.5f, top - 0.12f, kBeltWidth / 2}, {0.5f, top + 0.04f, 0.46f}));
  // The bed's top lies 0.02 below the running surface, so the two never share a plane and cannot
  // flicker against each other.
  frame.add(mats.dark, box({-0.5f, top - 0.10f, -kBeltWidth / 2}, {0.5f, top - 0.02f, kBeltWidth / 2}));
  frame.add(mats.accent, box({-0.5f, top + 0.04f, 0.40f}, {0.5f, top + 0.06f, 0.46f}));
  frame.add(mats.accent, box({-0.5f, top + 0.04f, -0.46f}, {0.5f, top + 0.06f, -0.40f}));
  for (float x : {-0.45f, 0.45f})
    frame.add(mats.dark, cylinder({x, top - 0.05f, -kBeltWidth / 2}, 0.05f, 0.0f, 8, false));
  m.node(prefix + "_Frame", root, {0, 0, 0}, frame);
  Parts surface;
  // The order of the two points gives the direction of travel. Swapping them would run the texture
  // from +X to -X, against the way the items go.
  surface.add(mats.surface, strip({{-0.5f, top, 0}, {0.5f, top, 0}}, kBeltWidth));
  m.node(prefix + "_Surface", root, {0, 0, 0}, surface);
  // The arrows sit at top + 0.065, just above the accent strips that end at top + 0.06, and at z =
  // 0.43, the middle of those strips.
  Parts marks;
  for (float z : {-0.43f, 0.43f})
    for (float x : {-0.25f, 0.25f}) marks.add(mats.marks, chevron({x, top + 0.065f, z}, {1, 0, 0}, 0.06f));
  m.node(prefix + "_Marks", root, {0, 0, 0}, marks);
  belt_legs(m, mats, root, prefix, top,
            {{-0.35f, 0, -0.42f}, {-0.35f, 0, 0.42f}, {0.35f, 0, -0.42f}, {0.35f, 0, 0.42f}});
  return m;
}

// Curved belt: enters from -X and leaves towards -Z (or the reverse when mirrored), turning around the cell
// corner at (-0.5, -0.5).
ModelDef curved_belt(const std::string& root_name, const std::string& prefix, float base, bool mirrored) {
  // Both variants have the same rails and bed; mirrored only reverses the direction of the surface
  // strip and of the arrows.
  ModelDef m;
  const auto mats = belt_materials(m);
  const int root = m.node(root_name, -1, {0, 0, 0});
  const float top = base + kBeltTop;
  // Angles are measured around this corner with x = cos and z = sin. At the centre line radius of
  // 0.5, an angle of 90 degrees gives (-0.5, 0) and 0 degrees gives (0, -0.5), the middles of the
  // two open sides, so the curve meets straight belts there.
  const vec3 pivot(-0.5f, 0, -0.5f);
  const float a_in = kPi / 2, a_out = 0.0f;  // -X side centre, -Z side centre
  // Travel goes from a0 to a1. The normal curve runs from 90 degrees down to 0, the mirrored one
  // from 0 up to 90.
  const float a0 = mirrored ? a_out : a_in, a1 = mirrored ? a_in : a_out;
  Parts frame;
  // Rails and bed have no direction, so they always use 0 to 90 degrees. The outer rail is centred
  // at 0.5 + 0.36 + 0.05 = 0.91 and is 0.1 wide, so it starts exactly at the belt's edge at 0.86.
  frame.add(mats.frame, arc_box(pivot, 0.5f + kBeltWidth / 2 + 0.05f, 0.1f, top - 0.12f, top + 0.04f, 0, kPi / 2, 8));
  frame.add(mats.frame, arc_box(pivot, 0.05f, 0.1f, top - 0.12f, top + 0.04f, 0, kPi / 2, 4));
  frame.add(mats.dark, arc_box(pivot, 0.5f, kBeltWidth, top - 0.10f, top - 0.02f, 0, kPi / 2, 8));
  frame.add(mats.accent, arc_box(pivot, 0.5f + kBeltWidth / 2 + 0.05f, 0.1f, top + 0.04f, top + 0.06f, 0, kPi / 2, 8));
  m.node(prefix + "_Frame", root, {0, 0, 0}, frame);
  Parts surface, frame_marks;
  surface.add(mats.surface, arc_strip(pivot, 0.5f, kBeltWidth, top, a0, a1, 8));
  // direction marks on the outer rail
  for (float t : {0.3f, 0.7f}) {
    // Places the arrow at a fraction of the way along the travel, not at a fixed angle: t = 0.3 is
    // 63 degrees on the normal curve and 27 degrees on the mirrored one.
    const float a = a0 + (a1 - a0) * t;
    const float r = 0.5f + kBeltWidth / 2 + 0.05f;
    const vec3 pos = pivot + vec3(r * std::cos(a), top + 0.065f, r * std::sin(a));
    // (-sin, cos) points towards rising angles, so it is negated when travel runs towards falling
    // ones. At the normal curve's entry, a = 90 degrees gives (-1, 0, 0), and negating it gives
    // +X, which leads into the cell.
    const vec3 tangent = vec3(-std::sin(a), 0, std::cos(a)) * (a1 > a0 ? 1.0f : -1.0f);
    frame_marks.add(mats.marks, chevron(pos, tangent, 0.1f));
  }
  m.node(prefix + "_Marks", root, {0, 0, 0}, frame_marks);
  m.node(prefix + "_Surface", root, {0, 0, 0}, surface);
  std::vector<vec3> legs;
  // Legs stand at 18 and 72 degrees and at radii 0.22 and 0.78, which keeps them under the belt
  // that spans 0.14 to 0.86.
  for (float a : {0.2f, 0.8f})
    for (float r : {0.22f, 0.78f})
      legs.push_back(pivot + vec3(r * std::cos(a * kPi / 2), 0, r * std::sin(a * kPi / 2)));
  belt_legs(m, mats, root, prefix, top, legs);
  return m;
}

// ---------------------------------------------------------------------------------------------------------

ModelDef lifter() {
  // A fixed tower and a carriage that moves inside it. The moving part is a chain of nodes,
  // armature, bone, carriage and surface, in which each one is positioned relative to the one
  // before, so moving the bone takes the belt surface along.
  ModelDef m;
  const auto mats = belt_materials(m);
  const int root = m.node("Lifter_level_2Rig", -1, {0, 0, 0});
  Parts tower;
  for (float z : {-0.44f, 0.44f}) {
    tower.add(mats.frame, box({-0.45f, 0.0f, z - 0.04f}, {-0.37f, 2.9f, z + 0.04f}));
    tower.add(mats.frame, box({0.37f, 0.0f, z - 0.04f}, {0.45f, 2.9f, z + 0.04f}));
    tower.add(mats.accent, box({-0.45f, 2.9f, z - 0.05f}, {0.45f, 3.0f, z + 0.05f}));
  }
  tower.add(mats.dark, box({-0.45f, 2.82f, -0.44f}, {0.45f, 2.9f, 0.44f}));
  tower.add(mats.dark, cylinder({0, 2.9f, 0}, 0.12f, 0.12f, 10));
  m.node("Lifter_level_2_Tower", root, {0, 0, 0}, tower);
  // The leg points are the centres of the tower posts. The legs are 0.07 wide and the posts 0.08,
  // so the legs disappear inside the posts and mainly the wider feet show.
  belt_legs(m, mats, root, "Lifter_level_2", kBeltTop,
            {{-0.41f, 0, -0.44f}, {0.41f, 0, 0.44f}, {-0.41f, 0, 0.44f}, {0.41f, 0, -0.44f}});

  // The lift drivers move the bone along the X axis of its parent's frame (x = rest - s * amplitude lifts), so
  // the bone hangs under an armature node turned so that its -X points up.
  ModelNode armature;
  armature.name = "Lifter_level_2_Armature";
  armature.parent = root;
  // Turning by -90 degrees about Z sends the local direction (-1, 0, 0) to (0, 1, 0). With the
  // bone's amplitude of 1.0, an x of -1 therefore lifts the carriage by one unit.
  armature.rotation = qz(-kPi / 2);
  // Pushed directly because ModelDef::node() has no parameter for a rotation. The index is read
  // after the push, as node() does it.
  m.nodes.push_back(armature);
  const int armature_index = static_cast<int>(m.nodes.size()) - 1;
  ModelNode bone;
  bone.name = "LifterLevel02MovingBone";
  bone.parent = armature_index;
  // Unlike the empty markers, this component is written with its field values. The rest position
  // of 0.0 agrees with the bone's own translation, which is left at zero; moving the bone would
  // mean changing both.
  bone.extras = component_extras(
      {{std::string(kBuildingAnimationModule) + "LifterLevel02MovingBone", json{{"range", 1},
                                                                                {"amplitude", 1.0},
                                                                                {"speed", 3.0},
                                                                                {"time_offset", 0.0},
                                                                                {"initialized", false},
                                                                                {"rest_position_x", 0.0}}}});
  m.nodes.push_back(bone);
  const int bone_index = static_cast<int>(m.nodes.size()) - 1;
  Parts carriage, carriage_surface;
  carriage.add(mats.frame, box({-0.36f, kBeltTop - 0.12f, -0.40f}, {0.36f, kBeltTop - 0.02f, 0.40f}));
  carriage.add(mats.accent, box({-0.36f, kBeltTop - 0.02f, 0.36f}, {0.36f, kBeltTop + 0.06f, 0.40f}));
  carriage.add(mats.accent, box({-0.36f, kBeltTop - 0.02f, -0.40f}, {0.36f, kBeltTop + 0.06f, -0.36f}));
  carriage_surface.add(mats.surface, strip({{-0.36f, kBeltTop, 0}, {0.36f, kBeltTop, 0}}, 0.70f));
  ModelNode car;
  car.name = "Lifter_level_2_Carriage";
  car.parent = bone_index;
  // This +90 degrees cancels the armature's -90, so the carriage boxes can be written in upright
  // axes and kBeltTop is a real height again while the bone is at rest.
  car.rotation = qz(kPi / 2);  // upright again inside the armature's frame
  car.primitives = carriage.primitives();
  m.nodes.push_back(car);
  const int car_index = static_cast<int>(m.nodes.size()) - 1;
  m.node("Lifter_level_2_Surface", car_index, {0, 0, 0}, carriage_surface);
  return m;
}

struct PipeMaterials {
  int pipe, ring1, ring2, ring3, ridge;
};

// The rings look alike, but each gets its own material because the marker is stored in the
// material's extras. Sharing one amber material would leave room for only one of the three
// markers.
PipeMaterials pipe_materials(ModelDef& m) {
  PipeMaterials p;
  p.pipe = m.material(make("Pipe_Body", {0.42f, 0.46f, 0.50f}, 0.9f, 0.35f));
  auto ring = [&](const char* name, const char* type) {
    Material r = amber();
    r.name = name;
    r.extras = marker(kPipeAnimationModule, type);
    return m.material(r);
  };
  p.ring1 = ring("Pipe_Ring_01", "PipeRing1");
  p.ring2 = ring("Pipe_Ring_02", "PipeRing2");
  p.ring3 = ring("Pipe_Ring_03", "PipeRing3");
  Material ridge = glow_cyan();
  ridge.name = "TopRidge";
  ridge.extras = marker(kPipeAnimationModule, "TopRidge");
  p.ridge = m.material(ridge);
  return p;
}

// Height of the pipe's centre line. With the radius of 0.2 the pipe spans y from 0.25 to 0.65. The
// straight and the curved pipe both use these values, so their ends meet.
constexpr float kPipeY = 0.45f;
constexpr float kPipeR = 0.2f;

ModelDef pipe_straight() {
  ModelDef m;
  const auto mats = pipe_materials(m);
  const int root = m.node("Pipe_Streight_Rig", -1, {0, 0, 0});
  // The pipe runs along Z, from Back (-Z) to Front (+Z).
  Parts body;
  // Cylinders grow upwards from their base point, so starting at -0.5 centres the tube on the
  // origin. The quarter turn about X then lays it along Z from -0.5 to 0.5, and the move comes
  // last, because turning after it would swing the raised tube away.
  MeshData tube = cylinder({0, -0.5f, 0}, kPipeR, 1.0f, 12, false);
  tube.transform(translate({0, kPipeY, 0}) * rotate_x(kPi / 2));
  body.add(mats.pipe, tube);
  for (float z : {-0.3f, 0.3f}) {
    // The post ends at the centre line, inside the tube, so no gap shows where the round pipe
    // rests on a flat top.
    body.add(mats.pipe, box_c({0, kPipeY / 2, z}, {0.08f, kPipeY, 0.08f}));
    body.add(mats.pipe, box_c({0, 0.02f, z}, {0.25f, 0.04f, 0.25f}));
  }
  const int pipe_node = m.node("Pipe_Streight_01", root, {0, 0, 0}, body, marker(kPipeAnimationModule, "PipeRing1"));
  Parts rings;
  const int ring_mats[3] = {mats.ring1, mats.ring2, mats.ring3};
  for (int i = 0; i < 3; ++i) {
    // The ring's centre circle has radius 0.22 and its tube 0.035, so it reaches from 0.185 to
    // 0.255 and sinks slightly into the pipe wall at 0.2. The three rings stand at z = -0.33, 0
    // and 0.33.
    MeshData r = torus({0, 0, 0}, kPipeR + 0.02f, 0.035f, 14, 5);
    r.transform(translate({0, kPipeY, -0.33f + 0.33f * i}) * rotate_x(kPi / 2));
    rings.add(ring_mats[i], r);
  }
  m.node("Pipe_Streight_Rings", pipe_node, {0, 0, 0}, rings);
  Parts ridge;
  // The ridge is built around the origin and the node carries the height, so movement of the node
  // starts from the ridge's own centre. At 0.67 its underside lies at 0.645, just inside the
  // pipe's top at 0.65.
  ridge.add(mats.ridge, box_c({0, 0, 0}, {0.08f, 0.05f, 0.9f}));
  m.node("TopRidgeMovementBone", root, {0, kPipeY + kPipeR + 0.02f, 0}, ridge,
         marker(kPipeAnimationModule, "TopRidgeMovementBone"));
  return m;
}

// A quarter bend made of short straight tubes. Around the corner, 180 degrees is the middle of the
// Front side at (0, 0.5) and 270 degrees is the middle of the Right side at (0.5, 0).
ModelDef pipe_curve() {
  ModelDef m;
  const auto mats = pipe_materials(m);
  const int root = m.node("Pipe_Curve_Rig", -1, {0, 0, 0});
  // From Right (+X) to Front (+Z), bending around the corner at (0.5, 0.5).
  const vec3 pivot(0.5f, 0, 0.5f);
  Parts body;
  const int segs = 8;
  for (int i = 0; i < segs; ++i) {
    const float a0 = kPi + kPi / 2 * i / segs, a1 = kPi + kPi / 2 * (i + 1) / segs;
    const float am = (a0 + a1) / 2;
    // Chord of one segment plus a small overlap that narrows the wedge-shaped gaps on the outside
    // of the bend. Each segment covers 11.25 degrees, so the length is 2 * 0.5 * sin(5.625
    // degrees) + 0.01, about 0.108.
    const float len = 2 * 0.5f * std::sin((a1 - a0) / 2) + 0.01f;
    MeshData seg = cylinder({0, -len / 2, 0}, kPipeR, len, 12, false);
    // tangent of the arc at am
    const vec3 centre = pivot + vec3(0.5f * std::cos(am), kPipeY, 0.5f * std::sin(am));
    const float heading = std::atan2(-std::sin(am), std::cos(am));  // rotate_y turns +Z to the tangent (-sin, cos)
    // The matrices apply from right to left: lay the tube along Z, turn it to the tangent, then
    // move it onto the arc. The rings below are placed the same way.
    seg.transform(translate(centre) * rotate_y(heading) * rotate_x(kPi / 2));
    body.add(mats.pipe, seg);
  }
  // 1.25 pi is 225 degrees, the middle of the bend, so the single support stands at about (0.146,
  // 0.146).
  const vec3 support = pivot + 0.5f * vec3(std::cos(1.25f * kPi), 0, std::sin(1.25f * kPi));
  body.add(mats.pipe, box_c({support.x, kPipeY / 2, support.z}, {0.08f, kPipeY, 0.08f}));
  body.add(mats.pipe, box_c({support.x, 0.02f, support.z}, {0.25f, 0.04f, 0.25f}));
  const int pipe_node = m.node("Pipe_Curve_01", root, {0, 0, 0}, body);
  Parts rings;
  const int ring_mats[3] = {mats.ring1, mats.ring2, mats.ring3};
  for (int i = 0; i < 3; ++i) {
    // The rings stand at 20, 50 and 80 percent of the bend, that is at 198, 225 and 252 degrees.
    const float a = kPi + kPi / 2 * (0.2f + 0.3f * i);
    MeshData r = torus({0, 0, 0}, kPipeR + 0.02f, 0.035f, 14, 5);
    const vec3 centre = pivot + vec3(0.5f * std::cos(a), kPipeY, 0.5f * std::sin(a));
    const float heading = std::atan2(-std::sin(a), std::cos(a));
    r.transform(translate(centre) * rotate_y(heading) * rotate_x(kPi / 2));
    rings.add(ring_mats[i], r);
  }
  m.node("Pipe_Curve_Rings", pipe_node, {0, 0, 0}, rings);
  Parts ridge;
  // The arc is written in the model's own x and z, but its height runs from -0.025 to 0.025,
  // because the node below adds the height as it does on the straight pipe.
  ridge.add(mats.ridge, arc_box(pivot - vec3(0, 0, 0), 0.5f, 0.08f, -0.025f, 0.025f, kPi, 1.5f * kPi, 8));
  m.node("TopRidgeMovementBone", root, {0, kPipeY + kPipeR + 0.02f, 0}, ridge,
         marker(kPipeAnimationModule, "TopRidgeMovementBone"));
  return m;
}

// Merger and splitter: a 2 x 1 box over the cells x = -0.5 and x = +0.5.
ModelDef logistics_box(const std::string& name, bool merger) {
  // Both kinds share the same box, lid and openings; only the light bars on the lid differ.
  // Everything static goes into a single body node below the root.
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            light = m.material(glow_cyan());
  const int root = m.node(name, -1, {0, 0, 0});
  Parts p;
  p.add(frame, box({-0.95f, 0.0f, -0.45f}, {0.95f, 0.75f, 0.45f}));
  p.add(accent, box({-0.97f, 0.75f, -0.47f}, {0.97f, 0.82f, 0.47f}));
  // openings on the sides that take or give items: both back cells, and the front of the +X cell
  for (float x : {-0.5f, 0.5f}) p.add(dark, box({x - 0.32f, 0.22f, -0.47f}, {x + 0.32f, 0.55f, -0.44f}));
  // The opening is centred on x = 0.5 and stands 0.02 out of the front wall at z = 0.45. It is a
  // dark panel laid over the wall, not a hole in it.
  p.add(dark, box({0.18f, 0.22f, 0.44f}, {0.82f, 0.55f, 0.47f}));
  // arrows on the lid show the flow
  if (merger) {
    p.add(light, box({-0.55f, 0.82f, -0.05f}, {0.35f, 0.84f, 0.05f}));
    p.add(light, box({0.45f, 0.82f, -0.35f}, {0.55f, 0.84f, 0.35f}));
  } else {
    // The merger's bars mirrored in X: the cross bar lies over the cell at x = -0.5 instead of x =
    // +0.5.
    p.add(light, box({-0.35f, 0.82f, -0.05f}, {0.55f, 0.84f, 0.05f}));
    p.add(light, box({-0.55f, 0.82f, -0.35f}, {-0.45f, 0.84f, 0.35f}));
  }
  m.node(name + "_Body", root, {0, 0, 0}, p);
  return m;
}

// ---------------------------------------------------------------------------------------------------------
// Machines. Footprint w x d cells centred on the origin, height h cells, standing on y = 0.

void machine_base(Parts& p, int frame, int accent, float w, float d) {
  // The base keeps 0.05 clear of the footprint on each side, so w = 3 gives -1.45 to 1.45. Its top
  // is at 0.26, and the machine bodies that stand on it start at that number, so a change of
  // height here has to be repeated in them.
  p.add(frame, box({-w / 2 + 0.05f, 0.0f, -d / 2 + 0.05f}, {w / 2 - 0.05f, 0.2f, d / 2 - 0.05f}));
  p.add(accent, box({-w / 2 + 0.05f, 0.2f, -d / 2 + 0.05f}, {w / 2 - 0.05f, 0.26f, d / 2 - 0.05f}));
}

ModelDef fabricator() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            light = m.material(glow_cyan(2.0f)), hz = m.material(hazard());
  const int root = m.node("Fabricator_01", -1, {0, 0, 0});
  Parts body;
  machine_base(body, dark, hz, 3, 1);
  body.add(frame, box({-1.45f, 0.26f, -0.45f}, {-0.95f, 1.95f, 0.45f}));
  body.add(frame, box({0.95f, 0.26f, -0.45f}, {1.45f, 1.95f, 0.45f}));
  body.add(accent, box({-1.45f, 1.7f, -0.45f}, {1.45f, 1.98f, 0.45f}));
  body.add(dark, box({-0.95f, 0.26f, -0.35f}, {0.95f, 0.55f, 0.35f}));  // work bed
  body.add(light, box({-1.3f, 1.0f, 0.45f}, {-1.1f, 1.5f, 0.47f}));
  m.node("Fabricator_Body", root, {0, 0, 0}, body);
  Parts head;
  head.add(dark, box_c({0, 0, 0}, {0.5f, 0.3f, 0.5f}));
  head.add(frame, cylinder({0, -0.45f, 0}, 0.08f, 0.3f, 8));
  head.add(light, box_c({0, -0.16f, 0.26f}, {0.3f, 0.06f, 0.02f}));
  // The head's shapes are built around its own origin, and this position is used twice: for the
  // node and as the base of the animation keys. That way the head does not jump when the clip
  // starts.
  const vec3 head_rest(-0.5f, 1.45f, 0);
  const int head_node = m.node("Fabricator_Head", root, head_rest, head);
  Parts gear;
  gear.add(accent, cylinder({0, -0.05f, 0}, 0.28f, 0.1f, 10));
  gear.add(dark, cylinder({0, 0.05f, 0}, 0.08f, 0.06f, 8));
  // The node is created empty because node() takes no rotation. The turn and the shapes are set
  // afterwards through the index, which stays valid when the node list grows, unlike a reference.
  const int gear_node = m.node("Fabricator_Gear", root, {1.2f, 1.2f, 0.4f}, {});
  m.nodes[static_cast<std::size_t>(gear_node)].rotation = glm::angleAxis(kPi / 2, vec3(1, 0, 0));
  m.nodes[static_cast<std::size_t>(gear_node)].primitives = gear.primitives();
  // Working cycle: the head travels across the bed and stamps down while the gear turns.
  Channel travel;
  travel.node = head_node;
  travel.path = Channel::Path::Translation;
  const float T = 2.0f;
  // A glTF translation channel replaces the node's position, so the keys are full positions rather
  // than offsets. The head stamps at 0.4 s, crosses by 1.0 in x, stamps at 1.4 s and returns. The
  // first and last keys are equal, which lets the clip loop without a jump. At y = 0.95 the rod,
  // 0.45 below the head's origin, reaches 0.50 and dips into the bed at 0.55.
  const std::vector<std::pair<float, vec3>> keys = {{0.0f, head_rest},
                                                    {0.4f, head_rest + vec3(0, -0.5f, 0)},
                                                    {0.6f, head_rest},
                                                    {1.0f, head_rest + vec3(1.0f, 0, 0)},
                                                    {1.4f, head_rest + vec3(1.0f, -0.5f, 0)},
                                                    {1.6f, head_rest + vec3(1.0f, 0, 0)},
                                                    {2.0f, head_rest}};
  for (const auto& [t, v] : keys) {
    travel.times.push_back(t);
    travel.vec3_values.push_back(v);
  }
  // The spin gets the gear's resting turn as its base because a rotation channel replaces the
  // node's rotation; without it the gear would fall flat when the clip starts. T is also the time
  // of the last head key, so both motions end together.
  m.clips.push_back(
      {"Fabricator_Work", {travel, spin(gear_node, {0, 1, 0}, T, glm::angleAxis(kPi / 2, vec3(1, 0, 0)))}});
  return m;
}

ModelDef furnace() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            fire = m.material(glow_orange(4.0f)), brick = m.material(make("Brick", {0.35f, 0.12f, 0.07f}, 0, 0.9f));
  const int root = m.node("furnace_01", -1, {0, 0, 0});
  Parts body;
  machine_base(body, dark, accent, 3, 4);
  body.add(brick, box({-1.35f, 0.26f, -1.8f}, {1.35f, 3.4f, 1.6f}));
  body.add(frame, box({-1.45f, 3.4f, -1.9f}, {1.45f, 3.7f, 1.7f}));
  body.add(dark, frustum({0, 3.7f, -0.3f}, 1.1f, 0.55f, 1.0f, 8));
  body.add(frame, cylinder({0, 4.7f, -0.3f}, 0.45f, 1.1f, 10));
  body.add(accent, cylinder({0, 5.5f, -0.3f}, 0.5f, 0.15f, 10));
  body.add(dark, box({-0.7f, 0.5f, 1.6f}, {0.7f, 1.9f, 1.75f}));     // door frame
  body.add(fire, box({-0.55f, 0.6f, 1.75f}, {0.55f, 1.8f, 1.78f}));  // glowing mouth
  body.add(frame, box({-1.45f, 0.26f, 1.6f}, {-1.25f, 3.4f, 1.95f}));
  body.add(frame, box({1.25f, 0.26f, 1.6f}, {1.45f, 3.4f, 1.95f}));
  // steel bands around the brick, a feed pipe down the left side, a hopper at the back, a control panel right
  for (float y : {1.2f, 2.5f}) body.add(frame, box({-1.4f, y, -1.85f}, {1.4f, y + 0.15f, 1.62f}));
  body.add(dark, cylinder({-1.25f, 0.26f, -1.2f}, 0.12f, 3.9f, 8));
  body.add(dark, box({-1.35f, 4.05f, -1.3f}, {-0.4f, 4.2f, -1.1f}));
  body.add(accent, frustum({0.6f, 3.7f, -1.2f}, 0.25f, 0.5f, 0.6f, 4));
  body.add(dark, box({1.35f, 0.9f, 0.2f}, {1.45f, 2.0f, 1.1f}));
  // Materials can still be added once shapes exist, because material() only appends and the
  // earlier indices stay as they are.
  body.add(m.material(glow_cyan(2.0f)), box({1.45f, 1.5f, 0.35f}, {1.47f, 1.8f, 0.95f}));
  for (float z : {-1.4f, -0.9f, -0.4f}) body.add(dark, box({1.35f, 2.8f, z}, {1.42f, 3.2f, z + 0.3f}));  // vents
  m.node("Furnace_Body", root, {0, 0, 0}, body);
  Parts fan;
  for (int i = 0; i < 4; ++i) {
    MeshData blade = box_c({0.22f, 0, 0}, {0.36f, 0.03f, 0.12f});
    // The blade is first pitched about its own length and then turned to its place in steps of 90
    // degrees, so all four have the same pitch. In the opposite order the pitch would act about
    // the fan's X axis and differ between blades.
    blade.transform(rotate_y(kPi / 2 * i) * rotate_x(0.35f));
    fan.add(dark, blade);
  }
  fan.add(accent, cylinder({0, -0.04f, 0}, 0.08f, 0.08f, 8));
  const int fan_node = m.node("Furnace_Fan", root, {0, 5.66f, -0.3f}, fan);
  Parts crucible;
  crucible.add(frame, frustum({0, -0.35f, 0}, 0.25f, 0.38f, 0.5f, 10));
  crucible.add(fire, cylinder({0, 0.1f, 0}, 0.3f, 0.04f, 10));
  const int crucible_node = m.node("Furnace_Crucible", root, {0, 2.4f, 1.6f}, crucible);
  // The fan takes 1 s and the crucible 4 s. looped() needs each channel length to divide the
  // clip's length; here the fan repeats four times.
  m.clips.push_back({"Furnace_Smelt", {spin(fan_node, {0, 1, 0}, 1.0f), swing(crucible_node, {1, 0, 0}, 0.25f, 4.0f)}});
  return m;
}

ModelDef integrator() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            light = m.material(glow_cyan(3.0f)), cu = m.material(copper_mat());
  const int root = m.node("Integrator_Animations_01", -1, {0, 0, 0});
  Parts body;
  machine_base(body, dark, accent, 3, 4);
  body.add(frame, box({-1.4f, 0.26f, -1.9f}, {1.4f, 2.2f, -0.2f}));
  body.add(dark, box({-1.4f, 0.26f, -0.2f}, {1.4f, 0.9f, 1.9f}));
  body.add(frame, box({-0.2f, 2.2f, -1.5f}, {0.2f, 5.2f, -1.1f}));  // mast
  body.add(accent, box({-1.4f, 2.2f, -1.9f}, {1.4f, 2.35f, -0.2f}));
  for (float x : {-0.9f, 0.0f, 0.9f}) body.add(cu, cylinder({x, 2.35f, -0.7f}, 0.25f, 0.8f, 10));
  body.add(light, box({-1.0f, 0.9f, 0.3f}, {1.0f, 0.94f, 1.5f}));
  m.node("Integrator_Body", root, {0, 0, 0}, body);
  Parts arm;
  arm.add(accent, box({-0.25f, -0.2f, -0.25f}, {0.25f, 0.2f, 2.6f}));
  arm.add(dark, box({-0.15f, -0.9f, 2.3f}, {0.15f, -0.2f, 2.6f}));
  arm.add(light, box({-0.2f, -1.0f, 2.25f}, {0.2f, -0.9f, 2.65f}));
  // The node sits on the mast's axis at z = -1.3 and the arm's boxes reach forward from there, so
  // the swing about Y turns the arm around the mast.
  const int arm_node = m.node("Integrator_Arm", root, {0, 5.0f, -1.3f}, arm);
  Parts ring;
  ring.add(light, torus({0, 0, 0}, 0.6f, 0.06f, 16, 5));
  const int ring_node = m.node("Integrator_Ring", root, {0, 3.8f, -1.3f}, ring);
  // The ring slides from its own base height of 2.6, not from the node's 3.8. While the clip
  // plays, the channel replaces the node's position, so 3.8 is the height of the ring at rest. Its
  // period of 1.5 s fits twice into the arm's 3 s.
  m.clips.push_back({"Integrator_Work",
                     {swing(arm_node, {0, 1, 0}, 0.6f, 3.0f), slide(ring_node, {0, 2.6f, -1.3f}, {0, 2.2f, 0}, 1.5f)}});
  return m;
}

ModelDef mining_machine() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            hz = m.material(hazard()), light = m.material(glow_cyan(2.0f));
  const int root = m.node("Mining_Machine_01_Rig", -1, {0, 0, 0});
  Parts body;
  // four legs with feet and cross braces, a deck at 1.8 m and the drill motor on top
  for (float x : {-2.5f, 2.5f})
    for (float z : {-2.5f, 2.5f}) {
      body.add(frame, box_c({x, 1.0f, z}, {0.4f, 2.0f, 0.4f}));
      body.add(dark, box_c({x, 0.05f, z}, {0.9f, 0.1f, 0.9f}));
    }
  // The braces end at 2.3, the inner face of legs that are centred at 2.5 and 0.4 wide.
  for (float z : {-2.5f, 2.5f}) body.add(dark, box({-2.3f, 0.6f, z - 0.08f}, {2.3f, 0.75f, z + 0.08f}));
  for (float x : {-2.5f, 2.5f}) body.add(dark, box({x - 0.08f, 0.6f, -2.3f}, {x + 0.08f, 0.75f, 2.3f}));
  body.add(accent, box({-2.9f, 1.8f, -2.9f}, {2.9f, 2.15f, 2.9f}));
  body.add(hz, box({-2.9f, 1.7f, 2.9f}, {2.9f, 1.8f, 2.95f}));
  body.add(hz, box({-2.9f, 1.7f, -2.95f}, {2.9f, 1.8f, -2.9f}));
  body.add(dark, cylinder({0, 2.15f, 0}, 1.0f, 0.55f, 12));
  body.add(frame, cylinder({0, 2.7f, 0}, 0.7f, 0.2f, 12));
  body.add(accent, cylinder({0, 2.9f, 0}, 0.3f, 0.08f, 10));
  for (int i = 0; i < 6; ++i) {  // cooling fins around the motor
    // The fin is built on the +X side and then turned about the motor's axis. It spans 0.99 to
    // 1.11 in x, so its inner edge sinks into the motor wall at radius 1.0.
    MeshData fin = box_c({1.05f, 2.42f, 0}, {0.12f, 0.45f, 0.06f});
    fin.transform(rotate_y(kPi / 3 * i));
    body.add(frame, fin);
  }
  body.add(light, box({-0.5f, 1.9f, 2.9f}, {0.5f, 2.05f, 2.93f}));
  // control cabin and the output chute towards the front
  body.add(frame, box({-2.6f, 2.15f, 1.6f}, {-1.6f, 2.95f, 2.6f}));
  body.add(light, box({-2.5f, 2.45f, 2.6f}, {-1.7f, 2.75f, 2.62f}));
  body.add(frame, box({1.2f, 0.3f, 1.6f}, {2.0f, 0.5f, 2.95f}));
  body.add(dark, box({1.2f, 0.5f, 1.6f}, {1.3f, 0.8f, 2.95f}));
  body.add(dark, box({1.9f, 0.5f, 1.6f}, {2.0f, 0.8f, 2.95f}));
  m.node("Mining_Machine_Frame", root, {0, 0, 0}, body);
  Parts drill;
  drill.add(frame, cylinder({0, 0.0f, 0}, 0.3f, 1.1f, 10));
  // The narrow end is given first and lies at the bottom, 0.9 below the drill's origin. With the
  // drill resting at y = 0.9 the tip just touches the ground, and the shaft's top at 2.0 is hidden
  // in the deck.
  drill.add(dark, frustum({0, -0.9f, 0}, 0.05f, 0.55f, 0.9f, 10));
  for (int i = 0; i < 3; ++i) {
    MeshData fin = box_c({0.42f, 0.25f, 0}, {0.22f, 1.0f, 0.06f});
    fin.transform(rotate_y(2 * kPi / 3 * i) * rotate_x(0.25f));
    drill.add(accent, fin);
  }
  const vec3 drill_rest(0, 0.9f, 0);
  const int drill_node = m.node("Mining_Machine_Drill", root, drill_rest, drill);
  // Two channels may drive the same node because one sets its rotation and the other its
  // translation; two channels for the same property in one clip are not allowed in glTF. Both take
  // 0.5 s.
  m.clips.push_back(
      {"Mining_Machine_Drill",
       {spin(drill_node, {0, 1, 0}, 0.5f, {1, 0, 0, 0}, 1), slide(drill_node, drill_rest, {0, 0.3f, 0}, 0.5f)}});
  return m;
}

ModelDef gas_extractor() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            gas = m.material(make("Gas_Tank", {0.55f, 0.75f, 0.55f}, 0.6f, 0.35f)), light = m.material(glow_cyan(2.5f));
  const int root = m.node("Gas_Extractor_01_Rig", -1, {0, 0, 0});
  Parts body;
  machine_base(body, dark, accent, 3, 3);
  body.add(gas, cylinder({-0.6f, 0.26f, -0.6f}, 0.6f, 2.4f, 12));
  // The sphere has the tank's radius and is centred on the tank's upper rim at 0.26 + 2.4 = 2.66,
  // so its upper half closes the tank as a dome.
  body.add(gas, sphere({-0.6f, 2.66f, -0.6f}, 0.6f, 5, 12));
  body.add(frame, box({0.2f, 0.26f, -1.2f}, {1.3f, 1.4f, 1.2f}));
  body.add(frame, box({-0.2f, 3.2f, -0.2f}, {1.2f, 3.5f, 0.2f}));     // beam
  body.add(frame, box({0.55f, 1.4f, -0.15f}, {0.85f, 3.2f, 0.15f}));  // post
  body.add(light, box({0.4f, 0.6f, 1.2f}, {1.1f, 0.9f, 1.22f}));
  body.add(dark, cylinder({-1.0f, 0.26f, 0.8f}, 0.2f, 0.9f, 8));
  m.node("Gas_Extractor_Body", root, {0, 0, 0}, body);
  Parts beam;
  beam.add(accent, box({-1.6f, -0.12f, -0.12f}, {0.4f, 0.12f, 0.12f}));
  beam.add(dark, box({-1.7f, -0.25f, -0.2f}, {-1.4f, 0.25f, 0.2f}));
  // The pivot is above the middle of the post at x = 0.7. The beam reaches 1.7 to the left and 0.4
  // to the right of it, so the swing about Z mostly moves the heavy end, which hangs near the
  // piston's x of -0.9.
  const int beam_node = m.node("Gas_Extractor_Beam", root, {0.7f, 3.55f, 0.0f}, beam);
  Parts piston;
  piston.add(frame, cylinder({0, 0, 0}, 0.08f, 1.7f, 8));
  const vec3 piston_rest(-0.9f, 1.2f, 0.9f);
  const int piston_node = m.node("Gas_Extractor_Piston", root, piston_rest, piston);
  // Beam and piston need the same period to stay in step; the phase only shifts the piston within
  // the shared cycle.
  m.clips.push_back(
      {"Gas_Extractor_Pump",
       {swing(beam_node, {0, 0, 1}, 0.22f, 2.0f), slide(piston_node, piston_rest, {0, 0.5f, 0}, 2.0f, 0.25f)}});
  return m;
}

ModelDef lost_ai_core() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            core = m.material(glow_cyan(6.0f)), ringm = m.material(glow_orange(2.0f));
  const int root = m.node("LostAICore_01_Rig", -1, {0, 0, 0});
  Parts body;
  body.add(dark, box({-0.95f, 0.0f, -0.95f}, {0.95f, 0.3f, 0.95f}));
  body.add(accent, box({-0.95f, 0.3f, -0.95f}, {0.95f, 0.36f, 0.95f}));
  for (float x : {-0.8f, 0.8f})
    for (float z : {-0.8f, 0.8f}) body.add(frame, box_c({x, 1.0f, z}, {0.14f, 1.3f, 0.14f}));
  body.add(frame, box({-0.95f, 1.65f, -0.95f}, {0.95f, 1.8f, 0.95f}));
  body.add(dark, frustum({0, 1.8f, 0}, 0.6f, 0.2f, 0.18f, 8));
  m.node("LostAICore_Body", root, {0, 0, 0}, body);
  Parts orb;
  orb.add(core, sphere({0, 0, 0}, 0.32f, 6, 12));
  const vec3 orb_rest(0, 1.0f, 0);
  const int orb_node = m.node("LostAICore_Orb", root, orb_rest, orb);
  // The rings and the orb share one centre and are sized to clear each other at any tilt. Ring A
  // spans 0.515 to 0.585, ring B 0.42 to 0.48, and the orb of 0.32 would reach 0.40 if scaled by
  // 1.25. Ring A also stays clear of the posts, whose inner faces are at 0.73.
  Parts ring_a, ring_b;
  ring_a.add(ringm, torus({0, 0, 0}, 0.55f, 0.035f, 20, 5));
  ring_b.add(accent, torus({0, 0, 0}, 0.45f, 0.03f, 20, 5));
  // Each tilt is used as the node's rotation and as the base of both spins, so the rings keep
  // their slant at rest and in either clip.
  const glm::quat tilt_a = glm::angleAxis(0.5f, vec3(1, 0, 0)), tilt_b = glm::angleAxis(-0.6f, vec3(0, 0, 1));
  const int ra = m.node("LostAICore_Ring_A", root, orb_rest, ring_a);
  const int rb = m.node("LostAICore_Ring_B", root, orb_rest, ring_b);
  m.nodes[static_cast<std::size_t>(ra)].rotation = tilt_a;
  m.nodes[static_cast<std::size_t>(rb)].rotation = tilt_b;
  // Clip 0: idle hum; clip 1: crafting, the rings spin fast and the orb pulses.
  m.clips.push_back({"LostAICore_Idle",
                     {slide(orb_node, orb_rest, {0, 0.08f, 0}, 5.0f), spin(ra, {0, 1, 0}, 10.0f, tilt_a),
                      spin(rb, {0, -1, 0}, 10.0f, tilt_b)}});
  // The pulse drives the orb's scale while the idle clip drives its position, so the orb does not
  // hover during crafting. Ring B's 0.5 s turn fits twice into the clip's second.
  m.clips.push_back({"LostAICore_Crafting",
                     {pulse(orb_node, vec3(1.0f), 0.25f, 1.0f), spin(ra, {0, 1, 0}, 1.0f, tilt_a),
                      spin(rb, {0, -1, 0}, 0.5f, tilt_b)}});
  return m;
}

ModelDef sensor_post() {
  // A static model with one body node and no clips. The parts are stacked: plinth to 0.2, cone to
  // 0.6, pole to 3.5, with the head and the lamp overlapping the top of the pole.
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            light = m.material(glow_cyan(3.0f)), cu = m.material(copper_mat());
  const int root = m.node("SensorPost_01", -1, {0, 0, 0});
  Parts p;
  p.add(dark, box_c({0, 0.1f, 0}, {0.8f, 0.2f, 0.8f}));
  p.add(accent, frustum({0, 0.2f, 0}, 0.3f, 0.12f, 0.4f, 8));
  p.add(frame, cylinder({0, 0.6f, 0}, 0.09f, 2.9f, 8));
  p.add(frame, box_c({0, 3.35f, 0}, {0.9f, 0.08f, 0.1f}));
  for (float x : {-0.4f, 0.4f}) p.add(cu, cylinder({x, 3.39f, 0}, 0.05f, 0.15f, 6));
  p.add(dark, box_c({0, 3.6f, 0}, {0.3f, 0.4f, 0.3f}));
  p.add(light, sphere({0, 3.86f, 0}, 0.12f, 4, 8));
  m.node("SensorPost_Body", root, {0, 0, 0}, p);
  return m;
}

ModelDef generator() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            light = m.material(glow_orange(3.0f)), hz = m.material(hazard()), cu = m.material(copper_mat());
  const int root = m.node("Generator_01", -1, {0, 0, 0});
  Parts p;
  machine_base(p, dark, hz, 6, 3);
  // Built upright and centred on the origin, then laid along X by the quarter turn about Z. The
  // bands below follow the same steps with a radius of 1.16, so they stand 0.06 out of the drum.
  MeshData drum = cylinder({0, -2.2f, 0}, 1.1f, 4.4f, 14);
  drum.transform(translate({0, 1.5f, 0}) * rotate_z(kPi / 2));
  p.add(frame, drum);
  for (float x : {-1.6f, 0.0f, 1.6f}) {
    MeshData band = cylinder({0, -0.12f, 0}, 1.16f, 0.24f, 14);
    band.transform(translate({x, 1.5f, 0}) * rotate_z(kPi / 2));
    p.add(accent, band);
  }
  p.add(dark, box({-2.9f, 0.26f, -1.4f}, {-2.3f, 3.4f, 1.4f}));
  p.add(dark, box({2.3f, 0.26f, -1.4f}, {2.9f, 3.4f, 1.4f}));
  p.add(frame, box({-2.2f, 2.7f, -0.5f}, {2.2f, 3.0f, 0.5f}));
  for (float x : {-1.2f, 0.0f, 1.2f}) p.add(cu, cylinder({x, 3.0f, 0}, 0.12f, 0.6f, 8));
  p.add(light, box({2.9f, 1.5f, -0.8f}, {2.93f, 2.6f, 0.8f}));
  p.add(light, box({-2.93f, 1.5f, -0.8f}, {-2.9f, 2.6f, 0.8f}));
  m.node("Generator_Body", root, {0, 0, 0}, p);
  return m;
}

ModelDef base_plate() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), hz = m.material(hazard());
  const int root = m.node("BasePlates_02", -1, {0, 0, 0});
  Parts p;
  p.add(frame, box({-2.5f, 0.8f, -2.5f}, {2.5f, 1.0f, 2.5f}));
  for (int i = -2; i <= 2; ++i) {
    // The seams are raised 0.005 above the plate's top at y = 1.0, because lying exactly in that
    // plane they would flicker against it.
    p.add(dark, box({i - 0.02f, 1.0f, -2.5f}, {i + 0.02f, 1.005f, 2.5f}));
    p.add(dark, box({-2.5f, 1.0f, i - 0.02f}, {2.5f, 1.005f, i + 0.02f}));
  }
  for (float x : {-2.2f, 0.0f, 2.2f})
    for (float z : {-2.2f, 0.0f, 2.2f}) p.add(dark, box_c({x, 0.4f, z}, {0.25f, 0.8f, 0.25f}));
  p.add(hz, box({-2.5f, 0.74f, -2.52f}, {2.5f, 0.8f, -2.48f}));
  p.add(hz, box({-2.5f, 0.74f, 2.48f}, {2.5f, 0.8f, 2.52f}));
  m.node("BasePlates_02_Body", root, {0, 0, 0}, p);
  return m;
}

ModelDef platform() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel());
  const int root = m.node("Platform_01", -1, {0, 0, 0});
  Parts p;
  // A pad under one cell of a raised building with a post that reaches well into lower ground.
  p.add(frame, box({-0.48f, -0.1f, -0.48f}, {0.48f, 0.0f, 0.48f}));
  // The post is 8 long and centred at -4.1, so it runs from the pad's underside at -0.1 down to
  // -8.1.
  p.add(dark, box_c({0, -4.1f, 0}, {0.16f, 8.0f, 0.16f}));
  p.add(dark, box_c({0, -0.2f, 0}, {0.6f, 0.2f, 0.1f}));
  p.add(dark, box_c({0, -0.2f, 0}, {0.1f, 0.2f, 0.6f}));
  m.node("Platform_01_Body", root, {0, 0, 0}, p);
  return m;
}

// ---------------------------------------------------------------------------------------------------------
// The mekframe: 1.5 units tall with its feet at the origin, front towards +Z. Six clips; the game plays
// 1 (idle), 4 (walking) and 3 (jumping).

ModelDef mekframe() {
  ModelDef m;
  const int frame = m.material(steel()), dark = m.material(dark_steel()), accent = m.material(amber()),
            visor = m.material(glow_cyan(4.0f));
  const int root = m.node("Mekframe_01", -1, {0, 0, 0});
  // The pelvis height equals the distance from the hip to the sole: the foot's lower face is at
  // -0.78 in the leg's own axes, so the feet stand at y = 0. If the legs change length, this has
  // to change with them.
  const vec3 pelvis_rest(0, 0.78f, 0);
  Parts pelvis;
  pelvis.add(dark, box_c({0, 0, 0}, {0.5f, 0.16f, 0.3f}));
  const int pelvis_node = m.node("Mekframe_Pelvis", root, pelvis_rest, pelvis);
  Parts torso;
  torso.add(accent, box({-0.36f, 0.08f, -0.26f}, {0.36f, 0.5f, 0.26f}));
  torso.add(dark, box({-0.3f, 0.14f, 0.26f}, {0.3f, 0.3f, 0.29f}));        // chest vent
  torso.add(frame, box({-0.22f, 0.12f, -0.38f}, {0.22f, 0.46f, -0.26f}));  // power pack
  torso.add(dark, cylinder({-0.12f, 0.46f, -0.32f}, 0.035f, 0.12f, 6));    // exhausts
  torso.add(dark, cylinder({0.12f, 0.46f, -0.32f}, 0.035f, 0.12f, 6));
  torso.add(dark, box({-0.12f, 0.5f, -0.12f}, {0.12f, 0.54f, 0.12f}));  // neck
  torso.add(dark, box({-0.2f, 0.54f, -0.17f}, {0.2f, 0.7f, 0.19f}));    // head
  torso.add(visor, box({-0.16f, 0.59f, 0.19f}, {0.16f, 0.65f, 0.21f}));
  torso.add(frame, cylinder({0.14f, 0.7f, -0.1f}, 0.012f, 0.1f, 5));  // antenna
  // The torso hangs from the pelvis and the arms from the torso, so a pelvis slide moves the whole
  // figure and a torso swing takes the arms along but leaves the legs alone.
  const int torso_node = m.node("Mekframe_Torso", pelvis_node, {0, 0, 0}, torso);
  Parts leg;
  leg.add(frame, box({-0.07f, -0.4f, -0.07f}, {0.07f, 0.0f, 0.07f}));
  leg.add(accent, box({-0.09f, -0.46f, -0.05f}, {0.09f, -0.36f, 0.11f}));  // knee guard
  leg.add(dark, box({-0.09f, -0.74f, -0.06f}, {0.09f, -0.4f, 0.08f}));
  leg.add(dark, box({-0.12f, -0.78f, -0.12f}, {0.12f, -0.72f, 0.22f}));  // foot
  // The leg's shapes hang below its origin, which puts the hip at the pivot of every leg swing;
  // the arms are built the same way around the shoulder. As the front is +Z, the left side is +X.
  // The same shapes serve both sides.
  const int leg_l = m.node("Mekframe_Leg_L", pelvis_node, {0.17f, 0, 0}, leg);
  const int leg_r = m.node("Mekframe_Leg_R", pelvis_node, {-0.17f, 0, 0}, leg);
  Parts arm;
  arm.add(accent, box({-0.09f, -0.08f, -0.1f}, {0.09f, 0.08f, 0.1f}));  // shoulder
  arm.add(frame, box({-0.06f, -0.45f, -0.06f}, {0.06f, -0.08f, 0.06f}));
  arm.add(dark, box({-0.08f, -0.55f, -0.08f}, {0.08f, -0.43f, 0.1f}));  // hand
  const int arm_l = m.node("Mekframe_Arm_L", torso_node, {0.45f, 0.42f, 0}, arm);
  const int arm_r = m.node("Mekframe_Arm_R", torso_node, {-0.45f, 0.42f, 0}, arm);
  const vec3 X(1, 0, 0);

  // 0: power up (settles from a crouch), 1: idle, 2: hand mining, 3: jumping, 4: walking, 5: power down
  m.clips.push_back(
      {"Mekframe_PowerUp", {slide(pelvis_node, pelvis_rest - vec3(0, 0.2f, 0), {0, 0.2f, 0}, 2.0f, 0.5f)}});
  m.clips.push_back({"Mekframe_Idle",
                     {slide(pelvis_node, pelvis_rest, {0, -0.02f, 0}, 3.0f), swing(arm_l, X, 0.05f, 3.0f),
                      swing(arm_r, X, 0.05f, 3.0f, {1, 0, 0, 0}, 0.5f)}});
  m.clips.push_back({"Mekframe_HandMining", {swing(arm_r, X, 0.9f, 0.6f), swing(torso_node, {0, 1, 0}, 0.1f, 0.6f)}});
  {
    Channel up;
    up.node = pelvis_node;
    up.path = Channel::Path::Translation;
    // Height offsets from the rest position, keyed by hand because the beats are uneven: a dip to
    // -0.12 at 0.15 s, a rise to 0.05 at 0.35 s and a landing dip to -0.08 at 0.9 s. The offset is
    // 0 at both ends, so the pelvis joins the other clips at its rest height.
    const std::vector<std::pair<float, float>> k = {{0, 0},        {0.15f, -0.12f}, {0.35f, 0.05f},
                                                    {0.7f, 0.02f}, {0.9f, -0.08f},  {1.0f, 0}};
    for (auto [t, dy] : k) {
      up.times.push_back(t);
      up.vec3_values.push_back(pelvis_rest + vec3(0, dy, 0));
    }
    // Both legs get the same phase and move together, unlike in walking. The negative angle sends
    // the arms the opposite way. The swings last 1.0 s like the pelvis keys.
    m.clips.push_back(
        {"Mekframe_Jumping",
         {up, swing(leg_l, X, 0.4f, 1.0f, {1, 0, 0, 0}, 0.25f), swing(leg_r, X, 0.4f, 1.0f, {1, 0, 0, 0}, 0.25f),
          swing(arm_l, X, -0.6f, 1.0f, {1, 0, 0, 0}, 0.25f), swing(arm_r, X, -0.6f, 1.0f, {1, 0, 0, 0}, 0.25f),
          swing(torso_node, X, 0.15f, 1.0f, {1, 0, 0, 0}, 0.25f)}});
  }
  // A phase of 0.5 is half of the 1 s cycle, which sets the legs against each other and each arm
  // against the leg on its own side. The pelvis bobs with half the period, once for each step.
  m.clips.push_back({"Mekframe_Walking",
                     {swing(leg_l, X, 0.45f, 1.0f), swing(leg_r, X, 0.45f, 1.0f, {1, 0, 0, 0}, 0.5f),
                      swing(arm_l, X, 0.3f, 1.0f, {1, 0, 0, 0}, 0.5f), swing(arm_r, X, 0.3f, 1.0f),
                      slide(pelvis_node, pelvis_rest, {0, 0.04f, 0}, 0.5f)}});
  // A clip is addressed by its position in this list, so a new one belongs after this last entry;
  // inserting it earlier would shift the numbers of those that follow.
  m.clips.push_back({"Mekframe_PowerDown", {slide(pelvis_node, pelvis_rest, {0, -0.2f, 0}, 2.0f)}});
  return m;
}

// ---------------------------------------------------------------------------------------------------------
// Items and ores.

Material ore_material(const char* name, glm::vec3 colour, float metallic, float roughness) {
  return make(name, colour, metallic, roughness);
}

struct OreLook {
  glm::vec3 stone, vein;
};

ModelDef ore_chunk(const std::string& name, OreLook look, unsigned seed, float size) {
  ModelDef m;
  const int stone = m.material(ore_material("Ore_Stone", look.stone, 0.0f, 0.85f));
  const int vein = m.material(ore_material("Ore_Vein", look.vein, 0.8f, 0.35f));
  Parts p;
  // Everything scales with size. For 0.3 the stone has a radius of 0.15 and, squashed by 0.8, a
  // half height of 0.12 around y = 0.135, so it rests close to the ground. The veins take seeds
  // derived from the stone's, which keeps one seed per chunk for the caller.
  p.add(stone, rock({0, size * 0.45f, 0}, size * 0.5f, 0.8f, seed, 0.3f));
  p.add(vein, rock({size * 0.18f, size * 0.62f, size * 0.1f}, size * 0.22f, 0.9f, seed + 7, 0.25f));
  p.add(vein, rock({-size * 0.15f, size * 0.4f, -size * 0.2f}, size * 0.16f, 0.9f, seed + 11, 0.25f));
  m.node(name, -1, {0, 0, 0}, p);
  return m;
}

ModelDef ore_marker(const std::string& name, OreLook look, unsigned seed, float radius, float height) {
  ModelDef m;
  const int stone = m.material(ore_material("Ore_Stone", look.stone, 0.0f, 0.85f));
  const int vein = m.material(ore_material("Ore_Vein", look.vein, 0.85f, 0.3f));
  Parts p;
  // The squash factor turns the wanted height into a ratio to the diameter. Iron with radius 2.2
  // and height 2.6 gets about 0.59, a half height of 1.3. Centred at 0.91, the body reaches about
  // 0.39 below the ground, so it looks embedded.
  p.add(stone, rock({0, height * 0.35f, 0}, radius, height / (2 * radius), seed, 0.25f));
  for (int i = 0; i < 5; ++i) {
    // Veins climb around the stone in steps of 1.3 radians, about 74 degrees, so five of them stay
    // within one turn. The seed is added as an angle and only changes where the spiral starts.
    const float a = 1.3f * i + seed;
    // The distance alternates between 0.55 and 0.65 of the radius, so the veins do not form an
    // even ring.
    const float r = radius * (0.55f + 0.1f * (i % 2));
    p.add(vein, rock({r * std::cos(a), height * (0.3f + 0.12f * i), r * std::sin(a)}, radius * 0.28f, 1.2f,
                     seed + i * 3, 0.3f));
  }
  m.node(name, -1, {0, 0, 0}, p);
  return m;
}

ModelDef ingot(const std::string& name, glm::vec3 colour, float metallic) {
  ModelDef m;
  const int mat = m.material(ore_material((name + "_Metal").c_str(), colour, metallic, 0.3f));
  Parts p;
  // trapezoid bar: wider at the bottom
  MeshData bar = frustum({0, 0, 0}, 0.16f, 0.12f, 0.09f, 4);
  bar.transform(rotate_y(kPi / 4) * glm::scale(glm::mat4(1.0f), vec3(1.4f, 1.0f, 0.7f)));
  p.add(mat, bar);
  MeshData cap = box_c({0, 0.09f, 0}, {0.24f, 0.002f, 0.12f});
  p.add(mat, cap);
  m.node(name, -1, {0, 0, 0}, p);
  return m;
}

ModelDef structural_iron() {
  ModelDef m;
  const int mat = m.material(ore_material("Structural_Iron", {0.32f, 0.33f, 0.36f}, 0.9f, 0.4f));
  const int paint = m.material(ore_material("Structural_Iron_Paint", {0.85f, 0.36f, 0.03f}, 0.1f, 0.5f));
  Parts p;
  p.add(mat, box({-0.2f, 0.0f, -0.08f}, {0.2f, 0.025f, 0.08f}));
  p.add(mat, box({-0.2f, 0.155f, -0.08f}, {0.2f, 0.18f, 0.08f}));
  // The web fills the space between the two flanges, from 0.025 to 0.155, which makes an I-beam
  // lying along X.
  p.add(mat, box({-0.2f, 0.025f, -0.015f}, {0.2f, 0.155f, 0.015f}));
  // The painted end is 0.001 wider than the flanges on both sides, so the paint covers their side
  // faces instead of sharing a plane with them.
  p.add(paint, box({-0.21f, 0.0f, -0.081f}, {-0.18f, 0.18f, 0.081f}));
  m.node("StructuralIron_01", -1, {0, 0, 0}, p);
  return m;
}

ModelDef galvanized_iron() {
  ModelDef m;
  const int mat = m.material(ore_material("Galvanized_Iron", {0.62f, 0.66f, 0.70f}, 0.95f, 0.25f));
  Parts p;
  // Sheets 0.022 thick are stacked every 0.03, which leaves a gap of 0.008 that shows them as
  // separate plates.
  for (int i = 0; i < 3; ++i) p.add(mat, box({-0.18f, 0.03f * i, -0.14f}, {0.18f, 0.03f * i + 0.022f, 0.14f}));
  for (int i = 0; i < 5; ++i) p.add(mat, box({-0.18f + 0.08f * i, 0.088f, -0.14f}, {-0.16f + 0.08f * i, 0.1f, 0.14f}));
  m.node("GalvanizedIron_01", -1, {0, 0, 0}, p);
  return m;
}

ModelDef bascrete() {
  ModelDef m;
  const int mat = m.material(ore_material("Bascrete", {0.18f, 0.18f, 0.19f}, 0.0f, 0.95f));
  const int edge = m.material(ore_material("Bascrete_Edge", {0.42f, 0.40f, 0.38f}, 0.0f, 0.9f));
  Parts p;
  p.add(mat, box({-0.15f, 0.0f, -0.1f}, {0.15f, 0.16f, 0.1f}));
  // The edge band is 0.005 larger than the block at the sides and at the top, so it encloses the
  // block's upper rim.
  p.add(edge, box({-0.155f, 0.13f, -0.105f}, {0.155f, 0.165f, 0.105f}));
  m.node("Bascrete_01", -1, {0, 0, 0}, p);
  return m;
}

ModelDef screws() {
  ModelDef m;
  const int mat = m.material(ore_material("Screw_Steel", {0.55f, 0.57f, 0.6f}, 1.0f, 0.3f));
  const int box_mat = m.material(ore_material("Screw_Box", {0.85f, 0.36f, 0.03f}, 0.1f, 0.6f));
  Parts p;
  p.add(box_mat, box({-0.14f, 0.0f, -0.1f}, {0.14f, 0.07f, 0.1f}));
  for (int i = 0; i < 5; ++i) {
    const float x = -0.09f + 0.045f * i, z = (i % 2) ? 0.03f : -0.03f;
    MeshData shaft = cylinder({0, 0, 0}, 0.012f, 0.12f, 6);
    MeshData head = cylinder({0, 0.12f, 0}, 0.028f, 0.02f, 6);
    // The head is joined to the shaft before the transform, so one matrix tilts both and the head
    // stays on the end of the shaft.
    shaft.append(head);
    // The angle runs from -0.6 to 0.6 radians with the middle screw upright, and the outer ones
    // lean towards the centre. The alternating z keeps neighbours apart where they would cross.
    shaft.transform(translate({x, 0.07f, z}) * rotate_z(0.3f * (i - 2)));
    p.add(mat, shaft);
  }
  m.node("Screws_01", -1, {0, 0, 0}, p);
  return m;
}

ModelDef lp_wire() {
  ModelDef m;
  const int cu = m.material(copper_mat());
  const int spool = m.material(ore_material("Wire_Spool", {0.1f, 0.1f, 0.11f}, 0.3f, 0.6f));
  Parts p;
  MeshData core = cylinder({0, -0.12f, 0}, 0.09f, 0.24f, 12);
  MeshData end_a = cylinder({0, -0.13f, 0}, 0.13f, 0.02f, 12);
  MeshData end_b = cylinder({0, 0.11f, 0}, 0.13f, 0.02f, 12);
  // One matrix for all three parts keeps the discs on the ends of the core. The lift of 0.13 is
  // the discs' radius, so after being laid on its side the spool stands on y = 0.
  const glm::mat4 lay = translate({0, 0.13f, 0}) * rotate_z(kPi / 2);
  core.transform(lay);
  end_a.transform(lay);
  end_b.transform(lay);
  p.add(cu, core);
  p.add(spool, end_a);
  p.add(spool, end_b);
  m.node("LP_Wire_01", -1, {0, 0, 0}, p);
  return m;
}

// ---------------------------------------------------------------------------------------------------------
// Terrain decorations.

ModelDef rock_model(const std::string& name, float radius, float squash, unsigned seed, glm::vec3 colour) {
  ModelDef m;
  const int stone = m.material(ore_material("Rock", colour, 0.0f, 0.9f));
  const int moss = m.material(ore_material("Rock_Moss", {0.12f, 0.16f, 0.07f}, 0.0f, 0.95f));
  Parts p;
  // Rocks are placed with their origin 1 m below the ground, so the ground line of the model is y = 1 and the
  // body is centred there: about half of it shows.
  const float ground = 1.0f;
  // The half height is radius * squash. Big_Rock_07 with 2.2 and 0.7 spans about 1.54 above and
  // below the ground line, before the surface is roughened.
  p.add(stone, rock({0, ground, 0}, radius, squash, seed, 0.28f));
  p.add(stone,
        rock({radius * 0.6f, ground - radius * squash * 0.2f, radius * 0.3f}, radius * 0.5f, squash, seed + 5, 0.3f));
  p.add(moss, rock({-radius * 0.2f, ground + radius * squash * 0.65f, 0}, radius * 0.45f, 0.25f, seed + 9, 0.2f));
  m.node(name, -1, {0, 0, 0}, p);
  return m;
}

ModelDef grass_model(const std::string& name, glm::vec3 colour, unsigned seed, int blades) {
  ModelDef m;
  Material g = ore_material("Grass", colour, 0.0f, 0.9f);
  // A blade is a single triangle, so with back faces culled it would vanish when seen from behind.
  g.double_sided = true;
  const int mat = m.material(g);
  MeshData all;
  // Spreads the small consecutive seeds over the whole range; unsigned overflow wraps and is well
  // defined. The added constant also gives seed 0 a start other than 0, a state that the shifts
  // and XORs below could never leave.
  unsigned s = seed * 747796405u + 2891336453u;
  // Advances the shared state and returns a value from 0 up to 0.9999 in steps of 0.0001. The
  // sequence depends only on the seed, so the same tuft comes out at every build.
  auto rnd = [&]() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (s % 10000) / 10000.0f;
  };
  for (int i = 0; i < blades; ++i) {
    // Each blade draws six values in a fixed order: angle, distance, height, width, lean and
    // facing. Adding, removing or reordering a draw changes every blade after it.
    const float a = rnd() * 2 * kPi, r = rnd() * 0.18f;
    const float h = 0.25f + rnd() * 0.25f, w = 0.03f + rnd() * 0.02f;
    const float lean = (rnd() - 0.5f) * 0.3f;
    const vec3 base(r * std::cos(a), 0, r * std::sin(a));
    const float facing = rnd() * kPi;
    // w is half the width, because the base runs from -side to +side; blades are therefore 0.06 to
    // 0.10 wide.
    const vec3 side(std::cos(facing) * w, 0, std::sin(facing) * w);
    // The lean is at right angles to the base line, since (sin, -cos) and (cos, sin) have a dot
    // product of zero. The blade tips over its flat face by at most 0.15.
    const vec3 tip = base + vec3(lean * std::sin(facing), h, -lean * std::cos(facing));
    all.tri(base - side, base + side, tip, {0, 0}, {1, 0}, {0.5f, 1});
  }
  Parts p;
  p.add(mat, all);
  m.node(name, -1, {0, 0, 0}, p);
  return m;
}

}  // namespace

std::vector<std::uint8_t> belt_surface_texture() {
  // Dark rubber with light cross ribs; the ribs run across v so that scrolling along v reads as motion.
  Image img(64, 64, rgb(28, 28, 30));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Three rows in every 16 are rib. As 64 is a multiple of 16, the pattern continues across
      // the border and shows no seam when it scrolls.
      const bool rib = (y % 16) < 3;
      const bool edge = x < 4 || x >= 60;
      if (rib) img.set(x, y, rgb(70, 70, 74));
      // Set after the rib so that the coloured edge runs unbroken along the belt, over the ribs as
      // well.
      if (edge) img.set(x, y, rgb(150, 90, 20));
    }
  Ktx2Texture tex{64, 64, 1, true, {img.pixels()}};
  return encode_ktx2(tex);
}

// Returns builders without running them, so listing the catalogue costs no geometry work. Where a
// builder needs arguments, a lambda fixes them.
std::vector<ModelEntry> model_catalogue() {
  // The ore lambdas capture these looks by value. They are called after this function has
  // returned, when a reference to a local would no longer be valid.
  const OreLook iron{{0.20f, 0.17f, 0.15f}, {0.45f, 0.22f, 0.12f}};
  const OreLook copper{{0.22f, 0.20f, 0.18f}, {0.75f, 0.35f, 0.15f}};
  const OreLook zinc{{0.25f, 0.25f, 0.27f}, {0.55f, 0.62f, 0.70f}};
  const OreLook basalt{{0.06f, 0.06f, 0.07f}, {0.18f, 0.18f, 0.2f}};
  std::vector<ModelEntry> c = {
      {"core/mekframes/tier0_mekframe/Mekframe_01.glb", mekframe},
      {"core/buildings/belts/Belt_01_Straight_Level_0.glb",
       [] { return straight_belt("Belt_01_Straight_Level_0", "Belt_01", 0.0f); }},
      {"core/buildings/belts/Belt_01_Level2.glb",
       [] { return straight_belt("Belt_01_Level2", "Belt_01_Level2", 1.0f); }},
      {"core/buildings/belts/Belt_01_Curve_Level_0.glb",
       [] { return curved_belt("Belt_01_Curve_Level_0", "Belt_01_Curve_v2", 0.0f, false); }},
      {"core/buildings/belts/Belt_01_Curve_Level_0_mirror.glb",
       [] { return curved_belt("Belt_01_Curve_Level_0_mirror", "Belt_01_Curve_v3", 0.0f, true); }},
      {"core/buildings/belts/Belt_Curve_Level2_v2.glb",
       [] { return curved_belt("Belt_Curve_Level2_v2", "Belt_Curve_Level2_v2", 1.0f, false); }},
      {"core/buildings/belts/Belt_Curve_Level2_mirror.glb",
       [] { return curved_belt("Belt_Curve_Level2_mirror", "Belt_Curve_Level2_v3", 1.0f, true); }},
      {"core/buildings/lifters/Lifter_level_2Rig.glb", lifter},
      {"core/buildings/pipes/Pipe_Streight_Rig.glb", pipe_straight},
      {"core/buildings/pipes/Pipe_Curve_Rig.glb", pipe_curve},
      {"core/buildings/merger/MergeBox_01.glb", [] { return logistics_box("MergeBox_01", true); }},
      {"core/buildings/spliter/SplitBox_01.glb", [] { return logistics_box("SplitBox_01", false); }},
      {"core/buildings/fabricator/Fabricator_01.glb", fabricator},
      {"core/buildings/furnace/furnace_01.glb", furnace},
      {"core/buildings/integrator/Integrator_Animations_01.glb", integrator},
      {"core/buildings/mining_machine/Mining_Machine_01_Rig.glb", mining_machine},
      {"core/buildings/gas_extractor/Gas_Extractor_01_Rig.glb", gas_extractor},
      {"core/buildings/lost_ai_core/LostAICore_01_Rig.glb", lost_ai_core},
      {"core/buildings/sensor_post/SensorPost_01.glb", sensor_post},
      {"core/buildings/generator/Generator_01.glb", generator},
      {"core/buildings/base_plate/BasePlates_02.glb", base_plate},
      {"core/buildings/platform/Platform_01.glb", platform},
      {"core/items/raw_resources/IronOre_01.glb", [=] { return ore_marker("IronOre_01", iron, 3, 2.2f, 2.6f); }},
      {"core/items/raw_resources/CopperOre_01.glb", [=] { return ore_marker("CopperOre_01", copper, 5, 1.0f, 1.4f); }},
      {"core/items/raw_resources/Zinc_Ore_01.glb", [=] { return ore_marker("Zinc_Ore_01", zinc, 7, 1.0f, 1.3f); }},
      {"core/items/raw_resources/Basalt_Ore_01.glb",
       [=] { return ore_marker("Basalt_Ore_01", basalt, 9, 0.9f, 3.0f); }},
      {"core/items/raw_resources/IronOre_Small_01.glb", [=] { return ore_chunk("IronOre_Small_01", iron, 11, 0.3f); }},
      {"core/items/raw_resources/IronOre_Small_02.glb", [=] { return ore_chunk("IronOre_Small_02", iron, 12, 0.28f); }},
      {"core/items/raw_resources/IronOre_Small_03.glb", [=] { return ore_chunk("IronOre_Small_03", iron, 13, 0.32f); }},
      {"core/items/raw_resources/CopperOre_Small_01.glb",
       [=] { return ore_chunk("CopperOre_Small_01", copper, 21, 0.3f); }},
      {"core/items/raw_resources/CopperOre_Small_02.glb",
       [=] { return ore_chunk("CopperOre_Small_02", copper, 22, 0.28f); }},
      {"core/items/raw_resources/CopperOre_Small_03.glb",
       [=] { return ore_chunk("CopperOre_Small_03", copper, 23, 0.32f); }},
      {"core/items/raw_resources/Zinc_Ore_Small_01.glb",
       [=] { return ore_chunk("Zinc_Ore_Small_01", zinc, 31, 0.3f); }},
      {"core/items/raw_resources/Basalt_Ore_Small_01.glb",
       [=] { return ore_chunk("Basalt_Ore_Small_01", basalt, 41, 0.3f); }},
      {"core/items/tier1_items/IronIngot_01.glb",
       [] {
         return ingot("IronIngot_01", {0.35f, 0.36f, 0.38f}, 0.9f);
       }},
      {"core/items/tier1_items/CopperIngot_01.glb",
       [] {
         return ingot("CopperIngot_01", {0.80f, 0.38f, 0.20f}, 1.0f);
       }},
      {"core/items/tier1_items/ZincIngot_01.glb",
       [] {
         return ingot("ZincIngot_01", {0.60f, 0.66f, 0.72f}, 0.9f);
       }},
      {"core/items/tier1_items/StructuralIron_01.glb", structural_iron},
      {"core/items/tier1_items/GalvanizedIron_01.glb", galvanized_iron},
      {"core/items/tier1_items/Bascrete_01.glb", bascrete},
      {"core/items/tier1_items/Screws_01.glb", screws},
      {"core/items/tier1_items/LP_Wire_01.glb", lp_wire},
      {"core/terrain/big_rock/Big_Rock_07.glb",
       [] {
         return rock_model("Big_Rock_07", 2.2f, 0.7f, 107, {0.22f, 0.21f, 0.2f});
       }},
      {"core/terrain/big_rock/Big_Rock_10.glb",
       [] {
         return rock_model("Big_Rock_10", 2.6f, 0.6f, 110, {0.19f, 0.18f, 0.17f});
       }},
      {"core/terrain/mid_rock/Mid_Rock_6.glb",
       [] {
         return rock_model("Mid_Rock_6", 1.3f, 0.8f, 206, {0.24f, 0.23f, 0.21f});
       }},
      {"core/terrain/mid_rock/Mid_Rock_6_v2.glb",
       [] {
         return rock_model("Mid_Rock_6_v2", 1.2f, 0.9f, 216, {0.21f, 0.2f, 0.19f});
       }},
      {"core/terrain/mid_rock/Mid_Rock_8.glb",
       [] {
         return rock_model("Mid_Rock_8", 1.5f, 0.7f, 208, {0.23f, 0.22f, 0.2f});
       }},
  };
  const std::pair<const char*, glm::vec3> grass[] = {
      {"Grass_Short_Dry_01", {0.42f, 0.36f, 0.16f}},   {"Grass_Short_Dry_02", {0.48f, 0.40f, 0.18f}},
      {"Grass_Short_Dry_03", {0.38f, 0.33f, 0.15f}},   {"Grass_Short_Green_01", {0.12f, 0.30f, 0.06f}},
      {"Grass_Short_Green_02", {0.15f, 0.34f, 0.07f}}, {"Grass_Short_Green_03", {0.10f, 0.26f, 0.05f}}};
  unsigned seed = 1;
  // The loop values are copied into named locals because C++17 does not let a lambda capture
  // structured bindings, and the copies then live inside the stored builder.
  for (const auto& [name, colour] : grass) {
    const std::string n = name;
    const glm::vec3 col = colour;
    // Seeds follow the table order, from 1 to 6, and also set the density: 14 + 2 * seed gives 16
    // to 26 blades. A row inserted in the middle would change the look of all the tufts after it.
    const unsigned sd = seed++;
    // Grass entries are the only ones that set the last field of ModelEntry; the others leave it
    // at its default.
    c.push_back({"core/terrain/grass_3d/" + n + ".glb",
                 [=] { return grass_model(n, col, sd, 14 + 2 * static_cast<int>(sd)); }, true});
  }
  return c;
}

}  // namespace tw::content
