/*
 * Applies clients' mekframe requests to the server's world: who drives which mekframe, how it
 * moves and whether it mines. ControlledBy is the shared state: the sender's mekframe is found by
 * comparing its controller with the sender's id, so a request never names a mekframe itself. A
 * claim runs in three steps: claim_candidates copies and sorts the mekframes, decide_claim picks
 * positions in that list without touching the world, and handle_claim_mekframe_request carries the
 * result out with release_mekframe and take_mekframe. Movement and mining requests are checked
 * before anything is written.
 */
#include "core_game/mekframes/server_handlers.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core_game/authority.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/mining.hpp"
#include "log/log.hpp"
#include "networking/replication_order/replication_order.hpp"
#include "replication/replication.hpp"
#include "transform/transform.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::replication::SendMode;
using tw::replication::ToClients;
using tw::transform::Transform;

namespace {

auto logger() { return tw::log::target("tarnwright::networking::server_handlers"); }

// controller is optional, and an empty one never equals a value, so a free mekframe is driven by
// nobody, whatever the sender's id.
bool drives(const ControlledBy& c, ClientId sender) { return c.controller == sender.bits; }

// Takes only mekframes with a MekframeController, which attach_mekframe_physics inserts.
// ControlledBy is copied, so the list is a snapshot: later writes to the world change neither its
// contents nor its positions.
std::vector<ClaimCandidate> claim_candidates(World& world) {
  std::vector<ClaimCandidate> out;
  for (auto [e, m, by] : world.query<Entity, const Mekframe&, const ControlledBy&, With<MekframeController>>())
    out.push_back({e, m.id, by});
  // Cycling and tie-breaks go by position, so the list must not depend on the order the query
  // happens to yield.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

// Walks round the list from the given position and wraps at the ends, never returning the start
// itself. Backwards from 0 with n = 3, the first step gives (0 + 3 - 1) % 3 = 2; adding n first
// keeps the unsigned subtraction from wrapping below zero. A list of one has no target.
std::optional<std::size_t> cycle_target(const std::vector<ClaimCandidate>& c, std::size_t from, bool forward) {
  const std::size_t n = c.size();
  for (std::size_t step = 1; step < n; ++step) {
    const std::size_t i = forward ? (from + step) % n : (from + n - step) % n;
    if (!c[i].controlled.controller) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> reclaim_target(const std::vector<ClaimCandidate>& c, ClientId sender) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const ControlledBy& by = c[i].controlled;
    // One without a release time cannot be ranked here, but first_claim_target may still pick it.
    if (by.controller || by.last_controller != sender.bits || !by.released_at) continue;
    // Only a strictly later release replaces the best, so at equal times the lower position stays.
    if (!best || *by.released_at > *c[*best].controlled.released_at) best = i;
  }
  return best;
}

std::optional<std::size_t> first_claim_target(const std::vector<ClaimCandidate>& c) {
  std::optional<std::size_t> best;
  // Tuples compare left to right and false sorts before true: never driven comes first, then
  // driven without a release time, then the earliest release, with the position breaking ties. If
  // A was released at 10:00, B at 09:00 and C was never driven, the choice is C, then B, then A.
  auto key = [&](std::size_t i) {
    const ControlledBy& by = c[i].controlled;
    return std::tuple(by.last_controller.has_value(), by.released_at.has_value(),
                      by.released_at.value_or(UtcDateTime{}), i);
  };
  for (std::size_t i = 0; i < c.size(); ++i)
    if (!c[i].controlled.controller && (!best || key(i) < key(*best))) best = i;
  return best;
}

void send_to(World& world, ClientId who, auto event) {
  using E = decltype(event);
  world.write_message(ToClients<E>{SendMode::direct(who), std::move(event)});
}

// Expects an entity from claim_candidates, whose query guarantees the ControlledBy.
// last_controller is what lets reclaim_target find this mekframe after a release. released_at
// keeps its old value, which the target rules ignore while a controller is set.
void take_mekframe(World& world, const ClaimCandidate& c, ClientId sender) {
  auto* by = world.get_mut<ControlledBy>(c.entity);
  by->controller = sender.bits;
  by->last_controller = sender.bits;
  send_to(world, sender, MekframeClaimed{c.id});
}

// Where the mekframe's first-person camera sits in the world.
glm::vec3 camera_position(const Transform& t) { return t.translation + t.rotation * (kMekframeCameraOffset * t.scale); }

bool site_within_reach(World& world, Entity mekframe, const glm::ivec3& cell) {
  const auto* t = world.get<Transform>(mekframe);
  if (!t) return false;
  const glm::vec3 origin = camera_position(*t);
  std::optional<Entity> marker;
  for (auto [e, data] : world.query<Entity, const ExtractionSiteMarkerData&>())
    if (data.grid_position == cell) marker = e;
  const auto* physics = world.get_resource<tw::physics::PhysicsWorld>();
  // With no marker entity or no physics world there is nothing to cast against, so the plain
  // distance to the marker's computed position decides.
  if (!marker || !physics) return glm::distance(origin, extraction_marker_position(cell)) <= kHandMiningReach;
  const glm::vec3 towards = world.get<Transform>(*marker)->translation - origin;
  // The mask limits the ray to the marker layer, so reach is counted to the collider it hits, not
  // to the marker's centre.
  const auto hit = physics->cast_ray(origin, towards, kHandMiningReach, true,
                                     tw::physics::QueryFilter::from_mask(kExtractionMarkerMembership));
  // The collider may sit on a descendant of the marker, hence the climb to its ancestor. Hitting a
  // different marker first counts as out of reach.
  return hit && marker_ancestor(world, hit->entity) == marker;
}

}  // namespace

// The order of the rules matters: a sender who already drives one can only cycle, and reclaiming
// comes before a first claim. An empty list is answered first, and release is set only for Cycled.
ClaimDecision decide_claim(const std::vector<ClaimCandidate>& c, ClientId sender, bool forward) {
  using K = ClaimDecision::Kind;
  if (c.empty()) return {K::NoMekframes, {}, {}};
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (!drives(c[i].controlled, sender)) continue;
    const auto target = cycle_target(c, i, forward);
    // With no other free mekframe, nothing is released, so the sender keeps the current one.
    if (!target) return {K::CannotCycle, {}, {}};
    return {K::Cycled, i, target};
  }
  if (auto r = reclaim_target(c, sender)) return {K::Reclaimed, {}, r};
  if (auto f = first_claim_target(c)) return {K::Claimed, {}, f};
  return {K::CannotClaim, {}, {}};
}

std::optional<Entity> controlled_mekframe_of(World& world, ClientId sender) {
  for (auto [e, by] : world.query<Entity, const ControlledBy&, With<Mekframe>>())
    if (drives(by, sender)) return e;
  return std::nullopt;
}

std::optional<glm::vec3> movement_from_input(const MekframeMovementInput& in, float speed) {
  glm::vec3 d = in.direction;
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || !std::isfinite(in.yaw) ||
      std::abs(in.yaw) > kMaxMovementYaw)
    return std::nullopt;
  // Squares are summed in double: a finite float near 3e38 would overflow to infinity when squared
  // as float, while about 1e77 fits a double. A direction of (3, 0, 4) gives q = 25 and becomes
  // (0.6, 0, 0.8); at speed 2 the result is (1.2, 0, 1.6). Shorter directions keep their length
  // and so move slower.
  const double q = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
  if (q > 1.0) d = glm::vec3(glm::dvec3(d) / std::sqrt(q));
  return d * speed;
}

void release_mekframe(World& world, Entity mekframe) {
  if (auto* by = world.get_mut<ControlledBy>(mekframe)) {
    by->controller.reset();
    by->released_at = UtcDateTime::now();
  }
  // The last input stays in the controller until overwritten, so it is cleared here, or the
  // mekframe would carry on with it undriven.
  if (auto* c = world.get_mut<MekframeController>(mekframe)) {
    c->movement = glm::vec3(0.0f);
    c->jump = false;
  }
}

void handle_claim_mekframe_request(World& world, ClientId sender, const ClaimMekframeRequest& request) {
  using K = ClaimDecision::Kind;
  const auto list = claim_candidates(world);
  const ClaimDecision d = decide_claim(list, sender, request.forward);
  const std::string who = sender.to_string();
  switch (d.kind) {
    case K::NoMekframes:
      logger()->warn("No mekframes available for {}", who);
      return;
    case K::CannotCycle:
      logger()->info("{} cannot cycle: no other available mekframes", who);
      send_to(world, sender, NoMekframeAvailable{});
      return;
    case K::CannotClaim:
      logger()->info("{} cannot claim: no available mekframes", who);
      send_to(world, sender, NoMekframeAvailable{});
      return;
    case K::Cycled:
      // Both positions refer to the snapshot, so the release does not disturb the take, and they
      // differ because cycle_target skips its start.
      release_mekframe(world, list[*d.release].entity);
      logger()->trace("{} released mekframe id={}", who, list[*d.release].id);
      take_mekframe(world, list[*d.take], sender);
      logger()->info("{} cycled to mekframe id={}", who, list[*d.take].id);
      return;
    case K::Reclaimed:
      take_mekframe(world, list[*d.take], sender);
      logger()->info("{} reclaimed mekframe id={}", who, list[*d.take].id);
      return;
    case K::Claimed:
      take_mekframe(world, list[*d.take], sender);
      logger()->info("{} claimed mekframe id={}", who, list[*d.take].id);
      return;
  }
}

void handle_release_mekframe_request(World& world, ClientId sender) {
  const auto mekframe = controlled_mekframe_of(world, sender);
  if (!mekframe) return;
  release_mekframe(world, *mekframe);
  logger()->info("{} released mekframe", sender.to_string());
}

void handle_movement_input(World& world, ClientId sender, const MekframeMovementInput& in) {
  const auto mekframe = controlled_mekframe_of(world, sender);
  if (!mekframe) return;
  auto* controller = world.get_mut<MekframeController>(*mekframe);
  if (!controller) return;
  // The result is computed in full before any write, so refused input leaves movement, jump and
  // rotation as they were.
  const auto movement = movement_from_input(in, controller->speed);
  if (!movement) {
    logger()->warn("MekframeMovementInput from {}: refused non-finite or out-of-range input", sender.to_string());
    return;
  }
  controller->movement = *movement;
  controller->jump = in.jump;
  // The yaw is absolute: it replaces the whole rotation instead of adding to it, so repeated
  // inputs do not accumulate.
  if (auto* t = world.get_mut<Transform>(*mekframe)) t->rotation = glm::angleAxis(in.yaw, glm::vec3(0, 1, 0));
}

void handle_start_mining_request(World& world, ClientId sender, const StartMiningRequest& request) {
  const std::string who = sender.to_string();
  const glm::ivec3 cell = request.grid_position;
  const auto* sites = world.get_resource<ExtractionLocations>();
  const ExtractionSite* site = sites ? sites->site_at(cell) : nullptr;
  if (!site) {
    logger()->warn("StartMiningRequest from {}: no extraction site at ({}, {}, {})", who, cell.x, cell.y, cell.z);
    return;
  }
  std::optional<Entity> mekframe;
  // Without<MekframeMiningTask> makes a mekframe that is already mining invisible here, so a
  // second request cannot restart its task.
  for (auto [e, by] : world.query<Entity, const ControlledBy&, With<Mekframe>, Without<MekframeMiningTask>>())
    if (drives(by, sender)) {
      mekframe = e;
      break;
    }
  if (!mekframe) {
    logger()->warn("StartMiningRequest from {}: no controlled mekframe found (or already mining)", who);
    return;
  }
  if (!site_within_reach(world, *mekframe, cell)) {
    logger()->warn("StartMiningRequest from {}: extraction site at ({}, {}, {}) is beyond {} m", who, cell.x, cell.y,
                   cell.z, kHandMiningReach);
    return;
  }
  // Hand mining is given twice the site's cycle time: a 3 s cycle makes a 6 s task.
  world.insert(*mekframe, MekframeMiningTask{site->resource, 2.0f * site->cycle_time_secs, 0.0f});
  logger()->info("{} started mining {} at ({}, {}, {})", who, item_type_id(site->resource), cell.x, cell.y, cell.z);
}

void handle_stop_mining_request(World& world, ClientId sender) {
  for (auto [e, by] : world.query<Entity, const ControlledBy&, With<MekframeMiningTask>>()) {
    if (!drives(by, sender)) continue;
    // The handler returns straight after the removal instead of iterating on over a query whose
    // entities it has just changed.
    world.remove<MekframeMiningTask>(e);
    logger()->info("{} stopped mining", sender.to_string());
    return;
  }
}

void add_mekframe_requests(tw::app::App& app) {
  using tw::replication::Channel;
  // Another feature may have added the plugin already; the check avoids adding it twice.
  if (!app.is_plugin_added<tw::replication::ReplicationPlugin>()) app.add_plugins(tw::replication::ReplicationPlugin{});
  using S = ReplicationSlot;
  using tw::app::App;
  using tw::replication::add_client_message;
  using tw::replication::add_server_event;
  // Movement alone may be lost: each message carries direction, yaw and jump in full, so the next
  // one makes up for it. The requests and answers below are sent once per event and need reliable,
  // ordered delivery.
  fill_replication_slot(app, S::kMekframeMovementInput,
                        [](App& a) { add_client_message<MekframeMovementInput>(a, Channel::Unreliable); });
  fill_replication_slot(app, S::kClaimMekframeRequest,
                        [](App& a) { add_client_message<ClaimMekframeRequest>(a, Channel::ReliableOrdered); });
  fill_replication_slot(app, S::kReleaseMekframeRequest,
                        [](App& a) { add_client_message<ReleaseMekframeRequest>(a, Channel::ReliableOrdered); });
  fill_replication_slot(app, S::kMekframeClaimed,
                        [](App& a) { add_server_event<MekframeClaimed>(a, Channel::ReliableOrdered); });
  fill_replication_slot(app, S::kNoMekframeAvailable,
                        [](App& a) { add_server_event<NoMekframeAvailable>(a, Channel::ReliableOrdered); });
  fill_replication_slot(app, S::kStartMiningRequest,
                        [](App& a) { add_client_message<StartMiningRequest>(a, Channel::ReliableOrdered); });
  fill_replication_slot(app, S::kStopMiningRequest,
                        [](App& a) { add_client_message<StopMiningRequest>(a, Channel::ReliableOrdered); });
  receive_client_requests<ClaimMekframeRequest>(app, handle_claim_mekframe_request);
  receive_client_requests<ReleaseMekframeRequest>(app, handle_release_mekframe_request);
  receive_client_requests<MekframeMovementInput>(app, handle_movement_input);
  receive_client_requests<StartMiningRequest>(app, handle_start_mining_request);
  receive_client_requests<StopMiningRequest>(app, handle_stop_mining_request);
}

}  // namespace tarn
