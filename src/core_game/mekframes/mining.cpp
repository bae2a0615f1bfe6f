/*
 * Turns an interact press into a mining request, advances running tasks into inventory items, and
 * keeps a looping sound and a progress panel in step with them. The MekframeMiningTask component
 * is the shared signal: ticking drains it, its arrival starts the sound, its removal stops the
 * sound, and its presence on the controlled mekframe decides whether the panel stands. The press
 * itself changes no task; it writes a StartMiningRequest and leaves the insertion to the server.
 * MiningUiState carries the panel's entities from the presence check to the update that fills
 * them, so the update is ordered after the check.
 */
#include "core_game/mekframes/mining.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "asset/server.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/authority.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/control.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/messages.hpp"
#include "core_game/mekframes/server_handlers.hpp"
#include "core_game/panic.hpp"
#include "core_game/shell_resources.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"
#include "log/log.hpp"
#include "physics/physics.hpp"
#include "ui/plugin.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::transform::GlobalTransform;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game::mekframes::mining"); }

// The local player's controlled mekframe; exactly one local player exists while a game runs.
std::optional<Entity> controlled_mekframe(const LocalPilots& players, const Query<Entity>& alive) {
  // With several local players the last one visited wins, after an error is logged. The entity is
  // then checked against the living ones, because a ControlledMekframe may still name a mekframe
  // that is gone; callers can therefore use the result in queries that match every entity.
  std::optional<Entity> found;
  std::size_t count = 0;
  for (const ControlledMekframe& c : players) {
    found = c.entity;
    ++count;
  }
  if (count > 1) logger()->error("Mining: expected exactly one local player ({})", count);
  if (found && !alive.contains(*found)) return std::nullopt;
  return found;
}

// Returns the transform by value, or nothing when no mekframe camera is active, in which case
// there is no aim and a press does nothing.
std::optional<GlobalTransform> first_active_camera(const MekframeCameras& cameras) {
  for (auto [cam, t] : cameras)
    if (cam.is_active) return t;
  return std::nullopt;
}

// Falls back to the item's id when no localization is loaded or its table has no entry for the
// item, so the panel title is never without a name for lack of a translation.
std::string item_name(const LoadedLocalization* loc, ItemType item) {
  if (loc)
    if (const auto* d = item_by_kind(loc->core.items, std::size_t(item))) return d->name;
  return std::string(item_type_id(item));
}

std::string stored_label(const LoadedLocalization* loc) { return loc ? loc->core.mekframe.mining_ui.stored : "Stored"; }

tw::ui::Color rgb(float r, float g, float b, float a = 1.0f) { return tw::ui::Color::srgb(r, g, b, a); }

// The markers become extra components on the spawned text, which lets one helper serve both the
// plain title and the texts that carry a marker type.
template <class... Marker>
Entity text_node(Commands& cmd, Entity parent, std::string text, float size, Marker... marker) {
  tw::ui::TextFont font;
  font.font_size = size;
  return cmd
      .spawn(tw::ui::Node{}, tw::ui::Text{std::move(text)}, font, tw::ui::TextColor{rgb(0.9f, 0.9f, 0.9f)},
             ChildOf{parent}, marker...)
      .id();
}

// Builds title, bar, percent and count under one root and returns the entities that
// update_mining_ui writes to later. The bar starts at zero width and the count text empty; the
// values come from the update, not from here.
MiningUiState spawn_mining_panel(Commands& cmd, const LoadedLocalization* loc, Entity mekframe,
                                 const MekframeMiningTask& task) {
  MiningUiState s;
  s.mekframe = mekframe;
  tw::ui::Node root;
  root.position_type = tw::ui::PositionType::Absolute;
  // The left edge goes to the middle of the parent and the margin pulls it back by half the width:
  // 520 / 2 = 260. Changing the width alone would push the panel off centre.
  root.left = tw::ui::Val::Percent(50);
  root.bottom = tw::ui::Val::Px(120);
  root.margin.left = tw::ui::Val::Px(-260);
  root.width = tw::ui::Val::Px(520);
  root.padding = tw::ui::UiRect::all(tw::ui::Val::Px(20));
  root.border = tw::ui::UiRect::all(tw::ui::Val::Px(2));
  root.row_gap = tw::ui::Val::Px(18);
  root.flex_direction = tw::ui::FlexDirection::Column;
  s.root = cmd.spawn(root, tw::ui::BackgroundColor{rgb(0.05f, 0.08f, 0.12f, 0.9f)},
                     tw::ui::BorderColor::all(rgb(0.9f, 0.9f, 0.9f)), MiningUiRoot{},
                     tw::app::DespawnOnExit(GameState::Game))
               .id();
  text_node(cmd, *s.root, fmt::format("Extracting {}", item_name(loc, task.resource)), 28.0f);
  tw::ui::Node track;
  track.width = tw::ui::Val::Percent(100);
  track.height = tw::ui::Val::Px(28);
  const Entity bar = cmd.spawn(track, tw::ui::BackgroundColor{rgb(0.08f, 0.08f, 0.1f)}, ChildOf{*s.root}).id();
  tw::ui::Node fill;
  // The width is a share of the track, so a progress of 25 is written as 25 percent without
  // knowing the track's pixels.
  fill.width = tw::ui::Val::Percent(0);
  fill.height = tw::ui::Val::Percent(100);
  s.fill = cmd.spawn(fill, tw::ui::BackgroundColor{rgb(0.45f, 0.8f, 0.35f)}, MiningUiFill{}, ChildOf{bar}).id();
  s.percent_text = text_node(cmd, *s.root, "0%", 20.0f, MiningUiPercentText{});
  s.count_text = text_node(cmd, *s.root, "", 20.0f, MiningUiCountText{});
  return s;
}

// Resets the whole state even when the root entity no longer exists, so no stale child entity is
// written to afterwards. With no panel shown it does nothing but that reset, which lets callers
// use it without checking first.
void despawn_panel(MiningUiState& s, Commands& cmd) {
  if (s.root)
    if (auto root = cmd.get_entity(*s.root)) root->despawn();
  s = MiningUiState{};
}

}  // namespace

std::optional<Entity> marker_ancestor(World& world, Entity e) {
  return nearest_with(world.query<Opt<const ChildOf>, Has<ExtractionSiteMarkerData>>(), e);
}

std::optional<ExtractionSiteMarkerData> aimed_extraction_site(const tw::physics::PhysicsWorld& physics,
                                                              const MarkerLineage& lineage,
                                                              const Query<const ExtractionSiteMarkerData&>& markers,
                                                              const GlobalTransform& camera, Entity mekframe) {
  // The ray starts at the camera but must not stop at the pilot's own body, hence the excluded
  // mekframe. The nearest thing hit decides: a wall in front of a marker gives no site, even when
  // the marker behind it is within reach.
  const glm::vec3 origin = camera.translation();
  const glm::vec3 ahead = camera.forward();
  const auto hit =
      physics.cast_ray(origin, ahead, kHandMiningReach, true, tw::physics::QueryFilter{}.exclude(mekframe));
  if (!hit || hit->distance > kHandMiningReach) return std::nullopt;
  // The collider that was hit may sit on a child of the marker, so the search climbs from the hit
  // entity to the nearest ancestor with the marker data.
  const auto marker = nearest_with(lineage, hit->entity);
  if (!marker) return std::nullopt;
  // The lookup can be dereferenced directly because the ancestor was chosen for carrying this very
  // component.
  return *markers.get(*marker);
}

// Looks at the single cell above the marker: a site at (4, 0, 7) counts as built over when the
// grid holds something at (4, 1, 7).
bool site_under_building(const SpatialGrid& grid, const ExtractionSiteMarkerData& site) {
  return grid.at(site.grid_position + glm::ivec3(0, 1, 0)).has_value();
}

// Time left over from a finished cycle carries into the next, so the yield does not depend on the
// frame rate. With a cycle of 2 s, 1.5 s elapsed and dt = 3, elapsed becomes 4.5, two items are
// added and 0.5 s remains.
MiningTickResult advance_mining_task(MekframeMiningTask& task, Inventory& inventory, const ItemRegistry& items,
                                     float dt) {
  MiningTickResult r;
  task.elapsed += dt;
  // A cycle of zero would never let this loop end, which is why tick_mining_tasks rejects such
  // tasks before calling.
  while (task.elapsed >= task.cycle_duration) {
    task.elapsed -= task.cycle_duration;
    // A non-zero result means the item did not go in. That cycle's time is already spent and it is
    // not counted in produced, while items from earlier cycles of the same call stay counted.
    if (inventory_add_items(inventory, task.resource, 1, items) != 0) {
      r.inventory_full = true;
      break;
    }
    ++r.produced;
  }
  return r;
}

float mining_progress_percent(const MekframeMiningTask& task) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // durations, before the division.
  if (!(task.cycle_duration > 0.0f)) return 0.0f;
  // The clamp keeps the bar inside its track when elapsed has run past the cycle; 1 s of a 4 s
  // cycle gives 25.
  return std::clamp(task.elapsed / task.cycle_duration, 0.0f, 1.0f) * 100.0f;
}

// Rounds to whole percent, so 99.6 already reads 100%.
std::string mining_percent_text(float percent) { return fmt::format("{:.0f}%", percent); }

// Sums in 64 bits and caps the result at the 32-bit maximum, so very large stocks show as that
// maximum instead of wrapping round to a small number.
std::uint32_t total_quantity(const Inventory& inventory, ItemType item) {
  std::uint64_t sum = 0;
  for (const auto& slot : inventory.slots)
    if (slot && slot->item == item) sum += slot->quantity;
  return std::uint32_t(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

void start_mining_on_interact(MekframeActions in, MekframeCameras cameras, LocalPilots players, Query<Entity> alive,
                              std::optional<Res<tw::physics::PhysicsWorld>> physics, MarkerLineage lineage,
                              Query<const ExtractionSiteMarkerData&> markers, Query<Has<MekframeMiningTask>> mining,
                              std::optional<Res<SpatialGrid>> grid, MessageWriter<StartMiningRequest> requests) {
  // Reacts to the press and not to the held key, so holding interact sends a single request.
  if (!in.just_pressed(MekframeAction::Interact)) return;
  const auto camera = first_active_camera(cameras);
  const auto mekframe = controlled_mekframe(players, alive);
  if (!camera || !mekframe || !physics) return;
  const auto site = aimed_extraction_site(**physics, lineage, markers, *camera, *mekframe);
  // A mekframe that is already mining sends no second request. The mining lookup is dereferenced
  // unchecked because controlled_mekframe has confirmed that the entity lives and Has matches
  // entities with or without the task.
  if (!site || *mining.get(*mekframe)) return;
  // Without a spatial grid there is nothing to ask about buildings, and the site counts as free.
  if (grid && site_under_building(**grid, *site)) return;
  // The server inserts the task; a host and single player reach it through the local loop.
  requests.write(StartMiningRequest{site->grid_position});
}

void tick_mining_tasks(std::optional<Res<ItemRegistry>> items, Res<tw::app::Time<>> time,
                       Query<Entity, Mut<MekframeMiningTask>, Mut<MekframeInventory>> tasks,
                       MessageWriter<ItemProduced> produced, Commands cmd) {
  if (!items) return;
  const float dt = time->delta_secs();
  for (auto [e, task, inv] : tasks) {
    // Guards the loop in advance_mining_task. The task is removed as well as logged, otherwise the
    // same error would return every frame.
    if (!(task.get().cycle_duration > 0.0f)) {
      logger()->error("Mining: cycle duration must be positive (resource: {})", item_type_id(task.get().resource));
      cmd.entity(e).remove<MekframeMiningTask>();
      continue;
    }
    const MiningTickResult r = advance_mining_task(*task, inv->inner, **items, dt);
    // Sends one message per item, not one with a total: a long frame that finishes three cycles
    // writes three messages of 1. They are written before the full check, so items that fitted are
    // reported even when the task ends in this tick.
    for (std::uint32_t i = 0; i < r.produced; ++i) produced.write(ItemProduced{task.get().resource, 1});
    // Dropping the component is the whole ending; the sound and panel systems react to its absence
    // on their own.
    if (r.inventory_full) cmd.entity(e).remove<MekframeMiningTask>();
  }
}

// The query's own ticks make "added" mean "since this system last ran".
void start_mining_audio_on_task_added(Res<MekframeAssets> assets, Res<tw::asset::AssetServer> server,
                                      Query<Entity, Opt<MekframeAudioState>, Added<MekframeMiningTask>> added,
                                      Commands cmd) {
  for (auto [e, audio] : added) {
    if (!audio) {
      logger()->error("Mining: mekframe {} missing audio state when starting audio", e.to_string());
      continue;
    }
    // The stored loop entity doubles as the flag that the sound is running. Spawning over it would
    // lose the handle to the first loop, and nothing could stop that one again.
    if (audio->mining) {
      logger()->error("Mining: attempted to start mining audio twice for {}", e.to_string());
      continue;
    }
    audio->mining = spawn_mekframe_loop(cmd, *server, e, "mekframe_hand_mining_audio", assets->hand_mining_sound);
  }
}

// The reader keeps its place between frames, so each removal is seen once.
void stop_mining_audio_on_task_removed(RemovedComponents<MekframeMiningTask> removed,
                                       Query<Mut<MekframeAudioState>, Has<MekframeMiningTask>> mekframes,
                                       Commands cmd) {
  for (Entity e : removed.read()) {
    auto hit = mekframes.get(e);
    // The mekframe may have been despawned along with its task, and then there is no audio state
    // left to update.
    if (!hit) continue;
    auto [audio, mining_again] = *hit;
    // The task was removed and given again before this system ran, so the loop belongs to a
    // running task and must keep playing.
    if (mining_again) continue;
    if (!audio.get().mining) {
      logger()->error("ActivelyMining: mining audio already stopped for {}", e.to_string());
      continue;
    }
    const Entity loop = *audio.get().mining;
    // Cleared before the loop entity is checked: a handle left behind after a missing loop would
    // make the start system refuse every later mining sound.
    audio->mining.reset();
    if (!cmd.get_entity(loop)) {
      logger()->error("ActivelyMining: loop entity missing for {}", e.to_string());
      continue;
    }
    cmd.entity(loop).despawn();
  }
}

// Compares what should be shown with what is shown, instead of reacting to events, so it also
// settles a task that began while another mode was active.
void sync_mining_ui_presence(LocalPilots players, Query<Entity> alive, Query<const MekframeMiningTask&> tasks,
                             ResMut<MiningUiState> state, std::optional<Res<LoadedLocalization>> loc, Commands cmd) {
  const auto mekframe = controlled_mekframe(players, alive);
  if (!mekframe) return;
  const auto task = tasks.get(*mekframe);
  const MiningUiState& shown = state.get();
  if (!task) {
    if (shown.root) despawn_panel(*state, cmd);
    return;
  }
  // The panel is kept while it belongs to the same mekframe. After a switch to another mining
  // mekframe it is rebuilt, since its title and entities were made for the former one.
  if (shown.root && shown.mekframe == mekframe) return;
  despawn_panel(*state, cmd);
  *state = spawn_mining_panel(cmd, get_ptr(loc), *mekframe, *task);
}

void update_mining_ui(Res<MiningUiState> state, Query<const MekframeMiningTask&, Opt<const MekframeInventory>> tasks,
                      std::optional<Res<LoadedLocalization>> loc, Query<Mut<tw::ui::Node>, With<MiningUiFill>> fills,
                      Query<Mut<tw::ui::Text>> texts) {
  const MiningUiState& s = *state;
  if (!s.root || !s.mekframe) return;
  const auto hit = tasks.get(*s.mekframe);
  // The panel can outlive its task by a moment; the old values stay until the presence check
  // removes it.
  if (!hit) return;
  const auto [task, inv] = *hit;
  if (!inv) {
    logger()->error("Mining UI: expected inventory for controlled mekframe {}", s.mekframe->to_string());
    return;
  }
  const float progress = mining_progress_percent(task);
  const std::string count =
      fmt::format("{}: {}", stored_label(get_ptr(loc)), total_quantity(inv->inner, task.resource));
  // Node and texts are written only when the value differs, so a frame without visible progress
  // leaves them untouched.
  if (s.fill)
    if (auto n = fills.get(*s.fill); n && (*n).get().width != tw::ui::Val::Percent(progress))
      (*n)->width = tw::ui::Val::Percent(progress);
  auto set_text = [&](std::optional<Entity> e, std::string v) {
    if (!e) return;
    if (auto t = texts.get(*e); t && (*t).get().value != v) (*t)->value = std::move(v);
  };
  set_text(s.percent_text, mining_percent_text(progress));
  set_text(s.count_text, count);
}

void cleanup_mining_ui(ResMut<MiningUiState> state, Commands cmd) { despawn_panel(*state, cmd); }

void MekframeMining::build(tw::app::App& app) const {
  using namespace tw::app;
  add_per_game_resource<MiningUiState>(app);
  const Condition piloting = in_state(GameMode::Mekframe) && !in_state(GameMode::MainMenu);
  // The task runs where the world is authoritative; a joining client sees it through replication.
  const Condition authority = !in_state(GameMode::MainMenu) && authoritative();
  // Holds update_mining_ui back unless there is exactly one local player and its mekframe has a
  // task.
  const Condition controlled_mekframe_has_mining_task = Condition(
      [](Query<const ControlledMekframe&, With<LocalPlayer>> players, Query<Entity, With<MekframeMiningTask>> mining) {
        auto p = players.single();
        return p && mining.contains((*p).entity);
      });
  // Interact places a building in build mode and removes one in delete mode: only a pilot moving about mines.
  app.add_systems(Update, systems(start_mining_on_interact)
                              .run_if(piloting && in_state(MekframeStates::Moving) &&
                                      interact_category_open(InputCategory::Movement)));
  // Bound to the running game and not to the mekframe mode, so a task goes on while the pilot is
  // in another mode such as building.
  app.add_systems(Update, systems(tick_mining_tasks).run_if(in_state(GameState::Game) && authority));
  // Has no condition on a task being present, because this system must also run once the task is
  // gone to take the panel down.
  app.add_systems(Update, systems(sync_mining_ui_presence).run_if(in_state(GameMode::Mekframe)));
  // The panel this frame's presence check left standing.
  app.add_systems(Update, systems(update_mining_ui)
                              .after(sync_mining_ui_presence)
                              .run_if(in_state(GameMode::Mekframe) && controlled_mekframe_has_mining_task));
  // The presence check stops with the mode and could no longer remove the panel. On return it
  // builds a new one if the task still runs.
  app.add_systems(OnExit(GameMode::Mekframe), cleanup_mining_ui);
  // A task that starts before the sounds are in gets its loop once they are: the system sees every task added
  // since it last ran.
  app.add_systems(
      Update,
      systems(start_mining_audio_on_task_added).run_if(in_state(GameState::Game) && resource_exists<MekframeAssets>()));
  app.add_systems(Update, systems(stop_mining_audio_on_task_removed).run_if(in_state(GameState::Game)));
}

}  // namespace tarn
