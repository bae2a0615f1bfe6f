/*
 * Turns function keys pressed in Game into debug toggles and cheats. The toggles only change
 * resources: one system here applies the hidden HUD to the elements, another logs a census of
 * loaded assets at intervals, and the camera speed is left in its resource for others to read. The
 * cheats take a longer path: a key press writes a client message, and a handler with the whole
 * World checks the sender before it changes an inventory or the build permissions. Toggles run
 * before their effects, so a press shows in the same frame.
 */
#include "core_game/debug_tools.hpp"

#include <algorithm>
#include <set>

#include "core_game/authority.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "networking/replication_order/replication_order.hpp"
#include "render/render.hpp"
#include "replication/replication.hpp"
#include "scene/animation.hpp"
#include "scene/scene_root.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using tw::input::ButtonInput;
using tw::input::KeyCode;

namespace {
auto debug_log() { return tw::log::target("tarnwright::debug"); }
auto server_log() { return tw::log::target("tarnwright::server"); }
}  // namespace

void handle_hud_toggle(Res<ButtonInput<KeyCode>> keys, ResMut<HudHidden> hud) {
  if (keys->just_pressed(KeyCode::F3)) hud->value = !hud.get().value;
}

void handle_camera_speed_toggle(Res<ButtonInput<KeyCode>> keys, ResMut<CameraSpeedState> speed) {
  if (!keys->just_pressed(KeyCode::F4)) return;
  // The old mode is read before the flip and decides the multiplier, so the two fields change
  // together: from normal speed a press gives slow_mode true and 0.2, the next one false and 1.0.
  const bool was = speed.get().slow_mode;
  speed->slow_mode = !was;
  speed->speed_multiplier = was ? 1.0f : 0.2f;
}

void toggle_asset_diagnostics(Res<ButtonInput<KeyCode>> keys, ResMut<AssetDiagnosticsEnabled> on) {
  if (!keys->just_pressed(KeyCode::F5)) return;
  on->value = !on.get().value;
  debug_log()->info(on.get().value ? "[asset_diag] enabled — logging every 5s" : "[asset_diag] disabled");
}

namespace {

// Writes only values that differ, so change detection stays quiet.
void apply_hud_visibility(Res<HudHidden> hud, Query<Mut<tw::render::Visibility>, With<HudElement>> nodes,
                          Query<Entity, With<HudElement>, Without<tw::render::Visibility>> bare, Commands cmd) {
  // Showing the HUD goes back to Inherited rather than forcing each element visible.
  const auto want = hud->value ? tw::render::Visibility::Hidden : tw::render::Visibility::Inherited;
  for (auto v : nodes) v.set_if_neq(want);
  // Elements without a Visibility get one through the command queue, and from then on the first
  // query handles them. As the system is not limited to key presses, elements spawned while the
  // HUD is hidden are hidden too.
  for (Entity e : bare) cmd.entity(e).insert(want);
}

constexpr std::size_t kMiB = 1024 * 1024;

// Counts the elements in use, not the vectors' capacity, hence an estimate. Four vertices with
// positions, normals and uvs plus six indices give 48 + 48 + 32 + 24 = 152 bytes.
std::size_t mesh_bytes(const tw::render::Mesh& m) {
  return m.positions.size() * sizeof(glm::vec3) + m.normals.size() * sizeof(glm::vec3) +
         m.uvs.size() * sizeof(glm::vec2) + m.tangents.size() * sizeof(glm::vec4) +
         m.joints.size() * sizeof(glm::u16vec4) + m.weights.size() * sizeof(glm::vec4) +
         m.indices.size() * sizeof(std::uint32_t);
}

}  // namespace

// Takes the census by value because it sorts the image list in place. Sizes are divided as
// integers, so a total below 1 MiB prints as 0 MB.
std::vector<std::string> asset_diagnostics_lines(AssetCensus c) {
  std::vector<std::string> out;
  std::size_t total = 0;
  for (const auto& i : c.images) total += i.bytes;
  out.push_back(fmt::format("[asset_diag] Images: {} (CPU total {} MB)", c.images.size(), total / kMiB));
  // Largest first; the stable sort leaves images of equal size in the order of the census, which
  // is by id.
  std::stable_sort(c.images.begin(), c.images.end(),
                   [](const ImageFootprint& a, const ImageFootprint& b) { return a.bytes > b.bytes; });
  for (std::size_t i = 0; i < c.images.size() && i < 20; ++i) {
    const auto& im = c.images[i];
    // After the descending sort the first empty image means that the rest are empty as well. They
    // still count in the header line above.
    if (im.bytes == 0) break;
    out.push_back(fmt::format("[asset_diag]   {:>8} KB  image#{}  {}x{}", im.bytes / 1024, im.id, im.width, im.height));
  }
  out.push_back(fmt::format("[asset_diag] Meshes: {} (CPU est. {} MB)  Std Materials: {}  Scenes: {}  AnimClips: {}",
                            c.meshes, c.mesh_bytes / kMiB, c.standard_materials, c.scenes, c.animation_clips));
  return out;
}

namespace {

// The stores the census reads; each may be missing.
struct AssetStores {
  // Borrowed pointers, used only during one census. A null store leaves its figures at zero.
  const tw::render::Images* images = nullptr;
  const tw::render::Meshes* meshes = nullptr;
  const tw::render::Materials* materials = nullptr;
  const tw::scene::AnimationClips* clips = nullptr;
};

using SceneRoots = Query<const tw::scene::SceneRoot&>;

AssetCensus census_of(const AssetStores& stores, const SceneRoots& roots) {
  AssetCensus c;
  if (const auto* images = stores.images) {
    // Ids are walked from 1 up to and including size(); an id for which the store returns null is
    // skipped.
    for (std::uint32_t id = 1; id <= images->size(); ++id) {
      const tw::render::Image* im = images->get(tw::render::Id<tw::render::Image>{id});
      if (im != nullptr) c.images.push_back({id, im->width, im->height, im->pixels().size()});
    }
  }
  if (const auto* meshes = stores.meshes) {
    c.meshes = meshes->size();
    for (std::uint32_t id = 1; id <= meshes->size(); ++id)
      if (const auto* m = meshes->get(tw::render::Id<tw::render::Mesh>{id})) c.mesh_bytes += mesh_bytes(*m);
  }
  if (const auto* materials = stores.materials) {
    for (std::uint32_t id = 1; id <= materials->size(); ++id) {
      const auto* m = materials->get(tw::render::Id<tw::render::Material>{id});
      // The store holds other kinds of material too, so its size would be too high a count.
      if (m != nullptr && m->kind == tw::render::Material::Kind::Standard) ++c.standard_materials;
    }
  }
  if (stores.clips) c.animation_clips = stores.clips->size();
  // Scenes in use: distinct scene handles of the scene roots.
  std::set<std::uint64_t> scenes;
  // Two roots that show the same scene count once, and roots without a valid handle are left out.
  for (const auto& root : roots)
    if (root.scene.untyped().valid()) scenes.insert(root.scene.untyped().id());
  c.scenes = scenes.size();
  return c;
}

// Every 5 s while the diagnostics are on.
void log_asset_diagnostics(Res<AssetDiagnosticsEnabled> enabled, Res<Time<>> time, ResMut<AssetDiagnosticsTimer> timer,
                           std::optional<Res<tw::render::Images>> images, std::optional<Res<tw::render::Meshes>> meshes,
                           std::optional<Res<tw::render::Materials>> materials,
                           std::optional<Res<tw::scene::AnimationClips>> clips, SceneRoots roots) {
  // The timer stands still while the diagnostics are off. Switched off 3 s into an interval, they
  // log 2 s after being switched on again.
  if (!enabled->value) return;
  if (!timer->timer.tick(time->delta()).just_finished()) return;
  const AssetStores stores{get_ptr(images), get_ptr(meshes), get_ptr(materials), get_ptr(clips)};
  for (const auto& line : asset_diagnostics_lines(census_of(stores, roots))) debug_log()->info("{}", line);
}

}  // namespace

void AssetDiagnosticsPlugin::build(App& app) const {
  app.init_resource<AssetDiagnosticsEnabled>().init_resource<AssetDiagnosticsTimer>();
  app.add_systems(Update,
                  systems(log_asset_diagnostics).after(DebugToolSystems::Toggles).run_if(in_state(GameState::Game)));
}

void DebugToolsPlugin::build(App& app) const {
  app.init_resource<HudHidden>().init_resource<CameraSpeedState>();
  // Keeps a key state that is already there; otherwise adds one, since the toggle systems take it
  // as a required resource.
  if (!app.world().contains_resource<ButtonInput<KeyCode>>()) app.init_resource<ButtonInput<KeyCode>>();
  // The chain lets a HUD toggle reach the elements in the frame of the key press.
  app.configure_sets(Update, sets(DebugToolSystems::Toggles, DebugToolSystems::Apply).chain());
  app.add_systems(Update, systems(handle_hud_toggle, handle_camera_speed_toggle, toggle_asset_diagnostics)
                              .in_set(DebugToolSystems::Toggles)
                              .run_if(in_state(GameState::Game)));
  app.add_systems(Update,
                  systems(apply_hud_visibility).in_set(DebugToolSystems::Apply).run_if(in_state(GameState::Game)));
  app.add_plugins(AssetDiagnosticsPlugin{});
}

// ---- cheats

namespace {

// Both cheat handlers call this before they touch the world. A refused request changes nothing and
// leaves a warning with the cheat's name and the sender.
bool honoured(ClientId sender, const char* cheat) {
  if (sender.is_server()) return true;
  server_log()->warn("Ignoring {} from {}: cheats are honoured only from the server's own player", cheat,
                     sender.to_string());
  return false;
}

void send_refill_cheat(Res<ButtonInput<KeyCode>> keys, MessageWriter<CheatRefillInventoryRequest> w) {
  if (keys->just_pressed(KeyCode::F2)) w.write({});
}
void send_unlock_buildings_cheat(Res<ButtonInput<KeyCode>> keys, MessageWriter<CheatUnlockBuildingsRequest> w) {
  if (keys->just_pressed(KeyCode::F5)) w.write({});
}

}  // namespace

// Works on the first entity that the sender controls and that has a MekframeInventory; controlled
// entities without one are passed over.
void handle_cheat_refill_inventory(World& world, ClientId sender) {
  if (!honoured(sender, "CheatRefillInventory")) return;
  std::optional<Entity> target;
  for (auto [e, by] : world.query<Entity, const ControlledBy&>()) {
    if (by.controller == sender.bits && world.has<MekframeInventory>(e)) {
      target = e;
      break;
    }
  }
  if (!target) {
    server_log()->warn("CheatRefillInventory from {}: no controlled mekframe", sender.to_string());
    return;
  }
  const auto* registry = world.get_resource<ItemRegistry>();
  // Stack sizes come from the registry, so the refill cannot go on without it. This is reached
  // only once a mekframe was found.
  if (registry == nullptr) panic("Missing item definition for iron_ore");
  Inventory& inv = world.get_mut<MekframeInventory>(*target)->inner;
  for (std::size_t k = 0; k < kItemTypeCount; ++k) {
    const ItemType item = *item_type_from_ordinal(k);
    const std::uint32_t full = stack_size_of(*registry, item);
    bool held = false;
    for (auto& slot : inv.slots) {
      if (slot && slot->item == item) {
        // The quantity is set, not added to, in every slot that holds the item. With a stack size
        // of 100, slots of 30 and 70 both become 100.
        slot->quantity = full;
        held = true;
      }
    }
    if (held) continue;
    // Items not held yet get one full stack. What does not fit is only reported, and the loop goes
    // on, so when space is short the lower ordinals get it first.
    if (const std::uint32_t left = inventory_add_items(inv, item, full, *registry); left > 0)
      server_log()->warn("CheatRefillInventory: {}: insufficient space (leftover {})", item_type_id(item), left);
  }
  server_log()->info("{} refilled mekframe inventory via cheat", sender.to_string());
}

void handle_cheat_unlock_buildings(World& world, ClientId sender) {
  if (!honoured(sender, "CheatUnlockBuildings")) return;
  const auto* registry = world.get_resource<BuildingRegistry>();
  std::optional<Entity> holder;
  for (Entity e : world.query<Entity, With<BuildPermissionsSingleton>, With<BuildPermissions>>()) holder = e;
  // Both are needed: the registry lists the kinds, and the holder stores the permissions.
  if (registry == nullptr || !holder) {
    // Before the game's registry and permissions exist there is nothing to unlock; say so rather than claim it.
    server_log()->warn("CheatUnlockBuildings from {}: no building registry or permissions yet", sender.to_string());
    return;
  }
  // Kinds are only added, so permissions already granted stay.
  auto& perms = world.get_mut<BuildPermissions>(*holder)->kinds;
  for (const auto& [kind, def] : registry->index.definitions) {
    (void)def;
    perms.insert(kind);
  }
  server_log()->info("{} unlocked all buildings via cheat", sender.to_string());
}

void DebugHacks::build(App& app) const {
  // The messages below need replication, which may have been added by another plug-in already.
  if (!app.is_plugin_added<tw::replication::ReplicationPlugin>()) app.add_plugins(tw::replication::ReplicationPlugin{});
  using tw::replication::add_client_message;
  fill_replication_slot(app, ReplicationSlot::kCheatRefillInventoryRequest, [](App& a) {
    add_client_message<CheatRefillInventoryRequest>(a, tw::net::Channel::ReliableOrdered);
  });
  fill_replication_slot(app, ReplicationSlot::kCheatUnlockBuildingsRequest, [](App& a) {
    add_client_message<CheatUnlockBuildingsRequest>(a, tw::net::Channel::ReliableOrdered);
  });
  if (!app.world().contains_resource<ButtonInput<KeyCode>>()) app.init_resource<ButtonInput<KeyCode>>();
  receive_client_requests<CheatRefillInventoryRequest>(app, handle_cheat_refill_inventory);
  receive_client_requests<CheatUnlockBuildingsRequest>(app, handle_cheat_unlock_buildings);
  // Only sending is tied to the Game state here; the receivers above are registered without that
  // condition.
  app.add_systems(Update, systems(send_refill_cheat, send_unlock_buildings_cheat).run_if(in_state(GameState::Game)));
}

}  // namespace tarn
