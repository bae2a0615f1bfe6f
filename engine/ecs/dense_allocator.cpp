#include "ecs/dense_allocator.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tw::ecs {
namespace {

std::size_t whole_blocks(std::size_t bytes) noexcept { return (bytes + kHugeBlock - 1) / kHugeBlock * kHugeBlock; }

// A two-MiB-aligned mapping of `len` bytes offered for transparent huge pages (without them the block keeps small
// pages), or null. One block more is mapped and both ends trimmed.
void* map_aligned(std::size_t len, int flags) {
  void* raw = ::mmap(nullptr, len + kHugeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugeBlock - 1) & ~std::uintptr_t(kHugeBlock - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + len + kHugeBlock;
  if (end > aligned + len) ::munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
  auto* p = reinterpret_cast<void*>(aligned);
  ::madvise(p, len, MADV_HUGEPAGE);
  return p;
}
}  // namespace

void* map_huge_block(std::size_t bytes) {
  void* p = map_aligned(whole_blocks(bytes), 0);
  if (!p) throw std::bad_alloc();
  return p;
}

void unmap_huge_block(void* p, std::size_t bytes) noexcept { ::munmap(p, whole_blocks(bytes)); }

namespace {
// Address space kept behind each mapped block, so that it grows in place. Untouched pages cost no memory; the
// mapping reserves no swap or commit charge (where the system refuses that, the block gets only its own length).
constexpr std::size_t kDenseReserve = std::size_t(1) << 30;

// A mapping of at least `len` bytes (see map_aligned); its length in `mapped`.
void* reserve_dense_block(std::size_t len, std::size_t& mapped) {
  for (std::size_t total : {std::max(kDenseReserve, len), len}) {
    if (void* p = map_aligned(total, MAP_NORESERVE)) {
      mapped = total;
      return p;
    }
  }
  throw std::bad_alloc();
}

}  // namespace

std::size_t dense_block_bytes(std::size_t bytes) noexcept {
  return bytes < kMappedDenseBlock ? bytes : whole_blocks(bytes);
}

void free_dense_block(void* p, std::size_t mapped, std::size_t align) noexcept {
  if (!p) return;
  if (mapped) {
    ::munmap(p, mapped);
    return;
  }
  ::operator delete(p, std::align_val_t(align));
}

void* grow_dense_block(void* old, std::size_t& mapped, std::size_t used_bytes, std::size_t new_bytes,
                       std::size_t align) {
  if (new_bytes < kMappedDenseBlock) {
    void* p = ::operator new(new_bytes, std::align_val_t(align));
    if (used_bytes) std::memcpy(p, old, used_bytes);
    free_dense_block(old, mapped, align);
    mapped = 0;
    return p;
  }
  if (mapped && new_bytes <= mapped) return old;  // grows into its reservation
  std::size_t fresh = 0;
  void* p = reserve_dense_block(whole_blocks(new_bytes), fresh);
  // A mapped block's pages move to the front of the new one: only page tables change, nothing is copied or
  // zeroed again.
  if (!mapped || ::mremap(old, mapped, mapped, MREMAP_MAYMOVE | MREMAP_FIXED, p) == MAP_FAILED) {
    if (used_bytes) std::memcpy(p, old, used_bytes);
    free_dense_block(old, mapped, align);
  }
  mapped = fresh;
  return p;
}

}  // namespace tw::ecs
