/*
 * Keeps a sampled map of how deep each ground cell lies inside the building footprints, or how far
 * outside, and uses it to hold a moving point within their union. The grid holds footprints and
 * samples, and the upkeep holds the boxes and giver counts that let a removal repair samples
 * cheaply; both must be changed together, through the add and remove functions. Two observers call
 * these as footprint components come and go. Queries read the grid alone: they blend samples for a
 * signed value, and fall back on the exact rectangles when the point has to be pulled back.
 */
#include "core_game/camera_bounds.hpp"
#include "core_game/asset_handles/game_loading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarn {

using namespace tw::ecs;

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// Flooring before the cast keeps negative positions in the right chunk: -0.5 becomes -1 and then
// chunk -1, where a bare cast would give 0. 15.9 falls in chunk 0 and 16 in chunk 1.
std::int32_t cell_chunk(float v) { return static_cast<std::int32_t>(std::floor(v)) >> 4; }

CameraBoundsBox box_of(const CameraBoundsFootprint& fp) {
  return {(fp.min[0] + fp.max[0]) * 0.5f, (fp.min[1] + fp.max[1]) * 0.5f, (fp.max[0] - fp.min[0]) * 0.5f,
          (fp.max[1] - fp.min[1]) * 0.5f};
}

// A sample's value: the least depth of the footprints that hold it (>= 0), else minus the distance to the
// nearest footprint; -inf before any footprint is measured. `value` is what one box offers, `best` the value
// so far; the strict order decides which wins, equal offers both give it.
enum class Offer { Worse, Equal, Better };

// Inside beats outside, the smaller depth wins inside, and the value nearer zero wins outside: 2
// beats 5, -1 beats -4, and 0.5 beats -0.1.
Offer compare_offer(float value, float best) {
  const bool inside = value >= 0, best_inside = best >= 0;
  if (inside != best_inside) return inside ? Offer::Better : Offer::Worse;
  // Exact equality works here because a stored box measured again at the same sample repeats the
  // same arithmetic. With a tolerance, the giver counts would include boxes that do not give the
  // value.
  if (value == best) return Offer::Equal;
  return (inside ? value < best : value > best) ? Offer::Better : Offer::Worse;
}

// What `b` offers the sample at (px, pz), or none when it cannot match `best`: the distance is at least the
// larger axis gap, so the square root is taken only for a box that may win.
std::optional<float> offer(const CameraBoundsBox& b, float px, float pz, float best) {
  // A negative gap on an axis means within the box on that axis. For a box centred at (8, 8) with
  // half extents 6, the sample (3.5, 8.5) has gaps -1.5 and -5.5 and value 1.5. The sample (17.5,
  // 8.5) has gaps 3.5 and -5.5 and value -3.5, and is skipped if the best is already -2.
  const float dx = std::abs(px - b.cx) - b.hx, dz = std::abs(pz - b.cz) - b.hz;
  const float gap = std::max(dx, dz);
  if (best >= 0 ? gap > 0 : gap > -best) return std::nullopt;
  return -(std::min(gap, 0.0f) + std::hypot(std::max(dx, 0.0f), std::max(dz, 0.0f)));
}

// A sample's value and giver count after one more box offered `value`.
void take_offer(float value, float& best, std::uint32_t& givers) {
  const Offer o = compare_offer(value, best);
  if (o == Offer::Better) {
    best = value;
    givers = 1;
  } else if (o == Offer::Equal) {
    ++givers;
  }
}

// Samples sit at cell centres, row by row: index 35 is column 3, row 2, so in chunk (1, 0) it lies
// at (19.5, 2.5).
float sample_x(ChunkCoord c, int i) { return float(c.first * 16 + i % 16) + 0.5f; }
float sample_z(ChunkCoord c, int i) { return float(c.second * 16 + i / 16) + 0.5f; }

// Sample `i` measured against every box of the chunk.
void measure_sample(CameraBoundsChunk& chunk, CameraBoundsChunkUpkeep& upkeep, ChunkCoord coord, int i) {
  const float px = sample_x(coord, i), pz = sample_z(coord, i);
  float best = kNegInf;
  std::uint32_t givers = 0;
  for (const CameraBoundsBox& b : upkeep.boxes)
    if (const auto v = offer(b, px, pz, best)) take_offer(*v, best, givers);
  chunk.samples[std::size_t(i)] = best;
  upkeep.givers[std::size_t(i)] = givers;
}

void add_box(CameraBoundsChunk& chunk, CameraBoundsChunkUpkeep& upkeep, ChunkCoord coord, const CameraBoundsBox& b) {
  // One more box can only keep or better a sample, so the other boxes need not be measured.
  for (int i = 0; i < 256; ++i) {
    float& best = chunk.samples[std::size_t(i)];
    if (const auto v = offer(b, sample_x(coord, i), sample_z(coord, i), best))
      take_offer(*v, best, upkeep.givers[std::size_t(i)]);
  }
}

// After `b` has left the chunk's boxes: only the samples it alone gave are measured again.
void remove_box(CameraBoundsChunk& chunk, CameraBoundsChunkUpkeep& upkeep, ChunkCoord coord, const CameraBoundsBox& b) {
  for (int i = 0; i < 256; ++i) {
    // The old value still includes the removed box. No offer, or an unequal one, means the box did
    // not give it; with other givers left, only the count drops. Measuring again reads
    // upkeep.boxes, so take_entry must have run first.
    const float best = chunk.samples[std::size_t(i)];
    const auto v = offer(b, sample_x(coord, i), sample_z(coord, i), best);
    if (!v || compare_offer(*v, best) != Offer::Equal) continue;
    if (upkeep.givers[std::size_t(i)] > 1)
      --upkeep.givers[std::size_t(i)];
    else
      measure_sample(chunk, upkeep, coord, i);
  }
}

// Takes entry `k` out of a chunk's list and boxes by moving the last one into its place; the box taken.
CameraBoundsBox take_entry(CameraBoundsChunk& chunk, CameraBoundsChunkUpkeep& upkeep, std::size_t k) {
  // Copied before its slot is overwritten. Both lists get the same move, which keeps one index
  // naming the same footprint in each.
  const CameraBoundsBox b = upkeep.boxes[k];
  chunk.footprint_entities[k] = chunk.footprint_entities.back();
  chunk.footprint_entities.pop_back();
  upkeep.boxes[k] = upkeep.boxes.back();
  upkeep.boxes.pop_back();
  return b;
}

}  // namespace

ChunkCoord chunk_of(float x, float z) { return {cell_chunk(x), cell_chunk(z)}; }

CameraBoundsFootprint grid_cells_under_rect(float x0, float z0, float x1, float z1, float a) {
  CameraBoundsFootprint fp;
  fp.min = {x0 - a, z0 - a};
  fp.max = {x1 + a, z1 + a};
  // The small subtraction keeps a range that ends exactly on a chunk border out of the next chunk.
  // For x from 4 to 12 and an allowance of 2, the footprint spans 2 to 14 and the chunk range 0 to
  // just under 16, so only chunk 0 is listed on that axis.
  const std::int32_t cx0 = cell_chunk(x0 - 2 * a), cx1 = cell_chunk(x1 + 2 * a - 0.0001f);
  const std::int32_t cz0 = cell_chunk(z0 - 2 * a), cz1 = cell_chunk(z1 + 2 * a - 0.0001f);
  for (std::int32_t cz = cz0; cz <= cz1; ++cz)
    for (std::int32_t cx = cx0; cx <= cx1; ++cx) fp.chunks.emplace_back(cx, cz);
  return fp;
}

void add_camera_bounds(CameraBoundsGrid& grid, CameraBoundsUpkeep& upkeep, Entity e, const CameraBoundsFootprint& fp) {
  remove_camera_bounds(grid, upkeep, e);  // a footprint inserted again replaces the old one
  grid.footprints[e] = fp;
  const CameraBoundsBox b = box_of(fp);
  for (const ChunkCoord& c : fp.chunks) {
    auto [it, fresh] = grid.chunks.try_emplace(c);
    CameraBoundsChunk& chunk = it->second;
    CameraBoundsChunkUpkeep& kept = upkeep.chunks[c];
    if (fresh) {
      chunk.samples.fill(kNegInf);
      kept = {};
    }
    auto& list = chunk.footprint_entities;
    // Adding the box twice would raise its giver counts to two, and a removal would then leave its
    // values behind.
    if (std::find(list.begin(), list.end(), e) != list.end()) continue;  // a chunk listed twice
    list.push_back(e);
    kept.boxes.push_back(b);
    add_box(chunk, kept, c, b);
  }
}

void remove_camera_bounds(CameraBoundsGrid& grid, CameraBoundsUpkeep& upkeep, Entity e) {
  auto it = grid.footprints.find(e);
  if (it == grid.footprints.end()) return;
  // Moved out before the erase ends the iterator's life; the stored copy supplies the chunk list,
  // so removal needs only the entity.
  const CameraBoundsFootprint old = std::move(it->second);
  grid.footprints.erase(it);
  for (const ChunkCoord& c : old.chunks) {
    auto ch = grid.chunks.find(c);
    if (ch == grid.chunks.end()) continue;
    // A reference, so the emptiness test below sees the list after take_entry has shortened it.
    const auto& list = ch->second.footprint_entities;
    const auto at = std::find(list.begin(), list.end(), e);
    if (at == list.end()) continue;
    CameraBoundsChunkUpkeep& kept = upkeep.chunks[c];
    const CameraBoundsBox b = take_entry(ch->second, kept, std::size_t(at - list.begin()));
    if (!list.empty()) {
      remove_box(ch->second, kept, c, b);
      continue;
    }
    grid.chunks.erase(ch);
    upkeep.chunks.erase(c);
  }
}

std::optional<float> camera_bounds_contains(const CameraBoundsGrid& grid, float x, float z) {
  if (grid.chunks.empty()) return std::nullopt;
  const ChunkCoord c = chunk_of(x, z);
  auto it = grid.chunks.find(c);
  if (it == grid.chunks.end()) return std::nullopt;
  const CameraBoundsChunk& chunk = it->second;
  if (chunk.footprint_entities.empty()) return kNegInf;
  // The clamp keeps the index at 15 or less even if rounding yields 16. At the last column or row
  // the neighbour is the sample itself; the adjoining chunk is not read.
  const float lx = std::clamp(x - 16.0f * float(c.first), 0.0f, 15.9999f);
  const float lz = std::clamp(z - 16.0f * float(c.second), 0.0f, 15.9999f);
  const int i = int(std::floor(lx)), j = int(std::floor(lz));
  const int i1 = std::min(i + 1, 15), j1 = std::min(j + 1, 15);
  const float fx = lx - float(i), fz = lz - float(j);
  auto s = [&](int col, int row) { return chunk.samples[std::size_t(row * 16 + col)]; };
  const float a = s(i, j), b = s(i1, j), cc = s(i, j1), d = s(i1, j1);
  // An infinite corner with weight 0 would make the blend NaN, which compares as neither inside
  // nor outside.
  if (std::isinf(a) || std::isinf(b) || std::isinf(cc) || std::isinf(d)) return kNegInf;
  return (1 - fz) * ((1 - fx) * a + fx * b) + fz * ((1 - fx) * cc + fx * d);
}

std::optional<glm::vec2> clamp_to_camera_bounds(const CameraBoundsGrid& grid, float x, float z) {
  std::optional<glm::vec2> best;
  float best_d = 0;
  for (const auto& [e, fp] : grid.footprints) {
    glm::vec2 p(std::clamp(x, fp.min[0], fp.max[0]), std::clamp(z, fp.min[1], fp.max[1]));
    // Squared distance is enough for ranking. p.y holds the z coordinate.
    const float d = (p.x - x) * (p.x - x) + (p.y - z) * (p.y - z);
    if (!best || d < best_d) {
      best = p;
      best_d = d;
    }
  }
  return best;
}

std::optional<glm::vec2> clamp_camera_to_bounds(const CameraBoundsGrid& grid, glm::vec2 prev, glm::vec2 next) {
  if (grid.chunks.empty()) return next;
  auto inside = [&](glm::vec2 p, std::optional<float> fallback) {
    std::optional<float> v = camera_bounds_contains(grid, p.x, p.y);
    if (!v) v = fallback;
    return v && *v >= 0;
  };
  std::optional<float> at_next = camera_bounds_contains(grid, next.x, next.y);
  if (at_next && *at_next >= 0) return next;
  std::optional<float> at_prev = camera_bounds_contains(grid, prev.x, prev.y);
  // The starting point is already outside, so the answer is the nearest allowed point to prev, and
  // next is ignored.
  if (!at_prev || *at_prev < 0) return clamp_to_camera_bounds(grid, prev.x, prev.y);
  glm::vec2 in = prev, out = next;
  // Bisects between an inside and an outside point. Six halvings leave 1/64 of the move, so 0.1 of
  // a 6.4 move; it stops early once the two are less than 0.01 apart. at_next is negative or none
  // by now, so a midpoint without a chunk counts as outside. The result is prev or a midpoint that
  // tested inside.
  for (int k = 0; k < 6; ++k) {
    const glm::vec2 mid = (in + out) * 0.5f;
    if (inside(mid, at_next))
      in = mid;
    else
      out = mid;
    const glm::vec2 d = in - out;
    if (k < 5 && d.x * d.x + d.y * d.y < 0.0001f) break;
  }
  return in;
}

void CameraBoundsPlugin::build(tw::app::App& app) const {
  add_per_game_resource<CameraBoundsGrid>(app);
  add_per_game_resource<CameraBoundsUpkeep>(app);
  app.add_observer([](tw::ecs::On<tw::ecs::Insert, CameraBoundsFootprint> ev, Query<const CameraBoundsFootprint&> q,
                      ResMut<CameraBoundsGrid> grid, ResMut<CameraBoundsUpkeep> upkeep) {
    if (auto fp = q.get(ev.entity())) add_camera_bounds(*grid, *upkeep, ev.entity(), *fp);
  });
  app.add_observer([](tw::ecs::On<tw::ecs::Remove, CameraBoundsFootprint> ev, ResMut<CameraBoundsGrid> grid,
                      ResMut<CameraBoundsUpkeep> upkeep) { remove_camera_bounds(*grid, *upkeep, ev.entity()); });
}

}  // namespace tarn
