/*
 * Defines how callers describe systems, sets and conditions, and the Schedule that stores and runs
 * them. Functions, tuples and nested groups become a tree of SystemConfigs nodes, and set names,
 * tags and functions are all reduced to SetKey so that ordering uses one kind of target. A
 * Condition is an immutable shared recipe from which each attachment makes its own stateful
 * instance. Configurations are move-only and are consumed by Schedule::add_systems, after which
 * the schedule owns the systems.
 */
#pragma once
// Schedules: ordered lists of systems with sets, ordering constraints and run conditions.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/ecs.hpp"

namespace tw::app {

using ecs::World;

// ---- set keys: system sets (enum values or empty tag types), system identities and anonymous groups

struct SetKey {
  // Keeps the key spaces apart: equal values under different kinds never match.
  std::uint64_t kind = 0;
  std::uint64_t value = 0;
  friend bool operator==(const SetKey&, const SetKey&) = default;
  friend bool operator<(const SetKey& a, const SetKey& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.value < b.value;
  }
};

namespace detail {
inline constexpr std::uint64_t kAnonymousSet = 3;
// Added to the type id, so a type with id 5 gets kind 0x105 and set types start above
// kAnonymousSet.
inline constexpr std::uint64_t kUserSetBase = 0x100;
template <class T>
concept callable_object = requires {
  &std::decay_t<T>::operator();
};
}  // namespace detail

// set_key(MySets::Update), set_key(MyTag{}), set_key(some_system_function), set_key(lambda)
template <class T>
SetKey set_key(const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, SetKey>) {
    return v;
  } else if constexpr (std::is_enum_v<D>) {
    // The enum type goes into kind and the enumerator into value, so enumerators of two enums with
    // the same number stay distinct.
    return SetKey{detail::kUserSetBase + ecs::type_id<D>(), std::uint64_t(std::underlying_type_t<D>(v))};
  } else if constexpr (std::is_pointer_v<D> || std::is_function_v<std::remove_pointer_t<D>> ||
                       detail::callable_object<D>) {
    // A function or lambda names a system, and its key takes the same form that build() adds for
    // each system's own identity.
    ecs::SystemKey k = ecs::detail::key_of(v);
    return SetKey{k.kind, k.value};
  } else {
    static_assert(std::is_empty_v<D>, "a system set is an enum value or an empty tag type");
    return SetKey{detail::kUserSetBase + ecs::type_id<D>(), 0};
  }
}

// ---- run conditions

class Condition;
namespace detail {
// The return type must be exactly bool; a function returning int is not accepted as a condition.
template <class D>
struct returns_bool : std::false_type {};
template <class D>
requires callable_object<D>
struct returns_bool<D> : std::is_same<typename ecs::detail::fn_traits<D>::ret, bool> {
};
template <class R, class... A>
struct returns_bool<R (*)(A...)> : std::is_same<R, bool> {};
template <class R, class... A>
struct returns_bool<R(A...)> : std::is_same<R, bool> {};
// Condition itself is excluded so that copying one uses its copy constructor and not the
// converting template.
template <class D>
concept condition_function = !std::is_same_v<D, Condition> && returns_bool<D>::value;
}  // namespace detail

// A condition is a read-only system returning bool. Each place it is attached keeps its own instance, so its
// change detection ("changed since the last check") is its own. Combine with &&, || and !.
class Condition {
 public:
  struct Instance {
    virtual ~Instance() = default;
    virtual bool eval(World& w) = 0;
  };
  // Nodes are const and shared between copies of a Condition, so state that changes between
  // evaluations belongs in an Instance.
  struct Node {
    virtual ~Node() = default;
    virtual std::unique_ptr<Instance> make() const = 0;
  };
  Condition() = default;
  explicit Condition(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  // From any system function returning bool.
  template <class F>
  requires detail::condition_function<std::decay_t<F>> Condition(F f);
  // Requires a node. A default-constructed Condition has none, which operator bool reveals.
  std::unique_ptr<Instance> instantiate() const { return node_->make(); }
  explicit operator bool() const noexcept { return bool(node_); }

  // Short-circuit: the right side is not evaluated when the left decides.
  friend Condition operator&&(Condition a, Condition b);
  friend Condition operator||(Condition a, Condition b);
  friend Condition operator!(Condition a);

 private:
  std::shared_ptr<const Node> node_;
};

namespace detail {
template <class F>
struct SystemCondition final : Condition::Node {
  F f;
  explicit SystemCondition(F fn) : f(std::move(fn)) {}
  struct Inst final : Condition::Instance {
    std::unique_ptr<ecs::SystemBase> sys;
    bool eval(World& w) override { return sys->run(w); }
  };
  std::unique_ptr<Condition::Instance> make() const override {
    auto i = std::make_unique<Inst>();
    // Copies f, because make() is const and may be called many times: a condition on three sets
    // yields three systems.
    i->sys = ecs::make_system(F(f));
    return i;
  }
};
std::shared_ptr<const Condition::Node> and_node(Condition a, Condition b);
std::shared_ptr<const Condition::Node> or_node(Condition a, Condition b);
std::shared_ptr<const Condition::Node> not_node(Condition a);
}  // namespace detail

// Not explicit, so run_if accepts a plain function or lambda. The body stands here because
// SystemCondition needs Condition to be complete.
template <class F>
requires detail::condition_function<std::decay_t<F>> Condition::Condition(F f)
    : node_(std::make_shared<detail::SystemCondition<std::decay_t<F>>>(std::move(f))) {}

inline Condition operator&&(Condition a, Condition b) {
  return Condition(detail::and_node(std::move(a), std::move(b)));
}
inline Condition operator||(Condition a, Condition b) { return Condition(detail::or_node(std::move(a), std::move(b))); }
inline Condition operator!(Condition a) { return Condition(detail::not_node(std::move(a))); }
// Takes plain functions too. Between two function names, && would be the built-in operator on
// pointers, while here each is first converted to a Condition.
inline Condition and_(Condition a, Condition b) { return std::move(a) && std::move(b); }
inline Condition or_(Condition a, Condition b) { return std::move(a) || std::move(b); }
inline Condition not_(Condition a) { return !std::move(a); }

// ---- system configuration

class SystemConfigs {
 public:
  // Either a leaf with system set or a group with children. add_node tests system first, so
  // children and chained matter only in groups. An empty group is valid and adds no systems.
  struct Node {
    std::unique_ptr<ecs::SystemBase> system;  // leaf
    std::vector<Node> children;               // group
    bool chained = false;
    std::vector<Condition> conditions;
    std::vector<SetKey> in_sets, before, after;
  };

  SystemConfigs() = default;
  explicit SystemConfigs(Node n) : root_(std::move(n)) {}

  // Runs the members one after another, in the given order.
  SystemConfigs& chain() & {
    // Only direct children are ordered: systems(a, systems(b, c)).chain() runs a before b and c,
    // but leaves b and c free between themselves.
    root_.chained = true;
    return *this;
  }
  // The overload for temporaries returns an rvalue, so a whole call chain can be passed by value
  // to add_systems although the node cannot be copied.
  SystemConfigs&& chain() && {
    root_.chained = true;
    return std::move(*this);
  }
  // Condition for the whole group, evaluated once per schedule run (or for the single system).
  SystemConfigs& run_if(Condition c) & {
    root_.conditions.push_back(std::move(c));
    return *this;
  }
  SystemConfigs&& run_if(Condition c) && {
    root_.conditions.push_back(std::move(c));
    return std::move(*this);
  }
  template <class S>
  SystemConfigs& in_set(const S& s) & {
    // On a group this names a parent of its anonymous set, so the members join indirectly.
    root_.in_sets.push_back(set_key(s));
    return *this;
  }
  template <class S>
  SystemConfigs&& in_set(const S& s) && {
    root_.in_sets.push_back(set_key(s));
    return std::move(*this);
  }
  template <class S>
  SystemConfigs& before(const S& s) & {
    root_.before.push_back(set_key(s));
    return *this;
  }
  template <class S>
  SystemConfigs&& before(const S& s) && {
    root_.before.push_back(set_key(s));
    return std::move(*this);
  }
  template <class S>
  SystemConfigs& after(const S& s) & {
    root_.after.push_back(set_key(s));
    return *this;
  }
  template <class S>
  SystemConfigs&& after(const S& s) && {
    root_.after.push_back(set_key(s));
    return std::move(*this);
  }

  // Mutable because add_node and into_configs move systems out of the tree; the configuration is
  // used up after that.
  Node& root() noexcept { return root_; }

 private:
  Node root_;
};

template <class F>
SystemConfigs into_configs(F&& f) {
  // Moves even from an lvalue, since the unique_ptr inside cannot be copied; the caller's object
  // is then used up.
  if constexpr (std::is_same_v<std::decay_t<F>, SystemConfigs>) {
    return std::move(f);
  } else if constexpr (ecs::detail::is_tuple<std::decay_t<F>>::value) {
    SystemConfigs::Node n;
    // The comma fold runs left to right, so children keep the tuple order, which chain() and
    // tie-breaking depend on.
    std::apply([&](auto&&... parts) { (n.children.push_back(std::move(into_configs(parts).root())), ...); }, f);
    return SystemConfigs(std::move(n));
  } else {
    SystemConfigs::Node n;
    n.system = ecs::make_system(std::forward<F>(f));
    return SystemConfigs(std::move(n));
  }
}

// A group: systems(a, b, c).chain().run_if(cond).in_set(MySet::X)
template <class... Fs>
SystemConfigs systems(Fs&&... fs) {
  // A single argument gets no wrapping group, so run_if on systems(a) attaches to a itself.
  if constexpr (sizeof...(Fs) == 1) {
    return into_configs(std::forward<Fs>(fs)...);
  } else {
    SystemConfigs::Node n;
    (n.children.push_back(std::move(into_configs(std::forward<Fs>(fs)).root())), ...);
    return SystemConfigs(std::move(n));
  }
}

// Configuration of named sets: configure_sets(Update, sets(A::X).after(A::Y).run_if(c)).
class SetConfigs {
 public:
  std::vector<SetKey> keys;
  bool chained = false;
  std::vector<Condition> conditions;
  std::vector<SetKey> in_sets, before_, after_;

  SetConfigs& chain() {
    // Orders the listed sets themselves: sets(A, B, C).chain() puts A before B and B before C.
    chained = true;
    return *this;
  }
  SetConfigs& run_if(Condition c) {
    conditions.push_back(std::move(c));
    return *this;
  }
  template <class S>
  SetConfigs& in_set(const S& s) {
    in_sets.push_back(set_key(s));
    return *this;
  }
  template <class S>
  SetConfigs& before(const S& s) {
    before_.push_back(set_key(s));
    return *this;
  }
  template <class S>
  SetConfigs& after(const S& s) {
    after_.push_back(set_key(s));
    return *this;
  }
};
template <class... Ss>
SetConfigs sets(const Ss&... s) {
  SetConfigs c;
  (c.keys.push_back(set_key(s)), ...);
  return c;
}

// ---- schedule

class Schedule {
 public:
  explicit Schedule(std::string name = {}) : name_(std::move(name)) {}
  // set_order_ points into this object's own sets_, and the systems and condition instances have a
  // single owner.
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;

  void add_systems(SystemConfigs configs);
  void configure_sets(SetConfigs configs);
  // Runs every system in order; conditions of a set are evaluated once per run, before its first member.
  void run(World& w);
  const std::string& name() const noexcept { return name_; }
  std::size_t system_count() const noexcept { return systems_.size(); }
  // System names in execution order (builds the order if needed).
  std::vector<std::string> ordered_names();
  bool running() const noexcept { return running_; }

 private:
  struct SetInfo {
    std::vector<std::unique_ptr<Condition::Instance>> conditions;
    std::vector<SetKey> parents, before, after;
  };
  struct Entry {
    std::unique_ptr<ecs::SystemBase> system;
    std::vector<SetKey> sets;  // direct membership
    std::vector<std::unique_ptr<Condition::Instance>> conditions;
    std::vector<SetKey> before, after;
    // Filled by build():
    std::vector<std::size_t> condition_sets;  // indices into set_order_
  };
  void add_node(SystemConfigs::Node& n, const std::vector<SetKey>& inherited, std::vector<std::size_t>& ids);
  void build();

  std::string name_;
  std::vector<Entry> systems_;
  // A map, because set_order_ keeps pointers to its values and inserting into a std::map does not
  // move them.
  std::map<SetKey, SetInfo> sets_;
  std::vector<std::pair<std::size_t, std::size_t>> edges_;  // chain edges between systems
  std::vector<std::size_t> order_;
  std::vector<SetInfo*> set_order_;  // sets that carry conditions
  // True from the start and after each add_systems or configure_sets; cleared only at the end of a
  // successful build().
  bool dirty_ = true;
  bool running_ = false;
  std::uint64_t next_anon_ = 1;
};

// ---- labels

struct ScheduleLabel {
  const char* name;
  // Compares the text, as equal names may sit at different addresses.
  friend bool operator==(const ScheduleLabel& a, const ScheduleLabel& b) { return std::string_view(a.name) == b.name; }
};

// The labels are plain names: declaring one creates no schedule, and their sequence here sets no
// running order.
inline constexpr ScheduleLabel PreStartup{"PreStartup"};
inline constexpr ScheduleLabel Startup{"Startup"};
inline constexpr ScheduleLabel PostStartup{"PostStartup"};
inline constexpr ScheduleLabel First{"First"};
inline constexpr ScheduleLabel PreUpdate{"PreUpdate"};
inline constexpr ScheduleLabel StateTransition{"StateTransition"};
inline constexpr ScheduleLabel RunFixedMainLoop{"RunFixedMainLoop"};
inline constexpr ScheduleLabel FixedFirst{"FixedFirst"};
inline constexpr ScheduleLabel FixedPreUpdate{"FixedPreUpdate"};
inline constexpr ScheduleLabel FixedUpdate{"FixedUpdate"};
inline constexpr ScheduleLabel FixedPostUpdate{"FixedPostUpdate"};
inline constexpr ScheduleLabel FixedLast{"FixedLast"};
inline constexpr ScheduleLabel Update{"Update"};
inline constexpr ScheduleLabel SpawnScene{"SpawnScene"};
inline constexpr ScheduleLabel PostUpdate{"PostUpdate"};
inline constexpr ScheduleLabel Last{"Last"};

// All labelled schedules of an app; a resource of its world.
class Schedules {
 public:
  Schedule& get_or_create(const ScheduleLabel& l);
  // Returns null when no schedule has that label, and creates nothing.
  Schedule* get(const ScheduleLabel& l);

 private:
  // Schedules cannot be copied or moved, so they are held by pointer. std::less<> allows lookup by
  // string_view without building a std::string.
  std::map<std::string, std::unique_ptr<Schedule>, std::less<>> map_;
};

// Runs the schedule with that label, if it exists. Usable from exclusive systems.
void run_schedule(World& w, const ScheduleLabel& l);

}  // namespace tw::app
