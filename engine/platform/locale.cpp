/*
 * Turns the user's locale settings into one of the languages on offer. preferred_locales collects
 * raw names from the environment and normalises them through parse_language_id, and
 * negotiate_language matches that ordered list against the available languages. Because parsing
 * fixes the letter case of each part, identifiers can be compared with plain equality afterwards.
 */
#include "platform/locale.hpp"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <climits>

namespace tw::platform {

std::string LanguageId::to_string() const {
  std::string s = language;
  if (!script.empty()) s += "-" + script;
  if (!region.empty()) s += "-" + region;
  return s;
}

namespace {

bool all_of(std::string_view s, int (*pred)(int)) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::optional<LanguageId> parse_language_id(std::string_view text) {
  // POSIX locale names carry an encoding (".UTF-8") and a modifier ("@euro") that are not part of the language.
  if (auto at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  // The modifier is cut first, then the encoding, so "pt_BR.UTF-8@euro" shrinks to "pt_BR".
  if (auto dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  if (text.empty()) return std::nullopt;

  std::vector<std::string_view> parts;
  size_t start = 0;
  // Running one step past the end stores the last part too, so parts always has at least one entry
  // and parts[0] below is valid. Doubled separators yield an empty part, which the length checks
  // reject.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '_' || text[i] == '-') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  LanguageId id;
  size_t i = 0;
  const auto lang = parts[i];
  if (lang.size() < 2 || lang.size() > 3 || !all_of(lang, std::isalpha)) return std::nullopt;
  for (char c : lang) id.language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ++i;
  // Length tells script from region: four letters are a script, while two letters or three digits
  // are a region. "sr_latn_rs" becomes sr, Latn, RS.
  if (i < parts.size() && parts[i].size() == 4 && all_of(parts[i], std::isalpha)) {
    for (size_t k = 0; k < 4; ++k) {
      const auto c = static_cast<unsigned char>(parts[i][k]);
      id.script += static_cast<char>(k == 0 ? std::toupper(c) : std::tolower(c));
    }
    ++i;
  }
  if (i < parts.size()) {
    const auto r = parts[i];
    if (r.size() == 2 && all_of(r, std::isalpha)) {
      for (char c : r) id.region += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (r.size() == 3 && all_of(r, std::isdigit)) {
      id.region = std::string(r);
    } else {
      return std::nullopt;
    }
    ++i;
  }
  // Variants are accepted (5-8 alphanumerics) but not kept: the game only distinguishes language and region.
  for (; i < parts.size(); ++i) {
    if (parts[i].size() < 4 || parts[i].size() > 8 || !all_of(parts[i], std::isalnum)) return std::nullopt;
  }
  return id;
}

std::vector<LanguageId> preferred_locales(const EnvLookup& env) {
  std::vector<std::string> raw;
  if (auto v = env("LANGUAGE"); v && !v->empty()) {
    size_t start = 0;
    for (size_t i = 0; i <= v->size(); ++i) {
      if (i == v->size() || (*v)[i] == ':') {
        // Empty entries are skipped, so "de::en" gives just de and en.
        if (i > start) raw.push_back(v->substr(start, i - start));
        start = i + 1;
      }
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env(name); v && !v->empty()) raw.push_back(*v);
  }
  std::vector<LanguageId> out;
  for (const auto& r : raw) {
    auto id = parse_language_id(r);
    // Duplicates are found after parsing, so "de_DE.UTF-8" and "de-DE" count as one and the
    // earlier position wins.
    if (id && std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
  }
  return out;
}

LanguageId negotiate_language(const std::vector<LanguageId>& preferred, const std::vector<LanguageId>& available,
                              const LanguageId& default_language) {
  std::vector<LanguageId> result;
  auto add = [&](const LanguageId& id) {
    if (std::find(result.begin(), result.end(), id) == result.end()) result.push_back(id);
  };
  for (const auto& want : preferred) {
    // Exact matches go first: for en-GB against en-US and en-GB, the looser loop alone would put
    // en-US in front.
    for (const auto& have : available) {
      if (want == have) add(have);
    }
    for (const auto& have : available) {
      // A script missing on either side is compatible with any, but two different ones never
      // match, so sr-Latn does not select sr-Cyrl.
      const bool script_ok = want.script.empty() || have.script.empty() || want.script == have.script;
      if (want.language == have.language && script_ok) add(have);
    }
  }
  // Adding the default last keeps it behind every match and guarantees that front() has an
  // element, even when both lists are empty.
  add(default_language);
  return result.front();
}

std::string host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The zeroed buffer and the length one short of its size keep the result terminated even if the
  // name is cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return std::string(buf);
}

}  // namespace tw::platform
