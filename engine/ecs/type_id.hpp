#pragma once
// Dense run-time ids for C++ types, used to index component pools, resources and events.
#include <cstdint>
#include <string_view>

namespace tw::ecs {

using TypeId = std::uint32_t;
inline constexpr TypeId kInvalidTypeId = 0xFFFFFFFFu;

namespace detail {
TypeId next_type_id() noexcept;

template <class T>
constexpr std::string_view raw_type_name() noexcept {
  std::string_view s = __PRETTY_FUNCTION__;
  const std::string_view key = "T = ";
  auto b = s.find(key);
  if (b == std::string_view::npos) return s;
  b += key.size();
  auto e = s.find_first_of(";]", b);
  return s.substr(b, e - b);
}
}  // namespace detail

// Ids are handed out on first use; they are dense so they can index vectors.
template <class T>
[[gnu::always_inline]] inline TypeId type_id() noexcept {
  static const TypeId id = detail::next_type_id();
  return id;
}

// Readable type name for logs and errors ("tw::ecs::Name").
template <class T>
constexpr std::string_view type_name() noexcept {
  return detail::raw_type_name<T>();
}

}  // namespace tw::ecs
