#include "settings/file.hpp"
#include <gtest/gtest.h>
