// The bytes of replicated components and of this layer's messages: compact (varints, no tags), read back
// exactly, and refused whole when a peer sends a value no writer makes.
#include <gtest/gtest.h>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/power/components.hpp"
#include "core_game/shell_resources.hpp"
#include "networking/events.hpp"
#include "replication/replication.hpp"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
Bytes encode(const T& v, tw::replication::Codec<T> c = tw::replication::wire_codec<T>()) {
  Bytes out;
  c.write(v, out);
  return out;
}
template <class T>
bool decodes(const Bytes& b, tw::replication::Codec<T> c = tw::replication::wire_codec<T>()) {
  return bool(c.read(b));
}

TEST(WireFormat, ComponentsEncodeToTheirCompactBytes) {
  EXPECT_EQ(encode(Building{*building_type_from_ordinal(3), 2, 1, 2}), (Bytes{0x03, 0x02, 0x01, 0x02}));
  EXPECT_EQ(encode(GridAnchor{{-1, 0, 1}}), (Bytes{0x01, 0x00, 0x02}));
  Tier1CoreInventory inv;
  inv.inner.slots = {std::nullopt, ItemStack{static_cast<ItemType>(4), 300}};
  EXPECT_EQ(encode(inv), (Bytes{0x02, 0x00, 0x01, 0x04, 0xAC, 0x02}));
  EXPECT_EQ(encode(MachineProduction{}), (Bytes{0x00}));
  EXPECT_EQ(encode(MachineProduction{static_cast<GivenRecipe>(5)}), (Bytes{0x01, 0x05}));
  EXPECT_TRUE(encode(PlayerDeletable{}).empty());
  CameraBoundsFootprint fp;
  fp.min = {1.0f, 2.0f};
  fp.max = {3.0f, 4.0f};
  fp.chunks = {{-1, 2}};
  const Bytes b = encode(fp);
  ASSERT_EQ(b.size(), 16u + 3u);  // four f32, then count 1 and the pair as zigzag varints
  EXPECT_EQ((Bytes(b.begin() + 16, b.end())), (Bytes{0x01, 0x01, 0x04}));
  EXPECT_TRUE(decodes<CameraBoundsFootprint>(b));
}

TEST(WireFormat, ValuesNoWriterMakesAreRefused) {
  EXPECT_FALSE(decodes<BuildingRotation>({0x04}));
  EXPECT_TRUE(decodes<BuildingRotation>({0x03}));
  Bytes consumer = encode(PowerConsumer{1.5f, true, false});
  ASSERT_EQ(consumer.size(), 6u);
  consumer[4] = 0x02;
  EXPECT_FALSE(decodes<PowerConsumer>(consumer));
  EXPECT_FALSE(decodes<MachineProduction>({0x01}));        // ends inside the value
  EXPECT_FALSE(decodes<MachineProduction>({0x01, 0x15}));  // recipe index 21
  EXPECT_FALSE(decodes<PlayerDeletable>({0x00}));          // a marker takes no bytes
}

TEST(WireFormat, MessagesRoundTripAndRefuseBadReferences) {
  const auto codec = inventory_transfer_codec();
  const auto core = tw::ecs::Entity::try_from_bits(0x0000'0002'0000'0007ull).value();
  const InventoryTransferRequest req{InventoryRef::active_mekframe(), 3, InventoryRef::tier1_core(core), kAnyTargetSlot,
                                     5u};
  const Bytes b = encode(req, codec);
  EXPECT_EQ(b[0], 0x00);  // ActiveMekframe: its variant byte alone
  EXPECT_EQ(b[1], 0x03);
  EXPECT_EQ(b[2], 0x01);  // Tier1Core, then the entity
  auto back = codec.read(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, req);
  Bytes bad = b;
  bad[2] = 0x06;  // no seventh kind of container
  EXPECT_FALSE(codec.read(bad));
  Bytes longer = b;
  longer.push_back(0);
  EXPECT_FALSE(codec.read(longer));
  EXPECT_FALSE(codec.read(Bytes(b.begin(), b.end() - 1)));
  // A belt buffer names its machine like any building.
  for (const InventoryRef buffer : {InventoryRef::belt_input_buffer(core), InventoryRef::belt_output_buffer(core)}) {
    const InventoryTransferRequest drain{buffer, 0, InventoryRef::active_mekframe(), kAnyTargetSlot, std::nullopt};
    const Bytes d = encode(drain, codec);
    EXPECT_EQ(d[0], buffer.kind == InventoryRef::Kind::BeltInputBuffer ? 0x04 : 0x05);
    const auto drain_back = codec.read(d);
    ASSERT_TRUE(drain_back);
    EXPECT_EQ(*drain_back, drain);
  }

  const ClientIdAssigned id{5'000'000'000ull};
  auto id_back = tw::replication::wire_codec<ClientIdAssigned>().read(encode(id));
  ASSERT_TRUE(id_back);
  EXPECT_EQ(id_back->client_id_bits, 5'000'000'000ull);
}

}  // namespace
}  // namespace tarn
