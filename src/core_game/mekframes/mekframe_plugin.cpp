// The mekframe plug-in as a table: state, child plug-ins, replicated records, requests and answers, the systems of
// mode and input behind their conditions, and the observers.
#include "core_game/mekframes/mekframe_plugin.hpp"

#include "core_game/authority.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/building_placement/plugin.hpp"
#include "core_game/mekframes/camera_shake.hpp"
#include "core_game/mekframes/control.hpp"
#include "core_game/mekframes/delete_mode/delete_mode.hpp"
#include "core_game/mekframes/hud/hud.hpp"
#include "core_game/mekframes/input.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/mining.hpp"
#include "core_game/mekframes/movement.hpp"
#include "core_game/mekframes/server_handlers.hpp"
#include "core_game/shell_resources.hpp"
#include "game_state.hpp"
#include "networking/replication_order/replication_order.hpp"
#include "physics/physics.hpp"
#include "reflect/type_info.hpp"
#include "replication/motion_codecs.hpp"
#include "replication/replication.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "splash_screen/controller_global/input_devices.hpp"

namespace tarn {

// Read through the editor link by its state resource.
TW_REFLECT_REGISTER(MekframeStates)

using namespace tw::ecs;
using namespace tw::app;

namespace {

void spawn_crafted_mekframe(World& world, std::uint64_t id, const std::string& name, glm::vec3 position) {
  spawn_mekframe(world, MekframeSpawn{id, name, position, glm::vec3(0.0f), 0.0f}, MekframeAnnounce::Yes);
}

void register_replicated_records(App& app) {
  using namespace tw::replication;
  if (!app.is_plugin_added<ReplicationPlugin>()) app.add_plugins(ReplicationPlugin{});
  using S = ReplicationSlot;
  fill_replication_slot(app, S::kMekframe, [](App& a) { replicate<Mekframe>(a); });
  fill_replication_slot(app, S::kMekframeInventory, [](App& a) { replicate<MekframeInventory>(a); });
  fill_replication_slot(app, S::kMekframeMiningTask, [](App& a) { replicate<MekframeMiningTask>(a); });
  fill_replication_slot(app, S::kControlledBy, [](App& a) { replicate<ControlledBy>(a); });
  // The moving body the server simulates: the controller's state, where it is and how fast it goes.
  fill_replication_slot(app, S::kMekframeControllerState, [](App& a) {
    replicate<tw::character::Controller<MekframeControlScheme>>(a, ReplicationMode::OnChange,
                                                                controller_codec<MekframeControlScheme>());
  });
  fill_replication_slot(app, S::kLinearVelocity, [](App& a) {
    replicate<tw::physics::LinearVelocity>(a, ReplicationMode::OnChange, linear_velocity_codec());
  });
  fill_replication_slot(app, S::kNextMekframeId, [](App& a) { replicate<NextMekframeId>(a); });
  fill_replication_slot(app, S::kNextMekframeIdSingleton, [](App& a) { replicate<NextMekframeIdSingleton>(a); });
}

}  // namespace

void Mekframes::build(App& app) const {
  add_mekframe_assets(app);
  // State: what the pilot does inside mekframe mode, for the whole run.
  app.init_state<MekframeStates>();
  app.init_resource<InputOverrideState>().init_resource<CameraSpeedState>().init_resource<ActiveActionBindings>();
  // A crafted mekframe is announced; hand mining reports each item; a claim reports a camera moving between two.
  app.add_message<MekframeBuilt>().add_message<ItemProduced>().add_message<CameraSwitch>();
  // The building layer's crafting spawns through the one spawn operation.
  app.insert_resource(MekframeSpawner{spawn_crafted_mekframe});

  // Controller of the walking scheme (needs the physics world; the headless shell runs without it).
  if (app.is_plugin_added<tw::physics::PhysicsPlugin>() &&
      !app.is_plugin_added<tw::character::ControllerPlugin<MekframeControlScheme>>())
    app.add_plugins(tw::character::ControllerPlugin<MekframeControlScheme>{});

  app.add_plugins(MekframeMining{}, MekframeCameraShakePlugin{}, MekframeMovementPlugin{});
  // Build and delete mode with their status panel.
  app.add_plugins(MekframeBuildingPlacement{}, MekframeDeleteMode{}, MekframeHud{});

  register_replicated_records(app);
  add_mekframe_requests(app);
  // The claimant's answers (a host and single player trigger them on themselves).
  app.add_observer(handle_mekframe_claimed);
  app.add_observer([](On<NoMekframeAvailable>) { handle_no_mekframe_available(); });

  const Condition global = in_state(GameMode::Global);
  const Condition piloting = in_state(GameMode::Mekframe);
  // Mode keys: entering only from the overview; exit and cycling only while piloting.
  const Condition movement_open = input_category_open(InputCategory::Movement);
  app.add_systems(Update, systems(keyboard_enter_mekframe_mode).run_if(global && movement_open));
  app.add_systems(Update, systems(keyboard_exit_to_root_mode).run_if(piloting && movement_open));
  app.add_systems(Update, systems(cycle_active_mekframe).run_if(piloting && !popup_shown()));
  // Look before movement, so the message of this frame carries this frame's heading.
  app.add_systems(Update, systems(handle_mouse_look, collect_mekframe_input)
                              .chain()
                              .after(refresh_action_bindings_on_settings_change)
                              .run_if(piloting && !in_state(GameMode::MainMenu)));
  app.add_systems(Update, systems(handle_popup_cursor_release, handle_popup_cursor_recapture).run_if(piloting));
  // After the physics step's interpolated pose, before world transforms: the predicted heading wins.
  app.add_systems(PostUpdate, systems(apply_local_yaw)
                                  .after(tw::physics::PhysicsSystems::Interpolate)
                                  .before(tw::transform::TransformSystems::Propagate)
                                  .run_if(piloting));

  app.add_systems(OnEnter(GameMode::Mekframe), grab_cursor_on_mekframe_mode);
  app.add_systems(OnExit(GameMode::Mekframe),
                  systems(reset_mekframe_state, release_cursor, activate_global_camera, release_mekframe_on_exit));
  // A joining client receives the counter through replication.
  app.add_systems(OnEnter(GameState::Game), systems(spawn_next_mekframe_id_singleton).run_if(authoritative()));

  // Queued: the pilot's camera switches over every camera once the mekframe's hierarchy is in place.
  app.add_observer([](On<Add, ActiveMekFrame> ev, Commands cmd) {
    cmd.queue([e = ev.entity()](World& w) { on_active_mekframe_added(w, e); });
  });
}

}  // namespace tarn
