#pragma once
// The belt segment: one entity per chain of connected belts, owning the chain's order, its items and the
// curve pieces the items follow.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/item_logistics/logistics_networks/belt_items.hpp"
#include "ecs/entity.hpp"
#include "replication/entity_serial.hpp"
#include "serial/glm.hpp"
#include "serial/schema.hpp"

namespace tarn {

// Speed of items entering any segment this game spawns, in progress units per minute.
inline constexpr float kSegmentSpeedPerMinute = 64.0f;

struct RawSegmentTopology {
  std::vector<tw::ecs::Entity> path;   // member belts, head (entry) first
  std::vector<glm::vec3> visual_path;  // centre of each belt of path
  float speed_per_minute = kSegmentSpeedPerMinute;
  friend bool operator==(const RawSegmentTopology&, const RawSegmentTopology&) = default;
};
TW_RECORD(RawSegmentTopology, path, visual_path, speed_per_minute)

struct SegmentTraffic {
  BeltItems items;  // descending progress after each motion step
  friend bool operator==(const SegmentTraffic&, const SegmentTraffic&) = default;
};
TW_WRAPPER(SegmentTraffic, items)

// What a segment received from a peer must hold before the curves and the visuals use it: equal, non-empty
// belt and centre lists with finite centres and speed; items with finite progress and speed. Nothing when sound.
std::optional<std::string> record_problem(const RawSegmentTopology& t);
std::optional<std::string> record_problem(const SegmentTraffic& t);

// One cubic: P(t) = c[0] + t (c[1] + t (c[2] + t c[3])).
struct CubicSegment {
  std::array<glm::vec3, 4> c{};
};
struct SplinePiece {
  std::vector<CubicSegment> curve;
  float length = 1.0f;  // a progress span, not the arc length
};
// The pieces are set as a whole so that the total length, read by every transfer and motion step, is kept
// beside them instead of being summed over the pieces each frame.
class SegmentSplines {
 public:
  SegmentSplines() = default;
  explicit SegmentSplines(std::vector<SplinePiece> pieces) { set_pieces(std::move(pieces)); }
  void set_pieces(std::vector<SplinePiece> pieces) {
    pieces_ = std::move(pieces);
    length_ = 0.0f;
    for (const SplinePiece& p : pieces_) length_ += p.length;
  }
  const std::vector<SplinePiece>& pieces() const { return pieces_; }
  float length() const { return length_; }  // sum of the piece lengths

 private:
  std::vector<SplinePiece> pieces_;
  float length_ = 0.0f;
};

struct SegmentProgressSum {
  float value = 0.0f;
};
struct SegmentFullAndStopped {
  bool value = false;
};

// Id of the next item to enter a belt; only grows.
struct NextBeltItemId {
  std::uint64_t value = 0;
  std::uint64_t take() { return value++; }
};

}  // namespace tarn
