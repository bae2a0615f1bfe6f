/*
 * Out-of-line parts of the sparse set: growing the paged index, measuring how far two pools share
 * an order, moving the tick base and exchanging two dense positions.
 */
#include "ecs/storage.hpp"

#include <algorithm>
#include <cstring>

namespace tw::ecs {

std::uint32_t& PoolBase::slot(std::uint32_t index) {
  std::uint32_t page = index >> kPageBits;
  if (page >= sparse_.size()) sparse_.resize(page + 1);
  // A new page is filled with npos since find takes another value for a dense position, and new[]
  // leaves the integers uninitialized.
  if (!sparse_[page]) {
    sparse_[page].reset(new std::uint32_t[kPageSize]);
    std::fill_n(sparse_[page].get(), kPageSize, npos);
  }
  return sparse_[page][index & (kPageSize - 1)];
}

std::uint32_t aligned_prefix(const PoolBase& a, const PoolBase& b) noexcept {
  std::size_t n = std::min(a.size(), b.size());
  const Entity* x = a.entities();
  const Entity* y = b.entities();
  constexpr std::size_t kChunk = 1024;
  std::size_t i = 0;
  while (i + kChunk <= n && std::memcmp(x + i, y + i, kChunk * sizeof(Entity)) == 0) i += kChunk;
  while (i < n && x[i] == y[i]) ++i;
  return std::uint32_t(i);
}

void PoolBase::rebase_ticks(Tick base) noexcept {
  if (base <= base_) return;
  const Tick shift = base - base_;
  // With shift 100, a stored 130 becomes 30, while 100 and 40 both become 0.
  auto move = [shift](StoredTick& t) { t = t > shift ? StoredTick(t - shift) : 0; };
  std::for_each(added_.begin(), added_.end(), move);
  std::for_each(changed_.begin(), changed_.end(), move);
  move(newest_write_);
  base_ = base;
}

void PoolBase::swap_dense(std::uint32_t i, std::uint32_t j) {
  if (i == j) return;
  swap_values(i, j);
  std::swap(entities_[i], entities_[j]);
  std::swap(added_[i], added_[j]);
  std::swap(changed_[i], changed_[j]);
  // Read after the swap, so a already sits at i and b at j.
  const Entity a = entities_[i], b = entities_[j];
  sparse_[a.index() >> kPageBits][a.index() & (kPageSize - 1)] = i;
  sparse_[b.index() >> kPageBits][b.index() & (kPageSize - 1)] = j;
}

}  // namespace tw::ecs
