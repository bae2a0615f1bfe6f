#pragma once
// Run conditions over this copy's side of the connection.
//
//   app.add_systems(Update, systems(simulate).run_if(!tw::replication::client_connected()));
#include "app/app.hpp"

namespace tw::replication {

// This copy is a client connected to a host, straight from the transport. Simulation that the host's
// replication drives stays off under !client_connected().
app::Condition client_connected();

}  // namespace tw::replication
