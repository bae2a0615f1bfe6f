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
std::optional<Entity> controlled_mekframe(World& world) {
  std::optional<Entity> found;
  std::size_t players = 0;
  for (const ControlledMekframe& c : world.query<const ControlledMekframe&, With<LocalPlayer>>()) {
    found = c.entity;
    ++players;
  }
  if (players > 1) logger()->error("Mining: expected exactly one local player ({})", players);
  if (found && !world.contains(*found)) return std::nullopt;
  return found;
}

std::optional<GlobalTransform> first_active_camera(World& world) {
  for (auto [cam, t] : world.query<const tw::render::Camera3d&, const GlobalTransform&, With<MekframeCamera>>())
    if (cam.is_active) return t;
  return std::nullopt;
}

bool input_paused(World& world) {
  const auto* o = world.get_resource<InputOverrideState>();
  return o && !interact_open(*o, InputCategory::Movement);
}

std::string item_name(World& world, ItemType item) {
  if (const auto* loc = world.get_resource<LoadedLocalization>())
    if (const auto* d = item_by_kind(loc->core.items, std::size_t(item))) return d->name;
  return std::string(item_type_id(item));
}

std::string stored_label(World& world) {
  const auto* loc = world.get_resource<LoadedLocalization>();
  return loc ? loc->core.mekframe.mining_ui.stored : "Stored";
}

tw::ui::Color rgb(float r, float g, float b, float a = 1.0f) { return tw::ui::Color::srgb(r, g, b, a); }

Entity text_node(Commands& cmd, Entity parent, std::string text, float size) {
  tw::ui::TextFont font;
  font.font_size = size;
  return cmd
      .spawn(tw::ui::Node{}, tw::ui::Text{std::move(text)}, font, tw::ui::TextColor{rgb(0.9f, 0.9f, 0.9f)},
             ChildOf{parent})
      .id();
}

MiningUiState spawn_mining_panel(World& world, Entity mekframe, const MekframeMiningTask& task) {
  Commands cmd = world.commands();
  MiningUiState s;
  s.mekframe = mekframe;
  tw::ui::Node root;
  root.position_type = tw::ui::PositionType::Absolute;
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
  text_node(cmd, *s.root, fmt::format("Extracting {}", item_name(world, task.resource)), 28.0f);
  tw::ui::Node track;
  track.width = tw::ui::Val::Percent(100);
  track.height = tw::ui::Val::Px(28);
  const Entity bar = cmd.spawn(track, tw::ui::BackgroundColor{rgb(0.08f, 0.08f, 0.1f)}, ChildOf{*s.root}).id();
  tw::ui::Node fill;
  fill.width = tw::ui::Val::Percent(0);
  fill.height = tw::ui::Val::Percent(100);
  s.fill = cmd.spawn(fill, tw::ui::BackgroundColor{rgb(0.45f, 0.8f, 0.35f)}, MiningUiFill{}, ChildOf{bar}).id();
  s.percent_text = text_node(cmd, *s.root, "0%", 20.0f);
  world.flush();
  world.insert(*s.percent_text, MiningUiPercentText{});
  s.count_text = text_node(cmd, *s.root, "", 20.0f);
  world.flush();
  world.insert(*s.count_text, MiningUiCountText{});
  return s;
}

void despawn_panel(World& world) {
  auto& s = world.resource_mut<MiningUiState>();
  if (s.root && world.contains(*s.root)) world.commands().entity(*s.root).despawn();
  s = MiningUiState{};
  world.flush();
}

}  // namespace

std::optional<Entity> marker_ancestor(World& world, Entity e) {
  std::optional<Entity> at = e;
  while (at && world.contains(*at)) {
    if (world.has<ExtractionSiteMarkerData>(*at)) return at;
    const auto* p = world.get<ChildOf>(*at);
    at = p ? std::optional<Entity>(p->parent) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<ExtractionSiteMarkerData> aimed_extraction_site(World& world, const GlobalTransform& camera,
                                                              Entity mekframe) {
  const auto* physics = world.get_resource<tw::physics::PhysicsWorld>();
  if (!physics) return std::nullopt;
  const glm::vec3 origin = camera.translation();
  const glm::vec3 ahead = camera.forward();
  const auto hit =
      physics->cast_ray(origin, ahead, kHandMiningReach, true, tw::physics::QueryFilter{}.exclude(mekframe));
  if (!hit || hit->distance > kHandMiningReach) return std::nullopt;
  const auto marker = marker_ancestor(world, hit->entity);
  if (!marker) return std::nullopt;
  return *world.get<ExtractionSiteMarkerData>(*marker);
}

bool site_under_building(const SpatialGrid& grid, const ExtractionSiteMarkerData& site) {
  return grid.at(site.grid_position + glm::ivec3(0, 1, 0)).has_value();
}

MiningTickResult advance_mining_task(MekframeMiningTask& task, Inventory& inventory, const ItemRegistry& items,
                                     float dt) {
  MiningTickResult r;
  task.elapsed += dt;
  while (task.elapsed >= task.cycle_duration) {
    task.elapsed -= task.cycle_duration;
    if (inventory_add_items(inventory, task.resource, 1, items) != 0) {
      r.inventory_full = true;
      break;
    }
    ++r.produced;
  }
  return r;
}

float mining_progress_percent(const MekframeMiningTask& task) {
  if (!(task.cycle_duration > 0.0f)) return 0.0f;
  return std::clamp(task.elapsed / task.cycle_duration, 0.0f, 1.0f) * 100.0f;
}

std::string mining_percent_text(float percent) { return fmt::format("{:.0f}%", percent); }

std::uint32_t total_quantity(const Inventory& inventory, ItemType item) {
  std::uint64_t sum = 0;
  for (const auto& slot : inventory.slots)
    if (slot && slot->item == item) sum += slot->quantity;
  return std::uint32_t(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

void start_mining_on_interact(World& world) {
  if (input_paused(world)) return;
  if (!MekframeActions::of(world).just_pressed(MekframeAction::Interact)) return;
  const auto camera = first_active_camera(world);
  const auto mekframe = controlled_mekframe(world);
  if (!camera || !mekframe) return;
  const auto site = aimed_extraction_site(world, *camera, *mekframe);
  if (!site || world.has<MekframeMiningTask>(*mekframe)) return;
  if (const auto* grid = world.get_resource<SpatialGrid>(); grid && site_under_building(*grid, *site)) return;
  // The server inserts the task; a host and single player reach it through the local loop.
  world.write_message(StartMiningRequest{site->grid_position});
}

void tick_mining_tasks(World& world) {
  const auto* items = world.get_resource<ItemRegistry>();
  if (!items) return;
  const float dt = world.resource<tw::app::Time<>>().delta_secs();
  std::vector<Entity> finished;
  std::vector<ItemProduced> produced;
  for (auto [e, task, inv] : world.query<Entity, MekframeMiningTask&, MekframeInventory&>()) {
    if (!(task.cycle_duration > 0.0f)) {
      logger()->error("Mining: cycle duration must be positive (resource: {})", item_type_id(task.resource));
      finished.push_back(e);
      continue;
    }
    const MiningTickResult r = advance_mining_task(task, inv.inner, *items, dt);
    for (std::uint32_t i = 0; i < r.produced; ++i) produced.push_back(ItemProduced{task.resource, 1});
    if (r.inventory_full) finished.push_back(e);
  }
  for (const auto& p : produced) world.write_message(p);
  for (Entity e : finished) world.remove<MekframeMiningTask>(e);
}

// The query's own ticks make "added" mean "since this system last ran"; a query taken from the world counts every
// task as new on every frame.
void start_mining_audio_on_task_added(World& world, Query<Entity, Added<MekframeMiningTask>> added) {
  const auto clip = world.resource<MekframeAssets>().hand_mining_sound;
  std::vector<Entity> started;
  for (Entity e : added) started.push_back(e);
  for (Entity e : started) {
    auto* audio = world.get_mut<MekframeAudioState>(e);
    if (!audio) {
      logger()->error("Mining: mekframe {} missing audio state when starting audio", e.to_string());
      continue;
    }
    if (audio->mining) {
      logger()->error("Mining: attempted to start mining audio twice for {}", e.to_string());
      continue;
    }
    const Entity loop = spawn_mekframe_loop(world, e, "mekframe_hand_mining_audio", clip);
    world.get_mut<MekframeAudioState>(e)->mining = loop;
  }
  world.flush();
}

// The reader keeps its place between frames, so each removal is seen once.
void stop_mining_audio_on_task_removed(RemovedComponents<MekframeMiningTask> removed,
                                       Query<Mut<MekframeAudioState>, Has<MekframeMiningTask>> mekframes,
                                       Commands cmd) {
  for (Entity e : removed.read()) {
    auto hit = mekframes.get(e);
    if (!hit) continue;
    auto [audio, mining_again] = *hit;
    if (mining_again) continue;
    if (!audio.get().mining) {
      logger()->error("ActivelyMining: mining audio already stopped for {}", e.to_string());
      continue;
    }
    const Entity loop = *audio.get().mining;
    audio->mining.reset();
    if (!cmd.get_entity(loop)) {
      logger()->error("ActivelyMining: loop entity missing for {}", e.to_string());
      continue;
    }
    cmd.entity(loop).despawn();
  }
}

void sync_mining_ui_presence(World& world) {
  const auto mekframe = controlled_mekframe(world);
  if (!mekframe) return;
  const auto& state = world.resource<MiningUiState>();
  const auto* task = world.get<MekframeMiningTask>(*mekframe);
  if (!task) {
    if (state.root) despawn_panel(world);
    return;
  }
  if (state.root && state.mekframe == mekframe) return;
  const MekframeMiningTask copy = *task;
  despawn_panel(world);
  world.resource_mut<MiningUiState>() = spawn_mining_panel(world, *mekframe, copy);
}

void update_mining_ui(World& world) {
  const MiningUiState s = world.resource<MiningUiState>();
  if (!s.root || !s.mekframe || !world.contains(*s.mekframe)) return;
  const auto* task = world.get<MekframeMiningTask>(*s.mekframe);
  const auto* inv = world.get<MekframeInventory>(*s.mekframe);
  if (!task) return;
  if (!inv) {
    logger()->error("Mining UI: expected inventory for controlled mekframe {}", s.mekframe->to_string());
    return;
  }
  const float progress = mining_progress_percent(*task);
  const std::string count = fmt::format("{}: {}", stored_label(world), total_quantity(inv->inner, task->resource));
  if (s.fill)
    if (auto* n = world.get_mut<tw::ui::Node>(*s.fill); n && n->width != tw::ui::Val::Percent(progress))
      n->width = tw::ui::Val::Percent(progress);
  auto set_text = [&](std::optional<Entity> e, std::string v) {
    if (!e) return;
    if (auto* t = world.get<tw::ui::Text>(*e); t && t->value != v) world.get_mut<tw::ui::Text>(*e)->value = v;
  };
  set_text(s.percent_text, mining_percent_text(progress));
  set_text(s.count_text, count);
}

void cleanup_mining_ui(World& world) { despawn_panel(world); }

void MekframeMining::build(tw::app::App& app) const {
  using namespace tw::app;
  add_per_game_resource<MiningUiState>(app);
  const Condition piloting = in_state(GameMode::Mekframe) && !in_state(GameMode::MainMenu);
  // The task runs where the world is authoritative; a joining client sees it through replication.
  const Condition authority = !in_state(GameMode::MainMenu) && authoritative();
  const Condition controlled_mekframe_has_mining_task = Condition(
      [](Query<const ControlledMekframe&, With<LocalPlayer>> players, Query<Entity, With<MekframeMiningTask>> mining) {
        auto p = players.single();
        return p && mining.contains((*p).entity);
      });
  // Interact places a building in build mode and removes one in delete mode: only a pilot moving about mines.
  app.add_systems(Update, systems(start_mining_on_interact).run_if(piloting && in_state(MekframeStates::Moving)));
  app.add_systems(Update, systems(tick_mining_tasks).run_if(in_state(GameState::Game) && authority));
  app.add_systems(Update, systems(sync_mining_ui_presence).run_if(in_state(GameMode::Mekframe)));
  // The panel this frame's presence check left standing.
  app.add_systems(Update, systems(update_mining_ui)
                              .after(sync_mining_ui_presence)
                              .run_if(in_state(GameMode::Mekframe) && controlled_mekframe_has_mining_task));
  app.add_systems(OnExit(GameMode::Mekframe), cleanup_mining_ui);
  // A task that starts before the sounds are in gets its loop once they are: the system sees every task added
  // since it last ran.
  app.add_systems(
      Update,
      systems(start_mining_audio_on_task_added).run_if(in_state(GameState::Game) && resource_exists<MekframeAssets>()));
  app.add_systems(Update, systems(stop_mining_audio_on_task_removed).run_if(in_state(GameState::Game)));
}

}  // namespace tarn
