#pragma once
// Queries: typed views over entities that have a given set of components, with filters.
//   Query<Entity, Transform&, const Velocity&, Without<Frozen>>
// Data terms: Entity, const T&, T& (marks changed when fetched), Mut<T> (marks changed on write access),
// Ref<T> (read with change info), Opt<T>/Opt<const T> (pointer, null when absent), Has<T> (bool).
// Filters: With<T>, Without<T>, Added<T>, Changed<T>, Or<F...>.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ecs/world.hpp"

namespace tw::ecs {

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Added {};
template <class T>
struct Changed {};
template <class... Fs>
struct Or {};
template <class T>
struct Opt {};
template <class T>
struct Has {};

// Write access that marks the value changed only when written through (operator*, operator->, get_mut).
template <class T>
class Mut {
 public:
  // Ticks as the value's pool stores them: its change tick and newest write, this_run (`stamp`), the value's
  // added tick and the window from last_run to this_run.
  Mut(T* v, StoredTick* changed, StoredTick* pool_newest, StoredTick stamp, StoredTick added, TickWindow window)
      : v_(v), changed_(changed), pool_newest_(pool_newest), stamp_(stamp), added_(added), window_(window) {}
  T& operator*() {
    set_changed();
    return *v_;
  }
  T* operator->() {
    set_changed();
    return v_;
  }
  T& get_mut() {
    set_changed();
    return *v_;
  }
  const T& get() const { return *v_; }
  // Writes and marks changed only when the value differs; returns whether it wrote.
  template <class U>
  bool set_if_neq(U&& value) {
    if (*v_ == value) return false;
    *v_ = std::forward<U>(value);
    set_changed();
    return true;
  }
  void set_changed() {
    *changed_ = stamp_;
    PoolBase::raise(*pool_newest_, stamp_);
  }
  T& bypass_change_detection() { return *v_; }
  bool is_added() const { return window_.contains(added_); }
  bool is_changed() const { return window_.contains(*changed_); }

 private:
  T* v_;
  StoredTick* changed_;
  StoredTick* pool_newest_;
  StoredTick stamp_, added_;
  TickWindow window_;
};

// Read access with change information.
template <class T>
class Ref {
 public:
  // Ticks as the value's pool stores them, with the pool's base for changed_tick().
  Ref(const T* v, StoredTick added, StoredTick changed, TickWindow window, Tick base)
      : v_(v), added_(added), changed_(changed), window_(window), base_(base) {}
  const T& operator*() const { return *v_; }
  const T* operator->() const { return v_; }
  const T& get() const { return *v_; }
  bool is_added() const { return window_.contains(added_); }
  bool is_changed() const { return window_.contains(changed_); }
  // The tick of the last marked write, for a caller that compares it with a tick it noted at a write of its own.
  Tick changed_tick() const { return base_ + changed_; }

 private:
  const T* v_;
  StoredTick added_, changed_;
  TickWindow window_;
  Tick base_;
};

// Optional value that also holds references (std::optional<T&> does not exist).
template <class T>
class Maybe {
 public:
  Maybe() = default;
  Maybe(T v) : v_(std::move(v)) {}
  explicit operator bool() const noexcept { return v_.has_value(); }
  bool has_value() const noexcept { return v_.has_value(); }
  T& operator*() { return *v_; }
  const T& operator*() const { return *v_; }
  T* operator->() { return &*v_; }
  const T* operator->() const { return &*v_; }
  T& value() {
    if (!v_) throw std::runtime_error("Maybe::value: empty");
    return *v_;
  }

 private:
  std::optional<T> v_;
};
template <class T>
class Maybe<T&> {
 public:
  Maybe() = default;
  Maybe(T& v) : p_(&v) {}
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool has_value() const noexcept { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  T& value() const {
    if (!p_) throw std::runtime_error("Maybe::value: empty");
    return *p_;
  }

 private:
  T* p_ = nullptr;
};

namespace detail {

struct TermCtx {
  World* world;
  Tick last_run;
  Tick this_run;
};

// Every term: is_filter, required (its pool must contain the entity), Cache, make(), pool(), match(), fetch().
template <class X>
struct Term;

template <>
struct Term<Entity> {
  static constexpr bool fast = true;
  static constexpr bool is_filter = false;
  static constexpr bool required = false;
  struct Cache {};
  using Item = Entity;
  static Cache make(const TermCtx&) { return {}; }
  static PoolBase* pool(const Cache&) { return nullptr; }
  [[gnu::always_inline]] static bool match(Cache&, Entity, const PoolBase*, std::uint32_t, std::uint32_t&) {
    return true;
  }
  [[gnu::always_inline]] static Item fetch(Cache&, Entity e, std::uint32_t) { return e; }
};

template <class T>
struct PoolCache {
  Pool<T>* pool;
  T* data;
  const StoredTick* added;
  StoredTick* changed;
  StoredTick* newest;  // the pool's newest write, raised with every change tick written through `changed`
  const Entity* ents;
  std::uint32_t size;
  std::uint32_t aligned;  // positions below this hold the same entity as the walked pool
  StoredTick stamp;       // this_run as the pool stores it
  TickWindow window;      // last_run to this_run as the pool stores them
  Tick base;
  static PoolCache make(const TermCtx& c) {
    Pool<T>* p = c.world->template pool<T>();
    if (!p) return {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, {}, 0};
    const auto w = p->write_ticks();
    return {p,
            p->data(),
            p->added_ticks(),
            w.changed,
            w.newest,
            p->entities(),
            std::uint32_t(p->size()),
            0,
            p->stored(c.this_run),
            p->window(c.last_run, c.this_run),
            p->tick_base()};
  }
  void mark(std::uint32_t d) {
    stamp_at(d);
    raise_newest();
  }
  // A write term's fetch stamps the tick alone; whoever fetches raises the pool's newest write (once per walk).
  void stamp_at(std::uint32_t d) { changed[d] = stamp; }
  void raise_newest() { PoolBase::raise(*newest, stamp); }
  // pos: position in the walked pool. Inside the prefix this pool shares with the walked one the position is the
  // answer; past it, the sparse look-up (trying the same position first cost more on pools filled in different
  // orders than it saved on nearly aligned ones).
  [[gnu::always_inline]] bool lookup(Entity e, const PoolBase*, std::uint32_t pos, std::uint32_t& dense) const {
    if (pos < aligned) {
      dense = pos;
      return true;
    }
    if (!pool) return false;
    dense = pool->find(e.index());
    return dense != PoolBase::npos && ents[dense] == e;
  }
};

template <class C>
inline constexpr bool is_pool_cache = false;
template <class T>
inline constexpr bool is_pool_cache<PoolCache<T>> = true;

// Terms expose their pool cache (or none) so the query can fill in the aligned prefix.
template <class C>
inline void set_aligned(C&, const PoolBase*, const std::uint32_t*) {}
template <class T>
inline void set_aligned(PoolCache<T>& c, const PoolBase* drv, const std::uint32_t* prefix) {
  if (!c.pool) return;
  if (c.pool == drv)
    c.aligned = c.size;
  else if (prefix)
    c.aligned = *prefix;
}
template <class C>
inline std::uint32_t entity_needed_from(const C&) {
  return 0;
}
template <class T>
inline std::uint32_t entity_needed_from(const PoolCache<T>& c) {
  return c.aligned;
}
template <class C>
inline const PoolBase* cache_pool(const C&) {
  return nullptr;
}
// First position at or after pos (below end) where the tick array says "newer"; only inside the aligned
// prefix, where positions index the term's own arrays. A tight scan for Changed/Added filters.
inline std::uint32_t scan_ticks(const StoredTick* ticks, std::uint32_t pos, std::uint32_t end, std::uint32_t aligned,
                                TickWindow window) {
  std::uint32_t stop = end < aligned ? end : aligned;
  while (pos < stop && !window.contains(ticks[pos])) ++pos;
  return pos;
}
template <class T>
inline const PoolBase* cache_pool(const PoolCache<T>& c) {
  return c.pool;
}

template <class T>
struct RequiredTerm {
  static constexpr bool fast = true;  // below the aligned prefix it matches without looking
  static constexpr bool required = true;
  using Cache = PoolCache<T>;
  static Cache make(const TermCtx& c) { return Cache::make(c); }
  static PoolBase* pool(const Cache& c) { return c.pool; }
  [[gnu::always_inline]] static bool match(Cache& c, Entity i, const PoolBase* drv, std::uint32_t dd,
                                           std::uint32_t& d) {
    return c.lookup(i, drv, dd, d);
  }
};

template <class T>
struct Term<const T&> : RequiredTerm<T> {
  static constexpr bool is_filter = false;
  using Item = const T&;
  [[gnu::always_inline]] static Item fetch(PoolCache<T>& c, Entity, std::uint32_t d) { return c.data[d]; }
};

template <class T>
struct Term<T&> : RequiredTerm<T> {
  static constexpr bool is_filter = false;
  using Item = T&;
  // The stamp alone: raising the pool's newest write per value would be a load and a branch per value (the
  // compiler cannot tell it apart from the tick array). Every caller of fetch calls fetched() as well.
  [[gnu::always_inline]] static Item fetch(PoolCache<T>& c, Entity, std::uint32_t d) {
    c.stamp_at(d);
    return c.data[d];
  }
  static void fetched(PoolCache<T>& c) { c.raise_newest(); }
};

// After a term's fetch (for a walk: once, when it has a match): what the fetch left to do.
template <class X, class C>
[[gnu::always_inline]] inline void fetched(C& c) {
  if constexpr (requires { Term<X>::fetched(c); }) Term<X>::fetched(c);
}

template <class T>
struct Term<Mut<T>> : RequiredTerm<T> {
  static constexpr bool is_filter = false;
  using Item = Mut<T>;
  [[gnu::always_inline]] static Item fetch(PoolCache<T>& c, Entity, std::uint32_t d) {
    return Mut<T>(&c.data[d], &c.changed[d], c.newest, c.stamp, c.added[d], c.window);
  }
};

template <class T>
struct Term<Ref<T>> : RequiredTerm<T> {
  static constexpr bool is_filter = false;
  using Item = Ref<T>;
  [[gnu::always_inline]] static Item fetch(PoolCache<T>& c, Entity, std::uint32_t d) {
    return Ref<T>(&c.data[d], c.added[d], c.changed[d], c.window, c.base);
  }
};

template <class T>
struct OptTerm {
  static constexpr bool fast = true;
  static constexpr bool is_filter = false;
  static constexpr bool required = false;
  using Cache = PoolCache<std::remove_const_t<T>>;
  static Cache make(const TermCtx& c) { return Cache::make(c); }
  static PoolBase* pool(const Cache&) { return nullptr; }
  [[gnu::always_inline]] static bool match(Cache& c, Entity i, const PoolBase* drv, std::uint32_t dd,
                                           std::uint32_t& d) {
    if (!c.lookup(i, drv, dd, d)) d = PoolBase::npos;
    return true;
  }
};

template <class T>
struct Term<Opt<const T>> : OptTerm<const T> {
  using Item = const T*;
  [[gnu::always_inline]] static Item fetch(PoolCache<T>& c, Entity, std::uint32_t d) {
    return d == PoolBase::npos ? nullptr : &c.data[d];
  }
};

template <class T>
struct Term<Opt<T>> : OptTerm<T> {
  using Item = T*;
  [[gnu::always_inline]] static Item fetch(PoolCache<T>& c, Entity, std::uint32_t d) {
    if (d == PoolBase::npos) return nullptr;
    c.mark(d);
    return &c.data[d];
  }
};

template <class T>
struct Term<Has<T>> : OptTerm<T> {
  using Item = bool;
  [[gnu::always_inline]] static Item fetch(PoolCache<T>&, Entity, std::uint32_t d) { return d != PoolBase::npos; }
};

template <class T>
struct FilterBase {
  static constexpr bool is_filter = true;
  using Cache = PoolCache<T>;
  using Item = void;
  static Cache make(const TermCtx& c) { return Cache::make(c); }
};

template <class T>
struct Term<With<T>> : FilterBase<T> {
  static constexpr bool fast = true;
  static constexpr bool required = true;
  static PoolBase* pool(const PoolCache<T>& c) { return c.pool; }
  [[gnu::always_inline]] static bool match(PoolCache<T>& c, Entity i, const PoolBase* drv, std::uint32_t dd,
                                           std::uint32_t& d) {
    return c.lookup(i, drv, dd, d);
  }
};

template <class T>
struct Term<Without<T>> : FilterBase<T> {
  static constexpr bool fast = false;
  static constexpr bool required = false;
  static PoolBase* pool(const PoolCache<T>&) { return nullptr; }
  [[gnu::always_inline]] static bool match(PoolCache<T>& c, Entity i, const PoolBase*, std::uint32_t pos,
                                           std::uint32_t&) {
    if (pos < c.aligned) return false;
    return !c.pool || !c.pool->contains(i);
  }
};

template <class T>
struct Term<Added<T>> : FilterBase<T> {
  static constexpr bool fast = false;
  [[gnu::always_inline]] static std::uint32_t skip(const PoolCache<T>& c, std::uint32_t pos, std::uint32_t end) {
    return scan_ticks(c.added, pos, end, c.aligned, c.window);
  }
  static constexpr bool required = true;
  static PoolBase* pool(const PoolCache<T>& c) { return c.pool; }
  [[gnu::always_inline]] static bool match(PoolCache<T>& c, Entity i, const PoolBase* drv, std::uint32_t dd,
                                           std::uint32_t& d) {
    return c.lookup(i, drv, dd, d) && c.window.contains(c.added[d]);
  }
};

template <class T>
struct Term<Changed<T>> : FilterBase<T> {
  static constexpr bool fast = false;
  [[gnu::always_inline]] static std::uint32_t skip(const PoolCache<T>& c, std::uint32_t pos, std::uint32_t end) {
    return scan_ticks(c.changed, pos, end, c.aligned, c.window);
  }
  static constexpr bool required = true;
  static PoolBase* pool(const PoolCache<T>& c) { return c.pool; }
  [[gnu::always_inline]] static bool match(PoolCache<T>& c, Entity i, const PoolBase* drv, std::uint32_t dd,
                                           std::uint32_t& d) {
    return c.lookup(i, drv, dd, d) && c.window.contains(c.changed[d]);
  }
};

template <class... Fs>
struct Term<Or<Fs...>> {
  static constexpr bool fast = false;
  static constexpr bool is_filter = true;
  static constexpr bool required = false;
  using Item = void;
  using Cache = std::tuple<typename Term<Fs>::Cache...>;
  static Cache make(const TermCtx& c) { return Cache{Term<Fs>::make(c)...}; }
  static PoolBase* pool(const Cache&) { return nullptr; }
  [[gnu::always_inline]] static bool match(Cache& c, Entity i, const PoolBase* drv, std::uint32_t dd, std::uint32_t&) {
    return match_any(c, i, drv, dd, std::index_sequence_for<Fs...>{});
  }
  template <std::size_t... I>
  [[gnu::always_inline]] static bool match_any(Cache& c, Entity i, const PoolBase* drv, std::uint32_t dd,
                                               std::index_sequence<I...>) {
    std::uint32_t d = 0;
    return (Term<Fs>::match(std::get<I>(c), i, drv, dd, d) || ...);
  }
};

template <class... Ts>
struct type_list {};

template <class List, class... Ts>
struct data_items;
template <class... Ds>
struct data_items<type_list<Ds...>> {
  using type = type_list<Ds...>;
};
template <class... Ds, class T, class... Rest>
struct data_items<type_list<Ds...>, T, Rest...> {
  using type = std::conditional_t<Term<T>::is_filter, typename data_items<type_list<Ds...>, Rest...>::type,
                                  typename data_items<type_list<Ds..., T>, Rest...>::type>;
};

template <class List>
struct item_of;
template <>
struct item_of<type_list<>> {
  using type = Entity;  // filter-only queries yield the entity
};
template <class D>
struct item_of<type_list<D>> {
  using type = typename Term<D>::Item;
};
template <class D1, class D2, class... Ds>
struct item_of<type_list<D1, D2, Ds...>> {
  using type = std::tuple<typename Term<D1>::Item, typename Term<D2>::Item, typename Term<Ds>::Item...>;
};

}  // namespace detail

template <class... Ts>
class Query {
  static constexpr std::size_t N = sizeof...(Ts);
  using Caches = std::tuple<typename detail::Term<Ts>::Cache...>;
  using Seq = std::index_sequence_for<Ts...>;
  using DataList = typename detail::data_items<detail::type_list<>, Ts...>::type;

 public:
  using Item = typename detail::item_of<DataList>::type;

  // Remembers, per term, how far its pool lines up with the walked pool, until either changes.
  struct AlignCache {
    struct Entry {
      const PoolBase* drv = nullptr;
      const PoolBase* pool = nullptr;
      std::uint64_t drv_version = 0, pool_version = 0;
      std::uint32_t prefix = 0;
    };
    std::array<Entry, N> entries{};
  };

  Query(World* w, Tick last_run, Tick this_run, AlignCache* cache = nullptr)
      : world_(w), last_run_(last_run), this_run_(this_run), cache_(cache) {}

  struct State {
    Caches caches;
    const Entity* drv_entities = nullptr;  // null: walk the entity table
    const PoolBase* drv_pool = nullptr;
    std::uint32_t count = 0;
    std::uint32_t load_from = 0;  // positions from which the current entity must be read
    std::uint32_t fast_end = 0;   // positions below this match every term without checks
    bool empty = false;
    World* world = nullptr;
  };

  // Everything the walk calls is inlined. One out-of-line call that takes the address of the iterator or of its
  // caches makes the compiler keep the whole iterator (position, dense indices, pool pointers) in memory for the
  // walk, the aligned fast loop included; and the inliner drops exactly such small calls once a translation unit has
  // used up its inlining budget.
  class iterator {
   public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    // fetching: the caller reads the items (a walk, not a count), so write terms raise their pools' newest write
    // here, once, when there is a match.
    [[gnu::always_inline]] iterator(State s, std::uint32_t pos, bool fetching) : s_(std::move(s)), pos_(pos) {
      if (s_.empty) pos_ = s_.count;
      settle();
      if (fetching && pos_ < s_.count) note_fetched(Seq{});
    }
    [[gnu::always_inline]] Item operator*() { return current(); }
    // Inside a run the step is one compare with the run's end, which is also the walk's end test: one branch per
    // value. The entity is read only when the item holds it (below fast_end no term looks it up). A walk of one
    // whole pool is one run: its step only counts, so a range-for over it is a plain counted loop.
    [[gnu::always_inline]] iterator& operator++() {
      if constexpr (kWholePool) {
        ++pos_;
        return *this;
      }
      if (++pos_ < run_end_) [[likely]] {
        if constexpr (kFastEntity) cur_ = s_.drv_entities[pos_];
        dense_.fill(pos_);
        return *this;
      }
      settle();
      return *this;
    }
    // Past the run the position is in only at the end: every step that leaves a run settles on the next match.
    bool operator==(std::default_sentinel_t) const { return pos_ >= run_end_; }
    // Calls f with each item of the run the walk is in, then moves on to the next match. In an aligned run every
    // term's position is the walk's own, so that is a plain counted loop over the pools' arrays, one the compiler
    // vectorises where the body allows (Query::for_each walks this way).
    template <class F>
    [[gnu::always_inline]] void each_in_run(F& f) {
      if (s_.drv_entities && pos_ < s_.fast_end) {
        const std::uint32_t end = run_end_;
        for (std::uint32_t p = pos_; p < end; ++p) {
          std::array<std::uint32_t, N> at;
          at.fill(p);
          if constexpr (kFastEntity)
            f(item_at(s_.drv_entities[p], at));
          else
            f(item_at(Entity::PLACEHOLDER, at));
        }
        pos_ = end - 1;
      } else {
        f(current());
      }
      ++*this;
    }

   private:
    // A walk of one pool whole: one required term that matches without checks, beside it at most the entity. Its
    // walk starts inside the run and the run ends where the walk does.
    static constexpr bool kWholePool =
        ((detail::Term<Ts>::fast && (detail::Term<Ts>::required || std::is_same_v<Ts, Entity>)) && ...) &&
        (std::size_t(detail::Term<Ts>::required) + ...) == 1;
    // The item at pos_: a walk of one whole pool reads it from the position alone, every other walk from the
    // entity and positions its last step found.
    [[gnu::always_inline]] Item current() {
      if constexpr (kWholePool) {
        std::array<std::uint32_t, N> at;
        at.fill(pos_);
        if constexpr (kFastEntity)
          return item_at(s_.drv_entities[pos_], at);
        else
          return item_at(Entity::PLACEHOLDER, at);
      } else {
        return item_at(cur_, dense_);
      }
    }
    [[gnu::always_inline]] Entity entity_at(std::uint32_t pos) const {
      if (s_.drv_entities) return s_.drv_entities[pos];
      auto e = s_.world->entities().alive_at(pos);
      return e ? *e : Entity::PLACEHOLDER;
    }
    // Onto the next match at or after pos_, and the end of the run of positions from it that match without checks
    // (the aligned part below fast_end; else the match alone).
    [[gnu::always_inline]] void settle() {
      find_next();
      if (pos_ >= s_.count)
        run_end_ = pos_;
      else
        run_end_ = s_.drv_entities && pos_ < s_.fast_end ? s_.fast_end : pos_ + 1;
    }
    [[gnu::always_inline]] void find_next() {
      if (!s_.drv_entities) {
        for (; pos_ < s_.count; ++pos_) {
          cur_ = entity_at(pos_);
          if (cur_ == Entity::PLACEHOLDER) continue;
          if (match(Seq{})) return;
        }
        return;
      }
      const Entity* ents = s_.drv_entities;
      if (pos_ < s_.fast_end) {
        if constexpr (kFastEntity) cur_ = ents[pos_];
        dense_.fill(pos_);
        return;
      }
      const std::uint32_t count = s_.count, load_from = s_.load_from;
      if constexpr (!kScans) {
        // Locals, not members, while looking up candidates in other pools: stores to the iterator would make the
        // compiler reload the cache fields per candidate. (With a tick scan first the members measured faster.)
        std::array<std::uint32_t, N> dense{};
        Entity cur = cur_;
        for (std::uint32_t pos = pos_; pos < count; ++pos) {
          if (pos >= load_from) cur = ents[pos];
          if (match_at(cur, pos, dense, Seq{})) {
            pos_ = pos;
            cur_ = cur;
            dense_ = dense;
            return;
          }
        }
        pos_ = count;
        return;
      }
      for (std::uint32_t pos = pos_; pos < count; ++pos) {
        pos = skip(pos, count, Seq{});
        if (pos >= count) break;
        if (pos >= load_from) cur_ = ents[pos];
        pos_ = pos;
        if (match(Seq{})) return;
      }
      pos_ = count;
    }
    // Whether the aligned walk must read the entity: the item holds it (an Entity term, or a filter-only query).
    // Every other term matches there without looking it up, so load_from is then at or past fast_end.
    static constexpr bool kFastEntity =
        (std::is_same_v<Ts, Entity> || ...) || std::is_same_v<DataList, detail::type_list<>>;
    // Whether any term narrows the walk by scanning its ticks (Added, Changed).
    static constexpr bool kScans =
        (requires(const typename detail::Term<Ts>::Cache& c) { detail::Term<Ts>::skip(c, 0u, 0u); } || ...);
    template <std::size_t... I>
    [[gnu::always_inline]] std::uint32_t skip(std::uint32_t pos, std::uint32_t end, std::index_sequence<I...>) {
      auto one = [&](auto term, auto& cache) {
        using TT = typename decltype(term)::type;
        if constexpr (requires { TT::skip(cache, pos, end); }) pos = TT::skip(cache, pos, end);
      };
      (one(std::type_identity<detail::Term<Ts>>{}, std::get<I>(s_.caches)), ...);
      return pos;
    }
    template <std::size_t... I>
    [[gnu::always_inline]] bool match(std::index_sequence<I...>) {
      return match_at(cur_, pos_, dense_, Seq{});
    }
    template <std::size_t... I>
    [[gnu::always_inline]] bool match_at(Entity e, std::uint32_t pos, std::array<std::uint32_t, N>& dense,
                                         std::index_sequence<I...>) {
      return (detail::Term<Ts>::match(std::get<I>(s_.caches), e, s_.drv_pool, pos, dense[I]) && ...);
    }
    // The item of entity e found at the positions `dense` of the terms' pools.
    [[gnu::always_inline]] Item item_at(Entity e, const std::array<std::uint32_t, N>& dense) {
      return build(e, dense, DataList{}, Seq{});
    }
    template <std::size_t... I>
    void note_fetched(std::index_sequence<I...>) {
      (detail::fetched<Ts>(std::get<I>(s_.caches)), ...);
    }
    template <class... Ds, std::size_t... I>
    [[gnu::always_inline]] Item build(Entity e, const std::array<std::uint32_t, N>& dense, detail::type_list<Ds...>,
                                      std::index_sequence<I...>) {
      if constexpr (sizeof...(Ds) == 0) {
        return e;
      } else {
        auto all = std::tuple_cat(fetch_one<I>(e, dense)...);
        if constexpr (sizeof...(Ds) == 1)
          return std::get<0>(all);
        else
          return Item(all);
      }
    }
    template <std::size_t I>
    [[gnu::always_inline]] auto fetch_one(Entity e, const std::array<std::uint32_t, N>& dense) {
      using T = std::tuple_element_t<I, std::tuple<Ts...>>;
      if constexpr (detail::Term<T>::is_filter)
        return std::tuple<>{};
      else
        return std::tuple<typename detail::Term<T>::Item>(detail::Term<T>::fetch(std::get<I>(s_.caches), e, dense[I]));
    }

    State s_{};
    std::uint32_t pos_ = 0;
    std::uint32_t run_end_ = 0;  // positions [pos_, run_end_) match without checks; pos_ >= run_end_ at the end
    Entity cur_;
    std::array<std::uint32_t, N> dense_{};
  };

  [[gnu::always_inline]] iterator begin() const { return iterator(make_state(true), 0, true); }
  const Query& iter() const noexcept { return *this; }
  std::default_sentinel_t end() const { return {}; }

  struct Range {
    iterator first;
    iterator begin() const { return first; }
    std::default_sentinel_t end() const { return {}; }
  };
  // The matches among the positions [first, last) of T's pool, in that pool's order; T is the component of a
  // required term. For owners that keep a chosen range of entities at the front of a pool
  // (World::swap_dense_slots) and walk only that range.
  template <class T>
  [[gnu::always_inline]] Range range_of(std::uint32_t first, std::uint32_t last) const {
    State s = make_state(true, world_->template pool<T>(), last);
    if (!s.empty && s.drv_pool != world_->template pool<T>()) throw std::logic_error("range_of: not a required term");
    return Range{iterator(std::move(s), first, true)};
  }

  // The item for e when e matches.
  Maybe<Item> get(Entity e) const {
    if (!world_->contains(e)) return {};
    State s = lookup_state();
    return probe(s, e, Seq{});
  }
  bool contains(Entity e) const { return bool(get(e)); }
  // The only match; empty when there are none or several.
  Maybe<Item> single() const {
    auto it = iterator(make_state(false), 0, true);
    if (it == end()) return {};
    Maybe<Item> first(*it);
    ++it;
    if (!(it == end())) return {};
    return first;
  }
  bool is_empty() const { return iterator(make_state(false), 0, false) == end(); }
  std::size_t count() const {
    std::size_t n = 0;
    for (auto it = iterator(make_state(true), 0, false); !(it == end()); ++it) ++n;
    return n;
  }
  // Calls f with every item, as a walk does, a run of aligned positions at a time.
  template <class F>
  void for_each(F&& f) const {
    for (auto it = begin(); !(it == end());) it.each_in_run(f);
  }
  Tick last_run() const noexcept { return last_run_; }
  Tick this_run() const noexcept { return this_run_; }
  World& world() const noexcept { return *world_; }

 private:
  // A look-up needs the pools, not a walk: no driver is chosen (a missing required pool fails the probe).
  State lookup_state() const {
    State s;
    s.world = world_;
    detail::TermCtx c{world_, last_run_, this_run_};
    s.caches = Caches{detail::Term<Ts>::make(c)...};
    return s;
  }
  // align_pools: use (and refresh) the per-system alignment cache; worth it for full walks only, a refresh
  // after a structural change costs a pass over the arrays.
  // forced: walk that pool (when it is a required term's) up to position `last`, not the smallest one.
  State make_state(bool align_pools, const PoolBase* forced = nullptr, std::uint32_t last = ~0u) const {
    State s;
    s.world = world_;
    detail::TermCtx c{world_, last_run_, this_run_};
    s.caches = Caches{detail::Term<Ts>::make(c)...};
    pick_driver(s, align_pools, forced, last, Seq{});
    return s;
  }
  template <std::size_t... I>
  void pick_driver(State& s, bool align_pools, const PoolBase* forced, std::uint32_t last,
                   std::index_sequence<I...>) const {
    bool any_required = false;
    PoolBase* best = nullptr;
    bool forced_found = false;
    auto consider = [&](bool required, PoolBase* p) {
      if (!required) return;
      any_required = true;
      if (!p) {
        s.empty = true;
        return;
      }
      if (forced_found) return;
      if (p == forced) {
        forced_found = true;
        best = p;
      } else if (!best || p->size() < best->size()) {
        best = p;
      }
    };
    (consider(detail::Term<Ts>::required, detail::Term<Ts>::pool(std::get<I>(s.caches))), ...);
    if (s.empty) return;
    if (any_required) {
      s.drv_pool = best;
      s.drv_entities = best->entities();
      s.count = std::uint32_t(std::min<std::size_t>(best->size(), last));
      (align(s, std::get<I>(s.caches), I, align_pools), ...);
      s.load_from = s.count;
      auto lower = [&](std::uint32_t v) { s.load_from = v < s.load_from ? v : s.load_from; };
      (lower(entity_needed_from_term<Ts>(std::get<I>(s.caches))), ...);
      if constexpr (std::is_same_v<DataList, detail::type_list<>>) s.load_from = 0;  // the item is the entity
      if constexpr ((detail::Term<Ts>::fast && ...)) {
        s.fast_end = s.count;
        auto cap = [&](const auto& c) {
          if (detail::cache_pool(c)) {
            std::uint32_t a = detail::entity_needed_from(c);
            s.fast_end = a < s.fast_end ? a : s.fast_end;
          } else if constexpr (detail::is_pool_cache<std::decay_t<decltype(c)>>) {
            // An optional term whose component no entity ever had: nothing lines up, every position looks.
            s.fast_end = 0;
          }
        };
        (cap(std::get<I>(s.caches)), ...);
      }
    } else {
      s.count = world_->entities().slot_count();
    }
  }
  template <class T, class C>
  static std::uint32_t entity_needed_from_term(const C& c) {
    if constexpr (std::is_same_v<T, Entity>)
      return 0;
    else if constexpr (requires { detail::entity_needed_from(c); })
      return detail::entity_needed_from(c);
    else
      return 0;
  }
  template <class C>
  void align(State& s, C& c, std::size_t i, bool use_cache) const {
    const PoolBase* p = detail::cache_pool(c);
    if (!p) return;
    if (p == s.drv_pool || !cache_ || !use_cache) {
      detail::set_aligned(c, s.drv_pool, nullptr);
      return;
    }
    auto& e = cache_->entries[i];
    if (e.drv != s.drv_pool || e.pool != p || e.drv_version != s.drv_pool->version() ||
        e.pool_version != p->version()) {
      e.drv = s.drv_pool;
      e.pool = p;
      e.drv_version = s.drv_pool->version();
      e.pool_version = p->version();
      e.prefix = aligned_prefix(*s.drv_pool, *p);
    }
    detail::set_aligned(c, s.drv_pool, &e.prefix);
  }
  template <std::size_t... I>
  Maybe<Item> probe(State& s, Entity e, std::index_sequence<I...>) const {
    // Look the entity up in each term directly, not through the driver.
    std::array<std::uint32_t, N> dense{};
    bool ok = (detail::Term<Ts>::match(std::get<I>(s.caches), e, nullptr, 0xFFFFFFFFu, dense[I]) && ...);
    if (!ok) return {};
    Maybe<Item> item(build_at(s, e, dense, DataList{}, Seq{}));
    (detail::fetched<Ts>(std::get<I>(s.caches)), ...);
    return item;
  }
  template <class... Ds, std::size_t... I>
  Item build_at(State& s, Entity e, std::array<std::uint32_t, N>& dense, detail::type_list<Ds...>,
                std::index_sequence<I...>) const {
    if constexpr (sizeof...(Ds) == 0) {
      return e;
    } else {
      auto all = std::tuple_cat(fetch_at<I>(s, e, dense)...);
      if constexpr (sizeof...(Ds) == 1)
        return std::get<0>(all);
      else
        return Item(all);
    }
  }
  template <std::size_t I>
  auto fetch_at(State& s, Entity e, std::array<std::uint32_t, N>& dense) const {
    using T = std::tuple_element_t<I, std::tuple<Ts...>>;
    if constexpr (detail::Term<T>::is_filter)
      return std::tuple<>{};
    else
      return std::tuple<typename detail::Term<T>::Item>(detail::Term<T>::fetch(std::get<I>(s.caches), e, dense[I]));
  }

  World* world_;
  Tick last_run_, this_run_;
  AlignCache* cache_;
};

template <class... Ts>
Query<Ts...> World::query() {
  flush();
  return Query<Ts...>(this, 0, change_tick_);
}

}  // namespace tw::ecs
