// Filling "{item}" and "{rate}" and framing the top bar's displays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "localization/text_format.hpp"

namespace {

using namespace tarn;

TEST(TextFormat, ExtractionReadyFilling) {
  struct Case {
    const char* text;
    const char* item;
    double rate;
    const char* shown;
  };
  const std::vector<Case> cases{
      {"Extracting {item}: {rate}/min", "Iron Ore", 30.0, "Extracting Iron Ore: 30.0/min"},
      {"Fördert {item}: {rate}/min", "Eisenerz", 30.0, "Fördert Eisenerz: 30.0/min"},
      {"{rate}/min of {item}", "Zinc Ore", 7.26, "7.3/min of Zinc Ore"},  // exactly one decimal
      {"Extracting {item}", "Basalt", 12.0, "Extracting Basalt"},         // no rate: no error
      {"{item} and {item}: {rate}", "Screws", 2.5, "Screws and Screws: 2.5"},
      {"no placeholders", "X", 1.0, "no placeholders"},
      {"{ item } {Item} {rate", "X", 1.0, "{ item } {Item} {rate"},  // only the exact placeholders
      {"", "X", 1.0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_extraction_ready(c.text, c.item, c.rate), c.shown) << c.text;
}

TEST(TextFormat, ItemIsFilledBeforeRate) {
  // A name holding "{rate}" gets the rate too: the second pass runs over the first one's result.
  EXPECT_EQ(fill_extraction_ready("{item}", "A{rate}", 1.0), "A1.0");
  // A value holding its own placeholder is not searched again.
  EXPECT_EQ(replace_all("{item}{item}", "{item}", "{item}"), "{item}{item}");
}

TEST(TextFormat, RateOfAnExtractionSite) {
  EXPECT_DOUBLE_EQ(extraction_rate_per_minute(2.0, 1.0), 30.0);
  EXPECT_DOUBLE_EQ(extraction_rate_per_minute(4.0, 3.0), 45.0);
  EXPECT_EQ(format_rate(extraction_rate_per_minute(3.0, 1.0)), "20.0");
  EXPECT_EQ(format_rate(extraction_rate_per_minute(7.0, 1.0)), "8.6");
  EXPECT_EQ(format_rate(1234.56), "1234.6");  // no thousands separator
}

TEST(TextFormat, FramedDisplays) {
  EXPECT_EQ(framed_display_text("GLOBAL"), "[_GLOBAL_]");
  EXPECT_EQ(framed_display_text("PRODUKTIVITÄT"), "[_PRODUKTIVITÄT_]");
  EXPECT_EQ(framed_display_text(""), "[__]");
  EXPECT_EQ(framed_display_text("{}"), "[_{}_]");  // the text is not a format string
}

}  // namespace
