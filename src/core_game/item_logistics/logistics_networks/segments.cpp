/*
 * Checks segment records and returns the first problem found as text, or nothing.
 */
#include "core_game/item_logistics/logistics_networks/segments.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tarn {

std::optional<std::string> record_problem(const RawSegmentTopology& t) {
  if (t.path.empty()) return std::string("segment has no belts");
  if (t.path.size() != t.visual_path.size())
    return fmt::format("segment lists {} belts but {} centres", t.path.size(), t.visual_path.size());
  // A non-finite centre would fail the distance test in check_centre, which panics.
  for (const glm::vec3& c : t.visual_path)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      return std::string("segment centre is not finite");
  if (!std::isfinite(t.speed_per_minute)) return std::string("segment speed is not finite");
  return std::nullopt;
}

// An empty belt passes; neither the items' order nor the range of their progress is checked.
std::optional<std::string> record_problem(const SegmentTraffic& t) {
  for (const BeltItem& i : t.items)
    if (!std::isfinite(i.progress) || !std::isfinite(i.speed))
      return fmt::format("belt item {} has a non-finite progress or speed", i.id);
  return std::nullopt;
}

}  // namespace tarn
