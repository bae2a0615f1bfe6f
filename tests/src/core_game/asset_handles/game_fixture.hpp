#pragma once
// A headless app with the two loading states over a fixture table holding every path the collections and
// "fast.assets.ron" name.
#include <chrono>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "asset/dynamic.hpp"
#include "asset/loading_state.hpp"
#include "asset/plugin.hpp"
#include "core_game/asset_handles/canonical_gltf.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "engine/asset/fixtures.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn::testing {

// The fast asset file's text as shipped.
std::string shipped_fast_assets_text();

// Every definition file, dialogue library and trigger group as shipped (read from the source tree), and
// placeholders for the extraction markers' models.
void add_shipped_definitions(tw::asset::testing::FixtureTable& t);

// The shipped definitions, terrain files the library build accepts, and placeholder content for every other
// path of the sixteen collections and the 154 keys.
void add_game_content(tw::asset::testing::FixtureTable& t);

void build_game_app(tw::app::App& app, const tw::asset::EmbeddedTable& table);

// Steps frames until pred() holds; false after the bound (about 10 s).
template <class Pred>
bool step_until(tw::app::App& app, Pred pred) {
  for (int i = 0; i < 5000; ++i) {
    app.update(std::chrono::milliseconds(1));
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Steps frames until the program stops; the stop text, or "" after the bound.
inline std::string run_until_stop(tw::app::App& app) {
  for (int i = 0; i < 5000; ++i) {
    try {
      app.update(std::chrono::milliseconds(1));
    } catch (const tw::asset::InvariantViolation& e) {
      return e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return "";
}

template <class S>
S state_of(tw::app::App& app) {
  return app.world().resource<tw::app::State<S>>().get();
}

}  // namespace tarn::testing
