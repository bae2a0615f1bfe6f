/*
 * Hands out entity handles, each a slot index with a generation, and recycles freed indices. A
 * reserved slot waits in pending_ and joins the alive count only through make_alive. Freeing
 * raises the generation, so older handles stop matching the slot.
 */
#include "ecs/entity.hpp"

#include <algorithm>
#include <atomic>
#include <ostream>
#include <stdexcept>

#include "ecs/type_id.hpp"

namespace tw::ecs {

namespace detail {
TypeId next_type_id() noexcept {
  static std::atomic<TypeId> next{0};
  // Relaxed order is enough: the ids only have to be distinct, and they order no other memory.
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

Entity Entity::from_bits(std::uint64_t bits) {
  auto e = try_from_bits(bits);
  if (!e) throw std::invalid_argument("Entity::from_bits: low 32 bits are zero, not an entity");
  return *e;
}

std::string Entity::to_string() const { return std::to_string(index_) + "v" + std::to_string(generation_); }

std::ostream& operator<<(std::ostream& os, Entity e) { return os << e.to_string(); }

void EntityAllocator::throw_exhausted() { throw std::length_error("EntityAllocator: entity index space exhausted"); }

void EntityAllocator::allocate_many(std::size_t n, std::vector<Entity>& out) {
  out.reserve(out.size() + n);
  // Freed indices go first: asking for 5 with 2 free reuses 2 and appends 3 slots at generation 0.
  std::size_t reused = std::min(n, free_.size());
  for (std::size_t k = 0; k < reused; ++k) out.push_back(allocate());
  const std::size_t fresh = n - reused;
  if (fresh == 0) return;
  if (fresh > std::size_t(0xFFFFFFFEu) - slots_.size()) throw_exhausted();
  const auto first = std::uint32_t(slots_.size());
  slots_.resize(slots_.size() + fresh, Slot{0, SlotState::Alive});
  for (std::uint32_t i = 0; i < fresh; ++i) out.push_back(Entity(first + i, 0));
  alive_ += std::uint32_t(fresh);
}

Entity EntityAllocator::reserve() {
  std::uint32_t i = take_slot();
  slots_[i].state = SlotState::Reserved;
  Entity e(i, slots_[i].generation);
  pending_.push_back(e);
  return e;
}

void EntityAllocator::make_alive(Entity e) {
  // Any other handle is ignored, so a repeated call cannot count an entity twice.
  if (is_reserved(e)) {
    slots_[e.index()].state = SlotState::Alive;
    ++alive_;
  }
}

bool EntityAllocator::free(Entity e) {
  if (!is_alive(e)) return false;
  Slot& s = slots_[e.index()];
  s.state = SlotState::Free;
  --alive_;
  // An index whose generation would wrap is retired: reused, it would give an old handle a new entity.
  if (s.generation == kLastGeneration) return true;
  // After 7v0 is freed, index 7 is next handed out as 7v1.
  ++s.generation;
  free_.push_back(e.index());
  return true;
}

}  // namespace tw::ecs
