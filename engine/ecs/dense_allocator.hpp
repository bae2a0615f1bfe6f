#pragma once
// Allocator of the ECS's dense arrays (component values, their entities and ticks, the entity table). Blocks of
// two MiB and more are mapped on their own, aligned to two MiB and offered to the kernel for transparent huge
// pages: a million-entity pool then takes a few hundred page faults instead of tens of thousands, and its walk
// fewer TLB misses. Smaller blocks come from operator new. Use it as the vector's allocator:
//   std::vector<Tick, DenseAllocator<Tick>> ticks;
#include <cstddef>
#include <new>

namespace tw::ecs {

// The large-block path (sizes at or above kHugeBlock); both take the size asked for.
inline constexpr std::size_t kHugeBlock = std::size_t(2) << 20;
void* map_huge_block(std::size_t bytes);
void unmap_huge_block(void* p, std::size_t bytes) noexcept;

template <class T>
struct DenseAllocator {
  using value_type = T;

  DenseAllocator() noexcept = default;
  template <class U>
  DenseAllocator(const DenseAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kHugeBlock && alignof(T) <= 4096) return static_cast<T*>(map_huge_block(bytes));
    return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kHugeBlock && alignof(T) <= 4096) return unmap_huge_block(p, bytes);
    ::operator delete(p, std::align_val_t(alignof(T)));
  }
  template <class U>
  bool operator==(const DenseAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace tw::ecs
