#pragma once
// Records of the items files (ending "items.ron").
#include <cstdint>
#include <string>
#include <vector>

#include "core_game/item_logistics/items/item_type.hpp"
#include "serial/schema.hpp"

namespace tarn {

enum class ItemCategory : std::uint8_t { RawResource, Tier1Product };
TW_ENUM(ItemCategory, RawResource, Tier1Product)

struct ItemProperties {
  std::uint32_t stack_size = 0;  // most of this item one slot or one building buffer holds
  float weight = 0;
  bool is_fluid = false;
  friend bool operator==(const ItemProperties&, const ItemProperties&) = default;
};
TW_RECORD(ItemProperties, stack_size, weight, is_fluid)

struct ItemDefinition {
  std::string id;  // resolved by the registry merge
  ItemCategory category{};
  ItemProperties properties;
  friend bool operator==(const ItemDefinition&, const ItemDefinition&) = default;
};
TW_RECORD(ItemDefinition, id, category, properties)

struct ItemsData {
  std::vector<ItemDefinition> items;
  friend bool operator==(const ItemsData&, const ItemsData&) = default;
};
TW_RECORD(ItemsData, items)

inline constexpr const char* kRawResourceItemsPath = "core/definitions/raw_resources.items.ron";
inline constexpr const char* kTier1ItemsPath = "core/definitions/tier1_items.items.ron";

}  // namespace tarn
