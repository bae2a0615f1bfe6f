#pragma once
// Enumerations whose TOML text has more than one accepted spelling ("percent_150" for percent150, "DeDE" for
// de-DE). The written form is the description's serialized name; reading takes every spelling of the table,
// in the string form or the one-entry-table form, with the unknown-variant message listing them all in the
// table's order.

#include <array>
#include <string>
#include <string_view>

#include "serial/schema_text.hpp"
#include "serial/toml_value.hpp"

namespace tarn {

template <class E>
struct Spelling {
  std::string_view text;
  E value;
};

template <class E, std::size_t N>
bool read_spelled_enum(const tw::serial::toml::Node& n, E& out, tw::serial::toml::ReadError& err,
                       const std::array<Spelling<E>, N>& spellings) {
  using tw::serial::ErrorKind;
  using Kind = tw::serial::toml::Node::Kind;
  auto fail = [&](ErrorKind k, std::string msg) {
    err = tw::serial::toml::ReadError{};
    err.kind = k;
    err.message = std::move(msg);
    return false;
  };
  auto select = [&](std::string_view name) {
    for (const auto& s : spellings) {
      if (s.text == name) {
        out = s.value;
        return true;
      }
    }
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) names[i] = spellings[i].text;
    return fail(ErrorKind::UnknownVariant,
                tw::serial::unknown_variant_text(name, tw::serial::expected_names(names.begin(), names.end())));
  };
  if (n.kind == Kind::String) return select(n.text);
  if (n.kind == Kind::Table) {
    if (n.items.empty()) return fail(ErrorKind::Custom, "wanted exactly 1 element, found 0 elements");
    if (n.items.size() > 1) return fail(ErrorKind::Custom, "wanted exactly 1 element, more than 1 element");
    if (!select(n.keys[0])) return false;
    const auto& payload = n.items[0];
    bool ok = true;
    if (payload.kind == Kind::Table) {
      if (!payload.items.empty()) ok = fail(ErrorKind::Custom, "expected empty table");
    } else if (payload.kind == Kind::Array) {
      if (!payload.items.empty()) ok = fail(ErrorKind::Custom, "expected empty array");
    } else {
      ok = fail(ErrorKind::Custom, "expected table, found " + tw::serial::toml::kind_word(payload));
    }
    if (!ok) {
      err.keys = {n.keys[0]};
      if (payload.has_span) err.span = payload.span;
    }
    return ok;
  }
  return fail(ErrorKind::Custom, "wanted string or table");
}

}  // namespace tarn
