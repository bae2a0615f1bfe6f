#include "settings/ui/building_blocks.hpp"
#include <gtest/gtest.h>
