/*
 * Implements the parts of the reader that depend on marker bytes alone, not on a target type. A
 * caller takes a marker first, then passes it to read_scalar for a value or to read_length for a
 * size, and each reads on from the cursor just behind that marker. skip_value combines both to
 * step over a whole value. Failures are recorded in the reader and passed up as false.
 */
#include "serial/msgpack_reader.hpp"

namespace tw::serial::msgpack {

std::string Marker::name() const {
  const std::uint8_t b = byte;
  if (b <= 0x7F) return "FixPos(" + std::to_string(b) + ")";
  if (b <= 0x8F) return "FixMap(" + std::to_string(b & 0x0F) + ")";
  if (b <= 0x9F) return "FixArray(" + std::to_string(b & 0x0F) + ")";
  if (b <= 0xBF) return "FixStr(" + std::to_string(b & 0x1F) + ")";
  if (b >= 0xE0) return "FixNeg(" + std::to_string(static_cast<std::int8_t>(b)) + ")";
  // The ranges tested above leave 0xC0 to 0xDF, one name for each of the 32 bytes. The order must
  // follow the marker values: 0xCD gives index 13, U16.
  static const char* const kNames[] = {
      "Null",    "Reserved", "False",    "True", "Bin8",  "Bin16", "Bin32",   "Ext8",    "Ext16", "Ext32",   "F32",
      "F64",     "U8",       "U16",      "U32",  "U64",   "I8",    "I16",     "I32",     "I64",   "FixExt1", "FixExt2",
      "FixExt4", "FixExt8",  "FixExt16", "Str8", "Str16", "Str32", "Array16", "Array32", "Map16", "Map32",
  };
  return kNames[b - 0xC0];
}

Found Scalar::found() const {
  switch (k) {
    case K::Nil:
      return Found::unit();
    case K::Bool:
      return Found::boolean(b);
    case K::Unsigned:
      return Found::unsigned_int(u);
    case K::Signed:
      return Found::signed_int(i);
    case K::F32:
      return Found::floating(static_cast<double>(f32));
    case K::F64:
      return Found::floating(f64);
  }
  return Found::unit();
}

// The marker decides between Unsigned and Signed, not the sign of the number, so 5 can arrive as
// either; convert_scalar accepts both for integer targets.
bool Reader::read_scalar(Marker m, Scalar& s) {
  using K = Scalar::K;
  const std::uint8_t b = m.byte;
  if (b <= 0x7F) {
    s.k = K::Unsigned;
    s.u = b;
    return true;
  }
  if (b >= 0xE0) {
    s.k = K::Signed;
    s.i = static_cast<std::int8_t>(b);
    return true;
  }
  switch (b) {
    case 0xC0:
      s.k = K::Nil;
      return true;
    case 0xC2:
      s.k = K::Bool;
      s.b = false;
      return true;
    case 0xC3:
      s.k = K::Bool;
      s.b = true;
      return true;
    case 0xCA: {
      std::uint32_t v;
      if (!read_be(v)) return false;
      s.k = K::F32;
      s.f32 = std::bit_cast<float>(v);
      return true;
    }
    case 0xCB: {
      std::uint64_t v;
      if (!read_be(v)) return false;
      s.k = K::F64;
      s.f64 = std::bit_cast<double>(v);
      return true;
    }
    case 0xCC: {
      std::uint8_t v;
      if (!read_be(v)) return false;
      s.k = K::Unsigned;
      s.u = v;
      return true;
    }
    case 0xCD: {
      std::uint16_t v;
      if (!read_be(v)) return false;
      s.k = K::Unsigned;
      s.u = v;
      return true;
    }
    case 0xCE: {
      std::uint32_t v;
      if (!read_be(v)) return false;
      s.k = K::Unsigned;
      s.u = v;
      return true;
    }
    case 0xCF: {
      std::uint64_t v;
      if (!read_be(v)) return false;
      s.k = K::Unsigned;
      s.u = v;
      return true;
    }
    case 0xD0: {
      std::uint8_t v;
      if (!read_be(v)) return false;
      s.k = K::Signed;
      // Casting to the signed type of the same width before widening restores the sign: payload
      // 0xFB is 251 unsigned, -5 as int8, and so -5 in i.
      s.i = static_cast<std::int8_t>(v);
      return true;
    }
    case 0xD1: {
      std::uint16_t v;
      if (!read_be(v)) return false;
      s.k = K::Signed;
      s.i = static_cast<std::int16_t>(v);
      return true;
    }
    case 0xD2: {
      std::uint32_t v;
      if (!read_be(v)) return false;
      s.k = K::Signed;
      s.i = static_cast<std::int32_t>(v);
      return true;
    }
    case 0xD3: {
      std::uint64_t v;
      if (!read_be(v)) return false;
      s.k = K::Signed;
      s.i = static_cast<std::int64_t>(v);
      return true;
    }
    default:
      return wrong_marker(m);
  }
}

// For extensions n counts the payload without the type byte, which is still unread on return.
bool Reader::read_length(Marker m, std::uint32_t& n) {
  const std::uint8_t b = m.byte;
  if (m.is_fixstr()) {
    n = b & 0x1F;
    return true;
  }
  if (m.is_fixarray() || m.is_fixmap()) {
    n = b & 0x0F;
    return true;
  }
  switch (b) {
    case 0xD4:
      n = 1;
      return true;
    case 0xD5:
      n = 2;
      return true;
    case 0xD6:
      n = 4;
      return true;
    case 0xD7:
      n = 8;
      return true;
    case 0xD8:
      n = 16;
      return true;
    case 0xC4:
    case 0xC7:
    case 0xD9: {
      std::uint8_t v;
      if (!read_be(v)) return false;
      n = v;
      return true;
    }
    case 0xC5:
    case 0xC8:
    case 0xDA:
    case 0xDC:
    case 0xDE: {
      std::uint16_t v;
      if (!read_be(v)) return false;
      n = v;
      return true;
    }
    case 0xC6:
    case 0xC9:
    case 0xDB:
    case 0xDD:
    case 0xDF: {
      std::uint32_t v;
      if (!read_be(v)) return false;
      n = v;
      return true;
    }
    default:
      // Markers that carry no length end here; skip_value handles scalars and the reserved marker
      // before it calls.
      n = 0;
      return true;
  }
}

bool Reader::skip_value() {
  Marker m;
  if (!take_marker(m)) return false;
  if (m.is_scalar()) {
    // The value is dropped, but reading it moves the cursor past the payload.
    Scalar s;
    return read_scalar(m, s);
  }
  if (m.is_reserved()) return wrong_marker(m);
  std::uint32_t n;
  if (!read_length(m, n)) return false;
  if (m.is_str() || m.is_bin()) {
    const std::uint8_t* d = nullptr;
    return take_bytes(n, d);
  }
  if (m.is_array() || m.is_map()) {
    // The depth budget also bounds this recursion. A failure below returns without leave, as the
    // first failure ends the decode.
    if (!enter()) return false;
    // A map of n entries holds 2n values, and with n near 2^32 the product needs 64 bits. A count
    // larger than the data stops at the end of the input, since each value takes at least one
    // byte.
    const std::uint64_t items = m.is_map() ? 2ull * n : n;
    for (std::uint64_t i = 0; i < items; ++i)
      if (!skip_value()) return false;
    leave();
    return true;
  }
  // Extension: type code, then the payload.
  if (!enter()) return false;
  std::uint8_t type;
  if (!read_be(type)) return false;
  const std::uint8_t* d = nullptr;
  if (!take_bytes(n, d)) return false;
  leave();
  return true;
}

}  // namespace tw::serial::msgpack
