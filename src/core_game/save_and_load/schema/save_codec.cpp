/*
 * Turns a SaveGameData into MessagePack bytes or RON text by handing it to the generic serial
 * writers, which follow the record descriptions in v1.hpp.
 */
#include "core_game/save_and_load/schema/save_codec.hpp"

#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"

namespace tarn {

tw::serial::Status encode_save_body(const SaveGameData& data, std::vector<std::uint8_t>& out) {
  // The array form leaves out field names, so position alone identifies a field.
  tw::serial::msgpack::Writer w(out, tw::serial::msgpack::RecordForm::Array);
  return w.write(data);
}

std::vector<std::uint8_t> encode_save_body(const SaveGameData& data) {
  std::vector<std::uint8_t> out;
  (void)encode_save_body(data, out);
  return out;
}

tw::serial::Result<std::string> encode_save_twin(const SaveGameData& data) {
  tw::serial::ron::WriteOptions opts;
  opts.depth_limit = tw::serial::ron::kDefaultDepthLimit;
  return tw::serial::ron::to_string_pretty(data, opts);
}

}  // namespace tarn
