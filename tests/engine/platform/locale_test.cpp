/*
 * Checks how locale names become language ids and how a shipped language is picked from
 * environment variables. The second test chains the steps: preferred_locales reads the variables
 * through a lookup, and negotiate_language matches the result against the available ids or returns
 * the fallback.
 */
#include "platform/locale.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tw::platform;

TEST(Locale, ParsesPosixAndBcp47Forms) {
  struct Case {
    const char* text;
    std::optional<std::string> parsed;
  };
  // Separator and letter case are normalised, while an encoding or modifier is dropped: "DE_de"
  // gives de-DE and "pt_BR@euro" gives pt-BR.
  const Case cases[] = {
      {"de_DE.UTF-8", "de-DE"},   {"en_US", "en-US"},           {"de-DE", "de-DE"},        {"en", "en"},
      {"pt_BR@euro", "pt-BR"},    {"sr_Latn_RS", "sr-Latn-RS"}, {"es_419", "es-419"},      {"DE_de", "de-DE"},
      {"C", std::nullopt},        {"POSIX", std::nullopt},      {"C.UTF-8", std::nullopt}, {"", std::nullopt},
      {"de_DEU_x", std::nullopt}, {"1a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = parse_language_id(c.text);
    EXPECT_EQ(id ? std::optional<std::string>(id->to_string()) : std::nullopt, c.parsed) << c.text;
  }
}

TEST(Locale, NegotiatesAgainstShippedLanguages) {
  const std::vector<LanguageId> available = {*parse_language_id("en-US"), *parse_language_id("de-DE")};
  const LanguageId fallback = *parse_language_id("en-US");
  struct Case {
    std::map<std::string, std::string> env;
    const char* expected;
  };
  // A shipped language matches across regions, so de_AT gives de-DE. LANGUAGE is a colon-separated
  // list that outranks LANG: "fr:de" passes over fr, which is not available, and settles on de-DE.
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"LANG", "de_AT.UTF-8"}}, "de-DE"},
      {{{"LANG", "fr_FR.UTF-8"}}, "en-US"},
      {{{"LANG", "C"}}, "en-US"},
      {{}, "en-US"},
      {{{"LANGUAGE", "fr:de"}, {"LANG", "en_US.UTF-8"}}, "de-DE"},
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "en-US"},
      {{{"LC_MESSAGES", "de_CH"}, {"LANG", "en_US"}}, "de-DE"},
  };
  for (const auto& c : cases) {
    auto vars = c.env;
    EnvLookup env = [vars](const char* n) -> std::optional<std::string> {
      auto it = vars.find(n);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(negotiate_language(preferred_locales(env), available, fallback).to_string(), c.expected);
  }
}
