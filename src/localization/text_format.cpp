/*
 * Fills placeholders in localised texts and formats the numbers that go into them. The extraction
 * text is built by chaining replace_all, once for the item name and once for the formatted rate.
 */
#include "localization/text_format.hpp"

#include <fmt/format.h>

namespace tarn {

std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value) {
  // An empty placeholder is found at its own search position, so from would not advance and the
  // loop would not end.
  if (placeholder.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, from)) {
    out.append(text.substr(from, at - from));
    out.append(value);
    from = at + placeholder.size();
  }
  out.append(text.substr(from));
  return out;
}

// A 4 second cycle that yields 2 items gives 60 / 4 * 2 = 30 per minute.
double extraction_rate_per_minute(double cycle_time_secs, double first_output_quantity) {
  return 60.0 / cycle_time_secs * first_output_quantity;
}

// fmt formats independently of the C locale, so the separator is a point in German too.
std::string format_rate(double items_per_minute) { return fmt::format("{:.1f}", items_per_minute); }

std::string fill_extraction_ready(std::string_view text, std::string_view item_name, double items_per_minute) {
  return replace_all(replace_all(text, "{item}", item_name), "{rate}", format_rate(items_per_minute));
}

std::string framed_display_text(std::string_view text) { return fmt::format("[_{}_]", text); }

}  // namespace tarn
