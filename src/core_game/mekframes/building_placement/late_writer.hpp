#pragma once
// A message writer whose queue is required only when something is sent: a system that sends only on a player's
// action (placing, deleting) still runs in worlds that never registered the message.
//
//   void place(LateWriter<PlaceBuildingMessage> out) { if (released) out.write(m); }
#include "ecs/ecs.hpp"

namespace tarn {

template <class M>
class LateWriter {
 public:
  explicit LateWriter(tw::ecs::Messages<M>* queue) : queue_(queue) {}
  void write(M m) {
    if (!queue_)
      tw::ecs::detail::throw_missing_resource("LateWriter (message not registered)", tw::ecs::type_name<M>());
    queue_->write(std::move(m));
  }

 private:
  tw::ecs::Messages<M>* queue_;
};

}  // namespace tarn

template <class M>
struct tw::ecs::Param<tarn::LateWriter<M>> {
  struct State {};
  using Item = tarn::LateWriter<M>;
  static State init(World&, SystemMeta&) { return {}; }
  static bool validate(State&, World&, SystemMeta&) { return true; }
  static Item get(State&, World& w, SystemMeta&) { return Item(w.get_resource_mut<Messages<M>>()); }
  static void apply(State&, World&) {}
};
