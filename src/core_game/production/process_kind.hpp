#pragma once
// Which kind of machine runs a recipe; written in files by the variant name.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "serial/schema.hpp"

namespace tarn {

enum class ProcessKind : std::uint8_t { Smelting, Fabrication, Refining, Assembling, Extraction, Handcrafted };
TW_ENUM(ProcessKind, Smelting, Fabrication, Refining, Assembling, Extraction, Handcrafted)

inline constexpr std::size_t kProcessKindCount = 6;

inline constexpr std::size_t process_kind_ordinal(ProcessKind k) { return static_cast<std::size_t>(k); }
std::optional<ProcessKind> process_kind_from_ordinal(std::size_t ordinal);
std::string_view process_kind_name(ProcessKind k);
std::optional<ProcessKind> try_process_kind_from_name(std::string_view name);

}  // namespace tarn
