/*
 * Turns typed values into bytes and back by walking their compile-time descriptions. Writer and
 * Reader each branch on shape_of<T>() and recurse into elements, fields and payloads until they
 * reach a byte, varint, float or block of text. The stream carries nothing that identifies a type,
 * so both sides must use the same T, and a change to a branch of Writer::put needs its counterpart
 * in Reader::read. Failure travels up the recursion as a plain false. Reader keeps the first error
 * it met, while encode and decode turn the outcome into a Status or Result.
 */
#pragma once
// Compact binary replication wire: a value is its bytes alone (no tags, no names, no record counts); the
// replication layer frames whole values.
//
// unsigned 16/32/64-bit, lengths, variant indices: LEB128 (32-bit: at most 5 bytes, 5th <= 0x0F; 64-bit:
// at most 10 bytes, 10th <= 0x01); signed: zigzag then LEB128; 8-bit integers: one raw byte; floats:
// little-endian IEEE 754; bool: 00/01; optional: 00, or 01 then the value; text: length then UTF-8;
// lists, sets: count then elements; maps: count then key, value pairs; records, tuples: the fields in order;
// wrapper: its field; unit record: nothing; enumerations: the variant index, then the payload.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "serial/result.hpp"
#include "serial/schema.hpp"
#include "serial/schema_text.hpp"

namespace tw::serial::wire {

Error make_error(ErrorKind kind);

// Counts the bytes put_varint emits for the same value, one for each started group of 7 bits. Zero
// still takes one byte, 127 takes one, 128 and 300 take two.
inline constexpr std::size_t varint_size(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}
// Interleaves the signs so that small magnitudes stay short: 0, -1, 1, -2 become 0, 1, 2, 3. The
// left shift is done unsigned so the top bit drops out cleanly, and v >> 31 is all ones for a
// negative v, which flips the rest. For -3 that is 0xFFFFFFFA ^ 0xFFFFFFFF = 5.
inline constexpr std::uint32_t zigzag32(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
inline constexpr std::uint64_t zigzag64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// Inverse of both zigzag forms. The low bit is the sign, and negating it gives 0 or an all-ones
// mask: 5 gives 2 ^ -1 = -3, and 4 gives 2 ^ 0 = 2.
inline constexpr std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// ---------------------------------------------------------------------------------------------------------

class Writer {
 public:
  // Keeps a reference and appends after whatever the vector already holds, so the vector must
  // outlive the Writer.
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void put_byte(std::uint8_t b) { out_.push_back(b); }
  // Emits 7 bits at a time, lowest group first, with the high bit set on every byte but the last.
  // 300 (0x12C) becomes AC 02.
  void put_varint(std::uint64_t v) {
    if (v < 0x80) {
      out_.push_back(static_cast<std::uint8_t>(v));
      return;
    }
    // Ten bytes hold any 64-bit value, since nine groups cover only 63 bits. Collecting them here
    // lets the vector grow once per number.
    std::uint8_t buf[10];
    std::size_t n = 0;
    while (v >= 0x80) {
      // The cast keeps the low 8 bits, of which bit 7 is forced on as the continuation mark.
      buf[n++] = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    buf[n++] = static_cast<std::uint8_t>(v);
    out_.insert(out_.end(), buf, buf + n);
  }
  void put_raw(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + n);
  }
  // Takes the bit pattern as an unsigned integer. 1.0f is 0x3F800000 and goes out as 00 00 80 3F
  // on hosts of either byte order.
  template <class U>
  void put_le(U v) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    std::uint8_t buf[sizeof(U)];
    std::memcpy(buf, &v, sizeof(U));
    if constexpr (std::endian::native == std::endian::big)
      for (std::size_t i = 0; i < sizeof(U) / 2; ++i) std::swap(buf[i], buf[sizeof(U) - 1 - i]);
    const std::size_t at = out_.size();
    out_.resize(at + sizeof(U));
    std::memcpy(out_.data() + at, buf, sizeof(U));
  }

  // Writes one value; fails only with the text-writing error.
  template <class T>
  Status write(const T& v);

  std::vector<std::uint8_t>& buffer() { return out_; }

 private:
  template <class T>
  bool put(const T& v);
  template <class D, class T>
  bool put_fields(const D& d, const T& v);

  std::vector<std::uint8_t>& out_;
};

// Puts the fields in the order for_each_field visits them, which is therefore the wire order.
// Reordering fields in a description changes the format.
template <class D, class T>
bool Writer::put_fields(const D& d, const T& v) {
  bool ok = true;
  for_each_field(d, [&](const auto& f, std::size_t) {
    // The visit runs on after a failure, so the flag makes the remaining fields do nothing.
    if (ok) ok = put(f.get(v));
  });
  return ok;
}

// Returns false only when a to_text conversion fails somewhere inside the value. Bytes put before
// that point stay in the buffer.
template <class T>
bool Writer::put(const T& v) {
  constexpr Shape s = shape_of<T>();
  static_assert(s != Shape::Unsupported, "type has no serialization description");
  if constexpr (s == Shape::Bool) {
    put_byte(v ? 1 : 0);
  } else if constexpr (s == Shape::U8 || s == Shape::I8) {
    put_byte(static_cast<std::uint8_t>(v));
  } else if constexpr (s == Shape::U16 || s == Shape::U32 || s == Shape::U64) {
    put_varint(v);
  } else if constexpr (s == Shape::I16 || s == Shape::I32 || s == Shape::I64) {
    // Widening to 64 bits first gives the same code as zigzag at the type's own width: an int16 of
    // -32768 becomes 65535, which still fits the 16-bit varint the reader expects.
    put_varint(zigzag64(v));
  } else if constexpr (s == Shape::F32) {
    // Copying the bits rather than converting the number preserves negative zero and NaN payloads.
    put_le(std::bit_cast<std::uint32_t>(v));
  } else if constexpr (s == Shape::F64) {
    put_le(std::bit_cast<std::uint64_t>(v));
  } else if constexpr (s == Shape::String) {
    put_varint(v.size());
    put_raw(v.data(), v.size());
  } else if constexpr (s == Shape::Bytes) {
    put_varint(v.data.size());
    put_raw(v.data.data(), v.data.size());
  } else if constexpr (s == Shape::Optional) {
    if (!v) {
      put_byte(0);
    } else {
      put_byte(1);
      return put(*v);
    }
  } else if constexpr (s == Shape::List || s == Shape::Set) {
    put_varint(v.size());
    for (const auto& e : v)
      if (!put(e)) return false;
  } else if constexpr (s == Shape::Map) {
    put_varint(v.size());
    for (const auto& [k, val] : v)
      if (!put(k) || !put(val)) return false;
  } else if constexpr (s == Shape::Array) {
    // The length is part of the type, so no count is written and the reader takes exactly as many
    // elements.
    for (const auto& e : v)
      if (!put(e)) return false;
  } else if constexpr (s == Shape::Tuple) {
    bool ok = true;
    // The comma fold runs left to right, which fixes the element order, and `ok &&` skips the
    // elements after a failure.
    std::apply([&](const auto&... e) { ((ok = ok && put(e)), ...); }, v);
    return ok;
  } else if constexpr (s == Shape::Record || s == Shape::TupleRecord) {
    return put_fields(desc_v<T>, v);
  } else if constexpr (s == Shape::Wrapper) {
    return put(v.*(desc_v<T>.ptr));
  } else if constexpr (s == Shape::UnitRecord) {
    // no bytes
  } else if constexpr (s == Shape::UnitEnum) {
    // Writes the ordinal and not the enumerator's numeric value. The reader maps it back through
    // entry_of_ordinal.
    put_varint(desc_v<T>.ordinal_of(v));
  } else if constexpr (s == Shape::DataEnum) {
    const auto& var = desc_v<T>.get(v);
    // The index is the alternative's position in the variant, so inserting or moving alternatives
    // changes the meaning of existing bytes.
    put_varint(var.index());
    bool ok = true;
    std::visit(
        [&](const auto& payload) {
          using P = std::decay_t<decltype(payload)>;
          // A monostate alternative has no payload, so its index is all that is written.
          if constexpr (!std::is_same_v<P, std::monostate>) ok = put(payload);
        },
        var);
    return ok;
  } else if constexpr (s == Shape::Entity) {
    put_varint(desc_v<T>.to_bits(v));
  } else if constexpr (s == Shape::TextValue) {
    // Converted into a temporary first, because the length has to precede the text and a failed
    // conversion must add no bytes of its own.
    std::string text;
    if (!desc_v<T>.to_text(v, text)) return false;
    put_varint(text.size());
    put_raw(text.data(), text.size());
  }
  return true;
}

template <class T>
Status Writer::write(const T& v) {
  if (!put(v)) return make_error(ErrorKind::TextWriting);
  return {};
}

// Appends the bytes of `v` to `out`.
template <class T>
Status encode(const T& v, std::vector<std::uint8_t>& out) {
  // Bytes already in `out` are kept. After a failure it may also hold the beginning of `v`.
  Writer w(out);
  return w.write(v);
}
template <class T>
std::vector<std::uint8_t> to_bytes(const T& v) {
  std::vector<std::uint8_t> out;
  (void)encode(v, out);
  return out;
}

// ---------------------------------------------------------------------------------------------------------

// Lists and maps nest at most this deep (game types nest a few levels; only self-containing types get near).
inline constexpr std::uint32_t kMaxDepth = 1024;

// Whether a value of T can take no bytes at all (unit records, and records, tuples and arrays of them).
template <class T>
constexpr bool encodes_empty() {
  // Optionals, lists, sets and maps answer false because they write at least a tag or a count.
  // That also ends the recursion for a type that contains itself through a list.
  constexpr Shape s = shape_of<T>();
  if constexpr (s == Shape::UnitRecord) {
    return true;
  } else if constexpr (s == Shape::Wrapper) {
    return encodes_empty<typename std::decay_t<decltype(desc_v<T>)>::inner_type>();
  } else if constexpr (s == Shape::Record || s == Shape::TupleRecord) {
    bool all = true;
    for_each_field(desc_v<T>, [&](const auto& fd, std::size_t) {
      all = all && encodes_empty<typename std::decay_t<decltype(fd)>::member_type>();
    });
    return all;
  } else if constexpr (s == Shape::Array) {
    // An array of length zero writes nothing whatever its element type is.
    return std::tuple_size_v<T> == 0 || encodes_empty<typename T::value_type>();
  } else if constexpr (s == Shape::Tuple) {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (encodes_empty<std::tuple_element_t<I, T>>() && ...);
    }
    (std::make_index_sequence<std::tuple_size_v<T>>{});
  } else {
    return false;
  }
}

// Elements that take no bytes are not bounded by the input: a count of them beyond this is refused, so an
// announced count of 2^64-1 cannot loop until memory runs out.
inline constexpr std::uint64_t kMaxEmptyElements = 1u << 20;

// A cursor over borrowed bytes, which must outlive it. The get_ functions check the remaining
// length before they advance, so p_ never passes end_.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : p_(in.data()), end_(in.data() + in.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  // Holds a meaningful error only once failed() is true.
  const Error& error() const { return error_; }
  bool failed() const { return failed_; }

  // Low-level reads; false after recording the error.
  bool get_byte(std::uint8_t& b) {
    if (p_ == end_) return fail(ErrorKind::EndOfInput);
    b = *p_++;
    return true;
  }
  // Unsigned LEB128 of at most `bits` (16, 32 or 64) bits.
  template <int Bits>
  bool get_varint(std::uint64_t& out) {
    static_assert(Bits == 16 || Bits == 32 || Bits == 64);
    constexpr int kMaxBytes = (Bits + 6) / 7;  // 3, 5, 10
    // The largest value the last permitted byte may have, from the bits left over: 2 bits give 3
    // for 16-bit, 4 give 0x0F for 32-bit, 1 gives 0x01 for 64-bit.
    constexpr std::uint8_t kLastMax = static_cast<std::uint8_t>((1u << (Bits - 7 * (kMaxBytes - 1))) - 1);
    // Shortcut for values below 128, which fit in one byte at every width.
    if (p_ != end_ && *p_ < 0x80) {
      out = *p_++;
      return true;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < kMaxBytes; ++i) {
      if (p_ == end_) return fail(ErrorKind::EndOfInput);
      const std::uint8_t b = *p_++;
      if (i == kMaxBytes - 1) {
        // One comparison refuses both excess bits and a continuation mark. At 16 bits FF FF 03
        // reads as 65535, while FF FF 04 is a BadVarint.
        if (b > kLastMax) return fail(ErrorKind::BadVarint);
        out = v | (static_cast<std::uint64_t>(b) << (7 * i));
        return true;
      }
      v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) {
        out = v;
        return true;
      }
    }
    return fail(ErrorKind::BadVarint);  // not reached
  }
  template <class U>
  bool get_le(U& out) {
    if (remaining() < sizeof(U)) {
      // Short input uses up the rest, so remaining() is 0 after this error.
      p_ = end_;
      return fail(ErrorKind::EndOfInput);
    }
    std::uint8_t buf[sizeof(U)];
    std::memcpy(buf, p_, sizeof(U));
    if constexpr (std::endian::native == std::endian::big)
      for (std::size_t i = 0; i < sizeof(U) / 2; ++i) std::swap(buf[i], buf[sizeof(U) - 1 - i]);
    std::memcpy(&out, buf, sizeof(U));
    p_ += sizeof(U);
    return true;
  }
  bool get_span(std::uint64_t n, const std::uint8_t*& data) {
    // Compared as a count before any pointer moves, so a huge announced length cannot wrap the
    // pointer.
    if (n > remaining()) {
      p_ = end_;
      return fail(ErrorKind::EndOfInput);
    }
    data = p_;
    p_ += n;
    return true;
  }

  // Reads one value into `out` (value-initialised by the caller). False after recording the error.
  template <class T>
  bool read(T& out);

  // Records only the first error and always returns false, so callers can write `return
  // fail(...)`.
  bool fail(ErrorKind k) {
    if (!failed_) {
      failed_ = true;
      error_ = make_error(k);
    }
    return false;
  }

 private:
  template <class D, class T>
  bool read_fields(const D& d, T& v);

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  Error error_;
  bool failed_ = false;
  // Number of lists, sets and maps currently open around the cursor. Siblings do not add up: a
  // list of 2000 flat lists reaches only 2.
  std::uint32_t depth_ = 0;
};

template <class D, class T>
bool Reader::read_fields(const D& d, T& v) {
  bool ok = true;
  for_each_field(d, [&](const auto& f, std::size_t) {
    if (ok) ok = read(f.get(v));
  });
  return ok;
}

// Mirrors Writer::put branch by branch. On false, `out` may be partly filled and should be
// discarded, as decode does.
template <class T>
bool Reader::read(T& out) {
  constexpr Shape s = shape_of<T>();
  static_assert(s != Shape::Unsupported, "type has no serialization description");
  if constexpr (s == Shape::Bool) {
    std::uint8_t b;
    if (!get_byte(b)) return false;
    if (b > 1) return fail(ErrorKind::BadBool);
    out = b == 1;
  } else if constexpr (s == Shape::U8 || s == Shape::I8) {
    std::uint8_t b;
    if (!get_byte(b)) return false;
    out = static_cast<T>(b);
  } else if constexpr (s == Shape::U16 || s == Shape::U32 || s == Shape::U64) {
    std::uint64_t v;
    // Bounding the varint by the width of T means the narrowing cast below cannot lose bits.
    if (!get_varint<sizeof(T) * 8>(v)) return false;
    out = static_cast<T>(v);
  } else if constexpr (s == Shape::I16 || s == Shape::I32 || s == Shape::I64) {
    std::uint64_t v;
    if (!get_varint<sizeof(T) * 8>(v)) return false;
    out = static_cast<T>(unzigzag(v));
  } else if constexpr (s == Shape::F32) {
    std::uint32_t bits;
    if (!get_le(bits)) return false;
    out = std::bit_cast<float>(bits);
  } else if constexpr (s == Shape::F64) {
    std::uint64_t bits;
    if (!get_le(bits)) return false;
    out = std::bit_cast<double>(bits);
  } else if constexpr (s == Shape::String || s == Shape::Bytes || s == Shape::TextValue) {
    std::uint64_t n;
    const std::uint8_t* data = nullptr;
    // get_span confirms that the bytes exist before anything is allocated for them.
    if (!get_varint<64>(n) || !get_span(n, data)) return false;
    if constexpr (s == Shape::Bytes) {
      out.data.assign(data, data + n);
    } else {
      // Checked before from_text, so text conversions only ever see valid UTF-8.
      if (!check_utf8(data, n).ok) return fail(ErrorKind::BadUtf8);
      if constexpr (s == Shape::String) {
        out.assign(reinterpret_cast<const char*>(data), n);
      } else {
        if (!desc_v<T>.from_text(std::string_view(reinterpret_cast<const char*>(data), n), out))
          return fail(ErrorKind::InvalidValue);
      }
    }
  } else if constexpr (s == Shape::Optional) {
    std::uint8_t tag;
    if (!get_byte(tag)) return false;
    if (tag > 1) return fail(ErrorKind::BadOption);
    if (tag == 0) {
      out.reset();
    } else {
      if (!read(out.emplace())) return false;
    }
  } else if constexpr (s == Shape::List || s == Shape::Set) {
    using E = typename T::value_type;
    std::uint64_t n;
    if (!get_varint<64>(n)) return false;
    // Only containers can nest a type inside itself; bound that nesting so no input can exhaust the stack.
    if (depth_ >= kMaxDepth) return fail(ErrorKind::InvalidValue);
    if (encodes_empty<E>() && n > kMaxEmptyElements) return fail(ErrorKind::InvalidValue);
    out.clear();
    // An announced count the input cannot back reserves nothing.
    if (n <= remaining()) reserve_bounded(out, n, reserve_cap<E>());
    ++depth_;
    for (std::uint64_t i = 0; i < n; ++i) {
      // A fresh value each time, so nothing carries over from the previous element.
      E e{};
      if (!read(e)) return false;
      container_add(out, std::move(e));
    }
    // Reached only on success. An early return leaves the depth raised, so a Reader is finished
    // after its first failure.
    --depth_;
  } else if constexpr (s == Shape::Map) {
    using K = typename T::key_type;
    using V = typename T::mapped_type;
    std::uint64_t n;
    if (!get_varint<64>(n)) return false;
    if (depth_ >= kMaxDepth) return fail(ErrorKind::InvalidValue);
    // If either the key or the value takes bytes, the input itself bounds the loop, so the limit
    // applies only when both are empty.
    if (encodes_empty<K>() && encodes_empty<V>() && n > kMaxEmptyElements) return fail(ErrorKind::InvalidValue);
    out.clear();
    if (n <= remaining()) reserve_bounded(out, n, reserve_cap<std::pair<K, V>>());
    ++depth_;
    for (std::uint64_t i = 0; i < n; ++i) {
      K k{};
      V v{};
      // Key before value, matching the order in which put writes them.
      if (!read(k) || !read(v)) return false;
      map_put(out, std::move(k), std::move(v));
    }
    --depth_;
  } else if constexpr (s == Shape::Array) {
    for (auto& e : out)
      if (!read(e)) return false;
  } else if constexpr (s == Shape::Tuple) {
    bool ok = true;
    std::apply([&](auto&... e) { ((ok = ok && read(e)), ...); }, out);
    return ok;
  } else if constexpr (s == Shape::Record || s == Shape::TupleRecord) {
    return read_fields(desc_v<T>, out);
  } else if constexpr (s == Shape::Wrapper) {
    return read(out.*(desc_v<T>.ptr));
  } else if constexpr (s == Shape::UnitRecord) {
    // no bytes
  } else if constexpr (s == Shape::UnitEnum) {
    std::uint64_t i;
    if (!get_varint<32>(i)) return false;
    // Must come before the table lookup below, which uses the number as an index.
    if (i >= desc_v<T>.ordinal_count()) return fail(ErrorKind::InvalidValue);
    out = desc_v<T>.variants[desc_v<T>.entry_of_ordinal(i)].value;
  } else if constexpr (s == Shape::DataEnum) {
    constexpr auto& d = desc_v<T>;
    using V = typename std::decay_t<decltype(d)>::variant_type;
    std::uint64_t i;
    if (!get_varint<32>(i)) return false;
    if (i >= d.variant_count) return fail(ErrorKind::InvalidValue);
    bool ok = true;
    // Turns the runtime index into a compile-time constant, which emplace needs to select the
    // alternative. The payload is created in place and then read into.
    with_index<std::variant_size_v<V>>(static_cast<std::size_t>(i), [&](auto I) {
      auto& payload = d.get(out).template emplace<I.value>();
      using P = std::decay_t<decltype(payload)>;
      if constexpr (!std::is_same_v<P, std::monostate>) ok = read(payload);
    });
    return ok;
  } else if constexpr (s == Shape::Entity) {
    std::uint64_t bits;
    if (!get_varint<64>(bits)) return false;
    // The low 32 bits must not all be zero: 0x100000000 is refused, while 0x100000001 goes on to
    // from_bits.
    if ((bits & 0xFFFFFFFFu) == 0) return fail(ErrorKind::InvalidValue);
    out = desc_v<T>.from_bits(bits);
  }
  return true;
}

// Decodes one value from the front of `in`; bytes after it are ignored (`consumed` reports how many were used).
template <class T>
Result<T> decode(std::span<const std::uint8_t> in, std::size_t* consumed = nullptr) {
  Reader r(in);
  T v{};
  if (!r.read(v)) return r.error();
  // Set only on success, so after an error the caller's variable keeps its old value.
  if (consumed) *consumed = in.size() - r.remaining();
  return v;
}

}  // namespace tw::serial::wire
