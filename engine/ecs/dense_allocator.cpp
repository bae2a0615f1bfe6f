#include "ecs/dense_allocator.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tw::ecs {
namespace {

std::size_t whole_blocks(std::size_t bytes) noexcept { return (bytes + kHugeBlock - 1) / kHugeBlock * kHugeBlock; }

}  // namespace

void* map_huge_block(std::size_t bytes) {
  const std::size_t len = whole_blocks(bytes);
  // Map one block more than needed and trim both ends, so the kept range starts on a two-MiB boundary.
  void* raw = ::mmap(nullptr, len + kHugeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugeBlock - 1) & ~std::uintptr_t(kHugeBlock - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + len + kHugeBlock;
  if (end > aligned + len) ::munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
  auto* p = reinterpret_cast<void*>(aligned);
  ::madvise(p, len, MADV_HUGEPAGE);  // a hint: without transparent huge pages the block keeps small pages
  return p;
}

void unmap_huge_block(void* p, std::size_t bytes) noexcept { ::munmap(p, whole_blocks(bytes)); }

}  // namespace tw::ecs
