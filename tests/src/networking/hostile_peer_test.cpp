// A running host (headless: the building layer, the mekframe requests, the cheats and the networking plug-in)
// and a raw peer on the UDP loopback that speaks the transport and the replication framing itself, sending the
// game's own wire records with hostile content. The host refuses each with its warning, changes nothing, and
// keeps serving a well-behaved client that joined the usual way.
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "core_game/debug_tools.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/server_handlers.hpp"
#include "net/socket.hpp"
#include "net/transport.hpp"
#include "networking/hosting.hpp"
#include "networking/networking_plugin.hpp"
#include "peer_app.hpp"
#include "replication/protocol.hpp"
#include "replication/replication.hpp"
#include "src/core_game/building_management/building_test_world.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using tw::app::App;
using tw::ecs::Entity;
using tw::ecs::World;
using tw::net::Channel;
using tw::replication::ReplicationRegistry;
namespace protocol = tw::replication::protocol;

// A peer with no replication layer of its own: the transport's client, and the replication messages written
// with the layer's own framing and each record's registered codec.
class RawPeer {
 public:
  // Port 0 lets the system pick a free local port. The body calls server(), which reads port_, so
  // port_ has to be set in the initializer list. The host's ConnectedClient carries transport_id,
  // by which the fixture finds this peer's connection entity.
  RawPeer(std::uint16_t port, std::uint64_t transport_id) : port_(port) {
    std::string err;
    auto socket = tw::net::UdpSocket::bind(*tw::net::Address::parse("127.0.0.1:0"), err);
    tw::net::ClientConfig cc;
    cc.protocol_id = kNetcodeProtocolId;
    cc.client_id = transport_id;
    client_ = std::make_unique<tw::net::Client>(cc, std::move(socket), server());
  }
  tw::net::Address server() const { return *tw::net::Address::parse("127.0.0.1:" + std::to_string(port_)); }
  tw::net::Client& transport() { return *client_; }

  // Only queues the message, so it may be called before the connection is up; the polls that
  // follow carry it.
  void hello(std::uint64_t fingerprint) { raw(Channel::ReliableOrdered, protocol::write_hello(fingerprint)); }
  // `m` as the registered record, on its channel (or `channel`), its bytes passed through `damage` first.
  template <class M>
  void send(
      const ReplicationRegistry& reg, const M& m,
      const std::function<void(std::vector<std::uint8_t>&)>& damage = [](auto&) {},
      std::optional<Channel> channel = std::nullopt) {
    // On the wire a record is known by its position in client_messages: the rule at position 2 is
    // sent with index 2. The registry passed in must therefore number the records as the host
    // does, and the tests pass the host's own.
    for (std::uint32_t i = 0; i < reg.client_messages.size(); ++i) {
      const auto* rule =
          dynamic_cast<const tw::replication::detail::ClientMessageRule<M>*>(reg.client_messages[i].get());
      if (!rule) continue;
      std::vector<std::uint8_t> bytes;
      rule->codec.write(m, bytes);
      // Damage is done before the framing, so the kind and index stay valid and only the record's
      // body is wrong. An empty function is allowed, as a test passes {} to reach the channel
      // argument.
      if (damage) damage(bytes);
      raw(channel.value_or(rule->channel), protocol::write_indexed(protocol::Kind::ClientMessage, i, bytes));
      return;
    }
    // Reached only if no rule matched. Without this failure a case could pass by sending nothing.
    ADD_FAILURE() << "not a registered client message";
  }
  void raw(Channel ch, const std::vector<std::uint8_t>& message) { client_->send(ch, message); }
  // One poll: what the host sent is read and dropped, acknowledgements and queued messages go out.
  void poll() {
    client_->update();
    for (Channel ch : {Channel::Unreliable, Channel::ReliableUnordered, Channel::ReliableOrdered})
      while (client_->receive(ch)) {
      }
    client_->send_packets();
  }

 private:
  std::uint16_t port_;
  std::unique_ptr<tw::net::Client> client_;
};

// Three parties run in one thread: the host, a full client called good, and the raw peer. SetUp
// leaves both clients authorized, each with a mekframe on the host, and good already holding its
// copy of its own. Time advances only through run_until, so a request has no effect until rounds
// are run.
class HostilePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hosting has to come first: the port both clients need is read from the ServerTransport this
    // creates.
    host->world().trigger(ToggleServerRequest{false});
    host->update(16ms);
    ASSERT_TRUE(host->world().contains_resource<tw::replication::ServerTransport>());
    port = host->world().resource<tw::replication::ServerTransport>().server->local_address().port();
    good->world().write_message(DirectConnectJoinRequest{"127.0.0.1", std::to_string(port)});
    raw = std::make_unique<RawPeer>(port, 0xbad);
    raw->hello(registry().fingerprint());
    // Both sides are waited for: the count is the host's view of its two clients, and
    // LocalClientId is read from good's world just below.
    ASSERT_TRUE(run_until([&] { return authorized() == 2 && good->world().contains_resource<LocalClientId>(); }));
    raw_id = client_with_transport_id(0xbad);
    good_id = *good->world().resource<LocalClientId>().id.id;
    // The two stand four units apart on z. The cells used later depend on this: (2, 0, 0) is for
    // the raw peer's pole, (1, 0, 5) and (1, 0, 6) lie by the good client's mekframe.
    raw_mek = mekframe(raw_id, {0, 0, 0});
    good_mek = mekframe(good_id, {0, 0, 4});
    // The tests dereference good_copy without a check, so the copy must exist before they start.
    ASSERT_TRUE(run_until([&] { return good_copy(good_mek).has_value(); }));
  }
  World& hw() { return host->world(); }
  const ReplicationRegistry& registry() { return hw().resource<ReplicationRegistry>(); }
  std::size_t authorized() { return hw().query<Entity, tw::ecs::With<tw::replication::AuthorizedClient>>().count(); }
  // Turns the id chosen by the peer into the bits of its connection entity, which is what
  // ControlledBy is given. Returns 0 if no connection has that id.
  std::uint64_t client_with_transport_id(std::uint64_t transport_id) {
    for (auto [e, c] : hw().query<Entity, const tw::replication::ConnectedClient&>())
      if (c.transport_id == transport_id) return e.to_bits();
    return 0;
  }
  // A replicated mekframe on the host, driven by `driver`, with a pole's cost twice over.
  Entity mekframe(std::uint64_t driver, glm::vec3 at) {
    Inventory inv;
    // Sixteen slots set the bounds for the slot cases: 1000 and 1 << 30 both lie far outside.
    inv.slots.resize(16);
    inv.slots[0] = ItemStack{ItemType::StructuralIron, 10};
    inv.slots[1] = ItemStack{ItemType::LowPowerWire, 10};
    return hw()
        .spawn(Mekframe{driver & 0xff, "pilot"}, MekframeInventory{inv}, MekframeController{},
               ControlledBy{driver, {}, {}}, tw::transform::Transform::from_translation(at),
               tw::replication::Replicated{})
        .id();
  }
  // The good client names entities by its own ids, so its requests need this translation from the
  // host's. The raw peer has no world and sends host ids directly. The result is empty when there
  // is no mapping or the mapped entity no longer exists.
  std::optional<Entity> good_copy(Entity host_entity) {
    const auto m = good->world().resource<tw::replication::ServerEntityMap>().to_client(host_entity.to_bits());
    if (m && good->world().contains(*m)) return m;
    return std::nullopt;
  }
  // Takes the world as an argument so that a pole placed on the host can be told from one that has
  // reached the good client.
  std::size_t poles(World& w) {
    std::size_t n = 0;
    for (const Building& b : w.query<const Building&>()) n += b.kind == BuildingType::PowerPole;
    return n;
  }
  // A running total, so a test has to compare it with a reading taken earlier.
  std::uint64_t dropped() { return hw().resource<tw::replication::ReplicationStats>().messages_dropped; }
  // Every peer one frame per round until `done` (at most 20 s).
  bool run_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      host->update(16ms);
      good->update(16ms);
      raw->poll();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  void frames(int n) {
    // The condition is true at once, but run_until asks only after stepping every peer, so each
    // call is exactly one round.
    for (int i = 0; i < n; ++i) run_until([] { return true; });
  }

  // Declared before the apps, so it is constructed before them and destroyed after them.
  tw::test::LogCapture logs;
  std::unique_ptr<App> host = test::make_peer();
  std::unique_ptr<App> good = test::make_peer();
  std::unique_ptr<RawPeer> raw;
  std::uint16_t port = 0;
  std::uint64_t raw_id = 0, good_id = 0;
  Entity raw_mek, good_mek;
};

TEST_F(HostilePeer, HostileRequestsAreRefusedWithAWarningAndTheHostServesTheOthers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A kind the story has not unlocked yet: the unlock cheat must leave it locked.
  for (auto& p : hw().query<BuildPermissions&>()) p.kinds.erase(BuildingType::Fabricator);
  // A machine that cannot smelt, with smelting unlocked: a smelting recipe is still refused for it.
  const BuildingDefinition* fab_def = hw().resource<BuildingRegistry>().definition(BuildingType::Fabricator);
  // The centre is computed for the same cell and rotation as the placement, so these values must
  // change together. Two of the cases need this machine as their target.
  const Entity fab =
      std::get<Entity>(spawn_building(hw(), {{-8, 0, -8},
                                             footprint_centre(*fab_def, {-8, 0, -8}, BuildingRotation::Degrees0),
                                             BuildingType::Fabricator,
                                             0,
                                             false,
                                             false}));
  for (auto& p : hw().query<RecipePermissions&>()) p.recipes.insert(GivenRecipe::SmeltIronIngot);
  frames(2);
  // A copy, taken before any request. Both mekframes start with equal contents, so it also serves
  // as the baseline for the other pilot's stock.
  const Inventory stock = hw().get<MekframeInventory>(raw_mek)->inner;
  const auto reg = [&]() -> const ReplicationRegistry& { return registry(); };
  const auto mek = InventoryRef::active_mekframe();
  struct Case {
    const char* what;
    std::function<void()> send;
    const char* warning;
  };
  // Each case is meant to fail for one reason only. The first names a cell next to good_mek, so
  // distance is not what stops it. The target slot case takes from slot 0, which holds iron, so
  // the source is valid and 1000 is the fault. The NaN case also sets jump, which must be refused
  // along with the movement.
  const std::vector<Case> cases{
      {"another client's mekframe",
       [&] {
         raw->send(reg(), PlaceBuildingMessage{good_mek, {1, 0, 5}, BuildingType::PowerPole, {}});
       },
       "names mekframe"},
      {"a placement beyond reach",
       [&] {
         raw->send(reg(), PlaceBuildingMessage{raw_mek, {30, 0, 0}, BuildingType::PowerPole, {}});
       },
       "is out of reach; refused"},
      {"a placement outside the world",
       [&] {
         raw->send(reg(), PlaceBuildingMessage{raw_mek, {1 << 30, 0, 0}, BuildingType::PowerPole, {}});
       },
       "is outside the world; ignored"},
      {"a source slot far beyond the inventory",
       [&] {
         raw->send(reg(), InventoryTransferRequest{mek, 1u << 30, mek, kAnyTargetSlot, std::nullopt});
       },
       "source slot 1073741824 is empty"},
      {"a target slot beyond the inventory",
       [&] {
         raw->send(reg(), InventoryTransferRequest{mek, 0, mek, 1000, std::nullopt});
       },
       "target slot 1000 out of range"},
      {"a recipe for a machine that does not run it",
       [&] {
         raw->send(reg(), SelectRecipeRequest{fab, GivenRecipe::SmeltIronIngot});
       },
       "not allowed for"},
      {"a recipe for a mekframe",
       [&] {
         raw->send(reg(), SelectRecipeRequest{raw_mek, GivenRecipe::SmeltIronIngot});
       },
       "SelectRecipeRequest: no building entity"},
      {"a grid reset naming a machine", [&] { raw->send(reg(), ResetGridRequest{fab}); }, "is no node of a grid"},
      {"mining where no deposit is",
       [&] {
         raw->send(reg(), StartMiningRequest{{5, 5, 5}});
       },
       "no extraction site at (5, 5, 5)"},
      {"NaN movement",
       [&] {
         raw->send(reg(), MekframeMovementInput{{nan, 0, nan}, 0.0f, true});
       },
       "refused non-finite or out-of-range input"},
      {"an unlock cheat", [&] { raw->send(reg(), CheatUnlockBuildingsRequest{}); },
       "Ignoring CheatUnlockBuildings from Client("},
      {"a refill cheat", [&] { raw->send(reg(), CheatRefillInventoryRequest{}); },
       "Ignoring CheatRefillInventory from Client("},
  };
  // Nothing is asserted here. The ten rounds let a request arrive and be handled before the next;
  // its effects and warnings are checked after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.send();
    frames(10);
  }
  // The last request, a sound one of the same peer on the same ordered channel, is handled after all of them.
  raw->send(reg(), PlaceBuildingMessage{raw_mek, {2, 0, 0}, BuildingType::PowerPole, {}});
  // Exactly one pole: had any refused placement been applied as well, the host would hold more by
  // the time this one is built.
  ASSERT_TRUE(run_until([&] { return poles(hw()) == 1; })) << "the host still serves the hostile peer's sound requests";

  // Summed from the registry's cost list, so the expected stock follows a change of the pole's
  // cost.
  std::uint32_t pole_iron = 0;
  for (const BuildCost& c : hw().resource<BuildingRegistry>().definition(BuildingType::PowerPole)->cost)
    if (c.item == ItemType::StructuralIron) pole_iron += c.amount;
  const auto& left = hw().get<MekframeInventory>(raw_mek)->inner;
  // With 10 iron at the start and a cost of c, exactly 10 - c must be left. A second pole paid
  // for, a transfer carried out or a refill granted would give another number.
  EXPECT_EQ(left.slots[0], (ItemStack{ItemType::StructuralIron, stock.slots[0]->quantity - pole_iron}))
      << "one pole's cost, nothing for the refused ones";
  // From here each check answers a case above: the recipe, the mining, the movement with its jump,
  // and the unlock.
  EXPECT_FALSE(hw().get<MachineProduction>(fab)->selected_recipe_id);
  EXPECT_FALSE(hw().has<MekframeMiningTask>(raw_mek));
  EXPECT_EQ(hw().get<MekframeController>(raw_mek)->movement, glm::vec3(0.0f));
  EXPECT_FALSE(hw().get<MekframeController>(raw_mek)->jump);
  for (const auto& p : hw().query<const BuildPermissions&>()) EXPECT_FALSE(p.kinds.contains(BuildingType::Fabricator));
  EXPECT_EQ(hw().get<MekframeInventory>(good_mek)->inner, stock) << "the other pilot's stock";

  // The well-behaved client plays on: its placement is applied and comes back to it.
  good->world().write_message(PlaceBuildingMessage{*good_copy(good_mek), {1, 0, 6}, BuildingType::PowerPole, {}});
  // Two poles are the raw peer's sound one and this one. Waiting for both worlds shows that the
  // host applied the request and that the result was replicated back.
  ASSERT_TRUE(run_until([&] { return poles(hw()) == 2 && poles(good->world()) == 2; }));
  EXPECT_TRUE(raw->transport().is_connected());
  EXPECT_EQ(good->world().resource<ClientConnectionState>().phase, ClientConnectionState::Phase::Connected);

  const std::string text = logs.text();
  // The log is searched once at the end, since it has collected the warnings of all the cases. A
  // failure prints the whole text.
  for (const Case& c : cases) EXPECT_NE(text.find(c.warning), std::string::npos) << c.what << "\n" << text;
}

TEST_F(HostilePeer, DamagedRecordsAreDroppedAndTheConnectionsStay) {
  // Joining may already have raised the counter, so the test counts from here.
  const std::uint64_t before = dropped();
  const auto& reg = registry();
  // Sent undamaged at the end of the test, where it is accepted. That shows it was the damage, not
  // the request, that had it dropped before.
  const PlaceBuildingMessage pole{raw_mek, {2, 0, 0}, BuildingType::PowerPole, {}};
  struct Case {
    const char* what;
    std::function<void()> send;
  };
  const std::vector<Case> cases{
      {"cut short", [&] { raw->send(reg, pole, [](auto& b) { b.pop_back(); }); }},
      {"a byte too many", [&] { raw->send(reg, pole, [](auto& b) { b.push_back(0); }); }},
      {"a record on another channel than its own", [&] { raw->send(reg, pole, {}, Channel::ReliableUnordered); }},
      {"an entity the host never sent",
       [&] {
         // Spawned without Replicated, so the entity exists on the host but was not sent to any
         // client.
         const Entity hidden = hw().spawn(MekframeInventory{}).id();
         raw->send(reg, PlaceBuildingMessage{hidden, {2, 0, 0}, BuildingType::PowerPole, {}});
       }},
      {"an index no record has",
       [&] {
         // The size is one past the last valid index: with n records the indices run from 0 to n -
         // 1.
         raw->raw(Channel::ReliableOrdered, protocol::write_indexed(protocol::Kind::ClientMessage,
                                                                    std::uint32_t(reg.client_messages.size()), {}));
       }},
      {"not a client message",
       [&] {
         raw->raw(Channel::ReliableOrdered, {0x01, 0x00, 0x00, 0x00});
       }},
      {"empty", [&] { raw->raw(Channel::ReliableOrdered, {}); }},
  };
  std::uint64_t expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.send();
    ++expected;
    // Waits for at least the expected count, then compares exactly, so one message counted twice
    // fails as well. The third case, for example, must end at before + 3.
    EXPECT_TRUE(run_until([&] { return dropped() >= expected; }));
    EXPECT_EQ(dropped(), expected);
  }
  // Datagrams that are no packet at all, sent to the host's port from elsewhere.
  std::string err;
  // A separate socket with no connection, so its datagrams come from an address the host does not
  // know as a client.
  auto stray = tw::net::UdpSocket::bind(*tw::net::Address::parse("127.0.0.1:0"), err);
  ASSERT_TRUE(stray) << err;
  // Sizes of 0, 1, 1200 and 300 bytes. No drop count is expected for these; the test asks only
  // that nothing was built and that both clients are still served.
  for (const std::vector<std::uint8_t>& junk : std::vector<std::vector<std::uint8_t>>{
           {}, {0x04}, std::vector<std::uint8_t>(1200, 0xff), std::vector<std::uint8_t>(300, 0x01)})
    stray->send_to(raw->server(), junk);
  frames(10);
  EXPECT_EQ(poles(hw()), 0u) << "nothing damaged was applied";

  good->world().write_message(PlaceBuildingMessage{*good_copy(good_mek), {1, 0, 6}, BuildingType::PowerPole, {}});
  // The good client's pole comes first and is waited for, so the count of 2 below can only be
  // reached through the raw peer's request.
  ASSERT_TRUE(run_until([&] { return poles(good->world()) == 1; }));
  raw->send(reg, pole);
  ASSERT_TRUE(run_until([&] { return poles(hw()) == 2; })) << "the damaged peer is still served";
  EXPECT_TRUE(raw->transport().is_connected());
  EXPECT_EQ(authorized(), 2u);
}

TEST_F(HostilePeer, AWrongOrDamagedFingerprintIsRefusedAndTheOthersStay) {
  // The first greeting is well formed with a fingerprint one off the host's; the second is a few
  // raw bytes. Both must end in the same reason for the disconnect.
  for (const auto& hello : std::vector<std::vector<std::uint8_t>>{protocol::write_hello(registry().fingerprint() + 1),
                                                                  {0x10, 0x01, 0x02}}) {
    RawPeer stranger(port, 0xfeed);
    stranger.raw(Channel::ReliableOrdered, hello);
    ASSERT_TRUE(run_until([&] {
      // run_until steps only the fixture's own peers, so the stranger has to be polled here, or it
      // would never connect or learn of its refusal.
      stranger.poll();
      return stranger.transport().state() == tw::net::ClientState::Disconnected;
    }));
    // Checked first because the next statement dereferences the reason.
    ASSERT_TRUE(stranger.transport().disconnect_reason());
    EXPECT_NE(stranger.transport().disconnect_reason()->to_string().find("replication protocol mismatch"),
              std::string::npos)
        << stranger.transport().disconnect_reason()->to_string();
  }
  // Still the two clients from SetUp: neither stranger was authorized, and neither refusal cost
  // another client its place.
  EXPECT_EQ(authorized(), 2u);
  good->world().write_message(PlaceBuildingMessage{*good_copy(good_mek), {1, 0, 6}, BuildingType::PowerPole, {}});
  ASSERT_TRUE(run_until([&] { return poles(good->world()) == 1; }));
  const std::string text = logs.text();
  // The reason above is what the refused peer is told; this is the host's own log line. The text
  // covers both greetings, so one occurrence is enough.
  EXPECT_NE(text.find("refused: registrations differ"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarn
