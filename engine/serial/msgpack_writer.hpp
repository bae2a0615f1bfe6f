/*
 * Turns a described C++ value into MessagePack bytes appended to a caller's vector. The entry
 * points lead to a compile-time dispatch on the value's shape, which either emits a scalar or
 * writes a header and recurses into the members. Headers carry element counts and come first, so
 * what follows must match the announced count exactly. Output buffer and record form are shared by
 * the whole recursion. A failed text conversion travels back up as false and stops further output,
 * but bytes already appended stay in the buffer.
 */
#pragma once
// MessagePack writer. Integers take their shortest form, 32-bit floats are always float32 (0xca), records are
// arrays of their fields (array form) or maps keyed by field name (map form), unit records the empty array,
// unit variants their serialized name, data variants a one-entry map {name: payload}.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "serial/result.hpp"
#include "serial/schema.hpp"

namespace tw::serial::msgpack {

// Besides plain records, this also selects the layout of adjacently and internally tagged
// variants. Externally tagged ones keep the same outer layout in both forms.
enum class RecordForm : std::uint8_t { Array, Map };

class Writer {
 public:
  // Keeps a reference to the vector, so the vector must outlive the writer. Output is appended
  // after whatever it already holds.
  explicit Writer(std::vector<std::uint8_t>& out, RecordForm form = RecordForm::Array) : out_(out), form_(form) {}

  RecordForm record_form() const { return form_; }
  // Takes effect for records written from now on; bytes already in the buffer keep their form.
  void set_record_form(RecordForm f) { form_ = f; }
  std::vector<std::uint8_t>& buffer() { return out_; }

  // Low-level forms.
  void write_nil() { out_.push_back(0xC0); }
  void write_bool(bool b) { out_.push_back(b ? 0xC3 : 0xC2); }
  // Tests run from narrowest to widest, so the first match is the shortest encoding: 100 is the
  // single byte 64, 200 becomes CC C8, and 300 becomes CD 01 2C.
  void write_uint(std::uint64_t v) {
    if (v <= 0x7F) {
      out_.push_back(static_cast<std::uint8_t>(v));
    } else if (v <= 0xFF) {
      put2(0xCC, static_cast<std::uint8_t>(v));
    } else if (v <= 0xFFFF) {
      out_.push_back(0xCD);
      put_be(static_cast<std::uint16_t>(v));
    } else if (v <= 0xFFFFFFFFu) {
      out_.push_back(0xCE);
      put_be(static_cast<std::uint32_t>(v));
    } else {
      out_.push_back(0xCF);
      put_be(v);
    }
  }
  // Non-negative values share the unsigned encodings, so a signed 200 and an unsigned 200 give
  // identical bytes. Negative ones take the narrowest signed form: -5 is the single byte FB, -100
  // is D0 9C, and -200 is D1 FF 38.
  void write_int(std::int64_t v) {
    if (v >= 0) {
      write_uint(static_cast<std::uint64_t>(v));
    } else if (v >= -32) {
      out_.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(v)));
    } else if (v >= -128) {
      put2(0xD0, static_cast<std::uint8_t>(static_cast<std::int8_t>(v)));
    } else if (v >= -32768) {
      out_.push_back(0xD1);
      put_be(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    } else if (v >= -2147483647ll - 1) {
      out_.push_back(0xD2);
      put_be(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
    } else {
      out_.push_back(0xD3);
      put_be(static_cast<std::uint64_t>(v));
    }
  }
  void write_f32(float f) {
    out_.push_back(0xCA);
    put_be(std::bit_cast<std::uint32_t>(f));
  }
  void write_f64(double d) {
    out_.push_back(0xCB);
    put_be(std::bit_cast<std::uint64_t>(d));
  }
  // The header holds the length in bytes, not characters, and no terminator is written: "id"
  // becomes A2 69 64. The text is copied as it is, without a UTF-8 check.
  void write_str(std::string_view s) {
    const std::size_t n = s.size();
    if (n <= 31) {
      out_.push_back(static_cast<std::uint8_t>(0xA0 | n));
    } else if (n <= 0xFF) {
      put2(0xD9, static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
      out_.push_back(0xDA);
      put_be(static_cast<std::uint16_t>(n));
    } else {
      out_.push_back(0xDB);
      put_be(static_cast<std::uint32_t>(n));
    }
    out_.insert(out_.end(), s.begin(), s.end());
  }
  // Binary data has no single-byte header form, so even an empty block takes two bytes, C4 00.
  void write_bin(const std::uint8_t* data, std::size_t n) {
    if (n <= 0xFF) {
      put2(0xC4, static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
      out_.push_back(0xC5);
      put_be(static_cast<std::uint16_t>(n));
    } else {
      out_.push_back(0xC6);
      put_be(static_cast<std::uint32_t>(n));
    }
    out_.insert(out_.end(), data, data + n);
  }
  // Writes only the count; the caller must follow it with exactly n values. For example, 3 gives
  // 93 and 20 gives DC 00 14.
  void write_array_header(std::size_t n) {
    if (n <= 15) {
      out_.push_back(static_cast<std::uint8_t>(0x90 | n));
    } else if (n <= 0xFFFF) {
      out_.push_back(0xDC);
      put_be(static_cast<std::uint16_t>(n));
    } else {
      out_.push_back(0xDD);
      put_be(static_cast<std::uint32_t>(n));
    }
  }
  // Here n counts key/value pairs, so the caller owes 2n values after the header.
  void write_map_header(std::size_t n) {
    if (n <= 15) {
      out_.push_back(static_cast<std::uint8_t>(0x80 | n));
    } else if (n <= 0xFFFF) {
      out_.push_back(0xDE);
      put_be(static_cast<std::uint16_t>(n));
    } else {
      out_.push_back(0xDF);
      put_be(static_cast<std::uint32_t>(n));
    }
  }

  // Writes one described value. Fails only when a text value cannot write itself.
  template <class T>
  Status write(const T& v) {
    if (!put(v)) return Error(ErrorKind::TextWriting, "a value failed to write itself as text");
    return {};
  }

 private:
  void put2(std::uint8_t a, std::uint8_t b) {
    const std::uint8_t buf[2] = {a, b};
    out_.insert(out_.end(), buf, buf + 2);
  }
  // Appends v most significant byte first, as MessagePack requires, swapping only on little-endian
  // hosts. U must be an unsigned type of 2, 4 or 8 bytes; its width decides how many bytes are
  // written.
  template <class U>
  void put_be(U v) {
    if constexpr (std::endian::native == std::endian::little) v = byteswap(v);
    std::uint8_t buf[sizeof(U)];
    std::memcpy(buf, &v, sizeof(U));
    out_.insert(out_.end(), buf, buf + sizeof(U));
  }
  template <class U>
  static U byteswap(U v) {
    if constexpr (sizeof(U) == 2)
      return static_cast<U>(__builtin_bswap16(v));
    else if constexpr (sizeof(U) == 4)
      return static_cast<U>(__builtin_bswap32(v));
    else
      return static_cast<U>(__builtin_bswap64(v));
  }

  template <class T>
  bool put(const T& v);

  // Number of map entries a record contributes (flattened members count their own fields).
  template <class T>
  static std::size_t map_entry_count() {
    std::size_t n = 0;
    // Must flatten under the same condition as put_record_entries, or the map header would
    // disagree with the entries. A record with two plain fields and one flattened record of two
    // fields counts 2 + 2 = 4.
    for_each_field(desc_v<T>, [&](const auto& f, std::size_t) {
      using M = typename std::decay_t<decltype(f)>::member_type;
      if constexpr (shape_of<M>() == Shape::Record) {
        if (f.is_flattened()) {
          n += map_entry_count<M>();
          return;
        }
      }
      ++n;
    });
    return n;
  }
  template <class T>
  bool put_record_entries(const T& v) {
    bool ok = true;
    for_each_field(desc_v<T>, [&](const auto& f, std::size_t) {
      // A return inside the callback ends only the current field, so after a failure the remaining
      // fields are still visited and skipped here.
      if (!ok) return;
      using M = typename std::decay_t<decltype(f)>::member_type;
      if constexpr (shape_of<M>() == Shape::Record) {
        if (f.is_flattened()) {
          // The flattened record's entries go straight into the enclosing map, with no header or
          // field name of their own.
          ok = put_record_entries(f.get(v));
          return;
        }
      }
      write_str(f.name);
      ok = put(f.get(v));
    });
    return ok;
  }
  // An empty tag_value means untagged. Otherwise the tag comes first and is counted in the header:
  // a two-field record with a tag gives a map of three entries, or an array of three elements
  // holding the tag value and then the fields. The array form has no place for tag_key.
  template <class T>
  bool put_record(const T& v, std::string_view tag_key = {}, std::string_view tag_value = {}) {
    constexpr auto& d = desc_v<T>;
    const bool tagged = !tag_value.empty();
    // A record with flattened members is written as a map even in array form. The choice is made
    // per record, so nested records without flattening still follow form_.
    if (form_ == RecordForm::Map || d.has_flatten()) {
      write_map_header(map_entry_count<T>() + (tagged ? 1 : 0));
      if (tagged) {
        write_str(tag_key);
        write_str(tag_value);
      }
      return put_record_entries(v);
    }
    write_array_header(d.field_count() + (tagged ? 1 : 0));
    if (tagged) write_str(tag_value);
    bool ok = true;
    for_each_field(d, [&](const auto& f, std::size_t) {
      if (ok) ok = put(f.get(v));
    });
    return ok;
  }
  template <class T>
  bool put_data_enum(const T& v);

  std::vector<std::uint8_t>& out_;
  RecordForm form_;
};

template <class T>
bool Writer::put(const T& v) {
  constexpr Shape s = shape_of<T>();
  static_assert(s != Shape::Unsupported, "type has no serialization description");
  if constexpr (s == Shape::Bool) {
    write_bool(v);
  } else if constexpr (s == Shape::U8 || s == Shape::U16 || s == Shape::U32 || s == Shape::U64) {
    write_uint(v);
  } else if constexpr (s == Shape::I8 || s == Shape::I16 || s == Shape::I32 || s == Shape::I64) {
    write_int(v);
  } else if constexpr (s == Shape::F32) {
    write_f32(v);
  } else if constexpr (s == Shape::F64) {
    write_f64(v);
  } else if constexpr (s == Shape::String) {
    write_str(v);
  } else if constexpr (s == Shape::Bytes) {
    write_bin(v.data.data(), v.data.size());
  } else if constexpr (s == Shape::Optional) {
    // An engaged optional writes just its contents, with no wrapper around them.
    if (!v) {
      write_nil();
    } else {
      return put(*v);
    }
  } else if constexpr (s == Shape::List || s == Shape::Set) {
    write_array_header(v.size());
    for (const auto& e : v)
      if (!put(e)) return false;
  } else if constexpr (s == Shape::Map) {
    write_map_header(v.size());
    for (const auto& [k, val] : v)
      if (!put(k) || !put(val)) return false;
  } else if constexpr (s == Shape::Array) {
    write_array_header(v.size());
    for (const auto& e : v)
      if (!put(e)) return false;
  } else if constexpr (s == Shape::Tuple) {
    write_array_header(std::tuple_size_v<T>);
    bool ok = true;
    // The comma fold runs left to right, keeping element order, and the && skips the elements
    // after a failure.
    std::apply([&](const auto&... e) { ((ok = ok && put(e)), ...); }, v);
    return ok;
  } else if constexpr (s == Shape::Record) {
    return put_record(v);
  } else if constexpr (s == Shape::TupleRecord) {
    constexpr auto& d = desc_v<T>;
    // A tuple record declared with one field is written as that bare value, without an array
    // header. A Shape::Tuple of one element does keep its header.
    if constexpr (d.declared_count == 1) {
      return put(std::get<0>(d.fields).get(v));
    } else {
      write_array_header(d.field_count());
      bool ok = true;
      for_each_field(d, [&](const auto& f, std::size_t) {
        if (ok) ok = put(f.get(v));
      });
      return ok;
    }
  } else if constexpr (s == Shape::Wrapper) {
    return put(v.*(desc_v<T>.ptr));
  } else if constexpr (s == Shape::UnitRecord) {
    write_array_header(0);
  } else if constexpr (s == Shape::UnitEnum) {
    constexpr auto& d = desc_v<T>;
    // A result of variant_count or more means no enumerator matched; the number then written is
    // the enum's underlying value, not a position in the variant table.
    const std::size_t i = d.index_of(v);
    // A value outside the enumeration cannot be named; write its index so nothing is lost silently.
    if (i >= d.variant_count)
      write_uint(static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(v)));
    else
      write_str(d.variants[i].serialized);
  } else if constexpr (s == Shape::DataEnum) {
    return put_data_enum(v);
  } else if constexpr (s == Shape::Entity) {
    write_uint(desc_v<T>.to_bits(v));
  } else if constexpr (s == Shape::TextValue) {
    // Collected in a temporary first because the string header needs the final length. On failure
    // nothing of this value reaches the buffer.
    std::string text;
    if (!desc_v<T>.to_text(v, text)) return false;
    write_str(text);
  }
  return true;
}

// Writes the active alternative in the layout its description selects. For a variant named A with
// payload P, external tagging gives {A: P}; adjacent gives {tag: A, content: P} or [A, P];
// internal merges the tag into the payload record itself.
template <class T>
bool Writer::put_data_enum(const T& v) {
  constexpr auto& d = desc_v<T>;
  const auto& var = d.get(v);
  // The variant's index also selects the description, so the variants table must list alternatives
  // in the same order as the std::variant.
  const std::size_t idx = var.index();
  const AltDesc& alt = d.variants[idx];
  bool ok = true;
  std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        constexpr bool unit_payload = std::is_same_v<P, std::monostate> || shape_of<P>() == Shape::UnitRecord;
        const bool unit = alt.kind == VariantKind::Unit;
        if constexpr (d.tagging == Tagging::External) {
          if (unit) {
            write_str(alt.serialized);
            return;
          }
          write_map_header(1);
          write_str(alt.serialized);
          // The map header has already promised a value, so an alternative that isn't marked unit
          // but holds std::monostate fills the slot with nil.
          if constexpr (!std::is_same_v<P, std::monostate>)
            ok = put(payload);
          else
            write_nil();
        } else if constexpr (d.tagging == Tagging::Adjacent) {
          if (form_ == RecordForm::Map) {
            // A unit variant drops the content key along with its value, which is why the count
            // falls to 1.
            write_map_header(unit ? 1 : 2);
            write_str(d.tag);
            write_str(alt.serialized);
            if (!unit) write_str(d.content);
          } else {
            write_array_header(unit ? 1 : 2);
            write_str(alt.serialized);
          }
          if (!unit) {
            if constexpr (!std::is_same_v<P, std::monostate>)
              ok = put(payload);
            else
              write_nil();
          }
        } else {
          static_assert(unit_payload || shape_of<P>() == Shape::Record,
                        "internally tagged variants carry records or nothing");
          if constexpr (shape_of<P>() == Shape::Record) {
            // Passing the tag down lets put_record count it in the same header as the payload's
            // fields, and a flattened payload still switches to map form.
            ok = put_record(payload, d.tag, alt.serialized);
          } else {
            // With no payload fields to join, the tag stands alone: {tag: name} in map form,
            // [name] in array form.
            if (form_ == RecordForm::Map) {
              write_map_header(1);
              write_str(d.tag);
            } else {
              write_array_header(1);
            }
            write_str(alt.serialized);
          }
        }
      },
      var);
  return ok;
}

// Appends to the writer's existing buffer in its current form and returns the status, so several
// values can be written back to back.
template <class T>
Status encode(const T& v, Writer& w) {
  return w.write(v);
}

// Encodes into a fresh vector and drops the status; encode is the variant that reports it.
template <class T>
std::vector<std::uint8_t> to_bytes(const T& v, RecordForm form = RecordForm::Array) {
  std::vector<std::uint8_t> out;
  Writer w(out, form);
  (void)w.write(v);
  return out;
}

}  // namespace tw::serial::msgpack
