#include "networking/replication_order/replication_order.hpp"

#include <numeric>
#include <stdexcept>
#include <string>

#include "replication/replication.hpp"

namespace tarn {

std::array<std::size_t, kReplicationSlotCount> ReplicationSlots::identity_order() {
  std::array<std::size_t, kReplicationSlotCount> o{};
  std::iota(o.begin(), o.end(), std::size_t{0});
  return o;
}

void ReplicationOrderPlugin::build(tw::app::App& app) const { app.init_resource<ReplicationSlots>(); }

void ReplicationOrderPlugin::finish(tw::app::App& app) const { apply_replication_slots(app); }

void fill_replication_slot(tw::app::App& app, ReplicationSlot slot, SlotRegistration registration) {
  if (!app.is_plugin_added<ReplicationOrderPlugin>()) app.add_plugins(ReplicationOrderPlugin{});
  auto& slots = app.world().resource_mut<ReplicationSlots>();
  const auto i = static_cast<std::size_t>(slot);
  if (slots.fills[i]) throw std::logic_error("replication slot " + std::to_string(i) + " filled twice");
  slots.fills[i] = registration;
  // A plug-in added after the first update registers at once, behind everything registered before.
  if (slots.applied) registration(app);
}

void apply_replication_slots(tw::app::App& app) {
  auto* slots = app.world().get_resource_mut<ReplicationSlots>();
  // An app without the replication layer (a headless feature test) replicates nothing.
  if (!slots || slots->applied || !app.world().contains_resource<tw::replication::ReplicationRegistry>()) return;
  slots->applied = true;
  // Copied out: a registration may touch the world's resources.
  const auto fills = slots->fills;
  const auto order = slots->order;
  for (std::size_t i : order)
    if (fills[i]) fills[i](app);
}

}  // namespace tarn
