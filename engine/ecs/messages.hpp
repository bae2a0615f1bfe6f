#pragma once
// Double-buffered message queues with per-reader cursors.
#include <cstdint>
#include <utility>
#include <vector>

namespace tw::ecs {

// Messages<M> lives as a resource. Writers append; update() (once a frame) drops messages older than two
// updates. Each reader keeps its own cursor, so every reader sees each message once.
template <class M>
class Messages {
 public:
  using value_type = M;

  void write(M m) {
    b_.push_back(std::move(m));
    ++count_;
  }
  template <class It>
  void write_batch(It first, It last) {
    for (; first != last; ++first) write(*first);
  }
  // Swaps the buffers: messages written before the previous update are dropped.
  void update() {
    std::swap(a_, b_);
    b_.clear();
    a_start_ = b_start_;
    b_start_ = count_;
  }
  void clear() {
    a_.clear();
    b_.clear();
    a_start_ = b_start_ = count_;
  }
  // Id of the oldest retained message; ids are consecutive.
  std::uint64_t oldest_id() const noexcept { return a_.empty() ? b_start_ : a_start_; }
  std::uint64_t next_id() const noexcept { return count_; }
  std::size_t len() const noexcept { return a_.size() + b_.size(); }
  bool is_empty() const noexcept { return len() == 0; }
  const M& at_id(std::uint64_t id) const noexcept {
    return id < b_start_ ? a_[std::size_t(id - a_start_)] : b_[std::size_t(id - b_start_)];
  }
  // Messages written since the last update().
  const std::vector<M>& current() const noexcept { return b_; }

 private:
  std::vector<M> a_, b_;  // a_: previous update, b_: current
  std::uint64_t a_start_ = 0, b_start_ = 0, count_ = 0;
};

// Position of one reader in a message stream.
struct MessageCursor {
  std::uint64_t next = 0;

  template <class M>
  std::uint64_t first_unread(const Messages<M>& m) const noexcept {
    return next > m.oldest_id() ? next : m.oldest_id();
  }
  template <class M>
  std::size_t unread(const Messages<M>& m) const noexcept {
    return std::size_t(m.next_id() - first_unread(m));
  }
};

// Range of unread messages; dereferencing an element consumes it, so a loop that stops part-way leaves the
// rest for the next run.
template <class M>
class MessageRange {
 public:
  class iterator {
   public:
    using value_type = M;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Messages<M>* m, MessageCursor* c, std::uint64_t id) : m_(m), c_(c), id_(id) {}
    const M& operator*() const {
      if (c_->next < id_ + 1) c_->next = id_ + 1;
      return m_->at_id(id_);
    }
    const M* operator->() const { return &**this; }
    iterator& operator++() {
      ++id_;
      return *this;
    }
    iterator operator++(int) {
      auto t = *this;
      ++id_;
      return t;
    }
    bool operator==(const iterator& o) const { return id_ == o.id_; }

   private:
    const Messages<M>* m_ = nullptr;
    MessageCursor* c_ = nullptr;
    std::uint64_t id_ = 0;
  };

  MessageRange(const Messages<M>* m, MessageCursor* c, std::uint64_t first, std::uint64_t last)
      : m_(m), c_(c), first_(first), last_(last) {}
  iterator begin() const { return {m_, c_, first_}; }
  iterator end() const { return {m_, c_, last_}; }
  std::size_t size() const { return std::size_t(last_ - first_); }
  bool empty() const { return first_ == last_; }

 private:
  const Messages<M>* m_;
  MessageCursor* c_;
  std::uint64_t first_, last_;
};

template <class M>
MessageRange<M> read_messages(const Messages<M>& m, MessageCursor& c) {
  return {&m, &c, c.first_unread(m), m.next_id()};
}

}  // namespace tw::ecs
