#include "game_state_plugins.hpp"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "asset/plugin.hpp"
#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "character/controller.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/core_game.hpp"
#include "core_game/global_camera.hpp"
#include "core_game/global_view_modes/view_passes.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "crash_logging/log_file.hpp"
#include "crash_logging/upload.hpp"
#include "editor_link/plugin.hpp"
#include "game_state.hpp"
#include "game_state_ui.hpp"
#include "input/input.hpp"
#include "localization/runtime/runtime.hpp"
#include "main_menu/main_menu.hpp"
#include "main_menu/menu_plugin.hpp"
#include "networking/networking_plugin.hpp"
#include "physics/physics.hpp"
#include "reflect/registry.hpp"
#include "reflect/type_info.hpp"
#include "render/render.hpp"
#include "scene/scene.hpp"
#include "serial/glm.hpp"
#include "settings/systems.hpp"
#include "settings/ui/settings_ui.hpp"
#include "splash_screen/splash_screen.hpp"
#include "transform/transform.hpp"
#include "tween/plugin.hpp"
#include "ui/plugin.hpp"
#include "ui/text_style.hpp"
#include "ui_scaling/ui_scaling.hpp"
#include "window/window.hpp"

// Where things stand in the world, for the editor link's readers (tests and tools find a mekframe or a camera by
// it); the transform module itself stays free of the serial layer.
namespace tw::serial {
TW_RECORD_NAMED(tw::transform::Transform, "Transform", translation, rotation, scale)
TW_REFLECT(tw::transform::Transform, "tw::transform", tw::reflect::kComponent)
}  // namespace tw::serial
TW_REFLECT_REGISTER(tw::transform::Transform)

// What the UI's texts say, for the same readers (a test reads the notice a failed load shows).
namespace tw::serial {
TW_RECORD_NAMED(tw::ui::Text, "Text", value)
TW_REFLECT(tw::ui::Text, "tw::ui", tw::reflect::kComponent)
}  // namespace tw::serial
TW_REFLECT_REGISTER(tw::ui::Text)

namespace tarn {

using tw::log::Level;

tw::log::Filter log_filter() {
  tw::log::Filter f;
  f.default_level = Level::info;
  f.targets = {{"gl", Level::err}, {"render", Level::info}, {"ecs", Level::warn}, {"shader", Level::warn}};
  return f;
}

std::optional<std::string> take_previous_crash_log(const tw::platform::EnvLookup& env) {
  std::optional<std::string> text;
  if (previous_session_crashed(env)) text = read_previous_log(env);
  clear_log_file(env);
  return text;
}

void init_logging(const tw::platform::EnvLookup& env) {
  tw::log::Settings s;
  s.filter = log_filter();
  s.extra_sinks.push_back(file_log_layer(env));
  tw::log::init(std::move(s));
}

void log_crash_report_pending() {
  tw::log::target("tarnwright")->info("Previous session did not exit cleanly; crash report pending");
}

namespace {

std::string g_crash_title = "Tarnwright crashed";

[[noreturn]] void on_terminate() {
  std::string what = "unknown error";
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  tw::log::target("panic")->critical("{}", what);
  tw::log::shutdown();
  tw::window::show_message_box(tw::window::MessageBoxKind::Error, g_crash_title, what);
  std::abort();
}

}  // namespace

void CrashDialogPlugin::build(tw::app::App&) const {
  g_crash_title = title;
  std::set_terminate(on_terminate);
}

void EditorLinkPlugin::build(tw::app::App& app) const {
  const char* env = std::getenv("TARNWRIGHT_EDITOR_LINK");
  const bool on = remote_inspection && env != nullptr && std::string(env) == "1";
  app.insert_resource(EditorLinkSettings{on});
  if (on)
    app.add_plugins(
        tw::editor_link::RemoteInspectionPlugin{editor_link_port(std::getenv("TARNWRIGHT_EDITOR_LINK_PORT"), port)});
}

std::uint16_t editor_link_port(const char* text, std::uint16_t fallback) {
  if (text == nullptr) return fallback;
  const std::string_view t = text;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc() && end == t.data() + t.size() && value >= 1 && value <= 65535) return std::uint16_t(value);
  tw::log::target("tarnwright")
      ->warn("TARNWRIGHT_EDITOR_LINK_PORT is not a port from 1 to 65535 (got \"{}\"); using {}", t, fallback);
  return fallback;
}

AppOptions parse_app_options(int argc, const char* const* argv) {
  AppOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--start-game")
      o.start_game = true;
    else if (a == "--help" || a == "-h")
      o.help = true;
    else
      o.unknown.emplace_back(a);
  }
  return o;
}

std::string usage_text() {
  return "Usage: tarnwright [--start-game]\n"
         "  --start-game  start a new game as soon as the main menu is shown\n"
         "  -h, --help    print this help and exit\n";
}

void insert_pending_crash_report(tw::app::App& app, std::optional<std::string> crash_log) {
  if (crash_log) app.insert_resource(CrashReportPending{std::move(*crash_log)});
}

void assemble_app(tw::app::App& app, std::optional<std::string> crash_log, AppOptions options) {
  using namespace tw;
  insert_pending_crash_report(app, std::move(crash_log));

  // Platform plug-ins, in order. The type registry first: plug-ins may register types while they are built.
  app.add_plugins(reflect::TypeRegistryPlugin{});
  app.add_plugins(asset::EmbeddedAssetPlugin{});
  app.add_plugins(app::MinimalPlugins{});
  // The default set; a layer may bring another as its own dependency, so each is added once.
  auto once = [&app](auto plugin) {
    if (!app.is_plugin_added<decltype(plugin)>()) app.add_plugins(std::move(plugin));
  };
  once(transform::TransformPlugin{});
  once(input::InputPlugin{});
  once(window::WindowPlugin{});
  once(asset::AssetPlugin{});
  once(scene::ScenePlugin{});
  once(render::RenderPlugin{});
  once(tw::audio::AudioPlugin{});
  app.add_plugins(CrashDialogPlugin{});
  app.add_plugins(tween::TweenPlugin{});
  // Frame pacer: off until the settings set its rate.
  app.insert_resource(window::FramePacer::off());
  // Input focus, directional navigation, widgets and text input are all part of the UI layer.
  app.add_plugins(EditorLinkPlugin{true});
  app.add_plugins(ui::UiPlugin{});
  app.add_plugins(UiHandoverPlugin{});

  // The locale files' TOML loader, then the runtime that keeps LoadedLocalization.
  register_localization_loader(app.world().resource<asset::AssetServer>());
  app.add_plugins(LocalizationRuntimePlugin{});

  app.add_plugins(physics::PhysicsPlugin{});
  // The floating controller, once per control scheme: the mekframes' and the overview camera's.
  app.add_plugins(character::ControllerPlugin<MekframeControlScheme>{});
  app.add_plugins(character::ControllerPlugin<CameraControlScheme>{});

  app.init_state<GameState>();

  // The game's top-level plug-ins: the audio mix first, so every sound started later is mixed.
  app.add_plugins(tarn::audio_engine_plugin);
  // The splash reads the settings, finishes the window and brings in the fast asset set, the locale texts and
  // the input layer; the menus follow it.
  app.add_plugins(splash_plugin);
  app.add_plugins(menu_plugin);
  if (options.start_game) app.insert_resource(StartNewGameAtMenu{});
  // Hosting, joining and LAN discovery: after the menus that drive them, before the game they serve.
  app.add_plugins(NetworkingPlugin{});

  app.add_plugins(game_plugin);
  app.add_plugins(ui_scaling_plugin);
  app.add_plugins(SettingsUiPlugin{});
  // The first-person lens and the view modes' saturation are full-window passes over whatever the game draws.
  app.add_plugins(MekframeLensPlugin{}, SelectiveSaturationPlugin{});
  app.add_plugins(crash_logging_plugin);

  // Each state change in the log, so a run can be followed (and the end-to-end test can follow it).
  app.add_systems(app::Last, [](ecs::MessageReader<app::StateTransitionEvent<GameState>> r) {
    for (const auto& t : r.read())
      if (t.entered) tw::log::target("tarnwright")->info("Entered game state {}", to_string(*t.entered));
  });
  app.add_systems(app::Last, [](ecs::MessageReader<app::StateTransitionEvent<GameMode>> r) {
    for (const auto& t : r.read())
      if (t.entered) tw::log::target("tarnwright")->info("Entered game mode {}", to_string(*t.entered));
  });
  app.add_systems(app::Last, [](ecs::MessageReader<app::StateTransitionEvent<MenuState>> r) {
    for (const auto& t : r.read())
      if (t.entered) tw::log::target("tarnwright")->info("Entered menu state {}", to_string(*t.entered));
  });
  app.add_systems(app::Last, handle_clean_exit);
}

}  // namespace tarn
