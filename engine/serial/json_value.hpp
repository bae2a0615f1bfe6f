#pragma once
// JSON input as a small tree that keeps what a DOM would lose for decoding: object keys in their order,
// repeated keys, and the difference between signed and unsigned integers. Built through nlohmann-json's
// SAX interface with a nesting budget, or copied from an nlohmann::json value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "serial/result.hpp"
#include "serial/schema_content.hpp"

namespace tw::serial::json {

struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Int, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  bool negative = false;  // Int: sign and magnitude (64 bits)
  std::uint64_t mag = 0;
  double f = 0;
  std::string text;               // String
  std::vector<Node> items;        // Array elements; Object values
  std::vector<std::string> keys;  // Object keys, parallel to items, in input order
};

inline constexpr std::size_t kDepthLimit = 128;

// Parses JSON text; syntax errors carry nlohmann-json's message, nesting beyond the limit is refused.
Result<Node> parse(std::string_view text, std::size_t depth_limit = kDepthLimit);

// Copies a parsed nlohmann value (the type registry's and editor link's input).
Result<Node> from_nlohmann(const nlohmann::json& j, std::size_t depth_limit = kDepthLimit);

// The type registry's serialize entry written as JSON: structs as objects (fields in order), wrappers and
// present options as their value, unit structs, unit and absent options as null, unit variants as their
// serialized name, other variants as {"Name": payload}, sequences and tuples as arrays, maps as objects
// (keys: text, integers in decimal, unit variants by name; other keys are an error).
Result<nlohmann::ordered_json> from_content(const Content& c);

// How a node is named in error messages: "unit value", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Node& n);

}  // namespace tw::serial::json
