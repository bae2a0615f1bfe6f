/*
 * Turns a collection's key table into asset handles in two separate passes over that table.
 * load_keyed gathers the untyped handles of every entry, while create_keyed builds each entry and
 * stores one typed handle in the matching member. Both read the DynamicAssets registry held in the
 * world, so it must already contain the collection's keys when they run. A missing resource, a
 * missing key or a failed build stops the program instead of returning an error.
 */
#include "splash_screen/fast_assets.hpp"

#include <fmt/format.h>

#include "asset/dynamic.hpp"
#include "asset/server.hpp"

namespace tarn {

using tw::asset::stop_program;

namespace {

const tw::asset::AssetServer& server_of(tw::ecs::World& w) {
  const auto* s = w.get_resource<tw::asset::AssetServer>();
  if (!s) stop_program("The resource tw::asset::AssetServer is missing: the asset server is not set up");
  return *s;
}

// Marked noreturn, so the code after a null check can dereference the entry.
[[noreturn]] void missing_key(std::string_view key) {
  stop_program(fmt::format("Failed to get asset for key '{}'", key));
}

}  // namespace

template <class C>
std::vector<tw::asset::UntypedHandle> load_keyed(tw::ecs::World& w) {
  const auto& server = server_of(w);
  const auto* registry = w.get_resource<tw::asset::DynamicAssets>();
  if (!registry) stop_program("The resource tw::asset::DynamicAssets is missing: no dynamic assets were registered");
  std::vector<tw::asset::UntypedHandle> out;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          const tw::asset::DynamicAsset* entry = registry->get(field.key);
          if (!entry) missing_key(field.key);
          // An entry may add several handles or none, so positions in out need not match positions
          // in fields().
          for (auto& h : entry->load(server)) out.push_back(std::move(h));
        };
        (one(f), ...);
      },
      C::fields());
  return out;
}

template <class C>
C create_keyed(tw::ecs::World& w) {
  // Called for its check alone: the reference is dropped, and a missing server is reported before
  // any entry is built.
  server_of(w);
  if (!w.contains_resource<tw::asset::DynamicAssets>())
    stop_program("The resource tw::asset::DynamicAssets is missing: no dynamic assets were registered");
  C out{};
  w.resource_scope<tw::asset::DynamicAssets>([&](tw::ecs::World& world, tw::asset::DynamicAssets& registry) {
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& field) {
            const tw::asset::DynamicAsset* entry = registry.get(field.key);
            if (!entry) missing_key(field.key);
            auto built = entry->build(world);
            if (!built)
              stop_program(
                  fmt::format("Error building the dynamic asset {} with the key {}", entry->describe(), field.key));
            // A member holds one handle, so any other shape is refused here, before std::get<0>
            // reads the value.
            if (!built->is_single())
              stop_program(
                  fmt::format("The dynamic asset '{}' cannot be created. The asset collection {} expected it to "
                              "resolve to `Single(handle)`, but {} resolves to {}",
                              field.key, C::kName, entry->describe(), built->describe()));
            using Kind = typename std::remove_cvref_t<decltype(field)>::type;
            out.*(field.member) = std::get<0>(built->value).template typed<Kind>();
          };
          (one(f), ...);
        },
        C::fields());
  });
  return out;
}

// Only a success state is named: failures in the keyed steps end the program rather than change
// state.
tw::asset::LoadingState<SplashLoadingTracker> splash_loading_state() {
  tw::asset::LoadingState<SplashLoadingTracker> s(SplashLoadingTracker::Loading);
  s.continue_to_state(SplashLoadingTracker::Loaded)
      .with_dynamic_assets_file("fast.assets.ron")
      .load_collection<SteamDeckAssets>()
      .load_collection<XboxSeriesAssets>()
      .load_collection<KeyboardMouseAssets>()
      .load_collection<MainMenuAssets>();
  return s;
}

// The templates are defined only in this file, so a new collection needs a line in both lists, or
// its load() and create() will not link.
template std::vector<tw::asset::UntypedHandle> load_keyed<SteamDeckAssets>(tw::ecs::World&);
template std::vector<tw::asset::UntypedHandle> load_keyed<XboxSeriesAssets>(tw::ecs::World&);
template std::vector<tw::asset::UntypedHandle> load_keyed<KeyboardMouseAssets>(tw::ecs::World&);
template std::vector<tw::asset::UntypedHandle> load_keyed<MainMenuAssets>(tw::ecs::World&);
template SteamDeckAssets create_keyed<SteamDeckAssets>(tw::ecs::World&);
template XboxSeriesAssets create_keyed<XboxSeriesAssets>(tw::ecs::World&);
template KeyboardMouseAssets create_keyed<KeyboardMouseAssets>(tw::ecs::World&);
template MainMenuAssets create_keyed<MainMenuAssets>(tw::ecs::World&);

}  // namespace tarn
