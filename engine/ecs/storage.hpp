#pragma once
// Component storage: one sparse set per component type. Dense arrays hold the entities, the values and the
// per-value change ticks side by side, so iteration is linear in memory. A pool keeps each tick in 32 bits
// counted from the world's tick base (`StoredTick`); its callers speak full ticks and convert at the pool.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/dense_allocator.hpp"
#include "ecs/entity.hpp"
#include "ecs/messages.hpp"
#include "ecs/type_id.hpp"

namespace tw::ecs {

class World;

// Change ticks grow monotonically (64 bits never wrap in practice).
using Tick = std::uint64_t;

// True when `tick` happened after `last_run` and not after `this_run`.
inline bool tick_is_newer(Tick tick, Tick last_run, Tick this_run) noexcept {
  return tick > last_run && tick <= this_run;
}

// A value's tick as its pool stores it: the ticks since the pool's base, half the bytes of a full tick. The world
// moves every pool's base forward before the newest tick would leave 32 bits (World::increment_change_tick); a
// tick older than the new base then reads as the base itself.
using StoredTick = std::uint32_t;

// tick_is_newer over stored ticks: one pool's window between two full ticks, so a walk compares without
// converting each value's tick.
struct TickWindow {
  std::int64_t after = 0;
  std::int64_t until = 0;
  [[gnu::always_inline]] bool contains(StoredTick t) const noexcept {
    return std::int64_t(t) > after && std::int64_t(t) <= until;
  }
};

using ComponentHook = void (*)(World&, Entity);

struct ComponentHooks {
  ComponentHook on_add = nullptr;
  ComponentHook on_insert = nullptr;
  ComponentHook on_replace = nullptr;
  ComponentHook on_remove = nullptr;
};

class PoolBase {
 public:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;
  static constexpr std::uint32_t kPageBits = 12;
  static constexpr std::uint32_t kPageSize = 1u << kPageBits;

  explicit PoolBase(TypeId id, std::string_view name) : id_(id), name_(name) {}
  virtual ~PoolBase() = default;

  TypeId id() const noexcept { return id_; }
  std::string_view name() const noexcept { return name_; }
  std::size_t size() const noexcept { return entities_.size(); }

  // Always inlined: the sparse look-up of every query candidate outside an aligned prefix.
  [[gnu::always_inline]] std::uint32_t find(std::uint32_t index) const noexcept {
    std::uint32_t page = index >> kPageBits;
    if (page >= sparse_.size() || !sparse_[page]) return npos;
    return sparse_[page][index & (kPageSize - 1)];
  }
  [[gnu::always_inline]] bool contains(Entity e) const noexcept {
    std::uint32_t d = find(e.index());
    return d != npos && entities_[d] == e;
  }

  const Entity* entities() const noexcept { return entities_.data(); }
  // Bumped by every insertion or removal (dense order may have changed).
  std::uint64_t version() const noexcept { return version_; }
  const StoredTick* added_ticks() const noexcept { return added_.data(); }
  const StoredTick* changed_ticks() const noexcept { return changed_.data(); }
  // Conversions between full ticks and this pool's stored ones. A tick before the base stores as the base.
  Tick tick_base() const noexcept { return base_; }
  Tick tick_at(StoredTick t) const noexcept { return base_ + t; }
  StoredTick stored(Tick t) const noexcept { return t > base_ ? StoredTick(t - base_) : 0; }
  TickWindow window(Tick last_run, Tick this_run) const noexcept {
    return {std::int64_t(last_run) - std::int64_t(base_), std::int64_t(this_run) - std::int64_t(base_)};
  }
  // Moves the base forward to `base` (never back): each stored tick keeps its full value, or becomes the new
  // base where it is older.
  void rebase_ticks(Tick base) noexcept;
  // The newest tick any value of this pool was added or marked changed at, so a reader that looked at every
  // value up to tick t can skip the pool while this is not newer (removals go through `removed`).
  Tick newest_write() const noexcept { return tick_at(newest_write_); }
  void mark_changed(std::uint32_t dense, Tick tick) noexcept {
    changed_[dense] = stored(tick);
    note_write(tick);
  }
  // For the query's write terms: whoever writes a change tick through `changed` also raises `*newest`.
  struct WriteTicks {
    StoredTick* changed;
    StoredTick* newest;
  };
  WriteTicks write_ticks() noexcept { return {changed_.data(), &newest_write_}; }
  static void raise(StoredTick& newest, StoredTick tick) noexcept {
    if (tick > newest) newest = tick;
  }

  virtual void* get_ptr(std::uint32_t dense) noexcept = 0;
  // Room for n more values without growing again; repeated batches still grow geometrically.
  void reserve_more(std::size_t n) {
    const std::size_t want = entities_.size() + n;
    if (want <= entities_.capacity()) return;
    const std::size_t cap = std::max(want, 2 * entities_.capacity());
    entities_.reserve(cap);
    added_.reserve(cap);
    changed_.reserve(cap);
    reserve_values(cap);
  }
  // Swap-removes the value at `dense`; one virtual call does the whole removal.
  virtual void erase(std::uint32_t dense) = 0;
  // Exchanges the dense positions i and j: value, entity and both ticks travel together. The version stays:
  // this pool's own order changes, so only a caller that swaps the same two entities in every pool it joins
  // this one with keeps their common prefix (World::swap_dense_slots).
  void swap_dense(std::uint32_t i, std::uint32_t j);

  ComponentHooks hooks;
  // Observers registered for this component, in all and per lifecycle event; an event nobody observes skips
  // the observer look-up.
  enum Lifecycle : std::uint8_t { kOnAdd, kOnInsert, kOnReplace, kOnRemove, kLifecycleCount };
  std::uint32_t observer_count = 0;
  std::uint32_t event_observers[kLifecycleCount] = {};
  bool adds_run() const noexcept { return hooks.on_add || event_observers[kOnAdd]; }
  bool inserts_run() const noexcept { return hooks.on_insert || event_observers[kOnInsert]; }
  bool replaces_run() const noexcept { return hooks.on_replace || event_observers[kOnReplace]; }
  bool removes_run() const noexcept { return hooks.on_remove || event_observers[kOnRemove]; }
  // Entities that lost this component (removal or despawn), for RemovedComponents readers. Only recorded
  // while a reader exists: a new reader starts at the present anyway.
  Messages<Entity> removed;
  std::uint32_t removed_readers = 0;
  void note_removed(Entity e) {
    if (removed_readers) removed.write(e);
  }
  void note_write(Tick tick) noexcept { raise(newest_write_, stored(tick)); }

 protected:
  // Inline: every spawn and insert of a new value goes through here.
  [[gnu::always_inline]] std::uint32_t push_entity(Entity e, Tick tick) {
    ++version_;
    const auto d = std::uint32_t(entities_.size());
    entities_.push_back(e);
    const StoredTick t = stored(tick);
    added_.push_back(t);
    changed_.push_back(t);
    note_write(tick);
    const std::uint32_t page = e.index() >> kPageBits;
    if (page < sparse_.size() && sparse_[page])
      sparse_[page][e.index() & (kPageSize - 1)] = d;
    else
      slot(e.index()) = d;
    return d;
  }
  // erase's bookkeeping once the value left `dense`: the last entity and its ticks move into the hole, and both
  // sparse slots follow.
  [[gnu::always_inline]] void erase_entry(std::uint32_t dense, std::uint32_t last) noexcept {
    ++version_;
    const Entity gone = entities_[dense];
    if (dense != last) {
      const Entity moved = entities_[last];
      entities_[dense] = moved;
      added_[dense] = added_[last];
      changed_[dense] = changed_[last];
      sparse_[moved.index() >> kPageBits][moved.index() & (kPageSize - 1)] = dense;
    }
    entities_.pop_back();
    added_.pop_back();
    changed_.pop_back();
    sparse_[gone.index() >> kPageBits][gone.index() & (kPageSize - 1)] = npos;
  }
  virtual void swap_values(std::uint32_t i, std::uint32_t j) = 0;
  virtual void reserve_values(std::size_t n) = 0;
  std::uint32_t& slot(std::uint32_t index);

  TypeId id_;
  std::string_view name_;
  std::vector<std::unique_ptr<std::uint32_t[]>> sparse_;
  DenseVector<Entity> entities_;
  DenseVector<StoredTick> added_;
  DenseVector<StoredTick> changed_;
  std::uint64_t version_ = 0;
  StoredTick newest_write_ = 0;
  Tick base_ = 0;
};

// Length of the common prefix of two pools' dense entity arrays.
std::uint32_t aligned_prefix(const PoolBase& a, const PoolBase& b) noexcept;

// Calls f(entity, tick) for each value of `pool` marked changed in (last, now], in dense order: a pass over the
// tick array in blocks, none while the pool saw no write since `last`. Where the pool does not drive a walk, a
// query's Changed filter would make a look-up per entity instead.
template <class F>
void for_each_changed(const PoolBase& pool, Tick last, Tick now, F&& f) {
  if (pool.newest_write() <= last) return;
  const StoredTick* ticks = pool.changed_ticks();
  const Entity* entities = pool.entities();
  const TickWindow window = pool.window(last, now);
  const std::size_t n = pool.size();
  constexpr std::size_t kBlock = 16;
  for (std::size_t at = 0; at < n; at += kBlock) {
    const std::size_t end = std::min(n, at + kBlock);
    bool any = false;
    for (std::size_t i = at; i < end; ++i) any |= window.contains(ticks[i]);
    if (!any) continue;
    for (std::size_t i = at; i < end; ++i)
      if (window.contains(ticks[i])) f(entities[i], pool.tick_at(ticks[i]));
  }
}

template <class T>
class Pool final : public PoolBase {
 public:
  Pool() : PoolBase(type_id<T>(), type_name<T>()) {}

  T* data() noexcept { return values_.data(); }
  T& at(std::uint32_t dense) noexcept { return values_[dense]; }
  void* get_ptr(std::uint32_t dense) noexcept override { return &values_[dense]; }

  template <class U>
  [[gnu::always_inline]] std::uint32_t emplace(Entity e, U&& v, Tick tick) {
    values_.emplace_back(std::forward<U>(v));
    return push_entity(e, tick);
  }
  T take(std::uint32_t dense) { return std::move(values_[dense]); }
  void erase(std::uint32_t dense) override {
    const auto last = std::uint32_t(values_.size() - 1);
    if (dense != last) values_[dense] = std::move(values_[last]);
    values_.pop_back();
    erase_entry(dense, last);
  }

 private:
  void reserve_values(std::size_t n) override { values_.reserve(n); }
  void swap_values(std::uint32_t i, std::uint32_t j) override {
    using std::swap;
    swap(values_[i], values_[j]);
  }
  DenseArray<T> values_;
};

}  // namespace tw::ecs
