/*
 * Turns a function into a system by deducing its parameter types and handing each to a Param
 * specialization, which pairs a State kept between runs with an Item made for one run. A run
 * creates the states if needed, takes a new change tick, validates the parameters, fetches the
 * items, calls the function and then applies deferred work. SystemMeta carries the run's tick
 * window and trigger to the parameters. Cursors, command queues, Local values and query caches
 * live in State, because the items end with the call and only point at them.
 */
#pragma once
// Systems: plain functions (free functions or lambdas) whose parameters are fetched from the world.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ecs/commands.hpp"
#include "ecs/query.hpp"
#include "ecs/world.hpp"

namespace tw::ecs {

// What a system's parameters need to know about the run: changes count when their tick lies in
// (last_run, this_run]. With last_run at 0, a system's first run sees every tick above 0 up to its
// own as new.
struct SystemMeta {
  // For free functions the name is resolved from the executable's symbols on first use.
  const std::string& display_name() const {
    // The result is cached in the mutable name, and an empty name counts as unresolved. A name
    // given through set_name before the first use therefore avoids the symbol look-up.
    if (name.empty() && name_fn) name = name_fn(name_arg);
    return name;
  }
  mutable std::string name;
  std::string (*name_fn)(const void*) = nullptr;
  const void* name_arg = nullptr;
  Tick last_run = 0;
  Tick this_run = 0;
  TriggerContext* trigger = nullptr;
};

// Identity of a system's function: the function pointer for free functions, the closure type otherwise.
// Used to order systems against each other ("before(move)").
struct SystemKey {
  // kind takes part in the comparison, so a function address never equals a type id that happens
  // to have the same value.
  std::uint64_t kind = 0;  // 0: none, 1: function pointer, 2: closure type
  std::uint64_t value = 0;
  friend bool operator==(const SystemKey&, const SystemKey&) = default;
};

// Type-erased face of a system, so that systems with different signatures can be stored and run
// alike. The derived class fills key_ and the name in its constructor.
class SystemBase {
 public:
  virtual ~SystemBase() = default;
  // Runs once: flushes the world, validates parameters (a failed Single skips the run), calls the function,
  // then applies its commands. Returns the function's result (true for void functions), false when skipped.
  virtual bool run(World& w, TriggerContext* trigger = nullptr) = 0;
  const std::string& name() const { return meta_.display_name(); }
  void set_name(std::string n) { meta_.name = std::move(n); }
  SystemMeta& meta() noexcept { return meta_; }
  SystemKey key() const noexcept { return key_; }
  // Tells a skipped run from a function that returned false, since run gives false for both.
  bool skipped_last_run() const noexcept { return skipped_; }

 protected:
  SystemMeta meta_;
  SystemKey key_;
  bool skipped_ = false;
};

// ---- parameters

// Read-only resource; missing resources are an error (use std::optional<Res<T>> when it may be absent).
template <class T>
class Res {
 public:
  // Holds pointers into the world, so it is valid only while the resource stays in place, and is
  // meant to last for one run.
  Res(const T* v, const ResourceTicks* t, Tick last, Tick now) : v_(v), t_(t), last_(last), now_(now) {}
  const T& operator*() const noexcept { return *v_; }
  const T* operator->() const noexcept { return v_; }
  const T& get() const noexcept { return *v_; }
  bool is_added() const noexcept { return tick_is_newer(t_->added, last_, now_); }
  // With last_ 10 and now_ 14, a change at 12 or 14 is reported and one at 10 is not.
  bool is_changed() const noexcept { return tick_is_newer(t_->changed, last_, now_); }

 private:
  const T* v_;
  const ResourceTicks* t_;
  Tick last_, now_;
};

// Mutable resource; write access through -> or * marks it changed.
template <class T>
class ResMut {
 public:
  ResMut(T* v, ResourceTicks* t, Tick last, Tick now) : v_(v), t_(t), last_(last), now_(now) {}
  // Marks on access, not on assignment: even reading through * or -> on a non-const ResMut counts
  // as a change. Use get() to read.
  T& operator*() noexcept {
    set_changed();
    return *v_;
  }
  T* operator->() noexcept {
    set_changed();
    return v_;
  }
  T& get_mut() noexcept {
    set_changed();
    return *v_;
  }
  const T& get() const noexcept { return *v_; }
  template <class U>
  bool set_if_neq(U&& value) {
    // An equal value leaves the change tick alone, so systems that watch is_changed are not woken
    // by a write that alters nothing. T must be comparable with the given value.
    if (*v_ == value) return false;
    *v_ = std::forward<U>(value);
    set_changed();
    return true;
  }
  // Stamps the run's own tick. If that is 14, the system's next window starts after 14, so it does
  // not see its own write as a change, while a system that last ran before 14 does.
  void set_changed() noexcept { t_->changed = now_; }
  // For writes that other systems must not see as a change; set_changed can still be called
  // afterwards.
  T& bypass_change_detection() noexcept { return *v_; }
  bool is_added() const noexcept { return tick_is_newer(t_->added, last_, now_); }
  bool is_changed() const noexcept { return tick_is_newer(t_->changed, last_, now_); }

 private:
  T* v_;
  ResourceTicks* t_;
  Tick last_, now_;
};

// An optional resource as a pointer, nullptr when absent: for rules that take `const T*`.
template <class T>
const T* get_ptr(const std::optional<Res<T>>& r) noexcept {
  // The pointer leads to the resource itself, not into the optional, so it stays good after r is
  // gone.
  return r ? &r->get() : nullptr;
}
// The same for a mutable one; marks it changed, as * does.
template <class T>
T* get_ptr(std::optional<ResMut<T>>& r) noexcept {
  // The mark is set by asking for the pointer, whether or not the caller writes through it.
  return r ? &r->get_mut() : nullptr;
}

// Per-system state, default-constructed on the first run.
template <class T>
class Local {
 public:
  explicit Local(T* v) : v_(v) {}
  T& operator*() const noexcept { return *v_; }
  T* operator->() const noexcept { return v_; }
  T& get() const noexcept { return *v_; }
  // Assigns to the stored value, so "count = 5" lasts into the next run; it does not rebind the
  // handle.
  Local& operator=(const T& v) {
    *v_ = v;
    return *this;
  }

 private:
  T* v_;
};

// Reads through a cursor kept in the system's state, so each reading system has its own position
// and consuming here takes nothing from other readers.
template <class M>
class MessageReader {
 public:
  MessageReader(const Messages<M>* m, MessageCursor* c) : m_(m), c_(c) {}
  // Unread messages; each one dereferenced is consumed.
  MessageRange<M> read() { return read_messages(*m_, *c_); }
  // The next unread message without consuming it.
  const M* peek() const {
    std::uint64_t id = c_->first_unread(*m_);
    // An id equal to next_id() is a message not yet written, so at_id is asked only below that
    // bound.
    return id < m_->next_id() ? &m_->at_id(id) : nullptr;
  }
  std::size_t len() const { return c_->unread(*m_); }
  bool is_empty() const { return len() == 0; }
  // Marks everything read.
  void clear() { c_->next = m_->next_id(); }

 private:
  const Messages<M>* m_;
  MessageCursor* c_;
};

template <class M>
class MessageWriter {
 public:
  explicit MessageWriter(Messages<M>* m) : m_(m) {}
  void write(M m) { m_->write(std::move(m)); }
  template <class It>
  void write_batch(It first, It last) {
    m_->write_batch(first, last);
  }

 private:
  Messages<M>* m_;
};

// Entities that lost component T (removed or despawned) since this system last read.
template <class T>
class RemovedComponents {
 public:
  RemovedComponents(const Messages<Entity>* m, MessageCursor* c) : m_(m), c_(c) {}
  MessageRange<Entity> read() { return read_messages(*m_, *c_); }
  std::size_t len() const { return c_->unread(*m_); }
  bool is_empty() const { return len() == 0; }
  void clear() { c_->next = m_->next_id(); }

 private:
  const Messages<Entity>* m_;
  MessageCursor* c_;
};

// Exactly one matching entity; otherwise the system is skipped. *s is the query item, s-> reaches it.
template <class... Ts>
class Single {
 public:
  using Item = typename Query<Ts...>::Item;
  // Item may be a reference or a value: forward keeps a reference as one and moves a value into
  // m_.
  explicit Single(Item item) : m_(std::forward<Item>(item)) {}
  decltype(auto) operator*() { return *m_; }
  auto operator->() { return m_.operator->(); }
  decltype(auto) get() { return *m_; }

 private:
  Maybe<Item> m_;
};

template <class P>
inline constexpr bool dependent_false = false;

// The unspecialized case, reached by a type that cannot be a parameter. The condition depends on
// P, so it fails only when such a type is actually used; a plain false could be rejected while the
// header is parsed.
template <class P>
struct Param {
  static_assert(dependent_false<P>,
                "not a system parameter: use Query<...>, Single<...>, Res<T>, ResMut<T>, std::optional<Res<T>>, "
                "Commands, MessageReader<M>, MessageWriter<M>, RemovedComponents<T>, Local<T>, World&, On<...> "
                "or a type with a static from_params");
  struct State {};
  using Item = P;
};

namespace detail {
[[noreturn]] void throw_system_error(const SystemMeta& meta, std::string_view what, std::string_view type);
}

// Keyed on World without the reference because param_t strips it from the signature. Item puts the
// reference back, so the item tuple refers to the world and does not copy it.
template <>
struct Param<World> {
  struct State {};
  using Item = World&;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World&, SystemMeta&) { return true; }
  static Item get(State&, World& w, SystemMeta&) { return w; }
  static void apply(State&, World&) {}
};

template <class... Ts>
struct Param<Query<Ts...>> {
  // The cache outlives the Query of a single run, which gets only a raw pointer to it, so what one
  // run stored there is at hand in the next.
  struct State {
    std::unique_ptr<typename Query<Ts...>::AlignCache> cache = std::make_unique<typename Query<Ts...>::AlignCache>();
  };
  using Item = Query<Ts...>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World&, SystemMeta&) { return true; }
  static Item get(State& s, World& w, SystemMeta& m) { return Query<Ts...>(&w, m.last_run, m.this_run, s.cache.get()); }
  static void apply(State&, World&) {}
};

template <class... Ts>
struct Param<Single<Ts...>> {
  struct State {};
  using Item = Single<Ts...>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World& w, SystemMeta& m) {
    // False, not an exception: zero or several matches are an ordinary state of the world and only
    // skip this run.
    return bool(Query<Ts...>(&w, m.last_run, m.this_run).single());
  }
  static Item get(State&, World& w, SystemMeta& m) {
    // Runs the query a second time and dereferences without a check, so it must follow a
    // successful validate with no change to the world between them.
    return Single<Ts...>(*Query<Ts...>(&w, m.last_run, m.this_run).single());
  }
  static void apply(State&, World&) {}
};

template <>
struct Param<Commands> {
  // Commands issued by the function collect here and touch the world only in apply, after the
  // function has returned. This keeps entities and pools in place while its queries are walking
  // them.
  struct State {
    CommandQueue queue;
  };
  using Item = Commands;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World&, SystemMeta&) { return true; }
  static Item get(State& s, World& w, SystemMeta&) { return Commands(&w, &s.queue); }
  static void apply(State& s, World& w) {
    if (s.queue.empty()) return;
    // Work already pending in the world goes before this system's own commands. An empty queue
    // skips both steps.
    w.flush();
    s.queue.apply(w);
  }
};

template <class T>
struct Param<Res<T>> {
  struct State {};
  using Item = Res<T>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World& w, SystemMeta& m) {
    // Unlike an empty Single, a missing resource throws, naming the system and the type. get
    // relies on this check, as Res dereferences its pointer without testing it.
    if (!w.contains_resource<T>()) detail::throw_system_error(m, "missing resource", type_name<T>());
    return true;
  }
  static Item get(State&, World& w, SystemMeta& m) {
    return Res<T>(w.get_resource_untracked<T>(), w.resource_ticks<T>(), m.last_run, m.this_run);
  }
  static void apply(State&, World&) {}
};

template <class T>
struct Param<ResMut<T>> {
  struct State {};
  using Item = ResMut<T>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World& w, SystemMeta& m) {
    if (!w.contains_resource<T>()) detail::throw_system_error(m, "missing resource", type_name<T>());
    return true;
  }
  static Item get(State&, World& w, SystemMeta& m) {
    // Fetching does not set the change tick here; ResMut does so when the system asks for write
    // access, so a system that only reads through get() leaves the resource unmarked.
    return ResMut<T>(w.get_resource_untracked<T>(), w.resource_ticks<T>(), m.last_run, m.this_run);
  }
  static void apply(State&, World&) {}
};

// std::optional<Res<T>>, std::optional<ResMut<T>>, std::optional<Single<...>>: empty instead of error/skip.
template <class P>
struct Param<std::optional<P>> {
  using Inner = Param<P>;
  using State = typename Inner::State;
  using Item = std::optional<P>;
  static State init(World& w, SystemMeta& m) { return Inner::init(w, m); }
  // Absence is no failure for an optional, so the decision moves to get. Calling the inner
  // validate here would throw for a missing resource or skip the run for an empty Single.
  static bool validate(State&, World&, SystemMeta&) { return true; }
  static Item get(State& s, World& w, SystemMeta& m) {
    // Single has a member type Item while Res and ResMut have none, which is what picks the
    // branch. A Single can be tested with its own validate; for a resource that would throw, so
    // present asks the world instead.
    if constexpr (requires { typename P::Item; }) {  // Single
      if (!Inner::validate(s, w, m)) return std::nullopt;
      return Inner::get(s, w, m);
    } else {
      if (!present(w)) return std::nullopt;
      return Inner::get(s, w, m);
    }
  }
  // Defined below, once optional_res_type can name the resource type. It is instantiated only
  // where it is used, so std::optional<Single<...>>, which has no such type, still compiles.
  static bool present(World& w);
  static void apply(State& s, World& w) { Inner::apply(s, w); }
};
// Left undefined for other types: an optional around something that is neither a Single nor a
// resource fails to compile here.
template <class T>
struct optional_res_type;
template <class T>
struct optional_res_type<Res<T>> {
  using type = T;
};
template <class T>
struct optional_res_type<ResMut<T>> {
  using type = T;
};
template <class P>
bool Param<std::optional<P>>::present(World& w) {
  return w.contains_resource<typename optional_res_type<P>::type>();
}

template <class T>
struct Param<Local<T>> {
  struct State {
    // make_unique value-initializes, so a Local<int> starts at 0. T needs a default constructor.
    std::unique_ptr<T> value = std::make_unique<T>();
  };
  using Item = Local<T>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World&, SystemMeta&) { return true; }
  static Item get(State& s, World&, SystemMeta&) { return Local<T>(s.value.get()); }
  static void apply(State&, World&) {}
};

template <class M>
struct Param<MessageReader<M>> {
  struct State {
    // Belongs to one system and moves on only as that system reads, so messages left unread in one
    // run are offered again in the next while the queue still holds them.
    MessageCursor cursor;
  };
  using Item = MessageReader<M>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World& w, SystemMeta& m) {
    if (!w.contains_resource<Messages<M>>())
      detail::throw_system_error(m, "message type not registered", type_name<M>());
    return true;
  }
  static Item get(State& s, World& w, SystemMeta&) {
    return MessageReader<M>(w.get_resource_untracked<Messages<M>>(), &s.cursor);
  }
  static void apply(State&, World&) {}
};

template <class M>
struct Param<MessageWriter<M>> {
  struct State {};
  using Item = MessageWriter<M>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World& w, SystemMeta& m) {
    // get below passes the resource on unchecked, so the queue for M has to exist before a system
    // that writes it runs.
    if (!w.contains_resource<Messages<M>>())
      detail::throw_system_error(m, "message type not registered", type_name<M>());
    return true;
  }
  static Item get(State&, World& w, SystemMeta&) { return MessageWriter<M>(w.get_resource_mut<Messages<M>>()); }
  static void apply(State&, World&) {}
};

template <class T>
struct Param<RemovedComponents<T>> {
  struct State {
    MessageCursor cursor;
  };
  using Item = RemovedComponents<T>;
  static State init(World& w, SystemMeta&) {
    // Start at the present: removals before the system existed are not reported.
    State s;
    auto& pool = w.pool_or_create<T>();
    // The pool records removals only while this count is above zero; without it the queue would
    // stay empty and the reader would see nothing.
    ++pool.removed_readers;
    // "The present" is the system's first run, when states are created, not the moment the system
    // was made.
    s.cursor.next = pool.removed.next_id();
    return s;
  }
  static bool validate(State&, World&, SystemMeta&) { return true; }
  // The pool is looked up anew each run, while the position lives in the cursor, so an entity
  // reported once is not reported again.
  static Item get(State& s, World& w, SystemMeta&) {
    return RemovedComponents<T>(&w.pool_or_create<T>().removed, &s.cursor);
  }
  static void apply(State&, World&) {}
};

// ---- function signature deduction

namespace detail {
// Anything with a call operator, a lambda above all, is read through the type of its operator().
// That must be one plain function: a generic lambda or an overloaded operator() has no single
// address and does not compile.
template <class F>
struct fn_traits : fn_traits<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
  using ret = R;
  using args = std::tuple<A...>;
};
// Since C++17 noexcept is part of a function's type, so these forms need their own matches. Each
// of them folds into the plain pointer form, the only one that defines ret and args.
template <class R, class... A>
struct fn_traits<R (*)(A...) noexcept> : fn_traits<R (*)(A...)> {};
template <class R, class... A>
struct fn_traits<R(A...)> : fn_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...)> : fn_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...) const> : fn_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...) noexcept> : fn_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...) const noexcept> : fn_traits<R (*)(A...)> {};

// Makes "Res<T>", "const Res<T>&" and "World&" find the same Param specialization whichever way
// the function takes them.
template <class A>
using param_t = std::remove_cvref_t<A>;

std::string function_pointer_name(const void* fn);
// Demangled name of a function in the executable (without parameters), empty when unknown.
std::string symbol_name(const void* fn);

// Two systems made from the same closure type share a key even if their captures differ, so
// ordering against one matches both. Free functions are told apart by address.
template <class F>
SystemKey key_of(const F& f) {
  using D = std::decay_t<F>;
  if constexpr (std::is_pointer_v<D>)
    return SystemKey{1, std::uint64_t(reinterpret_cast<std::uintptr_t>(f))};
  else
    return SystemKey{2, std::uint64_t(type_id<D>())};
}
template <class F>
std::string name_of(const F& f) {
  using D = std::decay_t<F>;
  if constexpr (std::is_pointer_v<D>)
    return function_pointer_name(reinterpret_cast<const void*>(f));
  else
    return std::string(type_name<D>());
}
}  // namespace detail

// ---- parameters built from parameters

// A type becomes a parameter by naming what it is built from: the parameters of its static `from_params`,
// fetched as a system's are. Their states, checks (a missing resource is an error, an empty Single skips the
// run) and deferred work are the parts', so the type reads and writes exactly what its parts do.
template <class P>
concept BuiltFromParams = requires {
  &P::from_params;
};

namespace detail {
template <class P, class Args = typename fn_traits<decltype(&P::from_params)>::args>
struct BuiltParam;
// Forwards each step to the parts in turn. A part may itself be built from parameters, since it
// goes through Param again.
template <class P, class... A>
struct BuiltParam<P, std::tuple<A...>> {
  using State = std::tuple<typename Param<param_t<A>>::State...>;
  using Item = P;
  using Seq = std::index_sequence_for<A...>;
  static State init(World& w, SystemMeta& m) { return State{Param<param_t<A>>::init(w, m)...}; }
  static bool validate(State& s, World& w, SystemMeta& m) { return validate(s, w, m, Seq{}); }
  static Item get(State& s, World& w, SystemMeta& m) { return get(s, w, m, Seq{}); }
  static void apply(State& s, World& w) { apply(s, w, Seq{}); }

 private:
  template <std::size_t... I>
  static bool validate(State& s, World& w, SystemMeta& m, std::index_sequence<I...>) {
    // Stops at the first part that refuses, just as a system's own check does.
    return (Param<param_t<A>>::validate(std::get<I>(s), w, m) && ...);
  }
  template <std::size_t... I>
  static Item get(State& s, World& w, SystemMeta& m, std::index_sequence<I...>) {
    // Braces make the parts be fetched from left to right. The tuple ends with this call, so P may
    // copy the items it is given but must not keep a reference to one of them.
    std::tuple<typename Param<param_t<A>>::Item...> items{Param<param_t<A>>::get(std::get<I>(s), w, m)...};
    return P::from_params(std::get<I>(items)...);
  }
  template <std::size_t... I>
  static void apply(State& s, World& w, std::index_sequence<I...>) {
    (Param<param_t<A>>::apply(std::get<I>(s), w), ...);
  }
};
}  // namespace detail

// More constrained than the primary template, so it wins for a type with a from_params. An
// overloaded from_params has no single address, fails the concept and ends at the static_assert.
template <BuiltFromParams P>
struct Param<P> : detail::BuiltParam<P> {};

template <class F, class Args = typename detail::fn_traits<std::decay_t<F>>::args>
class FunctionSystem;

// The second argument exists only to unpack the signature into A..., from which the states, the
// items and the call are all expanded in the same order.
template <class F, class... A>
class FunctionSystem<F, std::tuple<A...>> final : public SystemBase {
  using Ret = typename detail::fn_traits<F>::ret;
  using States = std::tuple<typename Param<detail::param_t<A>>::State...>;
  using Seq = std::index_sequence_for<A...>;

 public:
  explicit FunctionSystem(F f) : f_(std::move(f)) {
    key_ = detail::key_of(f_);
    if constexpr (std::is_pointer_v<F>) {
      // Only the resolver and the address are kept here; reading the executable's symbols waits
      // until somebody asks for the name. A closure's name comes from its type at once.
      meta_.name_fn = &detail::function_pointer_name;
      meta_.name_arg = reinterpret_cast<const void*>(f_);
    } else {
      meta_.name = detail::name_of(f_);
    }
  }

  bool run(World& w, TriggerContext* trigger = nullptr) override {
    w.flush();
    // States are made on the first run and then kept, so they are built against a flushed world
    // and Local values and cursors carry over from run to run.
    if (!states_) states_.emplace(Param<detail::param_t<A>>::init(w, meta_)...);
    // Must precede validate and the fetch, since both build queries and resource handles from this
    // window.
    meta_.this_run = w.increment_change_tick();
    meta_.trigger = trigger;
    if (!validate(w, Seq{})) {
      skipped_ = true;
      // last_run is left as it was, so what changed during skipped runs is still new to the next
      // run that goes ahead. With last_run 10 and a skip at 14, a change at 12 is seen by a later
      // run at 20.
      w.increment_change_tick();
      return false;
    }
    skipped_ = false;
    bool result = call(w, Seq{});
    // The next run's window begins right after this run's tick, so no change is reported twice or
    // lost between them.
    meta_.last_run = meta_.this_run;
    // Moves the world past this run's tick before the commands are applied, so that their effects
    // can be told from writes made during the run and fall into this system's next window.
    w.increment_change_tick();
    meta_.trigger = nullptr;
    apply(w, Seq{});
    return result;
  }

 private:
  template <std::size_t... I>
  bool validate(World& w, std::index_sequence<I...>) {
    // Checks go from left to right and stop at the first false. With (Single<X>, Res<Y>) and no X,
    // the run is skipped before a missing Y can throw.
    return (Param<detail::param_t<A>>::validate(std::get<I>(*states_), w, meta_) && ...);
  }
  template <std::size_t... I>
  bool call(World& w, std::index_sequence<I...>) {
    // Items are held here for the whole call and passed as lvalues, so a function may take them by
    // value, by reference or by const reference.
    std::tuple<typename Param<detail::param_t<A>>::Item...> items{
        Param<detail::param_t<A>>::get(std::get<I>(*states_), w, meta_)...};
    if constexpr (std::is_same_v<Ret, void>) {
      std::invoke(f_, std::get<I>(items)...);
      return true;
    } else {
      // The function's result is converted to bool, so a return type other than void must allow
      // that.
      return bool(std::invoke(f_, std::get<I>(items)...));
    }
  }
  template <std::size_t... I>
  void apply(World& w, std::index_sequence<I...>) {
    (Param<detail::param_t<A>>::apply(std::get<I>(*states_), w), ...);
  }

  F f_;
  // Empty until the first run; validate, call and apply dereference it without a check.
  std::optional<States> states_;
};

template <class F>
std::unique_ptr<SystemBase> make_system(F&& f) {
  using D = std::decay_t<F>;
  // Decay turns a function name into a pointer and a lambda into its own type, so the system owns
  // a copy or moved value and does not depend on the argument's lifetime.
  return std::make_unique<FunctionSystem<D>>(D(std::forward<F>(f)));
}

template <class F>
decltype(auto) World::run_system_once(F&& f) {
  using D = std::decay_t<F>;
  using Ret = typename detail::fn_traits<D>::ret;
  // run reports just a bool, so a function with another return type would lose its result here.
  static_assert(std::is_same_v<Ret, void> || std::is_same_v<Ret, bool>,
                "run_system_once supports functions returning void or bool");
  // The system lives for this call only: Local values start fresh, last_run is 0 so existing
  // changes count as new, and a RemovedComponents reader starts at the present and finds nothing
  // from before. For a bool function, false can also mean that the run was skipped.
  FunctionSystem<D> sys{D(std::forward<F>(f))};
  if constexpr (std::is_same_v<Ret, bool>)
    return sys.run(*this);
  else
    sys.run(*this);
}

}  // namespace tw::ecs
