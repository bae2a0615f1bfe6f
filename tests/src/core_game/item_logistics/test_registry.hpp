#pragma once
// A registry defining every item kind with one stack size.
#include "core_game/item_logistics/items/item_registry.hpp"

namespace tarn::test {

inline ItemRegistry uniform_registry(std::uint32_t stack_size = 32) {
  ItemRegistry reg;
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    const ItemType t = *item_type_from_ordinal(i);
    reg.item_definitions[t] = ItemDefinition{std::string(item_type_id(t)), ItemCategory::RawResource,
                                             ItemProperties{stack_size, 1.0f, false}};
  }
  return reg;
}

}  // namespace tarn::test
