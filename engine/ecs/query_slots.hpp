#pragma once
// A query's look-up of one entity that remembers where it found each term's component: the next look-up of the
// same entity reads those dense positions first and checks each against the entity stored there, so a caller
// that looks the same entities up every frame pays a read per term instead of the sparse look-ups. A position
// is used only while it holds the entity, so any reordering of the pools (insertions, removals, swapped dense
// slots) at most costs a sparse look-up again.
//
//   tw::ecs::SlotLookup look(query);      // once per run
//   tw::ecs::Slots<3> slots;             // kept by the caller beside the entity it names
//   if (auto hit = look.get(e, slots.data())) ...
#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ecs/query.hpp"

namespace tw::ecs {

// One remembered position per term; npos until first found.
template <std::size_t N>
struct Slots : std::array<std::uint32_t, N> {
  Slots() { this->fill(PoolBase::npos); }
};

namespace detail {

// The entity, component terms, Has and With: tick filters, Without and Or need the walk's own matching.
template <class X>
inline constexpr bool slot_term_supported = std::is_same_v<X, Entity> ||
                                            (is_pool_cache<typename Term<X>::Cache> &&
                                             !requires(const typename Term<X>::Cache& c) { Term<X>::skip(c, 0u, 0u); });
template <class T>
inline constexpr bool slot_term_supported<Without<T>> = false;

template <class T>
[[gnu::always_inline]] inline bool find_at_slot(const PoolCache<T>& c, Entity e, std::uint32_t& slot) {
  if (slot < c.size && c.ents[slot] == e) return true;
  if (!c.pool) return false;
  const std::uint32_t d = c.pool->find(e.index());
  if (d == PoolBase::npos || c.ents[d] != e) return false;
  slot = d;
  return true;
}

}  // namespace detail

template <class Q>
class SlotLookup;

// Yields what Query<Ts...>::get yields.
template <class... Ts>
class SlotLookup<Query<Ts...>> {
  static_assert((detail::slot_term_supported<Ts> && ...), "SlotLookup: unsupported term");
  using Seq = std::index_sequence_for<Ts...>;
  using Caches = std::tuple<typename detail::Term<Ts>::Cache...>;

 public:
  static constexpr std::size_t kTerms = sizeof...(Ts);
  using Item = typename Query<Ts...>::Item;

  explicit SlotLookup(const Query<Ts...>& query)
      : world_(&query.world()),
        caches_(detail::Term<Ts>::make(detail::TermCtx{&query.world(), query.last_run(), query.this_run()})...) {}

  // The item for e when e matches; `slots` (kTerms of them) hold the positions last found and are updated.
  Maybe<Item> get(Entity e, std::uint32_t* slots) { return probe(e, slots, Seq{}); }

 private:
  template <std::size_t... I>
  Maybe<Item> probe(Entity e, std::uint32_t* slots, std::index_sequence<I...>) {
    std::array<std::uint32_t, kTerms> dense{};
    bool found_any = false;
    const bool ok = (match<Ts>(std::get<I>(caches_), e, slots[I], dense[I], found_any) && ...);
    if (!ok) return {};
    // Only optional terms and none found: the entity may not exist at all, as Query::get tells apart.
    if (!found_any && !world_->contains(e)) return {};
    Maybe<Item> item(build(e, dense, typename detail::data_items<detail::type_list<>, Ts...>::type{}, Seq{}));
    (detail::fetched<Ts>(std::get<I>(caches_)), ...);
    return item;
  }
  template <class X, class C>
  [[gnu::always_inline]] static bool match(C& c, Entity e, std::uint32_t& slot, std::uint32_t& dense, bool& found_any) {
    if constexpr (!detail::is_pool_cache<C>) {
      return true;  // the entity itself
    } else {
      const bool found = c.pool && detail::find_at_slot(c, e, slot);
      found_any = found_any || found;
      dense = found ? slot : PoolBase::npos;
      return found || !detail::Term<X>::required;
    }
  }
  template <class... Ds, std::size_t... I>
  Item build(Entity e, std::array<std::uint32_t, kTerms>& dense, detail::type_list<Ds...>, std::index_sequence<I...>) {
    if constexpr (sizeof...(Ds) == 0) {
      return e;
    } else {
      auto all = std::tuple_cat(fetch<I>(e, dense)...);
      if constexpr (sizeof...(Ds) == 1)
        return std::get<0>(all);
      else
        return Item(all);
    }
  }
  template <std::size_t I>
  auto fetch(Entity e, std::array<std::uint32_t, kTerms>& dense) {
    using T = std::tuple_element_t<I, std::tuple<Ts...>>;
    if constexpr (detail::Term<T>::is_filter)
      return std::tuple<>{};
    else
      return std::tuple<typename detail::Term<T>::Item>(detail::Term<T>::fetch(std::get<I>(caches_), e, dense[I]));
  }

  World* world_;
  Caches caches_;
};

template <class... Ts>
SlotLookup(const Query<Ts...>&) -> SlotLookup<Query<Ts...>>;

}  // namespace tw::ecs
