#include "settings/apply.hpp"
#include <gtest/gtest.h>
