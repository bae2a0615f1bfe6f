#pragma once
// Pretty RON text from a value tree: line break "\n", four spaces per level, one space after a field's
// colon, records, lists and maps one element per line each followed by a comma, tuples on one line with
// ", " between elements, strings escaped, no number suffixes, no extensions.

#include <string>

#include "serial/result.hpp"
#include "serial/ron_value.hpp"

namespace tw::serial::ron {

struct WriteOptions {
  std::size_t depth_limit = kDefaultDepthLimit;
};

// Fails only when a name is not a valid identifier or the value nests deeper than the limit.
Result<std::string> to_pretty(const Value& v, const WriteOptions& opts = {});

// Shortest decimal text that reads back to the same value (the 32-bit value when `f32`), without exponent;
// ".0" appended to integral values; "NaN", "inf", "-inf".
std::string float_text(double v, bool f32);

// A string literal with its quotes, escaped so that it reads back to the same text.
std::string string_literal(std::string_view s);

}  // namespace tw::serial::ron
