#include "ecs/storage.hpp"

#include <algorithm>

namespace tw::ecs {

std::uint32_t& PoolBase::slot(std::uint32_t index) {
  std::uint32_t page = index >> kPageBits;
  if (page >= sparse_.size()) sparse_.resize(page + 1);
  if (!sparse_[page]) {
    sparse_[page].reset(new std::uint32_t[kPageSize]);
    std::fill_n(sparse_[page].get(), kPageSize, npos);
  }
  return sparse_[page][index & (kPageSize - 1)];
}

std::uint32_t PoolBase::push_entity(Entity e, Tick tick) {
  std::uint32_t d = std::uint32_t(entities_.size());
  entities_.push_back(e);
  added_.push_back(tick);
  changed_.push_back(tick);
  slot(e.index()) = d;
  return d;
}

void PoolBase::erase(std::uint32_t dense) {
  std::uint32_t last = std::uint32_t(entities_.size() - 1);
  Entity gone = entities_[dense];
  erase_value(dense, last);
  if (dense != last) {
    Entity moved = entities_[last];
    entities_[dense] = moved;
    added_[dense] = added_[last];
    changed_[dense] = changed_[last];
    slot(moved.index()) = dense;
  }
  entities_.pop_back();
  added_.pop_back();
  changed_.pop_back();
  slot(gone.index()) = npos;
}

}  // namespace tw::ecs
