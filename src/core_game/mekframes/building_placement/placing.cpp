#include "core_game/mekframes/building_placement/placing.hpp"

#include <fmt/format.h>

#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/camera_shake.hpp"
#include "core_game/mekframes/control.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/panic.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game::mekframes::building_placement"); }

Entity active_mekframe_or_stop(World& world) {
  for (Entity e : world.query<Entity, With<ActiveMekFrame>, With<MekframeInventory>>()) return e;
  panic("place_building: Active mekframe not found in Mekframe mode");
}

bool has_power_node(const BuildingDefinition& def) {
  for (const auto& c : def.components)
    if (c.get_if<PowerGridNode>()) return true;
  return false;
}

void set_visualization(World& world, bool on) {
  auto& state = world.resource_mut<PlacementVisualizationState>();
  if (state.active == on) return;
  state.active = on;
  logger()->info(on ? "Enabling power view visualization for power network placement"
                    : "Disabling power view visualization");
}

// The release: evaluate what is aimed at (the whole path during a drag) and send it when nothing stands in the way.
void release(World& world, const std::optional<BuildingType>& selected) {
  const Entity mekframe = active_mekframe_or_stop(world);
  const Inventory inventory = world.get<MekframeInventory>(mekframe)->inner;
  BeltDragState drag = world.resource<BeltDragState>();
  world.resource_mut<BeltDragState>() = BeltDragState{};
  const auto ev = evaluate_placement(world, drag, selected, world.resource<BuildingRotationState>(), inventory);
  if (!ev) return;
  if (ev->has(PlacementIssue::InsufficientMaterials)) {
    logger()->warn("Insufficient materials for placement");
    return;
  }
  if (!ev->issues.empty()) return;
  const PlacementShake shake = placement_shake_kind(world.resource<BuildingRegistry>(), ev->building);
  const std::vector<DragPiece> pieces =
      drag.active ? drag.pieces : std::vector<DragPiece>{{ev->anchor, ev->rotation, ev->building}};
  for (const PlaceBuildingMessage& m : placement_messages(mekframe, pieces)) world.write_message(m);
  if (shake != PlacementShake::None)
    world.write_message(MekframePlacementShakeRequested{shake == PlacementShake::Strong});
}

}  // namespace

PlacementShake placement_shake_kind(const BuildingRegistry& registry, BuildingType building) {
  const BuildingDefinition* def = registry.definition(building);
  if (!def) panic(fmt::format("{}: missing definition while queuing placement shake", building_type_id(building)));
  switch (def->category) {
    case BuildingCategory::Production:
      return PlacementShake::Weak;
    case BuildingCategory::Extraction:
      return PlacementShake::Strong;
    default:
      return PlacementShake::None;
  }
}

std::vector<PlaceBuildingMessage> placement_messages(Entity mekframe, const std::vector<DragPiece>& pieces) {
  std::vector<PlaceBuildingMessage> out;
  for (const DragPiece& p : pieces) out.push_back({mekframe, p.anchor, p.building, p.rotation});
  return out;
}

void place_building(World& world) {
  const auto* o = world.get_resource<InputOverrideState>();
  const auto selected = world.resource<tw::app::State<BuildingPlacementMode>>().get().building;
  if ((o && !interact_open(*o, InputCategory::Building)) || !selected) {
    world.resource_mut<PlacementPress>().armed = false;
    return;
  }
  const MekframeActions in = MekframeActions::of(world);
  if (in.just_pressed(MekframeAction::Interact)) world.resource_mut<PlacementPress>().armed = true;
  if (in.just_pressed(MekframeAction::Interact) && is_belt_type(*selected)) {
    const Entity mekframe = active_mekframe_or_stop(world);
    const Inventory inventory = world.get<MekframeInventory>(mekframe)->inner;
    const auto ev = evaluate_placement(world, world.resource<BeltDragState>(), selected,
                                       world.resource<BuildingRotationState>(), inventory);
    if (ev) {
      BeltDragState drag;
      drag.active = true;
      drag.start = drag.current = ev->anchor;
      drag.rotation = world.resource<BuildingRotationState>().rotation;
      drag.building = ev->building;
      drag.pieces = {{ev->anchor, ev->rotation, ev->building}};
      world.resource_mut<BeltDragState>() = std::move(drag);
    }
  }
  if (!in.just_released(MekframeAction::Interact) || !world.resource<PlacementPress>().armed) return;
  world.resource_mut<PlacementPress>().armed = false;
  release(world, selected);
}

void sync_placement_visualization(World& world) {
  const auto selected = world.resource<tw::app::State<BuildingPlacementMode>>().get().building;
  if (!selected) {
    set_visualization(world, false);
    return;
  }
  const BuildingDefinition* def = world.resource<BuildingRegistry>().definition(*selected);
  if (!def) panic(fmt::format("Building definition not found for id: {}", building_type_id(*selected)));
  set_visualization(world, has_power_node(*def));
}

namespace {

// One one-shot player per message read: full volume, normal speed, despawned when it ends.
template <class M, auto Clip>
void play_per_message(MessageReader<M> r, Res<BuildingPlacementAudioAssets> assets, Res<tw::asset::AssetServer> server,
                      Commands cmd) {
  const std::size_t n = r.len();
  r.clear();
  for (std::size_t i = 0; i < n; ++i)
    cmd.spawn(tw::audio::AudioPlayer{server->get_shared((*assets).*Clip)},
              tw::audio::PlaybackSettings::despawn().with_volume(1.0f).with_speed(1.0f));
}

}  // namespace

void play_build_sound(MessageReader<BuildingBuilt> r, Res<BuildingPlacementAudioAssets> a,
                      Res<tw::asset::AssetServer> s, Commands cmd) {
  play_per_message<BuildingBuilt, &BuildingPlacementAudioAssets::build_sound>(std::move(r), a, s, cmd);
}
void play_rotation_sound(MessageReader<BuildingGhostRotated> r, Res<BuildingPlacementAudioAssets> a,
                         Res<tw::asset::AssetServer> s, Commands cmd) {
  play_per_message<BuildingGhostRotated, &BuildingPlacementAudioAssets::rotate_sound>(std::move(r), a, s, cmd);
}
void play_mirror_sound(MessageReader<BuildingGhostMirrorToggled> r, Res<BuildingPlacementAudioAssets> a,
                       Res<tw::asset::AssetServer> s, Commands cmd) {
  play_per_message<BuildingGhostMirrorToggled, &BuildingPlacementAudioAssets::rotate_sound>(std::move(r), a, s, cmd);
}

void BuildingPlacementAudioPlugin::build(tw::app::App& app) const {
  app.add_systems(tw::app::Update, tw::app::systems(play_build_sound, play_rotation_sound, play_mirror_sound)
                                       .run_if(tw::app::resource_exists<BuildingPlacementAudioAssets>() &&
                                               tw::app::resource_exists<tw::asset::AssetServer>()));
}

}  // namespace tarn
