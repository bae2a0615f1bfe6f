#pragma once
// Ids of a described unit enum (TW_ENUM, TW_ENUM_RENAMED): the serialized id ("tier1_core"), the variant name
// ("Tier1Core"), the look-up by id and by ordinal. One naming rule for the callers' wrappers: a look-up that
// returns an optional is the stopping form's name with `try_` in front (`try_building_type_from_id` beside
// `building_type_from_id`, which stops on an unknown id).
//   std::string_view id = tw::serial::enum_id(BuildingType::Merger, "<invalid building>");   // "merger"
//   std::optional<BuildingType> t = tw::serial::try_enum_from_id<BuildingType>("merger");
#include <cstddef>
#include <optional>
#include <string_view>

#include "serial/schema.hpp"

namespace tw::serial {

template <class E>
inline constexpr std::size_t enum_count = desc_v<E>.variant_count;

// The serialized id of `v`; `invalid` for a value that is no variant (a corrupted enum value).
template <class E>
constexpr std::string_view enum_id(E v, std::string_view invalid) {
  const std::size_t i = desc_v<E>.index_of(v);
  return i < enum_count<E> ? desc_v<E>.variants[i].serialized : invalid;
}

// The variant name of `v`; `invalid` for a value that is no variant.
template <class E>
constexpr std::string_view enum_name(E v, std::string_view invalid) {
  const std::size_t i = desc_v<E>.index_of(v);
  return i < enum_count<E> ? desc_v<E>.variants[i].name : invalid;
}

// The variant whose serialized id is exactly `id` (case-sensitive), or none.
template <class E>
std::optional<E> try_enum_from_id(std::string_view id) {
  const std::size_t i = variant_index(desc_v<E>, id.data(), id.size());
  if (i >= enum_count<E>) return std::nullopt;
  return desc_v<E>.variants[i].value;
}

// The variant at `ordinal` in declaration order, or none past the last.
template <class E>
constexpr std::optional<E> enum_from_ordinal(std::size_t ordinal) {
  if (ordinal >= enum_count<E>) return std::nullopt;
  return desc_v<E>.variants[ordinal].value;
}

}  // namespace tw::serial
