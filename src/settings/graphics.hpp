/*
 * Defines the graphics settings as plain structs with defaults, each paired with a description
 * that the serialisation layer uses to write and read it. Small enums and records build up the
 * camera and shadow sections, which Graphics joins with the window and display choices. Types that
 * accept more than their written form also have a tw_toml_read overload, which leads to the
 * readers in the .cpp file. Member defaults are the values of a fresh record, and equality
 * compares member by member throughout.
 */
#pragma once
// The `graphics` section of the settings record: window and display, camera features, lens and shadows.

#include <cstdint>
#include <string>
#include <variant>

#include "serial/schema.hpp"
#include "serial/toml_value.hpp"

namespace tarn {

// The description below gives no separate texts here, unlike the renamed enums that follow. The
// identifiers and the file text are therefore tied together, and renaming a value can affect
// existing files.
enum class GraphicsQuality : std::uint8_t { Low, Medium, High };
TW_ENUM(GraphicsQuality, Low, Medium, High)

enum class VSyncSetting : std::uint8_t { Off, On };
// Each pair joins an enumerator to its text in the file. The text can stay fixed while the C++
// name changes; a new enumerator needs a pair of its own.
TW_ENUM_RENAMED(VSyncSetting, (Off, "OFF"), (On, "ON"))

enum class SsaoQuality : std::uint8_t { Low, Medium, High };
TW_ENUM_RENAMED(SsaoQuality, (Low, "LOW"), (Medium, "MEDIUM"), (High, "HIGH"))

enum class ShadowQuality : std::uint8_t { Low, Medium, High, Ultra };
TW_ENUM_RENAMED(ShadowQuality, (Low, "LOW"), (Medium, "MEDIUM"), (High, "HIGH"), (Ultra, "ULTRA"))

enum class TerrainQuality : std::uint8_t { Minimal, Low, Medium, High };
// Minimal comes first, so Low is 1 here but 0 in the other quality enums. Convert between them by
// name, not by number.
TW_ENUM_RENAMED(TerrainQuality, (Minimal, "MINIMAL"), (Low, "LOW"), (Medium, "MEDIUM"), (High, "HIGH"))

enum class ChromaticAberrationPreset : std::uint8_t { High, Standard, Low, Off };
// These texts are lower case, while the other renamed enums use capitals. High is the zero value,
// so the default of Standard has to be given explicitly where the preset is stored.
TW_ENUM_RENAMED(ChromaticAberrationPreset, (High, "high"), (Standard, "standard"), (Low, "low"), (Off, "off"))

// The windowing layer's window mode. The settings only ever hold windowed or borderless fullscreen; the
// monitor of a borderless mode is not part of its text (the `monitor` key names the display).
struct MonitorSelection {
  // A value-initialised selection means Current, which is neither Primary nor index 0.
  enum Kind : std::uint8_t { Current, Primary, Index } kind = Current;
  std::uint32_t index = 0;  // Index only
  // The index is kept at 0 although it has no meaning here, because the defaulted comparison looks
  // at it for every kind.
  static constexpr MonitorSelection primary() { return {Primary, 0}; }
  static constexpr MonitorSelection at(std::uint32_t i) { return {Index, i}; }
  friend bool operator==(const MonitorSelection&, const MonitorSelection&) = default;
};

// Build values through the two factories below. They keep the monitor in a fixed state for each
// kind, which the member-by-member comparison relies on.
struct WindowMode {
  enum Kind : std::uint8_t { Windowed, BorderlessFullscreen, Fullscreen } kind = Windowed;
  MonitorSelection monitor{};  // the fullscreen forms only
  // The monitor is left at its default, so two windowed modes always compare equal.
  static constexpr WindowMode windowed() { return {Windowed, {}}; }
  static constexpr WindowMode borderless(MonitorSelection m) { return {BorderlessFullscreen, m}; }
  friend bool operator==(const WindowMode&, const WindowMode&) = default;
};

// "WINDOWED" or "BORDERLESS"; exclusive fullscreen is refused with "Unsupported window mode".
tw::serial::Result<std::string> serialize_window_mode(const WindowMode& m);
// "WINDOWED", "BORDERLESS" or "FULLSCREEN" (both borderless on monitor index 0), exactly; otherwise
// "Unknown window mode variant: {}".
bool parse_window_mode_name(const tw::serial::toml::Node& n, WindowMode& out, tw::serial::toml::ReadError& err);

namespace detail {
// Conversions without error text. Both return false for what they do not know and then leave `out`
// untouched; the callers add the message.
bool window_mode_to_text(const WindowMode& m, std::string& out);
bool window_mode_from_text(std::string_view s, WindowMode& out);
}  // namespace detail
// Describes the mode as a single string converted by the two functions above, so it has no keys of
// its own in the file.
constexpr auto tw_describe(tw::serial::Tag<WindowMode>) {
  return tw::serial::text_value<WindowMode>("a string", detail::window_mode_to_text, detail::window_mode_from_text);
}
// This overload gives TOML reading the specific "Unknown window mode variant" message, which the
// bare text conversion cannot supply.
inline bool tw_toml_read(tw::serial::Tag<WindowMode>, const tw::serial::toml::Node& n, WindowMode& out,
                         tw::serial::toml::ReadError& err) {
  return parse_window_mode_name(n, out, err);
}

// Tagged values: `kind` names the variant, the other keys are its fields.
struct MonitorPrimary {
  friend bool operator==(const MonitorPrimary&, const MonitorPrimary&) = default;
};
struct MonitorIndex {
  // The struct variant takes its keys from this record, so display 1 is written with kind =
  // "index" and value = 1.
  std::uint32_t value = 0;
  friend bool operator==(const MonitorIndex&, const MonitorIndex&) = default;
};
TW_RECORD(MonitorIndex, value)
struct MonitorSetting {
  // MonitorPrimary stands first, so a default-constructed setting holds it. Putting another
  // alternative first would change the default in Graphics.
  std::variant<MonitorPrimary, MonitorIndex> value;
  friend bool operator==(const MonitorSetting&, const MonitorSetting&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<MonitorSetting>) {
  using namespace tw::serial;
  // The variants carry no type here and are listed in the order of the std::variant alternatives:
  // "primary" with MonitorPrimary, "index" with MonitorIndex. Keep both orders the same.
  return data_enum("MonitorSetting", &MonitorSetting::value, unit_variant("Primary", "primary"),
                   struct_variant("Index", "index"))
      .internally_tagged("kind");
}

// An empty type whose presence in the variant is the whole information. Comparing two of them
// gives true.
struct ResolutionNative {
  friend bool operator==(const ResolutionNative&, const ResolutionNative&) = default;
};
struct ResolutionFixed {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ResolutionFixed&, const ResolutionFixed&) = default;
};
TW_RECORD(ResolutionFixed, width, height)
struct ResolutionSetting {
  // Native is the first alternative and so the default.
  std::variant<ResolutionNative, ResolutionFixed> value;
  friend bool operator==(const ResolutionSetting&, const ResolutionSetting&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<ResolutionSetting>) {
  using namespace tw::serial;
  // This is the tagged table form, for example kind = "fixed", width = 1920, height = 1080. The
  // short forms, a string or a pair, are handled by deserialize_resolution_setting before it falls
  // back on this description.
  return data_enum("ResolutionSetting", &ResolutionSetting::value, unit_variant("Native", "native"),
                   struct_variant("Fixed", "fixed"))
      .internally_tagged("kind");
}
// Used for a wrong type as well as for a pair that is too short, so both messages name the same
// expectation.
inline constexpr std::string_view kResolutionExpecting = "a resolution setting (native or fixed width/height)";
// The tagged table, "native"/"Native", or [width, height] with both above 0.
bool deserialize_resolution_setting(const tw::serial::toml::Node& n, ResolutionSetting& out,
                                    tw::serial::toml::ReadError& err);
// Hooks the reader above into TOML reading, so the short forms also work where the resolution is a
// field of Graphics.
inline bool tw_toml_read(tw::serial::Tag<ResolutionSetting>, const tw::serial::toml::Node& n, ResolutionSetting& out,
                         tw::serial::toml::ReadError& err) {
  return deserialize_resolution_setting(n, out, err);
}

struct FrameLimitUnlimited {
  friend bool operator==(const FrameLimitUnlimited&, const FrameLimitUnlimited&) = default;
};
struct FrameLimitCapped {
  // The type sets the upper bound: 65535 is the largest cap that can be stored.
  std::uint16_t fps = 0;
  friend bool operator==(const FrameLimitCapped&, const FrameLimitCapped&) = default;
};
TW_RECORD(FrameLimitCapped, fps)
struct FrameLimitSetting {
  // Unlimited comes first and is therefore what an empty initialiser gives.
  std::variant<FrameLimitUnlimited, FrameLimitCapped> value;
  friend bool operator==(const FrameLimitSetting&, const FrameLimitSetting&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<FrameLimitSetting>) {
  using namespace tw::serial;
  // As with the monitor, the order follows the alternatives. A cap of 60 is written as kind =
  // "capped", fps = 60.
  return data_enum("FrameLimitSetting", &FrameLimitSetting::value, unit_variant("Unlimited", "unlimited"),
                   struct_variant("Capped", "capped"))
      .internally_tagged("kind");
}

struct SkyboxSettings {
  bool enabled = true;
  float brightness = 30000.0f;
  friend bool operator==(const SkyboxSettings&, const SkyboxSettings&) = default;
};
TW_RECORD(SkyboxSettings, enabled, brightness)

struct BloomSettings {
  bool enabled = true;
  friend bool operator==(const BloomSettings&, const BloomSettings&) = default;
};
TW_RECORD(BloomSettings, enabled)

struct TaaSettings {
  bool enabled = true;
  friend bool operator==(const TaaSettings&, const TaaSettings&) = default;
};
TW_RECORD(TaaSettings, enabled)

struct SsaoSettings {
  // The small-display preset fills this struct by position (enabled, quality, object_thickness),
  // so a new or moved member means changing that line too.
  bool enabled = true;
  SsaoQuality quality = SsaoQuality::High;
  float object_thickness = 0.5f;
  friend bool operator==(const SsaoSettings&, const SsaoSettings&) = default;
};
TW_RECORD(SsaoSettings, enabled, quality, object_thickness)

// Written as a sub-table with `enabled`; read from that table or from a plain boolean.
struct ToggleSetting {
  // The boolean short form belongs to this type alone: occlusion_culling = false means the same as
  // a table with enabled = false. BloomSettings and TaaSettings have the same single member but no
  // such overload.
  bool enabled = true;
  friend bool operator==(const ToggleSetting&, const ToggleSetting&) = default;
};
TW_RECORD(ToggleSetting, enabled)
bool tw_toml_read(tw::serial::Tag<ToggleSetting>, const tw::serial::toml::Node& n, ToggleSetting& out,
                  tw::serial::toml::ReadError& err);

// Also filled by position in the small-display preset: first the switch, then the intensity.
struct VolumetricFogSettings {
  bool enabled = true;
  float ambient_intensity = 0.0f;
  friend bool operator==(const VolumetricFogSettings&, const VolumetricFogSettings&) = default;
};
TW_RECORD(VolumetricFogSettings, enabled, ambient_intensity)

struct MekframeLensChromaticAberrationSettings {
  // The long prefix is part of the key in the file. These keys are flattened into the camera
  // table, where they stand beside "skybox" or "bloom", so they must not repeat a name used there.
  ChromaticAberrationPreset mekframe_lens_chromatic_aberration_preset = ChromaticAberrationPreset::Standard;
  float mekframe_lens_chromatic_aberration_vignette_start = 1.2f;
  float mekframe_lens_chromatic_aberration_vignette_softness = 0.5f;
  friend bool operator==(const MekframeLensChromaticAberrationSettings&,
                         const MekframeLensChromaticAberrationSettings&) = default;
};
TW_RECORD(MekframeLensChromaticAberrationSettings, mekframe_lens_chromatic_aberration_preset,
          mekframe_lens_chromatic_aberration_vignette_start, mekframe_lens_chromatic_aberration_vignette_softness)

struct GraphicsCamera {
  SkyboxSettings skybox;
  BloomSettings bloom;
  TaaSettings taa;
  SsaoSettings ssao;
  ToggleSetting occlusion_culling;
  ToggleSetting depth_prepass;
  VolumetricFogSettings volumetric_fog;
  ToggleSetting volumetric_light;
  // In degrees, and separate from the mekframe view's angle below, although both start at 55.
  float global_fov_degrees = 55.0f;
  float mekframe_fov_degrees = 55.0f;
  MekframeLensChromaticAberrationSettings lens;  // its keys stand in the camera table
  friend bool operator==(const GraphicsCamera&, const GraphicsCamera&) = default;
};
// Written by hand instead of with TW_RECORD because single fields need options: the two angles are
// defaulted and the lens is flattened. A member added to the struct must be added here too, or it
// is neither written nor read.
constexpr auto tw_describe(tw::serial::Tag<GraphicsCamera>) {
  using namespace tw::serial;
  return record<GraphicsCamera>(
      "GraphicsCamera", field("skybox", &GraphicsCamera::skybox), field("bloom", &GraphicsCamera::bloom),
      field("taa", &GraphicsCamera::taa), field("ssao", &GraphicsCamera::ssao),
      field("occlusion_culling", &GraphicsCamera::occlusion_culling),
      field("depth_prepass", &GraphicsCamera::depth_prepass), field("volumetric_fog", &GraphicsCamera::volumetric_fog),
      field("volumetric_light", &GraphicsCamera::volumetric_light),
      field("global_fov_degrees", &GraphicsCamera::global_fov_degrees).defaulted(),
      field("mekframe_fov_degrees", &GraphicsCamera::mekframe_fov_degrees).defaulted(),
      field("lens", &GraphicsCamera::lens).flatten());
}

struct GraphicsShadows {
  bool enabled = true;
  ShadowQuality quality = ShadowQuality::High;
  // The preset lowers this from 3 to 2 and the distance from 100 to 60. It sets all four members
  // by position, so their order matters.
  std::uint8_t num_cascades = 3;
  float max_distance = 100.0f;
  friend bool operator==(const GraphicsShadows&, const GraphicsShadows&) = default;
};
TW_RECORD(GraphicsShadows, enabled, quality, num_cascades, max_distance)

struct Graphics {
  GraphicsQuality graphics_quality = GraphicsQuality::Medium;
  // Equal to what reading "BORDERLESS" produces. With another monitor here, the default record
  // would no longer compare equal to itself after being written and read, since the monitor is not
  // in the text.
  WindowMode window_mode = WindowMode::borderless(MonitorSelection::at(0));
  MonitorSetting monitor{};  // primary
  bool window_resizable = false;
  ResolutionSetting resolution{};  // native
  bool window_decorations = true;
  GraphicsCamera camera;
  GraphicsShadows shadows;
  FrameLimitSetting frame_limit{};  // unlimited
  // Set explicitly because the zero value of the enum is Off.
  VSyncSetting vsync = VSyncSetting::On;
  TerrainQuality terrain_quality = TerrainQuality::Medium;
  friend bool operator==(const Graphics&, const Graphics&) = default;
};
// Lists the top-level keys of the section. The monitor, frame limit, vsync and terrain quality are
// marked as defaulted, the others are not; a new member needs an entry here to reach the file.
constexpr auto tw_describe(tw::serial::Tag<Graphics>) {
  using namespace tw::serial;
  return record<Graphics>(
      "Graphics", field("graphics_quality", &Graphics::graphics_quality), field("window_mode", &Graphics::window_mode),
      field("monitor", &Graphics::monitor).defaulted(), field("window_resizable", &Graphics::window_resizable),
      field("resolution", &Graphics::resolution), field("window_decorations", &Graphics::window_decorations),
      field("camera", &Graphics::camera), field("shadows", &Graphics::shadows),
      field("frame_limit", &Graphics::frame_limit).defaulted(), field("vsync", &Graphics::vsync).defaulted(),
      field("terrain_quality", &Graphics::terrain_quality).defaulted());
}

// The lower graphics defaults of a first start on a 1280 × 800 display.
void apply_small_display_preset(Graphics& g);

}  // namespace tarn
