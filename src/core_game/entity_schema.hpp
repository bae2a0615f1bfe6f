#pragma once
// Entity references in saved, replicated and defined records: the 64-bit form (generation << 32) | ~index.
// One description serves every format; it lives beside the replication layer, which needs it too.
#include "replication/entity_serial.hpp"
