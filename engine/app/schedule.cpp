/*
 * Turns nested system configurations into flat lists and runs the systems in a sorted order.
 * add_systems and configure_sets only record entries, sets and chain edges and mark the schedule
 * dirty. build then resolves set membership, derives ordering edges, sorts, and notes which
 * conditional sets gate each system. run and ordered_names call build first when the schedule is
 * dirty. Conditions are instantiated at registration, and run caches the verdict of a set for one
 * pass.
 */
#include "app/schedule.hpp"

#include <algorithm>
#include <queue>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

namespace tw::app {

namespace detail {
namespace {
// The node is a shared recipe. make() builds fresh operand instances, so two attachments of one
// combined condition never share change detection.
struct AndNode final : Condition::Node {
  Condition a, b;
  struct Inst final : Condition::Instance {
    std::unique_ptr<Condition::Instance> a, b;
    bool eval(World& w) override { return a->eval(w) && b->eval(w); }
  };
  std::unique_ptr<Condition::Instance> make() const override {
    auto i = std::make_unique<Inst>();
    i->a = a.instantiate();
    i->b = b.instantiate();
    return i;
  }
};
struct OrNode final : Condition::Node {
  Condition a, b;
  struct Inst final : Condition::Instance {
    std::unique_ptr<Condition::Instance> a, b;
    bool eval(World& w) override { return a->eval(w) || b->eval(w); }
  };
  std::unique_ptr<Condition::Instance> make() const override {
    auto i = std::make_unique<Inst>();
    i->a = a.instantiate();
    i->b = b.instantiate();
    return i;
  }
};
struct NotNode final : Condition::Node {
  Condition a;
  struct Inst final : Condition::Instance {
    std::unique_ptr<Condition::Instance> a;
    bool eval(World& w) override { return !a->eval(w); }
  };
  std::unique_ptr<Condition::Instance> make() const override {
    auto i = std::make_unique<Inst>();
    i->a = a.instantiate();
    return i;
  }
};
}  // namespace

std::shared_ptr<const Condition::Node> and_node(Condition a, Condition b) {
  auto n = std::make_shared<AndNode>();
  n->a = std::move(a);
  n->b = std::move(b);
  return n;
}
std::shared_ptr<const Condition::Node> or_node(Condition a, Condition b) {
  auto n = std::make_shared<OrNode>();
  n->a = std::move(a);
  n->b = std::move(b);
  return n;
}
std::shared_ptr<const Condition::Node> not_node(Condition a) {
  auto n = std::make_shared<NotNode>();
  n->a = std::move(a);
  return n;
}
}  // namespace detail

// Registers one tree node depth-first. inherited holds the anonymous sets of the enclosing groups,
// outermost first; ids returns the indices of the systems below this node, which the caller needs
// for chaining.
void Schedule::add_node(SystemConfigs::Node& n, const std::vector<SetKey>& inherited, std::vector<std::size_t>& ids) {
  std::vector<SetKey> sets = inherited;
  if (n.system) {
    Entry e;
    e.system = std::move(n.system);
    for (const SetKey& s : n.in_sets) sets.push_back(s);
    e.sets = std::move(sets);
    for (auto& c : n.conditions) e.conditions.push_back(c.instantiate());
    e.before = n.before;
    e.after = n.after;
    ids.push_back(systems_.size());
    systems_.push_back(std::move(e));
    return;
  }
  // A group is an anonymous set: its conditions run once for the group, its ordering applies to all members.
  SetKey anon{detail::kAnonymousSet, next_anon_++};
  SetInfo& info = sets_[anon];
  for (auto& c : n.conditions) info.conditions.push_back(c.instantiate());
  info.before = n.before;
  info.after = n.after;
  // The group's own sets become parents of the anonymous set, and members reach them through the
  // closure in build().
  info.parents = n.in_sets;
  sets.push_back(anon);
  std::vector<std::vector<std::size_t>> per_child;
  for (auto& c : n.children) {
    std::vector<std::size_t> child_ids;
    add_node(c, sets, child_ids);
    per_child.push_back(child_ids);
    ids.insert(ids.end(), child_ids.begin(), child_ids.end());
  }
  // Chaining links every system of one child to every system of the next. Children holding {0, 1}
  // and {2} give the edges 0 to 2 and 1 to 2, and none between 0 and 1.
  if (n.chained)
    for (std::size_t i = 1; i < per_child.size(); ++i)
      for (std::size_t a : per_child[i - 1])
        for (std::size_t b : per_child[i]) edges_.push_back({a, b});
}

void Schedule::add_systems(SystemConfigs configs) {
  std::vector<std::size_t> ids;
  add_node(configs.root(), {}, ids);
  dirty_ = true;
}

void Schedule::configure_sets(SetConfigs c) {
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    SetInfo& info = sets_[c.keys[i]];
    // Each key gets its own instance, so a condition given to two sets is evaluated separately for
    // each. Repeated calls for one key add to its record and replace nothing.
    for (auto& cond : c.conditions) info.conditions.push_back(cond.instantiate());
    info.parents.insert(info.parents.end(), c.in_sets.begin(), c.in_sets.end());
    info.before.insert(info.before.end(), c.before_.begin(), c.before_.end());
    info.after.insert(info.after.end(), c.after_.begin(), c.after_.end());
    if (c.chained && i + 1 < c.keys.size()) info.before.push_back(c.keys[i + 1]);
  }
  dirty_ = true;
}

void Schedule::build() {
  const std::size_t n = systems_.size();
  // Closure of set membership: direct sets, their parents, and the system's own identity.
  std::vector<std::vector<SetKey>> closure(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::set<SetKey> seen;
    std::vector<SetKey> stack = systems_[i].sets;
    ecs::SystemKey k = systems_[i].system->key();
    // With its own key among its sets, a system can be the target of before() or after() through
    // the same lookup as a named set.
    stack.push_back(SetKey{k.kind, k.value});
    while (!stack.empty()) {
      SetKey s = stack.back();
      stack.pop_back();
      // Also ends the walk when sets are parents of each other.
      if (!seen.insert(s).second) continue;
      closure[i].push_back(s);
      auto it = sets_.find(s);
      if (it != sets_.end())
        for (const SetKey& p : it->second.parents) stack.push_back(p);
    }
  }
  std::map<SetKey, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < n; ++i)
    for (const SetKey& s : closure[i]) members[s].push_back(i);

  std::vector<std::set<std::size_t>> out(n);
  std::vector<std::size_t> indeg(n, 0);
  auto edge = [&](std::size_t a, std::size_t b) {
    // Self-edges are dropped, since a system may belong to the very set it is ordered against. The
    // insert test keeps a pair stated twice from raising indeg twice, as the sort lowers it once
    // per pair.
    if (a != b && out[a].insert(b).second) ++indeg[b];
  };
  auto edges_to = [&](const std::vector<std::size_t>& from, const SetKey& target, bool before) {
    auto m = members.find(target);
    // A target without members adds no constraint and is not an error.
    if (m == members.end()) return;
    for (std::size_t a : from)
      for (std::size_t b : m->second) before ? edge(a, b) : edge(b, a);
  };
  for (auto [a, b] : edges_) edge(a, b);
  for (std::size_t i = 0; i < n; ++i) {
    for (const SetKey& t : systems_[i].before) edges_to({i}, t, true);
    for (const SetKey& t : systems_[i].after) edges_to({i}, t, false);
  }
  for (auto& [key, info] : sets_) {
    auto m = members.find(key);
    if (m == members.end()) continue;
    for (const SetKey& t : info.before) edges_to(m->second, t, true);
    for (const SetKey& t : info.after) edges_to(m->second, t, false);
  }
  // Kahn's algorithm; ties go to registration order.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (!indeg[i]) ready.push(i);
  order_.clear();
  while (!ready.empty()) {
    std::size_t i = ready.top();
    ready.pop();
    order_.push_back(i);
    for (std::size_t b : out[i])
      if (--indeg[b] == 0) ready.push(b);
  }
  // Systems left with a nonzero indeg are on a cycle or wait behind one, so names may list both.
  // The throw leaves dirty_ set, and the next run sorts again.
  if (order_.size() != n) {
    std::string names;
    for (std::size_t i = 0; i < n; ++i)
      if (indeg[i]) names += (names.empty() ? "" : ", ") + systems_[i].system->name();
    order_.clear();
    throw std::runtime_error(fmt::format("schedule {}: ordering cycle among systems: {}", name_, names));
  }
  // Sets with conditions each system must pass, outermost first as discovered.
  set_order_.clear();
  // Gives each conditional set one slot in set_order_, shared by its members, so run can cache a
  // verdict per slot.
  std::map<SetKey, std::size_t> cond_index;
  for (std::size_t i = 0; i < n; ++i) {
    systems_[i].condition_sets.clear();
    // The walk meets inner groups before the groups around them; reading it backwards puts the
    // outer conditions first.
    for (auto it = closure[i].rbegin(); it != closure[i].rend(); ++it) {
      auto s = sets_.find(*it);
      if (s == sets_.end() || s->second.conditions.empty()) continue;
      auto [ci, fresh] = cond_index.try_emplace(*it, set_order_.size());
      if (fresh) set_order_.push_back(&s->second);
      systems_[i].condition_sets.push_back(ci->second);
    }
  }
  dirty_ = false;
}

std::vector<std::string> Schedule::ordered_names() {
  if (dirty_) build();
  std::vector<std::string> out;
  for (std::size_t i : order_) out.push_back(systems_[i].system->name());
  return out;
}

void Schedule::run(World& w) {
  if (running_) throw std::logic_error(fmt::format("schedule {} is already running", name_));
  if (dirty_) build();
  running_ = true;
  // Clears running_ even when a system throws; otherwise the schedule would refuse each later run.
  struct Guard {
    bool* r;
    ~Guard() { *r = false; }
  } guard{&running_};
  // -1 means not yet evaluated, 0 refused, 1 passed. Evaluation waits for the set's first member,
  // so systems earlier in the order can still affect the result.
  std::vector<signed char> set_result(set_order_.size(), -1);
  const std::vector<std::size_t> order = order_;  // systems added while running join the next run
  for (std::size_t idx : order) {
    Entry& e = systems_[idx];
    bool ok = true;
    for (std::size_t si : e.condition_sets) {
      if (set_result[si] < 0) {
        bool r = true;
        for (auto& c : set_order_[si]->conditions) r = c->eval(w) && r;  // every condition sees this run
        set_result[si] = r ? 1 : 0;
      }
      ok = ok && set_result[si] == 1;
    }
    // eval stands left of && so that it runs even after a refusal; the other way round, a blocked
    // system's conditions would miss this run.
    for (auto& c : e.conditions) ok = c->eval(w) && ok;
    if (!ok) continue;
    e.system->run(w);
  }
}

Schedule& Schedules::get_or_create(const ScheduleLabel& l) {
  auto it = map_.find(std::string_view(l.name));
  // The label's text is copied into the map key and the schedule name, so the schedule does not
  // depend on the label's lifetime.
  if (it == map_.end()) it = map_.emplace(l.name, std::make_unique<Schedule>(l.name)).first;
  return *it->second;
}

Schedule* Schedules::get(const ScheduleLabel& l) {
  auto it = map_.find(std::string_view(l.name));
  return it == map_.end() ? nullptr : it->second.get();
}

void run_schedule(World& w, const ScheduleLabel& l) {
  auto* s = w.get_resource_untracked<Schedules>();
  if (!s) return;
  if (Schedule* sch = s->get(l)) sch->run(w);
}

}  // namespace tw::app
