/*
 * Turns a segment's belts and stored centres into cubic pieces, and finds the point at a given
 * progress along them. build_segment_pieces works out the flow into and out of each belt, from
 * connection points at the segment's two ends and from neighbouring centres in between.
 * piece_through then joins the entry edge to the exit edge with a straight or corner curve.
 * Topology that contradicts the belts ends in a panic, while position_along_segment checks nothing
 * and relies on a non-empty list.
 */
#include "core_game/item_logistics/logistics_networks/splines.hpp"

#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core_game/panic.hpp"

namespace tarn {
namespace {

std::string vec_text(glm::vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }

bool within(glm::vec3 a, glm::vec3 b, float eps) { return glm::length(a - b) <= eps; }

// The larger of x and z wins and height is ignored: (1, 0, 0.01) gives +x. A tie panics, which
// covers exact diagonals and purely vertical steps.
glm::vec3 axis_direction(glm::vec3 delta) {
  if (glm::dot(delta, delta) <= 0.000001f) panic("Encountered zero-length delta when deriving belt direction");
  const float ax = std::fabs(delta.x), az = std::fabs(delta.z);
  if (ax > az) return {delta.x > 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
  if (az > ax) return {0.0f, 0.0f, delta.z > 0 ? 1.0f : -1.0f};
  panic(fmt::format("Expected axis-aligned belt delta but received {}; belt chain is not orthogonal", vec_text(delta)));
}

// Points outward from the belt through the connection, so callers negate it at an input to get the
// direction of flow.
glm::vec3 connection_vector(const BuildingPlacement& b, const BeltConnectionPoint& p) {
  return direction_vector(world_direction(p.direction, b.rotation));
}

// Straight or corner piece through a belt; nullopt-like failure is left to the caller's message.
bool piece_through(glm::vec3 entry, glm::vec3 exit, glm::vec3 f_in, glm::vec3 f_out, SplinePiece& out) {
  // Near 1 the flows lie on one axis, near 0 they are perpendicular. Anything between, such as
  // 0.707 for a 45 degree turn, returns false and leaves `out` untouched.
  const float c = std::fabs(glm::dot(f_in, f_out));
  if (c >= 0.999f) {
    out.curve = {straight_hermite_curve(entry, exit)};
  } else if (c <= 0.001f) {
    out.curve = {hermite_segment(entry, kCornerTangent * f_in, exit, kCornerTangent * f_out)};
  } else {
    return false;
  }
  out.length = 1.0f;
  return true;
}

// Curves are placed by the stored centre but take end directions from the belt's placement, so the
// two must agree to within 0.001.
void check_centre(std::string_view segment, const SplineBelt& belt, glm::vec3 stored) {
  const glm::vec3 expected = building_centre(belt.placement);
  if (!within(expected, stored, 0.001f))
    panic(fmt::format("Segment {}: stored center {} is out of sync with expected {}", segment, vec_text(stored),
                      vec_text(expected)));
}

}  // namespace

CubicSegment hermite_segment(glm::vec3 a, glm::vec3 ta, glm::vec3 b, glm::vec3 tb) {
  // Expanding the Hermite basis into powers of t.
  return CubicSegment{{a, ta, -3.0f * a - 2.0f * ta + 3.0f * b - tb, 2.0f * a + ta - 2.0f * b + tb}};
}

// With both tangents equal to the chord, the square and cubic terms cancel and leave start + t
// (end - start), so items move at constant speed.
CubicSegment straight_hermite_curve(glm::vec3 start, glm::vec3 end) {
  return hermite_segment(start, end - start, end, end - start);
}

glm::vec3 evaluate(const CubicSegment& s, float t) { return s.c[0] + t * (s.c[1] + t * (s.c[2] + t * s.c[3])); }

SegmentPosition position_along_segment(const std::vector<SplinePiece>& pieces, float d) {
  auto eval_piece = [](const SplinePiece& p, float t) {
    if (p.curve.empty()) return glm::vec3(0.0f);
    const std::size_t n = p.curve.size();
    std::size_t idx = 0;
    if (n > 1) idx = std::min(static_cast<std::size_t>(std::max(0.0f, std::floor(t))), n - 1);
    return evaluate(p.curve[idx], t - static_cast<float>(idx));
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const SplinePiece& p = pieces[i];
    // Strictly greater, so a progress exactly on a boundary is the end of the earlier piece: 1.0
    // gives piece 0 at t = 1.
    if (d > p.length) {
      d -= p.length;
      continue;
    }
    // A piece without length is evaluated at its start instead of dividing by zero.
    const float t = p.length > 0.0f ? d / p.length : 0.0f;
    return {i, eval_piece(p, t)};
  }
  return {pieces.size() - 1, eval_piece(pieces.back(), 1.0f)};
}

std::vector<SplinePiece> build_segment_pieces(std::string_view segment, const std::vector<SplineBelt>& belts,
                                              const std::vector<glm::vec3>& visual_path,
                                              const SourcesSegmentAt& sources_segment) {
  if (visual_path.empty()) panic(fmt::format("Segment {}: RawSegmentTopology has empty visual_path", segment));
  if (belts.size() != visual_path.size())
    panic(fmt::format("Segment {}: RawSegmentTopology.path len {} != visual_path len {}", segment, belts.size(),
                      visual_path.size()));
  std::vector<SplinePiece> pieces;
  pieces.reserve(belts.size() + 1);
  glm::vec3 head_entry{0.0f};
  glm::vec3 head_flow{0.0f};
  const std::size_t n = belts.size();
  // A lone belt has no neighbouring centres to take a direction from, so both flows come from its
  // first input and first output. With centre (0, 0, 0), input facing -x and output facing +x, the
  // curve runs from (-0.5, 0, 0) to (0.5, 0, 0).
  if (n == 1) {
    const SplineBelt& belt = belts[0];
    if (!belt.connections) panic("Single belt is missing required geometry components");
    check_centre(segment, belt, visual_path[0]);
    if (belt.connections->inputs.empty()) panic(fmt::format("Single belt segment {} has no input connection", segment));
    if (belt.connections->outputs.empty())
      panic(fmt::format("Single belt segment {} has no output connection", segment));
    const glm::vec3 c = visual_path[0];
    const glm::vec3 u_in = connection_vector(belt.placement, belt.connections->inputs[0]);
    const glm::vec3 u_out = connection_vector(belt.placement, belt.connections->outputs[0]);
    head_entry = c + 0.5f * u_in;
    head_flow = -u_in;
    SplinePiece piece;
    if (!piece_through(head_entry, c + 0.5f * u_out, head_flow, u_out, piece))
      panic(fmt::format("Segment {}: single belt has unsupported turn between {} and {}", segment, vec_text(head_flow),
                        vec_text(u_out)));
    pieces.push_back(std::move(piece));
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      const SplineBelt& belt = belts[j];
      if (!belt.connections) panic("Segment belt missing required geometry components");
      const glm::vec3 c = visual_path[j];
      check_centre(segment, belt, c);
      glm::vec3 f_in, f_out;
      if (j == 0) {
        if (belt.connections->inputs.empty())
          panic(fmt::format("Segment {}: head belt {} missing input connection", segment, belt.name));
        f_in = -connection_vector(belt.placement, belt.connections->inputs[0]);
      } else {
        // This is the same difference the previous belt used for its exit, so the flows agree, and
        // with centres one unit apart the pieces meet at the shared edge.
        f_in = axis_direction(c - visual_path[j - 1]);
      }
      if (j == n - 1) {
        if (belt.connections->outputs.empty())
          panic(fmt::format("Segment {}: tail belt {} missing output connection", segment, belt.name));
        f_out = connection_vector(belt.placement, belt.connections->outputs[0]);
      } else {
        f_out = axis_direction(visual_path[j + 1] - c);
      }
      // For centres (0, 0, 0), (1, 0, 0), (1, 0, 1) the middle belt flows in along +x and out
      // along +z: a corner from (0.5, 0, 0) to (1, 0, 0.5).
      const glm::vec3 entry = c - 0.5f * f_in;
      if (j == 0) {
        head_entry = entry;
        head_flow = f_in;
      }
      SplinePiece piece;
      if (!piece_through(entry, c + 0.5f * f_out, f_in, f_out, piece))
        panic(fmt::format("Segment {}: unsupported turn between directions {} and {}", segment, vec_text(f_in),
                          vec_text(f_out)));
      pieces.push_back(std::move(piece));
    }
  }

  const SplineBelt& head = belts[0];
  if (!head.connections) panic("Head belt missing required geometry components");
  if (!within(building_centre(head.placement), visual_path[0], 0.001f))
    panic(fmt::format("Segment {}: head center drifted from stored center", segment));
  // Looks for the first head input whose facing cell holds a building that feeds this segment; the
  // loop stops there, so at most one lead-in is added. With no `sources_segment` callback there is
  // none.
  for (const BeltConnectionPoint& input : head.connections->inputs) {
    const glm::vec3 v = connection_vector(head.placement, input);
    const glm::ivec3 neighbour = connection_world_cell(head.placement, input.position) +
                                 step(world_direction(input.direction, head.placement.rotation));
    if (!sources_segment || !sources_segment(neighbour)) continue;
    // head_flow was taken from the head's first input, so a feeding building at an input facing
    // another way stops the program. The negated comparison also catches NaN.
    if (!(-glm::dot(v, head_flow) > 0.999f))
      panic(fmt::format("Segment {}: head input direction {} does not align with computed entry {}", segment,
                        vec_text(v), vec_text(head_flow)));
    SplinePiece lead;
    lead.curve = {straight_hermite_curve(head_entry + 0.5f * v, head_entry)};
    // The lead covers half a unit of space but a full 1.0 of progress, so items cross it at half
    // the pace of a straight belt piece.
    lead.length = 1.0f;
    // Goes in front, so the piece of belt j moves to index j + 1 and progress 0 now lies half a
    // unit before the head's entry edge.
    pieces.insert(pieces.begin(), std::move(lead));
    break;
  }
  return pieces;
}

}  // namespace tarn
