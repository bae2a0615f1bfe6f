#pragma once
// The two encodings of a save: the MessagePack body (records as arrays, no depth check), the file that is
// loaded again, and the pretty RON twin for people to read (nesting limit 128).
//
//   auto body = encode_save_body(data);       // then compressed into the .meksave file
//   auto text = encode_save_twin(data);       // Result<std::string>; fails only on a bad name or deep nesting
#include <cstdint>
#include <string>
#include <vector>

#include "core_game/save_and_load/schema/v1.hpp"
#include "serial/result.hpp"

namespace tarn {

// Appends the MessagePack body of `data` to `out`. Nothing in the schema writes itself as text, so only a
// failure to grow the buffer (an exception) can stop it.
tw::serial::Status encode_save_body(const SaveGameData& data, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> encode_save_body(const SaveGameData& data);

tw::serial::Result<std::string> encode_save_twin(const SaveGameData& data);

}  // namespace tarn
