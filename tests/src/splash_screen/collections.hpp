#pragma once
// Glyph collections whose every field holds its own in-memory image, so a lookup's result names its key.
#include <string>
#include <tuple>

#include "asset/server.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn::testing {

template <class C>
C distinct_collection(const tw::asset::AssetServer& server) {
  C c{};
  std::apply([&](const auto&... f) { ((c.*(f.member) = server.add(tw::asset::Image{})), ...); }, C::fields());
  return c;
}

// The key of the field holding `h`, or "" when none does.
template <class C>
std::string key_of(const C& c, const tw::asset::Handle<tw::asset::Image>& h) {
  std::string out;
  std::apply([&](const auto&... f) { ((out = (c.*(f.member)).id() == h.id() && h ? std::string(f.key) : out), ...); },
             C::fields());
  return out;
}

}  // namespace tarn::testing
