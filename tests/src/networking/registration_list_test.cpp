// The assembled game's replication registry against the list both peers must share: every replicated component
// with its mode, the relation, and every client message and server event with its channel, in order. A copy
// whose list differs is refused at connect, so a change here is a change of what peers speak.
#include <gtest/gtest.h>

#include "asset/plugin.hpp"
#include "character/controller.hpp"
#include "core_game/core_game.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "game_state.hpp"
#include "networking/events.hpp"
#include "networking/networking_plugin.hpp"
#include "physics/physics.hpp"
#include "replication/replication.hpp"
#include "transform/transform.hpp"

namespace tarn {
namespace {

using tw::replication::Channel;
using tw::replication::ReplicationMode;

// The registry keeps a separate list for each of these, so the expected rows are sorted out by
// kind before they are compared.
enum class Kind { Relation, Component, ClientMessage, ServerEvent };
constexpr auto kOnce = ReplicationMode::Once;
constexpr auto kChange = ReplicationMode::OnChange;

// One expected entry. Only the fields that fit its kind are compared: mode for components, channel
// for messages and events, and neither for the relation.
struct Registration {
  Kind kind;
  std::string name;                            // the game's types without their namespace, the platform's in full
  ReplicationMode mode = kChange;              // components
  Channel channel = Channel::ReliableOrdered;  // messages and events
};

// The platform's types, and the game's relation aliases, by their C++ names.
template <class T>
std::string name_of() {
  // The expected side uses this name as it is, while the registered side goes through short_name.
  // A type whose name starts with the game's namespace must therefore be written as a plain string
  // in the list, or the two would not match.
  return std::string(tw::ecs::type_name<T>());
}

Registration component(std::string name, ReplicationMode mode = kChange) {
  return {Kind::Component, std::move(name), mode};
}
// The mode is filled in only to reach the channel field; it is not compared for messages.
Registration to_server(std::string name, Channel channel = Channel::ReliableOrdered) {
  return {Kind::ClientMessage, std::move(name), kChange, channel};
}
// Server events keep the default channel, reliable and ordered.
Registration to_client(std::string name) { return {Kind::ServerEvent, std::move(name)}; }

// The list, in registration order. Additions since the list was first fixed: ResetGridRequest (between the
// inventory transfer and the cheats), and the belt-buffer kinds 4 and 5 of InventoryRef inside
// InventoryTransferRequest (checked below).
std::vector<Registration> expected_registrations() {
  // Order counts within a kind, as each kind is compared on its own. Moving a component past
  // another one fails the test, whereas moving a message past an event does not. Repeated entries
  // count too: leaving out the second LogisticsSource would shift each component row after it.
  return {
      {Kind::Relation, name_of<BelongToSegment>()},
      component("Building", kOnce),
      component("BuildingType", kOnce),
      component("BuildingCycle"),
      component("Tier1CoreInventory"),
      component("BuildingRotation"),
      component("GridAnchor", kOnce),
      component("PositionOffset", kOnce),
      component("BeltConnections"),
      component("CurvedBelt", kOnce),
      component("Fabricator", kOnce),
      component("GasExtractor", kOnce),
      component("NeedsBuildingMaterialFix", kOnce),
      component("PlayerDeletable", kOnce),
      component("CameraBoundsFootprint", kOnce),
      component("Splitter"),
      component("Merger"),
      component("LifterLevel1"),
      component("LowererLevel1"),
      component("StraightBelt", kOnce),
      component("BeltInputBuffer"),
      component("BeltOutputBuffer"),
      component(name_of<BelongToSegment>()),
      component("RawSegmentTopology"),
      component("SegmentTraffic"),
      component("BeltConnectableThingAdded", kOnce),
      component(name_of<LogisticsSink>()),
      component(name_of<LogisticsSource>()),
      component(name_of<LogisticsSource>()),  // registered twice on purpose
      component("MachineProduction"),
      component("ProductionTelemetry"),
      component("Tier1CoreStorage"),
      component("Tier1CoreCrafters"),
      component("PowerConsumer"),
      component("PowerProducer"),
      component("PowerGrid"),
      component("PowerGridMarker"),
      component("PowerGridNode"),
      component("PowerGridDirty"),
      component("PowerGridDirtySingleton"),
      component("PowerWireConnections"),
      component("PowerWireConnectionsSingleton"),
      component("Mekframe"),
      component("MekframeInventory"),
      component("MekframeMiningTask"),
      component("ControlledBy"),
      component(name_of<tw::character::Controller<MekframeControlScheme>>()),
      component(name_of<tw::transform::Transform>()),
      component("Mood"),
      component("Memories"),
      component("EmotionalStateReady"),
      component("MemoriesSingleton"),
      component("MoodSingleton"),
      component("NetworkedTriggerSet"),
      component("NetworkedTutorialState"),
      component("TutorialSingleton"),
      component("TieredTriggerRuntime"),
      component("TieredTriggerRuntimeSingleton"),
      component(name_of<tw::physics::LinearVelocity>()),
      component("NextMekframeId"),
      component("NextMekframeIdSingleton"),
      component("BuildPermissions"),
      component("BuildPermissionsSingleton"),
      component("RecipePermissions"),
      component("RecipePermissionsSingleton"),
      to_server("MekframeMovementInput", Channel::Unreliable),
      to_server("ClaimMekframeRequest"),
      to_server("ReleaseMekframeRequest"),
      to_client("MekframeClaimed"),
      to_client("NoMekframeAvailable"),
      to_client("ClientIdAssigned"),
      to_client("TriggerDialogueCommand"),
      to_server("StartMiningRequest"),
      to_server("StopMiningRequest"),
      to_server("SelectRecipeRequest"),
      to_server("StartTier1CoreCraftRequest"),
      to_server("StopTier1CoreCraftRequest"),
      to_server("InventoryTransferRequest"),
      to_server("ResetGridRequest"),  // addition
      to_server("CheatRefillInventoryRequest"),
      to_server("CheatUnlockBuildingsRequest"),
      // The building layer's, added after the networking plug-in.
      to_server("PlaceBuildingMessage"),
      to_server("DeleteBuildingMessage"),
  };
}

// The application's own plug-ins in their order: the networking plug-in before the game's.
std::unique_ptr<tw::app::App> assembled_game() {
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{}, tw::asset::AssetPlugin{1}, tw::physics::PhysicsPlugin{});
  app->init_state<GameState>();
  // Plug-ins register as they are added, so this order decides the order of the lists. Swapping
  // this with the game plug-in would put the building layer's messages ahead of the networking
  // ones.
  app->add_plugins(NetworkingPlugin{false});
  app->add_plugins(game_plugin);
  // Completes the plug-ins' setup without running a frame, which is enough for the registry to be
  // read.
  app->finish();
  return app;
}

// Takes off the game's namespace at the front only: tarn::Mood becomes Mood, while a platform type
// keeps its full name, including any game type named inside its template arguments.
std::string short_name(const std::string& name) {
  constexpr std::string_view game = "tarn::";
  return name.starts_with(game) ? name.substr(game.size()) : name;
}

// Turns the entries of one kind into text, in list order, for example Building once or
// BuildingCycle on change. Messages and events get the number of their channel. The wording must
// match the describe functions in the test below exactly, as the rows are compared as strings.
std::vector<std::string> rows(const std::vector<Registration>& list, Kind kind) {
  std::vector<std::string> out;
  for (const Registration& r : list)
    if (r.kind == kind)
      out.push_back(r.name + (kind == Kind::Component  ? (r.mode == kOnce ? " once" : " on change")
                              : kind == Kind::Relation ? ""
                                                       : " channel " + std::to_string(int(r.channel))));
  return out;
}

// Does the same for the registry's side. The four lists hold different rule types, so what goes
// after the name is left to the describe function passed in.
template <class Rules, class Describe>
std::vector<std::string> registered(const Rules& rules, Describe describe) {
  std::vector<std::string> out;
  for (const auto& rule : rules) out.push_back(short_name(rule->name) + describe(*rule));
  return out;
}

// Row by row, so that a failure names each row that differs.
void expect_rows(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  // Runs to the longer of the two lists, so a missing or extra row shows up against (none). One
  // missing row also shifts those after it: with A, B, C expected and A, C registered, rows 1 and
  // 2 both fail, and the first failure marks the spot.
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(i < actual.size() ? actual[i] : "(none)", i < expected.size() ? expected[i] : "(none)") << "row " << i;
}

TEST(RegistrationList, TheAssembledGameRegistersTheSharedListInOrder) {
  const auto app = assembled_game();
  const auto& reg = app->world().resource<tw::replication::ReplicationRegistry>();
  const auto list = expected_registrations();
  // A relation has neither mode nor channel, so its row is the bare name.
  expect_rows(registered(reg.relations, [](const auto&) { return std::string(); }), rows(list, Kind::Relation));
  const auto mode = [](const auto& c) { return std::string(c.mode == kOnce ? " once" : " on change"); };
  expect_rows(registered(reg.components, mode), rows(list, Kind::Component));
  // Used for both messages and events, whose rules each carry a channel.
  const auto channel = [](const auto& m) { return " channel " + std::to_string(int(m.channel)); };
  expect_rows(registered(reg.client_messages, channel), rows(list, Kind::ClientMessage));
  expect_rows(registered(reg.server_events, channel), rows(list, Kind::ServerEvent));
}

// The list test sees only the name of the transfer request, not what it can carry. This one sends
// both belt-buffer kinds through the registered rule, from the written bytes to the receiving
// side.
TEST(RegistrationList, TheRegisteredTransferTakesTheBeltBuffers) {
  const auto app = assembled_game();
  auto& world = app->world();
  const auto& reg = world.resource<tw::replication::ReplicationRegistry>();
  const tw::replication::PayloadRule* transfer = nullptr;
  // Looked up by name in the assembled game's registry, so the rule under test is the one the game
  // really uses.
  for (const auto& m : reg.client_messages)
    if (short_name(m->name) == "InventoryTransferRequest") transfer = m.get();
  ASSERT_TRUE(transfer);
  // The buffer references name a machine by its entity, so one must exist in the world that
  // receives them.
  const tw::ecs::Entity machine = world.spawn(tw::replication::Replicated{}).id();
  for (const InventoryRef buffer :
       {InventoryRef::belt_input_buffer(machine), InventoryRef::belt_output_buffer(machine)}) {
    std::vector<std::uint8_t> payload;
    // The same codec that a peer uses to send writes the bytes here; they are then handed to the
    // receiving rule as if they had arrived.
    inventory_transfer_codec().write({buffer, 0, InventoryRef::active_mekframe(), kAnyTargetSlot, std::nullopt},
                                     payload);
    // The kind is the first byte on the wire, 4 for the input buffer and 5 for the output buffer.
    // Inserting a kind ahead of them would change these numbers and with them what peers
    // understand.
    ASSERT_EQ(payload[0], buffer.kind == InventoryRef::Kind::BeltInputBuffer ? 4 : 5);
    EXPECT_TRUE(transfer->receive(world, payload, tw::replication::ClientId::server(), nullptr))
        << inventory_ref_kind_name(buffer.kind);
  }
}

}  // namespace
}  // namespace tarn
