#pragma once
// The pool a full walk of a query goes by, for callers that visit some of its matches themselves and must keep
// the walk's order: a walk visits that pool's entities in its dense order.
#include <type_traits>

#include "ecs/query.hpp"

namespace tw::ecs {

// The pool of the query's smallest required term, the first of equals, as the query picks it to start a walk.
// Null when a required term's pool does not exist (the walk is empty) or when no term is required.
template <class... Ts>
const PoolBase* walk_pool(const Query<Ts...>& query) {
  const detail::TermCtx ctx{&query.world(), query.last_run(), query.this_run()};
  const PoolBase* best = nullptr;
  bool missing = false;
  auto consider = [&]<class X>(std::type_identity<X>) {
    if constexpr (detail::Term<X>::required) {
      const PoolBase* p = detail::Term<X>::pool(detail::Term<X>::make(ctx));
      if (!p)
        missing = true;
      else if (!best || p->size() < best->size())
        best = p;
    }
  };
  (consider(std::type_identity<Ts>{}), ...);
  return missing ? nullptr : best;
}

}  // namespace tw::ecs
