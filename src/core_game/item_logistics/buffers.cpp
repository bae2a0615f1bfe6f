/*
 * Keeps a slot inventory and a queue of slot indices in step, so that stacks leave in the order
 * their slots were filled. Push fills slots and queues them, pop drains the slot at the front, and
 * rebuild and repair derive the queue afresh from the slots. The rule behind all of it is that
 * each occupied slot stands in the queue once; a broken rule met by push, pop or rebuild panics.
 */
#include "core_game/item_logistics/buffers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/panic.hpp"

namespace tarn {

void logistics_buffer_push(LogisticsBuffer& buffer, ItemType item, const ItemRegistry& registry) {
  const std::uint32_t size = stack_size_of(registry, item);
  auto& slots = buffer.inventory.slots;
  auto queued = [&](std::size_t i) {
    return std::any_of(buffer.fifo.begin(), buffer.fifo.end(), [i](tw::serial::Usize u) { return u.value == i; });
  };
  // Joining a stack keeps its place in the queue: pushing A, A, B, A with stack size 3 or more
  // gives slots A3 and B1 and queue 0, 1, so the pops yield A, A, A, B.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] && slots[i]->item == item && slots[i]->quantity < size) {
      slots[i]->quantity += 1;
      if (!queued(i)) buffer.fifo.push_back(tw::serial::Usize{i});
      return;
    }
  }
  // Runs only once no stack of this kind has room, so a free early slot never splits a stack
  // needlessly.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      slots[i] = ItemStack{item, 1};
      buffer.fifo.push_back(tw::serial::Usize{i});
      return;
    }
  }
  panic(fmt::format("LogisticsBuffer is at capacity while pushing {}", item_type_id(item)));
}

namespace {

const ItemStack& front_stack(const LogisticsBuffer& buffer) {
  const std::uint64_t i = buffer.fifo.front().value;
  if (i >= buffer.inventory.slots.size() || !buffer.inventory.slots[i])
    panic(fmt::format("LogisticsBuffer fifo front references empty slot {}", i));
  return *buffer.inventory.slots[i];
}

}  // namespace

std::optional<ItemType> logistics_buffer_front(const LogisticsBuffer& buffer) {
  if (buffer.fifo.empty()) return std::nullopt;
  return front_stack(buffer).item;
}

std::optional<ItemType> logistics_buffer_pop_front(LogisticsBuffer& buffer) {
  if (buffer.fifo.empty()) return std::nullopt;
  const std::uint64_t i = buffer.fifo.front().value;
  const ItemStack& front = front_stack(buffer);
  if (front.quantity == 0)
    panic(fmt::format("LogisticsBuffer slot {} for {} has zero quantity before pop", i, item_type_id(front.item)));
  auto& slot = buffer.inventory.slots[i];
  const ItemType item = slot->item;
  // The index stays at the front until the stack is used up; slot and index must go together, or
  // the next front_stack would panic on an empty slot.
  if (--slot->quantity == 0) {
    slot.reset();
    buffer.fifo.pop_front();
  }
  return item;
}

void rebuild_buffer_fifo(LogisticsBuffer& buffer, const ItemRegistry& registry) {
  buffer.fifo.clear();
  const auto& slots = buffer.inventory.slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    const ItemStack& s = *slots[i];
    if (s.quantity == 0)
      panic(fmt::format("LogisticsBuffer slot {} contains zero-quantity stack for {}", i, item_type_id(s.item)));
    const std::uint32_t size = stack_size_of(registry, s.item);
    if (s.quantity > size)
      panic(fmt::format("LogisticsBuffer slot {} exceeds stack size for {} ({} > {})", i, item_type_id(s.item),
                        s.quantity, size));
    buffer.fifo.push_back(tw::serial::Usize{i});
  }
}

bool repair_logistics_buffer(LogisticsBuffer& buffer, const ItemRegistry& registry) {
  bool repaired = false;
  auto& slots = buffer.inventory.slots;
  for (auto& slot : slots) {
    // Bad stacks go first, because rebuild_buffer_fifo panics on them. An emptied slot still named
    // in the queue then fails the check below.
    if (slot && (slot->quantity == 0 || slot->quantity > stack_size_of(registry, slot->item))) {
      slot.reset();
      repaired = true;
    }
  }
  // A sound queue names each occupied slot exactly once; anything else is rebuilt.
  std::vector<bool> seen(slots.size(), false);
  std::size_t named = 0;
  bool queue_ok = true;
  for (tw::serial::Usize u : buffer.fifo) {
    if (u.value >= slots.size() || !slots[u.value] || seen[u.value]) {
      queue_ok = false;
      break;
    }
    seen[u.value] = true;
    ++named;
  }
  // The loop proves the named slots distinct and occupied, so equal counts mean none is left out.
  const auto occupied =
      static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); }));
  if (queue_ok && named == occupied) return repaired;
  rebuild_buffer_fifo(buffer, registry);
  return true;
}

}  // namespace tarn
