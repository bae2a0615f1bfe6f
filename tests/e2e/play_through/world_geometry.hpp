// Where things stand in a game's world as the editor link reports them: poses, views and ground cells.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "../game_executable.hpp"

namespace e2e {

// Where things stand in a game's world, read through its editor link, for aiming the mouse as a player aims by eye.
inline constexpr const char* kTransform = "tw::transform::Transform";
inline constexpr double kMouseLook = 0.002;  // radians per pixel of the default mouse sensitivity
inline constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
struct Quat {
  double x = 0, y = 0, z = 0, w = 1;
};
struct Pose {
  Vec3 at;
  Quat rotation;
};

// A reflected glm value is an object of its fields or a plain sequence of them.
inline double part(const json& v, const char* name, std::size_t index) {
  return v.is_array() ? v.at(index).get<double>() : v.at(name).get<double>();
}

inline std::optional<Pose> pose_of(const json& t) {
  if (!t.is_object() || !t.contains("translation") || !t.contains("rotation")) return std::nullopt;
  const json& p = t["translation"];
  const json& r = t["rotation"];
  return Pose{{part(p, "x", 0), part(p, "y", 1), part(p, "z", 2)},
              {part(r, "x", 0), part(r, "y", 1), part(r, "z", 2), part(r, "w", 3)}};
}

inline Vec3 rotate(const Quat& q, const Vec3& v) {
  // v + 2w(u × v) + 2u × (u × v), u the vector part.
  const Vec3 u{q.x, q.y, q.z};
  auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  const Vec3 c1 = cross(u, v);
  const Vec3 c2 = cross(u, c1);
  return {v.x + 2 * (q.w * c1.x + c2.x), v.y + 2 * (q.w * c1.y + c2.y), v.z + 2 * (q.w * c1.z + c2.z)};
}

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

inline double wrapped(double a) {
  while (a > kPi) a -= 2 * kPi;
  while (a < -kPi) a += 2 * kPi;
  return a;
}

inline double flat_distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The angle between two directions, in radians.
inline double angle_between(const Vec3& a, const Vec3& b) {
  const double d = a.x * b.x + a.y * b.y + a.z * b.z;
  return std::acos(std::clamp(d / (std::hypot(a.x, a.y, a.z) * std::hypot(b.x, b.y, b.z)), -1.0, 1.0));
}

// Where a camera is and which way it looks, in the world.
struct View {
  Vec3 eye;
  Vec3 forward;
  double heading() const { return std::atan2(forward.x, forward.z); }
  double pitch() const { return std::asin(std::clamp(forward.y, -1.0, 1.0)); }
};

// A point of the ground plane, as a footprint's centre or where the mekframe stands.
struct Cell {
  double x, z;
};

}  // namespace e2e
