#pragma once
// Entity ids: index + generation, with the 64-bit form (generation << 32) | ~index.
#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "ecs/dense_allocator.hpp"

namespace tw::ecs {

class Entity {
 public:
  // The placeholder is a valid-looking id that never names a live entity.
  static const Entity PLACEHOLDER;

  constexpr Entity() noexcept : index_(0xFFFFFFFEu), generation_(0) {}
  constexpr Entity(std::uint32_t index, std::uint32_t generation) noexcept : index_(index), generation_(generation) {}

  constexpr std::uint32_t index() const noexcept { return index_; }
  constexpr std::uint32_t generation() const noexcept { return generation_; }

  // (generation << 32) | ~index; the low half is never 0 for a real entity.
  constexpr std::uint64_t to_bits() const noexcept {
    return (std::uint64_t(generation_) << 32) | std::uint64_t(~index_);
  }
  // Rejects bit patterns whose low half is 0 (index 0xFFFFFFFF is not a valid index).
  static constexpr std::optional<Entity> try_from_bits(std::uint64_t bits) noexcept {
    std::uint32_t low = std::uint32_t(bits & 0xFFFFFFFFu);
    if (low == 0) return std::nullopt;
    return Entity(~low, std::uint32_t(bits >> 32));
  }
  // Throws std::invalid_argument for an invalid pattern.
  static Entity from_bits(std::uint64_t bits);

  friend constexpr bool operator==(Entity a, Entity b) noexcept { return a.to_bits() == b.to_bits(); }
  friend constexpr auto operator<=>(Entity a, Entity b) noexcept { return a.to_bits() <=> b.to_bits(); }

  // "5v0": index, 'v', generation.
  std::string to_string() const;

 private:
  std::uint32_t index_;
  std::uint32_t generation_;
};

inline constexpr Entity Entity::PLACEHOLDER{0xFFFFFFFEu, 0};

std::ostream& operator<<(std::ostream& os, Entity e);
inline std::string to_string(Entity e) { return e.to_string(); }

// Slot table of entity generations with a free list. Reserved ids exist but are not yet spawned.
class EntityAllocator {
 public:
  enum class SlotState : std::uint8_t { Free, Reserved, Alive };
  // An index freed at this generation is never handed out again.
  static constexpr std::uint32_t kLastGeneration = 0xFFFFFFFFu;

  // Alive immediately. Inline: every spawn takes one.
  [[gnu::always_inline]] Entity allocate() {
    const std::uint32_t i = take_slot();
    slots_[i].state = SlotState::Alive;
    ++alive_;
    return Entity(i, slots_[i].generation);
  }
  // n ids alive immediately, appended to out: freed slots first, then one growth of the table.
  void allocate_many(std::size_t n, std::vector<Entity>& out);
  Entity reserve();  // reserved; becomes alive on flush()
  // Makes every reserved id alive; returns them in reservation order.
  const std::vector<Entity>& pending() const { return pending_; }
  void clear_pending() { pending_.clear(); }
  void make_alive(Entity e);
  bool free(Entity e);  // false when e was not alive
  bool is_alive(Entity e) const noexcept {
    return e.index() < slots_.size() && slots_[e.index()].generation == e.generation() &&
           slots_[e.index()].state == SlotState::Alive;
  }
  bool is_reserved(Entity e) const noexcept {
    return e.index() < slots_.size() && slots_[e.index()].generation == e.generation() &&
           slots_[e.index()].state == SlotState::Reserved;
  }
  // Current entity at a slot index when alive.
  std::optional<Entity> alive_at(std::uint32_t index) const noexcept {
    if (index < slots_.size() && slots_[index].state == SlotState::Alive)
      return Entity(index, slots_[index].generation);
    return std::nullopt;
  }
  std::uint32_t slot_count() const noexcept { return std::uint32_t(slots_.size()); }
  std::uint32_t alive_count() const noexcept { return alive_; }

 private:
  struct Slot {
    std::uint32_t generation = 0;
    SlotState state = SlotState::Free;
  };
  friend struct EntityAllocatorTestAccess;  // tests age a slot without 2^32 reuses
  [[gnu::always_inline]] std::uint32_t take_slot() {
    if (!free_.empty()) {
      const std::uint32_t i = free_.back();
      free_.pop_back();
      return i;
    }
    if (slots_.size() >= 0xFFFFFFFEu) throw_exhausted();
    slots_.push_back({});
    return std::uint32_t(slots_.size() - 1);
  }
  [[noreturn]] static void throw_exhausted();
  DenseVector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::vector<Entity> pending_;
  std::uint32_t alive_ = 0;
};

}  // namespace tw::ecs

template <>
struct std::hash<tw::ecs::Entity> {
  std::size_t operator()(tw::ecs::Entity e) const noexcept { return std::hash<std::uint64_t>{}(e.to_bits()); }
};

template <>
struct fmt::formatter<tw::ecs::Entity> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(tw::ecs::Entity e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}v{}", e.index(), e.generation());
  }
};
