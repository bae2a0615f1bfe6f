// A saved mekframe's inventory: a fresh sixteen slots filled with what fits of its saved stacks.
#include <fmt/format.h>

#include "core_game/mekframes/components/components.hpp"
#include "core_game/save_and_load/load_game.hpp"

namespace tarn {

std::variant<LoadedInventory, std::string> mekframe_inventory_from_stacks(std::uint64_t id,
                                                                          const std::vector<ItemStack>& stacks,
                                                                          const ItemRegistry& registry) {
  LoadedInventory out{MekframeInventory::empty().inner, {}};
  for (const ItemStack& s : stacks) {
    if (s.quantity == 0) continue;
    if (!registry.item_definition(s.item)) return fmt::format("Missing item definition for {}", item_type_id(s.item));
    // A later stack may still top up slots of its own kind.
    const std::uint32_t left = inventory_add_items(out.inventory, s.item, s.quantity, registry);
    if (left != 0)
      out.left_out.push_back(fmt::format("Mekframe {}: insufficient inventory capacity to load items ({} {} leftover)",
                                         id, left, item_type_name(s.item)));
  }
  return out;
}

}  // namespace tarn
