/*
 * Converts item kinds to and from ordinals, bytes and text by way of the enum tables in
 * tw::serial. The optional-returning forms suit input that may be wrong; parse_item_type_id panics
 * instead.
 */
#include "core_game/item_logistics/items/item_type.hpp"

#include <string>

#include "core_game/panic.hpp"
#include "serial/enum_ids.hpp"

namespace tarn {

// Arrays elsewhere are sized by kItemTypeCount and indexed by ordinal, so a kind added without
// raising the count must fail to compile.
static_assert(tw::serial::enum_count<ItemType> == kItemTypeCount);

std::optional<ItemType> item_type_from_ordinal(std::size_t ordinal) {
  return tw::serial::enum_from_ordinal<ItemType>(ordinal);
}

std::string_view item_type_id(ItemType t) { return tw::serial::enum_id(t, "<invalid item>"); }

std::string_view item_type_name(ItemType t) { return tw::serial::enum_name(t, "<invalid item>"); }

std::optional<ItemType> try_parse_item_type_id(std::string_view id) {
  return tw::serial::try_enum_from_id<ItemType>(id);
}

ItemType parse_item_type_id(std::string_view id) {
  if (auto t = try_parse_item_type_id(id)) return *t;
  panic("Unknown item ID: " + std::string(id));
}

std::optional<ItemType> item_from_byte(std::uint8_t b) { return item_type_from_ordinal(b); }

}  // namespace tarn
