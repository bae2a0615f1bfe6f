// Collecting a world into a save and reading the written file back: with our own MessagePack reader field by
// field, with an independent reader (a Python script over python3-msgpack), and the RON twin with our RON
// reader.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <zstd.h>

#include "core_game/save_and_load/raw_save_io.hpp"
#include "core_game/save_and_load/save_game.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"
#include "save_world.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/ron.hpp"
#include "support/data_home.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tw::ecs::World;

// Returns the first record that holds a T, so a second one of the same type would go unnoticed.
// When there is none, the test is marked failed but runs on, and the function-local static gives
// the returned reference something that outlives the call.
template <class T>
const T& only(const std::vector<BuildingComponentData>& list) {
  for (const auto& c : list)
    if (const T* v = c.get_if<T>()) return *v;
  ADD_FAILURE() << "component missing";
  static const T none{};
  return none;
}

// The first building of the kind in payload order. The fallback for a missing kind is front(),
// which needs a non-empty list, so check the building count with an ASSERT before calling this.
const BuildingSaveData& building_of(const SavePayload& p, BuildingType kind) {
  for (const auto& b : p.buildings)
    if (b.building == kind) return b;
  ADD_FAILURE() << "building missing";
  return p.buildings.front();
}

// Reduces each record to the position of its type in the component variant. Comparing the result
// checks order, number and types of the records at once, but not their values. Inserting or moving
// a variant alternative shifts the numbers expected below.
std::vector<std::size_t> variant_indices(const std::vector<BuildingComponentData>& list) {
  std::vector<std::size_t> out;
  for (const auto& c : list) out.push_back(c.value.index());
  return out;
}

class CollectSave : public ::testing::Test {
 protected:
  World world;
  // Must stay declared after world: members are initialised in declaration order, and this
  // initialiser fills the world. GoogleTest builds a new fixture for each test, so a test may
  // damage its world freely.
  test::SaveWorld s = test::populate_save_world(world);
};

TEST_F(CollectSave, BuildingsKeepTheirComponentsInSaveOrder) {
  const SavePayload p = collect_save_payload(world);
  ASSERT_EQ(p.buildings.size(), 7u);
  const BuildingSaveData& furnace = building_of(p, BuildingType::Furnace);
  EXPECT_EQ(furnace.position, (glm::vec3{10.5f, 2.0f, 4.5f})) << "the translation, not the grid anchor";
  EXPECT_EQ(furnace.rotation, BuildingRotation::Degrees90);
  // Output buffer before input buffer; the material-fix marker is never saved.
  EXPECT_EQ(variant_indices(furnace.components), (std::vector<std::size_t>{6, 2, 1, 7, 8, 4, 20}));
  EXPECT_EQ(only<BuildingCycle>(furnace.components), (BuildingCycle{2.5f, 4.0f, true, true}))
      << "remaining time and duration come from the running cycle timer";
  EXPECT_EQ(only<BeltOutputBuffer>(furnace.components), (BeltOutputBuffer{std::nullopt, 0}));

  // A machine with no cycle running still gets a BuildingCycle record, with zero times and both
  // flags off.
  const BuildingSaveData& idle = building_of(p, BuildingType::Fabricator);
  EXPECT_EQ(only<BuildingCycle>(idle.components), (BuildingCycle{0.0f, 0.0f, false, false}));

  const BuildingSaveData& core = building_of(p, BuildingType::Tier1Core);
  const auto& storage = only<Tier1CoreStorage>(core.components);
  // The slot count is the capacity, not the number of stacks: six slots here, of which only two
  // appear in the list below.
  EXPECT_EQ(storage.slot_count.value, 6u);
  EXPECT_EQ(storage.stacks, (std::vector<ItemStack>{{ItemType::Screws, 7}, {ItemType::Bascrete, 2}}))
      << "the inventory's stacks, closed up, not the starting storage";

  EXPECT_EQ(variant_indices(building_of(p, BuildingType::BeltStraightLevel0).components),
            (std::vector<std::size_t>{5, 9}));
  EXPECT_EQ(variant_indices(building_of(p, BuildingType::BeltCurveLevel0).components),
            (std::vector<std::size_t>{10, 18}));
  EXPECT_EQ(variant_indices(building_of(p, BuildingType::Generator).components), (std::vector<std::size_t>{19}))
      << "the gas-extractor marker is never saved";
  EXPECT_EQ(only<PowerGridNode>(building_of(p, BuildingType::PowerPole).components).grid_id, s.generator);
}

TEST_F(CollectSave, MekframesCameraSegmentsTerrainAndStory) {
  const SavePayload p = collect_save_payload(world);
  ASSERT_EQ(p.mekframes.size(), 2u);
  // The order of the two mekframes is not relied on: the one with id 1 is the driven one,
  // whichever place it has.
  const MekframeSaveData& driven = p.mekframes[0].id == 1 ? p.mekframes[0] : p.mekframes[1];
  const MekframeSaveData& spare = p.mekframes[0].id == 1 ? p.mekframes[1] : p.mekframes[0];
  EXPECT_TRUE(driven.is_active);
  EXPECT_NEAR(driven.rotation.x, 1.0f, 1e-5f) << "yaw first";
  EXPECT_NEAR(driven.camera_pitch, -0.25f, 1e-5f);
  EXPECT_EQ(driven.inventory, (std::vector<ItemStack>{{ItemType::CopperOre, 9}, {ItemType::IronIngot, 3}}));
  EXPECT_FALSE(spare.is_active);
  EXPECT_EQ(spare.camera_pitch, 0.0f) << "no camera child";
  EXPECT_TRUE(spare.inventory.empty());

  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.segments[0].belts, (std::vector<glm::ivec3>{{0, 2, 0}, {1, 2, 0}})) << "chain order, head first";
  EXPECT_EQ(p.segments[0].items,
            (std::vector<SegmentItemSave>{{ItemType::IronOre, 1.5f, 1.0f}, {ItemType::Screws, 0.25f, 1.0f}}));
  EXPECT_EQ(p.terrain_diff_data, (TerrainDiff{{{0, -1}, {glm::vec3{1, 0, -3}}}}));
  EXPECT_EQ(p.global_camera.position, (glm::vec3{256.0f, 40.0f, 240.0f}));
  EXPECT_EQ(p.global_camera.pitch, -0.6f);
  EXPECT_EQ(p.global_camera.yaw, 1.25f);

  // Vectors compare element by element, so the order of the permissions is part of what is
  // expected here, not just which ones are present.
  EXPECT_EQ(p.build_permissions,
            (std::vector<BuildingType>{BuildingType::Fabricator, BuildingType::Furnace, BuildingType::Splitter}));
  EXPECT_EQ(p.recipe_permissions,
            (std::vector<GivenRecipe>{GivenRecipe::HandcraftIronIngot, GivenRecipe::SmeltIronIngot}));
  EXPECT_EQ(p.next_mekframe_id, 3u);
  EXPECT_EQ(p.tutorial_state, TutorialState::FirstOre);
  EXPECT_EQ(p.trigger_set, TriggerSet::Tier1);
  EXPECT_EQ(p.music, (MusicState{12.5f, 90.0f, true, MusicPhase::Playing}));
  EXPECT_EQ(p.tier1_trigger_queue, (std::vector<std::string>{"tier1.zeta", "tier1.alpha"})) << "front first, unsorted";
  EXPECT_EQ(p.tier1_trigger_active, "tier1.make_bascrete");
  EXPECT_EQ(p.tier1_triggers_once, (std::vector<std::string>{"tier1.a", "tier1.b"}));
  EXPECT_EQ(p.tier1_trigger_cooldowns,
            (std::vector<std::pair<std::string, double>>{{"tier1.x", 30.0}, {"tier1.y", 12.5}}));
  // 70000 is above 65535, so it does not fit in 16 bits. The same world goes through the file test
  // below, where the count needs MessagePack's 32-bit form.
  EXPECT_EQ(p.memories.camera_switches.to_global, 70000u);
}

TEST_F(CollectSave, RuntimeWithoutTier1SavesNoTriggers) {
  // The queue and the active name start out filled, so the checks show that a null runtime clears
  // old values and does not merely leave the payload alone.
  SavePayload p;
  p.tier1_trigger_queue = {"stale"};
  p.tier1_trigger_active = "stale";
  collect_emotional_state_save_data(nullptr, p);
  EXPECT_TRUE(p.tier1_trigger_queue.empty());
  EXPECT_FALSE(p.tier1_trigger_active) << "absent, never an empty name";
  EXPECT_TRUE(p.tier1_triggers_once.empty());
  EXPECT_TRUE(p.tier1_trigger_cooldowns.empty());
}

TEST_F(CollectSave, BrokenWorldsStopTheSave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the log writer thread must not be forked
  World no_camera;
  test::spawn_story_state(no_camera);
  test::spawn_permissions(no_camera);
  EXPECT_DEATH((void)collect_save_payload(no_camera), "Global camera not found");

  World two_moods;
  test::spawn_story_state(two_moods);
  test::spawn_permissions(two_moods);
  // A second Mood beside the one from the story state. This world has no camera either, so the
  // expected message also depends on the single-Mood query running before the camera lookup.
  two_moods.spawn(Mood{});
  EXPECT_DEATH((void)collect_save_payload(two_moods), "The query was expected to contain exactly one matching entity.");

  // From here on the damage adds up in one world. Each check therefore calls the collector for its
  // own part, since a full collection could stop at an earlier removal. The death itself happens
  // in a child process, so the test continues after it.
  world.remove<MekframeInventory>(s.spare);
  EXPECT_DEATH((void)collect_mekframe_save_data(world), "Mekframe 2 missing MekframeInventory");
  world.remove<Tier1CoreInventory>(s.core);
  EXPECT_DEATH((void)collect_building_save_data(world), "tier1_core: storage present without inventory during save");
  world.remove<BeltConnectableThingAdded>(s.belt_b);
  EXPECT_DEATH((void)collect_segment_save_data(world), "Belt entity missing BeltConnectableThingAdded");
}

// Reads the seventeen payload fields one after another, each with its own type.
void read_payload_fields(const Bytes& body, const SavePayload& expected) {
  tw::serial::msgpack::Reader r(body);
  // The first three items take one byte each. The name takes one length byte and 12 characters, 13
  // in all, so the array header starts at 3 + 13 = 16. It is 0xdc and a big-endian count, 0x0011 =
  // 17, and the first field starts at 19.
  const std::size_t header = 3 + 13 + 3;  // [2], 1, {1}, "SaveVersion1", array16 of 17
  ASSERT_EQ(Bytes(body.begin() + 16, body.begin() + 19), (Bytes{0xdc, 0x00, 0x11}));
  r = r.at(header);
  SavePayload got;
  // The type of the argument selects the decoder, and each read leaves the reader at the next
  // value. The calls below must therefore keep the order of the file. After a mismatch the later
  // reads may fail too, so look at the first name reported.
  const auto field = [&](auto& out, const char* name) {
    EXPECT_TRUE(r.read(out)) << name << ": " << r.error().message;
  };
  field(got.buildings, "buildings");
  field(got.mekframes, "mekframes");
  field(got.segments, "segments");
  field(got.terrain_diff_data, "terrain_diff_data");
  field(got.global_camera, "global_camera");
  field(got.mood, "mood");
  field(got.memories, "memories");
  field(got.tutorial_state, "tutorial_state");
  field(got.trigger_set, "trigger_set");
  field(got.music, "music");
  field(got.build_permissions, "build_permissions");
  field(got.recipe_permissions, "recipe_permissions");
  field(got.next_mekframe_id, "next_mekframe_id");
  field(got.tier1_trigger_queue, "tier1_trigger_queue");
  field(got.tier1_trigger_active, "tier1_trigger_active");
  field(got.tier1_triggers_once, "tier1_triggers_once");
  field(got.tier1_trigger_cooldowns, "tier1_trigger_cooldowns");
  EXPECT_EQ(r.remaining(), 0u) << "nothing follows the seventeenth field";
  EXPECT_EQ(got, expected);
}

TEST_F(CollectSave, WrittenFileReadsBackFieldByFieldAndWithAnIndependentReader) {
  tw::test::DataHome home;
  const fs::path path = save_directory(home.env) / "save_2026-03-15_18-04-09.meksave";
  const SavePayload payload = collect_save_payload(world);
  const SaveGameData data = current_save(payload);
  ASSERT_TRUE(write_save_files(data, path));

  const std::string file = tw::test::slurp(path);
  // The buffer is sized from the content size in the zstd frame header, so the writer has to store
  // it there; the one-shot decompression needs room for the whole body.
  Bytes body(ZSTD_getFrameContentSize(file.data(), file.size()));
  ASSERT_FALSE(ZSTD_isError(ZSTD_decompress(body.data(), body.size(), file.data(), file.size())));
  read_payload_fields(body, payload);
  // Decoding the whole body also covers the version envelope, which the field-by-field pass skips
  // over.
  const auto whole = tw::serial::msgpack::decode<SaveGameData>(body);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(*whole, data);

  // The script reports through its exit status: anything but 0 fails the test, and the command is
  // printed so that it can be run by hand.
  const std::string cmd = std::string(TW_SAVE_CHECK_SCRIPT) + " " + path.string();
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;

  // The RON twin comes from the same write_save_files call and must decode to the same data as the
  // binary file.
  const auto twin = tw::serial::ron::from_str<SaveGameData>(tw::test::slurp(twin_path(path)));
  ASSERT_TRUE(twin) << twin.error().message;
  EXPECT_EQ(*twin, data);
}

}  // namespace
}  // namespace tarn
