/*
 * Checks how parse_label_index turns a glTF sub-asset label such as "Scene12" into the index that
 * follows a given prefix. One table holds spellings that must be accepted. The other holds
 * malformed ones, for which the parser throws an InvariantViolation whose whole text is compared
 * through stop_text.
 */
#include <gtest/gtest.h>

#include "asset/handle.hpp"
#include "core_game/asset_handles/labels.hpp"

namespace tarn {
namespace {

// An accepted label gives "", which matches none of the expected messages, so accepting a
// malformed label fails the comparison. The path passed in has a '#' before its file name as well,
// and the messages must quote it unchanged.
std::string stop_text(std::string_view label, std::string_view prefix) {
  try {
    parse_label_index(label, prefix, "a#b.glb#" + std::string(label));
  } catch (const tw::asset::InvariantViolation& e) {
    return e.what();
  }
  return "";
}

TEST(ParseLabelIndex, AcceptsDecimalIndicesWithOneOptionalPlus) {
  struct Case {
    const char* label;
    const char* prefix;
    std::size_t index;
  };
  // 2^64 - 1 is the largest index a 64-bit std::size_t holds; the next number up is among the
  // stops below.
  for (const Case& c :
       {Case{"Scene0", "Scene", 0}, Case{"Scene12", "Scene", 12}, Case{"Scene+3", "Scene", 3},
        Case{"Scene00", "Scene", 0}, Case{"Material7", "Material", 7}, Case{"Animation4", "Animation", 4},
        Case{"Scene18446744073709551615", "Scene", 18446744073709551615ull}})
    EXPECT_EQ(parse_label_index(c.label, c.prefix, "p"), c.index) << c.label;
}

TEST(ParseLabelIndex, StopsOnMalformedLabels) {
  struct Case {
    const char* label;
    const char* prefix;
    const char* message;
  };
  for (const Case& c : {
           Case{"Scene", "Scene", "Expected numeric index after 'Scene' in 'a#b.glb#Scene', got ''"},
           Case{"Scene-1", "Scene", "Expected numeric index after 'Scene' in 'a#b.glb#Scene-1', got '-1'"},
           Case{"Scene1a", "Scene", "Expected numeric index after 'Scene' in 'a#b.glb#Scene1a', got '1a'"},
           Case{"Scene+", "Scene", "Expected numeric index after 'Scene' in 'a#b.glb#Scene+', got '+'"},
           Case{"Scene++1", "Scene", "Expected numeric index after 'Scene' in 'a#b.glb#Scene++1', got '++1'"},
           Case{"Scene 0", "Scene", "Expected numeric index after 'Scene' in 'a#b.glb#Scene 0', got ' 0'"},
           Case{"Scene18446744073709551616", "Scene",
                "Expected numeric index after 'Scene' in 'a#b.glb#Scene18446744073709551616', got "
                "'18446744073709551616'"},
           Case{"scene0", "Scene", "Expected GLTF label prefix 'Scene' in 'a#b.glb#scene0', got 'scene0'"},
           Case{"Animation0", "Scene", "Expected GLTF label prefix 'Scene' in 'a#b.glb#Animation0', got 'Animation0'"},
       })
    EXPECT_EQ(stop_text(c.label, c.prefix), c.message) << c.label;
}

}  // namespace
}  // namespace tarn
