#include "core_game/camera_bounds.hpp"
#include "core_game/asset_handles/game_loading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarn {

using namespace tw::ecs;

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

std::int32_t cell_chunk(float v) { return static_cast<std::int32_t>(std::floor(v)) >> 4; }

float box_distance(const CameraBoundsFootprint& fp, float px, float pz) {
  const float cx = (fp.min[0] + fp.max[0]) * 0.5f, cz = (fp.min[1] + fp.max[1]) * 0.5f;
  const float hx = (fp.max[0] - fp.min[0]) * 0.5f, hz = (fp.max[1] - fp.min[1]) * 0.5f;
  const float dx = std::abs(px - cx) - hx, dz = std::abs(pz - cz) - hz;
  return std::min(std::max(dx, dz), 0.0f) + std::hypot(std::max(dx, 0.0f), std::max(dz, 0.0f));
}

}  // namespace

ChunkCoord chunk_of(float x, float z) { return {cell_chunk(x), cell_chunk(z)}; }

CameraBoundsFootprint grid_cells_under_rect(float x0, float z0, float x1, float z1, float a) {
  CameraBoundsFootprint fp;
  fp.min = {x0 - a, z0 - a};
  fp.max = {x1 + a, z1 + a};
  const std::int32_t cx0 = cell_chunk(x0 - 2 * a), cx1 = cell_chunk(x1 + 2 * a - 0.0001f);
  const std::int32_t cz0 = cell_chunk(z0 - 2 * a), cz1 = cell_chunk(z1 + 2 * a - 0.0001f);
  for (std::int32_t cz = cz0; cz <= cz1; ++cz)
    for (std::int32_t cx = cx0; cx <= cx1; ++cx) fp.chunks.emplace_back(cx, cz);
  return fp;
}

void rebuild_bounds_chunk(const CameraBoundsGrid& grid, CameraBoundsChunk& chunk, ChunkCoord coord) {
  chunk.samples.fill(kNegInf);
  if (grid.footprints.empty()) return;
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      const float px = float(coord.first * 16 + col) + 0.5f, pz = float(coord.second * 16 + row) + 0.5f;
      std::optional<float> best_inside, best_outside;
      bool any = false;
      for (Entity e : chunk.footprint_entities) {
        auto it = grid.footprints.find(e);
        if (it == grid.footprints.end()) continue;
        any = true;
        const float s = box_distance(it->second, px, pz);
        if (s <= 0) {
          if (!best_inside || -s < *best_inside) best_inside = -s;
        } else if (!best_outside || s < *best_outside) {
          best_outside = s;
        }
      }
      float v = kNegInf;
      if (best_inside)
        v = *best_inside;
      else if (any && best_outside)
        v = -*best_outside;
      chunk.samples[std::size_t(row * 16 + col)] = v;
    }
  }
}

void add_camera_bounds(CameraBoundsGrid& grid, Entity e, const CameraBoundsFootprint& fp) {
  grid.footprints[e] = fp;
  for (const ChunkCoord& c : fp.chunks) {
    CameraBoundsChunk& chunk = grid.chunks[c];
    auto& list = chunk.footprint_entities;
    if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
    rebuild_bounds_chunk(grid, chunk, c);
  }
}

void remove_camera_bounds(CameraBoundsGrid& grid, Entity e) {
  auto it = grid.footprints.find(e);
  if (it == grid.footprints.end()) return;
  CameraBoundsFootprint old = std::move(it->second);
  grid.footprints.erase(it);
  for (const ChunkCoord& c : old.chunks) {
    auto ch = grid.chunks.find(c);
    if (ch == grid.chunks.end()) continue;
    auto& list = ch->second.footprint_entities;
    list.erase(std::remove(list.begin(), list.end(), e), list.end());
    if (list.empty())
      grid.chunks.erase(ch);
    else
      rebuild_bounds_chunk(grid, ch->second, c);
  }
}

std::optional<float> camera_bounds_contains(const CameraBoundsGrid& grid, float x, float z) {
  if (grid.chunks.empty()) return std::nullopt;
  const ChunkCoord c = chunk_of(x, z);
  auto it = grid.chunks.find(c);
  if (it == grid.chunks.end()) return std::nullopt;
  const CameraBoundsChunk& chunk = it->second;
  if (chunk.footprint_entities.empty()) return kNegInf;
  const float lx = std::clamp(x - 16.0f * float(c.first), 0.0f, 15.9999f);
  const float lz = std::clamp(z - 16.0f * float(c.second), 0.0f, 15.9999f);
  const int i = int(std::floor(lx)), j = int(std::floor(lz));
  const int i1 = std::min(i + 1, 15), j1 = std::min(j + 1, 15);
  const float fx = lx - float(i), fz = lz - float(j);
  auto s = [&](int col, int row) { return chunk.samples[std::size_t(row * 16 + col)]; };
  const float a = s(i, j), b = s(i1, j), cc = s(i, j1), d = s(i1, j1);
  if (std::isinf(a) || std::isinf(b) || std::isinf(cc) || std::isinf(d)) return kNegInf;
  return (1 - fz) * ((1 - fx) * a + fx * b) + fz * ((1 - fx) * cc + fx * d);
}

std::optional<glm::vec2> clamp_to_camera_bounds(const CameraBoundsGrid& grid, float x, float z) {
  std::optional<glm::vec2> best;
  float best_d = 0;
  for (const auto& [e, fp] : grid.footprints) {
    glm::vec2 p(std::clamp(x, fp.min[0], fp.max[0]), std::clamp(z, fp.min[1], fp.max[1]));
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
  if (!at_prev || *at_prev < 0) return clamp_to_camera_bounds(grid, prev.x, prev.y);
  glm::vec2 in = prev, out = next;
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
  app.add_observer([](tw::ecs::On<tw::ecs::Insert, CameraBoundsFootprint> ev, Query<const CameraBoundsFootprint&> q,
                      ResMut<CameraBoundsGrid> grid) {
    if (auto fp = q.get(ev.entity())) add_camera_bounds(*grid, ev.entity(), *fp);
  });
  app.add_observer([](tw::ecs::On<tw::ecs::Remove, CameraBoundsFootprint> ev, ResMut<CameraBoundsGrid> grid) {
    remove_camera_bounds(*grid, ev.entity());
  });
}

}  // namespace tarn
