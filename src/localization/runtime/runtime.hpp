#pragma once
// The localisation runtime: follows the language of SettingsGlobal, keeps that language's locale file loaded
// as a `Localization` asset and publishes a copy of it as the resource LoadedLocalization.
//
// Start-up: register the loader on the asset server, then add the plug-in:
//   tarn::register_localization_loader(app.world().resource<tw::asset::AssetServer>());
//   app.add_plugins(tarn::LocalizationRuntimePlugin{});
// Consumers read LoadedLocalization only; labels that stay on screen refresh with
// `.run_if(localization_changed())`.

#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "asset/handle.hpp"
#include "asset/server.hpp"
#include "dialogue_models/language_code.hpp"
#include "localization/localization.hpp"
#include "settings/settings.hpp"

namespace tarn {

// The texts in force. Absent until the first locale file has loaded; replaced whole on each change of language.
struct LoadedLocalization : Localization {
  LoadedLocalization() = default;
  explicit LoadedLocalization(Localization texts) : Localization(std::move(texts)) {}
};

struct LocalizationRuntimeState {
  std::optional<tw::asset::Handle<Localization>> handle;  // keeps the requested file loaded
  std::optional<LanguageCode> requested_language;
  std::optional<LanguageCode> applied_language;
};

// "locales/en-US.toml", "locales/de-DE.toml".
std::string_view locale_path(LanguageCode language);

// The TOML loader for `Localization`, for the file ending "toml".
void register_localization_loader(const tw::asset::AssetServer& server);

// Requests the file of the configured language when it differs from the one last requested.
void request_localization_load(tw::ecs::Res<tw::asset::AssetServer> server, tw::ecs::Res<tarn::SettingsGlobal> settings,
                               tw::ecs::ResMut<LocalizationRuntimeState> state);

// Publishes the requested file's texts once it has loaded; a failed load is logged and keeps the texts in force.
void apply_loaded_localization(tw::ecs::Res<tw::asset::AssetServer> server,
                               tw::ecs::ResMut<LocalizationRuntimeState> state, tw::ecs::Commands commands);

// Run condition of label refreshers: LoadedLocalization exists and has changed since the condition last ran.
// Put it first in a combined condition: behind a false one it is not evaluated, and the first time the other
// holds it reports the change of a language loaded long before (a screen built twice on opening).
tw::app::Condition localization_changed();

struct LocalizationRuntimePlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
