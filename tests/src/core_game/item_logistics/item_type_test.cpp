// The item kinds in every encoding, and the optional item kind of empty slots.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"
#include "serial/wire.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

// One item kind with its expected text id, its C++ name and the first byte of its MessagePack
// form. That byte is 0xA0 plus the id's length: iron_ore has 8 letters, giving 0xA8, and
// low_power_wire has 14, giving 0xAE.
struct Row {
  const char* id;
  const char* name;
  std::uint8_t marker;
};
// Rows stand in ordinal order, because the row index is also the expected wire byte. Moving a row,
// or an enumerator, changes what peers read.
const Row kItems[] = {
    {"iron_ore", "IronOre", 0xA8},
    {"copper_ore", "CopperOre", 0xAA},
    {"zinc_ore", "ZincOre", 0xA8},
    {"basalt_ore", "BasaltOre", 0xAA},
    {"iron_ingot", "IronIngot", 0xAA},
    {"copper_ingot", "CopperIngot", 0xAC},
    {"zinc_ingot", "ZincIngot", 0xAA},
    {"structural_iron", "StructuralIron", 0xAF},
    {"galvanized_iron", "GalvanizedIron", 0xAF},
    {"bascrete", "Bascrete", 0xA8},
    {"screws", "Screws", 0xA6},
    {"low_power_wire", "LowPowerWire", 0xAE},
};

TEST(ItemType, EveryKindRoundTripsInEveryEncoding) {
  // Stops the test before the loop could read past the table when a kind is added without a row.
  ASSERT_EQ(std::size(kItems), kItemTypeCount);
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    const ItemType t = *item_type_from_ordinal(i);
    EXPECT_EQ(item_type_id(t), kItems[i].id);
    EXPECT_EQ(item_type_name(t), kItems[i].name);
    EXPECT_EQ(parse_item_type_id(kItems[i].id), t);

    std::vector<std::uint8_t> wire;
    ASSERT_TRUE(tw::serial::wire::encode(t, wire).ok());
    // The wire form is the ordinal as a varint. Ordinals below 128 fit in one byte, so the twelve
    // kinds take a single byte equal to the index.
    EXPECT_EQ(wire, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)}));
    EXPECT_EQ(*tw::serial::wire::decode<ItemType>(wire), t);

    const auto mp = tw::serial::msgpack::to_bytes(t);
    ASSERT_FALSE(mp.empty());
    EXPECT_EQ(mp[0], kItems[i].marker);
    // After the marker byte the rest is the id text, with no terminator. This form therefore
    // depends on the id and not on the ordinal.
    EXPECT_EQ(std::string(mp.begin() + 1, mp.end()), kItems[i].id);

    auto ron = tw::serial::ron::to_string_pretty(t);
    ASSERT_TRUE(ron);
    // RON writes the kind as a bare identifier, without quotes, unlike the quoted id field in the
    // items files.
    EXPECT_EQ(*ron, kItems[i].id);
    EXPECT_EQ(*tw::serial::ron::from_str<ItemType>(*ron), t);
  }
}

TEST(ItemType, IdMatchingIsExact) {
  // The cases are a capital letter, the C++ name, a trailing space, a mere prefix and the empty
  // string. No trimming or case folding takes place.
  for (const char* bad : {"Iron_ore", "IronOre", "iron_ore ", "iron", ""}) {
    EXPECT_FALSE(try_parse_item_type_id(bad).has_value()) << bad;
  }
  // The same mismatch that gives an empty optional above ends the process here, so text that may
  // be wrong belongs with try_parse_item_type_id.
  EXPECT_DEATH(parse_item_type_id("Iron_ore"), "Unknown item ID: Iron_ore");
}

// Index 11 is the last kind, so 0x0C must fail as a bad value. The bytes 0x80 0x00 are a two-byte
// varint: seven zero bits with the continuation bit set, then zero again, which makes 0 and reads
// as IronOre.
TEST(ItemType, WireRejectsIndexTwelveAndAcceptsNonMinimalVarints) {
  const std::vector<std::uint8_t> last{0x0B}, twelve{0x0C}, padded{0x80, 0x00};
  EXPECT_EQ(*tw::serial::wire::decode<ItemType>(last), ItemType::LowPowerWire);
  auto bad = tw::serial::wire::decode<ItemType>(twelve);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, tw::serial::ErrorKind::InvalidValue);
  EXPECT_EQ(*tw::serial::wire::decode<ItemType>(padded), ItemType::IronOre);
}

// On the wire an option is a tag byte, 0 or 1, followed by the value when the tag is 1. Screws,
// ordinal 10, become 0x01 0x0A. The three failures have separate causes: a tag of 2, a good tag
// with a bad kind, and no tag at all.
TEST(ItemType, OptionalKindIsAbsentNeverIndexTwelve) {
  using Opt = std::optional<ItemType>;
  std::vector<std::uint8_t> none, screws;
  ASSERT_TRUE(tw::serial::wire::encode(Opt{}, none).ok());
  ASSERT_TRUE(tw::serial::wire::encode(Opt{ItemType::Screws}, screws).ok());
  EXPECT_EQ(none, (std::vector<std::uint8_t>{0x00}));
  EXPECT_EQ(screws, (std::vector<std::uint8_t>{0x01, 0x0A}));
  const std::vector<std::uint8_t> tag2{0x02}, twelve{0x01, 0x0C}, empty{};
  EXPECT_EQ(tw::serial::wire::decode<Opt>(tag2).error().kind, tw::serial::ErrorKind::BadOption);
  EXPECT_EQ(tw::serial::wire::decode<Opt>(twelve).error().kind, tw::serial::ErrorKind::InvalidValue);
  EXPECT_EQ(tw::serial::wire::decode<Opt>(empty).error().kind, tw::serial::ErrorKind::EndOfInput);

  // MessagePack has no option wrapper: absent is nil, 0xC0, and a present kind is written exactly
  // as the bare kind would be.
  EXPECT_EQ(tw::serial::msgpack::to_bytes(Opt{}), (std::vector<std::uint8_t>{0xC0}));
  const auto mp = tw::serial::msgpack::to_bytes(Opt{ItemType::Screws});
  EXPECT_EQ(mp, (std::vector<std::uint8_t>{0xA6, 's', 'c', 'r', 'e', 'w', 's'}));

  // RON does keep the wrapper, so the present kind reads Some(screws).
  EXPECT_EQ(*tw::serial::ron::to_string_pretty(Opt{}), "None");
  EXPECT_EQ(*tw::serial::ron::to_string_pretty(Opt{ItemType::Screws}), "Some(screws)");

  EXPECT_EQ(item_byte(std::nullopt), kNoItemByte);
  EXPECT_EQ(item_byte(ItemType::LowPowerWire), 11);
  // Byte 12, one past the last ordinal, comes back as no item instead of an error, whereas the
  // wire reader refuses the same index.
  EXPECT_EQ(item_from_byte(12), std::nullopt);
  EXPECT_EQ(item_from_byte(9), ItemType::Bascrete);
}

TEST(ItemType, RonNamesTheTwelveIdsOnAnUnknownItem) {
  // Column 8 is where the variant starts, after the seven characters of "(item: ". The message
  // lists the ids in ordinal order, so adding or renaming a kind changes this text.
  EXPECT_EQ(test::ron_error<ItemStack>("(item: Screws, quantity: 1)"),
            "Could not parse RON: 1:8: Unexpected variant named `Screws` in enum `ItemType`, expected one of "
            "`iron_ore`, `copper_ore`, `zinc_ore`, `basalt_ore`, `iron_ingot`, `copper_ingot`, `zinc_ingot`, "
            "`structural_iron`, `galvanized_iron`, `bascrete`, `screws`, `low_power_wire`");
}

TEST(Inventory, SlotsReadNoneAndSomeStacks) {
  // The input also ends its list with a comma, which the reader accepts without adding a fourth
  // slot.
  auto inv = tw::serial::ron::from_str<Inventory>("(slots: [None, Some((item: structural_iron, quantity: 8)), None,])");
  ASSERT_TRUE(inv) << inv.error().message;
  ASSERT_EQ(inv->slots.size(), 3u);
  EXPECT_FALSE(inv->slots[0]);
  EXPECT_EQ(inv->slots[1], (ItemStack{ItemType::StructuralIron, 8}));
  // A bare stack where an option is expected is refused: no extensions are enabled.
  EXPECT_NE(test::ron_error<Inventory>("(slots: [(item: screws, quantity: 1)])"), "<read>");
}

}  // namespace
}  // namespace tarn
