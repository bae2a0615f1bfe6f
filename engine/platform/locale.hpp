#pragma once
// The user's preferred locales and negotiation against the languages the game ships.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dirs.hpp"

namespace tw::platform {

// A parsed language identifier: language, optional script and region ("de-DE", "sr-Latn-RS", "en").
struct LanguageId {
  std::string language;  // lower case, 2 or 3 letters
  std::string script;    // title case, 4 letters, or empty
  std::string region;    // upper case, 2 letters or 3 digits, or empty
  std::string to_string() const;
  bool operator==(const LanguageId&) const = default;
};

// Parses "de_DE.UTF-8", "de-DE", "en", "pt_BR@euro"; encoding and modifier are dropped. "C", "POSIX" and malformed
// tags give nothing.
std::optional<LanguageId> parse_language_id(std::string_view text);

// Preferred locales in order: each entry of LANGUAGE (colon-separated), then LC_ALL, LC_MESSAGES, LANG.
// Entries that do not parse are left out; duplicates are kept once.
std::vector<LanguageId> preferred_locales(const EnvLookup& env = process_env());

// Filtering negotiation: every available language that a preferred locale matches, in order of preference, then the
// default when not already present. A preferred locale matches an available one exactly, or by language when the
// preferred one names no region or a different one. Returns the first result.
LanguageId negotiate_language(const std::vector<LanguageId>& preferred, const std::vector<LanguageId>& available,
                              const LanguageId& default_language);

// The machine's host name, or empty when it cannot be read.
std::string host_name();

}  // namespace tw::platform
