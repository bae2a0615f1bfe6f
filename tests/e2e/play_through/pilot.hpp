// A mekframe piloted by eye: the view read through the editor link, turned with the mouse and walked with W
// until it looks at or stands where the test wants.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "ui_driver.hpp"

namespace e2e {

class Pilot : public UiDriver {
 protected:
  static constexpr const char* kMekframeActive = "tarn::ActiveMekFrame";
  std::map<std::uint16_t, std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>>> pilots_;

  // The overview camera's view, or the piloted mekframe's (its camera is a child of the body).
  std::optional<View> view() {
    if (const auto& known = pilots_[editor_port_])
      if (const auto v = piloted_view(*known)) return v;
    if (const auto pilot = piloted()) return piloted_view(*pilot);
    const auto cam = entity_with("tarn::GlobalCamera");
    const auto c = cam ? pose(*cam) : std::nullopt;
    if (!c) return std::nullopt;
    return View{c->at, rotate(c->rotation, {0, 0, -1})};
  }

  // The view of `pilot` while its body still carries the marker, asked in one frame: a slow frame answers one
  // batch of calls as fast as one call.
  std::optional<View> piloted_view(const std::pair<std::uint64_t, std::optional<std::uint64_t>>& pilot) {
    if (!pilot.second) return std::nullopt;
    auto transform = [](std::uint64_t e) { return json{{"entity", e}, {"components", {kTransform}}}; };
    auto r = rpc_batch({{"entities.get", {{"entity", pilot.first}}},
                        {"components.get", transform(pilot.first)},
                        {"components.get", transform(*pilot.second)}});
    const json& cs = r[0]["components"];
    if (!cs.is_array() || std::find(cs.begin(), cs.end(), kMekframeActive) == cs.end()) return std::nullopt;
    const auto b = pose_of(r[1]["components"][kTransform]);
    const auto c = pose_of(r[2]["components"][kTransform]);
    if (!b || !c) return std::nullopt;
    return View{add(b->at, rotate(b->rotation, c->at)), rotate(b->rotation, rotate(c->rotation, {0, 0, -1}))};
  }

  // The piloted mekframe and its camera, if any. The whole entity list is long and slow to answer, so the pair
  // found last in this game is kept while its body still carries the marker.
  std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> piloted() {
    auto& known = pilots_[editor_port_];
    if (known) {
      const json cs = rpc("entities.get", {{"entity", known->first}})["result"]["components"];
      if (cs.is_array() && std::find(cs.begin(), cs.end(), kMekframeActive) != cs.end() && known->second) return known;
    }
    known.reset();
    if (const auto body = entity_with(kMekframeActive)) known = {*body, entity_with("tarn::MekframeCamera", kMekframe)};
    return known;
  }

  // Turns the view onto `target` with the mouse, as a player corrects by eye: move, look again, correct. The
  // pointer is set back to the window's middle before each move, so the screen's edge never swallows motion.
  bool look_at(const Vec3& target, double tolerance = 0.03) {
    for (int i = 0; i < 16; ++i) {
      const auto v = view();
      if (!v) return false;
      const double want_heading = std::atan2(target.x - v->eye.x, target.z - v->eye.z);
      const double want_pitch = std::atan2(target.y - v->eye.y, flat_distance(target, v->eye));
      const double dh = wrapped(v->heading() - want_heading), dp = v->pitch() - want_pitch;
      if (std::abs(dh) < tolerance && std::abs(dp) < tolerance) return true;
      const int dx = int(std::lround(dh / kMouseLook)), dy = int(std::lround(dp / kMouseLook));
      xdo("mousemove 640 400");
      std::this_thread::sleep_for(300ms);
      xdo("mousemove_relative -- " + std::to_string(std::clamp(dx, -600, 600)) + " " +
          std::to_string(std::clamp(dy, -350, 350)));
      settle_view(*v);
    }
    return false;
  }

  // Waits (bounded) until the view has moved since `before`, then a little longer for the frame to show it.
  void settle_view(const View& before) {
    for (auto end = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(400ms);
      const auto now = view();
      if (now && (std::abs(now->heading() - before.heading()) > 1e-4 || std::abs(now->pitch() - before.pitch()) > 1e-4))
        break;
    }
    std::this_thread::sleep_for(400ms);
  }

  // Walks the mekframe towards `target` with W held, steering with the mouse, until its eye is within `reach`
  // metres (flat) or the ground ahead stops it.
  bool walk_to(const Vec3& target, double reach) {
    if (!look_at({target.x, target.y + 1.0, target.z}, 0.08)) return false;
    xdo("search --name Tarnwright windowfocus --sync keydown w");
    double best = 1e9;
    auto last_gain = std::chrono::steady_clock::now();
    bool reached = false;
    for (auto end = std::chrono::steady_clock::now() + 400s; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(700ms);
      const auto v = view();
      if (!v) break;
      const double d = flat_distance(v->eye, target);
      if (d <= reach) {
        reached = true;
        break;
      }
      if (d < best - 0.2) {
        best = d;
        last_gain = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last_gain > 15s) {
        break;
      }
      const double dh = wrapped(v->heading() - std::atan2(target.x - v->eye.x, target.z - v->eye.z));
      if (std::abs(dh) > 0.1) xdo("mousemove_relative -- " + std::to_string(int(std::lround(dh / kMouseLook))) + " 0");
    }
    xdo("keyup w");
    std::this_thread::sleep_for(1s);
    const auto v = view();
    return reached || (v && flat_distance(v->eye, target) < reach + 1.0);
  }

  // Looks at a building, `up` metres above its origin, as a player turns back to something built.
  bool look_at_building(const json& building, double up) {
    const auto p = pose(building.get<std::uint64_t>());
    return p && look_at({p->at.x, p->at.y + up, p->at.z}, 0.02);
  }

  // Looks at a point on the ground `ahead` metres in front of the mekframe's eye and `right` to its right.
  bool look_at_ground(double ahead, double right) {
    const auto v = view();
    return v && look_at_ground(*v, ahead, right);
  }

  // The same, measured from an earlier view `from`, as a player places things around where they first looked.
  bool look_at_ground(const View& from, double ahead, double right) {
    const double h = from.heading();
    const Vec3 f{std::sin(h), 0, std::cos(h)};
    const Vec3 r{-f.z, 0, f.x};
    return look_at({from.eye.x + f.x * ahead + r.x * right, 2.0, from.eye.z + f.z * ahead + r.z * right}, 0.02);
  }

  // Sets `mekframe` down at `at`, two metres above `level`, as the walk there would end. The copy asked must
  // be the one that moves it (single player, or the host).
  bool set_down(const json& mekframe, const Cell& at, double level) {
    json body = rpc("components.get", {{"entity", mekframe}, {"components", {kTransform}}})["result"]["components"];
    if (!body.contains(kTransform)) return false;
    const double y = level + 2.0;
    auto& translation = body[kTransform]["translation"];
    translation = translation.is_array() ? json{at.x, y, at.z} : json{{"x", at.x}, {"y", y}, {"z", at.z}};
    if (!rpc("components.insert", {{"entity", mekframe}, {"components", body}}).contains("result")) return false;
    std::this_thread::sleep_for(2s);  // until it has settled on the ground
    return true;
  }
};

}  // namespace e2e
