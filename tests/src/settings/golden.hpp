/*
 * Builds the expected settings text from raw string literals, with the language code and the host
 * name spliced in. The repair tests also use it as a sound file to damage, so they depend on its
 * exact lines as well as its content.
 */
#pragma once
// The settings file written from the default record, byte for byte (the host name varies by machine).
#include <string>

// Both arguments go between the quotes as they are, without escaping, so a value with a quote or
// backslash would not give the intended TOML string. The host has no default and each caller must
// supply it.
inline std::string golden_default_file(const std::string& host, const std::string& language = "en-US") {
  // The text starts right after the opening parenthesis, so there is no blank first line, and it
  // ends with a newline. The repair tests append junk directly and count newlines to predict line
  // numbers; without that last newline the first junk would join the host name line. One of them
  // also searches for "master_volume = 1.0" and replaces it, so changing that default here means
  // changing that test. The first key must stay above the tables, since TOML would otherwise put
  // it inside one.
  return R"(control_guide_preference = "auto"

[graphics]
graphics_quality = "Medium"
window_mode = "BORDERLESS"
window_resizable = false
window_decorations = true
vsync = "ON"
terrain_quality = "MEDIUM"

[graphics.monitor]
kind = "primary"

[graphics.resolution]
kind = "native"

[graphics.camera]
global_fov_degrees = 55.0
mekframe_fov_degrees = 55.0
mekframe_lens_chromatic_aberration_preset = "standard"
mekframe_lens_chromatic_aberration_vignette_start = 1.2
mekframe_lens_chromatic_aberration_vignette_softness = 0.5

[graphics.camera.skybox]
enabled = true
brightness = 30000.0

[graphics.camera.bloom]
enabled = true

[graphics.camera.taa]
enabled = true

[graphics.camera.ssao]
enabled = true
quality = "HIGH"
object_thickness = 0.5

[graphics.camera.occlusion_culling]
enabled = true

[graphics.camera.depth_prepass]
enabled = true

[graphics.camera.volumetric_fog]
enabled = true
ambient_intensity = 0.0

[graphics.camera.volumetric_light]
enabled = true

[graphics.shadows]
enabled = true
quality = "HIGH"
num_cascades = 3
max_distance = 100.0

[graphics.frame_limit]
kind = "unlimited"

[sound]
master_volume = 1.0
menu_volume = 0.55
machine_volume = 1.0
music_volume = 0.3
dialogue_volume = 0.5
ambient_volume = 0.15
music_replay_delay_ms = 120000

[language]
language_code = ")" +
         language + R"("

[key_bindings]
move_up = "w"
move_down = "s"
move_left = "a"
move_right = "d"
jump = "space"
enter_mekframe_mode = "e"
exit_to_root_mode = "q"
toggle_menu = "escape"
enter_building_mode = "e"
enter_movement_mode = "v"
change_mekframe = "tab"
mekframe_information = "z"
toggle_fps_stats = "f1"
rotate_object = "r"
delete_building = "c"
mirror_building = "m"
cycle_global_view = "tab"
skip_dialogue = "enter"

[mouse_bindings]
interact = "mouse_left"
step_back = "mouse_right"

[gamepad_bindings]
nav_up = "dpad_up"
nav_down = "dpad_down"
nav_left = "dpad_left"
nav_right = "dpad_right"
zoom_in_button = "right_trigger"
zoom_out_button = "left_trigger"
jump = "right_thumb"
enter_mekframe_mode = "west"
exit_to_root_mode = "select"
toggle_menu = "start"
toggle_building_mode = "west"
toggle_movement_mode = "left_bumper"
change_mekframe = "dpad_right"
rotate_object = "dpad_left"
delete_building = "dpad_down"
mirror_building = "dpad_up"
mekframe_information = "north"
interact = "south"
step_back = "east"
cycle_global_view = "right_bumper"
skip_dialogue = "left_thumb"

[gamepad_bindings.move_stick]
horizontal = "left_stick_x"
vertical = "left_stick_y"

[gamepad_bindings.look_stick]
horizontal = "right_stick_x"
vertical = "right_stick_y"

[ui]
preset = "auto"
auto_preset = "percent100"

[input_sensitivity]
mouse_look = 0.002
move_stick = 1.0
look_stick = 2.5

[autosave]
enabled = true
interval_secs = 300
slot_count = 5

[multiplayer.server]
bind_ip = "::"
bind_port = 6000
cert_hostname = ")" +
         host + R"("
)";
}
