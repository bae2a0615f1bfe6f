#pragma once
// Storage of the ECS's dense arrays (component values, their entities and ticks, the entity table). Blocks of
// two MiB and more are mapped on their own, aligned to two MiB and offered to the kernel for transparent huge
// pages: a million-entity pool then takes a few hundred page faults instead of tens of thousands, and its walk
// fewer TLB misses. Smaller blocks come from operator new. DenseVector holds trivially copyable elements and
// grows a mapped block by moving its pages into the larger one, so growth neither copies the elements nor
// has the kernel zero fresh pages for them again; other types use DenseAllocator as a std::vector's allocator:
//   std::vector<Name, DenseAllocator<Name>> names;
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tw::ecs {

// The large-block path (sizes at or above kHugeBlock); both take the size asked for.
inline constexpr std::size_t kHugeBlock = std::size_t(2) << 20;
void* map_huge_block(std::size_t bytes);
void unmap_huge_block(void* p, std::size_t bytes) noexcept;
// DenseVector maps its blocks from this size on, in whole two-MiB blocks offered for huge pages, each with
// address space behind it to grow into without copying; below it, a block would be faulted in small pages.
inline constexpr std::size_t kMappedDenseBlock = kHugeBlock / 4;
// The usable size of a DenseVector block asked for with `bytes` (mapped blocks are whole two-MiB blocks).
std::size_t dense_block_bytes(std::size_t bytes) noexcept;
// A block of at least `new_bytes` holding the first `used_bytes` of `old`, a block from this function (or null),
// which it releases. `mapped` is the length of old's mapping (0 for a block from operator new) and becomes the
// new block's.
void* grow_dense_block(void* old, std::size_t& mapped, std::size_t used_bytes, std::size_t new_bytes,
                       std::size_t align);
void free_dense_block(void* p, std::size_t mapped, std::size_t align) noexcept;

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

// A vector of trivially copyable elements in dense blocks (see above); the part of std::vector's interface the
// ECS uses.
template <class T>
class DenseVector {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 4096);

 public:
  using value_type = T;
  DenseVector() noexcept = default;
  DenseVector(const DenseVector& o) { *this = o; }
  DenseVector(DenseVector&& o) noexcept { swap(o); }
  DenseVector& operator=(const DenseVector& o) {
    if (this == &o) return *this;
    size_ = 0;
    reserve(o.size_);
    if (o.size_) std::memcpy(static_cast<void*>(data_), o.data_, o.size_ * sizeof(T));
    size_ = o.size_;
    return *this;
  }
  DenseVector& operator=(DenseVector&& o) noexcept {
    DenseVector gone(std::move(*this));
    swap(o);
    return *this;
  }
  ~DenseVector() { free_dense_block(data_, mapped_, alignof(T)); }
  void swap(DenseVector& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(cap_, o.cap_);
    std::swap(mapped_, o.mapped_);
  }

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return cap_; }
  bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T& back() noexcept { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > cap_) regrow(n);
  }
  template <class... A>
  [[gnu::always_inline]] T& emplace_back(A&&... args) {
    if (size_ == cap_) regrow(std::max<std::size_t>(16, 2 * cap_));
    T* p = ::new (static_cast<void*>(data_ + size_)) T(std::forward<A>(args)...);
    ++size_;
    return *p;
  }
  [[gnu::always_inline]] void push_back(const T& v) { emplace_back(v); }
  void pop_back() noexcept { --size_; }
  void clear() noexcept { size_ = 0; }
  void resize(std::size_t n, const T& v) {
    if (n > cap_) regrow(std::max(n, 2 * cap_));
    for (std::size_t i = size_; i < n; ++i) ::new (static_cast<void*>(data_ + i)) T(v);
    size_ = n;
  }

 private:
  [[gnu::noinline]] void regrow(std::size_t cap) {
    if (cap > std::size_t(-1) / sizeof(T) - kHugeBlock) throw std::bad_array_new_length();
    cap = dense_block_bytes(cap * sizeof(T)) / sizeof(T);
    data_ = static_cast<T*>(grow_dense_block(data_, mapped_, size_ * sizeof(T), cap * sizeof(T), alignof(T)));
    cap_ = cap;
  }
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
  std::size_t mapped_ = 0;  // length of data_'s mapping; 0 for a block from operator new
};

// DenseVector where the element type allows it, a std::vector in dense blocks otherwise.
template <class T>
using DenseArray = std::conditional_t<std::is_trivially_copyable_v<T> && alignof(T) <= 4096, DenseVector<T>,
                                      std::vector<T, DenseAllocator<T>>>;

}  // namespace tw::ecs
