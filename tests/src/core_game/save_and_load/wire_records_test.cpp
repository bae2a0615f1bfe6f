// The replication wire form of the building, story and placement records: exact bytes, and every refusal a
// damaged or hostile peer can provoke.
#include <gtest/gtest.h>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "serial/wire.hpp"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace wire = tw::serial::wire;
using tw::serial::ErrorKind;

TEST(WireRecords, ExactBytes) {
  // Signed coordinates are zigzag-coded and then written as varints: 1 becomes 2, -1 becomes 1,
  // and 64 becomes 128, which needs two bytes, 0x80 0x01.
  EXPECT_EQ(wire::to_bytes(GridAnchor{{1, -1, 64}}), (Bytes{0x02, 0x01, 0x80, 0x01}));
  EXPECT_EQ(wire::to_bytes(Building{BuildingType::Fabricator, 1, 1, 1}), (Bytes{0x00, 0x01, 0x01, 0x01}));
  // Floats are four little-endian bytes, so 0.5 (0x3f000000) ends in 0x3f; each flag takes one
  // byte.
  EXPECT_EQ(wire::to_bytes(BuildingCycle{0.5f, 1.0f, true, false}),
            (Bytes{0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x01, 0x00}));
  const Bytes telemetry = wire::to_bytes(ProductionTelemetry{});
  // Eight bytes of floats, one presence byte with no item after it, and eight more bytes make 17.
  // A tracked item would lengthen the record.
  ASSERT_EQ(telemetry.size(), 17u);
  EXPECT_EQ(telemetry[8], 0x00) << "the tracked item's presence byte";
  const auto placed = wire::to_bytes(PlaceBuildingMessage{tw::ecs::Entity::from_bits(0x00000000FFFFFFFAull),
                                                          {1, -1, 64},
                                                          BuildingType::Furnace,
                                                          BuildingRotation::Degrees90});
  // The wire order differs from the initializer, where the entity comes first. Its bits 0xFFFFFFFA
  // take five varint bytes, seven bits at a time from the low end, with the last four bits in
  // 0x0f.
  EXPECT_EQ(placed, (Bytes{0x01, 0x02, 0x01, 0x80, 0x01, 0x01, 0xfa, 0xff, 0xff, 0xff, 0x0f}))
      << "kind, cell, rotation, then the entity";
}

TEST(WireRecords, LenientAndLimitDecodes) {
  // Zero spelled in two bytes where one would do is accepted, not refused as malformed.
  const auto over_long = wire::decode<BuildingRotation>(Bytes{0x80, 0x00});
  ASSERT_TRUE(over_long);
  EXPECT_EQ(*over_long, BuildingRotation::Degrees0);
  // Four bytes carry 28 bits, so the fifth may add just four more: 0x0f is the largest that fits,
  // and the refusal table below tries 0x10.
  const auto top = wire::decode<std::uint32_t>(Bytes{0xff, 0xff, 0xff, 0xff, 0x0f});
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, 4294967295u);
  // The leading 0x02 announces two sessions. Both entries use key 7 and differ in the top byte of
  // the elapsed float, 0x00 for 0 and 0x3f for 0.5, so the surviving value shows which entry won.
  Bytes two_sessions = {0x02};
  for (std::uint8_t elapsed : {0x00, 0x3f}) {
    // key Some(7), recipe 6, duration 1.0, elapsed 0 or 0.5, no consumed inputs
    const Bytes entry = {0x01, 0x07, 0x06, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, elapsed, 0x00};
    two_sessions.insert(two_sessions.end(), entry.begin(), entry.end());
  }
  const auto crafters = wire::decode<Tier1CoreCrafters>(two_sessions);
  ASSERT_TRUE(crafters) << crafters.error().message;
  ASSERT_EQ(crafters->sessions.size(), 1u) << "a repeated key replaces the earlier session";
  EXPECT_EQ(crafters->sessions.begin()->second.elapsed_secs, 0.5f);
}

TEST(WireRecords, Refusals) {
  struct Case {
    const char* what;
    tw::serial::Status result;
    ErrorKind kind;
  };
  // Drops the decoded value and keeps the error, so results of different record types fit in one
  // table.
  const auto status = [](auto r) -> tw::serial::Status {
    if (r) return {};
    return std::move(r).error();
  };
  // 0xe8 0x07 is 104 + 7 * 128 = 1000, but ten entries follow, so decoding has to stop at the end
  // of the input whatever the count says.
  Bytes permissions = {0xe8, 0x07};  // 1,000 announced
  for (std::uint8_t i = 0; i < 10; ++i) permissions.push_back(i);
  // The last row's entity varint is 0x10 shifted by 28, or 2^32, whose low 32 bits are zero. It
  // fits a 64-bit varint, so the refusal is InvalidValue, whereas the same final byte in a 32-bit
  // varint gives BadVarint.
  const Case cases[] = {
      {"building kind 23", status(wire::decode<Building>(Bytes{0x17, 0x01, 0x01, 0x01})), ErrorKind::InvalidValue},
      {"rotation 4", status(wire::decode<BuildingRotation>(Bytes{0x04})), ErrorKind::InvalidValue},
      {"has_cycle byte 2", status(wire::decode<BuildingCycle>(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00})),
       ErrorKind::BadBool},
      {"tracked item tag 2", status(wire::decode<ProductionTelemetry>(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x02})),
       ErrorKind::BadOption},
      {"32-bit varint too long", status(wire::decode<std::uint32_t>(Bytes{0xff, 0xff, 0xff, 0xff, 0x10})),
       ErrorKind::BadVarint},
      {"mood of 19 bytes", status(wire::decode<Mood>(Bytes(19, 0x00))), ErrorKind::EndOfInput},
      {"permissions ending early", status(wire::decode<BuildPermissions>(permissions)), ErrorKind::EndOfInput},
      {"trigger set 2", status(wire::decode<NetworkedTriggerSet>(Bytes{0x02})), ErrorKind::InvalidValue},
      {"placement from no entity",
       status(wire::decode<PlaceBuildingMessage>(Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x10})),
       ErrorKind::InvalidValue},
  };
  for (const Case& c : cases) {
    // Must be fatal: the next line reads the error, which exists only when decoding failed.
    ASSERT_FALSE(c.result.ok()) << c.what;
    EXPECT_EQ(c.result.error().kind, c.kind) << c.what << ": " << c.result.error().message;
  }
}

}  // namespace
}  // namespace tarn
