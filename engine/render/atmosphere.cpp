// Atmosphere maths: single scattering of sunlight by Rayleigh and Mie layers over a spherical planet. The GPU
// pass (shaders/atmosphere.glsl) marches the same steps; tests compare it with these functions.
#include <algorithm>
#include <cmath>

#include "render/render.hpp"

namespace tw::render {

namespace {

constexpr float kPi = 3.14159265f;

struct Densities {
  float rayleigh, mie;
};
Densities densities_at(const ScatteringMedium& m, float altitude) {
  const float h = std::max(altitude, 0.0f);
  return {std::exp(-h / m.rayleigh_scale_height), std::exp(-h / m.mie_scale_height)};
}
glm::vec3 extinction(const ScatteringMedium& m, Densities d) {
  return m.rayleigh_scattering * d.rayleigh + glm::vec3(m.mie_scattering + m.mie_absorption) * d.mie;
}

// Distance along `dir` from `p` (planet centre at the origin) to the sphere of radius r; none when missed or
// behind. `far_hit` picks the exit point instead of the entry.
float sphere_distance(glm::vec3 p, glm::vec3 dir, float r, bool far_hit) {
  const float b = glm::dot(p, dir);
  const float l = glm::length(p);
  const float disc = b * b - (l - r) * (l + r);  // factored: |p| and r are both near the planet radius
  if (disc < 0.0f) return -1.0f;
  const float s = std::sqrt(disc);
  return far_hit ? -b + s : -b - s;
}

// Length of the view march: up to `distance`, the ground or the top of the atmosphere.
float march_length(const Atmosphere& a, glm::vec3 p, glm::vec3 dir, float distance) {
  float len = std::max(sphere_distance(p, dir, a.top_radius, true), 0.0f);
  const float ground = sphere_distance(p, dir, a.bottom_radius, false);
  if (ground > 0.0f) len = std::min(len, ground);
  return std::min(len, distance);
}

}  // namespace

glm::vec3 atmosphere_transmittance(const Atmosphere& a, const ScatteringMedium& m, float altitude, float cos_zenith) {
  const glm::vec3 p(0.0f, a.bottom_radius + std::max(altitude, 0.0f), 0.0f);
  const float mu = std::clamp(cos_zenith, -1.0f, 1.0f);
  const glm::vec3 dir(std::sqrt(1.0f - mu * mu), mu, 0.0f);
  if (sphere_distance(p, dir, a.bottom_radius, false) > 0.0f) return glm::vec3(0.0f);
  const float len = std::max(sphere_distance(p, dir, a.top_radius, true), 0.0f);
  constexpr int kSteps = 40;
  glm::vec3 depth(0.0f);
  for (int i = 0; i < kSteps; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / kSteps * len;
    depth += extinction(m, densities_at(m, glm::length(p + dir * t) - a.bottom_radius)) * (len / kSteps);
  }
  return glm::exp(-depth);
}

AtmosphereSample atmosphere_scattering(const Atmosphere& a, const ScatteringMedium& m, float altitude,
                                       glm::vec3 view_dir, glm::vec3 to_sun, float distance) {
  AtmosphereSample out;
  const glm::vec3 eye(0.0f, a.bottom_radius + std::max(altitude, 0.0f), 0.0f);
  const float len = march_length(a, eye, view_dir, distance);
  if (!(len > 0.0f)) return out;
  const float c = glm::dot(view_dir, to_sun);
  const float rayleigh_phase = 3.0f / (16.0f * kPi) * (1.0f + c * c);
  const float g = m.mie_asymmetry;
  const float mie_phase = 3.0f / (8.0f * kPi) * (1.0f - g * g) * (1.0f + c * c) /
                          ((2.0f + g * g) * std::pow(std::max(1.0f + g * g - 2.0f * g * c, 1e-6f), 1.5f));
  // Steps grow quadratically away from the eye: dense where the air is dense along near-horizontal rays.
  constexpr int n = kAtmosphereViewSteps;
  for (int i = 0; i < n; ++i) {
    const float fi = static_cast<float>(i);
    const float t = len * (fi + 0.5f) * (fi + 0.5f) / (n * n);
    const float dt = len * (2.0f * fi + 1.0f) / (n * n);
    const glm::vec3 p = eye + view_dir * t;
    const float r = glm::length(p);
    const Densities d = densities_at(m, r - a.bottom_radius);
    const glm::vec3 sigma = extinction(m, d);
    const glm::vec3 sun = atmosphere_transmittance(a, m, r - a.bottom_radius, glm::dot(p / r, to_sun));
    const glm::vec3 scatter =
        (m.rayleigh_scattering * d.rayleigh * rayleigh_phase + glm::vec3(m.mie_scattering * d.mie * mie_phase)) * sun;
    const glm::vec3 step_t = glm::exp(-sigma * dt);
    // Integrated over the step with its own attenuation, so long steps do not over-brighten.
    out.inscattering += out.transmittance * scatter * (glm::vec3(1.0f) - step_t) / glm::max(sigma, glm::vec3(1e-12f));
    out.transmittance *= step_t;
  }
  return out;
}

void insert_atmosphere(ecs::EntityCommands& e, ScatteringMedium medium, Atmosphere atmosphere) {
  const ecs::Entity id = e.id();
  // Queued: the medium goes into the world's store (made on first use) once the entity's own commands applied.
  e.commands().queue([id, medium, atmosphere](ecs::World& w) mutable {
    if (!w.contains(id)) return;
    if (!w.contains_resource<ScatteringMedia>()) w.init_resource<ScatteringMedia>();
    atmosphere.medium = w.resource_mut<ScatteringMedia>().add(medium);
    w.insert(id, std::tuple{atmosphere, Owned<ScatteringMedium>{atmosphere.medium}});
  });
}

}  // namespace tw::render
