#pragma once
// Where a described type sits in the module tree and which type data its registration carries. Light enough for
// any type's header:
//   TW_RECORD(Building, kind, width, height, depth)
//   TW_REFLECT(Building, "tarnwright::core_game::building_management::components",
//              tw::reflect::kComponent | tw::reflect::kSerialize)
// names it `tarnwright::core_game::building_management::components::Building`. Its start-up registration is one
// TW_REFLECT_REGISTER(Building) line in a source file of the module that owns it (type_info.hpp).
#include <cstdint>
#include <string_view>

#include "serial/schema.hpp"

namespace tw::reflect {

inline constexpr std::uint32_t kComponent = 1;  // insert, read, apply onto, remove and copy as a component
inline constexpr std::uint32_t kSerialize = 2;  // written and read in the type's own derived encoding
inline constexpr std::uint32_t kDefault = 4;    // builds its default value (T{})
// From-reflect starts from T{} and keeps the default of every field that is missing or does not convert.
inline constexpr std::uint32_t kFromReflectKeepsDefaults = 8;
// A tuple record that reflection sees as a plain tuple of its fields (a cell offset written as a bare triple).
inline constexpr std::uint32_t kReflectAsTuple = 16;
// An app state (a unit enum run by app::State<T>): its registration reads the world's State<T> resource.
inline constexpr std::uint32_t kState = 32;

struct Traits {
  std::string_view module;  // "tarnwright::core_game::power::components"
  std::uint32_t data = 0;
};

}  // namespace tw::reflect

// At namespace scope in the type's own namespace, after its descriptor.
#define TW_REFLECT(Type, module, data)                                                          \
  [[maybe_unused]] constexpr ::tw::reflect::Traits tw_reflect_traits(::tw::serial::Tag<Type>) { \
    return ::tw::reflect::Traits{module, data};                                                 \
  }
