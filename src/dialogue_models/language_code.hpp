#pragma once
// The languages of the game's texts and voices, shared by the dialogue records, the story layer and the
// settings. Each language reads from its variant name or its tag ("EnUS" or "en-US"); written out it is the
// variant name where the format needs an identifier (RON) and the tag elsewhere (language_code_tag).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "serial/schema.hpp"

namespace tarn {

enum class LanguageCode : std::uint8_t { EnUS, DeDE };

inline constexpr std::size_t kLanguageCodeCount = 2;

// Four accepted spellings, in the order error messages list them. The first spelling of each language, its
// variant name, is what the described formats write (RON needs an identifier); the settings file writes the tag
// through its own record. The index forms (wire, by-index readers) count languages, not spellings: EnUS 0,
// DeDE 1, as language_code_ordinal.
constexpr auto tw_describe(tw::serial::Tag<LanguageCode>) {
  using tw::serial::VariantName;
  return tw::serial::unit_enum<LanguageCode>("LanguageCode",
                                             VariantName<LanguageCode>{LanguageCode::EnUS, "EnUS", "EnUS"},
                                             VariantName<LanguageCode>{LanguageCode::EnUS, "EnUS", "en-US"},
                                             VariantName<LanguageCode>{LanguageCode::DeDE, "DeDE", "DeDE"},
                                             VariantName<LanguageCode>{LanguageCode::DeDE, "DeDE", "de-DE"});
}

inline constexpr std::size_t language_code_ordinal(LanguageCode l) { return static_cast<std::size_t>(l); }
std::optional<LanguageCode> language_code_from_ordinal(std::size_t ordinal);

// "EnUS" — how logs and messages show a language.
std::string_view language_code_name(LanguageCode l);
// "en-US" — the tag the settings file writes.
std::string_view language_code_tag(LanguageCode l);
// Exactly "EnUS", "en-US", "DeDE" or "de-DE".
std::optional<LanguageCode> parse_language_code(std::string_view text);

}  // namespace tarn
