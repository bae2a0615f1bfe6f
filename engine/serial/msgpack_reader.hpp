#pragma once
// MessagePack reader: the reader core of the save decoder and the generic readers of described types.
//
// The reader walks the input front to back once, with a one-marker look-ahead and a nesting budget (1024:
// 1023 nested arrays, maps or extension values are read, the 1024th fails). Records are read from arrays
// (fields by position), maps (fields by name or by unsigned position) or byte strings (byte i is field i);
// enumerations from their bare identifier (text, bytes or an unsigned index) or a one-entry map
// {identifier: payload}; optional values are nil when absent. Every failure is one `Error` whose message is
// the exact displayed text; the first failure ends the decode.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/result.hpp"
#include "serial/schema.hpp"
#include "serial/schema_text.hpp"

namespace tw::serial::msgpack {

inline constexpr std::uint16_t kDepthBudget = 1024;
inline constexpr std::size_t kMapReserveCap = 4096;

// A classified marker byte.
struct Marker {
  std::uint8_t byte = 0;

  bool is_pos_fixint() const { return byte <= 0x7F; }
  bool is_neg_fixint() const { return byte >= 0xE0; }
  bool is_fixmap() const { return byte >= 0x80 && byte <= 0x8F; }
  bool is_fixarray() const { return byte >= 0x90 && byte <= 0x9F; }
  bool is_fixstr() const { return byte >= 0xA0 && byte <= 0xBF; }
  bool is_str() const { return is_fixstr() || (byte >= 0xD9 && byte <= 0xDB); }
  bool is_bin() const { return byte >= 0xC4 && byte <= 0xC6; }
  bool is_array() const { return is_fixarray() || byte == 0xDC || byte == 0xDD; }
  bool is_map() const { return is_fixmap() || byte == 0xDE || byte == 0xDF; }
  bool is_ext() const { return (byte >= 0xC7 && byte <= 0xC9) || (byte >= 0xD4 && byte <= 0xD8); }
  bool is_nil() const { return byte == 0xC0; }
  bool is_reserved() const { return byte == 0xC1; }
  // nil, booleans, fixints, floats, uint8..64, int8..64
  bool is_scalar() const {
    return is_pos_fixint() || is_neg_fixint() || byte == 0xC0 || byte == 0xC2 || byte == 0xC3 ||
           (byte >= 0xCA && byte <= 0xD3);
  }
  // "FixPos(5)", "FixStr(3)", "Reserved", "U16", ...
  std::string name() const;
};

// A scalar's value, after its payload was read.
struct Scalar {
  enum class K : std::uint8_t { Nil, Bool, Unsigned, Signed, F32, F64 };
  K k = K::Nil;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  float f32 = 0;
  double f64 = 0;

  Found found() const;
};

class Reader;

// Elements of an array, or the bytes of a byte string read as a sequence (each byte an unsigned integer).
class ArrayCursor {
 public:
  ArrayCursor(Reader& r, std::uint32_t count) : r_(r), remaining_(count) {}
  ArrayCursor(Reader& r, const std::uint8_t* bytes, std::uint32_t count) : r_(r), remaining_(count), bytes_(bytes) {}

  std::uint32_t remaining() const { return remaining_; }
  bool is_bytes() const { return bytes_ != nullptr; }
  // 1: element read into out; 0: no element left (out untouched); -1: error (recorded in the reader).
  template <class E>
  int next(E& out);

 private:
  Reader& r_;
  std::uint32_t remaining_;
  const std::uint8_t* bytes_ = nullptr;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : begin_(in.data()), p_(in.data()), end_(in.data() + in.size()) {}

  // Offset of the cursor from the start of the input.
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  // A reader over the same input positioned at `offset`, with this reader's depth budget (used to read a
  // value whose type is known only after later entries: flattened members, tagged records).
  Reader at(std::size_t offset) const {
    Reader r(std::span<const std::uint8_t>(begin_, static_cast<std::size_t>(end_ - begin_)));
    r.p_ = begin_ + offset;
    r.depth_ = depth_;
    return r;
  }

  const Error& error() const { return error_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  std::uint16_t depth_budget() const { return depth_; }
  void set_depth_budget(std::uint16_t d) { depth_ = d; }

  // ---- core operations
  bool take_marker(Marker& m) {
    if (has_lookahead_) {
      has_lookahead_ = false;
      m = lookahead_;
      return true;
    }
    if (p_ == end_) return fail(ErrorKind::MarkerRead, "IO error while reading marker: failed to fill whole buffer");
    m.byte = *p_++;
    return true;
  }
  void put_back(Marker m) {
    lookahead_ = m;
    has_lookahead_ = true;
  }
  // The payload of a scalar marker; any other marker is the wrong-marker error (nothing consumed).
  bool read_scalar(Marker m, Scalar& s);
  // Reads one value of any kind and drops it.
  bool skip_value();
  // Depth accounting around arrays, maps and extension values.
  bool enter() {
    if (depth_ <= 1) return fail(ErrorKind::TooDeep, "depth limit exceeded");
    --depth_;
    return true;
  }
  void leave() { ++depth_; }

  // Length or count that follows a str, bin, array, map or ext marker (fix kinds: from the marker).
  bool read_length(Marker m, std::uint32_t& n);
  // `n` bytes of a string, byte string or extension payload.
  bool take_bytes(std::uint32_t n, const std::uint8_t*& data) {
    if (n > remaining()) return fail(ErrorKind::DataRead, "IO error while reading data: unexpected end of file");
    data = p_;
    p_ += n;
    return true;
  }
  template <class U>
  bool read_be(U& out) {
    if (remaining() < sizeof(U)) {
      p_ = end_;
      return fail(ErrorKind::DataRead, "IO error while reading data: failed to fill whole buffer");
    }
    U v;
    std::memcpy(&v, p_, sizeof(U));
    if constexpr (std::endian::native == std::endian::little) {
      if constexpr (sizeof(U) == 2)
        v = static_cast<U>(__builtin_bswap16(static_cast<std::uint16_t>(v)));
      else if constexpr (sizeof(U) == 4)
        v = static_cast<U>(__builtin_bswap32(static_cast<std::uint32_t>(v)));
      else if constexpr (sizeof(U) == 8)
        v = static_cast<U>(__builtin_bswap64(static_cast<std::uint64_t>(v)));
    }
    p_ += sizeof(U);
    out = v;
    return true;
  }

  // Records an error and returns false. A later error replaces an earlier one only where a reader drops
  // the first on purpose (invalid text that no target takes becomes the invalid-UTF-8 error).
  bool fail(Error e) {
    error_ = std::move(e);
    return false;
  }
  bool fail(ErrorKind k, std::string msg) { return fail(Error(k, std::move(msg))); }
  bool wrong_marker(Marker m) { return fail(ErrorKind::WrongMarker, "wrong msgpack marker " + m.name()); }
  bool count_mismatch(std::uint32_t n) {
    return fail(ErrorKind::CountMismatch, "array had incorrect length, expected " + std::to_string(n));
  }

  // ---- generic reading of described types
  template <class T>
  bool read(T& out);

  // One value read through a target (see Target below); `bytes_as_sequence` is the target's choice.
  template <class Target>
  bool read_value(Target& t);

  // Field key of record T: position, or field_count() for an unrecognised key. `name`/`name_len` receive
  // the key's bytes when it was text or bytes (for the unknown-field error).
  template <class T>
  bool read_field_key(std::size_t& pos, const std::uint8_t** name = nullptr, std::size_t* name_len = nullptr);
  // Variant identifier of enumeration T: its index.
  template <class T>
  bool read_variant_id(std::size_t& index);

  // The value of a number, flag or entity field from one byte of a byte-string record or sequence.
  template <class T>
  bool read_from_byte(std::uint8_t b, T& out);

  // Number, flag and entity conversion from a scalar.
  template <class T>
  bool convert_scalar(const Scalar& s, T& out);

  // Pieces of the value readers (public for targets written elsewhere).
  template <class T>
  bool read_record_from_array(ArrayCursor& c, T& out);
  template <class T>
  bool read_record_from_map(std::uint32_t count, T& out);
  template <class T>
  bool read_fixed_from_array(ArrayCursor& c, T& out);
  template <class T>
  bool read_enum(T& out);
  template <class T>
  bool read_enum_payload(std::size_t index, T& out);

  // Entries of a map kept for flattened members: the key's bytes and where its value starts.
  struct KeptEntry {
    const std::uint8_t* name;
    std::size_t len;
    std::size_t value_offset;
  };
  template <class T>
  bool read_record_from_map_flat(std::uint32_t count, T& out);
  template <class M>
  bool read_flat_member(const std::vector<KeptEntry>& kept, M& out);
  template <class T>
  bool read_tagged_enum(T& out);

 private:
  const std::uint8_t* begin_;
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  Marker lookahead_{};
  bool has_lookahead_ = false;
  std::uint16_t depth_ = kDepthBudget;
  Error error_;
};

// ---------------------------------------------------------------------------------------------------------
// Targets. A target says what it expects and which kinds of value it takes; every kind it does not take is
// the invalid-type error naming what was found and the target's description. Derive from TargetBase and
// hide the handlers you accept.

template <class Derived>
struct TargetBase {
  static constexpr bool bytes_as_sequence = false;
  Derived& self() { return static_cast<Derived&>(*this); }
  bool refuse(Reader& r, const Found& f) { return r.fail(invalid_type(f, self().expected())); }
  bool on_scalar(Reader& r, const Scalar& s) { return refuse(r, s.found()); }
  bool on_text(Reader& r, const std::uint8_t* d, std::size_t n) {
    return refuse(r, Found::str(std::string_view(reinterpret_cast<const char*>(d), n)));
  }
  bool on_bytes(Reader& r, const std::uint8_t*, std::size_t) { return refuse(r, Found::bytes()); }
  bool on_array(Reader& r, ArrayCursor&) { return refuse(r, Found::seq()); }
  bool on_map(Reader& r, std::uint32_t) { return refuse(r, Found::map()); }
};

// Reads a whole value for a target: marker dispatch, text and byte-string rules, depth accounting and the
// count check of arrays and maps.
template <class Target>
bool Reader::read_value(Target& t) {
  Marker m;
  if (!take_marker(m)) return false;
  if (m.is_scalar()) {
    Scalar s;
    if (!read_scalar(m, s)) return false;
    return t.on_scalar(*this, s);
  }
  if (m.is_reserved()) return wrong_marker(m);
  std::uint32_t n;
  if (!read_length(m, n)) return false;
  if (m.is_str()) {
    const std::uint8_t* d = nullptr;
    if (!take_bytes(n, d)) return false;
    const Utf8Check c = check_utf8(d, n);
    if (c.ok) return t.on_text(*this, d, n);
    if (t.on_bytes(*this, d, n)) return true;
    return fail(ErrorKind::InvalidUtf8, "string found to be invalid utf8: " + utf8_error_text(c));
  }
  if (m.is_bin()) {
    const std::uint8_t* d = nullptr;
    if (!take_bytes(n, d)) return false;
    if constexpr (Target::bytes_as_sequence) {
      ArrayCursor c(*this, d, n);
      return t.on_array(*this, c);
    } else {
      return t.on_bytes(*this, d, n);
    }
  }
  if (m.is_array()) {
    if (!enter()) return false;
    ArrayCursor c(*this, n);
    if (!t.on_array(*this, c)) return false;
    if (c.remaining() != 0) return count_mismatch(n - c.remaining());
    leave();
    return true;
  }
  if (m.is_map()) {
    if (!enter()) return false;
    // Map targets read every entry themselves (their count is handed over).
    if (!t.on_map(*this, n)) return false;
    leave();
    return true;
  }
  // Extension value: no target takes one.
  if (!enter()) return false;
  return t.refuse(*this, Found::newtype());
}

template <class E>
int ArrayCursor::next(E& out) {
  if (remaining_ == 0) return 0;
  --remaining_;
  if (bytes_) return r_.read_from_byte(*bytes_++, out) ? 1 : -1;
  return r_.read(out) ? 1 : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Scalars

template <class T>
bool Reader::convert_scalar(const Scalar& s, T& out) {
  constexpr Shape sh = shape_of<T>();
  using K = Scalar::K;
  if constexpr (sh == Shape::Bool) {
    if (s.k != K::Bool) return fail(invalid_type(s.found(), "a boolean"));
    out = s.b;
    return true;
  } else if constexpr (sh == Shape::U8 || sh == Shape::U16 || sh == Shape::U32 || sh == Shape::U64) {
    constexpr std::uint64_t kMax = sh == Shape::U8    ? 0xFFull
                                   : sh == Shape::U16 ? 0xFFFFull
                                   : sh == Shape::U32 ? 0xFFFFFFFFull
                                                      : 0xFFFFFFFFFFFFFFFFull;
    if (s.k == K::Unsigned) {
      if (s.u > kMax) return fail(invalid_value(s.found(), expecting<T>()));
      out = static_cast<T>(s.u);
      return true;
    }
    if (s.k == K::Signed) {
      if (s.i < 0 || static_cast<std::uint64_t>(s.i) > kMax) return fail(invalid_value(s.found(), expecting<T>()));
      out = static_cast<T>(static_cast<std::uint64_t>(s.i));
      return true;
    }
    return fail(invalid_type(s.found(), expecting<T>()));
  } else if constexpr (sh == Shape::I8 || sh == Shape::I16 || sh == Shape::I32 || sh == Shape::I64) {
    constexpr std::int64_t kMax = static_cast<std::int64_t>(std::numeric_limits<T>::max());
    constexpr std::int64_t kMin = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    if (s.k == K::Unsigned) {
      if (s.u > static_cast<std::uint64_t>(kMax)) return fail(invalid_value(s.found(), expecting<T>()));
      out = static_cast<T>(s.u);
      return true;
    }
    if (s.k == K::Signed) {
      if (s.i < kMin || s.i > kMax) return fail(invalid_value(s.found(), expecting<T>()));
      out = static_cast<T>(s.i);
      return true;
    }
    return fail(invalid_type(s.found(), expecting<T>()));
  } else if constexpr (sh == Shape::F32) {
    switch (s.k) {
      case K::Unsigned:
        out = static_cast<float>(s.u);
        return true;
      case K::Signed:
        out = static_cast<float>(s.i);
        return true;
      case K::F32:
        out = s.f32;
        return true;
      case K::F64: {
        const double d = s.f64;
        float f;
        // Beyond the float range (past the midpoint above FLT_MAX): infinity; NaN keeps its sign.
        if (std::isnan(d))
          f = std::numeric_limits<float>::quiet_NaN();
        else if (std::fabs(d) >= 0x1.ffffffp127)
          f = std::numeric_limits<float>::infinity();
        else
          f = static_cast<float>(d);
        out = std::copysign(f, static_cast<float>(std::signbit(d) ? -1.0f : 1.0f));
        return true;
      }
      default:
        return fail(invalid_type(s.found(), "f32"));
    }
  } else if constexpr (sh == Shape::F64) {
    switch (s.k) {
      case K::Unsigned:
        out = static_cast<double>(s.u);
        return true;
      case K::Signed:
        out = static_cast<double>(s.i);
        return true;
      case K::F32:
        out = static_cast<double>(s.f32);
        return true;
      case K::F64:
        out = s.f64;
        return true;
      default:
        return fail(invalid_type(s.found(), "f64"));
    }
  } else if constexpr (sh == Shape::Entity) {
    std::uint64_t bits = 0;
    if (!convert_scalar(s, bits)) return false;
    if ((bits & 0xFFFFFFFFu) == 0) return fail(invalid_entity());
    out = desc_v<T>.from_bits(bits);
    return true;
  } else {
    static_assert(sh == Shape::Bool, "not a scalar shape");
    return false;
  }
}

template <class T>
bool Reader::read_from_byte(std::uint8_t b, T& out) {
  constexpr Shape sh = shape_of<T>();
  if constexpr (sh == Shape::Bool || sh == Shape::U8 || sh == Shape::U16 || sh == Shape::U32 || sh == Shape::U64 ||
                sh == Shape::I8 || sh == Shape::I16 || sh == Shape::I32 || sh == Shape::I64 || sh == Shape::F32 ||
                sh == Shape::F64 || sh == Shape::Entity) {
    Scalar s;
    s.k = Scalar::K::Unsigned;
    s.u = b;
    return convert_scalar(s, out);
  } else if constexpr (sh == Shape::Wrapper) {
    return read_from_byte(b, out.*(desc_v<T>.ptr));
  } else {
    // Enumerations are never chosen by position here; records, texts, lists and tuples refuse an integer.
    return fail(invalid_type(Found::unsigned_int(b), expecting<T>()));
  }
}

// ---------------------------------------------------------------------------------------------------------
// Identifiers

namespace detail {

// A tuple record of one field is read as that field, like a wrapper.
template <class T>
constexpr bool is_one_field_tuple() {
  if constexpr (shape_of<T>() == Shape::TupleRecord)
    return std::decay_t<decltype(desc_v<T>)>::declared_count == 1;
  else
    return false;
}

template <class T>
struct FieldKeyTarget : TargetBase<FieldKeyTarget<T>> {
  std::size_t pos = 0;
  const std::uint8_t* name = nullptr;
  std::size_t name_len = 0;
  std::string expected() const { return "field identifier"; }
  bool on_scalar(Reader& r, const Scalar& s) {
    if (s.k != Scalar::K::Unsigned) return this->refuse(r, s.found());
    const std::size_t n = desc_v<T>.field_count();
    pos = s.u < n ? static_cast<std::size_t>(s.u) : n;
    return true;
  }
  bool on_text(Reader&, const std::uint8_t* d, std::size_t n) {
    name = d;
    name_len = n;
    pos = field_index(desc_v<T>, d, n);
    return true;
  }
  bool on_bytes(Reader& r, const std::uint8_t* d, std::size_t n) { return on_text(r, d, n); }
};

template <class T>
struct VariantIdTarget : TargetBase<VariantIdTarget<T>> {
  std::size_t index = 0;
  std::string expected() const { return "variant identifier"; }
  bool on_scalar(Reader& r, const Scalar& s) {
    if (s.k != Scalar::K::Unsigned) return this->refuse(r, s.found());
    constexpr auto& desc = desc_v<T>;
    if constexpr (requires { desc.ordinal_count(); }) {
      // A unit enumeration's index form skips its extra spellings.
      constexpr std::size_t n = desc.ordinal_count();
      if (s.u >= n) return r.fail(invalid_value(s.found(), variant_range_text(n)));
      index = desc.entry_of_ordinal(static_cast<std::size_t>(s.u));
    } else {
      constexpr std::size_t n = std::decay_t<decltype(desc)>::variant_count;
      if (s.u >= n) return r.fail(invalid_value(s.found(), variant_range_text(n)));
      index = static_cast<std::size_t>(s.u);
    }
    return true;
  }
  bool on_text(Reader& r, const std::uint8_t* d, std::size_t n) {
    constexpr auto& desc = desc_v<T>;
    index = variant_index(desc, d, n);
    if (index >= std::decay_t<decltype(desc)>::variant_count) return r.fail(unknown_variant(desc, d, n));
    return true;
  }
  bool on_bytes(Reader& r, const std::uint8_t* d, std::size_t n) { return on_text(r, d, n); }
};

// Value targets: every shape that is read as a whole value (not a number, flag or entity).
template <class T>
struct ValueTarget : TargetBase<ValueTarget<T>> {
  static constexpr Shape kShape = shape_of<T>();
  static constexpr bool bytes_as_sequence = kShape == Shape::List || kShape == Shape::Set || kShape == Shape::Array ||
                                            kShape == Shape::Tuple || kShape == Shape::Record ||
                                            kShape == Shape::TupleRecord;
  T& out;
  explicit ValueTarget(T& o) : out(o) {}
  std::string expected() const { return expecting<T>(); }

  bool on_scalar(Reader& r, const Scalar& s) {
    if constexpr (kShape == Shape::UnitRecord) {
      if (s.k == Scalar::K::Nil) return true;
    }
    return this->refuse(r, s.found());
  }
  bool on_text(Reader& r, const std::uint8_t* d, std::size_t n) {
    if constexpr (kShape == Shape::String) {
      out.assign(reinterpret_cast<const char*>(d), n);
      return true;
    } else if constexpr (kShape == Shape::Bytes) {
      out.data.assign(d, d + n);
      return true;
    } else if constexpr (kShape == Shape::TextValue) {
      const std::string_view text(reinterpret_cast<const char*>(d), n);
      if (!desc_v<T>.from_text(text, out)) return r.fail(invalid_value(Found::str(text), expected()));
      return true;
    } else {
      return TargetBase<ValueTarget<T>>::on_text(r, d, n);
    }
  }
  bool on_bytes(Reader& r, const std::uint8_t* d, std::size_t n) {
    if constexpr (kShape == Shape::String || kShape == Shape::TextValue) {
      if (!check_utf8(d, n).ok) return r.fail(invalid_value(Found::bytes(), expected()));
      return on_text(r, d, n);
    } else if constexpr (kShape == Shape::Bytes) {
      out.data.assign(d, d + n);
      return true;
    } else {
      return this->refuse(r, Found::bytes());
    }
  }
  bool on_array(Reader& r, ArrayCursor& c);
  bool on_map(Reader& r, std::uint32_t count);
};

}  // namespace detail

template <class T>
bool Reader::read_field_key(std::size_t& pos, const std::uint8_t** name, std::size_t* name_len) {
  detail::FieldKeyTarget<T> t;
  if (!read_value(t)) return false;
  pos = t.pos;
  if (name) *name = t.name;
  if (name_len) *name_len = t.name_len;
  return true;
}

template <class T>
bool Reader::read_variant_id(std::size_t& index) {
  detail::VariantIdTarget<T> t;
  if (!read_value(t)) return false;
  index = t.index;
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Records, tuples, sequences and maps

template <class T>
bool Reader::read_record_from_array(ArrayCursor& c, T& out) {
  bool ok = true;
  for_each_field(desc_v<T>, [&](const auto& f, std::size_t pos) {
    if (!ok) return;
    const int got = c.next(f.get(out));
    if (got < 0) {
      ok = false;
    } else if (got == 0 && !f.is_defaulted()) {
      ok = fail(invalid_length(pos, expecting_len<T>()));
    }
  });
  return ok;
}

template <class T>
bool Reader::read_record_from_map(std::uint32_t count, T& out) {
  constexpr auto& d = desc_v<T>;
  constexpr std::size_t n = d.field_count();
  std::array<bool, n + 1> seen{};
  for (std::uint32_t e = 0; e < count; ++e) {
    std::size_t pos;
    const std::uint8_t* name = nullptr;
    std::size_t name_len = 0;
    if (!read_field_key<T>(pos, &name, &name_len)) return false;
    if (pos >= n) {
      if (d.deny_unknown_fields) {
        const std::string shown = name ? utf8_lossy(name, name_len) : std::string();
        return fail(unknown_field(d, shown));
      }
      if (!skip_value()) return false;
      continue;
    }
    bool ok = true;
    visit_field(d, pos, [&](const auto& f) {
      if (seen[pos]) {
        ok = fail(duplicate_field(f.name));
        return;
      }
      seen[pos] = true;
      ok = read(f.get(out));
    });
    if (!ok) return false;
  }
  bool ok = true;
  for_each_field(d, [&](const auto& f, std::size_t pos) {
    using M = typename std::decay_t<decltype(f)>::member_type;
    if (!ok || seen[pos] || f.is_defaulted() || shape_of<M>() == Shape::Optional) return;
    ok = fail(missing_field(f.name));
  });
  return ok;
}

// Fixed tuples (std::array, std::pair/tuple, tuple records): exactly N elements.
template <class T>
bool Reader::read_fixed_from_array(ArrayCursor& c, T& out) {
  constexpr Shape sh = shape_of<T>();
  std::size_t k = 0;
  bool ok = true;
  auto one = [&](auto& e) {
    if (!ok) return;
    const int got = c.next(e);
    if (got < 0)
      ok = false;
    else if (got == 0)
      ok = fail(invalid_length(k, expecting_len<T>()));
    else
      ++k;
  };
  if constexpr (sh == Shape::Array) {
    for (auto& e : out) one(e);
  } else if constexpr (sh == Shape::Tuple) {
    std::apply([&](auto&... e) { (one(e), ...); }, out);
  } else {
    for_each_field(desc_v<T>, [&](const auto& f, std::size_t) { one(f.get(out)); });
  }
  if (!ok) return false;
  if (!c.is_bytes() && c.remaining() != 0) {
    // Surplus elements: the count check reports the number the tuple holds.
    return count_mismatch(static_cast<std::uint32_t>(k));
  }
  return true;
}

namespace detail {

template <class T>
bool ValueTarget<T>::on_array(Reader& r, ArrayCursor& c) {
  if constexpr (kShape == Shape::Record) {
    return r.template read_record_from_array<T>(c, out);
  } else if constexpr (kShape == Shape::TupleRecord || kShape == Shape::Array || kShape == Shape::Tuple) {
    return r.template read_fixed_from_array<T>(c, out);
  } else if constexpr (kShape == Shape::List || kShape == Shape::Set) {
    using E = typename T::value_type;
    out.clear();
    reserve_bounded(out, c.remaining(), reserve_cap<E>());
    for (;;) {
      E e{};
      const int got = c.next(e);
      if (got < 0) return false;
      if (got == 0) return true;
      container_add(out, std::move(e));
    }
  } else if constexpr (kShape == Shape::Bytes) {
    out.data.clear();
    reserve_bounded(out.data, c.remaining(), reserve_cap<std::uint8_t>());
    for (;;) {
      std::uint8_t b = 0;
      const int got = c.next(b);
      if (got < 0) return false;
      if (got == 0) return true;
      out.data.push_back(b);
    }
  } else {
    return this->refuse(r, Found::seq());
  }
}

template <class T>
bool ValueTarget<T>::on_map(Reader& r, std::uint32_t count) {
  if constexpr (kShape == Shape::Record) {
    if constexpr (desc_v<T>.has_flatten())
      return r.template read_record_from_map_flat<T>(count, out);
    else
      return r.template read_record_from_map<T>(count, out);
  } else if constexpr (kShape == Shape::Map) {
    using K = typename T::key_type;
    using V = typename T::mapped_type;
    out.clear();
    reserve_bounded(out, count, kMapReserveCap);
    for (std::uint32_t i = 0; i < count; ++i) {
      K k{};
      V v{};
      if (!r.read(k) || !r.read(v)) return false;
      map_put(out, std::move(k), std::move(v));
    }
    return true;
  } else {
    return this->refuse(r, Found::map());
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------
// Enumerations

template <class T>
bool Reader::read_enum_payload(std::size_t index, T& out) {
  constexpr auto& d = desc_v<T>;
  constexpr Shape sh = shape_of<T>();
  if constexpr (sh == Shape::UnitEnum) {
    // A unit variant's payload must be nil.
    Marker m;
    if (!take_marker(m)) return false;
    if (!m.is_nil()) return wrong_marker(m);
    out = d.variants[index].value;
    return true;
  } else {
    using V = typename std::decay_t<decltype(d)>::variant_type;
    bool ok = true;
    with_index<std::variant_size_v<V>>(index, [&](auto I) {
      auto& payload = d.get(out).template emplace<I.value>();
      using P = std::decay_t<decltype(payload)>;
      if (d.variants[I.value].kind == VariantKind::Unit) {
        Marker m;
        if (!take_marker(m)) {
          ok = false;
        } else if (!m.is_nil()) {
          ok = wrong_marker(m);
        }
        return;
      }
      if constexpr (!std::is_same_v<P, std::monostate>) ok = read(payload);
    });
    return ok;
  }
}

template <class T>
bool Reader::read_enum(T& out) {
  constexpr auto& d = desc_v<T>;
  constexpr Shape sh = shape_of<T>();
  Marker m;
  if (!take_marker(m)) return false;
  if (m.is_map()) {
    std::uint32_t n;
    if (!read_length(m, n)) return false;
    if (n != 1) return count_mismatch(n);
    std::size_t index;
    if (!read_variant_id<T>(index)) return false;
    return read_enum_payload(index, out);
  }
  // The bare identifier.
  put_back(m);
  std::size_t index;
  if (!read_variant_id<T>(index)) return false;
  if constexpr (sh == Shape::UnitEnum) {
    out = d.variants[index].value;
    return true;
  } else {
    const VariantKind k = d.variants[index].kind;
    if (k != VariantKind::Unit) {
      const char* want = k == VariantKind::Newtype  ? "newtype variant"
                         : k == VariantKind::Struct ? "struct variant"
                                                    : "tuple variant";
      return fail(invalid_type(Found::of(Found::What::UnitVariant), want));
    }
    using V = typename std::decay_t<decltype(d)>::variant_type;
    with_index<std::variant_size_v<V>>(index, [&](auto I) { d.get(out).template emplace<I.value>(); });
    return true;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Flattened members (map form): entries that name no own field are kept and offered to the flattened
// member records, which read them from where their values start.

template <class T>
bool Reader::read_record_from_map_flat(std::uint32_t count, T& out) {
  constexpr auto& d = desc_v<T>;
  constexpr std::size_t n = d.field_count();
  std::array<bool, n + 1> seen{};
  std::vector<KeptEntry> kept;
  for (std::uint32_t e = 0; e < count; ++e) {
    std::size_t pos;
    const std::uint8_t* name = nullptr;
    std::size_t name_len = 0;
    if (!read_field_key<T>(pos, &name, &name_len)) return false;
    bool flat = false;
    if (pos < n) visit_field(d, pos, [&](const auto& f) { flat = f.is_flattened(); });
    if (pos >= n || flat) {
      if (name) kept.push_back(KeptEntry{name, name_len, offset()});
      if (!skip_value()) return false;
      continue;
    }
    bool ok = true;
    visit_field(d, pos, [&](const auto& f) {
      if (seen[pos]) {
        ok = fail(duplicate_field(f.name));
        return;
      }
      seen[pos] = true;
      ok = read(f.get(out));
    });
    if (!ok) return false;
  }
  bool ok = true;
  for_each_field(d, [&](const auto& f, std::size_t pos) {
    using M = typename std::decay_t<decltype(f)>::member_type;
    if (!ok) return;
    if constexpr (shape_of<M>() == Shape::Record) {
      if (f.is_flattened()) {
        ok = read_flat_member(kept, f.get(out));
        return;
      }
    }
    if (seen[pos] || f.is_defaulted() || shape_of<M>() == Shape::Optional) return;
    ok = fail(missing_field(f.name));
  });
  return ok;
}

template <class M>
bool Reader::read_flat_member(const std::vector<KeptEntry>& kept, M& out) {
  constexpr auto& d = desc_v<M>;
  constexpr std::size_t n = d.field_count();
  std::array<bool, n + 1> seen{};
  for (const KeptEntry& k : kept) {
    const std::size_t pos = field_index(d, k.name, k.len);
    if (pos >= n) continue;
    bool ok = true;
    visit_field(d, pos, [&](const auto& f) {
      if (f.is_flattened()) return;
      if (seen[pos]) {
        ok = fail(duplicate_field(f.name));
        return;
      }
      seen[pos] = true;
      Reader sub = at(k.value_offset);
      ok = sub.read(f.get(out));
      if (!ok) fail(sub.error());
    });
    if (!ok) return false;
  }
  bool ok = true;
  for_each_field(d, [&](const auto& f, std::size_t pos) {
    using F = typename std::decay_t<decltype(f)>::member_type;
    if (!ok) return;
    if constexpr (shape_of<F>() == Shape::Record) {
      if (f.is_flattened()) {
        ok = read_flat_member(kept, f.get(out));
        return;
      }
    }
    if (seen[pos] || f.is_defaulted() || shape_of<F>() == Shape::Optional) return;
    ok = fail(missing_field(f.name));
  });
  return ok;
}

// Tagged data enumerations. Adjacent: [name, payload] or {tag: name, content: payload} (keys in any order).
// Internal: [name, fields...] or {tag: name, fields...} (the tag anywhere among the fields).
template <class T>
bool Reader::read_tagged_enum(T& out) {
  constexpr auto& d = desc_v<T>;
  using V = typename std::decay_t<decltype(d)>::variant_type;
  const std::string expected =
      std::string(d.tagging == Tagging::Adjacent ? "adjacently" : "internally") + " tagged enum " + std::string(d.name);
  Marker m;
  if (!take_marker(m)) return false;
  if (m.is_scalar()) {
    Scalar s;
    if (!read_scalar(m, s)) return false;
    return fail(invalid_type(s.found(), expected));
  }
  if (m.is_reserved()) return wrong_marker(m);
  std::uint32_t n;
  if (!read_length(m, n)) return false;
  if (!m.is_array() && !m.is_map()) {
    if (m.is_str() || m.is_bin()) {
      const std::uint8_t* b = nullptr;
      if (!take_bytes(n, b)) return false;
      if (m.is_bin()) return fail(invalid_type(Found::bytes(), expected));
      return fail(invalid_type(Found::str(std::string_view(reinterpret_cast<const char*>(b), n)), expected));
    }
    if (!enter()) return false;
    return fail(invalid_type(Found::newtype(), expected));
  }
  if (!enter()) return false;
  auto emplace_unit = [&](std::size_t index) {
    with_index<std::variant_size_v<V>>(index, [&](auto I) { d.get(out).template emplace<I.value>(); });
  };
  // Reads the payload of variant `index` from `r` (a record's fields continue in `rest` for the internal
  // array form).
  auto read_payload = [&](Reader& r, std::size_t index) {
    bool ok = true;
    with_index<std::variant_size_v<V>>(index, [&](auto I) {
      auto& payload = d.get(out).template emplace<I.value>();
      using P = std::decay_t<decltype(payload)>;
      if constexpr (!std::is_same_v<P, std::monostate>) ok = r.read(payload);
    });
    return ok;
  };
  if (m.is_array()) {
    if (n == 0) return fail(invalid_length(0, expected));
    std::size_t index;
    if (!read_variant_id<T>(index)) return false;
    const bool unit = d.variants[index].kind == VariantKind::Unit;
    if constexpr (d.tagging == Tagging::Adjacent) {
      if (unit) {
        emplace_unit(index);
        if (n > 1) {
          Marker pm;
          if (!take_marker(pm)) return false;
          if (!pm.is_nil()) return wrong_marker(pm);
        }
        if (n > 2) return count_mismatch(2);
      } else {
        if (n < 2) return fail(invalid_length(1, expected));
        if (!read_payload(*this, index)) return false;
        if (n > 2) return count_mismatch(2);
      }
    } else {
      // The remaining elements are the payload record's fields by position.
      bool ok = true;
      std::uint32_t used = 1;
      with_index<std::variant_size_v<V>>(index, [&](auto I) {
        auto& payload = d.get(out).template emplace<I.value>();
        using P = std::decay_t<decltype(payload)>;
        if constexpr (shape_of<P>() == Shape::Record) {
          ArrayCursor c(*this, n - 1);
          ok = read_record_from_array(c, payload);
          used = n - c.remaining();
        }
      });
      if (!ok) return false;
      if (used != n) return count_mismatch(used);
    }
    leave();
    return true;
  }
  // Map form.
  const std::size_t entries_start = offset();
  bool have_tag = false;
  std::size_t index = 0;
  std::size_t content_at = 0;
  bool have_content = false;
  for (std::uint32_t e = 0; e < n; ++e) {
    // Keys are names (text or bytes); an unsigned key names nothing here and its value is skipped.
    struct NameTarget : TargetBase<NameTarget> {
      std::string_view name;
      std::string expected() const { return "field identifier"; }
      bool on_scalar(Reader& r, const Scalar& s) {
        if (s.k == Scalar::K::Unsigned) return true;
        return this->refuse(r, s.found());
      }
      bool on_text(Reader&, const std::uint8_t* p, std::size_t len) {
        name = std::string_view(reinterpret_cast<const char*>(p), len);
        return true;
      }
      bool on_bytes(Reader& r, const std::uint8_t* p, std::size_t len) { return on_text(r, p, len); }
    } nt;
    if (!read_value(nt)) return false;
    const std::string_view name = nt.name;
    if (name == d.tag) {
      if (have_tag) return fail(duplicate_field(d.tag));
      if (!read_variant_id<T>(index)) return false;
      have_tag = true;
    } else if (d.tagging == Tagging::Adjacent && name == d.content) {
      if (have_content) return fail(duplicate_field(d.content));
      have_content = true;
      content_at = offset();
      if (!skip_value()) return false;
    } else {
      if (!skip_value()) return false;
    }
  }
  if (!have_tag) return fail(missing_field(d.tag));
  const bool unit = d.variants[index].kind == VariantKind::Unit;
  if constexpr (d.tagging == Tagging::Adjacent) {
    if (unit) {
      emplace_unit(index);
    } else {
      if (!have_content) return fail(missing_field(d.content));
      Reader sub = at(content_at);
      if (!read_payload(sub, index)) return fail(sub.error());
    }
  } else {
    bool ok = true;
    with_index<std::variant_size_v<V>>(index, [&](auto I) {
      auto& payload = d.get(out).template emplace<I.value>();
      using P = std::decay_t<decltype(payload)>;
      if constexpr (shape_of<P>() == Shape::Record) {
        // Re-read the same entries as the payload record; the tag names no field and is skipped.
        Reader sub = at(entries_start);
        ok = sub.read_record_from_map(n, payload);
        if (!ok) fail(sub.error());
      }
    });
    if (!ok) return false;
  }
  leave();
  return true;
}

// ---------------------------------------------------------------------------------------------------------

template <class T>
bool Reader::read(T& out) {
  constexpr Shape sh = shape_of<T>();
  static_assert(sh != Shape::Unsupported, "type has no serialization description");
  if constexpr (sh == Shape::Bool || sh == Shape::U8 || sh == Shape::U16 || sh == Shape::U32 || sh == Shape::U64 ||
                sh == Shape::I8 || sh == Shape::I16 || sh == Shape::I32 || sh == Shape::I64 || sh == Shape::F32 ||
                sh == Shape::F64 || sh == Shape::Entity) {
    Marker m;
    if (!take_marker(m)) return false;
    Scalar s;
    if (!read_scalar(m, s)) return false;  // a container or text here is the wrong-marker error
    return convert_scalar(s, out);
  } else if constexpr (sh == Shape::Optional) {
    Marker m;
    if (!take_marker(m)) return false;
    if (m.is_nil()) {
      out.reset();
      return true;
    }
    put_back(m);
    return read(out.emplace());
  } else if constexpr (sh == Shape::Wrapper) {
    return read(out.*(desc_v<T>.ptr));
  } else if constexpr (detail::is_one_field_tuple<T>()) {
    return read(std::get<0>(desc_v<T>.fields).get(out));
  } else if constexpr (sh == Shape::UnitEnum) {
    return read_enum(out);
  } else if constexpr (sh == Shape::DataEnum) {
    if constexpr (desc_v<T>.tagging == Tagging::External)
      return read_enum(out);
    else
      return read_tagged_enum(out);
  } else if constexpr (sh == Shape::UnitRecord) {
    // Nil or the empty fixarray; any other array (array16/32 even when empty) is refused.
    Marker m;
    if (!take_marker(m)) return false;
    if (m.is_nil() || m.byte == 0x90) return true;
    put_back(m);
    detail::ValueTarget<T> t(out);
    return read_value(t);
  } else {
    detail::ValueTarget<T> t(out);
    return read_value(t);
  }
}

// The names the save decoder uses for these.
using MessagePackReader = Reader;
using SaveDecodeError = Error;

// Decodes one value from the front of `in` with the save reader's rules; bytes after it are ignored.
template <class T>
Result<T> decode(std::span<const std::uint8_t> in) {
  Reader r(in);
  T v{};
  if (!r.read(v)) return r.error();
  return v;
}

}  // namespace tw::serial::msgpack
