#pragma once
// Filling and framing of localised texts where they are shown. The locale files carry no other placeholder
// syntax than "{item}" and "{rate}" of the extraction status; everything else is shown as it stands.

#include <string>
#include <string_view>

namespace tarn {

// Every occurrence of `placeholder` in `text` replaced by `value` (plain text replacement, left to right;
// replaced text is not searched again).
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value);

// Items per minute of an extraction site: 60 / cycle time in seconds × quantity of the first output.
double extraction_rate_per_minute(double cycle_time_secs, double first_output_quantity);

// A rate as shown: exactly one decimal place, a point as separator in every language ("30.0").
std::string format_rate(double items_per_minute);

// The extraction status text: every "{item}" replaced by the item's name, then every "{rate}" of the result
// by the formatted rate. A text may move, repeat or leave out either placeholder.
std::string fill_extraction_ready(std::string_view text, std::string_view item_name, double items_per_minute);

// The top bar's focus and view-mode displays show their text framed: "[_GLOBAL_]".
std::string framed_display_text(std::string_view text);

}  // namespace tarn
