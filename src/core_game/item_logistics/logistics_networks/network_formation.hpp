#pragma once
// Joining a placed building to the belt network: a belt starts, extends or merges segments; a machine-like
// building becomes the source of the segment its output faces and the sink of the one its input faces.
#include "ecs/ecs.hpp"

namespace tarn {

// Runs for the building that just received BeltConnectableThingAdded. Does nothing on a connected client or
// for a building without the geometry components. Each run's changes are made before it returns, so the next
// building of a drag sees them.
void on_connectable_placement(tw::ecs::World& world, tw::ecs::Entity placed);

}  // namespace tarn
