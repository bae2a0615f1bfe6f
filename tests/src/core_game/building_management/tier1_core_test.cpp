// The tier-1 core's storage and its players' handcrafting sessions, and the permission singletons.
#include "src/core_game/building_management/loopback.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using I = ItemType;
using G = GivenRecipe;
using namespace std::chrono_literals;

class Core : public test::BuildingWorld {
 protected:
  // The core and the second player must exist before the frame. That frame builds the core's
  // inventory from its starting record, and its zero duration means no crafting time has passed
  // when a test begins.
  void SetUp() override {
    BuildingWorld::SetUp();
    core = place_core({256, 2, 256});
    other_player = connect_player();
    frame(0ms);
  }
  // Spawns as a loaded building does, with no occupancy check, platforms or announcement. std::get
  // throws if the spawn fails.
  Entity place_core(glm::ivec3 anchor) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(B::Tier1Core);
    return std::get<Entity>(spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), B::Tier1Core, 0, false, false}));
  }
  // Adds to the permissions already there and does not replace them, so tests can permit recipes
  // one after another.
  void permit(G r) {
    for (auto& p : world().query<RecipePermissions&>()) p.recipes.insert(r);
  }
  std::uint64_t other_player = 0;
  // Gives direct write access to the slots. Changes made here bypass the Tier1CoreStorage record,
  // so they do not cause the inventory to be rebuilt.
  Inventory& storage() { return world().get_mut<Tier1CoreInventory>(core)->inner; }
  std::uint32_t count(I item) { return inventory_count(world().get<Tier1CoreInventory>(core)->inner, item); }
  // Returns null when the player has no session. The pointer leads into the session map, so fetch
  // it again after a request or a frame that may have erased the entry.
  const CraftingSession* session(std::uint64_t who) {
    const auto& s = world().get<Tier1CoreCrafters>(core)->sessions;
    auto it = s.find(SerializableClientId{who});
    return it == s.end() ? nullptr : &it->second;
  }
  // Fills just the empty slots and leaves occupied ones alone. A stack of 32 screws is full, so
  // afterwards not even a single screw can be merged in.
  void fill_with_screws() {
    for (auto& s : storage().slots)
      if (!s) s = ItemStack{I::Screws, 32};
  }
  Entity core;
};

TEST_F(Core, NewCoreHoldsItsStartingStacksInTheFirstThreeSlots) {
  const auto& inv = world().get<Tier1CoreInventory>(core)->inner;
  ASSERT_EQ(inv.slots.size(), 16u);
  EXPECT_EQ(inv.slots[0], (ItemStack{I::StructuralIron, 8}));
  EXPECT_EQ(inv.slots[1], (ItemStack{I::LowPowerWire, 6}));
  EXPECT_EQ(inv.slots[2], (ItemStack{I::GalvanizedIron, 1}));
  for (std::size_t i = 3; i < 16; ++i) EXPECT_FALSE(inv.slots[i]);
  // The starting record is emptied once its stacks have been moved into slots, so the items exist
  // in one place only.
  EXPECT_TRUE(world().get<Tier1CoreStorage>(core)->stacks.empty());
  EXPECT_TRUE(world().get<Tier1CoreCrafters>(core)->sessions.empty());
  frame();
  // Emptying the record is itself a change to it. If that triggered another rebuild, the core
  // would lose its contents on the next frame.
  EXPECT_EQ(world().get<Tier1CoreInventory>(core)->inner, inv);  // not rebuilt from the emptied record
}

TEST_F(Core, AChangedStorageRecordRebuildsTheStorage) {
  world().get_mut<Tier1CoreStorage>(core)->stacks = {{I::IronOre, 70}};
  frame();
  const auto& inv = world().get<Tier1CoreInventory>(core)->inner;
  // A stack of ore holds 64, so 70 becomes 64 and 6. The rebuild replaces the whole inventory,
  // which is why the starting structural iron is gone as well.
  EXPECT_EQ(inv.slots[0], (ItemStack{I::IronOre, 64}));
  EXPECT_EQ(inv.slots[1], (ItemStack{I::IronOre, 6}));
  EXPECT_EQ(count(I::StructuralIron), 0u);
}

TEST_F(Core, ScrewsArriveOneSecondApartThenTheSessionWaits) {
  permit(G::HandcraftScrews);
  storage().slots[5] = ItemStack{I::IronIngot, 3};
  send(StartTier1CoreCraftRequest{G::HandcraftScrews});
  ASSERT_TRUE(session(kServerClientBits));
  EXPECT_FLOAT_EQ(session(kServerClientBits)->cycle_duration_secs, 1.0f);
  // The ingot is taken when the craft starts, not when it finishes: one of three has gone before
  // any frame has run.
  EXPECT_EQ(count(I::IronIngot), 2u);
  std::vector<std::uint32_t> screws;
  for (int i = 0; i < 35; ++i) {
    frame();
    screws.push_back(count(I::Screws));
  }
  // A frame lasts 0.1 s, and index i is read after i + 1 frames. Index 8 is 0.9 s, just short of a
  // screw; index 10 is 1.1 s, just past it. Indexes 9, 19 and 29 fall exactly on a second, where
  // rounding could decide, and are not checked.
  EXPECT_EQ(screws[8], 0u);
  EXPECT_EQ(screws[10], 1u);
  EXPECT_EQ(screws[20], 2u);
  EXPECT_EQ(screws[30], 3u);
  const CraftingSession* s = session(kServerClientBits);
  ASSERT_TRUE(s);
  // After three ingots the session stays, with its recipe, but a duration of 0 marks it as
  // pending: nothing is consumed and nothing is running.
  EXPECT_EQ(s->cycle_duration_secs, 0.0f);
  EXPECT_TRUE(s->consumed_inputs.empty());
  EXPECT_EQ(s->recipe_id, G::HandcraftScrews);
}

TEST_F(Core, AFinishedCraftWithoutRoomWaitsAndDepositsOnceRoomIsFreed) {
  permit(G::HandcraftScrews);
  storage().slots[5] = ItemStack{I::IronIngot, 1};
  send(StartTier1CoreCraftRequest{G::HandcraftScrews});
  // The slots must be filled after the start. With no room at that moment the session would be
  // pending from the outset, with no ingot consumed. The start has emptied slot 5, so that slot is
  // filled too.
  fill_with_screws();  // no room left for the screw
  for (int i = 0; i < 20; ++i) frame();
  const CraftingSession* s = session(kServerClientBits);
  ASSERT_TRUE(s);
  EXPECT_GT(s->elapsed_secs, 1.9f);  // keeps counting while it waits
  // The duration is still 1 although about 2 s have elapsed: the craft is finished and holds its
  // product, and it has not started over.
  EXPECT_EQ(s->cycle_duration_secs, 1.0f);
  // Slot 15 is the only space in the core, so the screw has to appear there on the very next
  // frame.
  storage().slots[15].reset();
  frame();
  EXPECT_EQ(world().get<Tier1CoreInventory>(core)->inner.slots[15], (ItemStack{I::Screws, 1}));
}

TEST_F(Core, TwoPlayersConsumeTheirOwnInputsAndStoppingRefundsThem) {
  permit(G::HandcraftScrews);
  permit(G::HandcraftLowPowerWire);
  storage().slots[5] = ItemStack{I::IronIngot, 1};
  storage().slots[6] = ItemStack{I::CopperIngot, 2};
  send(StartTier1CoreCraftRequest{G::HandcraftScrews});
  send(StartTier1CoreCraftRequest{G::HandcraftLowPowerWire}, other_player);
  EXPECT_EQ(count(I::IronIngot), 0u);
  EXPECT_EQ(count(I::CopperIngot), 0u);
  ASSERT_TRUE(session(other_player));
  // The session remembers what it consumed, and a refund is made from this list.
  EXPECT_EQ(session(other_player)->consumed_inputs, (std::vector<std::pair<I, std::uint32_t>>{{I::CopperIngot, 2}}));
  send(StopTier1CoreCraftRequest{}, other_player);
  EXPECT_FALSE(session(other_player));
  EXPECT_EQ(count(I::CopperIngot), 2u);
  // Sessions are keyed by client, so one player's stop leaves the other's craft running.
  EXPECT_TRUE(session(kServerClientBits));
  send(StopTier1CoreCraftRequest{}, other_player);  // no session: only logged
  EXPECT_EQ(count(I::CopperIngot), 2u);
}

TEST_F(Core, ACraftFromNoPlayerOfTheGameChangesNothing) {
  permit(G::HandcraftScrews);
  storage().slots[5] = ItemStack{I::IronIngot, 1};
  const std::uint64_t left = connect_player();
  // This client did join, but its entity is then despawned. It stands beside 77, an id that never
  // connected, to show that both are refused in the same way.
  world().despawn(*tw::replication::ClientId{left}.entity());
  for (std::uint64_t sender : {std::uint64_t{77}, left}) {
    SCOPED_TRACE(sender);
    // A new capture for each sender keeps the first refusal's text from satisfying the check for
    // the second.
    tw::test::LogCapture log;
    send(StartTier1CoreCraftRequest{G::HandcraftScrews}, sender);
    EXPECT_FALSE(session(sender));
    EXPECT_EQ(count(I::IronIngot), 1u);
    EXPECT_NE(log.text().find("not a player of this game"), std::string::npos) << log.text();
  }
}

TEST_F(Core, RefundsMergeFirstAndEachPairThatDoesNotFitIsLostWithItsWarning) {
  using Slots = std::vector<std::optional<ItemStack>>;
  using Pairs = std::vector<std::pair<I, std::uint32_t>>;
  struct Case {
    const char* what;
    Slots before;
    Pairs inputs;
    Slots after;
    std::vector<std::string> warnings;
  };
  // Top-up comes before empty slots: 62 + 5 fills the first stack with 2 and puts 3 in the empty
  // slot. In the last case 63 takes 1 of the 4, so the warning gives the amount asked for, 4, and
  // the amount lost, 3.
  const Case cases[] = {
      {"a stack of the item is topped up first",
       {std::nullopt, ItemStack{I::IronOre, 60}},
       {{I::IronOre, 3}},
       {std::nullopt, ItemStack{I::IronOre, 63}},
       {}},
      {"then empty slots take the rest",
       {ItemStack{I::IronOre, 62}, std::nullopt},
       {{I::IronOre, 5}},
       {ItemStack{I::IronOre, 64}, ItemStack{I::IronOre, 3}},
       {}},
      {"each pair that does not fit warns with its remainder",
       {ItemStack{I::IronOre, 64}, ItemStack{I::IronOre, 64}},
       {{I::IronIngot, 2}, {I::CopperIngot, 3}},
       {ItemStack{I::IronOre, 64}, ItemStack{I::IronOre, 64}},
       {"Refund: could not return 2 iron_ingot (leftover 2)", "Refund: could not return 3 copper_ingot (leftover 3)"}},
      {"a pair that partly fits loses only its remainder; nothing is said of a zero",
       {ItemStack{I::IronOre, 63}, ItemStack{I::IronOre, 64}},
       {{I::IronOre, 0}, {I::IronOre, 4}},
       {ItemStack{I::IronOre, 64}, ItemStack{I::IronOre, 64}},
       {"Refund: could not return 4 iron_ore (leftover 3)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inventory inv{c.before};
    tw::test::LogCapture log;
    // Works on a two-slot inventory built for the case; the world supplies only the item registry.
    refund_crafting_inputs(c.inputs, inv, world().resource<ItemRegistry>());
    const std::string text = log.text();
    EXPECT_EQ(inv.slots, c.after);
    std::size_t said = 0;
    // Counts the refund lines in the log, so an extra warning fails the case as surely as an
    // absent one.
    for (std::size_t at = text.find("Refund:"); at != std::string::npos; at = text.find("Refund:", at + 1)) ++said;
    EXPECT_EQ(said, c.warnings.size()) << text;
    for (const std::string& w : c.warnings)
      EXPECT_NE(tw::test::log_line(text, w).find(" warning "), std::string::npos) << text;
  }
}

TEST_F(Core, AStopWithAFullCoreLosesTheInputsAndLeavesNearbyMekframesAlone) {
  permit(G::HandcraftScrews);
  storage().slots[5] = ItemStack{I::IronIngot, 1};
  const auto near = spawn_mekframe({258, 2, 258});
  send(StartTier1CoreCraftRequest{G::HandcraftScrews});
  // Has to follow the start, which needs room for its screw; only then does the session hold an
  // ingot that can be lost.
  fill_with_screws();
  tw::test::LogCapture log;
  send(StopTier1CoreCraftRequest{});
  const std::string text = log.text();
  EXPECT_NE(tw::test::log_line(text, "Refund: could not return 1 iron_ingot (leftover 1)").find(" warning "),
            std::string::npos)
      << text;
  // The mekframe stands two cells from the core in x and z, and still receives none of the refund.
  EXPECT_EQ(inventory_count(world().get<MekframeInventory>(near)->inner, I::IronIngot), 0u);
  EXPECT_FALSE(session(kServerClientBits));
}

TEST_F(Core, TheHandlersNeedExactlyOneCoreAndSayWhatTheyDid) {
  const std::uint64_t client = connect_player();
  const Entity player = *tw::replication::ClientId{client}.entity();
  // A client is logged by its entity, which is known only at run time, so the expected lines are
  // put together from this label.
  const std::string label = "Client(" + player.to_string() + ")";
  std::optional<Entity> second;
  struct Case {
    std::string what;
    int cores;
    bool permitted;
    bool start;  // else stop
    std::uint64_t sender;
    std::uint32_t ingots;  // iron ingots in the core
    bool full;             // no room for a screw
    std::string line;
    const char* level;
    bool session;  // the sender holds one afterwards
  };
  // The order matters. The two-core cases come first and share one extra core; the case without a
  // core comes last, because it despawns the fixture's core and nothing brings that back. Where
  // inputs and room are both lacking, the expected line names the inputs.
  const Case cases[] = {
      {"the permission is checked before the core", 2, false, true, kServerClientBits, 1, false,
       "StartTier1CoreCraft from Server: recipe HandcraftScrews not permitted", " warning ", false},
      {"two cores refuse a start", 2, true, true, kServerClientBits, 1, false,
       "StartTier1CoreCraft: no Tier1Core found", " warning ", false},
      {"two cores refuse a stop", 2, true, false, kServerClientBits, 1, false, "StopTier1CoreCraft: no Tier1Core found",
       " warning ", false},
      {"a start gives the cycle time to one decimal", 1, true, true, kServerClientBits, 1, false,
       "Server started crafting HandcraftScrews (cycle time: 1.0s)", " info ", true},
      {"a client prints as its entity", 1, true, true, client, 1, false,
       label + " started crafting HandcraftScrews (cycle time: 1.0s)", " info ", true},
      {"missing inputs are named before missing room", 1, true, true, kServerClientBits, 0, true,
       "StartTier1CoreCraft from Server: insufficient iron_ingot (need 1, have 0) - creating pending session", " info ",
       true},
      {"missing room makes it pending too", 1, true, true, kServerClientBits, 1, true,
       "StartTier1CoreCraft from Server: insufficient space for screws (need 1, have 0) - creating pending session",
       " info ", true},
      {"a pending start says so", 1, true, true, kServerClientBits, 0, false,
       "Server selected recipe HandcraftScrews (pending - waiting for ingredients/space)", " info ", true},
      {"a stop without a session is only traced", 1, true, false, client, 0, false,
       label + " stopped crafting but had no active session", "trace ", false},
      {"no core refuses a stop", 0, true, false, kServerClientBits, 0, false, "StopTier1CoreCraft: no Tier1Core found",
       " warning ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.cores == 2 && !second) {
      second = place_core({200, 2, 200});
      // The frame lets the new core build its inventory, as SetUp does for the first one.
      frame();
    }
    if (c.cores < 2 && second) {
      world().despawn(*second);
      second.reset();
    }
    if (c.cores == 0) world().despawn(core);
    // Resets slots and sessions so that no case inherits a craft from the one before. With no core
    // there is nothing to reset, and storage() would have no component to reach.
    if (c.cores > 0) {
      storage().slots.assign(16, std::nullopt);
      if (c.ingots) storage().slots[5] = ItemStack{I::IronIngot, c.ingots};
      // Comes after the ingots are placed, so they keep slot 5 and only the remaining slots are
      // filled.
      if (c.full) fill_with_screws();
      world().get_mut<Tier1CoreCrafters>(core)->sessions.clear();
    }
    // Cleared for each case, since permit only adds and an earlier case's permission would
    // otherwise carry over.
    for (auto& p : world().query<RecipePermissions&>()) p.recipes.clear();
    if (c.permitted) permit(G::HandcraftScrews);
    // Capture goes down to trace because the stop without a session is logged at that level and no
    // higher.
    tw::test::LogCapture log(tw::log::Level::trace);
    if (c.start)
      send(StartTier1CoreCraftRequest{G::HandcraftScrews}, c.sender);
    else
      send(StopTier1CoreCraftRequest{}, c.sender);
    const std::string text = log.text();
    EXPECT_NE(tw::test::log_line(text, c.line).find(c.level), std::string::npos) << text;
    if (c.cores > 0) {
      EXPECT_EQ(session(c.sender) != nullptr, c.session);
    }
  }
}

TEST_F(Core, StartRequestsAreCheckedAgainstPermissionsAndKind) {
  storage().slots[5] = ItemStack{I::IronOre, 10};
  send(StartTier1CoreCraftRequest{G::HandcraftIronIngot});  // not permitted yet
  EXPECT_FALSE(session(kServerClientBits));
  permit(G::SmeltIronIngot);
  // The permission is granted here, so the refusal comes from the kind of recipe alone: smelting
  // is not done by hand.
  send(StartTier1CoreCraftRequest{G::SmeltIronIngot});  // not handcrafted
  EXPECT_FALSE(session(kServerClientBits));
  permit(G::HandcraftIronIngot);
  send(StartTier1CoreCraftRequest{G::HandcraftIronIngot});
  EXPECT_TRUE(session(kServerClientBits));
  // The permitted craft takes 2 of the 10 ore at once.
  EXPECT_EQ(count(I::IronOre), 8u);
  // A new start hands the running craft's inputs back first; short inputs make it pending.
  permit(G::HandcraftZincIngot);
  send(StartTier1CoreCraftRequest{G::HandcraftZincIngot});
  // The 2 ore return, 8 + 2 = 10, before the new recipe is looked at. The zinc craft lacks its
  // inputs, so its session is kept with a duration of 0.
  EXPECT_EQ(count(I::IronOre), 10u);
  ASSERT_TRUE(session(kServerClientBits));
  EXPECT_EQ(session(kServerClientBits)->recipe_id, G::HandcraftZincIngot);
  EXPECT_EQ(session(kServerClientBits)->cycle_duration_secs, 0.0f);
}

TEST_F(Core, APendingSessionStartsWhenTheInputsArrive) {
  permit(G::HandcraftScrews);
  send(StartTier1CoreCraftRequest{G::HandcraftScrews});
  ASSERT_TRUE(session(kServerClientBits));
  EXPECT_EQ(session(kServerClientBits)->cycle_duration_secs, 0.0f);
  // A frame without inputs must leave the session pending, not drop it; the next frame then finds
  // the ingot and starts.
  frame();
  storage().slots[5] = ItemStack{I::IronIngot, 1};
  frame();
  EXPECT_EQ(session(kServerClientBits)->cycle_duration_secs, 1.0f);
  // The ingot is consumed in the same frame that sets the duration, so a running session has
  // already paid for its craft.
  EXPECT_EQ(count(I::IronIngot), 0u);
}

TEST_F(Core, MekframeCraftsFinishingTogetherBuildOneMekframeEach) {
  permit(G::HandcraftMekframe);
  // Together with the starting stacks the core now holds 11 structural iron, 9 wire and 2
  // galvanized iron, enough for both crafts to begin.
  storage().slots[5] = ItemStack{I::StructuralIron, 3};
  storage().slots[6] = ItemStack{I::LowPowerWire, 3};
  storage().slots[7] = ItemStack{I::GalvanizedIron, 1};
  send(StartTier1CoreCraftRequest{G::HandcraftMekframe});
  send(StartTier1CoreCraftRequest{G::HandcraftMekframe}, other_player);
  // A duration of 20 shows that the second player's craft is running, not pending; otherwise the
  // two could not finish together.
  ASSERT_EQ(session(other_player)->cycle_duration_secs, 20.0f);
  // 201 frames of 0.1 s make 20.1 s, one frame past the end of both crafts.
  for (int i = 0; i < 201; ++i) frame();
  EXPECT_EQ(mekframes_spawned, 2);
  // Both crafts finish in the same frame, so each must advance the counter before the next one
  // reads it. Ids 0 and 1 are used and 2 is next; a shared reading would give two mekframes the
  // same name.
  EXPECT_EQ(world().get<NextMekframeId>(spawn_counter)->value, 2u);
  std::set<std::string> names;
  for (auto m : world().query<const Mekframe&>()) names.insert(m.name);
  EXPECT_TRUE(names.contains("Hand 0"));
  EXPECT_TRUE(names.contains("Hand 1"));
}

TEST_F(Core, PermissionsResetWhenStageTwoBegins) {
  auto& w = world();
  // Entering the game spawned one singleton of each, replicated and scoped to the game.
  std::size_t singletons = 0;
  for (auto [p, r] : w.query<BuildPermissions&, const tw::replication::Replicated&>()) {
    (void)r;
    // Something has to be in the set beforehand, or the reset below could not be told from doing
    // nothing.
    p.kinds.insert(B::Fabricator);
    ++singletons;
  }
  ASSERT_EQ(singletons, 1u);
  permit(G::HandcraftScrews);
  w.run_system_once(initialize_build_permissions);
  w.run_system_once(initialize_recipe_permissions);
  for (auto p : w.query<const BuildPermissions&>()) EXPECT_TRUE(p.kinds.empty());
  // The recipe reset does not end empty as the build reset does: the mekframe recipe stays
  // permitted, and the screws permitted above are gone.
  for (auto p : w.query<const RecipePermissions&>()) EXPECT_EQ(p.recipes, std::unordered_set<G>{G::HandcraftMekframe});
  // Each reset also raises its own ready flag in the stage's activities.
  EXPECT_TRUE(w.resource<StageTwoActivities>().get(kBuildPermissionsReadyFlag));
  EXPECT_TRUE(w.resource<StageTwoActivities>().get(kRecipePermissionsReadyFlag));
  // A client (here one still connecting to a host) keeps what replication brought.
  ASSERT_TRUE(test::join_nowhere(*app));
  // Added after joining, so that the same system which cleared the set above can now be seen to
  // leave it alone.
  for (auto& p : w.query<BuildPermissions&>()) p.kinds.insert(B::Furnace);
  w.run_system_once(initialize_build_permissions);
  for (auto p : w.query<const BuildPermissions&>()) EXPECT_TRUE(p.kinds.contains(B::Furnace));
}

}  // namespace
}  // namespace tarn
