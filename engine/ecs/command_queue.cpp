#include "ecs/command_queue.hpp"

namespace tw::ecs {

std::byte* CommandQueue::allocate(std::size_t n) {
  while (block_ < blocks_.size()) {
    Block& b = *blocks_[block_];
    if (b.cap - b.used >= n) {
      std::byte* p = b.data.get() + b.used;
      b.used += n;
      return p;
    }
    if (b.used == 0 && b.cap < n) break;  // too small even when empty: insert a bigger one here
    ++block_;
  }
  auto b = std::make_unique<Block>();
  b->cap = n > kBlock ? n : kBlock;
  b->data.reset(new std::byte[b->cap]);  // operator new aligns to max_align_t
  b->used = n;
  std::byte* p = b->data.get();
  blocks_.insert(blocks_.begin() + std::ptrdiff_t(block_), std::move(b));
  return p;
}

void CommandQueue::apply(World& w) {
  while (!empty()) {
    // Detach the current entries so commands pushed while applying go to fresh storage.
    std::vector<std::unique_ptr<Block>> mine = std::move(blocks_);
    blocks_.clear();
    block_ = 0;
    std::size_t bi = 0;
    std::size_t off = 0;
    try {
      for (; bi < mine.size(); ++bi) {
        Block& b = *mine[bi];
        for (off = 0; off < b.used;) {
          auto* h = reinterpret_cast<Header*>(b.data.get() + off);
          std::size_t sz = h->size;
          off += sz;
          h->fn(reinterpret_cast<std::byte*>(h) + sizeof(Header), &w);
        }
        b.used = 0;
      }
    } catch (...) {
      // Drop what was not run yet, keep the queue consistent.
      for (; bi < mine.size(); ++bi) {
        Block& b = *mine[bi];
        for (; off < b.used;) {
          auto* h = reinterpret_cast<Header*>(b.data.get() + off);
          off += h->size;
          h->fn(reinterpret_cast<std::byte*>(h) + sizeof(Header), nullptr);
        }
        b.used = 0;
        off = 0;
      }
      throw;
    }
    // Reuse the storage when nothing new arrived.
    if (blocks_.empty()) {
      mine.resize(1);
      blocks_ = std::move(mine);
    }
  }
  block_ = 0;
}

void CommandQueue::append(CommandQueue&& other) {
  for (auto& b : other.blocks_) {
    if (!b->used) continue;
    blocks_.push_back(std::move(b));
  }
  other.blocks_.clear();
  other.block_ = 0;
  block_ = blocks_.empty() ? 0 : blocks_.size() - 1;
}

void CommandQueue::drop_all() noexcept {
  for (auto& bp : blocks_) {
    Block& b = *bp;
    for (std::size_t off = 0; off < b.used;) {
      auto* h = reinterpret_cast<Header*>(b.data.get() + off);
      off += h->size;
      h->fn(reinterpret_cast<std::byte*>(h) + sizeof(Header), nullptr);
    }
    b.used = 0;
  }
}

}  // namespace tw::ecs
