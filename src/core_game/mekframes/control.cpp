/*
 * Piloting input, cursor and cameras for mekframe mode. The key systems write only a message or a
 * next state, so a press changes no entity by itself. Entities change when handle_mekframe_claimed
 * receives the answer: it moves the ActiveMekFrame marker, and adding that marker is what leads to
 * on_active_mekframe_added and the camera switch. The way back goes through activate_global_camera
 * and release_mekframe_on_exit.
 */
#include "core_game/mekframes/control.hpp"

#include <algorithm>
#include <cmath>

#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "log/log.hpp"
#include "replication/replication.hpp"
#include "ui/plugin.hpp"
#include "window/window.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::render::Camera3d;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game::mekframes"); }

// Compares before writing, so a window that already has the wanted options is left untouched and
// repeated calls cost little.
void set_cursor(PrimaryWindows& windows, bool visible, tw::window::CursorGrabMode grab) {
  const tw::window::CursorOptions want{visible, grab};
  for (Mut<tw::window::Window> w : windows)
    if (!(w.get().cursor_options == want)) w->cursor_options = want;
}

// Keeps the UiCamera marker in step with the active flag. It touches just the given camera, so
// callers must switch the others off themselves.
void set_camera(World& world, Entity camera, bool active) {
  if (auto* c = world.get_mut<Camera3d>(camera); c && c->is_active != active) c->is_active = active;
  if (active)
    world.insert(camera, tw::ui::UiCamera{});
  else if (world.has<tw::ui::UiCamera>(camera))
    world.remove<tw::ui::UiCamera>(camera);
}

// Collects the entities first, so callers can insert and remove components with no query iteration
// open.
template <class... Filter>
std::vector<Entity> cameras_with(World& world) {
  std::vector<Entity> out;
  for (Entity e : world.query<Entity, With<Camera3d>, Filter...>()) out.push_back(e);
  return out;
}

}  // namespace

// Turns the forward vector -Z and uses only its x and z, so pitch drops out. In radians: the
// identity gives atan2(0, 1) = 0, and a quarter turn about +y gives forward (-1, 0, 0), so
// atan2(1, 0) = pi/2.
float yaw_of(const glm::quat& q) {
  const glm::vec3 f = q * glm::vec3(0, 0, -1);
  return std::atan2(-f.x, -f.z);
}

void keyboard_enter_mekframe_mode(MekframeActions in, MessageWriter<ClaimMekframeRequest> claims) {
  if (in.just_pressed(MekframeAction::EnterMekframeMode)) claims.write({true});
}

// Without shift the request carries true, the same as the enter key sends; with shift it carries
// false.
void cycle_active_mekframe(MekframeActions in, MessageWriter<ClaimMekframeRequest> claims) {
  if (in.just_pressed(MekframeAction::ChangeMekframe)) claims.write({!in.shift_held()});
}

void keyboard_exit_to_root_mode(MekframeActions in, ResMut<tw::app::NextState<GameMode>> next) {
  if (in.just_pressed(MekframeAction::ExitToRootMode)) next->set(GameMode::Global);
}

void grab_cursor_on_mekframe_mode(PrimaryWindows windows) {
  set_cursor(windows, false, tw::window::CursorGrabMode::Locked);
}
void release_cursor(PrimaryWindows windows) { set_cursor(windows, true, tw::window::CursorGrabMode::None); }

// An absent resource counts as no pop-up. With flags false, true, true, false over four frames,
// only the second frees the cursor.
void handle_popup_cursor_release(std::optional<Res<InputOverrideState>> overrides, Local<bool> shown_last_frame,
                                 PrimaryWindows windows) {
  const bool shown = overrides && (*overrides)->popup_open;
  if (shown && !*shown_last_frame) release_cursor(windows);
  *shown_last_frame = shown;
}

void handle_popup_cursor_recapture(std::optional<Res<InputOverrideState>> overrides, PrimaryWindows windows) {
  // A pop-up opened within the grace period keeps the cursor it freed.
  if (overrides && (*overrides)->popup_closing && !(*overrides)->popup_open) grab_cursor_on_mekframe_mode(windows);
}

void reset_mekframe_state(ResMut<tw::app::NextState<MekframeStates>> next) { next->set(MekframeStates::Moving); }

// A camera with both markers counts as a mekframe camera and stays off.
void activate_global_camera(World& world) {
  for (Entity e : cameras_with<With<MekframeCamera>>(world)) set_camera(world, e, false);
  for (Entity e : cameras_with<With<GlobalCamera>, Without<MekframeCamera>>(world)) set_camera(world, e, true);
}

void release_mekframe_on_exit(World& world) {
  switch (tw::replication::client_state(world)) {
    case tw::replication::ClientState::Connecting:
      return;
    case tw::replication::ClientState::Disconnected:
      // The server's own release handler takes it through the local loop.
      world.write_message(ReleaseMekframeRequest{});
      logger()->info("Host/singleplayer released mekframe");
      return;
    case tw::replication::ClientState::Connected:
      world.write_message(ReleaseMekframeRequest{});
      logger()->info("Sent ReleaseMekframeRequest to server");
      return;
  }
}

void on_active_mekframe_added(World& world, Entity mekframe) {
  logger()->info("ActiveMekFrame added to {}, activating camera", mekframe.to_string());
  // A mekframe without a Transform gets no LocalYaw, but the cameras are still switched.
  if (const auto* t = world.get<tw::transform::Transform>(mekframe)) {
    const float yaw = yaw_of(t->rotation);
    world.insert(mekframe, LocalYaw{yaw});
    logger()->info("Initialized LocalYaw to {} for {}", yaw, mekframe.to_string());
  }
  const auto cameras = cameras_with<With<MekframeCamera>>(world);
  logger()->info("Total mekframe cameras found: {}", cameras.size());
  for (Entity e : cameras_with<With<GlobalCamera>, Without<MekframeCamera>>(world)) set_camera(world, e, false);
  for (Entity cam : cameras) {
    const auto* parent = world.get<ChildOf>(cam);
    logger()->debug("\t  Camera {} has parent {}", cam.to_string(),
                    parent ? parent->parent.to_string() : std::string("none"));
    // Only a direct child of the mekframe matches; a camera deeper in its hierarchy would be
    // switched off.
    const bool mine = parent && parent->parent == mekframe;
    set_camera(world, cam, mine);
    if (mine) logger()->info("Activated mekframe camera {}", cam.to_string());
  }
}

void handle_mekframe_claimed(On<MekframeClaimed> ev, ClaimableMekframes mekframes,
                             Query<Entity, With<ActiveMekFrame>> holders,
                             Query<Mut<ControlledMekframe>, With<LocalPlayer>> players,
                             MessageWriter<CameraSwitch> switches, ResMut<tw::app::NextState<GameMode>> next,
                             Commands cmd) {
  const MekframeClaimed& claimed = *ev;
  logger()->info("MekframeClaimed: id={}", claimed.mekframe_id);
  std::optional<Entity> target;
  for (auto [e, m] : mekframes)
    if (m.id == claimed.mekframe_id) {
      target = e;
      break;
    }
  // Checked before anything is changed, so an unknown id leaves marker, player and game mode as
  // they were.
  if (!target) {
    logger()->warn("MekframeClaimed: no local mekframe found with id={}", claimed.mekframe_id);
    return;
  }
  bool from_another = false;
  // Taken off first, so that reclaiming the same mekframe adds the marker (and switches the camera) again.
  for (Entity e : holders) {
    // With holder A and target A this stays false and no CameraSwitch is sent; holder A and target
    // B makes it true. A first claim has no holder and also stays false.
    from_another = from_another || e != *target;
    cmd.entity(e).remove<ActiveMekFrame>();
  }
  cmd.entity(*target).insert(ActiveMekFrame{});
  // With no local player, or several, ControlledMekframe is left alone.
  if (players.count() == 1)
    for (auto player : players) player->entity = *target;
  if (from_another) switches.write(CameraSwitch::BetweenMekframe);
  next->set(GameMode::Mekframe);
}

void handle_no_mekframe_available() { logger()->warn("No mekframe available to claim"); }

}  // namespace tarn
