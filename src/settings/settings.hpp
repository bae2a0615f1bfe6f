/*
 * Declares the settings as a tree of plain structs, each paired with a description that ties file
 * keys to members. Descriptions take a Tag of their type, so argument-dependent lookup finds them
 * in this namespace and a parent only has to name the member that holds a child. Member
 * initializers serve both as the fresh record and as the value for absent keys marked defaulted.
 * LanguageTag and UiScalePreset also have readers of their own, because the file may spell them in
 * more than one way. A new setting needs a member and a field entry; without the entry it is
 * neither loaded nor saved.
 */
#pragma once
// `SettingsGlobal`: every persisted player setting, and its text form, the settings file "config.toml".
//
//   auto s = parse_settings_toml(text);            // Result<SettingsGlobal>; message = the display form
//   auto text = serialize_settings_global(*s);     // Result<std::string>
//
// Default member values are the default record; a field described `.defaulted()` takes that value when its
// key is absent from the file, every other absent key is "missing field `x`".

#include <cstdint>
#include <string>

#include "dialogue_models/language_code.hpp"
#include "serial/result.hpp"
#include "serial/schema.hpp"
#include "serial/toml_value.hpp"
#include "settings/graphics.hpp"
#include "settings/input_names.hpp"

namespace tarn {

struct Sound {
  // The six volumes are limited to 0 to 1 by clamp_to_settings_ranges, which the lenient read
  // calls; parse_settings_toml does not clamp. A file with master_volume = 1.5 thus gives 1.5 from
  // the strict read and 1.0 from the lenient one. A volume added here also needs a row in
  // kFloatKeys in repair.cpp to be limited.
  float master_volume = 1.0f;
  float menu_volume = 0.55f;
  float machine_volume = 1.0f;
  float music_volume = 0.3f;
  float dialogue_volume = 0.5f;
  float ambient_volume = 0.15f;
  // Milliseconds, so the default is two minutes. No range is applied to it, not even by the
  // lenient read.
  std::uint64_t music_replay_delay_ms = 120000;
  // Compares floats by value, so a record holding a NaN volume is unequal even to itself. The
  // lenient read replaces NaN before it returns.
  friend bool operator==(const Sound&, const Sound&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Sound>) {
  using namespace tw::serial;
  // The first five volumes are required and the last two entries are not. A [sound] table without
  // ambient_volume reads as 0.15, while one without menu_volume fails the strict read with a
  // missing field; the lenient read then fills in that key alone.
  return record<Sound>("Sound", field("master_volume", &Sound::master_volume),
                       field("menu_volume", &Sound::menu_volume), field("machine_volume", &Sound::machine_volume),
                       field("music_volume", &Sound::music_volume), field("dialogue_volume", &Sound::dialogue_volume),
                       field("ambient_volume", &Sound::ambient_volume).defaulted(),
                       field("music_replay_delay_ms", &Sound::music_replay_delay_ms).defaulted());
}

// The game's languages, shared with the dialogue and the locale files.
using LanguageCode = tarn::LanguageCode;

// A language as the settings file holds it: written as its tag ("en-US", "de-DE"), read from the tag or the
// variant name ("EnUS", "DeDE"). Converts to and from `LanguageCode`.
struct LanguageTag {
  LanguageCode code = LanguageCode::EnUS;
  constexpr LanguageTag() = default;
  // Left implicit, like the conversion below, so that a plain LanguageCode can be assigned or
  // passed where the settings hold a tag.
  constexpr LanguageTag(LanguageCode c) : code(c) {}
  constexpr operator LanguageCode() const { return code; }
};
constexpr bool operator==(LanguageTag a, LanguageTag b) { return a.code == b.code; }
// Needed beside the overload above: comparing a tag with a code could otherwise convert either
// side, and the compiler would reject the call as ambiguous. C++20 also tries this overload with
// its operands swapped, so a code on the left works too.
constexpr bool operator==(LanguageTag a, LanguageCode b) { return a.code == b; }
namespace detail {
// Returns false, leaving `out` as it was, for a code beyond the known languages.
bool language_to_text(const LanguageTag& l, std::string& out);
bool language_from_text(std::string_view s, LanguageTag& out);
}  // namespace detail
constexpr auto tw_describe(tw::serial::Tag<LanguageTag>) {
  return tw::serial::text_value<LanguageTag>("a string", detail::language_to_text, detail::language_from_text);
}
// Reads through the description of LanguageCode rather than the text functions above, and sets
// `out` only on success.
bool tw_toml_read(tw::serial::Tag<LanguageTag>, const tw::serial::toml::Node& n, LanguageTag& out,
                  tw::serial::toml::ReadError& err);

struct Language {
  LanguageTag language_code{LanguageCode::EnUS};
  friend bool operator==(const Language&, const Language&) = default;
};
// Listed without a default, so a [language] table must contain language_code even though the
// member has an initializer.
TW_RECORD(Language, language_code)

struct KeyBindings {
  // Keys need not be unique: KeyE both enters mekframe mode and enters building mode, and Tab both
  // changes the mekframe and cycles the global view. Code that looks up an action by key must
  // therefore expect several matches.
  KeyCode move_up = KeyCode::KeyW;
  KeyCode move_down = KeyCode::KeyS;
  KeyCode move_left = KeyCode::KeyA;
  KeyCode move_right = KeyCode::KeyD;
  KeyCode jump = KeyCode::Space;
  KeyCode enter_mekframe_mode = KeyCode::KeyE;
  KeyCode exit_to_root_mode = KeyCode::KeyQ;
  KeyCode toggle_menu = KeyCode::Escape;
  KeyCode enter_building_mode = KeyCode::KeyE;
  KeyCode enter_movement_mode = KeyCode::KeyV;
  KeyCode change_mekframe = KeyCode::Tab;
  KeyCode mekframe_information = KeyCode::KeyZ;
  KeyCode toggle_fps_stats = KeyCode::F1;
  KeyCode rotate_object = KeyCode::KeyR;
  KeyCode delete_building = KeyCode::KeyC;
  KeyCode mirror_building = KeyCode::KeyM;
  KeyCode cycle_global_view = KeyCode::Tab;
  KeyCode skip_dialogue = KeyCode::Enter;
  friend bool operator==(const KeyBindings&, const KeyBindings&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<KeyBindings>) {
  using namespace tw::serial;
  using K = KeyBindings;
  // Only jump, delete_building, mirror_building and skip_dialogue may be absent; the other
  // fourteen keys are required. Describing a new binding without `.defaulted()` would make the
  // strict read refuse files that lack it.
  return record<K>(
      "KeyBindings", field("move_up", &K::move_up), field("move_down", &K::move_down),
      field("move_left", &K::move_left), field("move_right", &K::move_right), field("jump", &K::jump).defaulted(),
      field("enter_mekframe_mode", &K::enter_mekframe_mode), field("exit_to_root_mode", &K::exit_to_root_mode),
      field("toggle_menu", &K::toggle_menu), field("enter_building_mode", &K::enter_building_mode),
      field("enter_movement_mode", &K::enter_movement_mode), field("change_mekframe", &K::change_mekframe),
      field("mekframe_information", &K::mekframe_information), field("toggle_fps_stats", &K::toggle_fps_stats),
      field("rotate_object", &K::rotate_object), field("delete_building", &K::delete_building).defaulted(),
      field("mirror_building", &K::mirror_building).defaulted(), field("cycle_global_view", &K::cycle_global_view),
      field("skip_dialogue", &K::skip_dialogue).defaulted());
}

struct MouseBindings {
  MouseButton interact{MouseButton::Left};
  MouseButton step_back{MouseButton::Right};
  friend bool operator==(const MouseBindings&, const MouseBindings&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<MouseBindings>) {
  using namespace tw::serial;
  // Both buttons may be left out, but the [mouse_bindings] table itself is required by
  // SettingsGlobal, so an empty table reads as Left and Right while an absent one fails.
  return record<MouseBindings>("MouseBindings", field("interact", &MouseBindings::interact).defaulted(),
                               field("step_back", &MouseBindings::step_back).defaulted());
}

struct GamepadStickBinding {
  GamepadAxis horizontal{GamepadAxis::LeftStickX};
  GamepadAxis vertical{GamepadAxis::LeftStickY};
  friend bool operator==(const GamepadStickBinding&, const GamepadStickBinding&) = default;
};
// Both axes are required once a stick is written. GamepadBindings lets a whole stick be absent,
// yet a move_stick with only `horizontal` fails on the missing `vertical`, and the lenient read
// then fills in just that axis.
TW_RECORD(GamepadStickBinding, horizontal, vertical)

struct GamepadBindings {
  using B = GamepadButton;
  GamepadStickBinding move_stick{{GamepadAxis::LeftStickX}, {GamepadAxis::LeftStickY}};
  GamepadStickBinding look_stick{{GamepadAxis::RightStickX}, {GamepadAxis::RightStickY}};
  // Buttons are shared as well. Each D-pad direction serves both navigation and an action, for
  // example DPadUp for nav_up and mirror_building, and West both enters mekframe mode and toggles
  // building mode.
  B nav_up{B::DPadUp};
  B nav_down{B::DPadDown};
  B nav_left{B::DPadLeft};
  B nav_right{B::DPadRight};
  B zoom_in_button{B::RightTrigger};
  B zoom_out_button{B::LeftTrigger};
  B jump{B::RightThumb};
  B enter_mekframe_mode{B::West};
  B exit_to_root_mode{B::Select};
  B toggle_menu{B::Start};
  B toggle_building_mode{B::West};
  B toggle_movement_mode{B::LeftTrigger2};
  B change_mekframe{B::DPadRight};
  B rotate_object{B::DPadLeft};
  B delete_building{B::DPadDown};
  B mirror_building{B::DPadUp};
  B mekframe_information{B::North};
  B interact{B::South};
  B step_back{B::East};
  B cycle_global_view{B::RightTrigger2};
  B skip_dialogue{B::LeftThumb};
  friend bool operator==(const GamepadBindings&, const GamepadBindings&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<GamepadBindings>) {
  using namespace tw::serial;
  using G = GamepadBindings;
  // Every entry is defaulted, so a partly written table keeps the buttons it names and takes the
  // rest from the initializers above.
  return record<G>(
      "GamepadBindings", field("move_stick", &G::move_stick).defaulted(),
      field("look_stick", &G::look_stick).defaulted(), field("nav_up", &G::nav_up).defaulted(),
      field("nav_down", &G::nav_down).defaulted(), field("nav_left", &G::nav_left).defaulted(),
      field("nav_right", &G::nav_right).defaulted(), field("zoom_in_button", &G::zoom_in_button).defaulted(),
      field("zoom_out_button", &G::zoom_out_button).defaulted(), field("jump", &G::jump).defaulted(),
      field("enter_mekframe_mode", &G::enter_mekframe_mode).defaulted(),
      field("exit_to_root_mode", &G::exit_to_root_mode).defaulted(), field("toggle_menu", &G::toggle_menu).defaulted(),
      field("toggle_building_mode", &G::toggle_building_mode).defaulted(),
      field("toggle_movement_mode", &G::toggle_movement_mode).defaulted(),
      field("change_mekframe", &G::change_mekframe).defaulted(), field("rotate_object", &G::rotate_object).defaulted(),
      field("delete_building", &G::delete_building).defaulted(),
      field("mirror_building", &G::mirror_building).defaulted(),
      field("mekframe_information", &G::mekframe_information).defaulted(), field("interact", &G::interact).defaulted(),
      field("step_back", &G::step_back).defaulted(), field("cycle_global_view", &G::cycle_global_view).defaulted(),
      field("skip_dialogue", &G::skip_dialogue).defaulted());
}

enum class UiScalePreset : std::uint8_t { Auto, Percent100, Percent125, Percent150, Percent200 };
// These are the spellings used for writing, so a file that held "percent_125" is saved back as
// "percent125". Reading goes through kUiScaleSpellings in settings.cpp, so a new preset needs a
// row there too.
TW_ENUM_RENAMED(UiScalePreset, (Auto, "auto"), (Percent100, "percent100"), (Percent125, "percent125"),
                (Percent150, "percent150"), (Percent200, "percent200"))
// Also "percent_100" … "percent_200".
bool tw_toml_read(tw::serial::Tag<UiScalePreset>, const tw::serial::toml::Node& n, UiScalePreset& out,
                  tw::serial::toml::ReadError& err);

struct UiScaleSettings {
  UiScalePreset preset = UiScalePreset::Auto;
  // Has the same type as `preset`, so the file can put "auto" here as well; nothing in the read
  // rules it out.
  UiScalePreset auto_preset = UiScalePreset::Percent100;
  friend bool operator==(const UiScaleSettings&, const UiScaleSettings&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<UiScaleSettings>) {
  using namespace tw::serial;
  return record<UiScaleSettings>("UiScaleSettings", field("preset", &UiScaleSettings::preset).defaulted(),
                                 field("auto_preset", &UiScaleSettings::auto_preset).defaulted());
}

struct InputSensitivity {
  // The lenient read limits these three by kSensitivityRanges, whose entries are matched by
  // position: 0.0005 to 0.01, 0.2 to 3 and 0.5 to 4. A mouse_look of 0.05 becomes 0.01. Keep the
  // defaults inside these ranges, since a NaN is replaced by the default without a further clamp.
  float mouse_look = 0.002f;
  float move_stick = 1.0f;
  float look_stick = 2.5f;
  friend bool operator==(const InputSensitivity&, const InputSensitivity&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<InputSensitivity>) {
  using namespace tw::serial;
  return record<InputSensitivity>("InputSensitivity", field("mouse_look", &InputSensitivity::mouse_look).defaulted(),
                                  field("move_stick", &InputSensitivity::move_stick).defaulted(),
                                  field("look_stick", &InputSensitivity::look_stick).defaulted());
}

enum class ControlGuidePreference : std::uint8_t { Auto, KeyboardMouse, Xbox, SteamDeck };
// The file text differs from the enumerator names, so an enumerator can be renamed without
// touching saved files, but changing a quoted string makes files that hold the old one fail to
// read.
TW_ENUM_RENAMED(ControlGuidePreference, (Auto, "auto"), (KeyboardMouse, "keyboard_mouse"), (Xbox, "xbox"),
                (SteamDeck, "steam_deck"))

struct AutosaveSettings {
  bool enabled = true;
  // Seconds, unlike the music delay, which is in milliseconds; 300 is five minutes. Neither this
  // nor slot_count is clamped, so code that uses them has to cope with zero.
  std::uint64_t interval_secs = 300;
  std::uint8_t slot_count = 5;
  friend bool operator==(const AutosaveSettings&, const AutosaveSettings&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<AutosaveSettings>) {
  using namespace tw::serial;
  return record<AutosaveSettings>("AutosaveSettings", field("enabled", &AutosaveSettings::enabled).defaulted(),
                                  field("interval_secs", &AutosaveSettings::interval_secs).defaulted(),
                                  field("slot_count", &AutosaveSettings::slot_count).defaulted());
}

// The local machine's host name ("localhost" when it cannot be read); read once.
const std::string& local_host_name();

struct MultiplayerServerSettings {
  // The IPv6 unspecified address, which means listening on all interfaces. It is held as plain
  // text, and reading the settings does not check that it is an address.
  std::string bind_ip = "::";
  std::uint16_t bind_port = 6000;
  // Runs for each record built without an explicit value, but the host is asked only the first
  // time. The default therefore depends on the machine, and default records from two machines can
  // compare unequal.
  std::string cert_hostname = local_host_name();
  friend bool operator==(const MultiplayerServerSettings&, const MultiplayerServerSettings&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<MultiplayerServerSettings>) {
  using namespace tw::serial;
  using M = MultiplayerServerSettings;
  return record<M>("MultiplayerServerSettings", field("bind_ip", &M::bind_ip).defaulted(),
                   field("bind_port", &M::bind_port).defaulted(),
                   field("cert_hostname", &M::cert_hostname).defaulted());
}

struct MultiplayerSettings {
  MultiplayerServerSettings server;
  friend bool operator==(const MultiplayerSettings&, const MultiplayerSettings&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<MultiplayerSettings>) {
  using namespace tw::serial;
  // Defaults apply level by level: with no [multiplayer] table the whole server record is the
  // default, and with only bind_port written, bind_ip and cert_hostname still get theirs.
  return record<MultiplayerSettings>("MultiplayerSettings", field("server", &MultiplayerSettings::server).defaulted());
}

struct SettingsGlobal {
  Graphics graphics;
  Sound sound;
  Language language;
  KeyBindings key_bindings;
  MouseBindings mouse_bindings;
  GamepadBindings gamepad_bindings;
  UiScaleSettings ui;
  InputSensitivity input_sensitivity;
  // The one member that is a single value rather than a table. In TOML a key belongs to the header
  // above it, so in the file it must stand before the first table header.
  ControlGuidePreference control_guide_preference = ControlGuidePreference::Auto;
  AutosaveSettings autosave;
  MultiplayerSettings multiplayer;
  friend bool operator==(const SettingsGlobal&, const SettingsGlobal&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<SettingsGlobal>) {
  using namespace tw::serial;
  using S = SettingsGlobal;
  // The first six sections must be present and the last five may be absent. A file without [sound]
  // fails parse_settings_toml with a missing field, whereas read_settings_leniently copies the
  // entire default table and reports it as one problem. Key names here and in the nested
  // descriptions also appear in kFloatKeys in repair.cpp, so rename them together.
  return record<S>("SettingsGlobal", field("graphics", &S::graphics), field("sound", &S::sound),
                   field("language", &S::language), field("key_bindings", &S::key_bindings),
                   field("mouse_bindings", &S::mouse_bindings), field("gamepad_bindings", &S::gamepad_bindings),
                   field("ui", &S::ui).defaulted(), field("input_sensitivity", &S::input_sensitivity).defaulted(),
                   field("control_guide_preference", &S::control_guide_preference).defaulted(),
                   field("autosave", &S::autosave).defaulted(), field("multiplayer", &S::multiplayer).defaulted());
}

// The whole default record (language en-US; the server settings of default_multiplayer_server_settings).
SettingsGlobal default_settings();
// bind_ip "::", bind_port 6000, cert_hostname the local host name.
MultiplayerServerSettings default_multiplayer_server_settings();

// Reads the whole text; no partial result. The error's message is the display form (caret excerpt when the
// failing value's position is known); `detail` receives message, keys and span separately.
tw::serial::Result<SettingsGlobal> parse_settings_toml(std::string_view text,
                                                       tw::serial::toml::ReadError* detail = nullptr);
// The text of the settings file, ending with a line break.
tw::serial::Result<std::string> serialize_settings_global(const SettingsGlobal& s);

}  // namespace tarn
