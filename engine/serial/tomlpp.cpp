// The one compiled copy of toml++ (configuration in tomlpp.hpp).
#define TOML_IMPLEMENTATION
#include "serial/tomlpp.hpp"
