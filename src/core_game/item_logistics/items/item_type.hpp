#pragma once
// The twelve item kinds. Files write them by their snake-case id; an empty slot, buffer or untracked output
// holds no item (an absent optional), stored as the byte kNoItemByte where one byte holds an optional kind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

enum class ItemType : std::uint8_t {
  IronOre,
  CopperOre,
  ZincOre,
  BasaltOre,
  IronIngot,
  CopperIngot,
  ZincIngot,
  StructuralIron,
  GalvanizedIron,
  Bascrete,
  Screws,
  LowPowerWire,
};

TW_ENUM_RENAMED(ItemType, (IronOre, "iron_ore"), (CopperOre, "copper_ore"), (ZincOre, "zinc_ore"),
                (BasaltOre, "basalt_ore"), (IronIngot, "iron_ingot"), (CopperIngot, "copper_ingot"),
                (ZincIngot, "zinc_ingot"), (StructuralIron, "structural_iron"), (GalvanizedIron, "galvanized_iron"),
                (Bascrete, "bascrete"), (Screws, "screws"), (LowPowerWire, "low_power_wire"))
TW_REFLECT(ItemType, "tarnwright::core_game::item_logistics::items::definitions", 0)

inline constexpr std::size_t kItemTypeCount = 12;
// One past the last item kind: the one-byte form of "no item".
inline constexpr std::uint8_t kNoItemByte = 12;

inline constexpr std::size_t item_type_ordinal(ItemType t) { return static_cast<std::size_t>(t); }
std::optional<ItemType> item_type_from_ordinal(std::size_t ordinal);

// "iron_ore" — the id files and messages use.
std::string_view item_type_id(ItemType t);
// "IronOre" — the variant name debug texts and some panic messages show.
std::string_view item_type_name(ItemType t);

// Exact, case-sensitive match against the twelve ids.
std::optional<ItemType> try_parse_item_type_id(std::string_view id);
// As above; an unknown id stops the program with "Unknown item ID: {}".
ItemType parse_item_type_id(std::string_view id);

// The one-byte form of an optional item kind, and back (any byte above 11 is "no item").
inline constexpr std::uint8_t item_byte(std::optional<ItemType> t) {
  return t ? static_cast<std::uint8_t>(*t) : kNoItemByte;
}
std::optional<ItemType> item_from_byte(std::uint8_t b);

}  // namespace tarn
