/*
 * Puts a content node into words for error messages, and turns a content node into the key that
 * picks a field or variant. Both functions switch on kind and read just the members that kind
 * fills. A kind that cannot serve as a key ends in the invalid-type error, whose text comes from
 * the wording function.
 */
#include "serial/schema_content.hpp"

namespace tw::serial {

std::string Content::found() const {
  switch (kind) {
    case Kind::Bool:
      return Found::boolean(b).to_string();
    case Kind::U8:
    case Kind::U16:
    case Kind::U32:
    case Kind::U64:
      return Found::unsigned_int(u).to_string();
    case Kind::I8:
    case Kind::I16:
    case Kind::I32:
    case Kind::I64:
      return Found::signed_int(i).to_string();
    case Kind::F32:
    case Kind::F64:
      return Found::floating(f).to_string();
    case Kind::Char:
      return "character `" + text + "`";
    case Kind::String:
      return Found::str(text).to_string();
    case Kind::Bytes:
      return "byte array";
    case Kind::None:
    case Kind::Some:
      return "Option value";
    case Kind::Unit:
    case Kind::UnitStruct:
      return "unit value";
    case Kind::UnitVariant:
      return "unit variant";
    case Kind::Newtype:
      return "newtype struct";
    case Kind::NewtypeVariant:
      return "newtype variant";
    case Kind::Seq:
    case Kind::Tuple:
    case Kind::TupleStruct:
      return "sequence";
    case Kind::TupleVariant:
      return "tuple variant";
    case Kind::Map:
    case Kind::Struct:
      return "map";
    case Kind::StructVariant:
      return "struct variant";
  }
  // Each enumerator returns inside the switch, so this line is reached only when kind holds a
  // value outside the enumeration.
  return "value";
}

namespace detail {

// out.name points into c, so c must outlive the key. Signed integers are refused even when
// positive: U8 3 is a position, I32 3 is not.
Status content_identifier(const Content& c, std::string_view expected, ContentKey& out) {
  using K = Content::Kind;
  switch (c.kind) {
    case K::String:
      out.by_name = true;
      out.name = reinterpret_cast<const std::uint8_t*>(c.text.data());
      out.len = c.text.size();
      return {};
    case K::Bytes:
      out.by_name = true;
      out.name = c.bytes.data();
      out.len = c.bytes.size();
      return {};
    case K::Char:
      out.by_name = true;
      out.name = reinterpret_cast<const std::uint8_t*>(c.text.data());
      out.len = c.text.size();
      return {};
    case K::U8:
    case K::U16:
    case K::U32:
    case K::U64:
      out.by_name = false;
      out.index = c.u;
      return {};
    default:
      return refuse(c, expected);
  }
}

}  // namespace detail
}  // namespace tw::serial
