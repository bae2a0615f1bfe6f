/*
 * Turns the interact action into building placements and plays the sounds of placing, rotating and
 * mirroring. place_building drives the flow: a press arms PlacementPress and, for a belt, also
 * begins a drag in BeltDragState; the release evaluates the aim and writes one
 * PlaceBuildingMessage per piece, plus a camera shake request for some categories. Construction
 * and payment are not done here, as the code ends at sending messages. A separate system keeps the
 * power view in step with the selected building, and the audio plugin answers building messages
 * with one-shot players.
 */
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

// The active mekframe with its inventory, which pays for what it places.
std::pair<Entity, Inventory> active_mekframe_or_stop(const PilotPurses& pilots) {
  // Returns on the first match, so one pilot's purse is used even if the query holds several. The
  // inventory is handed back by value, and evaluation works on that snapshot.
  for (auto [e, inv] : pilots) return {e, inv.inner};
  panic("place_building: Active mekframe not found in Mekframe mode");
}

bool has_power_node(const BuildingDefinition& def) {
  for (const auto& c : def.components)
    if (c.get_if<PowerGridNode>()) return true;
  return false;
}

// The release: evaluate what is aimed at (the whole path during a drag) and send it when nothing stands in the way.
void release(const PlacementView& view, const PilotPurses& pilots, const std::optional<BuildingType>& selected,
             const BuildingRotationState& rotation, ResMut<BeltDragState>& drag_state,
             MessageWriter<PlaceBuildingMessage>& places, MessageWriter<MekframePlacementShakeRequested>& shakes) {
  // The drag is copied and the shared state reset before anything is evaluated, so a rejected
  // placement also ends the drag. The evaluation and the piece list below must therefore use the
  // copy.
  const auto [mekframe, inventory] = active_mekframe_or_stop(pilots);
  const BeltDragState drag = drag_state.get();
  *drag_state = BeltDragState{};
  const auto ev = view.evaluate(drag, selected, rotation, inventory);
  if (ev && ev->has(PlacementIssue::InsufficientMaterials)) logger()->warn("Insufficient materials for placement");
  // The dereferences of ev below rely on this check turning away an empty evaluation.
  if (!ready_to_place(ev)) return;
  const PlacementShake shake = placement_shake_kind(view.registry(), ev->building);
  // A drag sends its whole path, anything else the single evaluated piece. A drag of five pieces
  // gives five place messages but at most one shake, since the shake is requested once per
  // release.
  const std::vector<DragPiece> pieces =
      drag.active ? drag.pieces : std::vector<DragPiece>{{ev->anchor, ev->rotation, ev->building}};
  for (const PlaceBuildingMessage& m : placement_messages(mekframe, pieces)) places.write(m);
  if (shake != PlacementShake::None) shakes.write(MekframePlacementShakeRequested{shake == PlacementShake::Strong});
}

// A belt's press starts a drag at the aimed piece.
void start_drag(const PlacementView& view, const PilotPurses& pilots, BuildingType selected,
                const BuildingRotationState& rotation, ResMut<BeltDragState>& drag_state) {
  const auto [mekframe, inventory] = active_mekframe_or_stop(pilots);
  const auto ev = view.evaluate(drag_state.get(), selected, rotation, inventory);
  // Without an evaluation the drag state is left untouched. Placement issues are not checked at
  // this point; they count at the release.
  if (!ev) return;
  BeltDragState drag;
  drag.active = true;
  // Start and current begin on the same anchor with one piece in the path, so a release before the
  // path grows sends one message.
  drag.start = drag.current = ev->anchor;
  drag.rotation = rotation.rotation;
  drag.building = ev->building;
  drag.pieces = {{ev->anchor, ev->rotation, ev->building}};
  *drag_state = std::move(drag);
}

}  // namespace

// Extraction shakes strongly, production weakly, every other category not at all. A type without a
// definition panics, so the registry must know each building that can be placed.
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

// Runs the press and release cycle. Arming comes before the release check, so a press and release
// seen in the same run still place, and for a belt the release then reads the drag just started.
void place_building(MekframeActions in, PlacementView view, std::optional<Res<InputOverrideState>> overrides,
                    Res<tw::app::State<BuildingPlacementMode>> mode, Res<BuildingRotationState> rotation,
                    PilotPurses pilots, ResMut<BeltDragState> drag, ResMut<PlacementPress> press,
                    MessageWriter<PlaceBuildingMessage> places, MessageWriter<MekframePlacementShakeRequested> shakes) {
  const auto selected = mode->get().building;
  // With no override state the input counts as open. Losing the input or the selection disarms the
  // press, so a release after either has returned needs a fresh press first.
  if ((overrides && !interact_open(**overrides, InputCategory::Building)) || !selected) {
    if (press.get().armed) press->armed = false;
    return;
  }
  if (in.just_pressed(MekframeAction::Interact)) press->armed = true;
  if (in.just_pressed(MekframeAction::Interact) && is_belt_type(*selected))
    start_drag(view, pilots, *selected, *rotation, drag);
  // A press made before a building was selected was not armed, so its release places nothing.
  if (!in.just_released(MekframeAction::Interact) || !press.get().armed) return;
  press->armed = false;
  release(view, pilots, selected, *rotation, drag, places, shakes);
}

// Forced while a power-network building is chosen; written only when it changes.
void sync_placement_visualization(Res<tw::app::State<BuildingPlacementMode>> mode,
                                  std::optional<Res<BuildingRegistry>> registry,
                                  ResMut<PlacementVisualizationState> state) {
  const auto selected = mode->get().building;
  // Stays false with nothing selected, which switches the view off when the selection ends.
  bool on = false;
  if (selected) {
    // The registry is needed once a building is selected; value() throws if it is absent then.
    const BuildingDefinition* def = registry.value()->definition(*selected);
    if (!def) panic(fmt::format("Building definition not found for id: {}", building_type_id(*selected)));
    on = has_power_node(*def);
  }
  // Also keeps the log to one line per switch: going from one power building to another writes
  // nothing.
  if (state.get().active == on) return;
  state->active = on;
  logger()->info(on ? "Enabling power view visualization for power network placement"
                    : "Disabling power view visualization");
}

namespace {

// One one-shot player per message read: full volume, normal speed, despawned when it ends.
template <class M, auto Clip>
void play_per_message(MessageReader<M> r, Res<BuildingPlacementAudioAssets> assets, Res<tw::asset::AssetServer> server,
                      Commands cmd) {
  // The count is taken before clear() marks the messages as read; the other order would give zero.
  // Three unread messages start three players at once.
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
  // Mirroring shares the rotation clip.
  play_per_message<BuildingGhostMirrorToggled, &BuildingPlacementAudioAssets::rotate_sound>(std::move(r), a, s, cmd);
}

void BuildingPlacementAudioPlugin::build(tw::app::App& app) const {
  // The sound systems take both resources as plain Res, so the condition holds them back until the
  // two exist.
  app.add_systems(tw::app::Update, tw::app::systems(play_build_sound, play_rotation_sound, play_mirror_sound)
                                       .run_if(tw::app::resource_exists<BuildingPlacementAudioAssets>() &&
                                               tw::app::resource_exists<tw::asset::AssetServer>()));
}

}  // namespace tarn
