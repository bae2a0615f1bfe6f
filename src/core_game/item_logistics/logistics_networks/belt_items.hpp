#pragma once
// The item list of one belt segment: a vector of `BeltItem` whose blocks come from one process-wide arena of
// two-MiB huge pages, kept apart from every other heap block. A frame's walk over many segments then finds the
// moving segments' lists close together (no TLB miss per list, as a list spread through a heap of curves and
// paths costs), and the list itself is 16 bytes in its component's pool.
//
//   BeltItems items{{1, ItemType::IronOre, 0.5f, 1.0f}};
//   items.push_back(item);
//   items.erase(items.begin());
//
// It offers the part of std::vector's interface the game uses; iterators are pointers, invalidated as a
// vector's are. Reads and writes as a list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core_game/item_logistics/items/item_type.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct BeltItem {
  std::uint64_t id = 0;
  ItemType item{};
  float progress = 0.0f;  // from the start of the first curve piece, 1.0 per belt
  float speed = 0.0f;     // progress units per second
  friend bool operator==(const BeltItem&, const BeltItem&) = default;
};
TW_RECORD(BeltItem, id, item, progress, speed)
static_assert(std::is_trivially_copyable_v<BeltItem>);

class BeltItems {
 public:
  using value_type = BeltItem;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = BeltItem&;
  using const_reference = const BeltItem&;
  using iterator = BeltItem*;
  using const_iterator = const BeltItem*;

  BeltItems() noexcept = default;
  BeltItems(std::initializer_list<BeltItem> items) { assign(items.begin(), items.end()); }
  template <std::forward_iterator It>
  BeltItems(It first, It last) {
    assign(first, last);
  }
  BeltItems(const std::vector<BeltItem>& items) : BeltItems(items.begin(), items.end()) {}  // NOLINT: implicit
  BeltItems(const BeltItems& o) { assign(o.begin(), o.end()); }
  BeltItems(BeltItems&& o) noexcept { take(o); }
  BeltItems& operator=(const BeltItems& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  BeltItems& operator=(BeltItems&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  ~BeltItems() { release(); }

  template <std::forward_iterator It>
  void assign(It first, It last) {
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    clear();
    reserve(n);
    std::copy(first, last, data());
    size_ = static_cast<std::uint32_t>(n);
  }

  BeltItem* data() noexcept { return data_; }
  const BeltItem* data() const noexcept { return data_; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }

  BeltItem& operator[](std::size_t i) noexcept { return data()[i]; }
  const BeltItem& operator[](std::size_t i) const noexcept { return data()[i]; }
  BeltItem& at(std::size_t i) {
    if (i >= size_) throw std::out_of_range("BeltItems::at");
    return data()[i];
  }
  const BeltItem& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("BeltItems::at");
    return data()[i];
  }
  BeltItem& front() noexcept { return data()[0]; }
  const BeltItem& front() const noexcept { return data()[0]; }
  BeltItem& back() noexcept { return data()[size_ - 1]; }
  const BeltItem& back() const noexcept { return data()[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > capacity_) grow_to(n);
  }
  void clear() noexcept { size_ = 0; }
  void push_back(const BeltItem& item) {
    const BeltItem copy = item;  // it may be one of this list's items
    if (size_ == capacity_) grow_to(std::size_t{size_} + 1);
    data()[size_++] = copy;
  }
  template <class... Args>
  BeltItem& emplace_back(Args&&... args) {
    push_back(BeltItem{std::forward<Args>(args)...});
    return back();
  }
  void pop_back() noexcept { --size_; }
  void resize(std::size_t n) {
    reserve(n);
    std::fill(data() + std::min<std::size_t>(size_, n), data() + n, BeltItem{});
    size_ = static_cast<std::uint32_t>(n);
  }

  iterator insert(const_iterator pos, const BeltItem& item) {
    const BeltItem copy = item;  // it may be one of this list's items
    return insert(pos, &copy, &copy + 1);
  }
  // The inserted range must not come from this list.
  template <std::forward_iterator It>
  iterator insert(const_iterator pos, It first, It last) {
    const auto at = static_cast<std::size_t>(pos - begin());
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    if (n == 0) return begin() + at;
    if (size_ + n > capacity_) grow_to(size_ + n);
    BeltItem* p = data() + at;
    std::memmove(static_cast<void*>(p + n), p, (size_ - at) * sizeof(BeltItem));
    std::copy(first, last, p);
    size_ += static_cast<std::uint32_t>(n);
    return p;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    BeltItem* p = begin() + (first - begin());
    const auto n = static_cast<std::size_t>(last - first);
    if (n == 0) return p;
    std::memmove(static_cast<void*>(p), p + n, static_cast<std::size_t>(end() - (p + n)) * sizeof(BeltItem));
    size_ -= static_cast<std::uint32_t>(n);
    return p;
  }

  friend bool operator==(const BeltItems& a, const BeltItems& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  // At least n items, rounded up to the arena's block sizes (doubling past them).
  void grow_to(std::size_t n);
  void release() noexcept;
  // Leaves `o` empty; this list must hold no block.
  void take(BeltItems& o) noexcept {
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }

  BeltItem* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace tarn

// The serial drivers take a list as anything they classify as one; they know the standard sequences only.
template <>
struct tw::serial::detail::is_list<tarn::BeltItems> : std::true_type {};
