#include "core_game/item_logistics/items/item_type.hpp"

#include <string>

#include "core_game/panic.hpp"

namespace tarn {

namespace {
constexpr auto& kDesc = tw::serial::desc_v<ItemType>;
static_assert(kDesc.variant_count == kItemTypeCount);
}  // namespace

std::optional<ItemType> item_type_from_ordinal(std::size_t ordinal) {
  if (ordinal >= kItemTypeCount) return std::nullopt;
  return kDesc.variants[ordinal].value;
}

std::string_view item_type_id(ItemType t) {
  const std::size_t i = kDesc.index_of(t);
  return i < kItemTypeCount ? kDesc.variants[i].serialized : std::string_view{"<invalid item>"};
}

std::string_view item_type_name(ItemType t) {
  const std::size_t i = kDesc.index_of(t);
  return i < kItemTypeCount ? kDesc.variants[i].name : std::string_view{"<invalid item>"};
}

std::optional<ItemType> try_parse_item_type_id(std::string_view id) {
  const std::size_t i = tw::serial::variant_index(kDesc, id.data(), id.size());
  if (i >= kItemTypeCount) return std::nullopt;
  return kDesc.variants[i].value;
}

ItemType parse_item_type_id(std::string_view id) {
  if (auto t = try_parse_item_type_id(id)) return *t;
  panic("Unknown item ID: " + std::string(id));
}

std::optional<ItemType> item_from_byte(std::uint8_t b) { return item_type_from_ordinal(b); }

}  // namespace tarn
