#pragma once
// Loading states: while a state has its loading value, load its dynamic asset files, then every registered
// collection; create each collection once all its handles are loaded with their dependencies; when all exist,
// build the finishing resources and move to the continue-to value.
//
//   add_loading_state(app, LoadingState(Tracker::Loading)
//       .continue_to_state(Tracker::Loaded)
//       .with_dynamic_assets_file("fast.assets.ron")
//       .load_collection<MainMenuAssets>()
//       .init_resource<CanonicalGltfRegistry>());
//
// A collection C supplies `static std::vector<UntypedHandle> load(World&)` and `static C create(World&)`; a
// finishing resource R supplies `static R from_world(World&)`.
//
// A feature's plug-in adds its own collections to a state another plug-in declares, at build time and before or
// after that declaration:
//
//   add_loading_collection<TerrainAssets>(app, Tracker::Loading);
//
// The state's own collections come first, then the added ones in the order they were added; a collection named
// twice loads once.
//
// A state without a failure value cannot complete when a file fails: once every other collection is created,
// the program stops with a message naming the file(s), instead of waiting on a loading screen forever.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "asset/dynamic.hpp"
#include "asset/server.hpp"
#include "log/log.hpp"

namespace tw::asset {

template <class S>
struct LoadingStateConfig {
  struct Collection {
    std::string name;
    std::function<std::vector<UntypedHandle>(ecs::World&)> load;
    std::function<void(ecs::World&)> create;
  };
  struct Finisher {
    std::string name;
    std::function<void(ecs::World&)> init;
  };
  enum class Phase { Idle, Dynamic, Assets, Done };

  S loading{};
  std::optional<S> continue_to;
  std::optional<S> failure;
  std::vector<std::string> dynamic_files;
  std::vector<Collection> collections;
  std::vector<Finisher> finishers;
  bool declared = false;  // add_loading_state ran for this value (else only collections were added so far)

  // Run time.
  Phase phase = Phase::Idle;
  std::vector<UntypedHandle> dynamic_handles;
  std::vector<std::optional<std::vector<UntypedHandle>>> pending;
  std::set<std::size_t> still_loading;
  std::set<std::size_t> failed_collections;
  bool failed = false;
  std::vector<std::string> failure_notes;
};

// Resource: every configuration of one state type, one per loading value.
template <class S>
struct LoadingStates {
  std::vector<LoadingStateConfig<S>> configs;
  LoadingStateConfig<S>* find(const S& v) {
    for (auto& c : configs)
      if (c.loading == v) return &c;
    return nullptr;
  }
};

template <class S>
std::string state_value_text(const S& v) {
  if constexpr (std::is_enum_v<S>)
    return fmt::format("{}({})", ecs::type_name<S>(), static_cast<long long>(v));
  else
    return std::string(ecs::type_name<S>());
}

namespace detail {

template <class S, class C>
typename LoadingStateConfig<S>::Collection collection_entry() {
  return {std::string(ecs::type_name<C>()), [](ecs::World& w) { return C::load(w); },
          [](ecs::World& w) { w.insert_resource(C::create(w)); }};
}

// False when a collection of that name is already listed.
template <class S>
bool add_collection(LoadingStateConfig<S>& cfg, typename LoadingStateConfig<S>::Collection entry) {
  for (const auto& c : cfg.collections)
    if (c.name == entry.name) return false;
  cfg.collections.push_back(std::move(entry));
  return true;
}

template <class S>
LoadingStates<S>& loading_states(ecs::World& w) {
  if (!w.contains_resource<LoadingStates<S>>()) w.insert_resource(LoadingStates<S>{});
  return w.resource_mut<LoadingStates<S>>();
}

}  // namespace detail

template <class S>
class LoadingState {
 public:
  explicit LoadingState(S loading) { cfg_.loading = loading; }
  LoadingState& continue_to_state(S v) {
    cfg_.continue_to = v;
    return *this;
  }
  LoadingState& on_failure_continue_to_state(S v) {
    cfg_.failure = v;
    return *this;
  }
  LoadingState& with_dynamic_assets_file(std::string path) {
    cfg_.dynamic_files.push_back(std::move(path));
    return *this;
  }
  template <class C>
  LoadingState& load_collection() {
    detail::add_collection(cfg_, detail::collection_entry<S, C>());
    return *this;
  }
  template <class R>
  LoadingState& init_resource() {
    cfg_.finishers.push_back({std::string(ecs::type_name<R>()), [](ecs::World& w) {
                                if (!w.contains_resource<R>()) w.insert_resource(R::from_world(w));
                              }});
    return *this;
  }
  LoadingStateConfig<S> take() && { return std::move(cfg_); }

 private:
  LoadingStateConfig<S> cfg_;
};

namespace detail {

inline const AssetServer& require_server(ecs::World& w) {
  const auto* s = w.get_resource<AssetServer>();
  if (!s) stop_program("The asset server (tw::asset::AssetServer) is missing from the world");
  return *s;
}

template <class S>
LoadingStateConfig<S>& require_config(ecs::World& w, const S& v) {
  auto* all = w.get_resource_mut<LoadingStates<S>>();
  LoadingStateConfig<S>* cfg = all ? all->find(v) : nullptr;
  if (!cfg) stop_program(fmt::format("The loading state configuration of {} cannot be read", state_value_text(v)));
  return *cfg;
}

template <class S>
void begin_loading(ecs::World& w, S value) {
  auto& cfg = require_config(w, value);
  const AssetServer& server = require_server(w);
  cfg.phase = LoadingStateConfig<S>::Phase::Dynamic;
  cfg.failed = false;
  cfg.failure_notes.clear();
  cfg.failed_collections.clear();
  cfg.dynamic_handles.clear();
  for (const auto& f : cfg.dynamic_files) cfg.dynamic_handles.push_back(server.load_untyped(f));
  if (!w.contains_resource<DynamicAssets>()) w.insert_resource(DynamicAssets{});
}

template <class S>
void note_failure(LoadingStateConfig<S>& cfg, const AssetServer& server, const UntypedHandle& h,
                  const std::string& who) {
  auto f = server.first_failure(h);
  std::string note = f ? fmt::format("{} needs '{}', which failed to load: {}", who, f->path, f->reason)
                       : fmt::format("{} needs '{}', which failed to load", who, h.path());
  if (std::find(cfg.failure_notes.begin(), cfg.failure_notes.end(), note) == cfg.failure_notes.end())
    cfg.failure_notes.push_back(std::move(note));
}

template <class S>
void step_loading(ecs::World& w, S value) {
  using Phase = typename LoadingStateConfig<S>::Phase;
  auto log = tw::log::target("asset");
  // The configuration is looked up again after every step that may touch the world.
  auto* cfg = &require_config(w, value);
  const AssetServer server = require_server(w);
  if (cfg->phase == Phase::Dynamic) {
    for (const auto& h : cfg->dynamic_handles) {
      auto st = server.load_state(h);
      if (st && *st != LoadState::Loaded && *st != LoadState::Failed) return;
    }
    for (const auto& h : cfg->dynamic_handles) {
      auto st = server.load_state(h);
      if (st == LoadState::Failed || !st) {
        cfg->failed = true;
        note_failure(*cfg, server, h, state_value_text(value));
        continue;
      }
      const auto* file = server.get(h.template typed<DynamicAssetFile>());
      auto& registry = w.resource_mut<DynamicAssets>();
      if (file)
        for (const auto& [key, asset] : file->entries) registry.register_asset(key, asset);
    }
    cfg->phase = Phase::Assets;
    cfg->pending.assign(cfg->collections.size(), std::nullopt);
    for (std::size_t i = 0; i < cfg->collections.size(); ++i) {
      if (!cfg->still_loading.insert(i).second)
        log->warn("Asset collection {} is already loading; loading it again", cfg->collections[i].name);
      auto load = cfg->collections[i].load;
      auto handles = load(w);
      cfg = &require_config(w, value);
      cfg->pending[i] = std::move(handles);
    }
  }
  if (cfg->phase != Phase::Assets) return;
  for (std::size_t i = 0; i < cfg->collections.size(); ++i) {
    if (!cfg->pending[i]) continue;
    const auto& handles = *cfg->pending[i];
    bool failed = false;
    const UntypedHandle* first_failed = nullptr;
    for (const auto& h : handles)
      if (server.recursive_dependency_load_state(h) == LoadState::Failed) {
        failed = true;
        first_failed = &h;
        break;
      }
    std::size_t done = 0;
    for (const auto& h : handles) done += server.is_loaded_with_dependencies(h) ? 1 : 0;
    if (done < handles.size() && !failed) continue;
    if (failed) {
      cfg->failed = true;
      cfg->failed_collections.insert(i);
      note_failure(*cfg, server, *first_failed, cfg->collections[i].name);
    } else {
      cfg->still_loading.erase(i);
    }
    if (done == handles.size()) {
      auto create = cfg->collections[i].create;
      create(w);
      cfg = &require_config(w, value);
      cfg->pending[i].reset();
    }
  }
  // Advance.
  if (cfg->still_loading.empty()) {
    auto finishers = cfg->finishers;
    for (const auto& f : finishers) f.init(w);
    cfg = &require_config(w, value);
    cfg->phase = Phase::Done;
    log->info("Loading state {} is done", state_value_text(value));
    if (cfg->continue_to) w.resource_mut<app::NextState<S>>().set(*cfg->continue_to);
    return;
  }
  if (!cfg->failed) return;
  if (cfg->failure) {
    cfg->phase = Phase::Done;
    w.resource_mut<app::NextState<S>>().set(*cfg->failure);
    return;
  }
  // No failure value: stop once nothing but failed collections is left.
  for (std::size_t i : cfg->still_loading)
    if (!cfg->failed_collections.count(i)) return;
  stop_program(fmt::format("Loading state {} cannot complete: {}", state_value_text(value),
                           fmt::join(cfg->failure_notes, "; ")));
}

}  // namespace detail

template <class S>
void add_loading_state(app::App& app, LoadingState<S> state) {
  LoadingStateConfig<S> cfg = std::move(state).take();
  S value = cfg.loading;
  cfg.declared = true;
  auto& states = detail::loading_states<S>(app.world());
  if (LoadingStateConfig<S>* early = states.find(value)) {
    if (early->declared) stop_program(fmt::format("The loading state {} is added twice", state_value_text(value)));
    for (auto& c : early->collections) detail::add_collection(cfg, std::move(c));
    *early = std::move(cfg);
  } else {
    states.configs.push_back(std::move(cfg));
  }
  app.add_systems(app::OnEnter(value), [value](ecs::World& w) { detail::begin_loading(w, value); });
  app.add_systems(app::Update, app::systems([value](ecs::World& w) {
                                 detail::step_loading(w, value);
                               }).run_if(app::in_state(value)));
}

// Adds collection C to the loading state `loading` of S. False when C is already part of it.
template <class C, class S>
bool add_loading_collection(app::App& app, S loading) {
  auto& states = detail::loading_states<S>(app.world());
  LoadingStateConfig<S>* cfg = states.find(loading);
  if (!cfg) {
    states.configs.emplace_back();
    cfg = &states.configs.back();
    cfg->loading = loading;
  }
  return detail::add_collection(*cfg, detail::collection_entry<S, C>());
}

}  // namespace tw::asset
