#pragma once
// Labelled model paths ("file.glb#Scene0"): the label grammar and its index parser.
#include <cstddef>
#include <string_view>

namespace tarn {

// The index after `prefix` ("Scene", "Material", "Animation") in `label`: decimal digits, optionally after one
// "+". Stops the program on a label without the prefix or without a valid index; `path` is for the message.
std::size_t parse_label_index(std::string_view label, std::string_view prefix, std::string_view path);

}  // namespace tarn
