// The exact bytes of the building, production and permission records on the replication wire and in the
// save encoding, and the decoder's refusals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/schema_text.hpp"
#include "serial/wire.hpp"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace wire = tw::serial::wire;
namespace mp = tw::serial::msgpack;

// Pins a record's wire form in both directions: the value must encode to exactly the expected
// bytes, and those bytes are then decoded and handed back for the caller to compare with the
// original. A refused decode records a failure and returns T{}, so the test still fails when the
// expected value happens to equal a default one, as with MachineProduction{}. T therefore has to
// be default constructible.
template <class T>
T wire_round_trip(const T& v, const Bytes& expected) {
  const Bytes out = wire::to_bytes(v);
  EXPECT_EQ(out, expected);
  auto back = wire::decode<T>(out);
  if (!back) ADD_FAILURE() << back.error().message;
  return back ? *back : T{};
}

TEST(BuildingRecords, WireBytesOfPlacementRecords) {
  // Signed coordinates are zigzag coded before the varint step: 0 gives 0, -1 gives 1, 1 gives 2.
  // In the anchor below, 64 becomes 128, which no longer fits seven bits and takes two: 0x80 0x01.
  EXPECT_EQ(wire_round_trip(PositionOffset{0, 1, 0}, {0x00, 0x02, 0x00}), (PositionOffset{0, 1, 0}));
  EXPECT_EQ(wire_round_trip(GridAnchor{{-1, 0, 64}}, {0x01, 0x00, 0x80, 0x01}), (GridAnchor{{-1, 0, 64}}));
  // The numbers here are unsigned, so there is no zigzag: 200 is 0x48 with the continuation bit
  // set, 0xc8, followed by 0x01. The leading 0x05 is the kind's index.
  EXPECT_EQ(wire_round_trip(Building{BuildingType::GasExtractor, 2, 3, 200}, {0x05, 0x02, 0x03, 0xc8, 0x01}),
            (Building{BuildingType::GasExtractor, 2, 3, 200}));
  EXPECT_EQ(wire_round_trip(BuildingRotation::Degrees270, {0x03}), BuildingRotation::Degrees270);
  EXPECT_EQ(wire_round_trip(BeltDirection::Left, {0x02}), BeltDirection::Left);
}

TEST(BuildingRecords, WireRefusesBadIndicesAndShortInput) {
  EXPECT_FALSE(wire::decode<BuildingRotation>(Bytes{0x04}));
  // The three bytes after the kind are well formed, so the refusal can only come from the kind
  // index.
  EXPECT_FALSE(wire::decode<Building>(Bytes{0x17, 0x01, 0x01, 0x01}));  // kind 23
  // Two of the three coordinates are present; running out of bytes has its own error kind,
  // distinct from a bad value.
  const auto short_anchor = wire::decode<GridAnchor>(Bytes{0x01, 0x00});
  ASSERT_FALSE(short_anchor);
  EXPECT_EQ(short_anchor.error().kind, tw::serial::ErrorKind::EndOfInput);
  EXPECT_FALSE(wire::decode<MachineProduction>(Bytes{0x02, 0x00}));  // bad option tag
  EXPECT_FALSE(wire::decode<MachineProduction>(Bytes{0x01, 0x15}));  // recipe 21
}

TEST(BuildingRecords, WireBytesOfProductionAndPermissionRecords) {
  EXPECT_EQ(wire_round_trip(MachineProduction{}, {0x00}), MachineProduction{});
  // An optional field is a tag byte, 0x00 for none or 0x01 followed by the value, here recipe
  // index 9.
  EXPECT_EQ(wire_round_trip(MachineProduction{GivenRecipe::SmeltIronIngot}, {0x01, 0x09}),
            MachineProduction{GivenRecipe::SmeltIronIngot});
  const Tier1CoreStorage storage{16, {{ItemType::StructuralIron, 8}, {ItemType::LowPowerWire, 6}}};
  const std::uint8_t si = static_cast<std::uint8_t>(ItemType::StructuralIron);
  const std::uint8_t lpw = static_cast<std::uint8_t>(ItemType::LowPowerWire);
  // The capacity comes first, then the entry count, then item and amount pairs. Item indices are
  // below 128, so each is a single varint byte and the plain casts above match it.
  EXPECT_EQ(wire_round_trip(storage, {0x10, 0x02, si, 0x08, lpw, 0x06}), storage);
  const CraftingSession s{GivenRecipe::HandcraftScrews, 1.0f, 0.5f, {{ItemType::IronIngot, 300}}};
  const std::uint8_t ingot = static_cast<std::uint8_t>(ItemType::IronIngot);
  // Floats are four raw little-endian bytes, 1.0f being 0x3f800000, while amounts are varints: 300
  // is 2 * 128 + 44, giving 0xac 0x02.
  EXPECT_EQ(wire_round_trip(s, {0x06, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x3f, 0x01, ingot, 0xac, 0x02}), s);
  Tier1CoreCrafters crafters;
  crafters.sessions[SerializableClientId::server()] = s;
  // The nine 0xff bytes and the final 0x01 are one ten-byte varint: nine groups of seven set bits
  // plus one more make 64 set bits, the largest 64-bit value.
  Bytes expected = {0x01, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01};
  const Bytes session_bytes = wire::to_bytes(s);
  // A nested session is written in place with no length or padding of its own, so the bytes
  // already pinned above can simply be appended.
  expected.insert(expected.end(), session_bytes.begin(), session_bytes.end());
  EXPECT_EQ(wire_round_trip(crafters, expected), crafters);
  const BuildPermissions build{{BuildingType::Merger}};
  EXPECT_EQ(wire_round_trip(build, {0x01, 0x13}), build);
  // A repeated element is kept once.
  auto twice = wire::decode<RecipePermissions>(Bytes{0x02, 0x08, 0x08});
  ASSERT_TRUE(twice);
  // The input announces two elements, both recipe 8; the decoder reads both, and the set ends up
  // with one.
  EXPECT_EQ(twice->recipes.size(), 1u);
  // One unknown element refuses the whole set; it is not skipped.
  EXPECT_FALSE(wire::decode<BuildPermissions>(Bytes{0x01, 0x17}));  // kind 23
}

TEST(BuildingRecords, SaveEncodingOfOffsetsAndEnumerations) {
  // Saves use MessagePack, where -1 is the single byte 0xff and 200, being above 127, needs the
  // 0xcc prefix. 0x93 opens an array of three, so field order matters in this form.
  EXPECT_EQ(mp::to_bytes(PositionOffset{0, -1, 200}), (Bytes{0x93, 0x00, 0xff, 0xcc, 0xc8}));
  // Saves hold these enumerations by name, unlike the wire's index, so renaming an enumerator
  // changes the save bytes.
  EXPECT_EQ(mp::to_bytes(BeltDirection::Left), (Bytes{0xa4, 'L', 'e', 'f', 't'}));
  const Bytes rot = mp::to_bytes(BuildingRotation::Degrees180);
  // One marker byte plus ten letters. The size must hold before the first byte and the rest are
  // read separately.
  ASSERT_EQ(rot.size(), 11u);
  EXPECT_EQ(rot[0], 0xaa);
  EXPECT_EQ(std::string(rot.begin() + 1, rot.end()), "Degrees180");
  // An empty option still takes its place as nil, so the record stays an array of one.
  EXPECT_EQ(mp::to_bytes(MachineProduction{}), (Bytes{0x91, 0xc0}));
  // The map form must be asked for; it puts the field name before each value, and the default is
  // the array form above.
  EXPECT_EQ(mp::to_bytes(PositionOffset{0, 1, 0}, mp::RecordForm::Map),
            (Bytes{0x83, 0xa1, 'x', 0x00, 0xa1, 'y', 0x01, 0xa1, 'z', 0x00}));
}

TEST(BuildingRecords, ExpectedDescriptions) {
  // The wording depends on how a type is described: named fields, a tuple wrapper or an
  // enumeration. The length variant adds the number of fields.
  EXPECT_EQ(tw::serial::expecting<Building>(), "struct Building");
  EXPECT_EQ(tw::serial::expecting<GridAnchor>(), "tuple struct GridAnchor");
  EXPECT_EQ(tw::serial::expecting<BuildingRotation>(), "enum BuildingRotation");
  EXPECT_EQ(tw::serial::expecting<CraftingSession>(), "struct CraftingSession");
  EXPECT_EQ(tw::serial::expecting_len<Building>(), "struct Building with 4 elements");
}

}  // namespace
}  // namespace tarn
