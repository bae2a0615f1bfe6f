/*
 * Builds an error from its kind and that kind's name.
 */
#include "serial/wire.hpp"

namespace tw::serial::wire {

Error make_error(ErrorKind kind) { return Error(kind, error_kind_name(kind)); }

}  // namespace tw::serial::wire
