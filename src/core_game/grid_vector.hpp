#pragma once
// The integer grid vector as every format writes it: the tuple record "IVec3" of x, y and z.
#include <glm/vec3.hpp>

#include "serial/schema.hpp"

namespace tw::serial {

constexpr auto tw_describe(Tag<glm::ivec3>) {
  return tuple_record<glm::ivec3>("IVec3", &glm::ivec3::x, &glm::ivec3::y, &glm::ivec3::z)
      .expecting("a sequence of 3 i32 values");
}

}  // namespace tw::serial
