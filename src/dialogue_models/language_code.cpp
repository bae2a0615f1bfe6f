/*
 * Converts languages to and from ordinals, names and tags; numbers and spellings that match no
 * language come back as an empty optional.
 */
#include "dialogue_models/language_code.hpp"

namespace tarn {

std::optional<LanguageCode> language_code_from_ordinal(std::size_t ordinal) {
  if (ordinal >= kLanguageCodeCount) return std::nullopt;
  return static_cast<LanguageCode>(ordinal);
}

std::string_view language_code_name(LanguageCode l) {
  switch (l) {
    case LanguageCode::EnUS:
      return "EnUS";
    case LanguageCode::DeDE:
      return "DeDE";
  }
  return "<invalid language>";
}

std::string_view language_code_tag(LanguageCode l) {
  switch (l) {
    case LanguageCode::EnUS:
      return "en-US";
    case LanguageCode::DeDE:
      return "de-DE";
  }
  return "<invalid language>";
}

std::optional<LanguageCode> parse_language_code(std::string_view text) {
  constexpr auto& d = tw::serial::desc_v<LanguageCode>;
  const std::size_t i = tw::serial::variant_index(d, text.data(), text.size());
  if (i >= d.variant_count) return std::nullopt;
  // i counts spellings, not languages, so it must not be cast: "en-US" is entry 1, whose value is
  // EnUS, while ordinal 1 is DeDE.
  return d.variants[i].value;
}

}  // namespace tarn
