/*
 * Keeps the locale file of the configured language on request and copies its texts into a
 * resource. Two Update systems share LocalizationRuntimeState: the first turns a change of
 * language into a load request, the second polls that request and publishes the result. The second
 * is ordered after the first, so it works on the newest request of the frame. Until that request
 * has loaded, the texts published earlier stay in force.
 */
#include "localization/runtime/runtime.hpp"

#include <memory>
#include <string>
#include <vector>

#include "app/conditions.hpp"
#include "asset/text_loaders.hpp"
#include "log/log.hpp"

namespace tarn {

namespace {
std::shared_ptr<spdlog::logger> logger() { return tw::log::target("tarnwright::localization"); }
}  // namespace

std::string_view locale_path(LanguageCode language) {
  switch (language) {
    case LanguageCode::EnUS:
      return "locales/en-US.toml";
    case LanguageCode::DeDE:
      return "locales/de-DE.toml";
  }
  // Reached for a value outside the cases above, which then falls back to the English file.
  return "locales/en-US.toml";
}

void register_localization_loader(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::TomlLoader<Localization>>(std::vector<std::string>{"toml"});
}

void request_localization_load(tw::ecs::Res<tw::asset::AssetServer> server, tw::ecs::Res<tarn::SettingsGlobal> settings,
                               tw::ecs::ResMut<LocalizationRuntimeState> state) {
  const LanguageCode language = settings->language.language_code;
  // A failed load resets the handle but leaves requested_language set, so this return also keeps a
  // failed file from being requested again until another language is chosen.
  if (state.get().requested_language == language) return;  // read without marking the state changed
  LocalizationRuntimeState& s = *state;
  s.handle = server->load<Localization>(locale_path(language));  // releases the previous request
  s.requested_language = language;
}

void apply_loaded_localization(tw::ecs::Res<tw::asset::AssetServer> server,
                               tw::ecs::ResMut<LocalizationRuntimeState> state, tw::ecs::Commands commands) {
  const LocalizationRuntimeState& current = state.get();
  // After a switch from EnUS to DeDE, applied is EnUS and requested is DeDE, so polling goes on.
  // Switching back before the German file is applied makes the two equal again, and the English
  // texts simply stay.
  if (!current.requested_language || !current.handle || current.applied_language == current.requested_language) return;
  const LanguageCode language = *current.requested_language;
  const std::string_view path = locale_path(language);
  const std::optional<tw::asset::LoadState> load = server->load_state(current.handle->untyped());
  if (!load || *load == tw::asset::LoadState::NotLoaded || *load == tw::asset::LoadState::Loading) return;

  // A failure keeps the texts in force and releases the handle, so it is reported once per request.
  if (*load == tw::asset::LoadState::Failed) {
    logger()->error("Failed to load localization for language {} at path {}", tarn::language_code_name(language), path);
    state->handle.reset();
    return;
  }
  const Localization* texts = server->get(*current.handle);
  if (!texts) {
    logger()->error("Localization {} reported loaded at {}, but asset missing from Assets",
                    tarn::language_code_name(language), path);
    state->handle.reset();
    return;
  }
  commands.insert_resource(LoadedLocalization(*texts));
  state->applied_language = language;
  logger()->info("Localization for language {} applied from {}", tarn::language_code_name(language), path);
}

tw::app::Condition localization_changed() { return tw::app::resource_changed<LoadedLocalization>(); }

void LocalizationRuntimePlugin::build(tw::app::App& app) const {
  app.world().insert_resource(LocalizationRuntimeState{});
  // Without published texts the request system runs on each update, afterwards on a change of the
  // settings. The language check inside it keeps these repeated runs from starting a new load.
  app.add_systems(tw::app::Update, tw::app::systems(request_localization_load)
                                       .run_if(tw::app::resource_exists<SettingsGlobal>() &&
                                               (!tw::app::resource_exists<LoadedLocalization>() ||
                                                tw::app::resource_changed<SettingsGlobal>())));
  app.add_systems(tw::app::Update, tw::app::systems(apply_loaded_localization)
                                       .after(request_localization_load)
                                       .run_if(tw::app::resource_exists<SettingsGlobal>()));
}

}  // namespace tarn
