#include "core_game/item_logistics/logistics_networks/belt_items.hpp"

#include <array>
#include <bit>
#include <mutex>

#include <sanitizer/asan_interface.h>

#include "ecs/dense_allocator.hpp"

namespace tarn {
namespace {

// Block sizes of 4, 8, ... 64 items, each class with its own free list; longer lists go to operator new.
constexpr std::size_t kSmallestBlock = 4;
constexpr std::size_t kClasses = 5;
constexpr std::size_t kLargestBlock = kSmallestBlock << (kClasses - 1);

std::size_t class_of(std::size_t capacity) {
  return static_cast<std::size_t>(std::countr_zero(capacity / kSmallestBlock));
}

// Blocks are carved from two-MiB chunks in the order they are first asked for, so lists made one after another
// (a save loaded, a factory built) lie one after another. Freed blocks are kept for reuse, never unmapped: the
// arena holds at most what the most items ever on belts at once needed.
class ItemArena {
 public:
  BeltItem* allocate(std::size_t capacity) {
    const std::size_t c = class_of(capacity);
    const std::size_t bytes = capacity * sizeof(BeltItem);
    std::lock_guard lock(mutex_);
    void* block = free_[c];
    if (block) {
      ASAN_UNPOISON_MEMORY_REGION(block, bytes);
      std::memcpy(static_cast<void*>(&free_[c]), block, sizeof(void*));
    } else {
      if (left_ < bytes) {
        chunk_ = static_cast<unsigned char*>(tw::ecs::map_huge_block(tw::ecs::kHugeBlock));
        left_ = tw::ecs::kHugeBlock;
      }
      block = chunk_;
      chunk_ += bytes;
      left_ -= bytes;
    }
    return static_cast<BeltItem*>(block);
  }
  void release(BeltItem* block, std::size_t capacity) noexcept {
    const std::size_t c = class_of(capacity);
    std::lock_guard lock(mutex_);
    std::memcpy(static_cast<void*>(block), &free_[c], sizeof(void*));
    free_[c] = block;
    // A freed block is poisoned past its link, so a stale read of the list's items is reported.
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<unsigned char*>(block) + sizeof(void*),
                              capacity * sizeof(BeltItem) - sizeof(void*));
  }

 private:
  std::mutex mutex_;
  std::array<void*, kClasses> free_{};
  unsigned char* chunk_ = nullptr;
  std::size_t left_ = 0;
};

// Never destroyed: lists in static storage may be freed after every other destructor has run.
ItemArena& arena() {
  static ItemArena* a = new ItemArena;
  return *a;
}

std::size_t capacity_for(std::size_t n, std::size_t now) {
  if (n <= kLargestBlock) return std::max(kSmallestBlock, std::bit_ceil(n));
  return std::max(n, now * 2);
}

}  // namespace

void BeltItems::grow_to(std::size_t n) {
  const std::size_t capacity = capacity_for(n, capacity_);
  auto* block = capacity <= kLargestBlock ? arena().allocate(capacity)
                                          : static_cast<BeltItem*>(::operator new(capacity * sizeof(BeltItem)));
  if (size_ > 0) std::memcpy(static_cast<void*>(block), data_, size_ * sizeof(BeltItem));
  release();
  data_ = block;
  capacity_ = static_cast<std::uint32_t>(capacity);
}

void BeltItems::release() noexcept {
  if (!data_) return;
  if (capacity_ <= kLargestBlock)
    arena().release(data_, capacity_);
  else
    ::operator delete(data_);
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace tarn
