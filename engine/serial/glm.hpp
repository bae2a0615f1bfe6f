#pragma once
// Descriptions of the glm vectors that records hold, so that every format writes them alike: glm::vec3 as the
// tuple record "Vec3" and glm::ivec3 as "IVec3", each of x, y and z, and glm::quat as "Quat" of x, y, z and w
// (whatever order glm keeps them in memory). Include it wherever a described record has a glm vector field.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "serial/schema.hpp"

namespace tw::serial {

constexpr auto tw_describe(Tag<glm::vec3>) {
  return tuple_record<glm::vec3>("Vec3", &glm::vec3::x, &glm::vec3::y, &glm::vec3::z)
      .expecting("a sequence of 3 f32 values");
}

constexpr auto tw_describe(Tag<glm::ivec3>) {
  return tuple_record<glm::ivec3>("IVec3", &glm::ivec3::x, &glm::ivec3::y, &glm::ivec3::z)
      .expecting("a sequence of 3 i32 values");
}

constexpr auto tw_describe(Tag<glm::quat>) {
  return tuple_record<glm::quat>("Quat", &glm::quat::x, &glm::quat::y, &glm::quat::z, &glm::quat::w)
      .expecting("a sequence of 4 f32 values");
}

}  // namespace tw::serial
