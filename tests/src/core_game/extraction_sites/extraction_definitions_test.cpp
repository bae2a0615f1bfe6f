// The extraction-site records: shipped content, reading rules and the registry's requirements.
#include <array>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/extraction_sites/definitions.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

using test::load_shipped;
using test::ron_error;
using I = ItemType;

// Compares the shipped files with their full expected content, order included, so an edit to
// either file needs the same edit here. The numbers, such as 0.9375 (15/16) and -1.25, are exact
// in binary, so comparing them for equality is sound.
TEST(ExtractionSites, ShippedLocationsAndMarkers) {
  const auto locs = load_shipped<ExtractionLocationsData>(kExtractionLocationsPath);
  const std::vector<ExtractionLocation> expected = {
      {{262, 1, 217}, I::IronOre, 0.9375f}, {{297, 1, 244}, I::CopperOre, 0.9375f},
      {{242, 1, 238}, I::ZincOre, 0.9375f}, {{212, 1, 290}, I::BasaltOre, 0.9375f},
      {{197, 1, 221}, I::IronOre, 0.9375f}, {{281, 1, 196}, I::CopperOre, 0.9375f},
      {{297, 1, 229}, I::ZincOre, 0.9375f}, {{285, 1, 316}, I::BasaltOre, 0.9375f},
  };
  EXPECT_EQ(locs.locations, expected);

  const auto markers = load_shipped<ExtractionMarkerDefinitions>(kExtractionMarkersPath);
  const std::vector<ExtractionMarkerDefinition> expected_markers = {
      {I::IronOre, "core/items/raw_resources/IronOre_01.glb#Scene0", {0.0f, -1.25f, 0.0f}},
      {I::CopperOre, "core/items/raw_resources/CopperOre_01.glb#Scene0", {0.0f, 0.0f, 0.0f}},
      {I::ZincOre, "core/items/raw_resources/Zinc_Ore_01.glb#Scene0", {0.0f, 0.0f, 0.0f}},
      {I::BasaltOre, "core/items/raw_resources/Basalt_Ore_01.glb#Scene0", {0.0f, 0.5f, 0.0f}},
  };
  EXPECT_EQ(markers.markers, expected_markers);
  validate_extraction_definitions(locs, markers);  // stops the program on a violation
}

// A position may be written with the type's name or as a bare tuple as in the shipped form, a
// whole number is accepted for the float cycle time, and a trailing comma is allowed.
TEST(ExtractionSites, PositionFormsAndEmptyList) {
  auto named = tw::serial::ron::from_str<ExtractionLocationsData>(
      "(locations: [(grid_position: IVec3(-3, 0, 7), resource: zinc_ore, cycle_time_secs: 1)])");
  ASSERT_TRUE(named) << named.error().message;
  EXPECT_EQ(named->locations[0].grid_position, glm::ivec3(-3, 0, 7));
  EXPECT_EQ(named->locations[0].cycle_time_secs, 1.0f);
  auto empty = tw::serial::ron::from_str<ExtractionLocationsData>("(locations: [],)");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->locations.empty());
}

// One reading case: the name becomes the test's suffix, and the error is the full expected
// message, or "<read>" for a text that must parse.
struct Snippet {
  const char* name;
  std::string text;
  std::string error;
};
// gtest prints parameters through this overload, so a failing case shows its short name and not
// the whole text.
void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

// The expected columns count from this prefix: it is 29 characters long, so the position starts at
// column 30. In "(1, 2.5, 3)" the 2.5 then stands at column 34. Changing the wording here shifts
// the columns in the cases below.
std::string location(const std::string& pos) {
  return "(locations: [(grid_position: " + pos + ", resource: iron_ore, cycle_time_secs: 0.5)])";
}
// The record's parenthesis stands at column 12, where a missing field is reported, and the given
// fields start at column 33.
std::string marker(const std::string& fields) { return "(markers: [(resource: iron_ore, " + fields + ")])"; }

class LocationErrors : public ::testing::TestWithParam<Snippet> {};
TEST_P(LocationErrors, Fail) { EXPECT_EQ(ron_error<ExtractionLocationsData>(GetParam().text), GetParam().error); }
INSTANTIATE_TEST_SUITE_P(
    Locations, LocationErrors,
    ::testing::Values(Snippet{"two_values", location("(1, 2)"),
                              "Could not parse RON: 1:30: invalid length 2, expected a sequence of 3 i32 values"},
                      Snippet{"four_values", location("(1, 2, 3, 4)"),
                              "Could not parse RON: 1:30: invalid length 4, expected a sequence of 3 i32 values"},
                      Snippet{"other_name", location("Vec3(1, 2, 3)"),
                              "Could not parse RON: 1:30: Expected struct `IVec3` but found `Vec3`"},
                      Snippet{"fraction", location("(1, 2.5, 3)"),
                              "Could not parse RON: 1:34: invalid type: floating point `2.5`, expected i32"},
                      Snippet{"too_large", location("(2147483648, 0, 0)"),
                              "Could not parse RON: 1:31: invalid value: integer `2147483648`, expected i32"},
                      Snippet{"resource_quoted",
                              "(locations: [(grid_position: (1, 2, 3), resource: \"iron_ore\", cycle_time_secs: 1.0)])",
                              "Could not parse RON: 1:51: Expected identifier"}),
    [](const auto& p) { return std::string(p.param.name); });

// An offset is read more strictly than a grid position: the named form Vec3(...) is an error here,
// while IVec3(...) is accepted there. An unknown field such as collider is skipped.
class MarkerErrors : public ::testing::TestWithParam<Snippet> {};
TEST_P(MarkerErrors, ReadOrFail) {
  EXPECT_EQ(ron_error<ExtractionMarkerDefinitions>(GetParam().text), GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerErrors,
    ::testing::Values(
        Snippet{"collider_skipped",
                marker("scene_path: \"m\", collider: Cylinder(half_height: 1.5, radius: 1.0), translation_offset: "
                       "(0.0, 0.5, 0.0)"),
                "<read>"},
        Snippet{"without_offset", marker("scene_path: \"m\", collider: Sphere(radius: 2.5)"),
                "Could not parse RON: 1:12: Unexpected missing field named `translation_offset` in "
                "`ExtractionMarkerDefinition`"},
        Snippet{"offset_two_values", marker("scene_path: \"m\", translation_offset: (0.0, 1.0)"),
                "Could not parse RON: 1:70: invalid length 2, expected an array of length 3"},
        Snippet{"offset_named", marker("scene_path: \"m\", translation_offset: Vec3(0.0, 1.0, 2.0)"),
                "Could not parse RON: 1:70: invalid type: tuple struct `Vec3`, expected an array of length 3"}),
    [](const auto& p) { return std::string(p.param.name); });

// EXPECT_DEATH runs the statement in a child process and matches its error output as a regular
// expression, hence the escaped parentheses. The accepted case is called directly and would end
// the whole test program if it were refused.
TEST(ExtractionSitesDeath, RegistryRequirementsStopTheProgram) {
  const ExtractionMarkerDefinitions no_markers{};
  const ExtractionLocationsData zero{{{{1, 1, 1}, I::IronOre, 0.0f}}};
  EXPECT_DEATH(validate_extraction_definitions(zero, no_markers),
               "extraction_locations.ron: IVec3\\(1, 1, 1\\) has non-positive cycle_time_secs");
  // A site that is not a number would never yield; it stops like a non-positive one.
  const ExtractionLocationsData nan{{{{262, 1, 217}, I::IronOre, std::numeric_limits<float>::quiet_NaN()}}};
  EXPECT_DEATH(validate_extraction_definitions(nan, no_markers),
               "extraction_locations.ron: IVec3\\(262, 1, 217\\) has non-positive cycle_time_secs");
  // A very short but positive cycle passes, and so does a site whose resource has no marker.
  const ExtractionLocationsData tiny{{{{262, 1, 217}, I::IronOre, 0.0001f}}};
  validate_extraction_definitions(tiny, no_markers);  // stops the program on failure
  // Sites are duplicates by position alone, even with different resources; markers below are
  // duplicates by resource alone, even with different scenes.
  const ExtractionLocationsData twice{{{{5, 1, -2}, I::IronOre, 1.0f}, {{5, 1, -2}, I::ZincOre, 1.0f}}};
  EXPECT_DEATH(validate_extraction_definitions(twice, no_markers),
               "extraction_locations.ron: duplicate grid_position IVec3\\(5, 1, -2\\)");
  const ExtractionMarkerDefinitions two{{{I::ZincOre, "a", {}}, {I::ZincOre, "b", {}}}};
  EXPECT_DEATH(validate_extraction_definitions(ExtractionLocationsData{}, two),
               "extraction_markers.marker_defs.ron: duplicate marker for resource zinc_ore");
}

}  // namespace
}  // namespace tarn
