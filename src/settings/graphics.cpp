/*
 * Converts the graphics settings whose TOML form is more than a plain record: the window mode, the
 * resolution and the on/off toggles. Each reader looks at the node's kind first, then either fills
 * its output and returns true, or fills the error and returns false. Tables are handed on to the
 * generic reader. The small-display preset works on an already built record.
 */
#include "settings/graphics.hpp"

#include "serial/schema_text.hpp"
#include "serial/toml.hpp"

namespace tarn {

namespace {

using tw::serial::ErrorKind;
using tw::serial::toml::Node;
using tw::serial::toml::ReadError;

// Clears the whole error before filling it, so nothing from an earlier attempt remains. Returns
// false so a reader can end with "return fail(...)".
bool fail(ReadError& err, ErrorKind kind, std::string message) {
  err = ReadError{};
  err.kind = kind;
  err.message = std::move(message);
  return false;
}

bool type_error(ReadError& err, const Node& n, std::string_view expected) {
  return fail(err, ErrorKind::InvalidType,
              "invalid type: " + tw::serial::toml::describe(n) + ", expected " + std::string(expected));
}

}  // namespace

namespace detail {

// Exclusive fullscreen has no text: false is returned, `out` stays as it was, and
// serialize_window_mode turns that into its error.
bool window_mode_to_text(const WindowMode& m, std::string& out) {
  switch (m.kind) {
    case WindowMode::Windowed:
      out = "WINDOWED";
      return true;
    case WindowMode::BorderlessFullscreen:
      out = "BORDERLESS";
      return true;
    case WindowMode::Fullscreen:
      break;
  }
  return false;
}

bool window_mode_from_text(std::string_view s, WindowMode& out) {
  if (s == "WINDOWED") {
    out = WindowMode::windowed();
    return true;
  }
  // "FULLSCREEN" is accepted on reading only. It becomes the borderless mode, so the next write
  // gives "BORDERLESS".
  if (s == "BORDERLESS" || s == "FULLSCREEN") {
    out = WindowMode::borderless(MonitorSelection::at(0));
    return true;
  }
  return false;
}

}  // namespace detail

tw::serial::Result<std::string> serialize_window_mode(const WindowMode& m) {
  std::string text;
  if (!detail::window_mode_to_text(m, text)) return tw::serial::Error(ErrorKind::Output, "Unsupported window mode");
  return text;
}

bool parse_window_mode_name(const Node& n, WindowMode& out, ReadError& err) {
  if (n.kind != Node::Kind::String) return type_error(err, n, "a string");
  if (detail::window_mode_from_text(n.text, out)) return true;
  return fail(err, ErrorKind::Custom, "Unknown window mode variant: " + n.text);
}

bool deserialize_resolution_setting(const Node& n, ResolutionSetting& out, ReadError& err) {
  switch (n.kind) {
    case Node::Kind::String:
      if (n.text == "native" || n.text == "Native") {
        out.value = ResolutionNative{};
        return true;
      }
      return fail(err, ErrorKind::UnknownVariant, tw::serial::unknown_variant_text(n.text, "`native`"));
    case Node::Kind::Array: {
      std::uint32_t dims[2] = {0, 0};
      for (std::size_t k = 0; k < 2; ++k) {
        // The index doubles as the length found: [1280] passes k = 0 and fails at k = 1, which
        // reports a length of 1.
        if (k >= n.items.size())
          return fail(err, ErrorKind::InvalidLength, tw::serial::invalid_length_text(k, kResolutionExpecting));
        if (!tw::serial::toml::read_value(n.items[k], dims[k], err)) return false;
      }
      // Both numbers are read before this check, and `out` is set after it, so a refused pair such
      // as [0, 800] leaves the old value in place.
      if (dims[0] == 0 || dims[1] == 0)
        return fail(err, ErrorKind::InvalidValue, "resolution tuple must contain positive dimensions");
      out.value = ResolutionFixed{dims[0], dims[1]};
      return true;
    }
    case Node::Kind::Table:
      return tw::serial::toml::read_described(n, out, err);
    default:
      return type_error(err, n, kResolutionExpecting);
  }
}

// A boolean sets the switch directly. Other kinds go to the described record, which accepts the
// table form and reports the rest.
bool tw_toml_read(tw::serial::Tag<ToggleSetting>, const Node& n, ToggleSetting& out, ReadError& err) {
  if (n.kind == Node::Kind::Boolean) {
    out.enabled = n.b;
    return true;
  }
  return tw::serial::toml::read_described(n, out, err);
}

void apply_small_display_preset(Graphics& g) {
  g.graphics_quality = GraphicsQuality::Low;
  g.terrain_quality = TerrainQuality::Low;
  // Shadows, SSAO and fog are replaced whole, with values in member order. The lines that set only
  // `enabled` keep the other members, such as the skybox brightness.
  g.shadows = GraphicsShadows{true, ShadowQuality::Low, 2, 60.0f};
  g.camera.ssao = SsaoSettings{false, SsaoQuality::Low, 0.5f};
  g.camera.volumetric_fog = VolumetricFogSettings{false, 0.0f};
  g.camera.bloom.enabled = false;
  g.camera.taa.enabled = false;
  g.camera.volumetric_light.enabled = false;
  g.camera.skybox.enabled = true;
  g.camera.occlusion_culling.enabled = true;
  g.camera.depth_prepass.enabled = true;
}

}  // namespace tarn
