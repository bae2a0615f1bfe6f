#include "core_game/item_logistics/logistics_networks/belt_item_visuals.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/state.hpp"
#include "asset/gltf.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/logistics_networks/connection_utils.hpp"
#include "core_game/item_logistics/logistics_networks/devices.hpp"
#include "core_game/item_logistics/logistics_networks/splines.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "scene/scene_root.hpp"

namespace tarn {

using tw::ecs::Entity;

namespace {
constexpr std::uint32_t kNoModel = 0xFFFFFFFFu;
}  // namespace

// ---- index

namespace {
constexpr std::size_t kMinSlots = 64;
constexpr std::size_t kAbsent = ~std::size_t{0};

// Ids come from one counter and traffic lists them roughly in that order, so neighbouring ids take
// neighbouring slots: the probes of a frame walk the table nearly in order instead of all over it. The high
// bits are folded in so that ids far apart do not pile onto the same run.
std::size_t home_slot(std::uint64_t id, std::size_t mask) {
  return static_cast<std::size_t>(id ^ (id >> 16) ^ (id >> 32)) & mask;
}
}  // namespace

// Robin Hood order: along a probe run, entries sit at non-decreasing distance from their home slot. A look-up
// stops as soon as it is farther from home than the entry it meets, and an erase shifts entries back only up
// to the next one at home, so a long block of consecutive ids costs nothing extra.
std::size_t BeltItemVisualIndex::distance(std::size_t slot) const {
  const std::size_t mask = slots_.size() - 1;
  return (slot - home_slot(slots_[slot].id, mask)) & mask;
}

std::size_t BeltItemVisualIndex::find_index(std::uint64_t id) const {
  if (size_ == 0) return kAbsent;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home_slot(id, mask);
  for (std::size_t d = 0;; ++d, i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.used || distance(i) < d) return kAbsent;
    if (s.id == id) return i;
  }
}

const Entity* BeltItemVisualIndex::find(std::uint64_t id) const {
  const std::size_t i = find_index(id);
  return i == kAbsent ? nullptr : &slots_[i].model;
}

Entity* BeltItemVisualIndex::find_and_mark(std::uint64_t id, std::uint32_t stamp, bool* already_marked) {
  const std::size_t i = find_index(id);
  if (i == kAbsent) return nullptr;
  Slot& s = slots_[i];
  if (already_marked) *already_marked = s.stamp == stamp;
  s.stamp = stamp;
  return &s.model;
}

BeltItemVisualIndex::Slot* BeltItemVisualIndex::place(Slot entry) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home_slot(entry.id, mask);
  Slot* placed = nullptr;
  for (std::size_t d = 0;; ++d, i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.used) {
      s = entry;
      return placed ? placed : &s;
    }
    const std::size_t sd = distance(i);
    if (sd < d) {
      // Take the slot of the entry nearer its home and carry that one on.
      std::swap(s, entry);
      if (!placed) placed = &s;
      d = sd;
    }
  }
}

void BeltItemVisualIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max(kMinSlots, old.size() * 2), Slot{});
  for (const Slot& s : old)
    if (s.used) place(s);
}

BeltItemVisualIndex::Slot* BeltItemVisualIndex::insert_slot(std::uint64_t id) {
  if (const std::size_t i = find_index(id); i != kAbsent) return &slots_[i];
  // Kept at most half full, so probe runs stay short.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  ++size_;
  Slot fresh;
  fresh.id = id;
  fresh.used = true;
  return place(fresh);
}

void BeltItemVisualIndex::insert(std::uint64_t id, Entity model) { insert_slot(id)->model = model; }

void BeltItemVisualIndex::insert_marked(std::uint64_t id, Entity model, std::uint32_t stamp) {
  Slot* s = insert_slot(id);
  s->model = model;
  s->stamp = stamp;
}

bool BeltItemVisualIndex::erase(std::uint64_t id) {
  std::size_t hole = find_index(id);
  if (hole == kAbsent) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t j = (hole + 1) & mask; slots_[j].used && distance(j) > 0; j = (j + 1) & mask) {
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = Slot{};
  --size_;
  return true;
}

std::uint32_t BeltItemVisualIndex::next_stamp() {
  if (++stamp_ == 0) {
    // Wrapped: old marks could equal new stamps, so start every slot afresh.
    for (Slot& s : slots_) s.stamp = 0;
    stamp_ = 1;
  }
  return stamp_;
}

void BeltItemVisualIndex::clear() {
  std::fill(slots_.begin(), slots_.end(), Slot{});
  size_ = 0;
}

void BeltItemVisualIndex::collect_unmarked(std::uint32_t stamp,
                                           std::vector<std::pair<std::uint64_t, Entity>>& out) const {
  for (const Slot& s : slots_)
    if (s.used && s.stamp != stamp) out.emplace_back(s.id, s.model);
}

// ---- placement on the curve

glm::quat belt_item_rotation(std::uint64_t id, std::size_t variant_count) {
  const float yaw = belt_item_yaw(id, variant_count);
  return glm::quat(std::cos(yaw * 0.5f), 0.0f, std::sin(yaw * 0.5f), 0.0f);
}

SegmentLocator::SegmentLocator(const std::vector<SplinePiece>& pieces) : pieces_(pieces) {
  for (const SplinePiece& p : pieces)
    if (p.length != 1.0f) unit_pieces_ = false;
}

glm::vec3 SegmentLocator::position(float d) const {
  if (!unit_pieces_) return position_along_segment(pieces_, d).position;
  // Piece i holds progress (i, i + 1]; piece 0 also everything at or below 0, the end everything beyond.
  const std::size_t n = pieces_.size();
  const float c = std::ceil(d);
  std::size_t i = 0;
  float t = d;
  if (c > static_cast<float>(n)) {
    i = n - 1;
    t = 1.0f;
  } else if (c > 1.0f) {
    i = static_cast<std::size_t>(c) - 1;
    t = d - static_cast<float>(i);
  }
  const SplinePiece& p = pieces_[i];
  if (p.curve.empty()) return glm::vec3(0.0f);
  const std::size_t segs = p.curve.size();
  std::size_t s = 0;
  if (segs > 1) s = std::min(static_cast<std::size_t>(std::max(0.0f, std::floor(t))), segs - 1);
  return evaluate(p.curve[s], t - static_cast<float>(s));
}

// ---- systems

namespace {

struct TailCandidate {
  Entity building;
  glm::vec3 direction;
};

// Where a model whose item left `segment` goes: into the building at the tail that took it, or nowhere.
// Returns the candidate buildings the tail belt's outputs point at, in connection order.
std::vector<TailCandidate> tail_candidates(const RawSegmentTopology& topo, const BeltItemGeometryQuery& geometry,
                                           const SpatialGrid& grid) {
  std::vector<TailCandidate> out;
  if (topo.path.empty() || topo.visual_path.empty()) return out;
  const glm::vec3 centre = topo.visual_path.back();
  auto hit = geometry.get(topo.path.back());
  if (!hit) return out;
  auto [connections, rotation, building] = *hit;
  BuildingPlacement tail;
  tail.cell = glm::ivec3(static_cast<int>(std::round(centre.x)), static_cast<int>(std::ceil(centre.y)),
                         static_cast<int>(std::round(centre.z)));
  tail.rotation = rotation_index(rotation);
  tail.width = static_cast<std::int32_t>(building.width);
  tail.depth = static_cast<std::int32_t>(building.depth);
  for (const BeltConnectionPoint& output : connections.outputs) {
    if (auto b = grid.at(fed_cell(tail, output)))
      out.push_back({*b, direction_vector(world_direction(output.direction, tail.rotation))});
  }
  return out;
}

}  // namespace

void sync_belt_item_visuals_from_traffic(tw::ecs::Commands cmd, tw::ecs::ResMut<BeltItemVisualIndex> index_res,
                                         BeltSegmentQuery segments, BeltItemModelQuery models,
                                         tw::ecs::Res<ItemRegistry> registry, BeltItemGeometryQuery geometry,
                                         std::optional<tw::ecs::Res<SpatialGrid>> grid,
                                         std::optional<tw::ecs::Res<BeltSinkLookup>> sinks,
                                         tw::ecs::Local<BeltItemVisualScratch> scratch) {
  BeltItemVisualIndex& index = *index_res;
  const std::uint32_t stamp = index.next_stamp();
  const glm::vec3 lift(0.0f, kBeltItemHeight, 0.0f);

  // Per kind, looked up once a frame.
  std::array<const std::vector<ItemSceneHandle>*, kItemTypeCount> scenes{};
  std::array<bool, kItemTypeCount> looked_up{};
  auto scenes_of = [&](ItemType t) {
    const std::size_t k = item_type_ordinal(t);
    if (!looked_up[k]) {
      scenes[k] = registry->item_scenes(t);
      looked_up[k] = true;
    }
    return scenes[k];
  };

  // Every model of this frame, found by entity index. The world does not change shape while the system runs
  // (all changes are commands), so the write proxies stay valid to its end.
  auto& found = scratch->models;
  auto& by_index = scratch->by_index;
  for (const BeltItemVisualScratch::Model& m : found) by_index[m.entity.index()] = kNoModel;  // last frame's
  found.clear();
  for (auto [entity, transform, visual] : models) {
    if (entity.index() >= by_index.size())
      by_index.resize(std::max<std::size_t>(entity.index() + 1, by_index.size() * 2), kNoModel);
    by_index[entity.index()] = static_cast<std::uint32_t>(found.size());
    found.push_back({entity, transform, visual});
  }
  auto model_of = [&](Entity e) -> BeltItemVisualScratch::Model* {
    if (e.index() >= by_index.size() || by_index[e.index()] == kNoModel) return nullptr;
    BeltItemVisualScratch::Model& m = found[by_index[e.index()]];
    return m.entity == e ? &m : nullptr;
  };

  // Curves rebuilt or models re-listed since the last run: every model is placed afresh. Otherwise a model whose
  // item stands where it stood is left alone (stopped belts cost a look-up per item, no curve evaluation).
  const bool registry_changed = registry.is_changed();
  for (auto [segment, topology, traffic, splines] : segments) {
    (void)topology;
    if (traffic.items.empty()) continue;
    if (splines->pieces().empty()) panic(fmt::format("Segment {}: has traffic but no spline pieces", segment));
    const bool replace_all = registry_changed || splines.is_changed();
    std::optional<SegmentLocator> locator;
    for (const BeltItem& item : traffic.items) {
      const BeltItemVisualState state{segment, item.progress, item.speed};
      const std::vector<ItemSceneHandle>* variants = scenes_of(item.item);
      const std::size_t variant_count = variants ? variants->size() : 0;
      auto position_now = [&] {
        if (!locator) locator.emplace(splines->pieces());
        return locator->position(item.progress) + lift;
      };

      bool seen_this_frame = false;
      if (const Entity* known = index.find_and_mark(item.id, stamp, &seen_this_frame)) {
        if (BeltItemVisualScratch::Model* hit = model_of(*known)) {
          auto& transform = hit->transform;
          auto& visual = hit->state;
          if (!replace_all && visual.get() == state) continue;
          const glm::vec3 position = position_now();
          const tw::transform::Transform& now = transform.get();
          // The turn depends on the id and the variant count only: set at spawn, renewed with the registry.
          if (now.translation != position) transform.get_mut().translation = position;
          if (replace_all) {
            const glm::quat rotation = belt_item_rotation(item.id, variant_count);
            if (now.rotation != rotation) transform.get_mut().rotation = rotation;
          }
          visual.set_if_neq(state);
          continue;
        }
        // The same id listed twice this frame: its model was spawned above and is not in the world yet.
        if (seen_this_frame) continue;
        index.erase(item.id);
      }

      if (variants == nullptr) panic(fmt::format("Missing scene handles for item {}", item_type_id(item.item)));
      if (variants->empty()) panic(fmt::format("Item {} has an empty scene_handles list", item_type_id(item.item)));
      tw::transform::Transform transform = tw::transform::Transform::from_translation(position_now());
      transform.rotation = belt_item_rotation(item.id, variant_count);
      auto spawned = cmd.spawn(transform, BeltItemVisual{}, state, tw::app::DespawnOnExit<GameState>{GameState::Game});
      spawned.insert(tw::scene::SceneRoot{(*variants)[belt_item_variant(item.id, variant_count)]});
      index.insert_marked(item.id, spawned.id(), stamp);
    }
  }

  // Items gone from every segment since the last frame.
  std::vector<std::pair<std::uint64_t, Entity>>& vanished = scratch->vanished;
  vanished.clear();
  index.collect_unmarked(stamp, vanished);
  for (const auto& [id, model] : vanished) {
    index.erase(id);
    const BeltItemVisualScratch::Model* hit = model_of(model);
    if (!hit) {
      cmd.entity(model).try_despawn();
      continue;
    }
    const BeltItemVisualState state = hit->state.get();
    auto seg = segments.get(state.segment);
    if (!seg) {
      cmd.entity(model).try_despawn();
      continue;
    }
    auto [segment, topology, traffic, splines] = *seg;
    (void)traffic;
    const float length = splines->length();
    const float lead_limit = length < 0.5f ? 0.0f : length - 0.5f;
    // Taken off mid-belt (a deleted belt, for one): nothing to slide.
    if (state.progress < lead_limit - 0.001f || splines->pieces().empty() || !grid || !sinks) {
      cmd.entity(model).try_despawn();
      continue;
    }
    std::vector<TailCandidate> candidates = tail_candidates(topology, geometry, **grid);
    if (candidates.empty()) {
      cmd.entity(model).try_despawn();
      continue;
    }
    const glm::vec3 stop = SegmentLocator(splines->pieces()).position(lead_limit) + lift;
    const float speed = std::max(state.speed, kMinTailEjectSpeed);
    // Whether a candidate's sink names the segment is asked of the world when the commands are applied, the
    // same world this system saw.
    cmd.queue([model, segment, candidates = std::move(candidates), stop, speed,
               lookup = (*sinks)->segment_fed_into](tw::ecs::World& w) {
      if (!w.contains(model)) return;
      for (const TailCandidate& c : candidates) {
        const std::optional<Entity> fed = lookup ? lookup(w, c.building) : std::nullopt;
        if (fed && *fed == segment) {
          if (auto* t = w.get_mut<tw::transform::Transform>(model)) t->translation = stop;
          w.insert(model, TailEjectAnimation{c.direction, kTailEjectDistance, speed});
          return;
        }
      }
      w.despawn(model);
    });
  }
}

void animate_tail_ejects(
    tw::ecs::Commands cmd, tw::ecs::Res<tw::app::Time<>> time,
    tw::ecs::Query<Entity, tw::ecs::Mut<tw::transform::Transform>, tw::ecs::Mut<TailEjectAnimation>> ejects) {
  const float dt = time->delta_secs();
  for (auto [e, transform, eject] : ejects) {
    if (eject.is_added()) continue;  // set up this frame: shown at the stop point first
    TailEjectAnimation& a = eject.get_mut();
    const float step = std::min(a.remaining, dt * a.speed);
    if (step > 0.0f) transform->translation += a.direction * step;
    a.remaining -= step;
    if (a.remaining <= 0.0f) cmd.entity(e).try_despawn();
  }
}

void clear_belt_item_visual_index(tw::ecs::ResMut<BeltItemVisualIndex> index) { index->clear(); }

void BeltItemVisualsPlugin::build(tw::app::App& app) {
  app.init_resource<BeltItemVisualIndex>();
  app.init_resource<ItemRegistry>();
  app.configure_sets(tw::app::Update,
                     tw::app::sets(BeltItemVisualSystems::Sync)
                         .run_if(tw::app::in_state(GameState::Game) && !tw::app::in_state(GameMode::Loading) &&
                                 !tw::app::in_state(GameMode::StageTwoLoading)));
  app.add_systems(tw::app::Update, tw::app::systems(sync_belt_item_visuals_from_traffic, animate_tail_ejects)
                                       .chain()
                                       .in_set(BeltItemVisualSystems::Sync));
  app.add_systems(tw::app::OnExit(GameState::Game), clear_belt_item_visual_index);
}

}  // namespace tarn
