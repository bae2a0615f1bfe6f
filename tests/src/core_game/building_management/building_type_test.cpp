// The building kinds in every encoding.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/building_management/building_type.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/production/given_recipe.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"
#include "serial/wire.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

// Holds what one building kind must look like in text and in saves. The marker is the first
// MessagePack byte of the id, 0xA0 plus its length: "fabricator" has 10 letters, so 0xAA.
struct Row {
  const char* id;
  const char* name;
  std::uint8_t marker;
};
// Row order is part of the check: a row's position must equal the kind's ordinal, which is also
// its wire byte. A kind inserted in the middle shifts the index of those after it. The one-byte
// marker form holds for ids of up to 31 bytes; the longest here has 25.
const Row kBuildings[] = {
    {"fabricator", "Fabricator", 0xAA},
    {"furnace", "Furnace", 0xA7},
    {"integrator", "Integrator", 0xAA},
    {"tier1_core", "Tier1Core", 0xAA},
    {"mining_machine", "MiningMachine", 0xAE},
    {"gas_extractor", "GasExtractor", 0xAD},
    {"generator", "Generator", 0xA9},
    {"sensor_post", "SensorPost", 0xAB},
    {"power_pole", "PowerPole", 0xAA},
    {"base_plate", "BasePlate", 0xAA},
    {"belt_straight_level_0", "BeltStraightLevel0", 0xB5},
    {"belt_straight_level_1", "BeltStraightLevel1", 0xB5},
    {"belt_curve_level_0", "BeltCurveLevel0", 0xB2},
    {"belt_curve_level_0_mirror", "BeltCurveLevel0Mirror", 0xB9},
    {"belt_curve_level_1", "BeltCurveLevel1", 0xB2},
    {"belt_curve_level_1_mirror", "BeltCurveLevel1Mirror", 0xB9},
    {"lifter_level_1", "LifterLevel1", 0xAE},
    {"lowerer_level_1", "LowererLevel1", 0xAF},
    {"lifter_level_2", "LifterLevel2", 0xAE},
    {"merger", "Merger", 0xA6},
    {"splitter", "Splitter", 0xA8},
    {"pipe_straight", "PipeStraight", 0xAD},
    {"pipe_curve", "PipeCurve", 0xAA},
};

TEST(BuildingType, EveryKindRoundTripsInEveryEncoding) {
  // Has to stop the test on a mismatch, because the loop indexes the table by ordinal up to the
  // kind count.
  ASSERT_EQ(std::size(kBuildings), kBuildingTypeCount);
  for (std::size_t i = 0; i < kBuildingTypeCount; ++i) {
    const BuildingType t = *building_type_from_ordinal(i);
    EXPECT_EQ(building_type_id(t), kBuildings[i].id);
    EXPECT_EQ(building_type_name(t), kBuildings[i].name);
    EXPECT_EQ(building_type_from_id(kBuildings[i].id), t);

    std::vector<std::uint8_t> wire;
    ASSERT_TRUE(tw::serial::wire::encode(t, wire).ok());
    // On the wire a kind is its bare index, one byte because the indices stay below 128.
    EXPECT_EQ(wire, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)}));
    EXPECT_EQ(*tw::serial::wire::decode<BuildingType>(wire), t);

    const auto mp = tw::serial::msgpack::to_bytes(t);
    // Guards the read of the first byte and the begin() + 1 range below.
    ASSERT_FALSE(mp.empty());
    EXPECT_EQ(mp[0], kBuildings[i].marker) << kBuildings[i].id;
    // Everything after the marker is the id, so saves carry the lower-case id and neither the
    // index nor the enumerator's name.
    EXPECT_EQ(std::string(mp.begin() + 1, mp.end()), kBuildings[i].id);

    // In RON the id stands bare, without quotes, and reads back from the same text.
    EXPECT_EQ(*tw::serial::ron::to_string_pretty(t), kBuildings[i].id);
    EXPECT_EQ(*tw::serial::ron::from_str<BuildingType>(kBuildings[i].id), t);
  }
}

TEST(BuildingType, WireRangeAndExactIds) {
  // With 23 kinds, 0x16 (22) is the last valid index and 0x17 (23) the first one refused.
  const std::vector<std::uint8_t> last{0x16}, past{0x17};
  EXPECT_EQ(*tw::serial::wire::decode<BuildingType>(last), BuildingType::PipeCurve);
  EXPECT_EQ(tw::serial::wire::decode<BuildingType>(past).error().kind, tw::serial::ErrorKind::InvalidValue);
  // Matching is exact: a capital letter, a trailing space, a missing last letter and an extra
  // underscore each give no kind.
  for (const char* bad : {"Fabricator", "fabricator ", "belt_curve_level_0_mirro", "tier_1_core"})
    EXPECT_FALSE(try_building_type_from_id(bad).has_value()) << bad;
  // The non-try lookup ends the process on an unknown id, so text that may be wrong belongs with
  // the try form. The death test runs the call in a child process and matches its error output.
  EXPECT_DEATH(building_type_from_id("fabricatorx"), "Unknown building ID: fabricatorx");
}

TEST(BuildingType, RonListsTheIdsInIndexOrder) {
  const std::string msg = test::ron_error<BuildingType>("Fabricator");
  // rfind with position 0 can match only at the very start, so this is a prefix check; the end of
  // the id list is looked for separately below.
  EXPECT_EQ(msg.rfind("Could not parse RON: 1:1: Unexpected variant named `Fabricator` in enum `BuildingType`, "
                      "expected one of `fabricator`, `furnace`, `integrator`, `tier1_core`, ",
                      0),
            0u)
      << msg;
  EXPECT_NE(msg.find("`pipe_straight`, `pipe_curve`"), std::string::npos) << msg;
}

}  // namespace
}  // namespace tarn

#include "serial/msgpack_reader.hpp"

namespace tarn {
namespace {

// Returns the decoder's message, or "<read>" when decoding succeeds, so an unexpected success
// shows up as readable text in the failed comparison.
template <class T>
std::string mp_error(std::vector<std::uint8_t> bytes) {
  auto r = tw::serial::msgpack::decode<T>(bytes);
  return r ? std::string("<read>") : r.error().message;
}

TEST(IdentifiersInSaves, MessagePackTakesIdsAndIndicesInEveryUnsignedForm) {
  using tw::serial::msgpack::decode;
  // The same index 22 as a bare small integer, behind the 8-bit marker 0xCC, and behind the 64-bit
  // marker 0xCF with eight big-endian bytes. The reader has to accept an index at any width.
  const std::vector<std::uint8_t> fix{0x16}, u8{0xCC, 0x16}, u64{0xCF, 0, 0, 0, 0, 0, 0, 0, 0x16};
  EXPECT_EQ(*decode<BuildingType>(fix), BuildingType::PipeCurve);
  EXPECT_EQ(*decode<BuildingType>(u8), BuildingType::PipeCurve);
  EXPECT_EQ(*decode<BuildingType>(u64), BuildingType::PipeCurve);
  EXPECT_EQ(mp_error<BuildingType>({0x17}), "invalid value: integer `23`, expected variant index 0 <= i < 23");
  // 0xFF is MessagePack's one-byte -1, so it is refused for its type and not as an index out of
  // range.
  EXPECT_EQ(mp_error<BuildingType>({0xFF}), "invalid type: integer `-1`, expected variant identifier");
  const std::string fabricator = mp_error<BuildingType>({0xAA, 'F', 'a', 'b', 'r', 'i', 'c', 'a', 't', 'o', 'r'});
  EXPECT_EQ(fabricator.rfind("unknown variant `Fabricator`, expected one of `fabricator`, `furnace`, `integrator`", 0),
            0u)
      << fabricator;
  // The same ten letters as a binary value (0xC4, then the length) must give the identical
  // message, which shows that names are accepted as raw bytes too.
  EXPECT_EQ(mp_error<BuildingType>({0xC4, 10, 'F', 'a', 'b', 'r', 'i', 'c', 'a', 't', 'o', 'r'}), fabricator);

  // A variant may also come as a map of one entry, its id as the key and nil as the value, since
  // these variants carry no data. Any payload, such as the 0x01 below, is refused.
  const std::vector<std::uint8_t> map_nil{0x81, 0xA8, 'i', 'r', 'o', 'n', '_', 'o', 'r', 'e', 0xC0};
  EXPECT_EQ(*decode<ItemType>(map_nil), ItemType::IronOre);
  EXPECT_NE(mp_error<ItemType>({0x81, 0xA8, 'i', 'r', 'o', 'n', '_', 'o', 'r', 'e', 0x01}), "<read>");
  EXPECT_EQ(mp_error<ItemType>({0x0C}), "invalid value: integer `12`, expected variant index 0 <= i < 12");
  // An optional in MessagePack has no tag byte as it has on the wire: nil means none, and anything
  // else is read directly as the value.
  EXPECT_EQ(*decode<std::optional<ItemType>>(std::vector<std::uint8_t>{0xC0}), std::nullopt);
  EXPECT_EQ(*decode<std::optional<ItemType>>(std::vector<std::uint8_t>{0xA6, 's', 'c', 'r', 'e', 'w', 's'}),
            ItemType::Screws);

  // Recipes accept indices in the same way; with 21 of them, 0x15 (21) is the first one out of
  // range.
  EXPECT_EQ(*decode<GivenRecipe>(std::vector<std::uint8_t>{0x08}), GivenRecipe::HandcraftMekframe);
  EXPECT_EQ(mp_error<GivenRecipe>({0x15}), "invalid value: integer `21`, expected variant index 0 <= i < 21");
}

}  // namespace
}  // namespace tarn
