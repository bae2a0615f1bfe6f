/*
 * Converts the settings record to and from its file text and builds its defaults. Reading and
 * writing whole records are thin calls into the TOML layer, while the functions here supply the
 * special handling of languages and interface scales. Default records take their host name from
 * one shared string, filled on first use.
 */
#include "settings/settings.hpp"

#include "platform/locale.hpp"
#include "serial/toml.hpp"
#include "settings/spelled_enum.hpp"

namespace tarn {

namespace {

// One row for auto and two for each of the four percentages make the 9; keep the size in step with
// the rows.
constexpr std::array<Spelling<UiScalePreset>, 9> kUiScaleSpellings{{
    {"auto", UiScalePreset::Auto},
    {"percent100", UiScalePreset::Percent100},
    {"percent_100", UiScalePreset::Percent100},
    {"percent125", UiScalePreset::Percent125},
    {"percent_125", UiScalePreset::Percent125},
    {"percent150", UiScalePreset::Percent150},
    {"percent_150", UiScalePreset::Percent150},
    {"percent200", UiScalePreset::Percent200},
    {"percent_200", UiScalePreset::Percent200},
}};

}  // namespace

namespace detail {

bool language_to_text(const LanguageTag& l, std::string& out) {
  // An enum can hold a number past the last language, which has no tag, so such a value is refused
  // before the lookup.
  if (tarn::language_code_ordinal(l.code) >= tarn::kLanguageCodeCount) return false;
  out = std::string(tarn::language_code_tag(l.code));
  return true;
}

bool language_from_text(std::string_view s, LanguageTag& out) {
  const auto code = tarn::parse_language_code(s);
  if (!code) return false;
  out.code = *code;
  return true;
}

}  // namespace detail

bool tw_toml_read(tw::serial::Tag<LanguageTag>, const tw::serial::toml::Node& n, LanguageTag& out,
                  tw::serial::toml::ReadError& err) {
  // The shared description accepts both spellings and lists them all in its unknown-variant message.
  LanguageCode code{};
  // Reading into a local keeps `out` unchanged when the value is refused.
  if (!tw::serial::toml::read_described(n, code, err)) return false;
  out.code = code;
  return true;
}

bool tw_toml_read(tw::serial::Tag<UiScalePreset>, const tw::serial::toml::Node& n, UiScalePreset& out,
                  tw::serial::toml::ReadError& err) {
  return read_spelled_enum(n, out, err, kUiScaleSpellings);
}

const std::string& local_host_name() {
  // A function-local static is ready even when a default record is built during static
  // initialization, and the returned reference stays valid afterwards.
  static const std::string name = [] {
    std::string h = tw::platform::host_name();
    return h.empty() ? std::string("localhost") : h;
  }();
  return name;
}

MultiplayerServerSettings default_multiplayer_server_settings() { return MultiplayerServerSettings{}; }

SettingsGlobal default_settings() {
  SettingsGlobal s{};
  s.multiplayer.server = default_multiplayer_server_settings();
  return s;
}

tw::serial::Result<SettingsGlobal> parse_settings_toml(std::string_view text, tw::serial::toml::ReadError* detail) {
  return tw::serial::toml::from_str<SettingsGlobal>(text, detail);
}

tw::serial::Result<std::string> serialize_settings_global(const SettingsGlobal& s) {
  // The one value the record could hold that the file cannot: refuse it with its own message.
  if (auto mode = serialize_window_mode(s.graphics.window_mode); !mode) return mode.error();
  return tw::serial::toml::to_string(s);
}

}  // namespace tarn
