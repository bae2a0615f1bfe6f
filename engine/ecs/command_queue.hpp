#pragma once
// Type-erased FIFO of deferred world mutations. Entries live in fixed blocks, so they never move.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tw::ecs {

class World;

class CommandQueue {
 public:
  CommandQueue() = default;
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;
  CommandQueue(CommandQueue&&) noexcept = default;
  CommandQueue& operator=(CommandQueue&& o) noexcept {
    drop_all();
    blocks_ = std::move(o.blocks_);
    block_ = o.block_;
    o.block_ = 0;
    return *this;
  }
  ~CommandQueue() { drop_all(); }

  // F is invoked as f(World&) when the queue is applied.
  template <class F>
  void push(F&& f) {
    using Fn = std::decay_t<F>;
    static_assert(alignof(Fn) <= kAlign, "command closure is over-aligned");
    constexpr std::size_t need = sizeof(Header) + round_up(sizeof(Fn));
    std::byte* p = allocate(need);
    auto* h = new (p) Header{&invoke<Fn>, need};
    (void)h;
    new (p + sizeof(Header)) Fn(std::forward<F>(f));
  }

  bool empty() const noexcept {
    for (auto& b : blocks_)
      if (b->used) return false;
    return true;
  }
  // Runs every entry in order. Entries pushed while applying run in the same call, after the current ones.
  void apply(World& w);
  void append(CommandQueue&& other);

 private:
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t kBlock = 16 * 1024;
  static constexpr std::size_t round_up(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
  struct alignas(kAlign) Header {
    void (*fn)(std::byte* obj, World* w);  // w == nullptr: destroy only
    std::size_t size;
  };
  struct Block {
    std::size_t cap = 0, used = 0;
    std::unique_ptr<std::byte[]> data;
  };
  template <class Fn>
  static void invoke(std::byte* obj, World* w) {
    Fn* f = std::launder(reinterpret_cast<Fn*>(obj));
    if (w) {
      // Destroy even when the command throws.
      struct Guard {
        Fn* f;
        ~Guard() { f->~Fn(); }
      } g{f};
      (*f)(*w);
    } else {
      f->~Fn();
    }
  }
  std::byte* allocate(std::size_t n);
  void drop_all() noexcept;

  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t block_ = 0;  // index of the block being filled
};

}  // namespace tw::ecs
