/*
 * Turns a label such as "Scene12" into its index by cutting off the prefix and reading the
 * remaining characters as one decimal number. Any mismatch ends in stop_program with the path in
 * the message.
 */
#include "core_game/asset_handles/labels.hpp"

#include <limits>

#include <fmt/format.h>

#include "asset/handle.hpp"

namespace tarn {

std::size_t parse_label_index(std::string_view label, std::string_view prefix, std::string_view path) {
  if (label.substr(0, prefix.size()) != prefix)
    tw::asset::stop_program(fmt::format("Expected GLTF label prefix '{}' in '{}', got '{}'", prefix, path, label));
  std::string_view rest = label.substr(prefix.size());
  auto bad = [&]() {
    tw::asset::stop_program(fmt::format("Expected numeric index after '{}' in '{}', got '{}'", prefix, path, rest));
  };
  // A separate view, so the message still shows the text with its "+".
  std::string_view digits = rest;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) bad();
  std::size_t value = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') bad();
    std::size_t d = std::size_t(c - '0');
    // Tested before multiplying, because an unsigned overflow would silently wrap to a wrong
    // index.
    if (value > (kMax - d) / 10) bad();
    value = value * 10 + d;
  }
  return value;
}

}  // namespace tarn
